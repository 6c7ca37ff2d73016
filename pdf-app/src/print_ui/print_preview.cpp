/*
 * Works out where paper, printable area and pages fall for one sheet, and paints the result with
 * ImGui every frame. print_preview clamps the remembered sheet index, has preview_layout turn that
 * sheet into pixel rectangles and draws them; the layout itself makes no ImGui calls. Thumbnails
 * arrive over several frames: request_thumbnails fills st.pending_preview, the dialog's
 * collect_preview moves the reply into st.previews, and until then the page is a grey box.
 */
#include "print_ui/print_preview.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "host/fonts.hpp"
#include "print/print_job.hpp"

namespace print_ui {

namespace {

// The width equals the child window the dialog opens for the preview; of that window's 470 px
// height, 380 go to the sheet and the rest to the step row and summary. The margin on both sides
// leaves 268 × 348 px for the paper.
constexpr float kWidth = 300, kHeight = 380, kMargin = 16;
constexpr std::uint32_t kThumbnail = 480;

ImVec2 tl(const PreviewRect &r) {
    return {r.x, r.y};
}
ImVec2 br(const PreviewRect &r) {
    return {r.x + r.w, r.y + r.h};
}

// Rectangles that do not overlap give a width or height of 0, not a negative one: spans 0–10 and
// 20–30 give x0 = 20, x1 = 10, so w = 0.
PreviewRect intersect(const PreviewRect &a, const PreviewRect &b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

} // namespace

std::uint64_t shown_sheet(std::uint64_t sheet_index, std::size_t sheets) {
    // Counting an empty plan as one sheet keeps n - 1 from wrapping around. Index 7 with 3 sheets
    // gives 2; any index with 0 sheets gives 0.
    const std::uint64_t n = std::max<std::size_t>(sheets, 1);
    return std::min(sheet_index, n - 1);
}

PreviewLayout preview_layout(PreviewRect area, const print::PrinterMetrics &m,
                             const print::Sheet &sheet, const print::PrintSettings &st,
                             const std::vector<std::pair<float, float>> &sizes) {
    PreviewLayout out;
    // The first page alone settles the orientation of the whole sheet, so pages of mixed
    // orientation share one direction.
    const auto first = engine::page_size_or_a4(sizes, sheet.empty() ? 0 : sheet.front());
    out.landscape = print::sheet_landscape(st.orientation, first.first, first.second, st.per_sheet);
    float pw = m.paper_width_mm, ph = m.paper_height_mm;
    float ox = m.offset_x_mm, oy = m.offset_y_mm;
    float aw = m.printable_width_mm, ah = m.printable_height_mm;
    // The metrics describe the paper in the direction m.landscape names. When the sheet runs the
    // other way, sizes and offsets have to turn together, or the printable area would no longer
    // sit inside the paper.
    if (out.landscape != m.landscape) {
        std::swap(pw, ph);
        std::swap(ox, oy);
        std::swap(aw, ah);
    }
    const float iw = area.w - 2 * kMargin, ih = area.h - 2 * kMargin;
    // Pixels per millimetre; the smaller ratio lets the whole paper fit. Portrait A4 in the 300 ×
    // 380 area: min(268/210, 348/297) ≈ 1.17, so the paper is about 246 × 348 px, centred with 11
    // px to spare left and right.
    const float s = (pw > 0 && ph > 0) ? std::min(iw / pw, ih / ph) : 0;
    out.paper = {area.x + kMargin + (iw - pw * s) / 2, area.y + kMargin + (ih - ph * s) / 2, pw * s,
                 ph * s};
    out.printable = {out.paper.x + ox * s, out.paper.y + oy * s, aw * s, ah * s};
    const auto cells = print::sheet_cells(print::effective_per_sheet(st.per_sheet), out.landscape);
    for (std::size_t i = 0; i < std::min(cells.size(), sheet.size()); ++i) {
        const auto &c = cells[i];
        // Cells come as fractions of the printable area, so a c.w of 0.5 is half its width.
        const PreviewRect cell{out.printable.x + c.x * out.printable.w,
                               out.printable.y + c.y * out.printable.h, c.w * out.printable.w,
                               c.h * out.printable.h};
        const auto [w, h] = engine::page_size_or_a4(sizes, sheet[i]);
        // Page sizes are in points, 72 to the inch: 595 pt is about 210 mm, or 246 px at 1.17
        // px/mm.
        const float pxw = w / 72.0f * 25.4f * s, pxh = h / 72.0f * 25.4f * s;
        float k = 1;
        // The factor k is relative to the page's true size. A 246 px page in a 200 px cell has fit
        // ≈ 0.81, which Fit and ShrinkOnly both use; with fit = 1.3, Fit enlarges while ShrinkOnly
        // stays at 1.
        const float fit = std::min(cell.w / pxw, cell.h / pxh);
        switch (st.scaling) {
        case print::Scaling::Fit:
            k = fit;
            break;
        case print::Scaling::Actual:
            k = 1;
            break;
        case print::Scaling::ShrinkOnly:
            k = std::min(fit, 1.0f);
            break;
        case print::Scaling::Custom:
            k = float(std::max<std::uint32_t>(st.custom_scale, 1)) / 100.0f;
            break;
        }
        const float dw = pxw * k, dh = pxh * k;
        out.cells.push_back(cell);
        // A page larger than its cell gets a negative margin here and spills over evenly on both
        // sides; the clip in print_preview cuts it at the printable area, not at the cell.
        out.pages.push_back({cell.x + (cell.w - dw) / 2, cell.y + (cell.h - dh) / 2, dw, dh});
        out.page_indices.push_back(sheet[i]);
    }
    return out;
}

void request_thumbnails(PrintDialogState &st, const PrintDocView &view,
                        const std::vector<std::uint64_t> &pages) {
    // One request at a time: the slot stays taken until collect_preview empties it. A failed reply
    // leaves the page out of st.previews, so a later frame asks again.
    if (st.pending_preview || !view.engine || !view.doc)
        return;
    for (auto p : pages)
        if (!st.previews.contains(p)) {
            st.pending_preview.emplace(p, view.engine->thumbnail(*view.doc, p, kThumbnail));
            return;
        }
}

void preview_sheet_nav(std::size_t sheets, std::uint64_t &sheet_index) {
    const std::uint64_t n = std::max<std::size_t>(sheets, 1);
    // Both buttons step from the clamped value, not the stored one. With index 9 left over from a
    // longer plan and 3 sheets now, "back" goes from sheet 3 to sheet 2 at once.
    const std::uint64_t shown = shown_sheet(sheet_index, sheets);
    ImGui::BeginDisabled(shown == 0);
    if (ImGui::Button("\uE138##prev-sheet"))
        sheet_index = shown - 1;
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    const std::string label = fmt::format("Blatt {} von {}", shown + 1, n);
    ImGui::TextUnformatted(label.c_str());
    ImGui::SameLine();
    ImGui::BeginDisabled(shown + 1 >= n);
    if (ImGui::Button("\uE13A##next-sheet"))
        sheet_index = shown + 1;
    ImGui::EndDisabled();
}

void print_preview(const host::Palette &palette, const std::vector<print::Sheet> &plan,
                   PrintDialogState &st, const PrintDocView &view,
                   const std::vector<std::uint64_t> &pages) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Draw list calls do not move ImGui's cursor, so this invisible item reserves the space. The
    // origin has to be read before it, because it advances the cursor.
    ImGui::InvisibleButton("print-preview-area", {kWidth, kHeight}, ImGuiButtonFlags_None);
    const PreviewRect area{origin.x, origin.y, kWidth, kHeight};
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(tl(area), br(area), true);
    dl->AddRectFilled(tl(area), br(area), palette.card_alt.u32(), 6);
    const std::optional<std::uint64_t> sheet_at =
        plan.empty() ? std::nullopt
                     : std::optional<std::uint64_t>(shown_sheet(st.sheet_index, plan.size()));
    if (!st.metrics) {
        const char *text = "Keine Vorschau";
        ImFont *font = host::font(14);
        const ImVec2 size =
            font ? font->CalcTextSizeA(14, FLT_MAX, 0, text) : ImGui::CalcTextSize(text);
        dl->AddText(font, 14, {area.x + (area.w - size.x) / 2, area.y + (area.h - size.y) / 2},
                    palette.text_muted.u32(), text);
    } else if (sheet_at) {
        const auto &sheet = plan[*sheet_at];
        const auto lay = preview_layout(area, *st.metrics, sheet, st.settings, view.page_sizes);
        dl->AddRectFilled({lay.paper.x + 3, lay.paper.y + 4},
                          {lay.paper.x + lay.paper.w + 3, lay.paper.y + lay.paper.h + 4},
                          IM_COL32(0, 0, 0, 70), 2);
        dl->AddRectFilled(tl(lay.paper), br(lay.paper), IM_COL32(255, 255, 255, 255), 2);
        dl->AddRect({lay.paper.x - 1, lay.paper.y - 1},
                    {lay.paper.x + lay.paper.w + 1, lay.paper.y + lay.paper.h + 1},
                    palette.border.u32(), 2);
        dl->AddRect(
            {lay.printable.x + 0.5f, lay.printable.y + 0.5f},
            {lay.printable.x + lay.printable.w - 0.5f, lay.printable.y + lay.printable.h - 0.5f},
            IM_COL32(200, 200, 200, 255));
        // Pages are cut where the printer would stop printing, and never outside the preview area.
        const PreviewRect clip = intersect(area, lay.printable);
        dl->PushClipRect(tl(clip), br(clip), true);
        for (std::size_t i = 0; i < lay.pages.size(); ++i) {
            const auto &r = lay.pages[i];
            const std::uint64_t p = lay.page_indices[i];
            // Called for each page on every frame, yet at most one request goes out: a sheet with
            // four missing pages fills up one reply after another.
            request_thumbnails(st, view, {p});
            auto it = st.previews.find(p);
            if (it != st.previews.end() && it->second) {
                dl->AddImage(it->second.id(), tl(r), br(r));
                // The thumbnail keeps its colours and a translucent grey veil mutes it, so
                // toggling the option needs no new thumbnail.
                if (st.settings.grayscale) {
                    const PreviewRect v = intersect(r, lay.printable);
                    dl->AddRectFilled(tl(v), br(v), IM_COL32(128, 128, 128, 90));
                }
            } else {
                dl->AddRectFilled(tl(r), br(r), IM_COL32(235, 235, 235, 255));
            }
            dl->AddRect({r.x - 0.5f, r.y - 0.5f}, {r.x + r.w + 0.5f, r.y + r.h + 0.5f},
                        IM_COL32(150, 150, 150, 255), 0, 0, 0.5f);
        }
        dl->PopClipRect();
    }
    dl->PopClipRect();
    ImGui::Dummy({0, 4});
    preview_sheet_nav(plan.size(), st.sheet_index);
    // The plan holds the sheets of a single copy; the number of copies is passed beside it.
    const std::string summary = sheet_summary(pages.size(), plan.size(), st.settings.copies);
    ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted.vec4());
    ImGui::TextUnformatted(summary.c_str());
    ImGui::PopStyleColor();
}

} // namespace print_ui
