// A blocking HTTP(S) client: one GET at a time, the body handed over piece by piece.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/error.hpp"

namespace platform {

struct HttpOptions {
    std::string user_agent;
    // Zero means no limit.
    std::chrono::milliseconds total_timeout{0};
    std::chrono::milliseconds connect_timeout{0};
    // A transfer slower than `low_speed_limit` bytes a second for this long fails.
    std::chrono::seconds low_speed_time{0};
    long low_speed_limit = 0;
    // Largest piece handed to the body callback; zero leaves the library's default.
    long buffer_size = 0;
    // The only certificate authorities trusted (a PEM file); absent: the system's store.
    std::optional<std::string> ca_file;
};

// The head of the final response, after redirects.
struct HttpHead {
    long status = 0;
    // The announced body length, when the server gave one.
    std::optional<std::uint64_t> length;
};

// Why a request or its body failed, sorted from the library's codes; the caller words it.
enum class HttpFailure {
    None,
    NotHttps,      // the address or a redirect leaves https
    CertUntrusted, // no trusted authority signed the server's certificate, or its name differs
    CertExpired,
    Unreachable, // name unknown, connection refused or no route
    TimedOut,    // no answer within the time limit
    ClosedEarly, // the server closed the connection before the answer was complete
    TooSlow,     // the transfer stalled below the speed limit
    Other,
};

struct HttpResult {
    enum class Outcome {
        Complete,      // the whole body arrived
        RequestFailed, // no final response: address, name, connection, TLS, redirects, time
        BadStatus,     // the final status lies outside 200..299; its body was not read
        BodyFailed,    // the body broke off or stalled after a good head
        Stopped,       // a callback asked to stop
    };
    Outcome outcome = Outcome::Complete;
    long status = 0;
    // The reason for RequestFailed and BodyFailed, and the library's own code for it.
    HttpFailure failure = HttpFailure::None;
    int code = 0;
    // With NotHttps after a redirect: the address the redirect led to, which was refused.
    std::string refused_redirect;
};

class HttpClient {
  public:
    // Only https, also for every redirect (at most 10); certificates always verified.
    static engine::Result<HttpClient> create(const HttpOptions &options);

    using HeadFn = std::function<bool(const HttpHead &)>;
    using DataFn = std::function<bool(std::span<const std::uint8_t>)>;
    // `on_head` runs once for a final response with a status of 200..299, `on_data` for every
    // piece of its body; either stops the transfer by returning false.
    HttpResult get(const std::string &url, const HeadFn &on_head, const DataFn &on_data);

    HttpClient(HttpClient &&) noexcept;
    HttpClient &operator=(HttpClient &&) noexcept;
    ~HttpClient();

  private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
