#include "app/prefs.hpp"

#include <mutex>
#include <set>

#include "app/documents.hpp"
#include "app/prefs_text.hpp"
#include "engine/log.hpp"
#include "host/store.hpp"

namespace app {

std::optional<Prefs> Prefs::load(const host::Store &store) {
    auto text = store.get("prefs");
    if (!text)
        return std::nullopt;
    auto prefs = deserialize_prefs(*text);
    if (!prefs) {
        engine::log::get(engine::log::kApp)
            ->debug("stored preferences not loaded: {}", prefs.error().full_text());
        return std::nullopt;
    }
    return std::move(*prefs);
}

void Prefs::drop_missing_recent(const std::filesystem::path &path) {
    std::erase_if(recent, [&](const std::filesystem::path &p) { return paths_equal(p, path); });
}

std::optional<Prefs> Prefs::load_at_start(host::Store &store) {
    auto text = store.get("prefs");
    if (!text)
        return std::nullopt;
    auto prefs = deserialize_prefs(*text);
    if (prefs)
        return std::move(*prefs);
    engine::log::get(engine::log::kApp)
        ->warn("stored preferences unreadable, defaults used; the text is kept under "
               "\"prefs.rejected\": {}",
               prefs.error().full_text());
    store.set("prefs.rejected", std::move(*text));
    return std::nullopt;
}

void Prefs::store(host::Store &store, const std::string &key, const Prefs &prefs) {
    std::vector<std::filesystem::path> skipped;
    auto text = serialize_prefs(prefs, &skipped);
    // A path that is not UTF-8 is left out of the stored list instead of failing the whole
    // text, which would keep every later change from being stored. Its error is logged once
    // per path and run, not at every auto-save.
    static std::mutex mutex;
    static std::set<std::filesystem::path::string_type> logged;
    for (const auto &path : skipped) {
        std::lock_guard lock(mutex);
        if (logged.insert(path.native()).second)
            engine::log::get(engine::log::kApp)
                ->error("recent file not stored: path contains invalid UTF-8 characters");
    }
    store.set(key, std::move(text));
}

} // namespace app
