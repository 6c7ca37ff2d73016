/*
 * Pins down how a modal dialog ends: whether it stays open after a dismissal, a close flag or an
 * answer from its body, and which ModalAction the frame gets back. The first two tests hand
 * made-up flags straight to dialogs::finish_modal; the others draw dialogs through
 * dialogs::show_modal in a headless ImGui context and feed them keys, clicks and text. Both routes
 * change the Modal they are given, so m.is_none() after a call tells whether it closed, and the
 * returned action tells why.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include "app/app.hpp"
#include "dialogs/modal_frame.hpp"
#include "support/headless_gui.hpp"

using app::Modal;
using app::ModalAction;

namespace {

// A name without a branch, "none" included, gives an empty Modal, so a new table row needs its
// branch here first.
app::Modal kind_named(const std::string &name) {
    if (name == "busy")
        return Modal::ImagesToPdfBusy{};
    if (name == "update")
        return Modal::UpdateAvailable{};
    if (name == "request running")
        return Modal::RequestRunning{"Speichern"};
    // Running and failed recognition share one type; the text in it marks the failed state, and
    // only that state can be dismissed in the tables below. Printing works the same way.
    if (name == "ocr running")
        return Modal::OcrProgress{};
    if (name == "ocr failed")
        return Modal::OcrProgress{"kaputt"};
    if (name == "print running")
        return Modal::PrintProgress{};
    if (name == "print failed")
        return Modal::PrintProgress{"kaputt"};
    if (name == "password")
        return Modal::PasswordPrompt{"/t/a.pdf"};
    if (name == "close question")
        return Modal::ConfirmClose{0, false};
    if (name == "redact")
        return Modal::RedactConfirm{};
    if (name == "changed file")
        return Modal::FileChangedOnDisk{"/t/a.pdf", "Die Datei wurde inzwischen gekürzt"};
    return Modal{};
}

TEST(ModalFrame, DismissalAndResultPerKind) {
    // None means nothing to report, Closed that the dialog went away without an answer, Body that
    // the action written by the body was passed on.
    enum class Result { None, Closed, Body };
    struct Case {
        const char *kind;
        bool dismissed;   // Escape or a backdrop click
        bool body_close;  // the body set the close flag
        bool body_action; // the body wrote an action
        bool stays_open;
        Result result;
    };
    const Case cases[] = {
        {"none", true, false, false, false, Result::None},
        {"password", true, false, false, false, Result::Closed},
        {"close question", true, false, false, false, Result::Closed},
        // Escape or a click beside the question writes nothing: the same as "Abbrechen".
        {"changed file", true, false, false, false, Result::Closed},
        {"redact", false, false, false, true, Result::None},
        {"busy", true, false, false, true, Result::None},
        {"update", true, false, false, true, Result::None},
        // The window of a running request goes only when its reply has been taken.
        {"request running", true, false, false, true, Result::None},
        {"ocr running", true, false, false, true, Result::None},
        {"ocr failed", true, false, false, false, Result::Closed},
        {"print running", true, false, false, true, Result::None},
        {"print failed", true, false, false, false, Result::Closed},
        // A close flag of the body is obeyed even where dismissal is refused.
        {"busy", false, true, false, false, Result::Closed},
        // Confirm and cancel in one frame: the action stays.
        {"redact", true, true, true, false, Result::Body},
        {"password", false, true, true, false, Result::Body},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.dismissed ? " dismissed" : "") +
                     (c.body_close ? " body-close" : "") + (c.body_action ? " action" : ""));
        Modal m = kind_named(c.kind);
        // Error stands for whatever a body might write. It differs from both None and Closed, so
        // the switch below can tell that this very action came through.
        ModalAction slot = c.body_action ? ModalAction{ModalAction::Error{"x"}} : ModalAction{};
        auto r = dialogs::finish_modal(m, c.body_close, std::move(slot), c.dismissed);
        // Read from the modal itself, not from the action: a dialog that closes must be emptied as
        // well as reported.
        EXPECT_EQ(!m.is_none(), c.stays_open);
        switch (c.result) {
        case Result::None:
            EXPECT_TRUE(r.is<ModalAction::None>());
            break;
        case Result::Closed:
            EXPECT_TRUE(r.is<ModalAction::Closed>());
            break;
        case Result::Body:
            EXPECT_TRUE(r.is<ModalAction::Error>());
            break;
        }
    }
}

// The modal carries the stamp and the document id; finish_modal copies them into an Edit or
// CloseTab answer as `bound` and `doc`. "Stamped without a tab" comes out bound with an empty doc,
// which stays distinct from an unbound answer.
TEST(ModalFrame, EditsAndClosesAreBoundToTheStampedTab) {
    struct Case {
        const char *name;
        bool stamped;
        std::optional<engine::DocId> doc;
        ModalAction answer;
    };
    const Case cases[] = {
        {"edit stamped", true, 4, ModalAction::Edit{engine::EditCommand::Repair{}}},
        {"close stamped", true, 4, ModalAction::CloseTab{0, false, false}},
        {"stamped without a tab", true, std::nullopt, ModalAction::CloseTab{}},
        {"unstamped", false, std::nullopt, ModalAction::Edit{engine::EditCommand::Repair{}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One kind serves all rows, since the binding depends on the stamp and not on the kind of
        // dialog.
        Modal m = Modal::RedactConfirm{};
        m.stamped = c.stamped;
        m.doc = c.doc;
        auto r = dialogs::finish_modal(m, true, c.answer, false);
        // The answer is either an Edit or a CloseTab. If it is neither, the assertion below stops
        // the test before the null pointer is read.
        if (auto *e = r.get<ModalAction::Edit>()) {
            EXPECT_EQ(e->bound, c.stamped);
            EXPECT_EQ(e->doc, c.doc);
        } else {
            auto *t = r.get<ModalAction::CloseTab>();
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->bound, c.stamped);
            EXPECT_EQ(t->doc, c.doc);
        }
    }
}

// A window-less ImGui context: enough to lay out and click the dialogs.
struct Gui {
    // Built anew for each case, so that popups and mouse state of one case do not reach the next.
    test::HeadlessGui gui{{1000, 700}};
    // Runs one complete ImGui frame and returns what the dialog reported in it. Keys arrive as
    // host events through the argument, while mouse state and typed characters are set in ImGui's
    // IO before the call, because NewFrame reads them there.
    ModalAction frame(Modal &m, std::vector<host::Event> events = {}) {
        ImGui::NewFrame();
        host::Frame f;
        f.events = std::move(events);
        auto r = dialogs::show_modal(f, m, dialogs::DialogInputs{});
        ImGui::Render();
        return r;
    }
};

host::Event escape() {
    return host::KeyEvent{.key = host::Key::Escape, .pressed = true};
}

TEST(ModalFrame, EscapeAndBackdropInAWindow) {
    struct Case {
        const char *kind;
        bool backdrop; // else Escape
        bool closes;
    };
    // "busy" refuses both ways out, and "ocr running" and "ocr failed" differ under the same key.
    const Case cases[] = {{"password", false, true},   {"close question", false, true},
                          {"redact", true, true},      {"busy", false, false},
                          {"busy", true, false},       {"ocr running", false, false},
                          {"ocr failed", false, true}, {"update", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.backdrop ? " backdrop" : " escape"));
        Gui gui;
        Modal m = kind_named(c.kind);
        for (int i = 0; i < 3; ++i) // let the popup settle its size
            EXPECT_TRUE(gui.frame(m).is<ModalAction::None>());
        ModalAction r;
        if (c.backdrop) {
            ImGuiIO &io = ImGui::GetIO();
            // Close to the top left corner of the 1000 × 700 area, outside the dialog, so the
            // click lands on the backdrop.
            io.MousePos = {5, 5};
            // A click needs two frames, one that sees the button down and one that sees it up. The
            // result of the first is dropped, so Closed has to be reported in the frame of the
            // release.
            io.MouseDown[0] = true;
            gui.frame(m);
            io.MouseDown[0] = false;
            r = gui.frame(m);
        } else {
            r = gui.frame(m, {escape()});
        }
        EXPECT_EQ(m.is_none(), c.closes);
        EXPECT_EQ(r.is<ModalAction::Closed>(), c.closes);
        // The next frame draws nothing and reports nothing.
        if (c.closes)
            EXPECT_TRUE(gui.frame(m, {escape()}).is<ModalAction::None>());
    }
}

} // namespace

namespace {

// The watermark dialog opens with its text field ready for typing: letters typed right away
// go into the text, without a click into the field first.
TEST(ModalFrame, WatermarkTextFieldHasTheKeyboardOnOpen) {
    Gui gui;
    Modal m = Modal::Watermark{};
    for (int i = 0; i < 3; ++i)
        gui.frame(m);
    // ImGui sets this flag while a text field is active, so it shows the focus before a letter is
    // typed.
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    ImGui::GetIO().AddInputCharactersUTF8("GEHEIM");
    // Queued characters are taken up by a later NewFrame, so the text can hold them only after
    // another frame has run.
    gui.frame(m);
    gui.frame(m);
    const auto *w = m.get<Modal::Watermark>();
    ASSERT_NE(w, nullptr);
    // Searched for rather than compared, so a text already in the field may surround the typed
    // letters.
    EXPECT_NE(w->text.find("GEHEIM"), std::string::npos) << w->text;
}

} // namespace
