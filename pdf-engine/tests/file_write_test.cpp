#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "in_child.hpp"
#include "save/file_write.hpp"
#include "test_support.hpp"

namespace {

using namespace test;

std::span<const std::uint8_t> as_bytes(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

std::size_t entries(const fs::path &folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(folder))
        ++n;
    return n;
}

TEST(FileWriter, ReplacesTheTargetWhole) {
    struct Case {
        const char *name;
        std::function<fs::path(const TempDir &)> prepare; // returns the path to write to
        const char *written;                              // the file that must hold the data
        bool ok;
        std::size_t added = 0; // new entries in the folder
        bool link = false;
    };
    const Case cases[] = {
        {"new file", [](const TempDir &d) { return d / "new.bin"; }, "new.bin", true, 1},
        {"existing file",
         [](const TempDir &d) {
             write_file(d / "old.bin", std::string(100000, 'x'));
             return d / "old.bin";
         },
         "old.bin", true},
        {"symlink to an existing file",
         [](const TempDir &d) {
             write_file(d / "real.bin", "old");
             fs::create_symlink("real.bin", d / "link.bin");
             return d / "link.bin";
         },
         "real.bin", true, 0, true},
        {"dangling symlink creates the file it names",
         [](const TempDir &d) {
             fs::create_symlink("missing.bin", d / "link.bin");
             return d / "link.bin";
         },
         "missing.bin", true, 1, true},
        {"a folder is not replaced",
         [](const TempDir &d) {
             fs::create_directories(d / "folder");
             return d / "folder";
         },
         nullptr, false},
        {"missing folder", [](const TempDir &d) { return d / "nope" / "x.bin"; }, nullptr, false},
    };
    const std::string data = "new contents";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = c.prepare(dir);
        const std::size_t before = entries(dir.path());
        auto ok = engine::write_file_safely(target, as_bytes(data));
        EXPECT_EQ(bool(ok), c.ok);
        if (c.written)
            EXPECT_EQ(read_file(dir / c.written), data);
        // No temporary file stays behind, whatever happened; a link stays a link.
        EXPECT_EQ(entries(dir.path()), before + c.added);
        if (c.link)
            EXPECT_TRUE(fs::is_symlink(target));
    }
}

TEST(FileWriter, WithoutCommitTheOldFileStays) {
    TempDir dir;
    write_file(dir / "doc.pdf", "old");
    ::chmod((dir / "doc.pdf").c_str(), 0640);
    {
        auto w = engine::FileWriter::create(dir / "doc.pdf");
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->write("half", 4));
        EXPECT_EQ(entries(dir.path()), 2u); // the temporary file beside the target
    }
    EXPECT_EQ(read_file(dir / "doc.pdf"), "old");
    EXPECT_EQ(entries(dir.path()), 1u);

    auto w = engine::FileWriter::create(dir / "doc.pdf");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->in_place());
    ASSERT_TRUE(w->write("whole", 5));
    ASSERT_TRUE(w->commit());
    EXPECT_EQ(read_file(dir / "doc.pdf"), "whole");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "doc.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), 1u);
}

constexpr uid_t kNobody = 65534;

// A folder that refuses new files to the writer while `file` in it stays writable: as root the
// child acts as another user (call become_writer() there), otherwise the folder is made
// read-only for its owner.
struct ClosedFolder {
    explicit ClosedFolder(const fs::path &folder) : folder(folder) {
        if (::geteuid() != 0)
            ::chmod(folder.c_str(), 0555);
    }
    ~ClosedFolder() { ::chmod(folder.c_str(), 0755); }
    void give(const fs::path &file) const {
        if (::geteuid() == 0)
            (void)::chown(file.c_str(), kNobody, kNobody);
    }
    static bool become_writer() {
        if (::geteuid() != 0)
            return true;
        return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    }
    fs::path folder;
};

struct stat stat_of(const fs::path &p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st;
}

// A save that does not fit the file size limit fails and leaves the old file byte for byte,
// whichever way the writer would have gone.
TEST(FileWriter, FailedSaveLeavesTheOldFileWhole) {
    struct Case {
        const char *name;
        std::string file_name;
        bool closed_folder;
        std::size_t old_size;
    };
    const Case cases[] = {
        {"250-byte name in a writable folder", std::string(246, 'n') + ".pdf", false, 100000},
        {"in place, old file beyond the limit", "doc.pdf", true, 100000},
        {"in place, old file within the limit", "doc.pdf", true, 1000},
    };
    const std::string data(200000, 'N');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const fs::path target = dir / c.file_name;
        std::string old(c.old_size, 'o');
        old.replace(0, 5, "%PDF-");
        write_file(target, old);
        const auto inode = stat_of(target).st_ino;
        std::optional<ClosedFolder> closed;
        if (c.closed_folder) {
            closed.emplace(dir.path());
            closed->give(target);
        }
        const int code = test::in_child([&] {
            if (c.closed_folder && !ClosedFolder::become_writer())
                return 5;
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            auto w = engine::FileWriter::create(target);
            if (!w)
                return 2;
            if (w->in_place() != c.closed_folder)
                return 3;
            auto ok = w->write(data.data(), data.size());
            if (ok)
                ok = w->commit();
            return ok ? 1 : 0;
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(read_file(target) == old);
        EXPECT_EQ(stat_of(target).st_ino, inode);
        EXPECT_EQ(entries(dir.path()), 1u);
    }
}

// A good save goes through a new file renamed over the old one (a new inode), also for a name
// close to the longest the folder allows; only a closed folder has the file written in place.
TEST(FileWriter, GoodSaveReplacesTheFileOrWritesInPlace) {
    struct Case {
        const char *name;
        std::string file_name;
        bool closed_folder;
        std::size_t old_size;
        std::size_t new_size;
    };
    const Case cases[] = {
        {"short name", "doc.pdf", false, 1000, 3000},
        {"250-byte name", std::string(246, 'n') + ".pdf", false, 1000, 3000},
        {"in place, growing", "doc.pdf", true, 1000, 300000},
        {"in place, shrinking", "doc.pdf", true, 300000, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const fs::path target = dir / c.file_name;
        write_file(target, std::string(c.old_size, 'o'));
        ::chmod(target.c_str(), 0640);
        const auto inode = stat_of(target).st_ino;
        std::optional<ClosedFolder> closed;
        if (c.closed_folder) {
            closed.emplace(dir.path());
            closed->give(target);
        }
        std::string data(c.new_size, 'N');
        data.back() = 'E';
        const int code = test::in_child([&] {
            if (c.closed_folder && !ClosedFolder::become_writer())
                return 5;
            auto w = engine::FileWriter::create(target);
            if (!w)
                return 2;
            if (w->in_place() != c.closed_folder)
                return 3;
            // In blocks, as PDFium hands them over.
            for (std::size_t at = 0; at < data.size(); at += 5000)
                if (!w->write(data.data() + at, std::min<std::size_t>(5000, data.size() - at)))
                    return 4;
            return w->commit() ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(read_file(target) == data);
        const auto st = stat_of(target);
        EXPECT_EQ(st.st_ino == inode, c.closed_folder);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(entries(dir.path()), 1u);
    }
}

// The system's reasons reach the user in German.
TEST(FileWriter, ReasonsInGerman) {
    const std::pair<int, const char *> table[] = {
        {ENOSPC, "Kein Speicherplatz auf dem Gerät"},
        {EACCES, "Keine Berechtigung"},
        {EROFS, "Dateisystem ist nur lesbar"},
        {EISDIR, "ist ein Ordner"},
        {ENOENT, "Datei oder Ordner nicht gefunden"},
        {EFBIG, "Datei zu groß"},
        {EDQUOT, "Speicherplatz-Kontingent überschritten"},
        {EIO, "Ein-/Ausgabefehler"},
        {ENAMETOOLONG, "Dateiname zu lang"},
        {ELOOP, "Zu viele Ebenen symbolischer Verknüpfungen"},
        {ENOTDIR, "Ein Teil des Pfades ist kein Ordner"},
        {EMFILE, "Zu viele offene Dateien"},
        {ENFILE, "Zu viele offene Dateien im System"},
        {EXDEV, "Nicht über Dateisystemgrenzen hinweg möglich"},
        {EPERM, "Vorgang nicht erlaubt"},
        {EBUSY, "Gerät oder Datei wird gerade verwendet"},
        {ETXTBSY, "Datei wird gerade als Programm ausgeführt"},
        {ENOMEM, "Nicht genügend Arbeitsspeicher"},
        {ESTALE, "Dateiverweis ist veraltet (Netzlaufwerk)"},
        {ENOTEMPTY, "Ordner ist nicht leer"},
        {EOVERFLOW, "Wert zu groß für den Datentyp"},
        {ENXIO, "Gerät oder Adresse nicht vorhanden"},
        {ENODEV, "Gerät nicht vorhanden"},
        {EINVAL, "Ungültiges Argument"},
        {EAGAIN, "Vorübergehend nicht verfügbar, bitte erneut versuchen"},
        {EOPNOTSUPP, "Vorgang nicht unterstützt"},
        {ENOMEDIUM, "Kein Datenträger eingelegt"},
        {EUCLEAN, "Dateisystem muss geprüft werden"},
    };
    for (const auto &[err, text] : table)
        EXPECT_EQ(engine::system_error_text(err), text) << err;
    // Not one errno the system knows comes out in the C library's English.
    for (int err = 1; err < 134; ++err) {
        const std::string text = engine::system_error_text(err);
        EXPECT_NE(text, std::strerror(err)) << err;
        EXPECT_FALSE(text.empty()) << err;
    }

    struct Case {
        const char *name;
        std::function<fs::path(const TempDir &)> prepare;
        const char *reason;
    };
    const Case cases[] = {
        {"missing folder", [](const TempDir &d) { return d / "weg" / "doc.pdf"; },
         "Datei oder Ordner nicht gefunden"},
        {"a folder", [](const TempDir &d) { return d.path(); }, "ist ein Ordner"},
        {"a full disk", [](const TempDir &) { return fs::path("/dev/full"); },
         "Kein Speicherplatz auf dem Gerät"},
        {"name too long", [](const TempDir &d) { return d / (std::string(300, 'n') + ".pdf"); },
         "Dateiname zu lang"},
        {"a path through a file",
         [](const TempDir &d) {
             write_file(d / "datei", "x");
             return d / "datei" / "doc.pdf";
         },
         "Ein Teil des Pfades ist kein Ordner"},
        {"a folder that is a link to itself",
         [](const TempDir &d) {
             fs::create_symlink("schleife", d / "schleife");
             return d / "schleife" / "doc.pdf";
         },
         "Zu viele Ebenen symbolischer Verknüpfungen"},
    };
    const std::string data(100000, 'x');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto ok = engine::write_file_safely(c.prepare(dir), as_bytes(data));
        ASSERT_FALSE(ok);
        EXPECT_EQ(ok.error().full_text(), c.reason);
    }
}

// Beyond the file size limit a write fails with a reason instead of the signal ending the
// program; the temporary file goes.
TEST(FileWriter, BeyondTheSizeLimitTheSaveFailsAndTheProgramLives) {
    TempDir dir;
    write_file(dir / "doc.pdf", "old");
    const int code = test::in_child([&] {
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto ok = engine::write_file_safely(dir / "doc.pdf", as_bytes(std::string(200000, 'N')));
        if (ok)
            return 1;
        return ok.error().full_text() == "Datei zu groß" ? 0 : 2;
    });
    EXPECT_EQ(code, 0); // 125 would be the child ended by SIGXFSZ
    EXPECT_EQ(read_file(dir / "doc.pdf"), "old");
    EXPECT_EQ(entries(dir.path()), 1u);
}

void age(const fs::path &p) {
    const timespec an_hour_ago{::time(nullptr) - 3600, 0};
    const timespec times[2] = {an_hour_ago, an_hour_ago};
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
}

// What a save killed half way leaves beside the document goes the next time a file is saved
// into the folder: only our own temporary files, only those older than this run, and never one
// that another lumora still writes.
TEST(FileWriter, TemporaryFilesOfKilledSavesAreRemovedOnTheNextSave) {
    TempDir dir, cache_dir;
    // A cache folder of this test's own: the note of the killed save must not be taken by an
    // engine that another test process starts meanwhile, which removes what such notes name.
    const char *was = std::getenv("XDG_CACHE_HOME");
    const std::optional<std::string> earlier = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("XDG_CACHE_HOME", cache_dir.path().c_str(), 1);
    struct Restore {
        const std::optional<std::string> &earlier;
        ~Restore() {
            if (earlier)
                ::setenv("XDG_CACHE_HOME", earlier->c_str(), 1);
            else
                ::unsetenv("XDG_CACHE_HOME");
        }
    } restore{earlier};
    // A save killed half way.
    EXPECT_EQ(test::in_child([&] {
                  auto w = engine::FileWriter::create(dir / "doc.pdf");
                  if (!w || !w->write("half", 4))
                      return 1;
                  ::raise(SIGKILL);
                  return 2;
              }),
              100 + SIGKILL);
    auto left = names_in(dir.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".lumora-save-") && left[0].ends_with(".tmp")) << left[0];
    age(dir / left[0]);
    write_file(dir / ".lumora-0123abcd.tmp", "an earlier version's");
    age(dir / ".lumora-0123abcd.tmp");
    write_file(dir / ".lumora-89abcdef.tmp", "newer than this run");
    write_file(dir / ".lumora-notizen.tmp", "the user's own");
    age(dir / ".lumora-notizen.tmp");

    // Another lumora in the middle of a save into the same folder.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t other = test::start_child([&] {
        auto w = engine::FileWriter::create(dir / "other.pdf");
        if (!w || !w->write("busy", 4))
            return 1;
        char c = 0;
        (void)::read(go[0], &c, 1);
        return w->commit() ? 0 : 2;
    });
    std::string busy;
    for (int i = 0; i < 500 && busy.empty(); ++i) {
        for (const auto &n : names_in(dir.path()))
            if (n.starts_with(".lumora-save-") && n != left[0])
                busy = n;
        if (busy.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(busy.empty());
    age(dir / busy);

    ASSERT_TRUE(engine::write_file_safely(dir / "doc.pdf", as_bytes(std::string("new"))));
    EXPECT_EQ(
        names_in(dir.path()),
        (std::vector<std::string>{".lumora-89abcdef.tmp", ".lumora-notizen.tmp", busy, "doc.pdf"}));
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_EQ(test::wait_child(other), 0);
    ::close(go[0]);
    ::close(go[1]);
    EXPECT_EQ(read_file(dir / "other.pdf"), "busy");
}

// A save in a child with its own cache folder, stopped once its temporary file is written to;
// the pipe's other end lets it go on and commit.
struct SaveInChild {
    pid_t pid = -1;
    int go[2] = {-1, -1};
    SaveInChild(const fs::path &cache, const fs::path &target) {
        if (::pipe(go) != 0)
            return;
        pid = test::start_child([&] {
            ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            auto w = engine::FileWriter::create(target);
            if (!w || !w->write(std::string(200000, 'n').data(), 200000))
                return 1;
            char c = 0;
            (void)::read(go[0], &c, 1);
            return w->commit() ? 0 : 2;
        });
    }
    int wait() {
        reaped = true;
        return test::wait_child(pid);
    }
    // A test that stops half way must not leave the child waiting for ever.
    ~SaveInChild() {
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            test::wait_child(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
    }
    bool reaped = false;
};

std::vector<std::string> temp_files_in(const fs::path &folder) {
    std::vector<std::string> out;
    for (const auto &n : names_in(folder))
        if (n.starts_with(".lumora-save-"))
            out.push_back(n);
    return out;
}

// The next start, in a child with the same cache folder.
int next_start(const fs::path &cache) {
    return test::in_child([&] {
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        engine::finish_interrupted_saves();
        return 0;
    });
}

// A save killed half way leaves its temporary file beside the document; the next start removes
// it (its note in the cache folder names it), while the temporary file of a save that still
// runs stays, and a note that names anything but a temporary file costs no file.
TEST(FileWriter, NextStartRemovesTheTemporaryFilesOfKilledSaves) {
    TempDir dir;
    const fs::path cache = dir / "cache";
    // Two folders: a save into the first would itself sweep the other's leftover away.
    const fs::path docs = dir / "docs";
    const fs::path busy_docs = dir / "busy";
    fs::create_directories(docs);
    fs::create_directories(busy_docs);
    write_file(docs / "doc.pdf", "old");
    write_file(busy_docs / "other.pdf", "old");

    auto wait_for_temp = [&](const fs::path &folder) {
        for (int i = 0; i < 500 && temp_files_in(folder).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return temp_files_in(folder).size() == 1;
    };
    SaveInChild killed(cache, docs / "doc.pdf");
    ASSERT_TRUE(wait_for_temp(docs));
    ::kill(killed.pid, SIGKILL);
    EXPECT_EQ(killed.wait(), 100 + SIGKILL);
    const std::string left = temp_files_in(docs).at(0);
    age(docs / left);

    SaveInChild running(cache, busy_docs / "other.pdf");
    ASSERT_TRUE(wait_for_temp(busy_docs));
    const std::string busy = temp_files_in(busy_docs).at(0);
    age(busy_docs / busy);

    // Notes of ended runs that name what is no temporary file of a save.
    write_file(cache / "lumora" / "lumora-temp-00000000000000aa.note", (docs / "doc.pdf").string());
    write_file(cache / "lumora" / "lumora-temp-00000000000000bb.note", "");

    ASSERT_EQ(next_start(cache), 0);
    EXPECT_EQ(names_in(docs), (std::vector<std::string>{"doc.pdf"}));
    EXPECT_EQ(read_file(docs / "doc.pdf"), "old");
    EXPECT_EQ(names_in(busy_docs), (std::vector<std::string>{busy, "other.pdf"}));
    // Only the running save's note is left.
    EXPECT_EQ(names_in(cache / "lumora").size(), 1u);

    ASSERT_EQ(::write(running.go[1], "g", 1), 1);
    EXPECT_EQ(running.wait(), 0);
    EXPECT_EQ(names_in(busy_docs), (std::vector<std::string>{"other.pdf"}));
    EXPECT_TRUE(names_in(cache / "lumora").empty());
}

// A user's own cache folder for the journal of an in-place save, and a folder that refuses new
// files with the document in it, as the writer (an unprivileged user where the test runs as
// root) sees them.
struct InPlaceSetup {
    TempDir dir;
    fs::path folder = dir / "closed";
    fs::path cache = dir / "cache";
    fs::path target = folder / "doc.pdf";
    std::optional<ClosedFolder> closed;

    explicit InPlaceSetup(const std::string &old) {
        fs::create_directories(folder);
        fs::create_directories(cache);
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(folder.c_str(), 0755);
        if (::geteuid() == 0)
            (void)::chown(cache.c_str(), kNobody, kNobody);
        write_file(target, old);
        closed.emplace(folder);
        closed->give(target);
    }
    void reset(const std::string &old) const {
        write_file(target, old);
        closed->give(target);
    }
    // In the child: the writer's user and cache folder.
    bool become_writer() const {
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        return ClosedFolder::become_writer();
    }
};

std::string pattern(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = char(seed + (i / 4096) % 23);
    s.replace(0, 5, "%PDF-");
    return s;
}

// A kill at any moment of a save over a file in place leaves, once the program has started
// again, the old file or the new one, byte for byte.
TEST(FileWriter, KilledInPlaceSaveLeavesTheOldOrTheNewFile) {
    const std::string old = pattern(30u << 20, 'a');
    const std::string data = pattern(40u << 20, 'A');
    InPlaceSetup s(old);
    auto save = [&] {
        if (!s.become_writer())
            return 5;
        auto w = engine::FileWriter::create(s.target);
        if (!w)
            return 2;
        if (!w->in_place())
            return 3;
        for (std::size_t at = 0; at < data.size(); at += 64 * 1024)
            if (!w->write(data.data() + at, std::min<std::size_t>(64 * 1024, data.size() - at)))
                return 4;
        return w->commit() ? 0 : 1;
    };
    auto next_start = [&] {
        return test::in_child([&] {
            if (!s.become_writer())
                return 5;
            engine::finish_interrupted_saves();
            return 0;
        });
    };

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(test::in_child(save), 0);
    const auto whole = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(read_file(s.target) == data);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 11 / 10);
    int olds = 0, news = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        s.reset(old);
        const pid_t child = test::start_child(save);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child, SIGKILL);
        test::wait_child(child);
        ASSERT_EQ(next_start(), 0);
        const std::string now = read_file(s.target);
        const bool is_old = now == old, is_new = now == data;
        EXPECT_TRUE(is_old || is_new) << "size " << now.size();
        olds += is_old;
        news += is_new;
    }
    std::printf("in-place kills: %d left the old file, %d the new one\n", olds, news);
    EXPECT_EQ(entries(s.folder), 1u);
}

// Where no folder takes the journal, a save over the file in place is refused and the file
// stays as it was.
TEST(FileWriter, InPlaceSaveWithoutAJournalIsRefused) {
    InPlaceSetup s("old contents");
    const int code = test::in_child([&] {
        if (!s.become_writer())
            return 5;
        ::setenv("XDG_CACHE_HOME", s.folder.c_str(), 1); // takes no file either
        ::setenv("TMPDIR", s.folder.c_str(), 1);
        auto ok = engine::write_file_safely(s.target, as_bytes(std::string(5000, 'N')));
        if (ok)
            return 1;
        if (ok.error().kind() != engine::ErrorKind::InPlaceSaveUnsafe)
            return 3;
        return ok.error().message() == engine::kInPlaceSaveUnsafe ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(s.target), "old contents");
    EXPECT_EQ(entries(s.folder), 1u);
}

} // namespace
