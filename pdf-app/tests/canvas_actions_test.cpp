// What the frame does with the actions the canvas and panels hand back.
#include <gtest/gtest.h>

#include <imgui.h>

#include "app/app.hpp"
#include "support/app_probe.hpp"
#include "support/fake_engine.hpp"
#include "support/scripted_dialogs.hpp"

using engine::EngineCommand;

namespace {

// The app keeps pointers to the fakes, so they are declared before it and destroyed after it. The
// tab gets document id 1, which the dialog test expects to find in the modal.
struct Fixture {
    test::FakeEngine fake;
    test::FakeTextures textures;
    test::ScriptedDialogs file_dialogs;
    app::App app;
    Fixture() {
        app.engine = fake.handle();
        app.texture_store = &textures;
        app.file_dialogs = &file_dialogs;
        app.add_document_tab(1, test::summary_of(3));
    }
};

using test::toast_texts;

} // namespace

TEST(CanvasActions, TwoActionsOfAFrameInOrder) {
    Fixture f;
    f.fake.respond([](EngineCommand &c) {
        if (auto *e = test::as<EngineCommand::Edit>(c))
            e->reply.send(engine::fail("Seite fehlt"));
    });
    // The list is filled through push_canvas_action and then moved into the app, as one frame's
    // worth of actions.
    canvas::CanvasActions list;
    canvas::push_canvas_action(list,
                               canvas::CanvasAction::Edit{engine::EditCommand::Stamp{"X", 0}});
    canvas::push_canvas_action(list, canvas::CanvasAction::ReportError{"danach"});
    // The refused edit has to raise its toast before the second action is carried out, although
    // its answer travels through a reply channel. Otherwise "danach" would come first.
    f.app.carry_out_canvas_actions(std::move(list), std::nullopt);
    f.fake.stop();
    EXPECT_EQ(toast_texts(f.app), (std::vector<std::string>{"Stempel: Seite fehlt", "danach"}));
}

TEST(CanvasActions, EditReachesTheEngineAndRefreshesTheTab) {
    Fixture f;
    // Filled from inside the responder, which holds it by reference, so the fake is stopped before
    // the vector is read.
    std::vector<std::size_t> kinds;
    f.fake.respond([&](EngineCommand &c) {
        if (auto *e = test::as<EngineCommand::Edit>(c)) {
            kinds.push_back(e->edit.kind_index());
            auto s = test::summary_of(3);
            s.modified = true;
            e->reply.send(s);
        }
    });
    // Set beforehand so the test can see that a successful edit clears it. The refused edit in the
    // next test must leave the same selection alone.
    f.app.tabs[0].selection = canvas::TextSelection{0, 1, 2};
    f.app.carry_out_canvas_action(
        canvas::CanvasAction::Edit{engine::EditCommand::Highlight{{{1, 2, 3, 4}}, 0}},
        std::nullopt);
    f.fake.stop();
    ASSERT_EQ(kinds.size(), 1u);
    // The flag was set only in the summary sent as the reply, so finding it here shows that the
    // tab took over that summary.
    EXPECT_TRUE(f.app.tabs[0].summary.modified);
    EXPECT_FALSE(f.app.tabs[0].selection);
}

TEST(CanvasActions, RefusedEditKeepsDocumentSelectionAndObject) {
    Fixture f;
    f.fake.respond([](EngineCommand &c) {
        if (auto *e = test::as<EngineCommand::Edit>(c))
            e->reply.send(engine::fail("Seite ist gesperrt"));
    });
    // A reference into the tab list, usable here because the test opens and closes no tab while
    // holding it.
    auto &tab = f.app.tabs[0];
    tab.selection = canvas::TextSelection{0, 1, 2};
    tab.selected_object = canvas::ObjectSelection{0, {3}};
    // Gives the page an entry in chars, so that dropping page data after a refused edit would be
    // noticed below.
    tab.chars[0] = {{U'a', 0, 0, 5, 5}};
    f.app.carry_out_canvas_action(
        canvas::CanvasAction::Edit{engine::EditCommand::Highlight{{{1, 2, 3, 4}}, 0}},
        std::nullopt);
    f.fake.stop();
    EXPECT_EQ(toast_texts(f.app), (std::vector<std::string>{"Markierung: Seite ist gesperrt"}));
    EXPECT_TRUE(f.app.toasts.back().is_error);
    EXPECT_TRUE(tab.selection);
    EXPECT_TRUE(tab.selected_object);
    EXPECT_TRUE(tab.chars.contains(0));
    EXPECT_FALSE(tab.summary.modified);
}

TEST(CanvasActions, TextEntriesAndTheirWindowPosition) {
    Fixture f;
    // Only notes start with this text. The PlaceText entry below must still start empty.
    f.app.prefs.settings.note_text = "Bitte prüfen";
    using A = canvas::CanvasAction;
    f.app.carry_out_canvas_action(A::PlaceText{2, {100, 700}}, std::nullopt);
    ASSERT_TRUE(f.app.text_entry);
    // Without a window position the entry opens at (208, 208). With one it opens 8 further right
    // and down, so {300, 40} gives (308, 48). This is separate from pos, which keeps the page
    // coordinates of the action.
    EXPECT_EQ(f.app.text_entry_pos, (engine::Point{208, 208}));
    EXPECT_EQ(f.app.text_entry->text, "");
    EXPECT_FALSE(f.app.text_entry->paths);
    EXPECT_EQ(f.app.text_entry->page, 2u);
    EXPECT_EQ(f.app.text_entry->pos, (engine::Point{100, 700}));
    EXPECT_FALSE(f.app.text_entry->is_note);
    EXPECT_TRUE(f.app.text_entry->focus_once);

    // Text that was typed but not confirmed. Placing a note replaces the whole entry, so none of
    // it may show up in the new one.
    f.app.text_entry->text = "nicht bestätigt";
    f.app.carry_out_canvas_action(A::PlaceNote{1, {5, 6}}, std::array<float, 2>{300, 40});
    EXPECT_EQ(f.app.text_entry_pos, (engine::Point{308, 48}));
    EXPECT_EQ(f.app.text_entry->text, "Bitte prüfen");
    EXPECT_TRUE(f.app.text_entry->is_note);
    EXPECT_EQ(f.app.text_entry->page, 1u);

    f.app.prefs.settings.note_text.clear();
    f.app.carry_out_canvas_action(A::PlaceNote{1, {5, 6}}, std::nullopt);
    EXPECT_EQ(f.app.text_entry->text, "");

    // Editing existing text fills in the old text and the object paths to change. The presence of
    // paths is what sets this entry apart from newly placed text, where it is empty.
    f.app.carry_out_canvas_action(A::EditText{{{3}, {4, 1}}, "Alt", 0}, std::nullopt);
    EXPECT_EQ(f.app.text_entry->text, "Alt");
    ASSERT_TRUE(f.app.text_entry->paths);
    EXPECT_EQ(*f.app.text_entry->paths, (std::vector<engine::ObjectPath>{{3}, {4, 1}}));
    // The action carries no page position, so pos has to be back at zero and not keep the note's
    // (5, 6).
    EXPECT_EQ(f.app.text_entry->pos, (engine::Point{0, 0}));
    EXPECT_FALSE(f.app.text_entry->is_note);
    EXPECT_TRUE(f.app.text_entry->focus_once);
}

TEST(CanvasActions, QuestionsReplaceThePendingDialog) {
    Fixture f;
    using A = canvas::CanvasAction;
    // An unrelated dialog is already open, so the redaction question has to take its place.
    f.app.open_modal(app::Modal::About{});
    f.app.carry_out_canvas_action(A::ConfirmRedact{1, {10, 20, 30, 40}}, std::nullopt);
    // Points into the modal, so it is read completely before the next action replaces the dialog.
    const auto *r = f.app.modal.get<app::Modal::RedactConfirm>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->page, 1u);
    EXPECT_EQ(r->rect, (engine::Rect{10, 20, 30, 40}));
    // The question is tied to the id of the tab's document, not to its index in the tab list,
    // which would be 0.
    EXPECT_EQ(f.app.modal.doc, std::optional<engine::DocId>(1));

    f.app.carry_out_canvas_action(A::OpenAnnotation{2, 7}, std::nullopt);
    const auto *d = f.app.modal.get<app::Modal::AnnotationDetails>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->page, 2u);
    EXPECT_EQ(d->index, 7u);
}

TEST(CanvasActions, CopyPutsTheTextOnTheClipboard) {
    Fixture f;
    // The clipboard functions of ImGui need a current context, and this test runs no window that
    // would have created one.
    ImGuiContext *ctx = ImGui::CreateContext();
    f.app.carry_out_canvas_action(canvas::CanvasAction::CopyText{"Trace-based"}, std::nullopt);
    EXPECT_STREQ(ImGui::GetClipboardText(), "Trace-based");
    // The clipboard text belongs to ImGui, so it is compared before the context goes away. The
    // toasts live in the app and can still be read afterwards.
    ImGui::DestroyContext(ctx);
    EXPECT_EQ(toast_texts(f.app), (std::vector<std::string>{"Kopiert"}));
    EXPECT_FALSE(f.app.toasts.back().is_error);
}

TEST(CanvasActions, NotifyAndRecognitionStart) {
    Fixture f;
    std::vector<std::uint64_t> recognised;
    // Replaces the start of the recognition with a recorder, so the test sees which pages were
    // requested without running a job.
    f.app.ocr.spawn = [&](ocr::OcrJob job) { recognised = job.pages; };
    f.app.carry_out_canvas_action(canvas::CanvasAction::Notify{"Hinweis"}, std::nullopt);
    f.app.carry_out_canvas_action(canvas::CanvasAction::StartOcr{{0, 1}}, std::nullopt);
    // Starting the recognition adds no toast of its own. Its feedback is the progress dialog.
    EXPECT_EQ(toast_texts(f.app), (std::vector<std::string>{"Hinweis"}));
    // The recognition of both pages starts, with its progress dialog.
    EXPECT_EQ(recognised, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_NE(f.app.modal.get<app::Modal::OcrProgress>(), nullptr);
}
