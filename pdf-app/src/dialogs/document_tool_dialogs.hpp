// The watermark, page-number and split dialogs of the "Extras" menu.
#pragma once

#include <optional>

#include "dialogs/modal_frame.hpp"

namespace dialogs {

// Every page when `all_pages`, else the current page alone.
std::vector<std::uint64_t> chosen_pages(bool all_pages, const DialogInputs &in);

// The watermark's colour as sent: red, green and blue of the dialog, alpha from the opacity
// in percent (× 2.55, cut toward zero).
engine::Color watermark_color(engine::Color color, std::uint8_t opacity);

std::optional<ModalAction> watermark_result(const Modal::Watermark &m, const DialogInputs &in);
ModalAction page_numbers_result(const Modal::PageNumbers &m, const DialogInputs &in);
ModalAction split_result(const Modal::SplitDocument &m, std::uint64_t page_count);

// The six position buttons in their on-screen order: (label, stored value).
const std::vector<std::pair<std::string, engine::PageNumberPosition>> &page_number_positions();

void watermark_text_row(std::string &text);
void watermark_color_row(engine::Color &color);
void page_number_template_row(std::string &templ, const host::Palette &palette);
void page_number_position_choice(engine::PageNumberPosition &position);
void page_number_start_field(std::uint64_t &start);

void watermark_body(host::Frame &frame, Modal::Watermark &m, const DialogInputs &in, bool &close,
                    ModalAction &action);
void page_numbers_body(host::Frame &frame, Modal::PageNumbers &m, const DialogInputs &in,
                       bool &close, ModalAction &action);
void split_body(host::Frame &frame, Modal::SplitDocument &m, const DialogInputs &in, bool &close,
                ModalAction &action);

} // namespace dialogs
