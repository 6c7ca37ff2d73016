// Frame times of the real program while a self-test scrolls through tracemonkey.pdf under a
// virtual X display: the GPU renderer through Vulkan on lavapipe against the OpenGL renderer on
// llvmpipe, in turns within one run. The Vulkan renderer runs as shipped (on the CPU adapter
// its frames go to the window through an MIT-SHM copy); with --swapchain also through
// lavapipe's own swapchain (FIFO asked for by name), whose present without DRI3 sends each
// frame through the X socket with XPutImage.
//
//   bench_gpu_frames [ROUNDS] [--swapchain]
// The host logs each frame's time at trace level, and the Vulkan renderer where that time went:
// the wait for its frame slot, the swapchain image and the present (which on lavapipe also
// waits for the frame's drawing on lavapipe's own threads). Per round the median and the worst
// frame count; the medians over the rounds are compared, and so are the rounds' own ratios,
// which a machine shared with others moves less.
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

struct Round {
    double median_ms = 0;
    double worst_ms = 0;
    std::size_t frames = 0;
    // Vulkan only: medians of the frame's parts.
    double fence_ms = 0, acquire_ms = 0, present_ms = 0;
};

std::vector<double> numbers(const std::string &text, const std::regex &re) {
    std::vector<double> out;
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        out.push_back(std::stod((*it)[1].str()));
    return out;
}

// One run of the program with `env`; nothing when it failed or logged no frame.
std::optional<Round> run(const fs::path &dir, const std::string &env) {
    const std::string cmd =
        "cd " + bench::shell_quote(dir.string()) +
        " && env XDG_DATA_HOME=" + bench::shell_quote((dir / "data").string()) +
        " LUMORA_AUTOTEST=" + bench::shell_quote((dir / "scroll.lts").string()) +
        " LUMORA_AUTOTEST_OUT=" + bench::shell_quote((dir / "out").string()) +
        " SPDLOG_LEVEL=info,lumora=trace " + env + " timeout 60 " +
        bench::shell_quote(LUMORA_SOURCE_DIR "/tests/with_xvfb.sh") + " 1600x1000x24 " +
        bench::shell_quote(LUMORA_EXE) + " > out.txt 2> err.txt";
    if (std::system(cmd.c_str()) != 0)
        return std::nullopt;
    std::ifstream in(dir / "out.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<double> ms = numbers(text, std::regex("frame ([0-9.]+) ms"));
    if (ms.empty())
        return std::nullopt;
    Round r;
    r.frames = ms.size();
    r.worst_ms = *std::max_element(ms.begin(), ms.end());
    r.median_ms = bench::median(std::move(ms));
    r.fence_ms = bench::median(numbers(text, std::regex("vk fence ([0-9.]+) ms")));
    r.acquire_ms = bench::median(numbers(text, std::regex("acquire ([0-9.]+) ms")));
    r.present_ms = bench::median(numbers(text, std::regex("present ([0-9.]+) ms")));
    return r;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 0;
    bool swapchain = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--swapchain")
            swapchain = true;
        else
            rounds = std::atoi(argv[i]);
    }
    rounds = std::max(rounds, bench::kMinRounds);
    char tmpl[] = "/tmp/lumora-gpu-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "out");
    {
        std::ofstream script(dir / "scroll.lts");
        // Short rounds, so that ten of them end within minutes on a busy machine.
        script << "open " LUMORA_FIXTURES_DIR "/tracemonkey.pdf\nwait 600\n";
        for (int i = 0; i < 16; ++i)
            script << "wheel 700 500 -120\nwait 16\n";
        script << "quit\n";
    }
    const char *lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    const std::string zorv =
        std::string("LUMORA_RENDERER=zorv VK_ICD_FILENAMES=") + bench::shell_quote(lavapipe);
    struct Contender {
        const char *name;
        std::string env;
        std::vector<double> median, worst, fence, acquire, present;
    };
    std::vector<Contender> contenders = {
        {"Velk (OpenGL, llvmpipe)", "LUMORA_RENDERER=velk", {}, {}, {}, {}, {}},
        {"Zorv (Vulkan, lavapipe), shared-memory copy", zorv, {}, {}, {}, {}, {}},
    };
    if (swapchain)
        contenders.push_back({"Zorv, lavapipe's swapchain (fifo)",
                              zorv + " LUMORA_PRESENT=fifo",
                              {},
                              {},
                              {},
                              {},
                              {}});
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            auto &c = contenders[(k + std::size_t(round)) % contenders.size()];
            const auto r = run(dir, c.env);
            if (!r) {
                std::fprintf(stderr, "round %d (%s) failed, see %s\n", round, c.name, dir.c_str());
                return 1;
            }
            c.median.push_back(r->median_ms);
            c.worst.push_back(r->worst_ms);
            c.fence.push_back(r->fence_ms);
            c.acquire.push_back(r->acquire_ms);
            c.present.push_back(r->present_ms);
        }
    }
    fs::remove_all(dir);
    std::printf("frame time while scrolling tracemonkey.pdf, %d alternating rounds\n", rounds);
    const double vm = bench::median(contenders[0].median);
    const double vw = bench::median(contenders[0].worst);
    for (auto &c : contenders) {
        const double m = bench::median(c.median), w = bench::median(c.worst);
        std::printf("  %s: median %.2f ms, worst %.2f ms; ratio to Velk: median %.2f, worst "
                    "%.2f\n",
                    c.name, m, w, vm > 0 ? m / vm : 0, vw > 0 ? w / vw : 0);
        if (&c != &contenders[0]) {
            std::vector<double> ratios;
            for (std::size_t i = 0; i < c.median.size(); ++i)
                ratios.push_back(contenders[0].median[i] > 0 ? c.median[i] / contenders[0].median[i]
                                                             : 0);
            std::printf("      median of the rounds' own ratios to Velk: %.2f\n",
                        bench::median(ratios));
            const double p = bench::median(c.present);
            std::printf("      slot fence %.2f ms, acquire %.2f ms, present (vkQueuePresentKHR, "
                        "or the wait and the copy) %.2f ms (%.0f %% of the frame)\n",
                        bench::median(c.fence), bench::median(c.acquire), p,
                        m > 0 ? 100 * p / m : 0);
        }
    }
    return 0;
}
