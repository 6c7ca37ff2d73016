// One change to one open document. The kind order is fixed: the dispatcher and the undo rules
// refer to kinds by their position.
#pragma once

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

struct OcrWord {
    std::string text;
    Rect rect;
};

struct OcrPageWords {
    std::uint64_t page = 0;
    std::vector<OcrWord> words;
};

struct EditCommand {
    struct RotatePages {
        std::vector<std::uint64_t> pages;
        std::int32_t quarter_turns = 0;
    };
    struct DeletePages {
        std::vector<std::uint64_t> pages;
    };
    struct MovePages {
        std::vector<std::uint64_t> pages;
        std::uint64_t target = 0;
    };
    struct InsertBlankPage {
        std::uint64_t index = 0;
        float width = 0;
        float height = 0;
    };
    struct InsertPagesFromFile {
        std::filesystem::path path;
        std::optional<std::string> password;
        std::uint64_t index = 0;
    };
    struct InsertText {
        std::string text;
        std::uint64_t page = 0;
        float x = 0, y = 0;
        float size = 12;
        Color color;
        bool bold = false;
    };
    struct InsertImage {
        std::vector<std::uint8_t> data;
        std::uint64_t page = 0;
        Rect rect;
    };
    struct Freehand {
        std::vector<std::vector<Point>> strokes;
        std::uint64_t page = 0;
        float width = 1;
        Color color;
    };
    struct Shape {
        Point from, to;
        std::uint64_t page = 0;
        Color color;
        float width = 1;
        std::uint8_t kind = 0; // 0 rectangle, 1 ellipse, 2 line, 3 arrow
        std::optional<Color> fill;
    };
    struct Line {
        std::uint64_t page = 0;
        Point from, to;
        Color color;
        float width = 1;
        bool arrow = false;
    };
    struct Stamp {
        std::string text;
        std::uint64_t page = 0;
        Point position;
        float size = 24;
        Color color;
    };
    struct Highlight {
        std::vector<Rect> rects;
        std::uint64_t page = 0;
        Color color;
    };
    struct Note {
        std::string text;
        std::uint64_t page = 0;
        Point position;
    };
    struct Redact {
        std::vector<Rect> rects;
        std::uint64_t page = 0;
    };
    struct RemoveObjectsInArea {
        Rect rect;
        std::uint64_t page = 0;
    };
    struct DeleteAnnotation {
        std::uint64_t page = 0;
        std::uint64_t index = 0;
    };
    struct MoveObjects {
        std::vector<ObjectPath> paths;
        std::uint64_t page = 0;
        float dx = 0, dy = 0;
    };
    struct DeleteObjects {
        std::vector<ObjectPath> paths;
        std::uint64_t page = 0;
    };
    struct ChangeText {
        std::vector<ObjectPath> paths;
        std::string text;
        std::uint64_t page = 0;
    };
    struct DissolveGroups {
        std::uint64_t page = 0;
    };
    struct AddTextLayer {
        std::vector<OcrPageWords> pages;
    };
    struct SetFieldText {
        std::string value;
        std::uint64_t page = 0;
        std::uint64_t index = 0;
    };
    struct SetCheckbox {
        std::uint64_t page = 0;
        std::uint64_t index = 0;
        bool ticked = false;
    };
    struct FlattenForms {};
    struct Watermark {
        std::vector<std::uint64_t> pages;
        std::string text;
        float size = 48;
        Color color;
        float angle = 45;
    };
    struct PageNumbers {
        std::vector<std::uint64_t> pages;
        std::string format;
        std::int64_t start = 1;
        float size = 10;
        float margin = 20;
        std::uint8_t position = 0;
    };
    struct CropPages {
        std::vector<std::uint64_t> pages;
        float left = 0, bottom = 0, right = 0, top = 0;
    };
    struct ResizePages {
        std::vector<std::uint64_t> pages;
        float width = 0, height = 0;
    };
    struct CompressImages {
        std::uint32_t max_side = 0;
        std::uint8_t quality = 75;
    };
    struct Encrypt {
        std::string user_password;
        std::string owner_password;
    };
    struct RemovePassword {
        std::string password;
    };
    struct RemoveMetadata {};
    struct Repair {};
    struct SetMetadata {
        std::optional<std::string> title, author, subject, keywords;
    };

    using Kind =
        std::variant<RotatePages, DeletePages, MovePages, InsertBlankPage, InsertPagesFromFile,
                     InsertText, InsertImage, Freehand, Shape, Line, Stamp, Highlight, Note, Redact,
                     RemoveObjectsInArea, DeleteAnnotation, MoveObjects, DeleteObjects, ChangeText,
                     DissolveGroups, AddTextLayer, SetFieldText, SetCheckbox, FlattenForms,
                     Watermark, PageNumbers, CropPages, ResizePages, CompressImages, Encrypt,
                     RemovePassword, RemoveMetadata, Repair, SetMetadata>;

    Kind kind;

    template <class K>
    requires std::is_constructible_v<Kind, K &&> EditCommand(K &&k) : kind(std::forward<K>(k)) {}

    // Position of the kind in the fixed order (0..33).
    std::size_t kind_index() const { return kind.index(); }
    // The kind's fixed German label, e.g. "Seiten drehen".
    std::string_view label() const;
};

static_assert(std::variant_size_v<EditCommand::Kind> == 34);

} // namespace engine
