// The records the edit kinds carry: what the engine and the app read about a kind comes from
// there, so a kind's record is checked against the kinds' fixed labels and rules.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/edit_command.hpp"

namespace {

using engine::EditCommand;
using engine::KindRoute;
using engine::UndoSave;

template <std::size_t... I> std::vector<EditCommand> one_of_every_kind(std::index_sequence<I...>) {
    return {EditCommand{std::variant_alternative_t<I, EditCommand::Kind>{}}...};
}

std::vector<EditCommand> every_kind() {
    return one_of_every_kind(std::make_index_sequence<std::variant_size_v<EditCommand::Kind>>{});
}

TEST(EditKinds, EveryKindHasALabelAndARoute) {
    for (const auto &edit : every_kind()) {
        SCOPED_TRACE(edit.kind_index());
        const auto &t = edit.traits();
        EXPECT_FALSE(t.label.empty());
        EXPECT_TRUE(t.route == KindRoute::Pdfium || t.route == KindRoute::ObjectModel ||
                    t.route == KindRoute::ContentStream)
            << "route " << int(t.route);
        EXPECT_TRUE(t.undo == UndoSave::Snapshot || t.undo == UndoSave::SnapshotAsSource ||
                    t.undo == UndoSave::SnapshotThenReload)
            << "undo " << int(t.undo);
    }
}

// The label of each kind in the kinds' order; the object edits (the four that go to the content
// stream), the five that are saved and loaded again after they succeed, and the three that keep
// the kept pages (turning, deleting and moving pages).
TEST(EditKinds, LabelsAndRulesInKindOrder) {
    constexpr UndoSave S = UndoSave::Snapshot, Src = UndoSave::SnapshotAsSource,
                       Reload = UndoSave::SnapshotThenReload;
    struct Case {
        const char *label;
        bool object_edit;
        UndoSave undo;
        bool keeps_kept_pages;
    };
    const Case cases[] = {
        {"Seiten drehen", false, Src, true},
        {"Seiten löschen", false, Src, true},
        {"Seiten verschieben", false, S, true},
        {"Leere Seite einfügen", false, S, false},
        {"Seiten einfügen", false, S, false},
        {"Text einfügen", false, S, false},
        {"Bild einfügen", false, S, false},
        {"Freihand", false, S, false},
        {"Form", false, S, false},
        {"Linie", false, S, false},
        {"Stempel", false, S, false},
        {"Markierung", false, Reload, false},
        {"Notiz", false, Reload, false},
        {"Schwärzen", false, S, false},
        {"Objekte entfernen", true, S, false},
        {"Anmerkung löschen", false, Reload, false},
        {"Objekt verschieben", true, S, false},
        {"Objekt löschen", true, S, false},
        {"Text ändern", true, S, false},
        {"Gruppen auflösen", false, Src, false},
        {"Texterkennung", false, S, false},
        {"Formularfeld", false, Reload, false},
        {"Formularfeld", false, Reload, false},
        {"Formular flach machen", false, Src, false},
        {"Wasserzeichen", false, Src, false},
        {"Seitenzahlen", false, Src, false},
        {"Zuschneiden", false, Src, false},
        {"Seitengröße", false, Src, false},
        {"Komprimieren", false, S, false},
        {"Verschlüsseln", false, S, false},
        {"Passwortschutz entfernen", false, S, false},
        {"Metadaten entfernen", false, S, false},
        {"Reparieren", false, Src, false},
        {"Metadaten", false, S, false},
    };
    const auto kinds = every_kind();
    ASSERT_EQ(std::size(cases), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        const auto &t = kinds[i].traits();
        EXPECT_EQ(kinds[i].label(), cases[i].label);
        EXPECT_EQ(t.object_edit(), cases[i].object_edit);
        EXPECT_EQ(t.undo, cases[i].undo);
        EXPECT_EQ(t.keeps_kept_pages(), cases[i].keeps_kept_pages);
    }
}

} // namespace
