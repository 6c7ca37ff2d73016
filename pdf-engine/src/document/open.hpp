// Opening a document: a file, a new empty one, images made into pages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/document.hpp"

namespace engine {

namespace fs = std::filesystem;

// open.cpp
Result<OpenDocument> open_document(const Library &lib, const fs::path &path,
                                   const std::optional<std::string> &password);
Error map_pdfium_load_error(Error failure);
Result<OpenDocument> new_document(const Library &lib, float width, float height);
Result<OpenDocument> images_to_pdf(const Library &lib, const std::vector<fs::path> &paths);

} // namespace engine
