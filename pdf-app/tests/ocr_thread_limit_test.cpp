// The thread limit that Tesseract's OpenMP runs under: one thread, unless the user chose a limit.
// OpenMP takes its limit from the environment when it is loaded, so what counts is the limit the
// loaded library reports, not the variable afterwards.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ocr/tesseract_api.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char *kProbeOut = "LUMORA_THREAD_LIMIT_PROBE";

// In the fresh run: opens Tesseract as recognition does and writes the limit OpenMP reports.
void probe(const char *out) {
    std::ofstream file(out);
    // OpenMP loaded before Tesseract would have read the environment already.
    if (dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        file << "OpenMP schon geladen";
        return;
    }
    auto tess = ocr::tesseract_api();
    if (!tess) {
        file << tess.error().full_text();
        return;
    }
    void *gomp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
    auto *limit = gomp ? reinterpret_cast<int (*)()>(dlsym(gomp, "omp_get_thread_limit")) : nullptr;
    if (!limit) {
        file << "kein OpenMP";
        return;
    }
    file << limit();
}

TEST(OcrThreadLimit, OneThreadUnlessTheUserChoseALimit) {
    if (const char *out = std::getenv(kProbeOut)) {
        probe(out);
        return;
    }
    struct Case {
        const char *name;
        const char *env; // prefix for the fresh run
        const char *limit;
    };
    const Case cases[] = {
        {"no limit set", "env -u OMP_THREAD_LIMIT", "1"},
        {"the user's limit", "env OMP_THREAD_LIMIT=3", "3"},
    };
    const fs::path out =
        fs::temp_directory_path() / ("lumora-thread-limit-" + std::to_string(::getpid()) + ".txt");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(out);
        // A library cannot be unloaded from this process, so each case loads it in a fresh run.
        const std::string cmd = std::string(c.env) + " " + kProbeOut + "=" + out.string() +
                                " /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=OcrThreadLimit.* >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(out);
        std::string seen;
        std::getline(in, seen);
        EXPECT_EQ(seen, c.limit);
    }
    fs::remove(out);
}

} // namespace
