// The menu bar in a window-less ImGui context: menus open on a click on their title, entries
// act and close the menus, check boxes keep them open, disabled entries do nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <mutex>

#include <imgui.h>

#include "app/app.hpp"
#include "app/bar_actions.hpp"
#include "host/theme.hpp"
#include "panels/menus.hpp"
#include "support/fake_engine.hpp"
#include "support/headless_gui.hpp"
#include "support/scripted_dialogs.hpp"

using engine::EngineCommand;

namespace {

// Drives the menu bar by label instead of by coordinates. Each frame records where the entries
// were drawn, and find, hover and click work from that record, so a frame must have been drawn
// before the first click.
struct Gui {
    panels::EntryRects rects;
    host::Frame last;

    test::HeadlessGui gui{{1440, 920}};
    // The sink points at rects, a member of this object, so it must not stay registered after the
    // object is gone.
    ~Gui() { panels::set_entry_rect_sink(nullptr); }

    // One frame: the "menu" panel as the frame lays it out, then the bar in it.
    void frame(app::App &a) {
        // Emptied first, so that shown and find answer for the latest frame alone. An entry of a
        // menu that has closed is no longer found.
        rects.clear();
        panels::set_entry_rect_sink(&rects);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1440, 28});
        ImGui::Begin("menu", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::End();
        // Commands are kept for one frame only. A test that wants those of a click has to read
        // last before it draws again.
        last = host::Frame{};
        app::menu_panel(a, last);
        ImGui::Render();
        panels::set_entry_rect_sink(nullptr);
    }

    bool shown(std::string_view label) const { return find(label).has_value(); }

    // Matches a part of the text and returns the centre of the first hit in drawing order. "Seite"
    // also fits "Seitenleiste", so a label must be long enough to be unique among the entries
    // drawn.
    std::optional<ImVec2> find(std::string_view label) const {
        for (const auto &[text, r] : rects)
            if (text.find(label) != std::string::npos)
                return ImVec2{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
        return std::nullopt;
    }

    void hover(app::App &a, std::string_view label, int frames = 3) {
        auto p = find(label);
        // A failed assertion leaves this function only. click then goes on and presses wherever
        // the pointer was before.
        ASSERT_TRUE(p) << "not drawn: " << label;
        ImGui::GetIO().MousePos = *p;
        // ImGui finds the window under the pointer from what the previous frame drew, so a moved
        // pointer needs more than one frame to take effect. Sub-menus get more frames from the
        // caller.
        for (int i = 0; i < frames; ++i)
            frame(a);
    }

    // Moves over the entry, presses and releases; the frame of the release is the last one.
    void click(app::App &a, std::string_view label) {
        hover(a, label, 2);
        // Press and release are each given their own frame, because ImGui notices a click by
        // comparing the button with the frame before. Both within one frame would go unseen.
        ImGui::GetIO().MouseDown[0] = true;
        frame(a);
        ImGui::GetIO().MouseDown[0] = false;
        frame(a);
    }
};

// The fakes are declared before app, which keeps a handle or pointers to them. Members are
// destroyed in reverse order, so app goes first.
struct Fixture {
    test::FakeEngine fake;
    test::FakeTextures textures;
    test::ScriptedDialogs file_dialogs;
    app::App app;
    std::mutex mutex;
    std::vector<engine::EditCommand> edits;

    Fixture() {
        app.engine = fake.handle();
        app.texture_store = &textures;
        app.file_dialogs = &file_dialogs;
    }
    // Must be called before the action under test, or the edit finds no responder. Commands other
    // than Edit get no reply here.
    void answer_edits() {
        fake.respond([this](EngineCommand &c) {
            // The mutex guards edits, since the responder need not run on the test's own thread.
            std::lock_guard lock(mutex);
            if (auto *e = test::as<EngineCommand::Edit>(c)) {
                edits.push_back(e->edit);
                // The reply has the same page count as the opened document and is marked as
                // modified, like the state after a successful edit that neither adds nor removes a
                // page.
                auto s = test::summary_of(3);
                s.modified = true;
                e->reply.send(s);
            }
        });
    }
};

} // namespace

TEST(MenuBarGui, TitlesLeftToRight) {
    Gui gui;
    app::App a;
    gui.frame(a);
    const char *titles[] = {"Datei",     "Bearbeiten", "Seite", "Ansicht",
                            "Werkzeuge", "Extras",     "Hilfe"};
    // Starts left of the window, so the first title passes at any place inside it. After that each
    // centre must lie further right than the one before.
    float x = -1;
    for (const char *t : titles) {
        SCOPED_TRACE(t);
        auto p = gui.find(t);
        ASSERT_TRUE(p);
        EXPECT_GT(p->x, x);
        // The bar is 28 points high, so a title below that would be outside its row.
        EXPECT_LT(p->y, 28.0f);
        x = p->x;
    }
    // No menu is open before a click.
    EXPECT_FALSE(gui.shown("Beenden"));
}

TEST(MenuBarGui, EntryActsAndClosesTheMenu) {
    Gui gui;
    Fixture f;
    f.answer_edits();
    f.app.add_document_tab(1, test::summary_of(3));
    gui.frame(f.app);
    gui.click(f.app, "Seite");
    ASSERT_TRUE(gui.shown("Rechts drehen"));
    gui.click(f.app, "Rechts drehen");
    // The entry acts in the frame of the release, in which the menu may still be drawn. One more
    // frame makes the record show it closed.
    gui.frame(f.app);
    // The edits are read below without the mutex, so the responder has to be finished first.
    f.fake.stop();
    ASSERT_EQ(f.edits.size(), 1u);
    const auto *rot = std::get_if<engine::EditCommand::RotatePages>(&f.edits[0].kind);
    ASSERT_NE(rot, nullptr);
    EXPECT_EQ(rot->quarter_turns, 1);
    // No pages were selected, so the rotation goes to the single page with index 0.
    EXPECT_EQ(rot->pages, (std::vector<std::uint64_t>{0}));
    EXPECT_FALSE(gui.shown("Rechts drehen"));
    EXPECT_EQ(f.app.tabs[0].last_action, std::optional<std::string>("Seiten drehen"));
}

TEST(MenuBarGui, ChoiceInTheSubMenuClosesTheWholeChain) {
    char tmpl[] = "/tmp/lumora-menu-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    std::filesystem::create_directories(dir / "b");
    std::ofstream(dir / "bericht.pdf") << "%PDF-1.4\n";
    std::ofstream(dir / "b" / "bericht.pdf") << "%PDF-1.4\n";

    Gui gui;
    Fixture f;
    // Two entries with the same text: the second one is chosen, not the first.
    f.app.prefs.recent = {dir / "bericht.pdf", dir / "b" / "bericht.pdf"};
    gui.frame(f.app);
    gui.click(f.app, "Datei");
    // Resting on the entry opens the sub-menu. Six frames instead of three give it time to appear
    // and be recorded.
    gui.hover(f.app, "Zuletzt", 6);
    std::optional<ImVec2> second;
    int seen = 0;
    // find would return the first of the two equal labels, so the exact matches are counted and
    // the second one's centre is taken. For the same reason click cannot be used below, and its
    // steps are written out.
    for (const auto &[text, r] : gui.rects)
        if (text == "bericht.pdf" && ++seen == 2)
            second = ImVec2{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    ASSERT_TRUE(second);
    ImGuiIO &io = ImGui::GetIO();
    // Along the sub-menu's own row, so that the pointer does not cross the other entries.
    io.MousePos = {second->x, gui.find("Zuletzt")->y};
    gui.frame(f.app);
    io.MousePos = *second;
    gui.frame(f.app);
    gui.frame(f.app);
    io.MouseDown[0] = true;
    gui.frame(f.app);
    io.MouseDown[0] = false;
    gui.frame(f.app);
    gui.frame(f.app);
    ASSERT_EQ(f.app.pending_opens.size(), 1u);
    // Both entries show the same file name, so only the full path proves which one was chosen.
    EXPECT_EQ(f.app.pending_opens[0].path, dir / "b" / "bericht.pdf");
    EXPECT_FALSE(gui.shown("bericht.pdf"));
    EXPECT_FALSE(gui.shown("Zuletzt"));
    std::filesystem::remove_all(dir);
}

TEST(MenuBarGui, CheckBoxLeavesTheMenuOpen) {
    Gui gui;
    app::App a;
    gui.frame(a);
    gui.click(a, "Ansicht");
    gui.click(a, "Seitenleiste");
    gui.frame(a);
    // The side bar is on by default, so one click switches it off.
    EXPECT_FALSE(a.prefs.show_left);
    EXPECT_TRUE(gui.shown("Seitenleiste"));

    // The dark scheme is installed at once.
    gui.click(a, "Dunkles Design");
    gui.frame(a);
    EXPECT_TRUE(a.prefs.dark);
    EXPECT_TRUE(gui.shown("Dunkles Design"));
    // Compares the style live in the ImGui context with the dark theme, because the preference
    // alone would not prove that the colours were installed.
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    const ImVec4 want = host::theme_style(true).Colors[ImGuiCol_WindowBg];
    EXPECT_EQ(bg.x, want.x);
    EXPECT_EQ(bg.z, want.z);
}

TEST(MenuBarGui, DisabledEntryIgnoresClicks) {
    Gui gui;
    Fixture f;
    gui.frame(f.app);
    gui.click(f.app, "Datei");
    // The two trailing blanks keep the search from matching a longer label in which another word
    // follows after a single blank. Saving is disabled because the fixture has no document.
    gui.click(f.app, "Speichern  ");
    gui.frame(f.app);
    EXPECT_TRUE(f.file_dialogs.save_requests.empty());
    EXPECT_TRUE(f.app.modal.is_none());
    // Nothing closed the menu.
    EXPECT_TRUE(gui.shown("Beenden"));

    // "Beenden" works without a document and asks the window to close.
    gui.click(f.app, "Beenden");
    // Read straight after the click: the command belongs to the frame of the release, and another
    // frame would reset last.
    ASSERT_EQ(gui.last.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<host::CloseCommand>(gui.last.commands[0]));
}

TEST(MenuBarGui, ExtrasWithoutADocument) {
    Gui gui;
    app::App a;
    int launches = 0;
    // Counts the calls instead of starting a program. The empty status means success, which is why
    // the toast below must not be an error.
    a.launcher = [&](const std::vector<std::string> &) -> engine::Status {
        ++launches;
        return {};
    };
    gui.frame(a);
    gui.click(a, "Extras");
    // This entry needs a document, so the click does nothing and the menu stays open. The next
    // entry can be clicked without opening it again.
    gui.click(a, "Wasserzeichen");
    gui.frame(a);
    EXPECT_TRUE(a.modal.is_none());
    ASSERT_TRUE(gui.shown("Standard-PDF-Programm"));
    gui.click(a, "Standard-PDF-Programm");
    gui.frame(a);
    EXPECT_EQ(launches, 1);
    ASSERT_EQ(a.toasts.size(), 1u);
    EXPECT_FALSE(a.toasts[0].is_error);
    EXPECT_FALSE(gui.shown("Standard-PDF-Programm"));
}

TEST(MenuBarGui, CopyTheSelectedText) {
    Gui gui;
    app::App a;
    a.tabs.emplace_back(1, test::summary_of(1));
    auto &tab = a.tabs[0];
    tab.chars[0] = {{U'a', 0, 0, 5, 10}, {U'b', 5, 0, 10, 10}, {U'c', 10, 0, 15, 10}};
    // The last two numbers are the first and last character, both included: 0 to 1 takes "a" and
    // "b" and leaves out "c".
    tab.selection = canvas::TextSelection{0, 0, 1};
    gui.frame(a);
    gui.click(a, "Bearbeiten");
    gui.click(a, "Auswahl kopieren");
    EXPECT_STREQ(ImGui::GetClipboardText(), "ab");
    ASSERT_EQ(a.toasts.size(), 1u);
    EXPECT_EQ(a.toasts[0].text, "Kopiert");

    // Without a selection the entry stays disabled.
    tab.selection.reset();
    // The toast of the first copy is removed, so that an empty list afterwards proves the second
    // click did nothing.
    a.toasts.clear();
    gui.frame(a);
    gui.click(a, "Bearbeiten");
    gui.click(a, "Auswahl kopieren");
    EXPECT_TRUE(a.toasts.empty());
}
