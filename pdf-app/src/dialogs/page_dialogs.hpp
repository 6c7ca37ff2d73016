// The dialogs that work on pages of the active document: blank page, page images, extraction
// and moving pages.
#pragma once

#include <optional>

#include "dialogs/modal_frame.hpp"

namespace dialogs {

// Results of the confirm buttons, apart from drawing; none where the confirm is refused.
ModalAction insert_blank_page_result(const Modal::InsertBlankPage &m, std::uint64_t page_count);
ModalAction export_page_images_result(const Modal::ExportPageImages &m);
std::optional<ModalAction> extract_pages_result(const Modal::ExtractPages &m,
                                                std::uint64_t page_count);
// An edit, or the error "Bereich oder Ziel ungültig." (which keeps the dialog open).
ModalAction move_pages_result(const Modal::MovePages &m, std::uint64_t page_count);

std::string export_all_pages_label(std::uint64_t page_count);
std::string extract_range_hint(std::uint64_t page_count);
std::string pages_chosen_text(std::size_t count);

// Rows of the page dialogs.
void paper_format_choice(Paper &paper);
void insert_position_field(std::uint64_t &position, std::uint64_t page_count,
                           const host::Palette &palette);
void dpi_choice(float &dpi);
void image_format_choice(ImageFormat &format);
void move_range_field(std::string &range);
void move_target_field(std::string &target, std::uint64_t page_count, const host::Palette &palette);

void insert_blank_page_body(host::Frame &frame, Modal::InsertBlankPage &m, const DialogInputs &in,
                            bool &close, ModalAction &action);
void export_page_images_body(host::Frame &frame, Modal::ExportPageImages &m, const DialogInputs &in,
                             bool &close, ModalAction &action);
void extract_pages_body(host::Frame &frame, Modal::ExtractPages &m, const DialogInputs &in,
                        bool &close, ModalAction &action);
void move_pages_body(host::Frame &frame, Modal::MovePages &m, const DialogInputs &in, bool &close,
                     ModalAction &action);

} // namespace dialogs
