// The one HTTPS client configuration of the update jobs, and the text of an HTTP status.
#pragma once

#include <chrono>
#include <string>

#include "engine/error.hpp"
#include "platform/http.hpp"

namespace updater {

// The time limits of the two jobs; tests shorten them.
struct HttpLimits {
    // The manifest: the wait for the response and the whole body.
    std::chrono::milliseconds manifest_total{std::chrono::seconds(60)};
    // The package: the connection, then no more than this without a single byte.
    std::chrono::milliseconds package_connect{std::chrono::seconds(60)};
    std::chrono::seconds package_stall{60};
};

enum class HttpJob { Manifest, Package };

// "lumora/0.1.2 (linux)".
std::string user_agent();

// A fresh client for one job, dropped at its end.
engine::Result<platform::HttpClient> build_http_client(HttpJob job, const HttpLimits &limits);

// Updates come only from https addresses; anything else fails with "Update-Adresse muss https
// verwenden: {url}" before a connection is made.
engine::Status require_https(const std::string &url);

// A failed request or body in German, the address after the reason:
// "Zertifikat des Update-Servers abgelaufen: https://…".
engine::Error transfer_error(const platform::HttpResult &result, const std::string &url);

// "404 Not Found"; a code without a standard phrase: "599 <unknown status code>".
std::string status_text(long code);

} // namespace updater
