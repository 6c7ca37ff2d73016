#include "updater/source.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/utf8.hpp"
#include "updater/build_settings.hpp"

namespace updater {

namespace {

bool usable(const std::string &value) {
    return engine::is_valid_utf8(value) && !engine::only_white_space(value);
}

// The machine file's text, or nothing when it is missing, not a plain file, not the trusted
// owner's, writable by group or others, or unreasonably long for an address.
std::optional<std::string> read_machine_file(const std::filesystem::path &path, uid_t owner) {
    if (path.empty())
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    constexpr off_t kMaxBytes = 64 * 1024;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size <= kMaxBytes) {
        std::string text;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                text.clear();
                break;
            }
            if (n == 0) {
                out = std::move(text);
                break;
            }
            text.append(buf, std::size_t(n));
            if (text.size() > std::size_t(kMaxBytes))
                break;
        }
    }
    ::close(fd);
    return out;
}

} // namespace

std::string choose_update_url(const UrlSources &s) {
    if (s.env && usable(*s.env))
        return *s.env;
    if (auto text = read_machine_file(s.machine_file, s.trusted_owner)) {
        if (text->ends_with("\r\n"))
            text->resize(text->size() - 2);
        else if (text->ends_with('\n'))
            text->pop_back();
        if (usable(*text))
            return *text;
    }
    return s.built_in;
}

UrlSources update_url_sources() {
    UrlSources s;
    if (const char *v = std::getenv("LUMORA_UPDATE_URL"))
        s.env = std::string(v);
    s.machine_file = std::filesystem::path(kSysconfDir) / "lumora" / "update-url";
    s.trusted_owner = 0;
    s.built_in = kDefaultUpdateUrl;
    return s;
}

std::string update_url() {
    return choose_update_url(update_url_sources());
}

} // namespace updater
