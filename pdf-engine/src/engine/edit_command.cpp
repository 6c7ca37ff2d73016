/*
 * Gives an edit its German name by using the position of its active variant alternative as an
 * index into a fixed table.
 */
#include "engine/edit_command.hpp"

#include <array>

namespace engine {

// The table order must follow the order of the alternatives in kind: a kind added in the middle
// needs its label at the same position, or the later ones get wrong names. The views point at
// string literals, so they outlive the command.
std::string_view EditCommand::label() const {
    static constexpr std::array<std::string_view, 34> kLabels = {
        "Seiten drehen",
        "Seiten löschen",
        "Seiten verschieben",
        "Leere Seite einfügen",
        "Seiten einfügen",
        "Text einfügen",
        "Bild einfügen",
        "Freihand",
        "Form",
        "Linie",
        "Stempel",
        "Markierung",
        "Notiz",
        "Schwärzen",
        "Objekte entfernen",
        "Anmerkung löschen",
        "Objekt verschieben",
        "Objekt löschen",
        "Text ändern",
        "Gruppen auflösen",
        "Texterkennung",
        "Formularfeld",
        "Formularfeld",
        "Formular flach machen",
        "Wasserzeichen",
        "Seitenzahlen",
        "Zuschneiden",
        "Seitengröße",
        "Komprimieren",
        "Verschlüsseln",
        "Passwortschutz entfernen",
        "Metadaten entfernen",
        "Reparieren",
        "Metadaten",
    };
    return kLabels[kind.index()];
}

} // namespace engine
