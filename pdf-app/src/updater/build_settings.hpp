// The updater's settings, fixed when the program is built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace updater {

// The maker's manifest address, used when neither the environment nor the machine names one.
extern const char *const kDefaultUpdateUrl;
// Folder of the machine-wide configuration (its lumora/update-url names the manifest).
extern const char *const kSysconfDir;
// The publisher's Ed25519 public key as 64 hexadecimal digits; empty or "#…": none built in.
extern const char *const kUpdatePublicKey;
// The program and its first arguments that install a package; the package path comes last.
std::vector<std::string> installer_command();
// The largest package the updater downloads.
extern const std::uint64_t kMaxPackageBytes;
// Test builds trust the certificate authority named by LUMORA_TEST_CA_FILE.
extern const bool kTestBuild;

} // namespace updater
