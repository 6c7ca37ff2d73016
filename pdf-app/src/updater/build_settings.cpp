/*
 * Holds the updater's build-time settings: a macro defined by the build wins, otherwise the
 * fallback here applies. The constants can be read directly, while the installer command is split
 * anew on each call.
 */
#include "updater/build_settings.hpp"

#ifndef LUMORA_UPDATE_DEFAULT_URL
#define LUMORA_UPDATE_DEFAULT_URL "https://updates.tarvo-it.de/stable.json"
#endif
#ifndef LUMORA_SYSCONFDIR
#define LUMORA_SYSCONFDIR "/etc"
#endif
#ifndef LUMORA_UPDATE_PUBLIC_KEY
#define LUMORA_UPDATE_PUBLIC_KEY "#"
#endif
// Separated by "|".
#ifndef LUMORA_UPDATE_INSTALLER
#define LUMORA_UPDATE_INSTALLER "/usr/bin/pkexec|/usr/bin/apt-get|install|-y"
#endif
#ifndef LUMORA_UPDATE_MAX_PACKAGE_BYTES
// 512 shifted left by 20 bits is 536870912 bytes, or 512 MiB.
#define LUMORA_UPDATE_MAX_PACKAGE_BYTES (512ull << 20)
#endif
#ifndef LUMORA_TEST_BUILD
#define LUMORA_TEST_BUILD 0
#endif

namespace updater {

const char *const kDefaultUpdateUrl = LUMORA_UPDATE_DEFAULT_URL;
const char *const kSysconfDir = LUMORA_SYSCONFDIR;
const char *const kUpdatePublicKey = LUMORA_UPDATE_PUBLIC_KEY;
const std::uint64_t kMaxPackageBytes = LUMORA_UPDATE_MAX_PACKAGE_BYTES;
const bool kTestBuild = LUMORA_TEST_BUILD != 0;

// Splits at each bar without trimming, so the fallback text gives four entries. An empty text
// gives one empty entry, never an empty list.
std::vector<std::string> installer_command() {
    std::vector<std::string> out;
    const std::string text = LUMORA_UPDATE_INSTALLER;
    std::size_t start = 0;
    for (;;) {
        const auto bar = text.find('|', start);
        out.push_back(text.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

} // namespace updater
