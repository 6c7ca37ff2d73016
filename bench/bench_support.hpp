// What the benchmarks share: an engine with one file open, and a bare PDFium load of a file
// through the same kind of file access the engine uses.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "engine/engine.hpp"
#include "pdfium_api.hpp"

namespace bench {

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

// A document PDFium reads block by block from an open file, called directly from the
// benchmark's thread (only while the engine is idle).
class BareDocument {
  public:
    explicit BareDocument(const char *file) : fd_(::open(file, O_RDONLY | O_CLOEXEC)) {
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

} // namespace bench
