// Frame times of the real program while a self-test scrolls through tracemonkey.pdf under a
// virtual X display: the GPU renderer through Vulkan on lavapipe against the OpenGL renderer on
// llvmpipe, in turns within one run. The host logs each frame's time at trace level; per round
// the median and the worst frame count, and the medians over the rounds are compared.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;

std::string quote(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Round {
    double median_ms = 0;
    double worst_ms = 0;
    std::size_t frames = 0;
};

// One run of the program with `env`; nothing when it failed or logged no frame.
std::optional<Round> run(const fs::path &dir, const std::string &env) {
    const std::string cmd = "cd " + quote(dir.string()) +
                            " && env XDG_DATA_HOME=" + quote((dir / "data").string()) +
                            " LUMORA_AUTOTEST=" + quote((dir / "scroll.lts").string()) +
                            " LUMORA_AUTOTEST_OUT=" + quote((dir / "out").string()) +
                            " SPDLOG_LEVEL=info,lumora=trace " + env + " timeout 120 " +
                            quote(LUMORA_SOURCE_DIR "/tests/with_xvfb.sh") + " 1600x1000x24 " +
                            quote(LUMORA_EXE) + " > out.txt 2> err.txt";
    if (std::system(cmd.c_str()) != 0)
        return std::nullopt;
    std::ifstream in(dir / "out.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    static const std::regex re("frame ([0-9.]+) ms");
    std::vector<double> ms;
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        ms.push_back(std::stod((*it)[1].str()));
    if (ms.empty())
        return std::nullopt;
    Round r;
    r.frames = ms.size();
    r.worst_ms = *std::max_element(ms.begin(), ms.end());
    r.median_ms = bench::median(std::move(ms));
    return r;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = std::max(argc > 1 ? std::atoi(argv[1]) : 0, bench::kMinRounds);
    char tmpl[] = "/tmp/lumora-gpu-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "out");
    {
        std::ofstream script(dir / "scroll.lts");
        script << "open " LUMORA_FIXTURES_DIR "/tracemonkey.pdf\nwait 1500\n";
        for (int i = 0; i < 120; ++i)
            script << "wheel 700 500 -120\nwait 16\n";
        script << "quit\n";
    }
    const char *lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    const std::string zorv_env =
        std::string("LUMORA_RENDERER=zorv VK_ICD_FILENAMES=") + quote(lavapipe);
    const std::string velk_env = "LUMORA_RENDERER=velk";

    std::vector<double> zorv_median, zorv_worst, velk_median, velk_worst;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool zorv = (k + round) % 2 == 0;
            const auto r = run(dir, zorv ? zorv_env : velk_env);
            if (!r) {
                std::fprintf(stderr, "round %d (%s) failed, see %s\n", round,
                             zorv ? "Zorv" : "Velk", dir.c_str());
                return 1;
            }
            (zorv ? zorv_median : velk_median).push_back(r->median_ms);
            (zorv ? zorv_worst : velk_worst).push_back(r->worst_ms);
        }
    }
    fs::remove_all(dir);
    const double zm = bench::median(zorv_median), vm = bench::median(velk_median);
    const double zw = bench::median(zorv_worst), vw = bench::median(velk_worst);
    std::printf("frame time while scrolling tracemonkey.pdf, %d rounds\n", rounds);
    std::printf("  Zorv (Vulkan, lavapipe): median %.2f ms, worst %.2f ms\n", zm, zw);
    std::printf("  Velk (OpenGL, llvmpipe): median %.2f ms, worst %.2f ms\n", vm, vw);
    std::printf("  ratio Zorv/Velk: median %.2f, worst %.2f\n", vm > 0 ? zm / vm : 0,
                vw > 0 ? zw / vw : 0);
    return 0;
}
