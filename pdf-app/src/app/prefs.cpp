/*
 * Reads the saved preferences out of the host store and writes them back, leaving parsing and
 * formatting to read_prefs and serialize_prefs. A read can fail outright, stop at damage, or give
 * single fields their defaults, and each outcome is logged separately. The plain load leaves the
 * store untouched, while the start-up load also sets aside a text it could not read completely.
 */
#include "app/prefs.hpp"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "app/documents.hpp"
#include "app/prefs_text.hpp"
#include "engine/log.hpp"
#include "host/store.hpp"

namespace app {
namespace {

// "dark, print.copies" and the reader's messages, for the log line.
std::string fault_names(const std::vector<PrefsFault> &faults) {
    std::string out;
    for (const auto &f : faults)
        out += (out.empty() ? "" : ", ") + f.field;
    return out;
}
std::string fault_messages(const std::vector<PrefsFault> &faults) {
    std::string out;
    for (const auto &f : faults)
        out += (out.empty() ? "" : "; ") + f.message;
    return out;
}

} // namespace

std::optional<Prefs> Prefs::load(const host::Store &store) {
    auto text = store.get("prefs");
    if (!text)
        return std::nullopt;
    auto read = read_prefs(*text);
    auto log = engine::log::get(engine::log::kApp);
    if (!read) {
        log->debug("Gespeicherte Einstellungen nicht geladen: {}", read.error().full_text());
        return std::nullopt;
    }
    // Damage and faults can occur together: "(dark:true,show_left:tr" keeps dark, drops the cut
    // show_left, and reports it and the later required fields as missing.
    if (read->damage)
        log->debug("Gespeicherte Einstellungen beschädigt, gelesen bis zum Schaden: {}",
                   *read->damage);
    if (!read->faults.empty())
        log->debug("Gespeicherte Einstellungen teilweise geladen, Standardwerte für {}: {}",
                   fault_names(read->faults), fault_messages(read->faults));
    return std::move(read->prefs);
}

void Prefs::drop_missing_recent(const std::filesystem::path &path) {
    std::erase_if(recent, [&](const std::filesystem::path &p) { return paths_equal(p, path); });
}

// The second member of the result is true when the store reports damage or the text was not wholly
// readable, so a caller can tell a first run from lost settings.
PrefsAtStart load_prefs_at_start(host::Store &store) {
    auto text = store.get("prefs");
    if (!text)
        return {std::nullopt, store.damaged()};
    auto read = read_prefs(*text);
    // Both checks are needed: a text cut inside the optional last fields, or followed by stray
    // characters, has damage but no faults.
    if (read && read->faults.empty() && !read->damage)
        return {std::move(read->prefs), store.damaged()};
    auto log = engine::log::get(engine::log::kApp);
    PrefsAtStart out{std::nullopt, true};
    if (!read) {
        log->warn("Gespeicherte Einstellungen nicht lesbar, es gelten die Standardwerte; der "
                  "Text bleibt unter \"prefs.rejected\" erhalten: {}",
                  read.error().full_text());
    } else {
        std::string what;
        if (read->damage)
            what = fmt::format(", beschädigt ab {}", *read->damage);
        if (!read->faults.empty())
            what += fmt::format(", Standardwerte für {}; {}", fault_names(read->faults),
                                fault_messages(read->faults));
        log->warn("Gespeicherte Einstellungen teilweise nicht lesbar{}; der Text bleibt unter "
                  "\"prefs.rejected\" erhalten",
                  what);
        out.prefs = std::move(read->prefs);
    }
    // Reached only after an incomplete read; a complete one returns earlier and leaves a
    // previously kept text alone.
    store.set("prefs.rejected", std::move(*text));
    return out;
}

// Drops the damage flag; callers that need it use load_prefs_at_start.
std::optional<Prefs> Prefs::load_at_start(host::Store &store) {
    return load_prefs_at_start(store).prefs;
}

void Prefs::store(host::Store &store, const std::string &key, const Prefs &prefs) {
    std::vector<std::filesystem::path> skipped;
    auto text = serialize_prefs(prefs, &skipped);
    // A path that is not UTF-8 is left out of the stored list instead of failing the whole
    // text, which would keep every later change from being stored. Its error is logged once
    // per path and run, not at every auto-save.
    static std::mutex mutex;
    // Shared by every call in the process, hence the mutex.
    static std::set<std::filesystem::path::string_type> logged;
    for (const auto &path : skipped) {
        std::lock_guard lock(mutex);
        // insert reports true only for a path not seen before, which limits the log to one line
        // each.
        if (logged.insert(path.native()).second)
            engine::log::get(engine::log::kApp)
                ->error("recent file not stored: path contains invalid UTF-8 characters");
    }
    store.set(key, std::move(text));
}

} // namespace app
