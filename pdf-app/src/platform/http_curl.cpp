/*
 * Runs a blocking GET on a curl easy handle and sorts its end into an HttpResult.
 * HttpClient::create takes curl's function table and makes the handle; get sets the options
 * afresh, then performs the transfer. While that runs, on_header and on_body note in a Transfer
 * what they saw and pass the final response on to the caller's callbacks. Afterwards get reads
 * those notes before curl's own code, since a callback that breaks off also makes curl report an
 * error, and classify names the reason for real failures.
 */
#include "platform/http.hpp"

#include <cstring>
#include <string_view>

#include <curl/curl.h>

#include "platform/library_table.hpp"

namespace platform {

namespace {

// curl's functions, resolved on the first request: curl with its TLS and HTTP libraries is
// several MiB that a start has no use for.
struct CurlApi {
    SharedLibrary library;
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
};

engine::Result<CurlApi> open_curl() {
    auto api = open_table<CurlApi>({"libcurl.so.4"}, "Die HTTP-Bibliothek curl",
                                   [](auto &bind, CurlApi &t) {
                                       bind("curl_global_init", t.global_init);
                                       bind("curl_easy_init", t.easy_init);
                                       bind("curl_easy_cleanup", t.easy_cleanup);
                                       bind("curl_easy_reset", t.easy_reset);
                                       bind("curl_easy_setopt", t.easy_setopt);
                                       bind("curl_easy_getinfo", t.easy_getinfo);
                                       bind("curl_easy_perform", t.easy_perform);
                                   });
    // The global set-up has to succeed before the first easy handle is made, so it belongs to
    // opening the table. When the table itself failed to open, its error is returned as it is.
    if (api && api->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return engine::fail("HTTP-Bibliothek ließ sich nicht einrichten");
    return api;
}

struct CurlDeleter {
    // The table must outlive the handle, as cleaning up calls through it.
    const CurlApi *api;
    void operator()(CURL *c) const { api->easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Only `s` is folded, and only in ASCII, so `prefix` must be lower case already: "Location:"
// matches "location:", but no line matches a prefix "Location:".
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// What one transfer has seen so far; the callbacks write it.
struct Transfer {
    const CurlApi *api = nullptr;
    CURL *curl = nullptr;
    const HttpClient::HeadFn *on_head = nullptr;
    const HttpClient::DataFn *on_data = nullptr;
    // Belongs to the head being read and is cleared at its end, while `location` stays for
    // refused_redirect.
    bool location_seen = false;
    std::string location; // of the latest head that named one
    bool head_done = false;
    bool bad_status = false;
    bool stopped = false;
    long status = 0;
};

// curl calls this for each header line, the status line and the closing blank line included.
// Returning anything but `n` makes curl abort the transfer. A 302 with a Location and then a 200
// pass through here as two heads: the first blank line changes only location_seen, the second sets
// head_done and calls on_head.
std::size_t on_header(char *data, std::size_t size, std::size_t count, void *user) {
    auto &t = *static_cast<Transfer *>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (t.head_done)
        return n; // trailers
    if (starts_with_nocase(line, "location:")) {
        t.location_seen = true;
        // Skips the 9 characters of "location:" and trims the rest: "Location: /a\r\n" gives "/a".
        std::string_view v = line.substr(9);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
            v.remove_prefix(1);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
            v.remove_suffix(1);
        t.location = v;
    }
    // Only the blank line ends a head; the decisions below need all of its lines.
    if (line != "\r\n" && line != "\n")
        return n;
    long code = 0;
    t.api->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    // A 3xx without a Location is not followed and counts as final: a 304 ends as BadStatus.
    const bool redirect_followed = code >= 300 && code < 400 && t.location_seen;
    t.location_seen = false;
    if (code < 200 || redirect_followed)
        return n; // an interim head, or one that the library follows
    t.status = code;
    if (code >= 300) {
        t.bad_status = true;
        // Fewer bytes than `n`, so curl stops here and the body is never fetched.
        return 0;
    }
    t.head_done = true;
    HttpHead head{code, std::nullopt};
    // curl reports -1 when the length is unknown; head.length then stays empty.
    curl_off_t length = -1;
    if (t.api->easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0)
        head.length = std::uint64_t(length);
    if (*t.on_head && !(*t.on_head)(head)) {
        t.stopped = true;
        return 0;
    }
    return n;
}

std::size_t on_body(char *data, std::size_t size, std::size_t count, void *user) {
    auto &t = *static_cast<Transfer *>(user);
    const std::size_t n = size * count;
    // A redirect's body is dropped but reported as taken, so that the transfer goes on. For an
    // empty piece, returning 0 is the full count and no abort.
    if (!t.head_done || n == 0)
        return n; // the body of a response that is not the final one
    if (*t.on_data &&
        !(*t.on_data)(std::span<const std::uint8_t>(reinterpret_cast<std::uint8_t *>(data), n))) {
        t.stopped = true;
        return 0;
    }
    return n;
}

// The library's codes that callers tell apart; every other code is Other.
struct CodeClass {
    CURLcode code;
    HttpFailure failure;
};
// Each code appears once, so the order does not matter. The https-only options in get make curl
// answer other schemes with CURLE_UNSUPPORTED_PROTOCOL, for the first address and for redirects
// alike.
constexpr CodeClass kCodeClasses[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, HttpFailure::NotHttps},
    {CURLE_COULDNT_RESOLVE_PROXY, HttpFailure::Unreachable},
    {CURLE_COULDNT_RESOLVE_HOST, HttpFailure::Unreachable},
    {CURLE_COULDNT_CONNECT, HttpFailure::Unreachable},
    {CURLE_PEER_FAILED_VERIFICATION, HttpFailure::CertUntrusted},
    {CURLE_SSL_CACERT_BADFILE, HttpFailure::CertUntrusted},
    {CURLE_OPERATION_TIMEDOUT, HttpFailure::TimedOut},
    {CURLE_PARTIAL_FILE, HttpFailure::ClosedEarly},
    {CURLE_GOT_NOTHING, HttpFailure::ClosedEarly},
    {CURLE_SEND_ERROR, HttpFailure::ClosedEarly},
    {CURLE_RECV_ERROR, HttpFailure::ClosedEarly},
};

// OpenSSL's verification result for a certificate past its end date.
constexpr long kCertHasExpired = 10;

// Looks the code up in the table, then refines two reasons with details that the handle keeps of
// its last transfer; it must therefore run before the handle is used again.
HttpFailure classify(const CurlApi &api, CURL *c, CURLcode rc, const HttpOptions &o) {
    HttpFailure f = HttpFailure::Other;
    for (const auto &k : kCodeClasses)
        if (k.code == rc)
            f = k.failure;
    if (f == HttpFailure::CertUntrusted) {
        long verify = 0;
        if (api.easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK &&
            verify == kCertHasExpired)
            f = HttpFailure::CertExpired;
    }
    if (f == HttpFailure::TimedOut && o.low_speed_time.count() > 0) {
        // With a speed limit, a time-out after the connection stood is the stall rule.
        curl_off_t connected = 0;
        // This time stays 0 until a TLS handshake is finished. With low_speed_time set, a time-out
        // at 0 remains TimedOut, and one with 85000 microseconds here becomes TooSlow.
        if (api.easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &connected) == CURLE_OK &&
            connected > 0)
            f = HttpFailure::TooSlow;
    }
    return f;
}

} // namespace

struct HttpClient::Impl {
    const CurlApi *api = nullptr;
    CurlHandle curl;
    HttpOptions options;
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient &&) noexcept = default;
HttpClient &HttpClient::operator=(HttpClient &&) noexcept = default;
HttpClient::~HttpClient() = default;

engine::Result<HttpClient> HttpClient::create(const HttpOptions &options) {
    auto api = once<CurlApi, open_curl>();
    if (!api)
        return std::unexpected(std::move(api.error()));
    CurlHandle curl((*api)->easy_init(), CurlDeleter{*api});
    if (!curl)
        return engine::fail("HTTP-Client ließ sich nicht anlegen");
    auto impl = std::make_unique<Impl>();
    impl->api = *api;
    // The deleter moves along with the handle and replaces the one in Impl, whose table pointer
    // was null.
    impl->curl = std::move(curl);
    impl->options = options;
    return HttpClient(std::move(impl));
}

// Not for a moved-from client, whose impl_ is null. The callbacks run on the calling thread,
// inside easy_perform, and one client must not serve two threads at once.
HttpResult HttpClient::get(const std::string &url, const HeadFn &on_head, const DataFn &on_data) {
    const CurlApi &api = *impl_->api;
    CURL *c = impl_->curl.get();
    const HttpOptions &o = impl_->options;
    // Clears the options of the previous call, with them the pointers to its Transfer, which is
    // gone. Open connections and the DNS cache survive a reset and can be used again.
    api.easy_reset(c);
    Transfer t;
    t.api = &api;
    t.curl = c;
    t.on_head = &on_head;
    t.on_data = &on_data;

    api.easy_setopt(c, CURLOPT_URL, url.c_str());
    api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Keeps curl from using signals for time-outs, which would not suit a program with several
    // threads.
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A package from a plain-http address could be swapped on the way; no redirect may leave
    // https either.
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate carries the host's name.
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps a proxy's answer to CONNECT out of on_header, which expects heads of the server.
    api.easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (o.ca_file) {
        api.easy_setopt(c, CURLOPT_CAINFO, o.ca_file->c_str());
        // The library's own build also trusts a folder of certificates; only the file counts.
        api.easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    if (!o.user_agent.empty())
        api.easy_setopt(c, CURLOPT_USERAGENT, o.user_agent.c_str());
    if (o.total_timeout.count() > 0)
        api.easy_setopt(c, CURLOPT_TIMEOUT_MS, long(o.total_timeout.count()));
    if (o.connect_timeout.count() > 0)
        api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(o.connect_timeout.count()));
    if (o.low_speed_time.count() > 0) {
        api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, o.low_speed_limit);
        api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(o.low_speed_time.count()));
    }
    if (o.buffer_size > 0)
        api.easy_setopt(c, CURLOPT_BUFFERSIZE, o.buffer_size);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    // `t` lives on this stack frame; that suffices because easy_perform returns only when the
    // transfer is over.
    api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &t);

    const CURLcode rc = api.easy_perform(c);
    HttpResult r;
    r.status = t.status;
    // The flags come before `rc`: a 404 stopped by on_header also gives a curl error and would
    // otherwise pass for RequestFailed.
    if (t.bad_status) {
        r.outcome = HttpResult::Outcome::BadStatus;
    } else if (t.stopped) {
        r.outcome = HttpResult::Outcome::Stopped;
    } else if (rc != CURLE_OK) {
        r.outcome =
            t.head_done ? HttpResult::Outcome::BodyFailed : HttpResult::Outcome::RequestFailed;
        r.failure = classify(api, c, rc, o);
        r.code = int(rc);
        // An empty `location` means that the requested address itself was not https;
        // refused_redirect then stays empty.
        if (r.failure == HttpFailure::NotHttps && !t.location.empty()) {
            // The library names the target it would have gone to; the head's own text is the
            // fallback.
            char *target = nullptr;
            // The string belongs to the handle, so it is copied into the result.
            if (api.easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target &&
                *target)
                r.refused_redirect = target;
            else
                r.refused_redirect = t.location;
        }
    } else if (!t.head_done) {
        // A final response whose head never reached the callback (no blank line after it).
        long code = 0;
        api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        r.status = code;
        // curl reported success here, so `code` in the result stays 0. A 200, or no status at all,
        // becomes RequestFailed with ClosedEarly; a 404 is BadStatus as usual.
        if ((code >= 200 && code < 300) || code == 0) {
            r.outcome = HttpResult::Outcome::RequestFailed;
            r.failure = HttpFailure::ClosedEarly;
        } else {
            r.outcome = HttpResult::Outcome::BadStatus;
        }
    }
    return r;
}

} // namespace platform
