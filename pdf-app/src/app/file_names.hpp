// Names of the files the document actions propose or write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// `path` with its file name replaced by stem + suffix + "." + extension; the stem is
// "dokument" when the path has no file name.
std::filesystem::path derived_file_name(const std::filesystem::path &path, std::string_view suffix,
                                        std::string_view extension);

// "{base}-{n:03}.{extension}" for the 0-based page `page` (n = page + 1).
std::string page_image_file_name(std::string_view base, std::uint64_t page,
                                 std::string_view extension);

// The parts a split writes: every listed page alone, or the groups cut at the end marker, empty
// groups left out.
std::vector<std::vector<std::uint64_t>> split_parts(const std::vector<std::uint64_t> &pages,
                                                    bool each_page);

} // namespace app
