// Every code point the UI names is in every font of the set, icons included.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <regex>
#include <set>
#include <span>
#include <string>

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <string_view>
#include <vector>

#include "host/embedded.hpp"
#include "host/fonts.hpp"
#include "host/icons.hpp"

namespace {

namespace fs = std::filesystem;

// Files whose private-use code points are not icons.
const std::set<std::string> kNotIcons{
    "app/prefs_text.cpp", // the escape rules name the whole private-use block
};

bool private_use(char32_t c) {
    return c >= 0xE000 && c <= 0xF8FF;
}

// Every private-use code point written in the program's sources, with the first file that
// writes it: as "\uXXXX", "\U0000XXXX", "\xEE\x..\x..", a 0xXXXX literal, or as the UTF-8
// character itself.
std::map<char32_t, std::string> icons_in_sources() {
    std::map<char32_t, std::string> found;
    const fs::path root = fs::path(LUMORA_SOURCE_DIR) / "pdf-app" / "src";
    auto note = [&](char32_t c, const fs::path &file) {
        if (private_use(c))
            found.emplace(c, fs::relative(file, root).string());
    };
    auto hex = [](const std::string &s) { return char32_t(std::stoul(s, nullptr, 16)); };
    const std::regex escapes(
        R"(\\u([0-9A-Fa-f]{4})|\\U0000([0-9A-Fa-f]{4})|\b0[xX]([0-9A-Fa-f]{4})\b)");
    const std::regex bytes(R"(\\x([0-9A-Fa-f]{2})\\x([0-9A-Fa-f]{2})\\x([0-9A-Fa-f]{2}))");
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() ||
            (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".inc"))
            continue;
        if (kNotIcons.contains(fs::relative(entry.path(), root).string()))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        for (std::sregex_iterator it(text.begin(), text.end(), escapes), end; it != end; ++it)
            for (int g = 1; g <= 3; ++g)
                if ((*it)[g].matched)
                    note(hex((*it)[g].str()), entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), bytes), end; it != end; ++it) {
            const char32_t b0 = hex((*it)[1].str()), b1 = hex((*it)[2].str()),
                           b2 = hex((*it)[3].str());
            if ((b0 & 0xF0) == 0xE0 && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80)
                note((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F), entry.path());
        }
        for (std::size_t i = 0; i + 2 < text.size(); ++i) {
            const auto b0 = static_cast<unsigned char>(text[i]);
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            if ((b0 & 0xF0) == 0xE0 && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80)
                note(char32_t(b0 & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | (b2 & 0x3F),
                     entry.path());
        }
    }
    return found;
}

std::set<char32_t> table_icons() {
    std::set<char32_t> out;
    for (const auto &icon : host::icons::kIcons)
        out.insert(icon.code);
    return out;
}

// An icon drawn somewhere but missing from the table would show as "?": the atlas bakes only
// the table's icons.
TEST(HostFonts, EveryIconInTheSourcesIsInTheTable) {
    const auto table = table_icons();
    const auto used = icons_in_sources();
    EXPECT_GT(used.size(), 10u); // the scan found the icons of the start screen and the tools
    for (const auto &[code, file] : used)
        EXPECT_TRUE(table.contains(code)) << fmt::format(
            "U+{:04X} in {} is missing from host/icons.hpp's kIcons", unsigned(code), file);
}

// Only the table's icons are baked, and the atlas's pixels are not kept once uploaded.
TEST(HostFonts, AtlasHoldsOnlyTheTablesIcons) {
    ImGuiContext *ctx = ImGui::CreateContext();
    host::install_fonts();
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    const auto table = table_icons();
    for (ImFont *f : atlas->Fonts) {
        SCOPED_TRACE(f->FontSize);
        for (char32_t code : table)
            EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(code)), nullptr)
                << fmt::format("U+{:04X}", unsigned(code));
        int others = 0;
        for (char32_t c = 0xE000; c <= 0xF8FF; ++c)
            if (!table.contains(c) && f->FindGlyphNoFallback(static_cast<ImWchar>(c)))
                ++others;
        EXPECT_EQ(others, 0);
    }
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&px, &w, &h);
    RecordProperty("atlas_width", w);
    RecordProperty("atlas_height", h);
    // The whole private-use block made it 4096 x 8192 (128 MiB as RGBA).
    EXPECT_LE(std::int64_t(w) * h * 4, std::int64_t(16) << 20) << w << " x " << h;
    atlas->ClearTexData();
    EXPECT_EQ(atlas->TexPixelsRGBA32, nullptr);
    EXPECT_TRUE(atlas->IsBuilt()); // the texture stays in use
    ImGui::DestroyContext(ctx);
}

// The faces are read where they are: the atlas keeps no copy of them once its glyphs are baked
// (ImGui would otherwise hold one copy per size, some 19 MiB), also after a rebuild.
TEST(HostFonts, AtlasKeepsNoCopiesOfTheFaces) {
    auto allocated = [] {
        const struct mallinfo2 m = mallinfo2();
        return std::int64_t(m.uordblks + m.hblkhd);
    };
    ImGuiContext *ctx = ImGui::CreateContext();
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    const std::int64_t before = allocated();
    host::set_fallback_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        if (build == 0) {
            host::install_fonts();
        } else {
            host::want_glyphs("\xD7\xA9"); // Hebrew: merged from the system font
            ASSERT_TRUE(host::merge_wanted_glyphs());
        }
        EXPECT_TRUE(atlas->IsBuilt());
        EXPECT_EQ(atlas->ConfigData.Size, 0);
        atlas->ClearTexData(); // as after the upload
        // What stays: the glyph tables and lookups of the sizes (and the system font read
        // once for merging, 0.7 MiB).
        EXPECT_LT(allocated() - before, std::int64_t(12) << 20);
    }
    host::set_fallback_fonts({});
    ImGui::DestroyContext(ctx);
}

// How many of the pages wholly inside `data` this process has in memory, from the present bit
// of /proc/self/pagemap.
std::size_t pages_held(std::span<const std::uint8_t> data) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data.data());
    const std::uintptr_t begin = (start + page - 1) / page, end = (start + data.size()) / page;
    const int fd = ::open("/proc/self/pagemap", O_RDONLY);
    if (fd < 0)
        return SIZE_MAX;
    std::size_t held = 0;
    for (std::uintptr_t p = begin; p < end; ++p) {
        std::uint64_t entry = 0;
        if (::pread(fd, &entry, sizeof entry, off_t(p * sizeof entry)) == sizeof entry &&
            (entry >> 63) != 0)
            ++held;
    }
    ::close(fd);
    return held;
}

// The faces compiled into the program are read while the glyphs are baked and not held in
// memory after it (2.3 MiB), also after a rebuild for merged characters; the glyphs stay.
TEST(HostFonts, FacesAreNotHeldOnceBaked) {
    const std::span<const std::uint8_t> faces[] = {
        host::embedded::font_sans(), host::embedded::font_sans_bold(), host::embedded::font_mono(),
        host::embedded::font_icons()};
    ImGuiContext *ctx = ImGui::CreateContext();
    host::set_fallback_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        for (const auto &face : faces) // read as the build reads them
            EXPECT_GT(std::accumulate(face.begin(), face.end(), 0u), 0u);
        if (build == 0) {
            host::install_fonts();
        } else {
            host::want_glyphs("\xD7\xA9"); // Hebrew: the atlas is built again
            ASSERT_TRUE(host::merge_wanted_glyphs());
        }
        for (const auto &face : faces)
            EXPECT_EQ(pages_held(face), 0u) << face.size() << " bytes";
        const ImFont *body = ImGui::GetIO().Fonts->Fonts[0];
        EXPECT_NE(body->FindGlyphNoFallback(0x00DC), nullptr); // Ü
        EXPECT_NE(body->FindGlyphNoFallback(0xE256), nullptr); // the open icon
    }
    host::set_fallback_fonts({});
    ImGui::DestroyContext(ctx);
}

// The set baked on a thread of its own before any ImGui context exists is the one the window's
// context draws with: the context is made with that atlas, and install_fonts finds the set in
// it and bakes nothing again.
TEST(HostFonts, SetBakedBeforeTheContextIsTheOneItDrawsWith) {
    const auto bake = host::FontBake::start();
    ImGuiContext *ctx = ImGui::CreateContext(bake->atlas());
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    ASSERT_EQ(atlas, bake->atlas());
    ASSERT_TRUE(atlas->IsBuilt());
    atlas->ClearTexData(); // as after the upload
    host::install_fonts();
    EXPECT_EQ(atlas->TexPixelsAlpha8, nullptr); // not baked again
    EXPECT_EQ(atlas->Fonts.Size, int(host::baked_fonts().size()));
    const ImFont *body = atlas->Fonts[0];
    EXPECT_EQ(host::font(host::kBodyText), body);
    EXPECT_NE(body->FindGlyphNoFallback(0x00DC), nullptr); // Ü
    EXPECT_NE(body->FindGlyphNoFallback(0xE256), nullptr); // the open icon
    ImGui::DestroyContext(ctx);
}

TEST(HostFonts, EveryUiCharacterAtEverySize) {
    ImGuiContext *ctx = ImGui::CreateContext();
    host::install_fonts();
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    ASSERT_TRUE(atlas->IsBuilt());
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], host::font(host::kBodyText));

    struct Case {
        const char *name;
        ImWchar cp;
    };
    const Case cases[] = {
        {"en dash", 0x2013},          {"low quote", 0x201E},        {"high quote", 0x201C},
        {"bullet", 0x2022},           {"ellipsis", 0x2026},         {"minus", 0x2212},
        {"black circle", 0x25CF},     {"replacement", 0xFFFD},      {"middle dot", 0x00B7},
        {"sharp s", 0x00DF},          {"umlaut", 0x00DC},           {"icon open", 0xE256},
        {"icon new", 0xE230},         {"icon from images", 0xE2CA}, {"icon error line", 0xE4E0},
        {"icon error toast", 0xE4F8}, {"icon info toast", 0xE184},  {"icon delete", 0xE4A6},
    };
    for (ImFont *f : atlas->Fonts) {
        SCOPED_TRACE(f->FontSize);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_NE(f->FindGlyphNoFallback(c.cp), nullptr);
        }
    }

    struct Want {
        float size;
        host::FontFamily family;
        bool bold;
        float got;
    };
    const Want wants[] = {
        {11.5f, host::FontFamily::Proportional, false, 11.5f},
        {30.0f, host::FontFamily::Proportional, false, 30.0f},
        {29.0f, host::FontFamily::Proportional, false, 30.0f},
        {17.0f, host::FontFamily::Proportional, false, 16.0f},
        {13.0f, host::FontFamily::Monospace, false, 13.0f},
        {14.0f, host::FontFamily::Proportional, true, 14.0f},
        {15.0f, host::FontFamily::Proportional, true, 14.0f},
    };
    for (const auto &w : wants) {
        SCOPED_TRACE(w.size);
        EXPECT_FLOAT_EQ(host::font(w.size, w.family, w.bold)->FontSize, w.got);
    }
    EXPECT_NE(host::font(13.0f, host::FontFamily::Monospace),
              host::font(13.0f, host::FontFamily::Proportional));
    ImGui::DestroyContext(ctx);
}

// Every size the sources ask host::font for, or draw a font at, is baked: an unbaked one is
// drawn with the nearest baked size, too big or blurred.
TEST(HostFonts, EverySizeTheCodeAsksForIsBaked) {
    const std::map<std::string, float> constants{{"host::kSmallText", host::kSmallText},
                                                 {"host::kBodyText", host::kBodyText},
                                                 {"host::kHeadingText", host::kHeadingText},
                                                 {"host::kMonoText", host::kMonoText}};
    const fs::path root = fs::path(LUMORA_SOURCE_DIR) / "pdf-app" / "src";
    // host::font(size[, host::FontFamily::X[, bold]]), and a font drawn or measured at a
    // literal size: AddText(font, 12.0f, ...), CalcTextSizeA(12.0f, ...).
    const std::regex asks(
        R"(host::font\(\s*([^,()]+?)\s*(?:,\s*host::FontFamily::(\w+)\s*)?(?:,\s*(true|false)\s*)?\))");
    const std::regex drawn(R"((?:AddText\(\s*\w+\s*,|CalcTextSizeA\()\s*([0-9.]+)f?\s*,)");
    auto baked = [](float size, host::FontFamily family, bool bold) {
        return std::ranges::any_of(host::baked_fonts(), [&](const host::BakedFont &f) {
            return f.size == size && f.family == family && f.bold == bold;
        });
    };
    int seen = 0;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp"))
            continue;
        const std::string file = fs::relative(entry.path(), root).string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        for (std::sregex_iterator it(text.begin(), text.end(), asks), end; it != end; ++it) {
            const std::string arg = (*it)[1].str();
            float size = 0;
            if (auto c = constants.find(arg); c != constants.end())
                size = c->second;
            else if (std::regex_match(arg, std::regex(R"([0-9.]+f?)")))
                size = std::stof(arg);
            else {
                ADD_FAILURE() << file << ": cannot tell the size of " << it->str();
                continue;
            }
            const auto family = (*it)[2].str() == "Monospace" ? host::FontFamily::Monospace
                                                              : host::FontFamily::Proportional;
            const bool bold = (*it)[3].str() == "true";
            EXPECT_TRUE(baked(size, family, bold))
                << file << ": " << it->str() << " asks for a size that is not baked";
            ++seen;
        }
        for (std::sregex_iterator it(text.begin(), text.end(), drawn), end; it != end; ++it) {
            const float size = std::stof((*it)[1].str());
            EXPECT_TRUE(baked(size, host::FontFamily::Proportional, false))
                << file << ": " << it->str() << " draws at a size that is not baked";
            ++seen;
        }
    }
    EXPECT_GT(seen, 10); // the scan found the toolbar, the dialogs and the start screen
}

// Latin, Greek, Cyrillic, punctuation, arrows and the euro sign come from the UI font at every
// size; a character no font has shows as a box, the same for every such character.
TEST(HostFonts, ScriptsDrawnWithRealGlyphs) {
    ImGuiContext *ctx = ImGui::CreateContext();
    host::install_fonts();
    auto codes = [](std::string_view utf8) {
        std::vector<ImWchar> out;
        const char *p = utf8.data();
        const char *end = p + utf8.size();
        while (p < end) {
            unsigned int c = 0;
            p += ImTextCharFromUtf8(&c, p, end);
            out.push_back(static_cast<ImWchar>(c));
        }
        return out;
    };
    struct Case {
        const char *name;
        const char *text;
    };
    const Case cases[] = {
        {"Cyrillic and Greek", "Тест Ωμέγα"},        {"Latin Extended", "Łódź Ærøskøbing ŞğĂȘ ẞ ỹ"},
        {"Cyrillic supplement", "Ґґ Її Єє Ўў Ђђ Ԁ"}, {"punctuation", "„Zitat“ – ‚a‘ … • ‰ ′"},
        {"arrows and euro", "← → ↑ ↓ ⇒ ↔ 12,50 €"},
    };
    const auto &fonts = ImGui::GetIO().Fonts->Fonts;
    ASSERT_EQ(fonts.Size, static_cast<int>(host::baked_fonts().size()));
    int text_fonts = 0;
    for (int i = 0; i < fonts.Size; ++i) {
        ImFont *f = fonts[i];
        SCOPED_TRACE(f->FontSize);
        // Missing characters (CJK without a system font, Hebrew, Thai) draw the box.
        const ImFontGlyph *box = f->FindGlyphNoFallback(0x25A1);
        ASSERT_NE(box, nullptr);
        for (ImWchar missing : {ImWchar(0x05D0), ImWchar(0x0E01), ImWchar(0xAC00)}) {
            if (f->FindGlyphNoFallback(missing))
                continue; // a system font supplied it
            EXPECT_EQ(f->FindGlyph(missing), box) << fmt::format("U+{:04X}", unsigned(missing));
        }
        // Icon and title sizes hold Latin only; every size that draws texts has every script.
        if (!host::baked_fonts()[i].all_scripts)
            continue;
        ++text_fonts;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            for (ImWchar cp : codes(c.text)) {
                const ImFontGlyph *g = f->FindGlyphNoFallback(cp);
                EXPECT_NE(g, nullptr) << fmt::format("U+{:04X}", unsigned(cp));
                if (g && cp != ' ') {
                    EXPECT_TRUE(g->Visible) << fmt::format("U+{:04X}", unsigned(cp));
                }
            }
        }
    }
    EXPECT_GE(text_fonts, 5); // body, small, heading, bold, monospace at least
    ImGui::DestroyContext(ctx);
}

// Characters outside the baked ranges are merged from the system's fonts when text needs them,
// at every size; one that no font has stays the box and is not looked for again.
TEST(HostFonts, MissingScriptsMergedOnDemand) {
    ImGuiContext *ctx = ImGui::CreateContext();
    // DejaVu Sans stands in for a CJK font here: it has Hebrew, which is not baked.
    host::set_fallback_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    host::install_fonts();
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    const ImWchar shin = 0x05E9, han = 0x4E2D;
    ASSERT_EQ(atlas->Fonts[0]->FindGlyphNoFallback(shin), nullptr);
    EXPECT_FALSE(host::merge_wanted_glyphs()); // nothing asked for: the atlas stays
    host::want_glyphs("Tест Ωμέγα");           // all baked
    EXPECT_FALSE(host::merge_wanted_glyphs());
    host::want_glyphs("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE4\xB8\xAD"); // "שלום 中"
    EXPECT_TRUE(host::merge_wanted_glyphs());
    ASSERT_EQ(atlas->Fonts.Size, static_cast<int>(host::baked_fonts().size()));
    for (int i = 0; i < atlas->Fonts.Size; ++i) {
        ImFont *f = atlas->Fonts[i];
        SCOPED_TRACE(f->FontSize);
        EXPECT_EQ(f->FindGlyph(han), f->FindGlyphNoFallback(0x25A1));
        if (!host::baked_fonts()[i].all_scripts)
            continue; // the icon and title sizes do not draw outside text
        EXPECT_NE(f->FindGlyphNoFallback(shin), nullptr);
        EXPECT_NE(f->FindGlyphNoFallback(0x0416), nullptr); // the baked ranges are still there
    }
    EXPECT_EQ(host::font(host::kBodyText), atlas->Fonts[0]);
    host::want_glyphs("\xE4\xB8\xAD\xD7\xA9"); // known by now: no rebuild
    EXPECT_FALSE(host::merge_wanted_glyphs());

    // Without any readable system font nothing is rebuilt.
    host::set_fallback_fonts({"/nonexistent/font.ttf"});
    host::install_fonts();
    host::want_glyphs("\xD7\xA9");
    EXPECT_FALSE(host::merge_wanted_glyphs());
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(shin), nullptr);
    host::set_fallback_fonts({});
    ImGui::DestroyContext(ctx);
}

// Where two atlases differ in what drawing reads: the texture, the UVs ImGui takes from the
// atlas, and every font's metrics, glyphs and lookups. Empty when they are the same.
std::string atlas_difference(const ImFontAtlas &a, const ImFontAtlas &b) {
    if (a.TexWidth != b.TexWidth || a.TexHeight != b.TexHeight)
        return fmt::format("size {}x{} against {}x{}", a.TexWidth, a.TexHeight, b.TexWidth,
                           b.TexHeight);
    if (!a.TexPixelsAlpha8 || !b.TexPixelsAlpha8 ||
        std::memcmp(a.TexPixelsAlpha8, b.TexPixelsAlpha8, std::size_t(a.TexWidth) * a.TexHeight))
        return "pixels";
    auto same = [](const auto &x, const auto &y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    if (!same(a.TexUvScale, b.TexUvScale) || !same(a.TexUvWhitePixel, b.TexUvWhitePixel) ||
        !same(a.TexUvLines, b.TexUvLines) || a.IsBuilt() != b.IsBuilt())
        return "texture coordinates";
    if (a.Fonts.Size != b.Fonts.Size)
        return "font count";
    for (int i = 0; i < a.Fonts.Size; ++i) {
        const ImFont &x = *a.Fonts[i], &y = *b.Fonts[i];
        const std::string at = fmt::format("font {} ({} px): ", i, x.FontSize);
        if (x.FontSize != y.FontSize || x.Scale != y.Scale || x.Ascent != y.Ascent ||
            x.Descent != y.Descent || x.FallbackChar != y.FallbackChar ||
            x.EllipsisChar != y.EllipsisChar || x.DotChar != y.DotChar ||
            x.FallbackAdvanceX != y.FallbackAdvanceX ||
            x.MetricsTotalSurface != y.MetricsTotalSurface)
            return at + "metrics";
        if (x.Glyphs.Size != y.Glyphs.Size ||
            std::memcmp(x.Glyphs.Data, y.Glyphs.Data, sizeof(ImFontGlyph) * x.Glyphs.Size))
            return at + "glyphs";
        if (x.IndexAdvanceX.Size != y.IndexAdvanceX.Size ||
            std::memcmp(x.IndexAdvanceX.Data, y.IndexAdvanceX.Data,
                        sizeof(float) * x.IndexAdvanceX.Size) ||
            x.IndexLookup.Size != y.IndexLookup.Size ||
            std::memcmp(x.IndexLookup.Data, y.IndexLookup.Data,
                        sizeof(ImWchar) * x.IndexLookup.Size) ||
            !same(x.Used4kPagesMap, y.Used4kPagesMap))
            return at + "lookups";
        if (!x.FallbackGlyph || !y.FallbackGlyph ||
            x.FallbackGlyph->Codepoint != y.FallbackGlyph->Codepoint || x.ContainerAtlas != &a ||
            y.ContainerAtlas != &b)
            return at + "fallback glyph or atlas";
    }
    return {};
}

// The set an earlier run stored is read instead of baked, and it is the set a bake makes: the
// same texture, glyphs and metrics, found by font() and drawn with by a context made with it.
TEST(HostFonts, StoredSetIsTheBakedOne) {
    const fs::path dir = fs::path(::testing::TempDir()) / "lumora-stored-fonts";
    fs::remove_all(dir);
    const fs::path file = dir / "cache" / "fonts.atlas";
    const auto baked = host::FontBake::start(file);
    ASSERT_FALSE(baked->read_stored());
    ASSERT_TRUE(fs::is_regular_file(file));
    const auto read = host::FontBake::start(file);
    ASSERT_TRUE(read->read_stored());
    EXPECT_EQ(atlas_difference(*baked->atlas(), *read->atlas()), "");

    ImGuiContext *ctx = ImGui::CreateContext(read->atlas());
    host::install_fonts(); // finds the set read: nothing baked again
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], host::font(host::kBodyText));
    EXPECT_EQ(host::font(host::kHeadingText)->ContainerAtlas, read->atlas());
    const char *text = "Größe – Ωμέγα Жж € \xEE\x89\x96"; // and the open icon
    EXPECT_EQ(baked->atlas()->Fonts[0]->CalcTextSizeA(host::kBodyText, FLT_MAX, 0, text).x,
              host::font(host::kBodyText)->CalcTextSizeA(host::kBodyText, FLT_MAX, 0, text).x);
    ImGui::DestroyContext(ctx);

    // A damaged or foreign file is baked anew and written again for the next run.
    const std::vector<char> good = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_GT(good.size(), 1000u);
    struct Damage {
        const char *name;
        std::function<void(std::vector<char> &)> apply;
    };
    const Damage damages[] = {
        {"cut short", [](auto &b) { b.resize(b.size() / 2); }},
        {"empty", [](auto &b) { b.clear(); }},
        {"a pixel changed", [](auto &b) { b[b.size() - 7] ^= 0x40; }},
        {"a glyph changed", [](auto &b) { b[1200] ^= 0x01; }},
        {"another set's key", [](auto &b) { b[9] ^= 0x01; }},
        {"longer", [](auto &b) { b.push_back(0); }},
    };
    for (const auto &damage : damages) {
        SCOPED_TRACE(damage.name);
        auto bytes = good;
        damage.apply(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
        const auto again = host::FontBake::start(file);
        EXPECT_FALSE(again->read_stored());
        EXPECT_EQ(atlas_difference(*baked->atlas(), *again->atlas()), "");
        EXPECT_TRUE(host::FontBake::start(file)->read_stored());
    }
    fs::remove_all(dir);
}

} // namespace
