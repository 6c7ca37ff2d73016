#pragma once
// The structured text in which the preference record is stored: a compact, RON-like notation
// with records "(key:value,...)", lists "[...]", quoted texts, bare enumeration names, numbers,
// true and false.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/prefs.hpp"
#include "engine/error.hpp"

namespace app {

// The text of one record. A recent path that is not UTF-8 cannot be written as text: it is left
// out of the list (and added to `skipped`, when given) so that it cannot hold back every later
// save; the list in memory keeps it.
std::string serialize_prefs(const Prefs &prefs,
                            std::vector<std::filesystem::path> *skipped = nullptr);

// One field of a stored record that could not be read: its place ("dark", "print.copies") and
// the reader's message.
struct PrefsFault {
    std::string field;
    std::string message;
};

struct PrefsReading {
    // The stored values of every readable field, the defaults for the others.
    Prefs prefs;
    // The fields that took their defaults (missing, given twice, or of the wrong form), in
    // field order.
    std::vector<PrefsFault> faults;
    // Where the text stops being the notation (cut off, overwritten, text after the record):
    // what lay before it was read, nothing after it.
    std::optional<std::string> damage;
};

// Reads a record field by field, so that one bad value costs only its own field, and a damaged
// text only what the damage cuts or follows. Fails only when the text does not start as a
// `Prefs` record of the notation at all (not the notation, another record, cut before the colon
// of its first field).
engine::Result<PrefsReading> read_prefs(std::string_view text);

// The start-up read (Prefs::load_at_start) and whether the user is to be told: a stored text was
// there and not all of it read, or the store itself came from a damaged file.
struct PrefsAtStart {
    std::optional<Prefs> prefs; // nothing: the defaults
    bool reset = false;
};
PrefsAtStart load_prefs_at_start(host::Store &store);

// The information toast of such a start.
inline constexpr std::string_view kSettingsReset =
    "Gespeicherte Einstellungen waren beschädigt; einige wurden zurückgesetzt.";

// Reads a whole record; any fault anywhere rejects the whole text.
engine::Result<Prefs> deserialize_prefs(std::string_view text);

// The written forms of single values, shared with the tests.
std::string write_float(float value);
std::string write_text(std::string_view text);

} // namespace app
