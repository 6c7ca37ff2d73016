// Every file the engine makes for itself is born with its mode: seen at the moment of its
// creation, under a umask that narrows nothing, so that a mode asked for too wide shows.
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "document/snapshot_spill.hpp"
#include "engine/created_files.hpp"
#include "save/file_write.hpp"
#include "save/save_journal.hpp"
#include "save/temp_notes.hpp"

namespace {

using namespace test;

// The mode is recorded at creation because it may differ from the one the file ends with: the
// shared target below is born 0600 and ends as 0644.
struct Born {
    fs::path path;
    mode_t mode;
};

// The files created while it lives, with their modes at creation.
class CreatedFiles {
  public:
    // The hook keeps a bare pointer to this object, so the object must outlive every creation it
    // watches.
    CreatedFiles() {
        engine::testing::watch_created_files([this](const fs::path &p, mode_t mode) {
            std::lock_guard lock(mutex_);
            born_.push_back({p, mode});
        });
    }
    // An empty function takes the hook out; otherwise the next file the engine creates would call
    // into a dead object.
    ~CreatedFiles() { engine::testing::watch_created_files({}); }
    std::vector<Born> take() {
        std::lock_guard lock(mutex_);
        // Fetching and emptying happen under one lock, so a record the hook adds meanwhile lands
        // either in this result or in the next one.
        return std::exchange(born_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<Born> born_;
};

mode_t mode_of(const fs::path &p) {
    struct stat st {};
    // The mask strips the file type bits. A path that cannot be read gives 0, which matches none
    // of the final modes expected below.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The span borrows the string's memory, so the string must live until the call that uses the span
// has returned.
std::span<const std::uint8_t> as_bytes(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

TEST(CreatedFiles, EveryTemporaryFileIsBornWithItsMode) {
    TempDir dir, cache;
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    // A common umask of 022 would turn a requested 0666 into 0644 and hide the request. The mask
    // belongs to the whole process and is put back at the end; a failing ASSERT inside a case's
    // lambda leaves just that lambda, so the restoring line is still reached.
    const mode_t umask_before = ::umask(0);
    CreatedFiles created;
    const std::string pdf = make_pdf({{}});

    // A file of the given mode in the folder, or none for mode 0.
    auto target = [&](const std::string &name, mode_t mode) {
        const fs::path p = dir / name;
        if (mode) {
            write_file(p, pdf);
            ::chmod(p.c_str(), mode);
        }
        return p;
    };
    struct Case {
        const char *name;
        std::function<void()> make;
        std::string stem; // how the file's name begins
        mode_t born;
        // Left unset where the case checks no finished file; the last check is then skipped.
        std::optional<fs::path> final_file = {};
        mode_t final_mode = 0;
    };
    const fs::path shared = target("geteilt.pdf", 0644), private_file = target("privat.pdf", 0600),
                   fresh = target("neu.pdf", 0), saved = target("gespeichert.pdf", 0600);
    auto write_over = [](const fs::path &p) {
        return [p] { ASSERT_TRUE(engine::write_file_safely(p, as_bytes("%PDF-1.4\n"))); };
    };
    // These keep the spill, journal and note alive after their lambdas return. Declared after the
    // folders and the watcher, they are destroyed before them.
    std::shared_ptr<engine::SpillFile> spill;
    std::optional<engine::SaveJournal> journal;
    std::optional<engine::TempNote> note;
    const Case cases[] = {
        {"a save over a private file", write_over(private_file), ".lumora-save-", 0600,
         private_file, 0600},
        {"a save over a file others may read: born private, then the old mode", write_over(shared),
         ".lumora-save-", 0600, shared, 0644},
        // A new file takes the mode a direct creation gives: 0666 under this umask.
        {"a save to a new file", write_over(fresh), ".lumora-save-", 0666, fresh, 0666},
        {"the note of a save's temporary file",
         [&] {
             auto n = engine::TempNote::create();
             ASSERT_TRUE(n);
             note.emplace(std::move(*n));
         },
         "lumora-temp-", 0600},
        {"the journal of a save in place",
         [&] {
             struct stat st {};
             ASSERT_EQ(::stat(private_file.c_str(), &st), 0);
             auto j = engine::SaveJournal::create(private_file, st);
             ASSERT_TRUE(j) << j.error().full_text();
             journal.emplace(std::move(*j));
         },
         "lumora-save-", 0600},
        {"the undo spill",
         [&] {
             auto s = engine::SpillFile::create();
             ASSERT_TRUE(s) << s.error().full_text();
             spill = *s;
         },
         "", 0600},
        {"a document saved by the engine over a private file",
         [&] {
             OpenDoc doc(saved);
             ASSERT_TRUE(doc) << doc.error();
             ASSERT_TRUE(engine_handle().save(doc.id(), saved));
         },
         ".lumora-save-", 0600, saved, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what was recorded before this case, so its check sees its own files alone.
        created.take();
        c.make();
        const auto born = created.take();
        std::size_t seen = 0;
        for (const auto &b : born) {
            // Other files created along the way are passed over. The empty stem of the undo spill
            // matches every name, so there each file created must be 0600.
            if (!b.path.filename().string().starts_with(c.stem))
                continue;
            ++seen;
            EXPECT_EQ(b.mode, c.born) << b.path;
        }
        // Without this a case whose file has another name, or is not reported at all, would pass
        // unchecked.
        EXPECT_GT(seen, 0u);
        if (c.final_file)
            EXPECT_EQ(mode_of(*c.final_file), c.final_mode);
    }
    ::umask(umask_before);
}

} // namespace
