// What the canvas, the side panels and the text-entry window hand back to the frame. They never
// change the application object while they are drawn; the frame carries their actions out, in
// the order they were appended, after the dialog's action.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/edit_command.hpp"
#include "engine/types.hpp"

namespace canvas {

struct CanvasAction {
    // An edit of the active document.
    struct Edit {
        engine::EditCommand edit;
    };
    struct Notify {
        std::string text;
    };
    struct ReportError {
        std::string text;
    };
    // Open the text-entry window for new text at a PDF point of a page.
    struct PlaceText {
        std::uint64_t page = 0;
        std::array<float, 2> point{};
    };
    struct PlaceNote {
        std::uint64_t page = 0;
        std::array<float, 2> point{};
    };
    // Ask before the area is blacked out.
    struct ConfirmRedact {
        std::uint64_t page = 0;
        engine::Rect rect;
    };
    struct OpenAnnotation {
        std::uint64_t page = 0;
        std::uint64_t index = 0;
    };
    struct CopyText {
        std::string text;
    };
    // The shortcut of copying the selected text: the canvas's selection menu names it, and the
    // command table's row for it shows and binds the same.
    static constexpr std::string_view kCopyShortcut = "Strg+C";
    // Change the text of an existing text run (the objects that make it up).
    struct EditText {
        std::vector<engine::ObjectPath> paths;
        std::string text;
        std::uint64_t page = 0;
    };
    struct StartOcr {
        std::vector<std::uint64_t> pages;
    };

    using Kind = std::variant<Edit, Notify, ReportError, PlaceText, PlaceNote, ConfirmRedact,
                              OpenAnnotation, CopyText, EditText, StartOcr>;
    Kind kind;

    template <class K>
    requires std::is_constructible_v<Kind, K &&> CanvasAction(K &&k) : kind(std::forward<K>(k)) {}

    template <class K> bool is() const { return std::holds_alternative<K>(kind); }
    template <class K> K *get() { return std::get_if<K>(&kind); }
    template <class K> const K *get() const { return std::get_if<K>(&kind); }
};

static_assert(std::variant_size_v<CanvasAction::Kind> == 10);

using CanvasActions = std::vector<CanvasAction>;

// Appends one action, keeping the order.
inline void push_canvas_action(CanvasActions &list, CanvasAction action) {
    list.push_back(std::move(action));
}

} // namespace canvas
