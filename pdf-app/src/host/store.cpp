#include "host/store.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace host {
namespace {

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

} // namespace

std::optional<std::string> Store::get(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

void Store::set(std::string key, std::string value) {
    entries_[std::move(key)] = std::move(value);
}

std::string Store::to_text() const {
    std::string out;
    for (const auto &[k, v] : entries_)
        out += escape(k) + "=" + escape(v) + "\n";
    return out;
}

Store Store::from_text(std::string_view text) {
    Store store;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Keys never hold '=' unescaped: the first '=' ends the key.
        auto eq = line.find('=');
        if (eq == std::string_view::npos)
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

engine::Result<Store> read_store(const std::filesystem::path &file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return Store{};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return engine::fail("{} kann nicht gelesen werden", file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return Store::from_text(ss.str());
}

engine::Status write_store(const std::filesystem::path &file, const Store &store) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return engine::fail("{}: {}", file.parent_path().string(), ec.message());
    const auto tmp = file.string() + ".tmp";
    const auto text = store.to_text();
    {
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return engine::fail("{}: {}", tmp, std::generic_category().message(errno));
        std::size_t done = 0;
        while (done < text.size()) {
            const auto n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int err = errno;
                ::close(fd);
                ::unlink(tmp.c_str());
                return engine::fail("{}: {}", tmp, std::generic_category().message(err));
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
                                std::generic_category().message(synced ? errno : sync_err));
        }
    }
    if (std::rename(tmp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return engine::fail("{}: {}", file.string(), std::generic_category().message(err));
    }
    return {};
}

} // namespace host
