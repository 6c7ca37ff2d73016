/*
 * Runs the installation of an update against a local test server, from the download through the
 * digest and signature tests to the start of a stub shell script in place of the real installer.
 * The worker reports through a channel; read_events checks the order of its events and condenses
 * them into a Progress, which the tests compare with what they expect. Files are written below a
 * TempDir that goes away with the test. The accepted CA, the stub's record path and the umask
 * belong to the whole process, so tests that change them put them back.
 */
#include "update_server.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "engine/created_files.hpp"
#include "updater/install.hpp"

using updater::UpdateEvent;
namespace us = update_server;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the six X in place with a unique ending and creates the folder, so it
        // needs this writable copy of the template.
        std::string t = (fs::temp_directory_path() / "lumora-install-test-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// A file that is missing gives an empty string, the same as an empty file; the wait for the
// installer's log relies on that.
std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Waits for the stub installer's record of its arguments.
std::optional<std::string> wait_for(const fs::path &p) {
    // InstallerStarted is reported while the stub may still be running, so its record can appear
    // later. Gives up after 100 tries 50 ms apart, about five seconds, with nullopt.
    for (int i = 0; i < 100; ++i) {
        if (fs::exists(p))
            return read_file(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// The key comes from a Signer of its own while the tests sign with another, so this works only as
// long as all Signers share one key pair. The stall limit of 2 seconds keeps the stalled download
// short.
updater::InstallConfig test_config(const fs::path &root) {
    updater::InstallConfig c;
    c.public_key = us::Signer().key_hex();
    c.installer = {"/bin/sh", LUMORA_INSTALLER_STUB, "install"};
    c.temp_root = root;
    c.limits.package_stall = std::chrono::seconds(2);
    return c;
}

std::vector<UpdateEvent> install(const updater::Manifest &m, const updater::InstallConfig &c) {
    auto [tx, rx] = engine::make_channel<UpdateEvent>();
    updater::install_worker_main(std::move(tx), m, c);
    return us::all_events(rx);
}

struct Progress {
    // Leaves out the opening 0.0, so empty means that no progress was reported after the start.
    std::vector<float> fractions;
    bool verified = false;
    // Unset if there were fewer than two events; tests assert it before reading it.
    std::optional<UpdateEvent> last;
};

// Checks the order of the events and collects what they carry.
Progress read_events(const std::vector<UpdateEvent> &events) {
    Progress p;
    EXPECT_FALSE(events.empty());
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so the early return is written out; front() on an empty vector would be undefined.
    if (events.empty())
        return p;
    EXPECT_EQ(events.front(), UpdateEvent{UpdateEvent::Downloading{0.0f}});
    // Skips the first and the last event, which are handled apart: with five events, i runs from 1
    // to 3. In between, only progress and a single Verified may come, and no progress after it.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        if (const auto *d = events[i].get<UpdateEvent::Downloading>()) {
            EXPECT_FALSE(p.verified) << "progress after the tests";
            p.fractions.push_back(d->fraction);
        } else {
            EXPECT_TRUE(events[i].is<UpdateEvent::Verified>());
            EXPECT_FALSE(p.verified);
            p.verified = true;
        }
    }
    if (events.size() > 1)
        p.last = events.back();
    return p;
}

TEST(UpdateInstallServer, PackageGoesThroughToTheInstaller) {
    us::trust_test_ca();
    TempDir root;
    const fs::path record = root.path / "installer-args";
    ::setenv("LUMORA_INSTALLER_RECORD", record.c_str(), 1);
    const std::string package = us::random_bytes(131072);
    const std::string file = us::put("pkg.deb", package);
    const us::Signer signer;
    const updater::Manifest m{"1.2.0+7",
                              us::url("files/" + file),
                              us::digest_hex(package),
                              signer.sign_package(package),
                              {},
                              false,
                              {}};

    // Every file of the download is born the user's alone, whatever the umask: seen at the
    // moment each is made.
    std::mutex mutex;
    std::map<std::string, mode_t> born; // file name -> mode at creation
    engine::testing::watch_created_files([&](const fs::path &path, mode_t mode) {
        std::lock_guard lock(mutex);
        // The folder's name ends in random characters, so it is recorded under its prefix alone.
        // The log, "lumora-update.log", has a dot where the prefix has a hyphen and so keeps its
        // own entry.
        born[path.filename().string().starts_with("lumora-update-") ? "lumora-update-"
                                                                    : path.filename().string()] =
            mode;
    });
    // With a umask of 0 the modes asked for arrive unmasked. Under 077, a file requested with 0666
    // would still come out as 0600 and hide the mistake.
    const mode_t umask_before = ::umask(0);
    auto rx = updater::start_install(m, test_config(root.path));
    const auto p = read_events(us::all_events(rx));
    ::umask(umask_before);
    // The hook refers to the local mutex and map, so it must be removed before they go out of
    // scope.
    engine::testing::watch_created_files({});
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(born, (std::map<std::string, mode_t>{{"lumora-update-", 0700},
                                                       {"lumora-1.2.0+7-amd64.deb", 0600},
                                                       {"lumora-update.log", 0600}}));
    }
    ASSERT_TRUE(p.last);
    EXPECT_EQ(*p.last, UpdateEvent{UpdateEvent::InstallerStarted{}});
    EXPECT_TRUE(p.verified);
    ASSERT_FALSE(p.fractions.empty());
    EXPECT_TRUE(std::ranges::is_sorted(p.fractions));
    EXPECT_GT(p.fractions.front(), 0.0f);
    EXPECT_FLOAT_EQ(p.fractions.back(), 1.0f);

    const auto args = wait_for(record);
    ASSERT_TRUE(args);
    const std::string prefix = "install\n";
    ASSERT_TRUE(args->starts_with(prefix)) << *args;
    // Cuts off the first line and the final line feed. For "install\n/t/p.deb\n", 17 characters,
    // the prefix takes 8 and the line feed 1, which leaves the 8 of "/t/p.deb".
    const fs::path written = args->substr(prefix.size(), args->size() - prefix.size() - 1);
    EXPECT_EQ(written.filename(), "lumora-1.2.0+7-amd64.deb");
    EXPECT_EQ(read_file(written), package);
    struct stat folder {
    }, pkg{}, log{};
    ASSERT_EQ(::stat(written.parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(written.c_str(), &pkg), 0);
    ASSERT_EQ(::stat((written.parent_path() / "lumora-update.log").c_str(), &log), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    // These are the final modes; the map above holds those at creation, so a later chmod would
    // show up here.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(pkg.st_mode & 07777, 0600u);
    EXPECT_EQ(log.st_mode & 07777, 0600u);
    EXPECT_EQ(written.parent_path().parent_path(), root.path);
    EXPECT_TRUE(written.parent_path().filename().string().starts_with("lumora-update-"));
    // The installer's output went into the log.
    for (int i = 0; i < 50 && read_file(written.parent_path() / "lumora-update.log").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(read_file(written.parent_path() / "lumora-update.log").find("record_installer:"),
              std::string::npos);
    ::unsetenv("LUMORA_INSTALLER_RECORD");
}

TEST(UpdateInstallServer, Failures) {
    us::trust_test_ca();
    TempDir root;
    const us::Signer signer;
    const std::string package = us::random_bytes(131072);
    const std::string file = us::put("pkg.deb", package);
    const std::string digest = us::digest_hex(package);
    const std::string sig = signer.sign_package(package);
    std::string upper = digest;
    for (auto &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string wrong_digest = us::digest_hex("anders");
    const std::string refused = "https://127.0.0.1:1/p.deb";
    const us::PlainListener plain;
    const std::string http_package = plain.url("files/" + file);
    const std::string to_http = "redirect-url/" + us::encoded(http_package);

    // Hides the struct of the same name inside this test. Full wants the last fraction to be 1,
    // None wants no progress after the first event, and Any checks nothing, as a cut-off body may
    // break at some point in between.
    enum Progress { Full, None, Any };
    struct Case {
        const char *name;
        std::string route;
        std::string sha256;
        std::optional<std::string> sig;
        // Changes the case's own fresh config or the environment just before the run; left empty,
        // it is skipped.
        std::function<void(updater::InstallConfig &)> tweak;
        std::optional<std::string> failure; // nullopt: the installer starts
        bool verified;
        Progress progress;
    };
    // The rows also fix the order of the steps. A missing signature is reported only after the
    // full download, and a folder that cannot be made fails with Verified already sent, so the
    // package is tested before it is written. Digest and signature may carry surrounding blanks,
    // but the message quotes the digest as it came: the leading blank in "wrong digest" gives two
    // spaces after "erwartet". A signature over the bare package bytes must not pass.
    const Case cases[] = {
        {"digest in capitals with a line feed",
         "files/" + file,
         upper + "\n",
         sig,
         {},
         std::nullopt,
         true,
         Full},
        {"signature with blanks",
         "files/" + file,
         digest,
         "  " + sig + "\n",
         {},
         std::nullopt,
         true,
         Full},
        {"no length: only the first event",
         "nolength/" + file,
         digest,
         sig,
         {},
         std::nullopt,
         true,
         None},
        {"after a redirect", "redirect/files/" + file, digest, sig, {}, std::nullopt, true, Full},
        {"wrong digest",
         "files/" + file,
         " " + wrong_digest,
         sig,
         {},
         "Prüfsumme stimmt nicht (erwartet  " + wrong_digest + ", erhalten " + digest + ")",
         false,
         Full},
        {"no signature, after the whole download",
         "files/" + file,
         digest,
         std::nullopt,
         {},
         "Manifest ohne Signatur – Update abgelehnt",
         false,
         Full},
        {"signed over the package",
         "files/" + file,
         digest,
         signer.sign_hex(package.data(), package.size()),
         {},
         "Signatur passt nicht zum Paket – Update abgelehnt",
         false,
         Full},
        {"no key built in", "files/" + file, digest, sig,
         [](updater::InstallConfig &c) { c.public_key = "#"; },
         "Kein öffentlicher Update-Schlüssel eingebaut", false, Full},
        {"truncated body",
         "truncated/" + file,
         digest,
         sig,
         {},
         "Verbindung vorzeitig geschlossen: " + us::url("truncated/" + file),
         false,
         Any},
        {"404",
         "status/404",
         digest,
         sig,
         {},
         "Download antwortet mit HTTP 404 Not Found",
         false,
         None},
        {"599",
         "status/599",
         digest,
         sig,
         {},
         "Download antwortet mit HTTP 599 <unknown status code>",
         false,
         None},
        {"refused port",
         refused,
         digest,
         sig,
         {},
         "Update-Server nicht erreichbar: " + refused,
         false,
         None},
        {"http package",
         http_package,
         digest,
         sig,
         {},
         "Update-Adresse muss https verwenden: " + http_package,
         false,
         None},
        {"redirect to http",
         to_http,
         digest,
         sig,
         {},
         "Weiterleitung auf eine Adresse ohne https abgelehnt: " + http_package,
         false,
         None},
        {"expired certificate",
         us::expired_url("files/" + file),
         digest,
         sig,
         {},
         "Zertifikat des Update-Servers ist abgelaufen: " + us::expired_url("files/" + file),
         false,
         None},
        {"untrusted certificate", "files/" + file, digest, sig,
         [](updater::InstallConfig &) {
             ::setenv("LUMORA_TEST_CA_FILE", (us::state() / "other-ca.pem").c_str(), 1);
         },
         "Zertifikat des Update-Servers ist nicht vertrauenswürdig: " + us::url("files/" + file),
         false, None},
        {"over the cap", "files/" + file, digest, sig,
         [](updater::InstallConfig &c) { c.max_package_bytes = 100000; }, "Paket zu groß", false,
         None},
        {"over the cap without a length", "nolength/" + file, digest, sig,
         [](updater::InstallConfig &c) { c.max_package_bytes = 100000; }, "Paket zu groß", false,
         None},
        {"folder cannot be made", "files/" + file, digest, sig,
         [&](updater::InstallConfig &c) { c.temp_root = root.path / "missing"; },
         "Schreiben " + (root.path / "missing" / "lumora-update-XXXXXX").string(), true, Full},
        {"installer missing", "files/" + file, digest, sig,
         [](updater::InstallConfig &c) { c.installer = {"/nonexistent/installer"}; },
         "Installer starten", true, Full},
        {"installer without a fixed path", "files/" + file, digest, sig,
         [](updater::InstallConfig &c) {
             // The command itself would succeed, so the expected failure comes from the bare name:
             // the installer must not be looked up through PATH.
             c.installer = {"sh", "-c", "true"};
         },
         "Installer starten", true, Full},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        updater::InstallConfig config = test_config(root.path);
        // Must come before the tweak, since one case switches to the other CA there.
        us::trust_test_ca();
        if (c.tweak)
            c.tweak(config);
        // A full address is used as it stands, anything else is a route on the test server. The
        // redirect-url route depends on the encoded address in it having no "://", or it would be
        // taken for a full address.
        const std::string url =
            c.route.find("://") != std::string::npos ? c.route : us::url(c.route);
        const updater::Manifest m{"0.2.0", url, c.sha256, c.sig, {}, false, {}};
        const auto p = read_events(install(m, config));
        ASSERT_TRUE(p.last);
        if (c.failure)
            EXPECT_EQ(*p.last, UpdateEvent{UpdateEvent::Failed{*c.failure}});
        else
            EXPECT_EQ(*p.last, UpdateEvent{UpdateEvent::InstallerStarted{}});
        // value_or keeps this valid for rows that expect success: an unexpected failure then
        // prints its text against an empty string.
        if (const auto *f = p.last->get<UpdateEvent::Failed>()) {
            EXPECT_EQ(f->text, c.failure.value_or(""));
        }
        EXPECT_EQ(p.verified, c.verified);
        EXPECT_EQ(plain.connections(), 0) << "nothing fetched over plain http";
        // Undoes a tweak of the CA, so the change does not outlast its case.
        us::trust_test_ca();
        if (c.progress == Full) {
            ASSERT_FALSE(p.fractions.empty());
            EXPECT_FLOAT_EQ(p.fractions.back(), 1.0f);
        } else if (c.progress == None) {
            EXPECT_TRUE(p.fractions.empty());
        }
    }
}

TEST(UpdateInstallServer, StalledDownloadSaysItIsTooSlow) {
    us::trust_test_ca();
    TempDir root;
    const std::string package = us::random_bytes(131072);
    const std::string file = us::put("pkg.deb", package);
    // Digest and signature fit the package, so the stall is the only thing that can fail this run.
    const updater::Manifest m{"0.2.0",
                              us::url("stall/" + file),
                              us::digest_hex(package),
                              us::Signer().sign_package(package),
                              {},
                              false,
                              {}};
    const auto started = std::chrono::steady_clock::now();
    const auto p = read_events(install(m, test_config(root.path)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    ASSERT_TRUE(p.last);
    const auto *f = p.last->get<UpdateEvent::Failed>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text, "Übertragung zu langsam: " + m.url);
    EXPECT_FALSE(p.verified);
}

} // namespace
