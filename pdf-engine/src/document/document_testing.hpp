// Test access to the open documents: counts a test compares before and after, and a switch
// to compare snapshots read from files with PDFium's own saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace engine::testing {

// Whether document_bytes may take a document's bytes from its file (on by default); off, every
// snapshot of a document read from a file is saved by PDFium, to compare the two.
void set_snapshots_from_files(bool on);
// How many snapshots document_bytes has taken from files so far.
std::uint64_t snapshots_read_from_files();
// The growth of memory in use after which a page walk takes its load afresh (PageWalk::kBudget
// unless set); nothing makes walks read the document's own pages.
void set_page_walk_budget(std::optional<std::uint64_t> bytes);
// How many loads of their own page walks have taken so far.
std::uint64_t page_walk_loads();

// How many built-in fonts the engine's documents hold loaded right now.
int loaded_builtin_fonts();
// How many PDFium documents are open right now.
std::size_t open_pdfium_documents();

} // namespace engine::testing
