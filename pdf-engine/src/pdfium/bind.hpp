// Finding and binding PDFium.
#pragma once

#include <filesystem>
#include <vector>

#include "engine/error.hpp"

namespace engine {

// Proof that PDFium is loaded, its table installed and the library initialised. Handlers that
// create or load documents take it.
struct Library {};

// Tries beside the executable, each search folder, "./", then the system search.
Result<Library> bind_pdfium(const std::vector<std::filesystem::path> &search_folders);

} // namespace engine
