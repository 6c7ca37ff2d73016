// The document engine: one thread, "pdf-engine", that owns PDFium and every open document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "engine/engine_command.hpp"
#include "engine/error.hpp"

namespace engine {

// Starts the engine thread and blocks until it has bound PDFium or failed. PDFium is looked up
// beside the executable, then in `search_folders`, then in "./", then through the system search.
Result<EngineHandle> start_engine(std::vector<std::filesystem::path> search_folders);

// Finishes the saves over a file in place that a kill interrupted, from the complete copy kept
// beside them, and removes what such saves left; start_engine does this first.
void finish_interrupted_saves();

// Why a save over a file in a folder that refuses new files is refused when no complete copy of
// the new contents can be kept elsewhere first. Saving under another name is the way out.
inline constexpr const char *kInPlaceSaveUnsafe =
    "Ordner ist schreibgeschützt, Speichern an Ort und Stelle nicht sicher möglich";

// The library's file name on this platform.
inline constexpr const char *kPdfiumLibraryName = "libpdfium.so";

namespace testing {
// Makes the next engine loop start its document numbering at `first` (tests of exhaustion).
void set_first_doc_id(std::uint64_t first);

// PDFium serves one thread at a time. While the returned lock is held the engine thread neither
// handles a command nor closes what commands dropped (it does that when it has a moment, not
// only right after a command), so the holder may call PDFium itself: tests and benchmarks that
// compare with bare PDFium. The thread that holds it may take it again (helpers that call PDFium
// take it themselves); a command sent and waited for while holding it never returns.
std::unique_lock<std::recursive_mutex> hold_pdfium();
} // namespace testing

} // namespace engine
