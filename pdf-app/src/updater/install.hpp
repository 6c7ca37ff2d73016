// The install job: download the package the manifest names, test its digest and signature,
// keep it in a private folder and hand it to the package installer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/build_settings.hpp"
#include "updater/check.hpp"

namespace updater {

struct InstallConfig {
    std::string public_key = kUpdatePublicKey;
    // The installer program (an absolute path, started without a shell) and its first
    // arguments; the package path is appended.
    std::vector<std::string> installer = installer_command();
    std::uint64_t max_package_bytes = kMaxPackageBytes;
    HttpLimits limits;
    // Where the private folder is made; empty: $XDG_RUNTIME_DIR, else $TMPDIR, else P_tmpdir.
    std::filesystem::path temp_root;
};

// "lumora-{version}-amd64.deb".
std::string package_file_name(const Manifest &manifest);

// A new folder "lumora-update-XXXXXX" that only this user may enter, under `root` (empty: the
// user's runtime or temporary folder).
engine::Result<std::filesystem::path> make_private_folder(const std::filesystem::path &root);

// Downloads and tests the package, sending Downloading and Verified; gives the written file.
engine::Result<std::filesystem::path> download_and_verify(const UpdateSender &events,
                                                          const Manifest &manifest,
                                                          const InstallConfig &config);

// Starts the installer on the package without waiting; its output goes to "lumora-update.log"
// beside the package. The process is reaped when it ends.
engine::Status run_installer(const std::filesystem::path &package, const InstallConfig &config);

// Downloading(0), …, Verified, then InstallerStarted or Failed.
void install_worker_main(UpdateSender events, Manifest manifest, InstallConfig config);

UpdateReceiver start_install(Manifest manifest, InstallConfig config = {});

} // namespace updater
