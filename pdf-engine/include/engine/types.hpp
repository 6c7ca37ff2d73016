// The plain values that cross from the engine thread to its requesters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// Number of one open document, handed out from 1 upward and never reused.
using DocId = std::uint32_t;

// x0, y0 one corner, x1, y1 the opposite one; points, displayed frame unless said otherwise.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Rect &) const = default;
};

struct Point {
    float x = 0, y = 0;
    bool operator==(const Point &) const = default;
};

// An XFA form in the file. lumora reads only a file's ordinary pages and form fields: a full
// (dynamic) XFA form shows the page the file keeps for readers without XFA instead of the form;
// a foreground (static) one shows its pages and ordinary fields, while the XFA data beside them
// stays as it was.
enum class XfaForm { None, Full, Foreground };

struct DocSummary {
    std::vector<std::pair<float, float>> page_sizes; // displayed width, height per page
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<std::string> keywords;
    std::optional<std::filesystem::path> path;
    std::uint64_t page_count = 0;
    bool can_undo = false;
    bool can_redo = false;
    bool modified = false;
    bool has_form = false;
    XfaForm xfa = XfaForm::None;
};

// The size of page `page` (0-based) from a summary's list, A4 portrait when the list does not
// reach it (a page not summarised yet).
inline std::pair<float, float> page_size_or_a4(std::span<const std::pair<float, float>> sizes,
                                               std::uint64_t page) {
    if (page < sizes.size())
        return sizes[page];
    return {595.276f, 841.89f};
}

// A rendered page: RGBA, rows top to bottom, no padding; pixels.size() == width * height * 4.
struct PageBitmap {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct CharBox {
    char32_t ch = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct SearchHit {
    std::vector<Rect> rects;
    std::string text;
    std::uint64_t page = 0;
};

struct AnnotationInfo {
    std::uint64_t index = 0;
    std::string kind;
    Rect rect;
    std::optional<std::string> contents;
    bool is_widget = false;
};

enum class FormFieldKind : std::uint8_t {
    Text = 0,
    CheckBox = 1,
    RadioButton = 2,
    ComboBox = 3,
    ListBox = 4,
    PushButton = 5,
    Signature = 6,
    Other = 7,
};

struct FormFieldInfo {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    FormFieldKind kind = FormFieldKind::Other;
    std::string name;
    std::optional<std::string> value;
    std::optional<bool> ticked;
    Rect rect;
};

// Index on the page, then the index inside each nested Form XObject.
using ObjectPath = std::vector<std::uint64_t>;

enum class PageObjectKind : std::uint8_t {
    Text = 0,
    Path = 1,
    Image = 2,
    Shading = 3,
    Form = 4,
    Other = 5,
};

// One entry of a page's object list: one object, or a line of text runs shown as one.
struct PageObjectInfo {
    ObjectPath first_path;                // the first (often only) object: the entry's name
    std::vector<ObjectPath> member_paths; // every object the entry stands for, in page order
    PageObjectKind kind = PageObjectKind::Other;
    Rect rect;
    std::optional<std::string> text;
    std::optional<float> font_size;
};

struct BookmarkEntry {
    std::string title;
    std::optional<std::uint64_t> page;
    std::uint64_t depth = 0;
};

// A new document's id with its first summary.
struct OpenedDocument {
    DocId id = 0;
    DocSummary summary;
};

} // namespace engine
