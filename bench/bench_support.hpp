// What the benchmarks share: an engine with one file open, a bare PDFium load of a file through
// the same kind of file access the engine uses, and rounds of ours against a reference.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "books.hpp"
#include "engine/engine.hpp"
#include "pdfium/pdfium_api.hpp"

namespace bench {

// The benchmarks' least number of rounds: one slow round on a busy machine moves a median of
// ten little.
inline constexpr int kMinRounds = 10;

inline double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F> double seconds_of(F &&f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median seconds of each of several contenders that time themselves (each run returns its
// seconds, so that work such as undoing an edit stays off the clock), run in turn within every
// round (the order shifts from round to round), so that all of them see the same machine.
inline std::vector<double> alternate_timed(int rounds,
                                           const std::vector<std::function<double()>> &runs) {
    const std::size_t n = runs.size();
    std::vector<std::vector<double>> times(n);
    for (int round = 0; round < std::max(rounds, kMinRounds); ++round)
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t which = (k + std::size_t(round)) % n;
            times[which].push_back(runs[which]());
        }
    std::vector<double> out;
    for (auto &t : times)
        out.push_back(median(std::move(t)));
    return out;
}

// The same for contenders timed whole.
template <class... F> std::vector<double> alternate(int rounds, F &&...contenders) {
    return alternate_timed(
        rounds, {std::function<double()>([&contenders] { return seconds_of(contenders); })...});
}

// Large blocks mapped on their own and handed back when freed, as the program's main sets it
// (pdf-app/src/main/main.cpp): without it glibc soon serves megabyte blocks from its heaps, whose
// pages are already there, and a figure that allocates them (a snapshot's bytes) is not the one
// the program shows.
inline void allocate_as_the_program() {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

// Peak resident memory of this process so far, in MiB.
inline double peak_rss_mib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

struct EngineWithDocument {
    engine::EngineHandle engine;
    engine::OpenedDocument doc;
};

// Starts the engine and opens `file`; prints the failure and gives nothing when either fails.
inline std::optional<EngineWithDocument> start_and_open(const char *file) {
    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().full_text().c_str());
        return std::nullopt;
    }
    auto rx = engine->open(file, std::nullopt);
    auto opened = engine::wait_reply(rx);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().full_text().c_str());
        return std::nullopt;
    }
    return EngineWithDocument{std::move(*engine), std::move(*opened)};
}

// Returns once the engine has handled every command sent before (a Close has no reply): only
// then may this thread call PDFium itself.
inline void wait_idle(const engine::EngineHandle &engine) {
    auto [tx, rx] = engine::make_channel<engine::Result<engine::DocSummary>>();
    engine.send(engine::EngineCommand::Summary{0, std::move(tx)}); // no document has number 0
    (void)engine::wait_reply(rx);
}

// Waits for the engine to answer everything sent before, then keeps it off PDFium while the
// returned lock is held (the engine closes what commands dropped whenever it has a moment, not
// only during a command): only then may this thread call PDFium itself.
[[nodiscard]] inline std::unique_lock<std::recursive_mutex>
own_pdfium(const engine::EngineHandle &engine) {
    wait_idle(engine);
    return engine::testing::hold_pdfium();
}

// A document PDFium reads block by block from an open file, called directly from the
// benchmark's thread (it holds the engine off PDFium while it loads and closes; calls on it need
// own_pdfium).
class BareDocument {
  public:
    explicit BareDocument(const char *file) : fd_(::open(file, O_RDONLY | O_CLOEXEC)) {
        const auto turn = engine::testing::hold_pdfium();
        access_.m_FileLen = static_cast<unsigned long>(::lseek(fd_, 0, SEEK_END));
        access_.m_GetBlock = [](void *param, unsigned long pos, unsigned char *buf,
                                unsigned long size) -> int {
            const int fd = *static_cast<int *>(param);
            return ::pread(fd, buf, size, off_t(pos)) == ssize_t(size);
        };
        access_.m_Param = &fd_;
        doc_ = engine::pdf::api().FPDF_LoadCustomDocument(&access_, "");
    }
    ~BareDocument() {
        const auto turn = engine::testing::hold_pdfium();
        if (doc_)
            engine::pdf::api().FPDF_CloseDocument(doc_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    BareDocument(const BareDocument &) = delete;
    BareDocument &operator=(const BareDocument &) = delete;

    engine::pdf::FPDF_DOCUMENT get() const { return doc_; }

  private:
    int fd_;
    engine::pdf::FPDF_FILEACCESS access_{};
    engine::pdf::FPDF_DOCUMENT doc_ = nullptr;
};

// A bare PDFium save of the document into memory: the snapshot an edit has to take at least.
inline engine::Bytes bare_save(engine::pdf::FPDF_DOCUMENT doc) {
    const auto turn = engine::testing::hold_pdfium();
    struct Sink : engine::pdf::FPDF_FILEWRITE {
        engine::Bytes bytes;
    } sink;
    sink.version = 1;
    sink.WriteBlock = [](engine::pdf::FPDF_FILEWRITE *self, const void *data,
                         unsigned long size) -> int {
        auto &b = static_cast<Sink *>(self)->bytes;
        const auto *d = static_cast<const std::uint8_t *>(data);
        b.insert(b.end(), d, d + size);
        return 1;
    };
    engine::pdf::api().FPDF_SaveAsCopy(doc, &sink, 0);
    return std::move(sink.bytes);
}

// Runs a shell command the benchmark cannot go on without; its failure ends the run.
inline void run_or_exit(const std::string &cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

// Empties a folder that a round fills (spooled copies, exported pages), keeping the folder.
inline void clear_folder(const std::filesystem::path &dir) {
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove(e.path(), ec);
}

// The content of a heavy page: 16,000 small filled paths, each with a text run of its own in /F1
// (32,000 objects), laid out in rows over a 500 x 700 page.
inline std::string heavy_page_content() {
    constexpr int kPairs = 16000;
    std::string content;
    content.reserve(1600000);
    char line[160];
    for (int i = 0; i < kPairs; ++i) {
        const int x = 10 + (i % 120) * 4, y = 10 + (i / 120) * 5;
        std::snprintf(line, sizeof line,
                      "q 0.2 0.4 0.6 rg %d %d m %d %d l %d %d l h f Q\n"
                      "BT /F1 3 Tf 1 0 0 1 %d %d Tm (w%05d) Tj ET\n",
                      x, y, x + 3, y, x + 3, y + 3, x, y + 2, i);
        content += line;
    }
    return content;
}

} // namespace bench
