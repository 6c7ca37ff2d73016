/*
 * Turns a Store into lines of text and back, and moves that text to and from one file. Reading
 * goes through read_store_text, which tells a missing file from an unreadable one, and then
 * Store::from_text, which takes a text whole or refuses it. open_store uses the same two but falls
 * back to from_damaged_text or an empty store and reports a warning instead of failing.
 * write_store takes the text from to_text and puts it in place through a temporary file, so the
 * old store stays until the new one is complete.
 */
#include "host/store.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "engine/created_files.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace host {
namespace {

// The backslash itself is doubled so that unescape can tell a written backslash and n from a real
// line feed. '=' stays as it is: the readers split a line at its first one, so a value may hold
// more.
std::string escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Reads a backslash and the character after it as one pair, so two backslashes and an n give one
// backslash and an n, not a line feed. An unknown pair gives its second character. A lone
// backslash at the end, as a line cut short can have, is kept.
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool is_key(std::string_view key) {
    if (key.empty())
        return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

} // namespace

std::optional<std::string> Store::get(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

// Replaces an earlier value. The key has to pass is_key, which is not checked here: from_text
// refuses a whole text over one key that does not.
void Store::set(std::string key, std::string value) {
    entries_[std::move(key)] = std::move(value);
}

// The map is sorted by key, so equal entries give equal text whatever the order they were set in.
std::string Store::to_text() const {
    std::string out;
    for (const auto &[k, v] : entries_)
        out += escape(k) + "=" + escape(v) + "\n";
    return out;
}

engine::Result<Store> Store::from_text(std::string_view text) {
    Store store;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        auto nl = text.find('\n');
        // Every line is written with its line feed: a last line without one was cut off.
        if (nl == std::string_view::npos)
            return engine::fail("Zeile {} ist abgeschnitten", number);
        auto line = text.substr(0, nl);
        text = text.substr(nl + 1);
        if (line.empty())
            continue;
        // Keys never hold '=' unescaped: the first '=' ends the key.
        auto eq = line.find('=');
        if (eq == std::string_view::npos || !is_key(unescape(line.substr(0, eq))))
            return engine::fail("Zeile {} ist kein Eintrag", number);
        // "a=b=c" gives the key "a" and the value "b=c", and "a=" an empty value. Of two lines
        // with the same key the later one wins.
        store.entries_[unescape(line.substr(0, eq))] = unescape(line.substr(eq + 1));
    }
    return store;
}

Store Store::from_damaged_text(std::string_view text) {
    Store store;
    store.damaged_ = true;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        // Without a line feed nl is npos, and substr then takes all that is left: the cut last
        // line is tried like the others.
        const auto line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || !is_key(unescape(line.substr(0, eq))))
            continue;
        store.entries_[unescape(line.substr(0, eq))] = unescape(line.substr(eq + 1));
    }
    return store;
}

std::optional<std::filesystem::path> store_folder(std::string_view app_id) {
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg)
        return std::filesystem::path(xdg) / app_id;
    const char *home = std::getenv("HOME");
    if (home && *home)
        return std::filesystem::path(home) / ".local" / "share" / app_id;
    return std::nullopt;
}

namespace {

// The file's text; nothing for a missing file.
engine::Result<std::optional<std::string>> read_store_text(const std::filesystem::path &file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // Asked before ec, because a missing file can set ec as well and is no failure here.
    if (status.type() == std::filesystem::file_type::not_found)
        return std::nullopt;
    if (ec || status.type() != std::filesystem::file_type::regular)
        return engine::fail("{} ist keine Datei", file.string());
    // Checked before reading: a huge file would take minutes and gigabytes to go through.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return engine::fail("{}: {}", file.string(), engine::system_error_text(ec.value()));
    if (size > kMaxStoreBytes)
        return engine::fail("{} ist größer als {} MiB", file.string(), kMaxStoreBytes >> 20);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return engine::fail("{} kann nicht gelesen werden", file.string());
    std::ostringstream ss;
    // An empty file puts nothing into ss and sets its failbit, but str() still gives an empty
    // text, which reads as an empty store.
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

engine::Result<Store> read_store(const std::filesystem::path &file) {
    auto text = read_store_text(file);
    if (!text)
        return std::unexpected(std::move(text.error()));
    if (!*text)
        return Store{};
    auto store = Store::from_text(**text);
    if (!store)
        return std::unexpected(
            std::move(store.error()).context("{} ist keine Einstellungsdatei", file.string()));
    return store;
}

OpenedStore open_store(const std::filesystem::path &file) {
    auto text = read_store_text(file);
    if (text && !*text)
        return {};
    // The text could be read but may not parse. The damaged file is copied, not moved, so it stays
    // in place until the next save replaces it.
    if (text) {
        auto whole = Store::from_text(**text);
        if (whole)
            return {std::move(*whole), std::nullopt};
        // Damaged: the user's settings that still read are worth more than the defaults. The
        // whole file stays beside for a look or a mend by hand.
        const auto aside = file.string() + ".rejected";
        std::string warning = fmt::format("{} ist beschädigt ({}), gelesen wurde, was lesbar war",
                                          file.string(), whole.error().full_text());
        std::error_code ec;
        if (std::filesystem::copy_file(file, aside,
                                       std::filesystem::copy_options::overwrite_existing, ec))
            warning += fmt::format("; Kopie: {}", aside);
        else
            warning += fmt::format("; keine Kopie ({}): das nächste Speichern ersetzt sie",
                                   engine::system_error_text(ec.value()));
        return {Store::from_damaged_text(**text), std::move(warning)};
    }
    const auto aside = file.string() + ".rejected";
    std::string warning = text.error().full_text();
    // A rename needs no right to read the file and no time for its size, so it works where a copy
    // could not. It replaces an older ".rejected" file.
    if (std::rename(file.c_str(), aside.c_str()) == 0)
        warning += fmt::format("; beiseitegelegt als {}", aside);
    else
        warning += fmt::format("; nicht beiseitegelegt ({}): das nächste Speichern ersetzt sie",
                               engine::system_error_text(errno));
    return {Store{}, std::move(warning)};
}

engine::Status write_store(const std::filesystem::path &file, const Store &store) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return engine::fail("{}: {}", file.parent_path().string(),
                            engine::system_error_text(ec.value()));
    // In the same folder, so on the same file system: a rename cannot cross to another.
    const auto tmp = file.string() + ".tmp";
    const auto text = store.to_text();
    {
        // The store names the user's recent files: it is the user's alone, from its creation
        // on. A file left by a killed write is removed, not reused: it may have been created
        // with a wider mode, and someone may hold it open.
        ::unlink(tmp.c_str());
        const int fd = engine::create_file(tmp, O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return engine::fail("{}: {}", tmp, engine::system_error_text(errno));
        std::size_t done = 0;
        while (done < text.size()) {
            // A write may take only part of the data: of 10000 bytes it may take 4096, and the
            // next round starts there with 5904 left. After EINTR the same part is tried again.
            const auto n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // Kept before close and unlink, which can change errno.
                const int err = errno;
                ::close(fd);
                ::unlink(tmp.c_str());
                return engine::fail("{}: {}", tmp, engine::system_error_text(err));
            }
            done += static_cast<std::size_t>(n);
        }
        // The data must be on disk before the rename makes it the store.
        const bool synced = ::fsync(fd) == 0;
        const int sync_err = errno;
        const bool closed = ::close(fd) == 0;
        if (!synced || !closed) {
            ::unlink(tmp.c_str());
            return engine::fail("{}: {}", tmp,
                                engine::system_error_text(synced ? errno : sync_err));
        }
    }
    // Replaces the old store in one step. If it fails, the old store is still there and only the
    // temporary file is removed.
    if (std::rename(tmp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return engine::fail("{}: {}", file.string(), engine::system_error_text(err));
    }
    return {};
}

} // namespace host
