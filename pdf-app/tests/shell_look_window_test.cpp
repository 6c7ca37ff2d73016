// The real program under a virtual X display, looked at in its screenshots: the window darkens
// behind a dialog, the dialog's confirm button is filled with the accent colour, Ctrl+Tab opens
// no window list of ImGui's, and an unreadable stored preferences text is kept aside.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "app/prefs.hpp"
#include "app/prefs_text.hpp"
#include "host/store.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_run;
using Rgb = std::array<int, 3>;

struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    Rgb at(int x, int y) const {
        const auto *p = &rgba[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

std::optional<Shot> load(const fs::path &p) {
    int w = 0, h = 0, n = 0;
    std::unique_ptr<stbi_uc, void (*)(void *)> px(stbi_load(p.c_str(), &w, &h, &n, 4),
                                                  stbi_image_free);
    if (!px)
        return std::nullopt;
    Shot s{w, h, {}};
    s.rgba.assign(px.get(), px.get() + std::size_t(w) * h * 4);
    return s;
}

bool near(Rgb a, Rgb b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

const Rgb kLightBackground{0xE4, 0xE8, 0xED};
const Rgb kLightAccent{0x2C, 0x7D, 0xA0};
const Rgb kLightOnAccent{0xFF, 0xFF, 0xFF};

fs::path store_file(const TempDir &dir) {
    return dir.path / "data" / "de.tarvo-it.lumora" / "store.txt";
}

// The password prompt over the start screen: outside the dialog the window is darker than
// without it (black at alpha 90 over it), and the confirm button "Öffnen" is a block of the
// accent colour with its label in the accent's text colour, before and after typing.
TEST(ShellLook, DialogDarkensTheWindowAndItsConfirmButtonIsAccent) {
    TempDir dir;
    const fs::path pdf = dir.path / "locked.pdf";
    fs::copy_file(fs::path(LUMORA_FIXTURES_DIR) / "issue6010_1.pdf", pdf);
    const std::string script = "size 1280 860\nwait 600\nshot before\nopen " + pdf.string() +
                               "\nwait 1500\nshot prompt\ntext abc\nwait 400\nshot typed\nquit\n";
    const RunResult r = run_lumora(dir, {.script = script});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const auto before = load(dir.path / "out" / "before.png");
    const auto prompt = load(dir.path / "out" / "prompt.png");
    const auto typed = load(dir.path / "out" / "typed.png");
    ASSERT_TRUE(before && prompt && typed) << dir.path;

    // A corner far from the dialog: the start screen's background, then darkened.
    const Rgb plain = before->at(20, 460);
    const Rgb dimmed = prompt->at(20, 460);
    EXPECT_EQ(plain, kLightBackground);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(dimmed[i], plain[i] - 40); // darker, not lighter
        EXPECT_NEAR(dimmed[i], plain[i] * (255 - 90) / 255, 3);
    }

    for (const auto *shot : {&*prompt, &*typed}) {
        // The start screen's own accent button is dimmed now, so the accent left is the
        // dialog's. The confirm button is the block of it: at least 26 rows that hold 60 or
        // more accent pixels (the title glyph has no such rows), with its label in the
        // accent's text colour between them.
        int rows = 0, first = -1, last = -1, left = 1 << 30, right = -1;
        for (int y = 0; y < shot->height; ++y) {
            int count = 0, x0 = -1, x1 = -1;
            for (int x = 0; x < shot->width; ++x)
                if (near(shot->at(x, y), kLightAccent, 2)) {
                    ++count;
                    x0 = x0 < 0 ? x : x0, x1 = x;
                }
            if (count >= 60) {
                ++rows;
                first = first < 0 ? y : first, last = y;
                left = std::min(left, x0), right = std::max(right, x1);
            }
        }
        EXPECT_GE(rows, 26) << dir.path;
        EXPECT_GE(right - left + 1, 90) << dir.path;
        long label = 0;
        for (int y = std::max(first, 0); y <= last; ++y)
            for (int x = left; x <= right; ++x)
                label += near(shot->at(x, y), kLightOnAccent, 10);
        EXPECT_GT(label, 40L) << dir.path;
    }
}

// Ctrl+Tab is the program's: ImGui's window list does not open, and the panels keep their
// colours (the list dimmed them and stayed after Ctrl was released).
TEST(ShellLook, CtrlTabOpensNoWindowList) {
    TempDir dir;
    const RunResult r = run_lumora(
        dir, {.script = "wait 600\nshot before\nkey ctrl+Tab\nwait 700\nshot after\nquit\n"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto before = load(dir.path / "out" / "before.png");
    const auto after = load(dir.path / "out" / "after.png");
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->rgba.size(), after->rgba.size());
    long changed = 0;
    for (int y = 0; y < before->height; ++y)
        for (int x = 0; x < before->width; ++x)
            changed += !near(before->at(x, y), after->at(x, y), 2);
    EXPECT_EQ(changed, 0) << dir.path;
    EXPECT_EQ(after->at(20, 460), kLightBackground);
}

// A stored preferences text that does not read gives the default look, and is kept under
// "prefs.rejected" beside the defaults that the save at exit stores.
TEST(ShellLook, UnreadablePreferencesAreKeptAside) {
    TempDir dir;
    const std::string broken = "(dark"; // cut off before its first field
    host::Store store;
    store.set("prefs", broken);
    ASSERT_TRUE(host::write_store(store_file(dir), store));

    const RunResult r = run_lumora(dir, {.script = "wait 300\nshot start\nquit\n"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto shot = load(dir.path / "out" / "start.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(20, 460), kLightBackground); // the defaults: light
    const auto after = host::read_store(store_file(dir));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->get("prefs"), app::serialize_prefs(app::Prefs{}));
    EXPECT_EQ(after->get("prefs.rejected"), broken);
    // One warning line that says where the text went.
    const auto line = r.out.find("warning lumora::app: Gespeicherte Einstellungen nicht lesbar");
    ASSERT_NE(line, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("prefs.rejected", line), std::string::npos) << r.out;
}

} // namespace
