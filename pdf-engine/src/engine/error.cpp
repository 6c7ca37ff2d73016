/*
 * Searches and joins the messages of an error chain, and words system error numbers in German.
 */
#include "engine/error.hpp"

#include <cerrno>
#include <cstring>

namespace engine {

// Compares whole messages, so part of one does not match.
bool Error::has_message(std::string_view text) const {
    for (const auto &m : chain_)
        if (m == text)
            return true;
    return false;
}

// Joins in chain order: "a" and "b" give "a: b", an empty chain an empty string.
std::string Error::full_text() const {
    std::string out;
    for (const auto &m : chain_) {
        if (!out.empty())
            out += ": ";
        out += m;
    }
    return out;
}

std::string system_error_text(int err) {
    switch (err) {
    case ENOSPC:
        return "Kein Speicherplatz auf dem Gerät";
    case EACCES:
        return "Keine Berechtigung";
    case EROFS:
        return "Dateisystem ist nur lesbar";
    case EISDIR:
        return "ist ein Ordner";
    case ENOENT:
        return "Datei oder Ordner nicht gefunden";
    case EFBIG:
        return "Datei zu groß";
    case EDQUOT:
        return "Speicherplatz-Kontingent überschritten";
    case EIO:
        return "Ein-/Ausgabefehler";
    case ENAMETOOLONG:
        return "Dateiname zu lang";
    default:
        // The returned string copies the text at once, since a later strerror call may overwrite
        // its buffer.
        return std::strerror(err);
    }
}

} // namespace engine
