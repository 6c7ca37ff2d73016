// The real program under a virtual X display against the local update server: the self-test's
// update step finds a newer release, the dialog shows it, and its install step hands the
// verified package to the installer, after which the window closes on its own.
#include "update_server.hpp"

#include <nlohmann/json.hpp>

#include "support/screen_ocr.hpp"
#include "support/window_run.hpp"

namespace us = update_server;
namespace fs = std::filesystem;

namespace {

TEST(UpdateWindow, CheckShowAndInstall) {
    window_run::TempDir dir;
    const std::string package = us::random_bytes(200000);
    const std::string file = us::put("pkg.deb", package);
    const std::string manifest =
        us::put("stable.json", nlohmann::json{{"version", "0.2.0"},
                                              {"url", us::url("files/" + file)},
                                              {"sha256", us::digest_hex(package)},
                                              {"sig", us::Signer().sign_package(package)},
                                              {"notes", "Fehlerbehebungen"}}
                                   .dump());
    const fs::path runtime = dir.path / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path record = dir.path / "installer-args";
    const std::string env =
        "LUMORA_UPDATE_URL=" + window_run::quote(us::url("files/" + manifest)) +
        " LUMORA_TEST_CA_FILE=" + window_run::quote((us::state() / "ca.pem").string()) +
        " XDG_RUNTIME_DIR=" + window_run::quote(runtime.string()) +
        " LUMORA_INSTALLER_RECORD=" + window_run::quote(record.string());
    // The long wait outlasts the install: the window closes before the script ends.
    const char *script = "size 1280 860\nupdate\nwait 6000\nshot update\ninstall-update\n"
                         "wait 20000\nquit\n";
    const auto r = window_run::run_lumora(dir, {script, {}, env, true});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("autotest: fertig"), std::string::npos) << r.err;

    screen_ocr::ScreenText words(dir.path, dir.path / "out" / "update.png");
    EXPECT_TRUE(words.shows("Update verfügbar")) << words;
    EXPECT_TRUE(words.shows("lumora 0.1.2 auf 0.2.0")) << words;

    ASSERT_TRUE(fs::exists(record)) << r.err;
    const std::string args = window_run::read_file(record);
    fs::path written;
    for (const auto &entry : fs::directory_iterator(runtime))
        written = entry.path() / "lumora-0.2.0-amd64.deb";
    EXPECT_EQ(args, written.string() + "\n");
    EXPECT_EQ(window_run::read_file(written), package);
    EXPECT_EQ(fs::status(written.parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
}

} // namespace
