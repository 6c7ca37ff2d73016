// The edit dispatcher: one function per kind.
#include <type_traits>
#include <utility>

#include "edits/dispatch.hpp"
#include "kinds/edits.hpp"
#include "rewrites/metadata.hpp"
#include "rewrites/page_boxes.hpp"
#include "rewrites/recompress.hpp"
#include "rewrites/security.hpp"
#include "unwrap/unwrap.hpp"

namespace engine {

namespace {

// The function of each kind. A kind added to EditCommand without one reaches the last branch and
// does not compile: edit_dispatch visits every kind.
auto kind_functions(OpenDocument &doc, const Library &lib, const EditCommand &edit) {
    using E = EditCommand;
    // Bound to the objects themselves, so that the function outlives this call.
    return [&doc = doc, &lib = lib, &edit = edit](const auto &e) {
        using K = std::decay_t<decltype(e)>;
        // The branch is chosen at compile time from K, the kind with const and reference stripped,
        // and the branches not taken are not instantiated, so each function only has to accept its
        // own kind. The four object edits share one function and hand on the whole command instead
        // of e, because edit_content_stream looks into the variant itself. They come through here
        // only when route_edit found their page outside the document; otherwise run_edit calls
        // that function directly. The final assertion depends on K, so it fires only for a kind
        // that matches no branch above.
        if constexpr (std::is_same_v<K, E::RotatePages>)
            return rotate_pages(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::DeletePages>)
            return delete_pages(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::MovePages>)
            return move_pages(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::InsertBlankPage>)
            return insert_blank_page(doc, e);
        else if constexpr (std::is_same_v<K, E::InsertPagesFromFile>)
            return insert_pages_from_file(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::InsertText>)
            return insert_text(doc, e);
        else if constexpr (std::is_same_v<K, E::InsertImage>)
            return insert_image(doc, e);
        else if constexpr (std::is_same_v<K, E::Freehand>)
            return draw_freehand(doc, e);
        else if constexpr (std::is_same_v<K, E::Shape>)
            return draw_shape(doc, e);
        else if constexpr (std::is_same_v<K, E::Line>)
            return draw_line(doc, e);
        else if constexpr (std::is_same_v<K, E::Stamp>)
            return place_stamp(doc, e);
        else if constexpr (std::is_same_v<K, E::Highlight>)
            return add_highlight(doc, e);
        else if constexpr (std::is_same_v<K, E::Note>)
            return add_note(doc, e);
        else if constexpr (std::is_same_v<K, E::CropPages>)
            return crop_pages(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::ResizePages>)
            return resize_pages(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::CompressImages>)
            return compress_images(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::Encrypt>)
            return encrypt(doc, lib, e.user_password, e.owner_password);
        else if constexpr (std::is_same_v<K, E::RemovePassword>)
            return remove_password(doc, lib, e.password);
        else if constexpr (std::is_same_v<K, E::RemoveMetadata>)
            return remove_metadata(doc, lib);
        else if constexpr (std::is_same_v<K, E::Repair>)
            return repair(doc, lib);
        else if constexpr (std::is_same_v<K, E::SetMetadata>)
            return set_metadata(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::RemoveObjectsInArea> ||
                           std::is_same_v<K, E::MoveObjects> ||
                           std::is_same_v<K, E::DeleteObjects> || std::is_same_v<K, E::ChangeText>)
            return edit_content_stream(doc, lib, edit);
        else if constexpr (std::is_same_v<K, E::DeleteAnnotation>)
            return delete_annotation(doc, e);
        else if constexpr (std::is_same_v<K, E::SetFieldText>)
            return set_field_text(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::SetCheckbox>)
            return set_checkbox(doc, e);
        else if constexpr (std::is_same_v<K, E::SetFieldChoice>)
            return set_field_choice(doc, e);
        else if constexpr (std::is_same_v<K, E::FlattenForms>)
            return flatten_forms(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::AddTextLayer>)
            return add_text_layer(doc, e);
        else if constexpr (std::is_same_v<K, E::Watermark>)
            return add_watermark(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::PageNumbers>)
            return add_page_numbers(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::Redact>)
            return redact_page(doc, lib, e);
        else if constexpr (std::is_same_v<K, E::DissolveGroups>)
            return dissolve_groups(doc, lib, e);
        else
            static_assert(!sizeof(K), "an edit kind without a function in the dispatcher");
    };
}

} // namespace

// Takes no snapshot and undoes nothing: run_edit calls it after apply_edit has put the state
// before the edit on doc.undo and the page content has been joined. A kind's function may
// therefore fail with the document half edited, since apply_edit answers a failed Status by
// loading that snapshot again. An exception passes through here and becomes an error in run_edit.
// A test hook or the content stream route bypasses this function.
Status edit_dispatch(OpenDocument &doc, const Library &lib, const EditCommand &edit) {
    // No edit runs yet. The callable holds references to all three arguments, so it must not be
    // kept longer than they live; here it is used up before the return.
    auto run = kind_functions(doc, lib, edit);
    // The stated Status return type gives std::visit the one common result type it needs across
    // the alternatives. For an edit holding RotatePages, e is a const RotatePages reference, K
    // becomes RotatePages and rotate_pages(doc, lib, e) runs.
    return std::visit([&](const auto &e) -> Status { return run(e); }, edit.kind);
}

} // namespace engine
