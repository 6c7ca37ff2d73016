/*
 * Works out names and page groups from its arguments alone and touches no file. The callers choose
 * the folder and do the writing.
 */
#include "app/file_names.hpp"

#include <fmt/format.h>

#include "app/documents.hpp"
#include "print/page_ranges.hpp"

namespace app {

std::filesystem::path derived_file_name(const std::filesystem::path &path, std::string_view suffix,
                                        std::string_view extension) {
    std::string stem = file_stem_text(path);
    if (stem.empty())
        stem = "dokument";
    // Starting from the whole path keeps its folder: "/a/b.pdf" with "-auszug" and "pdf" gives
    // "/a/b-auszug.pdf".
    std::filesystem::path out = path;
    out.replace_filename(fmt::format("{}{}.{}", stem, suffix, extension));
    return out;
}

std::string page_image_file_name(std::string_view base, std::uint64_t page,
                                 std::string_view extension) {
    // Three digits are a minimum: page 4 gives "005", page 1233 gives "1234".
    return fmt::format("{}-{:03}.{}", base, page + 1, extension);
}

std::vector<std::vector<std::uint64_t>> split_parts(const std::vector<std::uint64_t> &pages,
                                                    bool each_page) {
    std::vector<std::vector<std::uint64_t>> parts;
    if (each_page) {
        for (auto p : pages)
            if (p != print::kSplitGroupEnd)
                parts.push_back({p});
        return parts;
    }
    std::vector<std::uint64_t> group;
    for (auto p : pages) {
        if (p != print::kSplitGroupEnd) {
            group.push_back(p);
            continue;
        }
        if (!group.empty())
            parts.push_back(std::move(group));
        // A moved-from vector has no guaranteed content, so it is emptied before the next group.
        group.clear();
    }
    // The last group needs no end marker after it.
    if (!group.empty())
        parts.push_back(std::move(group));
    return parts;
}

} // namespace app
