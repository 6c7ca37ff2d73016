// The tool settings card: sliders, colour rows, presets and the image and signature pickers.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "host/fonts.hpp"
#include "panels/bar_rules.hpp"
#include "panels/right_panel.hpp"
#include "panels/right_rules.hpp"
#include "panels/widgets.hpp"
#include "platform/file_dialog.hpp"

namespace panels {

namespace {

using Rgba8 = std::array<std::uint8_t, 4>;

// Red, green, blue and alpha as bytes; the colours are opaque.
constexpr Rgba8 kSwatches[] = {{230, 57, 70, 255},
                               {44, 125, 160, 255},
                               {42, 157, 143, 255},
                               {31, 41, 51, 255},
                               {244, 162, 97, 255}};

// Clamping first means a stored value outside the range is corrected as soon as the slider is
// drawn, without a touch: a font size of 100 becomes 72. AlwaysClamp covers numbers typed into the
// slider.
void slider(const char *label, float &value, float lo, float hi) {
    value = clamp_to(value, lo, hi);
    ImGui::SetNextItemWidth(host::kSliderWidth);
    ImGui::SliderFloat(label, &value, lo, hi, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    value = clamp_to(value, lo, hi);
}

void color_button(const char *label, Rgba8 &colour, bool keep_alpha) {
    // The ids "##colour" and "swatch" repeat in every colour row. The label keeps them apart where
    // a card shows two rows, such as "Linie" and "Füllung".
    ImGui::PushID(label);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    float f[4] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f};
    ImGuiColorEditFlags flags = ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel;
    if (keep_alpha)
        flags |= ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf;
    else
        flags |= ImGuiColorEditFlags_NoAlpha;
    const bool changed = keep_alpha ? ImGui::ColorEdit4("##colour", f, flags)
                                    : ImGui::ColorEdit3("##colour", f, flags);
    // The bytes are written back just after an edit. Rounding goes to the nearest step: 0.5 gives
    // 127.5 and is stored as 128. Without keep_alpha the colour becomes opaque whatever alpha it
    // had.
    if (changed) {
        for (int i = 0; i < 3; ++i)
            colour[i] = static_cast<std::uint8_t>(std::lround(std::clamp(f[i], 0.0f, 1.0f) * 255));
        colour[3] = keep_alpha
                        ? static_cast<std::uint8_t>(std::lround(std::clamp(f[3], 0.0f, 1.0f) * 255))
                        : 255;
    }
    // Every swatch is centred on the colour button's row. SameLine puts the cursor at the top
    // of the previous item, which for the second swatch on is the lowered first one, so the
    // row's top is taken once from the colour button.
    const float row_top = ImGui::GetItemRectMin().y;
    // Centres the 16-point swatch in the row: a frame height of 24 gives an offset of 4.
    const float dy = (ImGui::GetFrameHeight() - 16) / 2;
    for (std::size_t i = 0; i < std::size(kSwatches); ++i) {
        ImGui::SameLine(0, 4);
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 p{ImGui::GetCursorScreenPos().x, row_top};
        ImGui::SetCursorScreenPos({p.x, p.y + dy});
        // The invisible button takes the click and the rectangle below is merely painted over it,
        // so both need the same place and size.
        if (ImGui::InvisibleButton("swatch", {16, 16}))
            apply_swatch(colour, kSwatches[i], keep_alpha);
        const auto &s = kSwatches[i];
        ImGui::GetWindowDrawList()->AddRectFilled({p.x, p.y + dy}, {p.x + 16, p.y + dy + 16},
                                                  IM_COL32(s[0], s[1], s[2], s[3]), 4.0f);
        ImGui::PopID();
    }
    ImGui::PopID();
}

void color_presets(Rgba8 &highlight) {
    struct Preset {
        const char *label;
        Rgba8 colour;
    };
    constexpr Preset presets[] = {{"Gelb", {255, 235, 59, 255}},
                                  {"Grün", {165, 232, 122, 255}},
                                  {"Blau", {143, 211, 255, 255}},
                                  {"Rosa", {255, 179, 217, 255}}};
    for (std::size_t i = 0; i < std::size(presets); ++i) {
        if (i)
            ImGui::SameLine();
        // Replaces the whole colour, alpha included.
        if (ImGui::SmallButton(presets[i].label))
            highlight = presets[i].colour;
    }
}

void stamp_presets(std::string &text, std::chrono::system_clock::time_point now) {
    constexpr const char *presets[] = {"GEPRÜFT",  "ENTWURF", "VERTRAULICH", "KOPIE",
                                       "ERLEDIGT", "EINGANG", "BEZAHLT",     "ABGELEHNT"};
    // The right edge in screen coordinates, to compare with GetCursorScreenPos below.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    auto wrap_button = [&](const char *label, bool first) {
        if (!first) {
            // SmallButton drops the vertical frame padding but keeps the horizontal one, so its
            // width is the text plus the padding on both sides.
            const float w = ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x;
            // SameLine comes first because it shows where the button would start, item spacing
            // included; NewLine then takes that back if it does not fit. With the edge at 300, a
            // start at 250 and a width of 60, the button would end at 310 and wraps.
            ImGui::SameLine();
            if (ImGui::GetCursorScreenPos().x + w > right)
                ImGui::NewLine();
        }
        return ImGui::SmallButton(label);
    };
    bool first = true;
    for (const char *p : presets) {
        // A preset replaces the text typed so far.
        if (wrap_button(p, first))
            text = p;
        first = false;
    }
    // Not the first button, so it wraps like the others. The date is made from the caller's `now`;
    // no clock is read here.
    if (wrap_button("Datum", false))
        text = stamp_date_text(now);
}

std::optional<std::filesystem::path> pick_image(platform::FileDialogs &dialogs,
                                                std::vector<std::string> extensions) {
    auto files = dialogs.open_files({.title = "Bild wählen",
                                     .filters = {{"Bilder", std::move(extensions)}},
                                     .multiple = false});
    // An empty list means no file was picked; callers then leave their state unchanged.
    if (files.empty())
        return std::nullopt;
    return files.front();
}

void image_picker(RightPanelArgs &a) {
    if (ImGui::Button(fmt::format("{} Bild wählen \u2026", glyph(0xE2CA)).c_str())) {
        if (auto path = pick_image(a.dialogs,
                                   {"png", "jpg", "jpeg", "bmp", "gif", "webp", "tif", "tiff"})) {
            // If loading fails, the image chosen earlier stays in place and the error goes out as
            // an action.
            auto image = load_picked_image(*path);
            if (image)
                a.canvas.chosen_image = std::move(*image);
            else
                a.actions.push_back(canvas::CanvasAction::ReportError{
                    fmt::format("Bild laden: {}", image.error().message())});
        }
    }
    // Checked after the button, so a newly picked image shows its name and size in the same frame.
    if (a.canvas.chosen_image) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        const auto &c = *a.canvas.chosen_image;
        coloured_text(a.pal.text_muted, fmt::format("{} ({}\u00D7{})", c.name, c.width, c.height));
    }
}

bool has_signature(const canvas::SignatureRecord &s) {
    return !s.strokes.empty() || s.image.has_value();
}

void signature_picker(RightPanelArgs &a) {
    // The pad is not opened here: the flag passes the request to the caller.
    if (ImGui::Button(fmt::format("{} Zeichnen \u2026", glyph(0xE3B4)).c_str()))
        a.open_signature_pad = true;
    ImGui::SameLine();
    if (ImGui::Button(fmt::format("{} Bild laden \u2026", glyph(0xE2CA)).c_str())) {
        if (auto path = pick_image(a.dialogs, {"png", "jpg", "jpeg", "bmp", "webp"})) {
            auto image = load_picked_image(*path);
            if (image) {
                // A whole new record takes the place of the old one, so strokes drawn earlier do
                // not remain beside the image. A failed load leaves the old signature alone.
                a.canvas.signature = canvas::SignatureRecord{
                    {}, std::move(image->bytes), image->width, image->height, 0.0f};
            } else {
                a.actions.push_back(canvas::CanvasAction::ReportError{
                    fmt::format("Bild laden: {}", image.error().message())});
            }
        }
    }
}

// Paints straight into the window's draw list, which does not move the layout cursor; the Dummy at
// the end reserves the space. The card calls this once has_signature holds.
void signature_preview(RightPanelArgs &a) {
    auto &sig = a.canvas.signature;
    const float W = std::min(ImGui::GetContentRegionAvail().x, 220.0f);
    // The aspect is width over height. At a width of 220, an aspect of 2 gives a height of 110. An
    // aspect of 0 is raised to 0.5, which avoids dividing by zero and gives 440, cut to 120.
    const float H = std::min(W / std::max(sig.aspect, 0.5f), 120.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    auto *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, {p.x + W, p.y + H}, IM_COL32_WHITE, 6.0f);
    dl->AddRect(p, {p.x + W, p.y + H}, a.pal.border.u32(), 6.0f, 0, 1.0f);
    // An image signature is shown as a centred caption; its bytes are not decoded for the preview.
    if (sig.image) {
        ImFont *f = host::font(12.0f);
        const char *text = "Bild-Unterschrift";
        const ImVec2 ts = f->CalcTextSizeA(12.0f, FLT_MAX, 0, text);
        dl->AddText(f, 12.0f, {p.x + (W - ts.x) / 2, p.y + (H - ts.y) / 2}, a.pal.text_muted.u32(),
                    text);
    } else {
        const ImU32 ink = IM_COL32(20, 30, 90, 255);
        for (const auto &stroke : sig.strokes) {
            if (stroke.empty())
                continue;
            auto map = [&](const canvas::Vec2 &v) {
                // Stroke points are fractions of the box with y pointing up, while the screen's y
                // points down: y 0 lands on the bottom edge and y 1 on the top edge.
                return ImVec2{p.x + v.x * W, p.y + H - v.y * H};
            };
            // A single point has no segment to stroke, so it is drawn as a dot.
            if (stroke.size() == 1) {
                dl->AddCircleFilled(map(stroke.front()), 1.0f, ink);
                continue;
            }
            for (const auto &v : stroke)
                dl->PathLineTo(map(v));
            // PathStroke also empties the path, so the next stroke does not join onto this one.
            dl->PathStroke(ink, 0, 1.5f);
        }
    }
    ImGui::Dummy({W, H});
    // Assigning a fresh record drops strokes and image together.
    if (ImGui::Button("Verwerfen"))
        sig = canvas::SignatureRecord{};
}

} // namespace

// Shows the hint for the current tool, then its controls, which edit the settings in place. Text,
// the line tools and the shapes share `color`, and the line tools and shapes share `stroke_width`,
// so a change made under one carries over to the others. Highlight, stamp and fill have colours of
// their own.
void tool_settings_section(RightPanelArgs &a) {
    using T = canvas::Tool;
    auto &s = a.settings;
    coloured_wrapped_text(a.pal.text_muted, canvas::tool_hint(a.tool));
    ImGui::Dummy({1, 4});
    switch (a.tool) {
    case T::Text:
        slider("Schriftgröße", s.font_size, 6, 72);
        ImGui::Checkbox("Fett", &s.bold);
        color_button("Farbe", s.color, false);
        break;
    case T::Highlight:
        color_button("Farbe", s.highlight, false);
        color_presets(s.highlight);
        break;
    case T::Freehand:
    case T::Line:
    case T::Arrow:
        slider("Strichstärke", s.stroke_width, 0.5f, 20);
        color_button("Farbe", s.color, false);
        break;
    case T::Rect:
    case T::Ellipse:
        slider("Strichstärke", s.stroke_width, 0.5f, 20);
        color_button("Linie", s.color, false);
        ImGui::Checkbox("Füllen", &s.fill);
        // Read after the checkbox, so the fill row appears in the frame of the click. This is the
        // one colour whose alpha can be edited.
        if (s.fill)
            color_button("Füllung", s.fill_color, true);
        break;
    case T::Image:
        image_picker(a);
        break;
    case T::Stamp:
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Text");
        ImGui::SameLine();
        // A tiny negative width stretches the field to the right edge of the region.
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputText("##stamp-text", &s.stamp_text);
        // The presets write into the same string the field above edits, so a preset can be adapted
        // by typing.
        stamp_presets(s.stamp_text, a.wall_now);
        slider("Größe", s.stamp_size, 8, 60);
        color_button("Farbe", s.stamp_color, false);
        break;
    case T::Signature:
        signature_picker(a);
        if (has_signature(a.canvas.signature))
            signature_preview(a);
        else
            coloured_text(a.pal.text_muted, "Noch keine Unterschrift hinterlegt.");
        break;
    case T::Redact:
        coloured_wrapped_text(
            a.pal.warning,
            fmt::format("{} Unwiderruflich. Die Seite verliert ihre Textebene.", glyph(0xE4E0)));
        break;
    // The remaining tools have no settings and show just the hint.
    default:
        break;
    }
}

} // namespace panels
