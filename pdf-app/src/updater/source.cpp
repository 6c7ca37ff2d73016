/*
 * Picks the address of the update manifest and falls back step by step until one source yields a
 * usable value. The process's sources are gathered first and judged afterwards, so the choice
 * itself depends on its argument and the file that it names. That file is opened only when the
 * environment value does not count. A file that is refused leaves a warning in the log and the
 * choice moves on to the built-in address.
 */
#include "updater/source.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/error.hpp"
#include "engine/log.hpp"
#include "engine/utf8.hpp"
#include "updater/build_settings.hpp"

namespace updater {

namespace {

bool usable(const std::string &value) {
    return engine::is_valid_utf8(value) && !engine::only_white_space(value);
}

// The machine file's text, or why it does not count: not a plain file (a link is never
// followed), not the trusted owner's, writable by group or others, unreasonably long for an
// address, unreadable. A missing file is no reason: it is the usual case and is told nothing.
struct MachineFile {
    // At most one of the two is set; neither means there is no file to speak of.
    std::optional<std::string> text;
    std::optional<std::string> refused;
};

MachineFile read_machine_file(const std::filesystem::path &path, uid_t owner) {
    if (path.empty())
        return {};
    // O_NOFOLLOW makes a link in the last path component fail with ELOOP. O_NONBLOCK keeps a FIFO
    // from holding up the open until a writer appears; the file type test then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        if (errno == ELOOP)
            return {std::nullopt, "sie ist eine symbolische Verknüpfung"};
        return {std::nullopt, engine::system_error_text(errno)};
    }
    MachineFile out;
    struct stat st {};
    constexpr off_t kMaxBytes = 64 * 1024;
    // The tests ask the open descriptor, not the path, so they describe the very file that is read
    // below even if the path is replaced in between.
    if (::fstat(fd, &st) != 0)
        out.refused = engine::system_error_text(errno);
    else if (!S_ISREG(st.st_mode))
        out.refused = "sie ist keine gewöhnliche Datei";
    else if (st.st_uid != owner)
        out.refused = fmt::format("sie gehört dem Benutzer {}, nicht {}", st.st_uid, owner);
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        out.refused =
            fmt::format("Gruppe oder andere dürfen sie ändern (Rechte {:04o})", st.st_mode & 07777);
    else if (st.st_size > kMaxBytes)
        out.refused = fmt::format("sie ist größer als {} KiB", kMaxBytes / 1024);
    if (out.refused) {
        ::close(fd);
        return out;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.refused = engine::system_error_text(errno);
            break;
        }
        if (n == 0) {
            // Text is handed over only at the end of the file; a read error halfway discards what
            // was collected.
            out.text = std::move(text);
            break;
        }
        text.append(buf, std::size_t(n));
        // The file can grow after fstat, so the limit is applied again to the bytes received.
        // Exactly 65536 bytes still pass.
        if (text.size() > std::size_t(kMaxBytes)) {
            out.refused = fmt::format("sie ist größer als {} KiB", kMaxBytes / 1024);
            break;
        }
    }
    ::close(fd);
    return out;
}

// An administrator who wrote the file expects it to count: when it does not, the log says why.
void tell_refused(const std::filesystem::path &path, const std::string &why) {
    engine::log::get(engine::log::kApp)
        ->warn("Update-Adresse aus {} nicht verwendet: {}", path.string(), why);
}

} // namespace

std::string choose_update_url(const UrlSources &s) {
    if (s.env && usable(*s.env))
        return *s.env;
    auto file = read_machine_file(s.machine_file, s.trusted_owner);
    if (file.refused)
        tell_refused(s.machine_file, *file.refused);
    if (auto &text = file.text) {
        // Just one line break goes: "x\r\n" becomes "x", but "x\n\n" keeps its first break.
        if (text->ends_with("\r\n"))
            text->resize(text->size() - 2);
        else if (text->ends_with('\n'))
            text->pop_back();
        if (usable(*text))
            return *text;
        tell_refused(s.machine_file, engine::is_valid_utf8(*text) ? "sie enthält keine Adresse"
                                                                  : "sie ist kein UTF-8-Text");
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
