// One change to one open document. Kinds are told apart by their type: the dispatcher has one
// branch per kind and does not compile without it. Each kind carries its own record (label,
// route, what its undo step saves, whether the kept pages stay), which the engine and the app
// read instead of lists of kinds of their own.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/types.hpp"

namespace engine {

// Red, green, blue, alpha; packed into 32 bits red is the lowest byte.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color &) const = default;
    std::uint32_t packed() const {
        return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 |
               std::uint32_t(a) << 24;
    }
};

// What EditCommand::Shape draws; the numbers are the kind's fixed codes. A line or an arrow is
// EditCommand::Line.
enum class ShapeKind : std::uint8_t { Rectangle = 0, Ellipse = 1 };

// Where EditCommand::PageNumbers writes the number: the column is the code modulo 3, the row the
// bottom one for 0 to 2 and the top one above (a code beyond 5 is read that way too).
enum class PageNumberPosition : std::uint8_t {
    BottomLeft = 0,
    BottomCentre = 1,
    BottomRight = 2,
    TopLeft = 3,
    TopCentre = 4,
    TopRight = 5,
};

struct OcrWord {
    std::string text;
    Rect rect;
    // The quarter turns clockwise (0 to 3) by which the word is shown turned: 1 reads downward,
    // 2 upside down, 3 upward, as text on a scan fed sideways or upside down does.
    std::uint8_t turn = 0;
};

struct OcrPageWords {
    std::uint64_t page = 0;
    std::vector<OcrWord> words;
};

// How an edit kind reaches the document.
enum class KindRoute : std::uint8_t {
    Pdfium,        // pages and documents changed through PDFium
    ObjectModel,   // the saved document rewritten in the PDF object model, then loaded again
    ContentStream, // the operations of the named objects rewritten on the page's content stream
};

// What the undo step of an edit kind saves, and what else that save serves. Every kind saves the
// whole document before it runs; some put the save to more use.
enum class UndoSave : std::uint8_t {
    Snapshot,
    // The edit starts from the snapshot's bytes instead of saving the same document again.
    SnapshotAsSource,
    // After the edit succeeded the document is saved and loaded once more: PDFium's annotation
    // and form changes only settle in a written file.
    SnapshotThenReload,
};

// Whether the pages the document keeps for queries stay through the edit (the kind keeps them
// right itself: turns them, numbers them anew) or are let go of around it, as around any change.
enum class KeptPages : bool { Dropped, Kept };

// The properties of one edit kind, held by the kind itself (`K::traits`). Every field is given
// when the record is made: a kind cannot carry half a record.
struct EditKindTraits {
    std::string_view label; // the fixed German label, e.g. "Seiten drehen"
    KindRoute route;
    UndoSave undo;
    KeptPages kept_pages;

    consteval EditKindTraits(std::string_view label, KindRoute route, UndoSave undo,
                             KeptPages kept_pages)
        : label(label), route(route), undo(undo), kept_pages(kept_pages) {}

    // The object edits are the kinds the content-stream editor makes.
    constexpr bool object_edit() const { return route == KindRoute::ContentStream; }
    constexpr bool keeps_kept_pages() const { return kept_pages == KeptPages::Kept; }
};

// An alternative of EditCommand: it carries its record, with a label to show.
template <class K>
concept EditKind = requires {
    { K::traits } -> std::same_as<const EditKindTraits &>;
    requires !K::traits.label.empty();
};

// The variant of the kinds; a kind without a complete record does not compile here.
template <EditKind... K> using EditKinds = std::variant<K...>;

struct EditCommand {
    struct RotatePages {
        static constexpr EditKindTraits traits{"Seiten drehen", KindRoute::Pdfium,
                                               UndoSave::SnapshotAsSource, KeptPages::Kept};
        std::vector<std::uint64_t> pages;
        std::int32_t quarter_turns = 0;
    };
    struct DeletePages {
        static constexpr EditKindTraits traits{"Seiten löschen", KindRoute::Pdfium,
                                               UndoSave::SnapshotAsSource, KeptPages::Kept};
        std::vector<std::uint64_t> pages;
    };
    struct MovePages {
        static constexpr EditKindTraits traits{"Seiten verschieben", KindRoute::Pdfium,
                                               UndoSave::Snapshot, KeptPages::Kept};
        std::vector<std::uint64_t> pages;
        std::uint64_t target = 0;
    };
    struct InsertBlankPage {
        static constexpr EditKindTraits traits{"Leere Seite einfügen", KindRoute::Pdfium,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::uint64_t index = 0;
        float width = 0;
        float height = 0;
    };
    struct InsertPagesFromFile {
        static constexpr EditKindTraits traits{"Seiten einfügen", KindRoute::ObjectModel,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::filesystem::path path;
        std::optional<std::string> password;
        std::uint64_t index = 0;
    };
    struct InsertText {
        static constexpr EditKindTraits traits{"Text einfügen", KindRoute::Pdfium,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::string text;
        std::uint64_t page = 0;
        float x = 0, y = 0;
        float size = 12;
        Color color;
        bool bold = false;
    };
    struct InsertImage {
        static constexpr EditKindTraits traits{"Bild einfügen", KindRoute::Pdfium,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::vector<std::uint8_t> data;
        std::uint64_t page = 0;
        Rect rect;
    };
    struct Freehand {
        static constexpr EditKindTraits traits{"Freihand", KindRoute::Pdfium, UndoSave::Snapshot,
                                               KeptPages::Dropped};
        std::vector<std::vector<Point>> strokes;
        std::uint64_t page = 0;
        float width = 1;
        Color color;
    };
    struct Shape {
        static constexpr EditKindTraits traits{"Form", KindRoute::Pdfium, UndoSave::Snapshot,
                                               KeptPages::Dropped};
        Point from, to;
        std::uint64_t page = 0;
        Color color;
        float width = 1;
        ShapeKind kind = ShapeKind::Rectangle;
        std::optional<Color> fill;
    };
    struct Line {
        static constexpr EditKindTraits traits{"Linie", KindRoute::Pdfium, UndoSave::Snapshot,
                                               KeptPages::Dropped};
        std::uint64_t page = 0;
        Point from, to;
        Color color;
        float width = 1;
        bool arrow = false;
    };
    struct Stamp {
        static constexpr EditKindTraits traits{"Stempel", KindRoute::Pdfium, UndoSave::Snapshot,
                                               KeptPages::Dropped};
        std::string text;
        std::uint64_t page = 0;
        Point position;
        float size = 24;
        Color color;
    };
    struct Highlight {
        static constexpr EditKindTraits traits{"Markierung", KindRoute::Pdfium,
                                               UndoSave::SnapshotThenReload, KeptPages::Dropped};
        std::vector<Rect> rects;
        std::uint64_t page = 0;
        Color color;
    };
    struct Note {
        static constexpr EditKindTraits traits{"Notiz", KindRoute::Pdfium,
                                               UndoSave::SnapshotThenReload, KeptPages::Dropped};
        std::string text;
        std::uint64_t page = 0;
        Point position;
    };
    struct Redact {
        static constexpr EditKindTraits traits{"Schwärzen", KindRoute::Pdfium, UndoSave::Snapshot,
                                               KeptPages::Dropped};
        std::vector<Rect> rects;
        std::uint64_t page = 0;
    };
    struct RemoveObjectsInArea {
        static constexpr EditKindTraits traits{"Objekte entfernen", KindRoute::ContentStream,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        Rect rect;
        std::uint64_t page = 0;
    };
    struct DeleteAnnotation {
        static constexpr EditKindTraits traits{"Anmerkung löschen", KindRoute::Pdfium,
                                               UndoSave::SnapshotThenReload, KeptPages::Dropped};
        std::uint64_t page = 0;
        std::uint64_t index = 0;
    };
    struct MoveObjects {
        static constexpr EditKindTraits traits{"Objekt verschieben", KindRoute::ContentStream,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::vector<ObjectPath> paths;
        std::uint64_t page = 0;
        float dx = 0, dy = 0;
    };
    struct DeleteObjects {
        static constexpr EditKindTraits traits{"Objekt löschen", KindRoute::ContentStream,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::vector<ObjectPath> paths;
        std::uint64_t page = 0;
    };
    struct ChangeText {
        static constexpr EditKindTraits traits{"Text ändern", KindRoute::ContentStream,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::vector<ObjectPath> paths;
        std::string text;
        std::uint64_t page = 0;
    };
    struct DissolveGroups {
        static constexpr EditKindTraits traits{"Gruppen auflösen", KindRoute::ObjectModel,
                                               UndoSave::SnapshotAsSource, KeptPages::Dropped};
        std::uint64_t page = 0;
    };
    struct AddTextLayer {
        static constexpr EditKindTraits traits{"Texterkennung", KindRoute::Pdfium,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::vector<OcrPageWords> pages;
    };
    struct SetFieldText {
        static constexpr EditKindTraits traits{"Formularfeld", KindRoute::Pdfium,
                                               UndoSave::SnapshotThenReload, KeptPages::Dropped};
        std::string value;
        std::uint64_t page = 0;
        std::uint64_t index = 0;
    };
    struct SetCheckbox {
        static constexpr EditKindTraits traits{"Formularfeld", KindRoute::Pdfium,
                                               UndoSave::SnapshotThenReload, KeptPages::Dropped};
        std::uint64_t page = 0;
        std::uint64_t index = 0;
        bool ticked = false;
    };
    struct FlattenForms {
        static constexpr EditKindTraits traits{"Formular flach machen", KindRoute::ObjectModel,
                                               UndoSave::SnapshotAsSource, KeptPages::Dropped};
    };
    struct Watermark {
        static constexpr EditKindTraits traits{"Wasserzeichen", KindRoute::ObjectModel,
                                               UndoSave::SnapshotAsSource, KeptPages::Dropped};
        std::vector<std::uint64_t> pages;
        std::string text;
        float size = 48;
        Color color;
        float angle = 45;
    };
    struct PageNumbers {
        static constexpr EditKindTraits traits{"Seitenzahlen", KindRoute::ObjectModel,
                                               UndoSave::SnapshotAsSource, KeptPages::Dropped};
        std::vector<std::uint64_t> pages;
        std::string format;
        std::int64_t start = 1;
        float size = 10;
        float margin = 20;
        PageNumberPosition position = PageNumberPosition::BottomLeft;
    };
    struct CropPages {
        static constexpr EditKindTraits traits{"Zuschneiden", KindRoute::ObjectModel,
                                               UndoSave::SnapshotAsSource, KeptPages::Dropped};
        std::vector<std::uint64_t> pages;
        float left = 0, bottom = 0, right = 0, top = 0;
    };
    struct ResizePages {
        static constexpr EditKindTraits traits{"Seitengröße", KindRoute::ObjectModel,
                                               UndoSave::SnapshotAsSource, KeptPages::Dropped};
        std::vector<std::uint64_t> pages;
        float width = 0, height = 0;
    };
    struct CompressImages {
        static constexpr EditKindTraits traits{"Komprimieren", KindRoute::ObjectModel,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::uint32_t max_side = 0;
        std::uint8_t quality = 75;
    };
    struct Encrypt {
        static constexpr EditKindTraits traits{"Verschlüsseln", KindRoute::ObjectModel,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::string user_password;
        std::string owner_password;
    };
    struct RemovePassword {
        static constexpr EditKindTraits traits{"Passwortschutz entfernen", KindRoute::Pdfium,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::string password;
    };
    struct RemoveMetadata {
        static constexpr EditKindTraits traits{"Metadaten entfernen", KindRoute::ObjectModel,
                                               UndoSave::Snapshot, KeptPages::Dropped};
    };
    struct Repair {
        static constexpr EditKindTraits traits{"Reparieren", KindRoute::Pdfium,
                                               UndoSave::SnapshotAsSource, KeptPages::Dropped};
    };
    struct SetMetadata {
        static constexpr EditKindTraits traits{"Metadaten", KindRoute::ObjectModel,
                                               UndoSave::Snapshot, KeptPages::Dropped};
        std::optional<std::string> title, author, subject, keywords;
    };
    // Chooses entries of a combo or list box by their position among its options: exactly one
    // for a combo box, at most one for a list box, any of them for a list box with MultiSelect.
    struct SetFieldChoice {
        static constexpr EditKindTraits traits{"Formularfeld", KindRoute::Pdfium,
                                               UndoSave::SnapshotThenReload, KeptPages::Dropped};
        std::vector<std::uint64_t> chosen;
        std::uint64_t page = 0;
        std::uint64_t index = 0;
    };

    using Kind =
        EditKinds<RotatePages, DeletePages, MovePages, InsertBlankPage, InsertPagesFromFile,
                  InsertText, InsertImage, Freehand, Shape, Line, Stamp, Highlight, Note, Redact,
                  RemoveObjectsInArea, DeleteAnnotation, MoveObjects, DeleteObjects, ChangeText,
                  DissolveGroups, AddTextLayer, SetFieldText, SetCheckbox, FlattenForms, Watermark,
                  PageNumbers, CropPages, ResizePages, CompressImages, Encrypt, RemovePassword,
                  RemoveMetadata, Repair, SetMetadata, SetFieldChoice>;

    Kind kind;

    template <class K>
    requires std::is_constructible_v<Kind, K &&> EditCommand(K &&k) : kind(std::forward<K>(k)) {}

    // Position of the kind in the variant (0..34).
    std::size_t kind_index() const { return kind.index(); }
    // The record of the kind held.
    const EditKindTraits &traits() const;
    // The kind's fixed German label, e.g. "Seiten drehen".
    std::string_view label() const { return traits().label; }
};

static_assert(std::variant_size_v<EditCommand::Kind> == 35);

} // namespace engine
