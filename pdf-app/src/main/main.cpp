// lumora's entry point.
#include <cstdio>

#include "engine/engine.hpp"
#include "engine/log.hpp"

int main(int argc, char** argv) {
    engine::log::init();
    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().message().c_str());
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        auto rx = engine->open(argv[i], std::nullopt);
        auto r = engine::wait_reply(rx);
        if (r)
            std::printf("%s: %llu Seiten\n", argv[i], (unsigned long long)r->summary.page_count);
        else
            std::printf("%s\n", r.error().full_text().c_str());
    }
    return 0;
}
