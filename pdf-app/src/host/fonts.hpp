#pragma once
// The program's fonts: DejaVu Sans and DejaVu Sans Mono at the sizes the UI uses, each merged
// with the Phosphor icon font, so an icon glyph can stand in any text.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include <imgui.h>

namespace host {

enum class FontFamily { Proportional, Monospace };

inline constexpr float kSmallText = 11.5f;
inline constexpr float kBodyText = 14.0f;
inline constexpr float kHeadingText = 19.0f;
inline constexpr float kMonoText = 13.0f;

// One font of the set: a size in points, the family and the weight. A size that only draws
// icons and fixed German words (toolbar icons, "lumora") leaves out Greek, Cyrillic and the
// further Latin letters, which keeps the atlas small.
struct BakedFont {
    float size;
    FontFamily family;
    bool bold;
    bool all_scripts = true;
};

// Adds the font set to ImGui's atlas (unless it is the atlas a FontBake baked it into); the body
// text becomes the default font.
void install_fonts();

// The font set baked on a thread of its own into an atlas of its own, begun before the window
// opens so that the glyphs are rasterised while the window system and the adapters are asked
// and the window is made. The window's ImGui context is made with the finished atlas once the
// window exists; install_fonts() finds the set in it. No ImGui context may be made before
// atlas() returns: the bake allocates through ImGui.
class FontBake {
  public:
    // With `stored`, the set is read from that file when an earlier run wrote it for the same
    // faces and sizes, and otherwise baked and written there for the next run.
    static std::unique_ptr<FontBake> start(std::optional<std::filesystem::path> stored = {});
    ~FontBake();
    FontBake(const FontBake &) = delete;
    FontBake &operator=(const FontBake &) = delete;
    // Waits for the bake. The atlas stays this object's and must outlive the contexts made
    // with it.
    ImFontAtlas *atlas();
    // Waits for the bake; true when the set came from the stored file.
    bool read_stored();

  private:
    FontBake() = default;
    std::unique_ptr<ImFontAtlas> atlas_;
    std::thread thread_;
    bool read_ = false;
};
// The loaded font nearest to the wanted size (the default font before install_fonts()).
ImFont *font(float size, FontFamily family = FontFamily::Proportional, bool bold = false);
// The sizes install_fonts() bakes.
std::span<const BakedFont> baked_fonts();

// Characters of `utf8` that the baked set lacks (Chinese, Japanese, Korean and other scripts)
// are noted for merge_wanted_glyphs, which looks for them in the system's fonts.
void want_glyphs(std::string_view utf8);
// Between frames: when characters were noted, rebuilds the atlas with those that one of the
// system fonts has merged in at every size; true when the atlas changed (the renderer then
// uploads it again). A character no font has stays a box and is not looked for again.
bool merge_wanted_glyphs();
// The system fonts searched, in order (Noto Sans CJK and the like, where installed); tests
// put their own.
void set_fallback_fonts(std::vector<std::filesystem::path> paths);

} // namespace host
