// Open + summary of a real file through the engine, against a bare PDFium open of the same file
// in the same run. Prints the ratio (engine / bare); close to 1.0 is expected.
#include <chrono>
#include <cstdio>

#include "document.hpp"
#include "engine/engine.hpp"
#include "pdfium_api.hpp"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 50;
} // namespace

int main(int argc, char** argv) {
    const char* file = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().message().c_str());
        return 1;
    }
    auto t0 = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        auto rx = engine->open(file, std::nullopt);
        auto r = engine::wait_reply(rx);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            return 1;
        }
        engine->send(engine::EngineCommand::Close{r->id});
    }
    const double via_engine = std::chrono::duration<double>(Clock::now() - t0).count();

    // The table is installed now; call PDFium directly from this thread (the engine is idle).
    const auto& p = engine::pdf::api();
    auto t1 = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        auto bytes_doc = p.FPDF_LoadCustomDocument; // same loader as the engine, over a file
        (void)bytes_doc;
        FILE* f = std::fopen(file, "rb");
        std::fseek(f, 0, SEEK_END);
        engine::pdf::FPDF_FILEACCESS acc{};
        acc.m_FileLen = static_cast<unsigned long>(std::ftell(f));
        acc.m_Param = f;
        acc.m_GetBlock = [](void* param, unsigned long pos, unsigned char* buf,
                            unsigned long size) -> int {
            auto* fp = static_cast<FILE*>(param);
            if (std::fseek(fp, long(pos), SEEK_SET) != 0)
                return 0;
            return std::fread(buf, 1, size, fp) == size;
        };
        auto doc = p.FPDF_LoadCustomDocument(&acc, "");
        for (int k = 0; k < p.FPDF_GetPageCount(doc); ++k) {
            auto page = p.FPDF_LoadPage(doc, k);
            (void)p.FPDF_GetPageWidthF(page);
            (void)p.FPDF_GetPageHeightF(page);
            p.FPDF_ClosePage(page);
        }
        p.FPDF_CloseDocument(doc);
        std::fclose(f);
    }
    const double bare = std::chrono::duration<double>(Clock::now() - t1).count();
    std::printf("open+summary x%d: engine %.3f ms/open, bare PDFium %.3f ms/open, ratio %.2f\n",
                kRounds, via_engine * 1000 / kRounds, bare * 1000 / kRounds, via_engine / bare);
    return 0;
}
