// The real program under a virtual X display, its memory looked at while it shows the start
// screen: the font atlas is held once, by the driver, as one byte a pixel, with either renderer.
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "host/fonts.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_run;

// The resident kibibytes of each anonymous mapping of process `pid` without a name (the heap
// and the stacks left out): where drivers keep the textures they were given.
std::vector<std::size_t> anonymous_blocks_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    const std::regex head(R"(^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ (\S+)\s*(.*)$)");
    std::vector<std::size_t> out;
    bool anonymous = false;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            anonymous = m[1] == "0" && m[2].str().empty();
            continue;
        }
        if (anonymous && line.starts_with("Rss:"))
            out.push_back(std::stoul(line.substr(4)));
    }
    return out;
}

// ImGui's renderers upload the atlas as RGBA, four bytes a pixel, from an RGBA copy of it; the
// program uploads its alpha bytes as they are. So no block of the running program's memory is
// as large as the atlas in RGBA (2048 x 2048: 16 MiB), under OpenGL and under Vulkan.
TEST(AtlasMemoryWindow, TheAtlasIsHeldAsOneBytePerPixel) {
    ImGuiContext *ctx = ImGui::CreateContext();
    host::install_fonts();
    unsigned char *pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    ImGui::DestroyContext(ctx);
    const std::size_t rgba_kib = std::size_t(width) * height * 4 / 1024;
    ASSERT_GE(rgba_kib, std::size_t(4) << 10); // large enough to tell apart from the rest

    struct Case {
        const char *name;
        std::string env;
    };
    const Case cases[] = {
        {"OpenGL", "LUMORA_RENDERER=velk"},
        {"Vulkan", "LUMORA_RENDERER=zorv VK_ICD_FILENAMES=" +
                       quote("/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        start_lumora(dir, {.script = "wait 1500\nshot ready\nwait 110000\nquit\n", .env = c.env});
        ASSERT_TRUE(wait_for(dir.path / "out" / "ready.png", 90))
            << read_file(dir.path / "stderr.txt");
        const int pid = std::stoi(read_file(dir.path / "lumora.pid"));
        ASSERT_GT(pid, 0);
        const auto blocks = anonymous_blocks_kib(pid);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        ASSERT_TRUE(wait_for(dir.path / "rc.txt", 30));
        ASSERT_FALSE(blocks.empty());
        for (std::size_t kib : blocks)
            EXPECT_LT(kib, rgba_kib) << "a block of " << kib << " KiB";
    }
}

} // namespace
