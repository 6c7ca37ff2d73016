// Test access to saving: a switch to compare the bytes a document was loaded from, written as
// they are, with PDFium's own save of it.
#pragma once

#include <cstdint>

namespace engine::testing {

// Whether a save may write the bytes a document was loaded from as they are, where they may be
// (PdfiumDocument::writable_bytes; on by default); off, every save is PDFium's.
void set_saves_as_loaded(bool on);
// How many saves have written such bytes so far.
std::uint64_t saves_written_as_loaded();

} // namespace engine::testing
