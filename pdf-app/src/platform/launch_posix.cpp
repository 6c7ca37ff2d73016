#include "platform/launch.hpp"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

extern char **environ;

// Program and arguments, separated by "|". The default asks a running GNOME session, through
// D-Bus, to show its default-applications panel; the call returns once the request is handed
// over, so the window does not wait for the settings to be closed.
#ifndef LUMORA_SETTINGS_COMMAND
#define LUMORA_SETTINGS_COMMAND                                                                    \
    "gapplication|action|org.gnome.Settings|launch-panel|('default-apps', @av [])"
#endif

namespace platform {

engine::Status launch_uri(const std::vector<std::string> &argv) {
    if (argv.empty() || argv.front().empty())
        return engine::fail("Kein Befehl angegeben");
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        if (rc == ENOENT)
            return engine::fail("„{}“ ist nicht installiert", argv.front());
        return engine::fail("„{}“ ließ sich nicht starten: {}", argv.front(), std::strerror(rc));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return engine::fail("„{}“: {}", argv.front(), std::strerror(errno));
    }
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        // posix_spawnp reports a missing program through exit code 127 on some C libraries.
        if (code == 127)
            return engine::fail("„{}“ ist nicht installiert", argv.front());
        if (code != 0)
            return engine::fail("„{}“ endete mit Code {}", argv.front(), code);
        return {};
    }
    if (WIFSIGNALED(status))
        return engine::fail("„{}“ wurde abgebrochen (Signal {})", argv.front(), WTERMSIG(status));
    return engine::fail("„{}“ endete unerwartet", argv.front());
}

std::vector<std::string> default_apps_settings_command() {
    std::vector<std::string> out;
    const std::string text = LUMORA_SETTINGS_COMMAND;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t j = text.find('|', i);
        std::string part = text.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (!part.empty())
            out.push_back(std::move(part));
        if (j == std::string::npos)
            break;
        i = j + 1;
    }
    return out;
}

} // namespace platform
