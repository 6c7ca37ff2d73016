// What the canvas, the side panels and the text-entry window hand back to the frame, which
// carries the actions out after everything is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/edit_command.hpp"
#include "engine/types.hpp"

namespace app {

struct CanvasAction {
    struct Edit {
        engine::EditCommand edit;
    };
    struct Notify {
        std::string text;
    };
    struct ReportError {
        std::string text;
    };
    struct PlaceText {
        std::uint64_t page = 0;
        engine::Point point;
    };
    struct PlaceNote {
        std::uint64_t page = 0;
        engine::Point point;
    };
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

    template <class K> const K *get() const { return std::get_if<K>(&kind); }
};

} // namespace app
