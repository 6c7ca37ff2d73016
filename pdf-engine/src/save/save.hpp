// Writing documents out: the document as a new file, chosen pages, images, groups of pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "document/document.hpp"

namespace engine {

namespace fs = std::filesystem;

// save.cpp
// A save over the document's own file is refused (ErrorKind::FileChangedOnDisk, nothing written)
// when another program has changed that file since it was opened or last saved, unless
// `on_change` says to overwrite it.
Status save_document_as(OpenDocument &doc, const fs::path &path,
                        OnDiskChange on_change = OnDiskChange::Refuse);
Status export_pages(const OpenDocument &doc, const Library &lib, const PageList &pages,
                    const fs::path &path);
Result<std::uint64_t> extract_images(const OpenDocument &doc, const PageList &pages,
                                     const fs::path &folder, const std::string &stem);
Result<std::vector<fs::path>> split_document(const OpenDocument &doc, const Library &lib,
                                             const std::vector<PageList> &groups,
                                             const fs::path &folder, const std::string &stem);

} // namespace engine
