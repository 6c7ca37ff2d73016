// Every code point the UI names is in every font of the set, icons included.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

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

} // namespace
