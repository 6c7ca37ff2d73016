#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "document/document.hpp"
#include "document/document_testing.hpp"
#include "edit_session.hpp"
#include "edits/dispatch.hpp"
#include "edits/edit_testing.hpp"
#include "fresh_engine.hpp"
#include "kinds/edits.hpp"
#include "query_helpers.hpp"

namespace {

using namespace test;
using engine::EditCommand;

// The document's bytes with the trailer's file identifier masked: PDFium makes a new one on
// every save, everything else must be equal.
std::string masked_bytes(engine::DocId id) {
    auto bytes = bytes_wait(id);
    EXPECT_TRUE(bytes);
    if (!bytes)
        return {};
    static const std::regex id_entry(R"(/ID\s*\[[^\]]*\])");
    return std::regex_replace(std::string(bytes->begin(), bytes->end()), id_entry, "/ID[]");
}

// What an encrypted document shows: its page sizes and the pixels of every page. (Its bytes
// differ on every save, the encryption salts them.)
std::string shown_state(engine::DocId id) {
    auto s = summary_wait(id);
    EXPECT_TRUE(s);
    if (!s)
        return {};
    std::string out;
    for (std::uint64_t i = 0; i < s->page_count; ++i) {
        auto bmp = render_wait(id, i, 0.5f);
        EXPECT_TRUE(bmp);
        if (!bmp)
            return {};
        out += fmt::format("{}x{}:", bmp->width, bmp->height);
        out.append(bmp->pixels.begin(), bmp->pixels.end());
    }
    return out;
}

// Every edit of a test goes through a stand-in for the dispatcher; cleared again afterwards.
class EditEntry : public ::testing::Test {
  protected:
    void TearDown() override { engine::testing::set_edit_hook({}); }

    // An edit that appends one blank page, so the page count tells which state a document is in.
    static engine::Status append_page(engine::OpenDocument &doc) {
        const auto &p = engine::pdf::api();
        engine::PageHandle page(p.FPDFPage_New(
            doc.document.handle(), p.FPDF_GetPageCount(doc.document.handle()), 200, 300));
        if (!page)
            return engine::fail("no page");
        return {};
    }

    // Edits that succeed by appending a page, unless the edit is a deletion: that one appends a
    // page and then fails (a half-done edit), or throws when its page list is {7}.
    static void install_page_hook() {
        engine::testing::set_edit_hook(
            [](engine::OpenDocument &doc, const EditCommand &edit) -> engine::Status {
                if (auto ok = append_page(doc); !ok)
                    return ok;
                if (const auto *del = std::get_if<EditCommand::DeletePages>(&edit.kind)) {
                    if (del->pages == engine::PageList{7})
                        throw std::runtime_error("kaputt");
                    return engine::fail("Bearbeitung misslungen");
                }
                if (const auto *pw = std::get_if<EditCommand::RemovePassword>(&edit.kind))
                    doc.password = pw->password; // a stored password the bytes do not take
                return {};
            });
    }

    static EditCommand good() { return EditCommand::RotatePages{{0}, 1}; }
    static EditCommand bad() { return EditCommand::DeletePages{{0}}; }
    static EditCommand throwing() { return EditCommand::DeletePages{{7}}; }

    // The states two runs of the same steps went through, compared step by step.
    static void expect_same_states(const std::vector<std::string> &expected,
                                   const std::vector<std::string> &actual,
                                   const std::string &steps) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(actual[i], expected[i]) << "step " << i + 1 << " (" << steps[i] << ")";
    }

    static std::uint64_t pages_of(engine::DocId id) {
        auto s = summary_wait(id);
        EXPECT_TRUE(s);
        return s ? s->page_count : 0;
    }
};

TEST_F(EditEntry, NothingToUndoOrRedo) {
    OpenDoc doc(fixture("rotation.pdf"));
    ASSERT_TRUE(doc) << doc.error();
    auto undo = engine_handle().undo(doc.id());
    ASSERT_FALSE(undo);
    EXPECT_EQ(undo.error().message(), "Nichts rückgängig zu machen");
    auto redo = engine_handle().redo(doc.id());
    ASSERT_FALSE(redo);
    EXPECT_EQ(redo.error().message(), "Nichts zu wiederholen");

    install_page_hook();
    ASSERT_TRUE(engine_handle().edit(doc.id(), good()));
    redo = engine_handle().redo(doc.id());
    ASSERT_FALSE(redo);
    EXPECT_EQ(redo.error().message(), "Nichts zu wiederholen");
    auto s = summary_wait(doc.id());
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->can_undo);
    EXPECT_FALSE(s->can_redo);
}

TEST_F(EditEntry, FailedEditLeavesTheDocumentAsBefore) {
    OpenDoc doc(fixture("tracemonkey.pdf"));
    ASSERT_TRUE(doc) << doc.error();
    const std::string before = masked_bytes(doc.id());
    ASSERT_FALSE(before.empty());

    struct Case {
        const char *name;
        bool hooked;
        EditCommand edit;
        std::string message;
    };
    const Case cases[] = {
        {"page beyond the document", false, EditCommand::RotatePages{{14}, 1}, {}},
        {"object inside a group", false, EditCommand::ChangeText{{{0, 0}}, "x", 0},
         engine::NESTED_OBJECT_REFUSAL},
        {"half-done edit", true, bad(), "Bearbeitung misslungen"},
        {"edit that throws", true, throwing(), "Interner Fehler: kaputt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hooked)
            install_page_hook();
        else
            engine::testing::set_edit_hook({});
        auto r = engine_handle().edit(doc.id(), c.edit);
        ASSERT_FALSE(r);
        if (!c.message.empty())
            EXPECT_EQ(r.error().message(), c.message);
        EXPECT_TRUE(masked_bytes(doc.id()) == before);
        auto s = summary_wait(doc.id());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->page_count, 14u);
        EXPECT_TRUE(s->modified);
        EXPECT_FALSE(s->can_undo);
        EXPECT_FALSE(s->can_redo);
    }
}

TEST_F(EditEntry, UndoKeepsTheLastFortyStates) {
    TempDir dir;
    write_file(dir / "one.pdf", make_pdf({PdfPage{}}));
    OpenDoc doc(dir / "one.pdf");
    ASSERT_TRUE(doc) << doc.error();
    install_page_hook();
    for (int i = 0; i < 41; ++i) {
        auto s = engine_handle().edit(doc.id(), good());
        ASSERT_TRUE(s) << s.error().full_text();
        EXPECT_EQ(s->page_count, std::uint64_t(2 + i));
        EXPECT_TRUE(s->can_undo);
        EXPECT_FALSE(s->can_redo);
        EXPECT_TRUE(s->modified);
    }
    // Back to the state before the second edit, not further.
    for (int i = 0; i < 40; ++i) {
        auto s = engine_handle().undo(doc.id());
        ASSERT_TRUE(s) << i << ": " << s.error().full_text();
        EXPECT_EQ(s->page_count, std::uint64_t(41 - i));
        EXPECT_EQ(s->can_undo, i < 39);
        EXPECT_TRUE(s->can_redo);
    }
    EXPECT_FALSE(engine_handle().undo(doc.id()));
    EXPECT_EQ(pages_of(doc.id()), 2u);
    // And all the way forward again.
    for (int i = 0; i < 40; ++i) {
        auto s = engine_handle().redo(doc.id());
        ASSERT_TRUE(s) << i << ": " << s.error().full_text();
        EXPECT_EQ(s->page_count, std::uint64_t(3 + i));
    }
    EXPECT_FALSE(engine_handle().redo(doc.id()));
    EXPECT_EQ(pages_of(doc.id()), 42u);

    // A failing edit with a full stack still drops the oldest snapshot: 39 remain.
    ASSERT_FALSE(engine_handle().edit(doc.id(), bad()));
    EXPECT_EQ(pages_of(doc.id()), 42u);
    int undos = 0;
    while (engine_handle().undo(doc.id()))
        ++undos;
    EXPECT_EQ(undos, 39);
    EXPECT_EQ(pages_of(doc.id()), 3u);
}

TEST_F(EditEntry, NewEditClearsRedoAndFlagsFollow) {
    TempDir dir;
    write_file(dir / "one.pdf", make_pdf({PdfPage{}}));
    struct Case {
        const char *name;
        EditCommand next;
        bool next_succeeds;
    };
    const Case cases[] = {{"successful new edit", good(), true},
                          {"failing new edit", bad(), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OpenDoc doc(dir / "one.pdf");
        ASSERT_TRUE(doc) << doc.error();
        EXPECT_FALSE(doc.summary().modified);
        install_page_hook();
        ASSERT_TRUE(engine_handle().edit(doc.id(), good()));
        ASSERT_TRUE(engine_handle().edit(doc.id(), good()));
        auto undone = engine_handle().undo(doc.id());
        ASSERT_TRUE(undone);
        EXPECT_EQ(undone->page_count, 2u);
        EXPECT_TRUE(undone->can_undo);
        EXPECT_TRUE(undone->can_redo);

        // Saving clears `modified` only; undoing to the saved state sets it again.
        auto saved = engine_handle().save(doc.id(), dir / "saved.pdf");
        ASSERT_TRUE(saved);
        EXPECT_FALSE(saved->modified);
        EXPECT_TRUE(saved->can_undo);
        EXPECT_TRUE(saved->can_redo);

        auto next = engine_handle().edit(doc.id(), c.next);
        EXPECT_EQ(bool(next), c.next_succeeds);
        auto s = summary_wait(doc.id());
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->can_redo);
        EXPECT_TRUE(s->modified);
        EXPECT_EQ(s->page_count, c.next_succeeds ? 3u : 2u);
        auto redo = engine_handle().redo(doc.id());
        ASSERT_FALSE(redo);
        EXPECT_EQ(redo.error().message(), "Nichts zu wiederholen");
        engine::testing::set_edit_hook({});
    }
}

TEST_F(EditEntry, SnapshotsCarryTheirPassword) {
    OpenDoc doc(fixture("issue6010_1.pdf"), "abc");
    ASSERT_TRUE(doc) << doc.error();
    install_page_hook();
    const std::uint64_t base = doc.summary().page_count;

    // This edit leaves a stored password that does not open the bytes.
    auto s = engine_handle().edit(doc.id(), EditCommand::RemovePassword{"falsch"});
    ASSERT_TRUE(s) << s.error().full_text();
    EXPECT_EQ(*engine_handle().password(doc.id()), std::optional<std::string>("falsch"));

    // Undo loads the snapshot with the password it was taken with, and takes that password.
    auto undone = engine_handle().undo(doc.id());
    ASSERT_TRUE(undone) << undone.error().full_text();
    EXPECT_EQ(undone->page_count, base);
    EXPECT_EQ(*engine_handle().password(doc.id()), std::optional<std::string>("abc"));

    // The redo snapshot needs "falsch", which cannot open it: the redo fails and changes nothing.
    const std::string before = shown_state(doc.id());
    auto redo = engine_handle().redo(doc.id());
    ASSERT_FALSE(redo);
    EXPECT_TRUE(shown_state(doc.id()) == before);
    auto after = summary_wait(doc.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->page_count, base);
    EXPECT_FALSE(after->can_undo);
    EXPECT_TRUE(after->can_redo);
    EXPECT_EQ(*engine_handle().password(doc.id()), std::optional<std::string>("abc"));
}

// Undo and redo keep the state they leave as the document it was and save it only when it is
// stepped back to, or when it has to go to the spill file; every state, flag and failure is the
// one that saving at every step gives.
TEST_F(EditEntry, StepsSavingLaterGiveTheStatesOfStepsSavingAtOnce) {
    const engine::Color ink{0, 0, 0, 255};
    const EditCommand edits[] = {
        EditCommand::RotatePages{{0}, 1},
        EditCommand::InsertText{"Hallo", 0, 72, 700, 12, ink, false},
        EditCommand::DeletePages{{1}},
        EditCommand::RotatePages{{1, 2}, -1},
    };
    TempDir dir;
    write_file(dir / "large.pdf", noise_image_pdf());
    struct Case {
        const char *name;
        fs::path file;
        std::optional<std::string> password;
        std::string steps; // e: the next edit, u: undo, r: redo
        bool encrypted;    // compared by what the pages show: its bytes are salted anew
        bool last_only;    // the bytes compared after the last step only (a large document)
    };
    const Case cases[] = {
        {"edits undone and redone one by one",
         fixture("tracemonkey.pdf"),
         {},
         "eeeuuurrr",
         false,
         false},
        {"back and forth, a new edit drops the way forward",
         fixture("tracemonkey.pdf"),
         {},
         "eeururuueuurr",
         false,
         false},
        {"an encrypted document", fixture("issue6010_1.pdf"), "abc", "eeuurruu", true, false},
        // The sixth undo sends a state it left to the spill file; the fifth redo comes back to it.
        {"a large document whose steps go to the spill file",
         dir / "large.pdf",
         {},
         "eeeeeeuuuuuurrrrr",
         false,
         true},
    };
    // The state's text: the summary's flags, then a hash of the bytes or of what the pages show
    // (a hash keeps the large document's states small; a difference still shows).
    auto state_text = [](const Case &c, engine::DocId id, std::uint64_t pages, bool can_undo,
                         bool can_redo, bool hashed) {
        std::string state = fmt::format("{} pages, undo {}, redo {}: ", pages, can_undo, can_redo);
        if (hashed)
            state += std::to_string(std::hash<std::string>{}(
                c.encrypted ? shown_state(id) : bytes_without_trailer_id(id)));
        return state;
    };
    auto run = [&](const Case &c) {
        OpenDoc doc(c.file, c.password);
        EXPECT_TRUE(doc) << doc.error();
        std::vector<std::string> states;
        std::size_t next_edit = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const char step = c.steps[i];
            auto r = step == 'e'   ? engine_handle().edit(doc.id(), edits[next_edit++ % 4])
                     : step == 'u' ? engine_handle().undo(doc.id())
                                   : engine_handle().redo(doc.id());
            const bool hashed = !c.last_only || i + 1 == c.steps.size();
            states.push_back(
                r ? state_text(c, doc.id(), r->page_count, r->can_undo, r->can_redo, hashed)
                  : r.error().full_text() +
                        (hashed ? std::to_string(std::hash<std::string>{}(
                                      c.encrypted ? shown_state(doc.id())
                                                  : bytes_without_trailer_id(doc.id())))
                                : std::string()));
        }
        return states;
    };
    // Saving at every step, done from outside: the document is edited in place, as the engine
    // edits its own; an edit first saves it as its undo step; undo and redo save it at once as
    // the way back and open the saved state they step to anew.
    auto saving_at_once = [&](const Case &c) {
        TempDir states_dir;
        std::size_t files = 0;
        std::optional<OpenDoc> doc;
        doc.emplace(c.file, c.password);
        EXPECT_TRUE(*doc) << doc->error();
        auto saved = [&] {
            auto bytes = bytes_wait(doc->id());
            EXPECT_TRUE(bytes);
            return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        };
        std::vector<std::string> undo, redo, states;
        std::size_t next_edit = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const char step = c.steps[i];
            const bool hashed = !c.last_only || i + 1 == c.steps.size();
            if (step == 'e') {
                // A failed edit is undone by the engine itself, from the snapshot it took.
                std::string before = saved();
                redo.clear();
                auto r = engine_handle().edit(doc->id(), edits[next_edit++ % 4]);
                if (r)
                    undo.push_back(std::move(before));
                states.push_back(
                    r ? state_text(c, doc->id(), r->page_count, true, false, hashed)
                      : r.error().full_text() +
                            (hashed ? std::to_string(std::hash<std::string>{}(
                                          c.encrypted ? shown_state(doc->id())
                                                      : bytes_without_trailer_id(doc->id())))
                                    : std::string()));
                continue;
            }
            auto &from = step == 'u' ? undo : redo;
            auto &to = step == 'u' ? redo : undo;
            if (from.empty()) {
                std::string state =
                    step == 'u' ? "Nichts rückgängig zu machen" : "Nichts zu wiederholen";
                if (hashed)
                    state += std::to_string(std::hash<std::string>{}(
                        c.encrypted ? shown_state(doc->id())
                                    : bytes_without_trailer_id(doc->id())));
                states.push_back(std::move(state));
                continue;
            }
            to.push_back(saved());
            const fs::path next = states_dir / ("state" + std::to_string(files++) + ".pdf");
            write_file(next, from.back());
            from.pop_back();
            doc.reset();
            doc.emplace(next, c.password);
            EXPECT_TRUE(*doc) << doc->error();
            states.push_back(state_text(c, doc->id(), doc->summary().page_count, !undo.empty(),
                                        !redo.empty(), hashed));
        }
        return states;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto at_once = saving_at_once(c);
        const auto later = run(c);
        expect_same_states(at_once, later, c.steps);
    }
}

// Undo, redo and the restore after a failed edit take the page sizes their snapshot knew instead
// of walking every page of the document they load; every reply and later summary is the one that
// reading them from the loaded document gives, damaged page trees included.
TEST_F(EditEntry, StepsTakingPageSizesFromSnapshotsGiveTheSizesReadFromTheDocument) {
    const EditCommand edits[] = {
        EditCommand::RotatePages{{0}, 1},
        EditCommand::InsertBlankPage{1, 200, 300},
        EditCommand::ResizePages{{0}, 300, 400},
        EditCommand::DeletePages{{1}},
    };
    // Turns the first page, then fails on a page beyond the document: restored from its snapshot.
    const EditCommand half_done = EditCommand::RotatePages{{0, 999}, 1};
    TempDir dir;
    // Sizes inherited from the page tree, a turned page, an entry that is no page, a page whose
    // box is beyond reading.
    write_file(
        dir / "tree.pdf",
        pdf_from_objects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 /MediaBox [0 0 "
            "350 450] >>",
            "<< /Type /Page /Parent 2 0 R >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 500] /Rotate 90 >>",
            "42",
            "<< /Type /Page /Parent 2 0 R /MediaBox 9 0 R >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [10 10 210 310] >>",
        }));
    struct Case {
        const char *name;
        fs::path file;
        std::optional<std::string> password;
        std::string steps; // e: the next edit, f: the half-done edit, u: undo, r: redo
    };
    const Case cases[] = {
        {"the paper", fixture("tracemonkey.pdf"), {}, "eeeeuuuurrruueuuf"},
        {"turned pages", fixture("hello_world_rotated.pdf"), {}, "eeuufeuruu"},
        {"a damaged page tree", dir / "tree.pdf", {}, "eeeeuuuurrrruuuf"},
        {"a fuzzed file", fixture("GHOSTSCRIPT-698804-1-fuzzed.pdf"), {}, "eeuurrf"},
        {"a first page that fails to load", fixture("poppler-937-0-fuzzed.pdf"), {}, "eeuurr"},
        {"an encrypted document", fixture("issue6010_1.pdf"), "abc", "eeuurf"},
    };
    auto shown = [](const engine::Result<engine::DocSummary> &s) {
        if (!s)
            return s.error().full_text();
        std::string out =
            fmt::format("{} pages, undo {}, redo {}:", s->page_count, s->can_undo, s->can_redo);
        for (const auto &[w, h] : s->page_sizes)
            out += fmt::format(" {}x{}", w, h);
        return out;
    };
    // Each step's reply and the summary after it, with the page sizes as given, or as reading
    // them from the document does: from the document just saved, opened anew.
    auto run = [&](const Case &c, bool read_anew) {
        OpenDoc doc(c.file, c.password);
        EXPECT_TRUE(doc) << doc.error();
        std::vector<std::string> states;
        std::size_t next_edit = 0, saved = 0;
        for (const char step : c.steps) {
            auto r = step == 'e'   ? engine_handle().edit(doc.id(), edits[next_edit++ % 4])
                     : step == 'f' ? engine_handle().edit(doc.id(), half_done)
                     : step == 'u' ? engine_handle().undo(doc.id())
                                   : engine_handle().redo(doc.id());
            auto later = summary_wait(doc.id());
            if (read_anew) {
                auto bytes = bytes_wait(doc.id());
                EXPECT_TRUE(bytes);
                const fs::path file = dir / ("saved" + std::to_string(saved++) + ".pdf");
                write_file(file, bytes ? std::string(bytes->begin(), bytes->end()) : "");
                OpenDoc anew(file, c.password);
                EXPECT_TRUE(anew) << anew.error();
                for (auto *s : {&r, &later})
                    if (*s) {
                        (*s)->page_sizes = anew.summary().page_sizes;
                        (*s)->page_count = anew.summary().page_count;
                    }
            }
            states.push_back(shown(r) + " / " + shown(later));
        }
        return states;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = run(c, true);
        const auto taken = run(c, false);
        expect_same_states(read, taken, c.steps);
    }
}

TEST_F(EditEntry, FailedUndoChangesNothing) {
    OpenDoc doc(fixture("issue6010_1.pdf"), "abc");
    ASSERT_TRUE(doc) << doc.error();
    install_page_hook();
    const std::uint64_t base = doc.summary().page_count;
    ASSERT_TRUE(engine_handle().edit(doc.id(), EditCommand::RemovePassword{"falsch"}));
    ASSERT_TRUE(engine_handle().edit(doc.id(), good())); // its snapshot carries "falsch"

    const std::string before = shown_state(doc.id());
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_FALSE(engine_handle().undo(doc.id()));
        EXPECT_TRUE(shown_state(doc.id()) == before);
        auto s = summary_wait(doc.id());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->page_count, base + 2);
        EXPECT_TRUE(s->can_undo);
        EXPECT_FALSE(s->can_redo);
    }
}

// The snapshot's bytes go to the loaded document without a copy; a load that fails gives them
// back, so that trying again fails for the same reason, not for want of bytes.
TEST_F(EditEntry, FailedUndoKeepsTheSnapshotsBytes) {
    OpenDoc doc(fixture("issue6010_1.pdf"), "abc");
    ASSERT_TRUE(doc) << doc.error();
    install_page_hook();
    ASSERT_TRUE(engine_handle().edit(doc.id(), EditCommand::RemovePassword{"falsch"}));
    ASSERT_TRUE(engine_handle().edit(doc.id(), good())); // its snapshot carries "falsch"
    auto first = engine_handle().undo(doc.id());
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().has_message("PDFium: Passwort erforderlich oder falsch"))
        << first.error().full_text();
    auto again = engine_handle().undo(doc.id());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().full_text(), first.error().full_text());
}

TEST_F(EditEntry, FailedRestoreKeepsItsSnapshotAndSaysSo) {
    OpenDoc doc(fixture("issue6010_1.pdf"), "abc");
    ASSERT_TRUE(doc) << doc.error();
    install_page_hook();
    const std::uint64_t base = doc.summary().page_count;
    ASSERT_TRUE(engine_handle().edit(doc.id(), EditCommand::RemovePassword{"falsch"}));

    // The half-done edit cannot be rolled back with a snapshot that does not load.
    auto r = engine_handle().edit(doc.id(), bad());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("Zustand vor der Bearbeitung nicht "
                                                "wiederhergestellt: "))
        << r.error().full_text();
    EXPECT_TRUE(r.error().has_message("Bearbeitung misslungen"));
    auto s = summary_wait(doc.id());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->page_count, base + 2); // the half-done edit is still in the document
    EXPECT_TRUE(s->can_undo);
    EXPECT_TRUE(s->modified);
}

TEST_F(EditEntry, RealEditUndoAndRedo) {
    TempDir dir;
    write_file(dir / "one.pdf", make_pdf({PdfPage{}}));
    OpenDoc doc(dir / "one.pdf");
    ASSERT_TRUE(doc) << doc.error();
    auto turned = engine_handle().edit(doc.id(), EditCommand::RotatePages{{0}, 1});
    ASSERT_TRUE(turned) << turned.error().full_text();
    struct Step {
        const char *name;
        std::function<engine::Result<engine::DocSummary>()> run;
        std::uint32_t w, h;
    };
    const Step steps[] = {
        {"after the edit", [&] { return summary_wait(doc.id()); }, 842, 595},
        {"undo", [&] { return engine_handle().undo(doc.id()); }, 595, 842},
        {"redo", [&] { return engine_handle().redo(doc.id()); }, 842, 595},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.name);
        auto s = st.run();
        ASSERT_TRUE(s) << s.error().full_text();
        auto bmp = render_wait(doc.id(), 0, 1.0f);
        ASSERT_TRUE(bmp);
        EXPECT_EQ(bmp->width, st.w);
        EXPECT_EQ(bmp->height, st.h);
    }
}

// What a user sees of a document: its pages' sizes, as listed and as drawn, texts and notes.
std::string what_it_shows(const EditSession &s) {
    auto sum = s.summary();
    if (!sum)
        return "summary: " + sum.error().full_text();
    std::string out;
    for (std::uint64_t i = 0; i < sum->page_count; ++i) {
        auto text = test::queries::text_wait(s.id(), i);
        auto notes = s.annotations(i);
        auto shown = s.render(i, 0.1f);
        out += fmt::format("[{}x{}, drawn {}x{}: {} notes:{}] ", sum->page_sizes[i].first,
                           sum->page_sizes[i].second, shown ? shown->width : 0,
                           shown ? shown->height : 0, text ? *text : text.error().full_text(),
                           notes ? notes->size() : 99);
    }
    return out;
}

// An undo goes back to what the edit before left, whether that edit changed the document in
// place or loaded it anew (a document still as loaded from a snapshot is snapshotted as those
// bytes): on a document loaded from a snapshot, each first edit is followed by a second one,
// which is undone, then the first is undone, and an edit after that undo is undone to the
// document as opened.
TEST_F(EditEntry, UndoGoesBackToWhatTheEditBeforeLeft) {
    EditCommand::InsertText text;
    text.text = "Neu";
    text.x = 100;
    text.y = 100;
    text.size = 20;
    struct Case {
        const char *name;
        EditCommand first;
    };
    const Case cases[] = {
        {"turn of the page on screen", EditCommand::RotatePages{{0}, 1}},
        {"turn of a page not kept", EditCommand::RotatePages{{2}, 1}},
        {"text drawn", text},
        {"page deleted", EditCommand::DeletePages{{1}}},
        {"pages moved", EditCommand::MovePages{{2}, 0}},
        {"note, saved and loaded again", EditCommand::Note{"Notiz", 0, {50, 50}}},
        {"watermark, loaded as an update",
         EditCommand::Watermark{{0, 1, 2}, "ENTWURF", 40, engine::Color{200, 0, 0, 128}, 45}},
    };
    const EditCommand second = EditCommand::InsertBlankPage{0, 300, 400};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(make_pdf({PdfPage{.content = "BT /F1 24 Tf 72 720 Td (Eins) Tj ET"},
                                PdfPage{.content = "BT /F1 24 Tf 72 720 Td (Zwei) Tj ET"},
                                PdfPage{.content = "BT /F1 24 Tf 72 720 Td (Drei) Tj ET"}}));
        ASSERT_TRUE(s) << s.error();
        const std::string opened = what_it_shows(s);
        // From here on the document is one loaded from a snapshot, as after any undo.
        ASSERT_TRUE(s.edit(second));
        ASSERT_TRUE(s.undo());
        ASSERT_TRUE(s.render(0)); // the page on screen is kept
        auto first = s.edit(c.first);
        ASSERT_TRUE(first) << first.error().full_text();
        const std::string after_first = what_it_shows(s);
        ASSERT_NE(after_first, opened);
        ASSERT_TRUE(s.render(0));
        ASSERT_TRUE(s.edit(second));
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(what_it_shows(s), after_first);
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(what_it_shows(s), opened);
        ASSERT_TRUE(s.edit(second));
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(what_it_shows(s), opened);
    }
}

// One command of every kind, in the order of EditCommand's kinds.
template <std::size_t... I> std::vector<EditCommand> one_of_every_kind(std::index_sequence<I...>) {
    return {EditCommand{std::variant_alternative_t<I, EditCommand::Kind>{}}...};
}

// Every kind of edit has a function (the dispatcher does not compile otherwise): each kind, with
// its default values, goes through the engine on a one-page document and is not refused for want
// of a function with "…: nicht unterstützt" (it may fail for its values).
TEST_F(EditEntry, EveryKindHasAFunction) {
    const auto kinds =
        one_of_every_kind(std::make_index_sequence<std::variant_size_v<EditCommand::Kind>>{});
    ASSERT_EQ(kinds.size(), std::variant_size_v<EditCommand::Kind>);
    TempDir dir;
    write_file(dir / "one.pdf", make_pdf({PdfPage{}}));
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.label());
        OpenDoc doc(dir / "one.pdf");
        ASSERT_TRUE(doc) << doc.error();
        auto r = engine_handle().edit(doc.id(), kind);
        if (!r)
            EXPECT_NE(r.error().message(), std::string(kind.label()) + ": nicht unterstützt");
    }
}

} // namespace

namespace {

// What the steps must leave, by a model of the two stacks: an edit saves the state it leaves as
// bytes and drops the way to redo; undo and redo keep the state they leave as the document it is
// and go back to the state they step to; the oldest undo step beyond the limit is dropped.
struct ModelledStep {
    const char *failure = nullptr; // a step with nothing to go back to
    bool can_undo = false, can_redo = false;
    std::size_t state = 0;     // the step whose state this one returns to (0: as opened)
    std::size_t documents = 1; // open for the session: the document and the states kept as such
};

std::vector<ModelledStep> modelled_steps(const std::string &steps) {
    struct Kept {
        std::size_t state;
        bool document;
    };
    std::vector<Kept> undo, redo;
    std::vector<ModelledStep> out{ModelledStep{}};
    std::size_t current = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const char step = steps[i];
        const char *failure = nullptr;
        if (step == 'e') {
            undo.push_back({current, false});
            if (undo.size() > engine::MAX_UNDO_SNAPSHOTS)
                undo.erase(undo.begin());
            redo.clear();
            current = i + 1;
        } else {
            auto &from = step == 'u' ? undo : redo;
            auto &to = step == 'u' ? redo : undo;
            if (from.empty())
                failure = step == 'u' ? "Nichts rückgängig zu machen" : "Nichts zu wiederholen";
            else {
                to.push_back({current, true});
                current = from.back().state;
                from.pop_back();
            }
        }
        ModelledStep m{failure, !undo.empty(), !redo.empty(), current, 1};
        for (const auto *stack : {&undo, &redo})
            for (const Kept &kept : *stack)
                m.documents += kept.document ? 1 : 0;
        out.push_back(m);
    }
    return out;
}

// Waits until `open` PDFium documents are open (the engine closes what commands dropped once it
// has nothing else to do), for a few seconds at most; the number open then.
std::size_t open_documents_once_idle(std::size_t open) {
    for (int i = 0; i < 100 && engine::testing::open_pdfium_documents() != open; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return engine::testing::open_pdfium_documents();
}

struct DroppingState {
    std::string flags, bytes;
    std::size_t open = 0;
};

// Steps ("e" a turn of the first page, "u" undo, "r" redo) and what each leaves: the summary's
// flags, the bytes and, once the engine is idle, how many PDFium documents are open. The first
// entry is the document as opened.
std::vector<DroppingState> dropping_states(const std::string &steps, std::size_t open_before,
                                           const std::vector<ModelledStep> &model) {
    std::vector<DroppingState> states;
    EditSession s(test::make_pdf({PdfPage{}, PdfPage{}}));
    EXPECT_TRUE(s) << s.error();
    states.push_back({"undo false, redo false", bytes_without_trailer_id(s.id()),
                      open_documents_once_idle(open_before + 1)});
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const char step = steps[i];
        auto r = step == 'e'   ? s.edit(EditCommand::RotatePages{{0}, 1})
                 : step == 'u' ? s.undo()
                               : s.redo();
        DroppingState state;
        state.flags =
            r ? fmt::format("undo {}, redo {}", r->can_undo, r->can_redo) : r.error().full_text();
        state.bytes = bytes_without_trailer_id(s.id());
        state.open = open_documents_once_idle(open_before + model[i + 1].documents);
        states.push_back(std::move(state));
    }
    return states;
}

} // namespace

// The snapshots an edit drops (the way to redo, the oldest undo step beyond the limit) are closed
// after its answer, once the engine has nothing else to do: every step leaves the bytes and flags
// of the state it goes to, as many documents stay open as the stacks keep, and none outlives the
// engine.
TEST_F(EditEntry, DroppedStepsCloseAfterTheAnswerOnceTheEngineIsIdle) {
    struct Case {
        const char *name;
        std::string steps;
    };
    const std::vector<Case> cases = {
        {"the way to redo, kept as documents", "eueuuereu"},
        {"the oldest undo step beyond the limit, kept as a document",
         "eur" + std::string(engine::MAX_UNDO_SNAPSHOTS, 'e')},
    };
    (void)summary_wait(0); // the documents of earlier tests' sessions are closed by now
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // and what they dropped
    const std::size_t open_before = engine::testing::open_pdfium_documents();
    const auto shown = [](const DroppingState &state) {
        return fmt::format("{} {} open {}", state.flags, state.bytes, state.open);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = modelled_steps(c.steps);
        const auto states = dropping_states(c.steps, open_before, model);
        ASSERT_EQ(states.size(), model.size());
        std::vector<std::string> expected, actual;
        for (std::size_t i = 0; i < model.size(); ++i) {
            const ModelledStep &m = model[i];
            expected.push_back(
                shown({m.failure ? std::string(m.failure)
                                 : fmt::format("undo {}, redo {}", m.can_undo, m.can_redo),
                       states[m.state].bytes, open_before + m.documents}));
            actual.push_back(shown(states[i]));
        }
        expect_same_states(expected, actual, "-" + c.steps);
    }
    // An engine that ends right after such an edit closes what it dropped.
    {
        test::FreshEngine fresh;
        TempDir dir;
        write_file(dir / "doc.pdf", test::make_pdf({PdfPage{}}));
        auto rx = fresh.handle().open(dir / "doc.pdf", std::nullopt);
        auto opened = engine::wait_reply(rx);
        ASSERT_TRUE(opened) << opened.error().full_text();
        ASSERT_TRUE(fresh.handle().edit(opened->id, EditCommand::RotatePages{{0}, 1}));
        ASSERT_TRUE(fresh.handle().undo(opened->id));
        ASSERT_TRUE(fresh.handle().edit(opened->id, EditCommand::RotatePages{{0}, 1}));
        fresh.drop_handle();
        fresh.join();
    }
    (void)summary_wait(0); // the shared engine has closed the sessions' documents
    EXPECT_EQ(engine::testing::open_pdfium_documents(), open_before);
}
