// The real program under a virtual display: tracemonkey.pdf named on the command line shows its
// first pages rendered, and still after a Ctrl+wheel zoom step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "support/window_run.hpp"

namespace fs = std::filesystem;

namespace {

struct Shot {
    int width = 0;
    int height = 0;
    long dark = 0;  // near-black pixels: rendered text (the placeholder text is a light grey)
    long white = 0; // page sheet
};

std::optional<Shot> read_shot(const fs::path &png) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(png.c_str(), &w, &h, &n, 4);
    if (!px)
        return std::nullopt;
    Shot s{w, h};
    for (long i = 0; i < long(w) * h; ++i) {
        const unsigned char *p = px + i * 4;
        if (p[0] < 60 && p[1] < 60 && p[2] < 60)
            ++s.dark;
        if (p[0] == 255 && p[1] == 255 && p[2] == 255)
            ++s.white;
    }
    stbi_image_free(px);
    return s;
}

} // namespace

TEST(CanvasScreen, CommandLineDocumentIsRenderedAndSurvivesAZoomStep) {
    ASSERT_TRUE(window_run::have_xvfb()) << "Xvfb is not installed (scripts/setup.sh installs it)";
    const fs::path work =
        fs::temp_directory_path() / ("lumora-canvas-screen-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "out");
    fs::create_directories(work / "data");
    {
        std::ofstream script(work / "script.lts");
        script << "size 1200 800\n"
                  "pageclick 0 8 784\n" // waits until the document is laid out
                  "wait 2500\n"
                  "shot first\n"
                  "cwheel 600 400 50\n"
                  "wait 2500\n"
                  "shot zoomed\n"
                  "quit\n";
    }
    const std::string cmd =
        "cd '" + work.string() + "' && env XDG_DATA_HOME='" + (work / "data").string() +
        "' LUMORA_AUTOTEST='" + (work / "script.lts").string() + "' LUMORA_AUTOTEST_OUT='" +
        (work / "out").string() + "' timeout 120 " + window_run::quote(window_run::xvfb_runner()) +
        " 1920x1200x24 '" LUMORA_EXE "' '" LUMORA_FIXTURES_DIR "/tracemonkey.pdf' >'" +
        (work / "stdout").string() + "' 2>'" + (work / "stderr").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "see " << work;

    auto first = read_shot(work / "out" / "first.png");
    auto zoomed = read_shot(work / "out" / "zoomed.png");
    ASSERT_TRUE(first) << work;
    ASSERT_TRUE(zoomed) << work;
    // A white sheet with text on it, not the grey placeholder (the start screen has neither).
    EXPECT_GT(first->white, first->width * first->height / 4);
    EXPECT_GT(first->dark, 1500);
    // One step in: the sheet covers more of the canvas and still carries its text.
    EXPECT_GT(zoomed->white, first->white);
    EXPECT_GT(zoomed->dark, 1500);
    if (!::testing::Test::HasFailure())
        fs::remove_all(work);
}
