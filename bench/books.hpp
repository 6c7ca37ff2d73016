// The books the benchmarks measure on, put together by qpdf in the run that measures.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// `s` as one word for the shell: in single quotes, a quote inside written as '\''.
inline std::string shell_quote(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// How the pages of a benchmark's book come to be: one file's pages repeated (qpdf shares what
// pages of one file share, so the book is small and its pages share their fonts and images), or
// copies of the files merged (each copy is another file to qpdf, so no two pages share an object
// and every page holds real bytes, as in a book put together from many documents).
enum class Pages { Shared, Distinct };

inline int page_count_of(const std::filesystem::path &file) {
    FILE *count = popen(("qpdf --show-npages '" + file.string() + "'").c_str(), "r");
    int pages = 0;
    if (!count || std::fscanf(count, "%d", &pages) != 1)
        pages = 0;
    if (count)
        pclose(count);
    return pages;
}

// A book of `pages` pages written to `out` by qpdf: the pages of `sources` in turn, over and over
// (a list of several different files gives a book of mixed producers), cut at `pages`. Gives
// false when a source has no pages or qpdf fails.
inline bool make_book(const std::filesystem::path &dir,
                      const std::vector<std::filesystem::path> &sources, int pages, Pages kind,
                      const std::filesystem::path &out) {
    namespace fs = std::filesystem;
    std::vector<int> counts;
    for (const auto &s : sources) {
        counts.push_back(page_count_of(s));
        if (counts.back() <= 0)
            return false;
    }
    if (sources.empty())
        return false;
    const fs::path parts = dir / ("parts-" + out.stem().string());
    fs::create_directories(parts);
    std::string cmd = "qpdf --empty --pages";
    for (int done = 0, i = 0; done < pages; ++i) {
        const std::size_t which = std::size_t(i) % sources.size();
        fs::path file = sources[which];
        if (kind == Pages::Distinct) {
            file = parts / ("part" + std::to_string(i) + ".pdf");
            fs::copy_file(sources[which], file, fs::copy_options::overwrite_existing);
        }
        cmd += " '" + file.string() + "'";
        const int take = std::min(counts[which], pages - done);
        if (take < counts[which])
            cmd += " 1-" + std::to_string(take);
        done += take;
    }
    cmd += " -- '" + out.string() + "'";
    const int rc = std::system(cmd.c_str());
    fs::remove_all(parts);
    // qpdf's exit code 3 means it wrote the file with warnings (a damaged source, say).
    return rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 3);
}

// Fixture files of different producers that load without a password or damage, for a mixed book:
// many small documents with their own fonts, forms, images and page shapes beside a paper.
inline std::vector<std::filesystem::path> mixed_sources(const std::filesystem::path &fixtures) {
    std::vector<std::filesystem::path> out;
    for (const char *name :
         {"tracemonkey.pdf", "nested_outline.pdf", "annotation-text-widget.pdf",
          "annotation-highlight.pdf", "alphatrans.pdf", "annotation-freetext.pdf",
          "simpletype3font.pdf", "hello_world_rotated.pdf", "annotation-stamp.pdf",
          "alphatrans-cairo.pdf", "ghostscript-inline-images.pdf", "Type3WordSpacing.pdf",
          "annotation-line.pdf", "annotation-choice-widget.pdf"})
        out.push_back(fixtures / name);
    return out;
}

} // namespace bench
