/*
 * Fetches the update manifest, compares its version with the running program and reports the
 * outcome as events. start_check creates the channel and moves its sending end into a thread,
 * where check_worker_main sends Checking and then one closing event. The download and its tests
 * sit in fetch_manifest, which returns errors as values, so the worker only has to translate them.
 */
#include "updater/check.hpp"

#include <cstdio>
#include <exception>
#include <new>

#include <fmt/format.h>

#include "platform/job.hpp"
#include "updater/semver.hpp"

namespace updater {

namespace {

const char *const kNotJson = "Manifest ist kein gültiges JSON";

} // namespace

engine::Result<Manifest> fetch_manifest(const std::string &url, const HttpLimits &limits) {
    if (auto https = require_https(url); !https)
        return std::unexpected(std::move(https.error()));
    auto client = build_http_client(HttpJob::Manifest, limits);
    if (!client)
        return std::unexpected(std::move(client.error()));
    std::string body;
    bool too_long = false;
    const auto result = client->get(
        url,
        [&](const platform::HttpHead &head) {
            // An announced length over the limit is refused before a body byte is taken. A
            // response without a length passes here and is held to the limit piece by piece.
            too_long = head.length && *head.length > kMaxManifestBytes;
            return !too_long;
        },
        [&](std::span<const std::uint8_t> piece) {
            // Tested before appending, so the body never grows past the limit, even when the
            // announced length was missing.
            if (body.size() + piece.size() > kMaxManifestBytes) {
                too_long = true;
                return false;
            }
            body.append(reinterpret_cast<const char *>(piece.data()), piece.size());
            return true;
        });
    using O = platform::HttpResult::Outcome;
    switch (result.outcome) {
    case O::RequestFailed:
    case O::BodyFailed:
        return std::unexpected(transfer_error(result, url));
    case O::BadStatus:
        return engine::fail("Update-Server antwortet mit HTTP {}", status_text(result.status));
    // Both callbacks return false only because of the size, so a stopped transfer can be reported
    // as too large.
    case O::Stopped:
        return std::unexpected(
            engine::Error(fmt::format("Manifest länger als {} Bytes", kMaxManifestBytes))
                .context("Manifest zu groß"));
    case O::Complete:
        break;
    }
    auto manifest = parse_manifest_json(body);
    if (!manifest)
        return std::unexpected(std::move(manifest.error()).context(kNotJson));
    // Tested here so that the comparison in check_worker_main gets a version that already parsed.
    if (auto v = parse_semver(manifest->version); !v)
        return std::unexpected(std::move(v.error()).context(
            fmt::format("Versionsangabe im Manifest ungültig: {}", manifest->version)));
    return manifest;
}

// Exceptions are turned into Failed as well, so the receiver gets a closing event. bad_alloc comes
// first because the handler for std::exception would catch it too.
void check_worker_main(UpdateSender events, std::string url, HttpLimits limits) {
    events.send(UpdateEvent::Checking{});
    try {
        auto manifest = fetch_manifest(url, limits);
        if (!manifest) {
            events.send(UpdateEvent::Failed{manifest.error().message()});
        } else if (is_newer(*manifest)) {
            events.send(UpdateEvent::Available{std::move(*manifest)});
        } else {
            events.send(UpdateEvent::UpToDate{std::move(manifest->version)});
        }
    } catch (const std::bad_alloc &) {
        events.send(UpdateEvent::Failed{"Nicht genug Speicher für die Update-Prüfung"});
    } catch (const std::exception &e) {
        events.send(UpdateEvent::Failed{e.what()});
    }
}

UpdateReceiver start_check(std::string url, HttpLimits limits) {
    auto [tx, rx] = engine::make_waking_channel<UpdateEvent>();
    // Should the thread not start, the sender goes with it: the channel is closed.
    platform::start_named_thread("lumora-update-check",
                                 [tx = std::move(tx), url = std::move(url), limits]() mutable {
                                     // The lambda is mutable because moving out of its captures
                                     // changes them.
                                     check_worker_main(std::move(tx), std::move(url), limits);
                                 });
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(rx);
}

} // namespace updater
