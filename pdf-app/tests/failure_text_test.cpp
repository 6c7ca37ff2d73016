/*
 * Pins the message a user sees when an action fails, built from the action, an optional path and
 * the engine's chain of reasons. Each table row is turned into an engine::Error by chain() and
 * compared as a whole string, so order, separators and dropped repeats are all fixed. The form
 * without a path is checked on its own at the end.
 */
#include <gtest/gtest.h>

#include "app/failure_text.hpp"

namespace {

engine::Error chain(std::vector<std::string> outermost_first) {
    // The innermost reason founds the error and the others wrap it from the inside out: {"A", "B",
    // "C"} becomes Error(C), then context B, then context A. The list must not be empty, as back()
    // needs an element.
    engine::Error e(outermost_first.back());
    for (auto it = outermost_first.rbegin() + 1; it != outermost_first.rend(); ++it)
        e.context(*it);
    return e;
}

TEST(FailureText, ActionFileAndEveryReasonOnce) {
    struct Case {
        const char *name;
        std::filesystem::path path;
        std::vector<std::string> chain;
        std::string text;
    };
    const Case cases[] = {
        {"the engine's context names the file again",
         "/a/b.pdf",
         {"Speichern: /a/b.pdf", "Kein Speicherplatz auf dem Gerät"},
         "Speichern fehlgeschlagen: /a/b.pdf: Kein Speicherplatz auf dem Gerät"},
        {"every reason of the chain",
         "/a/b.pdf",
         {"PDF öffnen: /a/b.pdf", "Datei nicht lesbar", "ist keine Datei"},
         "Speichern fehlgeschlagen: /a/b.pdf: Datei nicht lesbar: ist keine Datei"},
        {"a reason said twice",
         "/a/b.pdf",
         {"Speichern: /a/b.pdf", "Speichern: /a/b.pdf", "Keine Berechtigung", "Keine Berechtigung"},
         "Speichern fehlgeschlagen: /a/b.pdf: Keine Berechtigung"},
        {"another file is a reason",
         "/a",
         {"Bild schreiben /a/x.png", "Datei zu groß"},
         "Speichern fehlgeschlagen: /a: Bild schreiben /a/x.png: Datei zu groß"},
        {"a name that is not UTF-8",
         "/a/\xff.pdf",
         {"Speichern: /a/\xff.pdf", "Ein-/Ausgabefehler"},
         "Speichern fehlgeschlagen: /a/\xEF\xBF\xBD.pdf: Ein-/Ausgabefehler"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::failure_text("Speichern fehlgeschlagen", c.path, chain(c.chain)), c.text);
    }
    EXPECT_EQ(app::failure_text("Seiten einfügen", chain({"Datei nicht lesbar: ist keine Datei"})),
              "Seiten einfügen: Datei nicht lesbar: ist keine Datei");
}

} // namespace
