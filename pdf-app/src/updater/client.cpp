/*
 * Sets up HTTP clients for the update jobs and turns failed transfers into German messages. A job
 * first passes its address to require_https, then gets a client from build_http_client and runs
 * the transfer itself. Failures below HTTP go through transfer_error, while a refused status is
 * worded by status_text. The functions share no changing state, so both jobs can use them from
 * their own threads.
 */
#include "updater/client.hpp"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "updater/build_settings.hpp"
#include "updater/semver.hpp"

namespace updater {

std::string user_agent() {
    return fmt::format("lumora/{} (linux)", running_version());
}

// The two jobs need different limits. A manifest is small, so one deadline covers the whole
// exchange; a package may take long on a slow line, so only connecting and standing still are
// limited.
engine::Result<platform::HttpClient> build_http_client(HttpJob job, const HttpLimits &limits) {
    platform::HttpOptions o;
    o.user_agent = user_agent();
    if (job == HttpJob::Manifest) {
        o.total_timeout = limits.manifest_total;
    } else {
        o.connect_timeout = limits.package_connect;
        // One byte per second is the least rate accepted, measured over package_stall; with the
        // default of 60 seconds a slow but steady download goes on.
        o.low_speed_limit = 1;
        o.low_speed_time = limits.package_stall;
        o.buffer_size = 65536;
    }
    // Other builds never read the variable. In a test build an empty value counts as unset and
    // leaves the client's own certificate choice in place.
    if (kTestBuild)
        if (const char *ca = std::getenv("LUMORA_TEST_CA_FILE"); ca && *ca)
            o.ca_file = ca;
    return platform::HttpClient::create(o);
}

namespace {

const char *const kNotHttps = "Update-Adresse muss https verwenden";

// Without an address the reason stands alone, so no message ends in a dangling colon.
engine::Error with_address(std::string reason, const std::string &url) {
    return engine::Error(url.empty() ? std::move(reason) : fmt::format("{}: {}", reason, url));
}

} // namespace

engine::Status require_https(const std::string &url) {
    constexpr std::string_view kScheme = "https://";
    bool ok = url.size() > kScheme.size();
    for (std::size_t i = 0; ok && i < kScheme.size(); ++i)
        ok = char(std::tolower(static_cast<unsigned char>(url[i]))) == kScheme[i];
    if (!ok)
        return std::unexpected(with_address(kNotHttps, url));
    return {};
}

// Picks the text by the kind of failure. A refused redirect is handled before the table, since its
// message names the redirect's target instead of the address asked for.
engine::Error transfer_error(const platform::HttpResult &result, const std::string &url) {
    using F = platform::HttpFailure;
    struct Reason {
        F failure;
        const char *text;
    };
    static constexpr Reason kReasons[] = {
        {F::NotHttps, kNotHttps},
        {F::CertUntrusted, "Zertifikat des Update-Servers ist nicht vertrauenswürdig"},
        {F::CertExpired, "Zertifikat des Update-Servers ist abgelaufen"},
        {F::Unreachable, "Update-Server nicht erreichbar"},
        {F::TimedOut, "Update-Server antwortet nicht (Zeitüberschreitung)"},
        {F::ClosedEarly, "Verbindung vorzeitig geschlossen"},
        {F::TooSlow, "Übertragung zu langsam"},
    };
    // The start address was https; naming it would hide where the refused step went.
    if (result.failure == F::NotHttps && !result.refused_redirect.empty())
        return with_address("Weiterleitung auf eine Adresse ohne https abgelehnt",
                            result.refused_redirect);
    for (const auto &r : kReasons)
        if (r.failure == result.failure)
            return with_address(r.text, url);
    // A failure without an entry in the table still gives a usable message, with the transfer's
    // numeric code in place of a reason.
    return with_address(fmt::format("Übertragung fehlgeschlagen (Fehler {})", result.code), url);
}

// Looks the code up in a fixed table and puts the number before the phrase. Numbers missing there,
// such as 306, get the fallback text, so every code gives a result.
std::string status_text(long code) {
    struct Phrase {
        long code;
        const char *text;
    };
    static constexpr Phrase kPhrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto &p : kPhrases)
        if (p.code == code)
            return fmt::format("{} {}", code, p.text);
    return fmt::format("{} <unknown status code>", code);
}

} // namespace updater
