/*
 * Checks the question dialogs in two ways. The result functions turn a dialog's state and an
 * answer into a ModalAction without any GUI, and the text and paper size helpers are compared with
 * fixed values. The drawing tests open a HeadlessGui first, then run ImGui frames by hand and read
 * back the returned action, the rectangle of the last item or the vertices of the window. That
 * last item has to be the confirm button, so the order inside a button row matters to these tests.
 */
#include <gtest/gtest.h>
#include <utility>

#include <imgui.h>

#include "dialogs/modal_frame.hpp"
#include "dialogs/question_dialogs.hpp"
#include "host/fonts.hpp"
#include "host/theme.hpp"
#include "support/headless_gui.hpp"

using dialogs::Modal;
using dialogs::ModalAction;

namespace {

TEST(QuestionDialogs, Results) {
    {
        auto r = dialogs::password_result(Modal::PasswordPrompt{"/t/a.pdf", "", true});
        auto *o = r.get<ModalAction::OpenWithPassword>();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->path, "/t/a.pdf");
        EXPECT_EQ(o->password, ""); // an empty password is sent as well
    }
    struct CloseCase {
        bool save;
        bool quit;
    };
    // The two flags are opposite in both cases, so an implementation that mixes up save and
    // continue_quit fails either way.
    for (auto c : {CloseCase{true, false}, CloseCase{false, true}}) {
        SCOPED_TRACE(c.save ? "Speichern" : "Verwerfen");
        auto r = dialogs::close_tab_result(Modal::ConfirmClose{3, c.quit}, c.save);
        auto *t = r.get<ModalAction::CloseTab>();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->index, 3u);
        EXPECT_EQ(t->save, c.save);
        EXPECT_EQ(t->continue_quit, c.quit);
    }
    {
        // The dialog holds a single rectangle, while the Redact command carries a list, so the
        // result must be a list with exactly one entry.
        auto r = dialogs::redact_result(Modal::RedactConfirm{4, {1, 2, 3, 4}});
        auto *e = r.get<ModalAction::Edit>();
        ASSERT_NE(e, nullptr);
        auto *red = std::get_if<engine::EditCommand::Redact>(&e->edit.kind);
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(red->page, 4u);
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into several macro arguments.
        EXPECT_EQ(red->rects, (std::vector<engine::Rect>{{1, 2, 3, 4}}));
    }
    for (bool overwrite : {true, false}) {
        SCOPED_TRACE(overwrite ? "Überschreiben" : "Speichern unter");
        auto r = dialogs::changed_file_result(
            Modal::FileChangedOnDisk{"/t/bericht.pdf", "Die Datei wurde inzwischen gekürzt"},
            overwrite);
        auto *a = r.get<ModalAction::SaveChangedFile>();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->overwrite, overwrite);
        EXPECT_EQ(a->path, "/t/bericht.pdf");
    }
    {
        auto r = dialogs::delete_annotation_result(Modal::AnnotationDetails{2, 7});
        auto *d = std::get_if<engine::EditCommand::DeleteAnnotation>(
            &r.get<ModalAction::Edit>()->edit.kind);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->page, 2u);
        EXPECT_EQ(d->index, 7u);
    }
}

TEST(QuestionDialogs, Texts) {
    EXPECT_EQ(dialogs::confirm_close_text("Bericht.pdf"),
              "\u201EBericht.pdf\u201C hat ungespeicherte \u00C4nderungen.");
    // Only the file name of the path is shown, and the full stop is added by the function: the
    // reason passed in has none.
    EXPECT_EQ(dialogs::changed_file_text(Modal::FileChangedOnDisk{
                  "/t/Bericht.pdf", "Die Datei wurde inzwischen durch eine andere ersetzt"}),
              "\u201EBericht.pdf\u201C: Die Datei wurde inzwischen durch eine andere ersetzt.");
    // Pages are counted from 0 inside the program and from 1 in texts, so page 4 reads "Seite 5".
    EXPECT_EQ(dialogs::redact_text(4), "Seite 5 wird als Bild (200 dpi) neu eingebettet, der "
                                       "markierte Bereich ist danach schwarz.");
}

TEST(QuestionDialogs, PaperSizes) {
    // Sizes are in points of 1/72 inch: Letter is 8.5 x 72 = 612 wide and 11 x 72 = 792 high.
    // Landscape swaps the two values.
    struct Case {
        dialogs::Paper paper;
        bool landscape;
        float w, h;
    };
    using P = dialogs::Paper;
    const Case cases[] = {{P::A4, false, 595.276f, 841.89f},
                          {P::A4, true, 841.89f, 595.276f},
                          {P::A3, true, 1190.55f, 841.89f},
                          {P::Letter, false, 612, 792},
                          {P::A5, false, 419.53f, 595.28f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_underlying(c.paper));
        auto [w, h] = dialogs::paper_size(c.paper, c.landscape);
        // EXPECT_FLOAT_EQ allows 4 units in the last place, about 0.0002 here, so the A5 height
        // 595.28 and the A4 width 595.276 count as different numbers.
        EXPECT_FLOAT_EQ(w, c.w);
        EXPECT_FLOAT_EQ(h, c.h);
    }
}

// Every kind draws inside the frame without a window, and nothing is returned unasked.
TEST(QuestionDialogs, EveryKindDraws) {
    test::HeadlessGui gui({1000, 700});
    // Starts at 1 because is_none() has to stay false below, which rules out alternative 0.
    for (std::size_t k = 1; k < std::variant_size_v<Modal::Kind>; ++k) {
        SCOPED_TRACE(k);
        Modal m;
        // Default-constructs kind k.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((k == I ? (m.kind.emplace<I>(), 0) : 0), ...);
        }
        (std::make_index_sequence<std::variant_size_v<Modal::Kind>>{});
        // The same modal is drawn twice, first without annotation details and then with them, so
        // both states of the input are covered.
        for (int i = 0; i < 2; ++i) {
            ImGui::NewFrame();
            host::Frame f;
            // Filled anew in each pass because show_modal receives it by move.
            dialogs::DialogInputs in;
            in.display_name = "a.pdf";
            if (i == 1)
                in.annotation = dialogs::AnnotationDetailsText{"Text", ""};
            auto r = dialogs::show_modal(f, m, std::move(in));
            // Render also ends the frame, which ImGui requires before the next NewFrame.
            ImGui::Render();
            EXPECT_TRUE(r.is<ModalAction::None>());
            EXPECT_FALSE(m.is_none());
        }
    }
}

// The confirm button keeps its fill (accent, or danger) with its label in `on_accent` also
// under the pointer and while pressed; ImGui's hover fill of the theme (pale grey) made the
// password prompt's "Öffnen" look disabled.
TEST(QuestionDialogs, ConfirmButtonKeepsItsFill) {
    struct Case {
        const char *name;
        bool danger;
        bool pointer_over;
        bool pressed;
    };
    const Case cases[] = {
        {"resting", false, false, false},
        {"under the pointer", false, true, false},
        {"held", false, true, true},
        {"danger under the pointer", true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::HeadlessGui gui({800, 600}, true);
        ImGuiIO &io = ImGui::GetIO();
        const host::Palette &pal = host::palette(false);
        // Overwritten by each call of the lambda below, so the checks see the state of the last
        // frame.
        ImVec2 min, max;
        ImDrawList *list = nullptr;
        auto frame = [&] {
            ImGui::NewFrame();
            // Position and size are fixed so that the button stays where the first frame measured
            // it and the pointer still hits it later.
            ImGui::SetNextWindowPos({100, 100});
            ImGui::SetNextWindowSize({400, 200});
            ImGui::Begin("dialog", nullptr, ImGuiWindowFlags_NoDecoration);
            host::Frame f;
            (void)dialogs::dialog_button_row(f, pal, "Öffnen", c.danger);
            // These calls refer to the item submitted last, so they must directly follow the
            // button row.
            min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            // The list belongs to the window and is refilled when the window begins again, so it
            // can still be read after End as long as no new frame starts.
            list = ImGui::GetWindowDrawList();
            ImGui::End();
            ImGui::EndFrame();
        };
        // This frame only finds out where the button lies; the pointer is placed at its centre
        // afterwards.
        frame();
        if (c.pointer_over)
            io.MousePos = {(min.x + max.x) / 2, (min.y + max.y) / 2};
        io.MouseDown[0] = c.pressed;
        // Two frames, so that hover and press have settled before the vertices are read.
        frame();
        frame();
        EXPECT_GE(max.x - min.x, 96.0f);
        EXPECT_GE(max.y - min.y, 30.0f);
        const ImU32 fill = (c.danger ? pal.danger : pal.accent).u32();
        const ImU32 pale = host::hovered_fill(false).u32();
        int filled = 0, paled = 0, labelled = 0;
        // Counts vertices inside the button by their exact packed colour, alpha included. Fill and
        // label both end up in this buffer, so no pixels need to be rendered.
        for (const ImDrawVert &v : list->VtxBuffer) {
            if (v.pos.x < min.x || v.pos.y < min.y || v.pos.x > max.x || v.pos.y > max.y)
                continue;
            filled += v.col == fill;
            paled += v.col == pale;
            labelled += v.col == pal.on_accent.u32();
        }
        EXPECT_GT(filled, 0);
        // A single vertex in the pale hover colour is enough to fail.
        EXPECT_EQ(paled, 0);
        EXPECT_GT(labelled, 0);
    }
}

// A confirm label wider than the button ("Verschlüsseln" in bold) widens it; the row still
// ends at the dialog's right edge instead of being cut off there.
TEST(QuestionDialogs, ButtonRowEndsInsideTheDialog) {
    for (const char *label : {"Öffnen", "Verschlüsseln", "Seitengröße übernehmen"}) {
        SCOPED_TRACE(label);
        test::HeadlessGui gui({800, 600}, true);
        float left = 0, right = 0, confirm_left = 0, confirm_right = 0;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({100, 100});
        ImGui::SetNextWindowSize({380, 200});
        ImGui::Begin("dialog", nullptr, ImGuiWindowFlags_NoDecoration);
        // The content region is given relative to the window, while item rectangles are in screen
        // coordinates, hence the added window position.
        left = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMin().x;
        right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        host::Frame f;
        (void)dialogs::dialog_button_row(f, host::palette(false), label, false);
        confirm_left = ImGui::GetItemRectMin().x;
        confirm_right = ImGui::GetItemRectMax().x;
        ImGui::End();
        ImGui::EndFrame();
        // Holds in both directions: the button may neither pass the content edge nor stop more
        // than a pixel short of it.
        EXPECT_NEAR(confirm_right, right, 1.0f);
        EXPECT_GE(confirm_right - confirm_left, 96.0f);
        EXPECT_GT(confirm_left, left + 96.0f); // "Abbrechen" fits before it
    }
}

} // namespace
