// The outline (bookmarks).
#include <unordered_set>

#include "queries/queries.hpp"
#include "queries/query_support.hpp"

namespace engine {
namespace {
constexpr unsigned long kActionRemoteGoto = 2;   // PDFACTION_REMOTEGOTO
constexpr unsigned long kActionEmbeddedGoto = 4; // PDFACTION_EMBEDDEDGOTO
} // namespace

// The entry of one outline item; its children are the walk's concern.
BookmarkEntry collect_bookmark(pdf::FPDF_DOCUMENT doc, pdf::FPDF_BOOKMARK item,
                               std::uint64_t depth) {
    const auto &p = pdf::api();
    BookmarkEntry entry;
    entry.depth = depth;
    // PDFium hands out the destination of a link into another file as well; its page number
    // counts in that file, so it names no page here.
    const pdf::FPDF_ACTION action = p.FPDFBookmark_GetAction(item);
    const unsigned long kind = action ? p.FPDFAction_GetType(action) : 0;
    const bool elsewhere = kind == kActionRemoteGoto || kind == kActionEmbeddedGoto;
    if (pdf::FPDF_DEST dest = elsewhere ? nullptr : p.FPDFBookmark_GetDest(doc, item)) {
        const int page = p.FPDFDest_GetDestPageIndex(doc, dest);
        if (page >= 0)
            entry.page = std::uint64_t(page);
    }
    const unsigned long bytes = p.FPDFBookmark_GetTitle(item, nullptr, 0);
    if (bytes > 0) {
        std::vector<unsigned char> buf(bytes, 0);
        p.FPDFBookmark_GetTitle(item, buf.data(), bytes);
        entry.title = utf16le_bytes_to_utf8(buf.data(), buf.size()).value_or(std::string{});
    }
    return entry;
}

Result<std::vector<BookmarkEntry>> bookmarks(const OpenDocument &doc) {
    const auto &p = pdf::api();
    const pdf::FPDF_DOCUMENT d = doc.document.handle();
    std::vector<BookmarkEntry> out;
    // Pre-order over the whole outline: every top-level item at depth 0, children below it.
    // The walk keeps its own stack, so a deep outline cannot exhaust the thread's stack, and it
    // visits every item once, so First/Next links that loop back end the branch they are in.
    struct Pending {
        pdf::FPDF_BOOKMARK item;
        std::uint64_t depth;
    };
    std::vector<Pending> stack;
    std::unordered_set<pdf::FPDF_BOOKMARK> visited;
    if (pdf::FPDF_BOOKMARK first = p.FPDFBookmark_GetFirstChild(d, nullptr))
        stack.push_back({first, 0});
    while (!stack.empty()) {
        const Pending at = stack.back();
        stack.pop_back();
        if (!visited.insert(at.item).second)
            continue;
        out.push_back(collect_bookmark(d, at.item, at.depth));
        // The sibling waits below the children, which come first.
        if (pdf::FPDF_BOOKMARK next = p.FPDFBookmark_GetNextSibling(d, at.item))
            stack.push_back({next, at.depth});
        if (pdf::FPDF_BOOKMARK child = p.FPDFBookmark_GetFirstChild(d, at.item))
            stack.push_back({child, at.depth + 1});
    }
    return out;
}

} // namespace engine
