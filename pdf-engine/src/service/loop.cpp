// The command loop: one command at a time, against the table of open documents.
#include "service/loop.hpp"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "base/exception_error.hpp"
#include "document/open.hpp"
#include "edits/edit.hpp"
#include "engine/engine.hpp"
#include "queries/queries.hpp"
#include "save/save.hpp"

namespace engine {
namespace {

std::atomic<std::uint64_t> g_first_doc_id{1};

// Held by the engine thread while it works on PDFium, and by a test that calls PDFium itself.
std::recursive_mutex g_pdfium_turn;

// How long the engine waits for a further request before it closes what commands dropped: a
// little more than the frame in which the window reacts to an answer.
constexpr std::chrono::milliseconds kIdleBeforeClosing{40};

template <class> inline constexpr bool kAlwaysFalse = false;

// Runs a handler; an exception escaping it becomes its error, so one bad file cannot end the
// engine and with it the unsaved work of every other document.
template <class F> auto guarded(F &&f) -> decltype(f()) {
    return catching_exceptions(std::forward<F>(f), kInternalFailure);
}

class Loop {
  public:
    explicit Loop(const Library &lib) : lib_(lib), next_id_(g_first_doc_id.load()) {}

    // False once the loop should end.
    bool handle(EngineCommand &cmd) {
        const bool go_on = std::visit([&](auto &c) { return dispatch(c); }, cmd.kind);
        // Beyond a few, what waits to be closed is closed at once, so that a run of commands
        // without a pause does not pile up documents.
        std::size_t waiting = 0;
        for (const auto &[id, d] : docs_)
            waiting += d.dropped.size() + d.dropped_pages.size();
        if (waiting > kMostDropped)
            close_dropped();
        return go_on;
    }

    bool holds_dropped() const {
        for (const auto &[id, d] : docs_)
            if (!d.dropped.empty() || !d.dropped_pages.empty())
                return true;
        return false;
    }

    // What commands dropped or replaced (snapshots, the documents reloads replaced) is closed
    // only when the engine has nothing else to do: closing a large document takes as long as
    // parsing it did, and the request that follows an edit (the page to draw again, an undo)
    // should not wait for it.
    void close_dropped() {
        for (auto &[id, d] : docs_) {
            d.dropped_pages.clear();
            d.dropped.clear();
        }
    }

  private:
    static constexpr std::size_t kMostDropped = 4;

    template <class T, class F> void reply_with_doc(DocId id, ReplySender<T> &reply, F &&f) {
        auto it = docs_.find(id);
        if (it == docs_.end()) {
            reply.send(fail("Dokument {} nicht geöffnet", id));
            return;
        }
        reply.send(guarded([&]() -> Result<T> { return f(it->second); }));
        // After the answer, so that it does not wait; no page of the command is held any more.
        if (lighten_after_command(it->second))
            return_free_memory();
    }

    // What PDFium freed stays with the process in the allocator's free lists unless handed
    // back; a closed document or a reload frees tens of MiB at once.
    static void return_free_memory() { ::malloc_trim(0); }

    template <class F> void create(ReplySender<OpenedDocument> &reply, F &&make) {
        if (next_id_ > std::numeric_limits<DocId>::max()) {
            reply.send(fail("Keine weiteren Dokumente möglich: alle Dokumentnummern vergeben"));
            return;
        }
        // Making the record, its summary and its place in the table: an exception anywhere in
        // there is the reply's error, and a record that did not make it into the table is
        // released again.
        reply.send(guarded([&]() -> Result<OpenedDocument> {
            Result<OpenDocument> rec = make();
            if (!rec)
                return std::unexpected(std::move(rec.error()));
            DocSummary summary = document_summary(*rec);
            // Kept, as after every change: the first edit's snapshot need not walk all pages
            // again.
            rec->page_sizes = summary.page_sizes;
            const DocId id = DocId(next_id_);
            docs_.insert_or_assign(id, std::move(*rec));
            ++next_id_;
            return OpenedDocument{id, std::move(summary)};
        }));
    }

    template <class F>
    void change(DocId id, ReplySender<DocSummary> &reply, F &&f, bool keeps_pages = false) {
        reply_with_doc(id, reply, [&](OpenDocument &d) -> Result<DocSummary> {
            // No kept page outlives a change: the change must not meet one loaded before it,
            // and pages loaded during it may show a state on its way. A change that keeps them
            // right (a turn, a deletion or a move of pages, a save) keeps them: the page on
            // screen need not be parsed again. The pages let go of are closed once the engine
            // has a moment, since closing a heavy page takes as long as the change itself.
            if (!keeps_pages)
                d.document.pages().hand_over(d.dropped_pages);
            struct DropAfter {
                OpenDocument &d;
                bool keep;
                ~DropAfter() {
                    if (!keep)
                        d.document.pages().hand_over(d.dropped_pages);
                }
            } drop_after{d, keeps_pages};
            if (auto ok = f(d); !ok)
                return std::unexpected(std::move(ok.error()));
            // Kept for the next snapshot and step: the document stands as it is until the next
            // edit drops them.
            if (!d.page_sizes)
                d.page_sizes = read_page_sizes(d.document.handle());
            return document_summary(d);
        });
    }

    bool dispatch(EngineCommand::Open &c) {
        create(c.reply, [&] { return open_document(lib_, c.path, c.password); });
        return true;
    }
    bool dispatch(EngineCommand::NewDocument &c) {
        create(c.reply, [&] { return new_document(lib_, c.width, c.height); });
        return true;
    }
    bool dispatch(EngineCommand::FromImages &c) {
        create(c.reply, [&] { return images_to_pdf(lib_, c.paths); });
        return true;
    }
    bool dispatch(EngineCommand::Close &c) {
        if (docs_.erase(c.doc) > 0) // an unknown id is ignored
            return_free_memory();
        return true;
    }
    bool dispatch(EngineCommand::Summary &c) {
        reply_with_doc(c.doc, c.reply,
                       [](OpenDocument &d) -> Result<DocSummary> { return document_summary(d); });
        return true;
    }
    bool dispatch(EngineCommand::RenderPage &c) {
        reply_with_doc(c.doc, c.reply, [&](OpenDocument &d) {
            return render_page(d, c.page, c.scale, std::move(c.reuse));
        });
        return true;
    }
    bool dispatch(EngineCommand::Thumbnail &c) {
        reply_with_doc(c.doc, c.reply, [&](OpenDocument &d) {
            return render_thumbnail(d, c.page, c.longest_side);
        });
        return true;
    }
    bool dispatch(EngineCommand::PageChars &c) {
        reply_with_doc(c.doc, c.reply, [&](OpenDocument &d) { return page_text_chars(d, c.page); });
        return true;
    }
    bool dispatch(EngineCommand::PageText &c) {
        reply_with_doc(c.doc, c.reply, [&](OpenDocument &d) { return page_text(d, c.page); });
        return true;
    }
    bool dispatch(EngineCommand::Search &c) {
        reply_with_doc(c.doc, c.reply,
                       [&](OpenDocument &d) { return search_text(d, c.query, c.match_case); });
        return true;
    }
    bool dispatch(EngineCommand::Annotations &c) {
        reply_with_doc(c.doc, c.reply,
                       [&](OpenDocument &d) { return page_annotations(d, c.page); });
        return true;
    }
    bool dispatch(EngineCommand::PageObjects &c) {
        reply_with_doc(c.doc, c.reply, [&](OpenDocument &d) { return page_objects(d, c.page); });
        return true;
    }
    bool dispatch(EngineCommand::FormFields &c) {
        reply_with_doc(c.doc, c.reply, [&](OpenDocument &d) { return form_fields(d); });
        return true;
    }
    bool dispatch(EngineCommand::Bookmarks &c) {
        reply_with_doc(c.doc, c.reply, [&](OpenDocument &d) { return bookmarks(d); });
        return true;
    }
    bool dispatch(EngineCommand::Edit &c) {
        change(
            c.doc, c.reply, [&](OpenDocument &d) { return apply_edit(d, lib_, c.edit); },
            c.edit.traits().keeps_kept_pages());
        return true;
    }
    bool dispatch(EngineCommand::Undo &c) {
        change(c.doc, c.reply, [&](OpenDocument &d) { return undo_edit(d, lib_); });
        return true;
    }
    bool dispatch(EngineCommand::Redo &c) {
        change(c.doc, c.reply, [&](OpenDocument &d) { return redo_edit(d, lib_); });
        return true;
    }
    bool dispatch(EngineCommand::Save &c) {
        // Saving changes nothing of the document: the kept pages stay right.
        change(
            c.doc, c.reply,
            [&](OpenDocument &d) { return save_document_as(d, c.path, c.on_change); }, true);
        return true;
    }
    bool dispatch(EngineCommand::DocumentBytes &c) {
        reply_with_doc(c.doc, c.reply,
                       [](OpenDocument &d) { return save_to_bytes(d.document.handle()); });
        return true;
    }
    bool dispatch(EngineCommand::ExportPageImage &c) {
        reply_with_doc(c.doc, c.reply, [&](OpenDocument &d) -> Result<std::monostate> {
            if (auto ok = export_page_image(d, c.page, c.dpi, c.as_jpeg, c.path); !ok)
                return std::unexpected(std::move(ok.error()));
            return std::monostate{};
        });
        return true;
    }
    bool dispatch(EngineCommand::ExportPages &c) {
        reply_with_doc(c.doc, c.reply, [&](OpenDocument &d) -> Result<std::monostate> {
            if (auto ok = export_pages(d, lib_, c.pages, c.path); !ok)
                return std::unexpected(std::move(ok.error()));
            return std::monostate{};
        });
        return true;
    }
    bool dispatch(EngineCommand::ExtractImages &c) {
        reply_with_doc(c.doc, c.reply, [&](OpenDocument &d) {
            return extract_images(d, c.pages, c.folder, c.stem);
        });
        return true;
    }
    bool dispatch(EngineCommand::Split &c) {
        reply_with_doc(c.doc, c.reply, [&](OpenDocument &d) {
            return split_document(d, lib_, c.groups, c.folder, c.stem);
        });
        return true;
    }
    bool dispatch(EngineCommand::Password &c) {
        reply_with_doc(c.doc, c.reply, [](OpenDocument &d) -> Result<std::optional<std::string>> {
            return d.password;
        });
        return true;
    }
    bool dispatch(EngineCommand::Shutdown &) { return false; }

    const Library &lib_;
    std::uint64_t next_id_;
    std::unordered_map<DocId, OpenDocument> docs_;
};

// The next command if one comes within `wait` (or the channel closes); nothing when none came.
std::optional<TryRecv<EngineCommand>> next_within(Receiver<EngineCommand> &commands,
                                                  std::chrono::milliseconds wait) {
    auto next = commands.recv_until(std::chrono::steady_clock::now() + wait);
    if (next.status == RecvStatus::Empty)
        return std::nullopt;
    return next;
}

} // namespace

void engine_loop(const Library &lib, Receiver<EngineCommand> commands) {
    {
        std::optional<Loop> held(std::in_place, lib);
        Loop &loop = *held;
        while (true) {
            std::optional<EngineCommand> cmd;
            if (loop.holds_dropped()) {
                // A request that follows at once (the frame after an answer asks for its pages)
                // goes first; the dropped documents are closed once none has come for a while.
                if (auto next = next_within(commands, kIdleBeforeClosing)) {
                    if (next->status == RecvStatus::Closed)
                        break;
                    cmd = std::move(next->value);
                } else {
                    std::lock_guard turn(g_pdfium_turn);
                    loop.close_dropped();
                    continue;
                }
            } else {
                cmd = commands.recv();
            }
            if (!cmd)
                break;
            std::lock_guard turn(g_pdfium_turn);
            if (!loop.handle(*cmd))
                break;
        }
        // Later sends fail at once; queued commands are released, closing their replies.
        commands.close();
        std::lock_guard turn(g_pdfium_turn);
        held.reset(); // every document still open is released here, unsaved changes discarded
    }
}

namespace testing {
void set_first_doc_id(std::uint64_t first) {
    g_first_doc_id.store(first);
}

std::unique_lock<std::recursive_mutex> hold_pdfium() {
    return std::unique_lock(g_pdfium_turn);
}
} // namespace testing

} // namespace engine
