// The text checks of the window tests and the end-to-end runner (support/ocr_match.hpp,
// support/screen_ocr.hpp): the slips they forgive, that no slip makes one of the program's own
// texts read as another, and the checks failing on labels drawn in the program's own font where
// the wrong label, the neighbouring one or nothing stands.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "host/fonts.hpp"
#include "host/theme.hpp"
#include "support/headless_gui.hpp"
#include "support/ocr_match.hpp"
#include "support/screen_ocr.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ScreenText, ForgivesLookAlikeSlipsAndNoOtherText) {
    struct Case {
        const char *name;
        std::string read; // what tesseract read
        std::string want; // what the check looks for
        bool holds;
    };
    const Case cases[] = {
        {"as drawn", "Zuletzt: Seiten drehen", "Zuletzt: Seiten drehen", true},
        {"any case, umlauts as base letters", "GEPRUFT", "GEPRÜFT", true},
        {"blanks and signs as OCR pleases", "..0042/tracemonkey.pdf Zuletzt:Seitendrehen",
         "Zuletzt: Seiten drehen", true},
        // Slips read on this program's screenshots.
        {"h read as n", "Zuletzt: Seiten drenen", "Zuletzt: Seiten drehen", true},
        {"ü read as üu", "Rüuckgangig", "Rückgängig", true},
        {"T read as l, first letter of a long word", "lexterkennung", "Texterkennung", true},
        {"fl read as N", "Formular Nach machen", "Formular flach machen", true},
        // What must still fail.
        {"another label", "Links drehen", "Rechts drehen", false},
        {"the neighbouring entry", "Leere Seite danach", "Leere Seite davor", false},
        {"nothing read", "", "Rechts drehen", false},
        {"nothing to look for", "Rechts drehen", "", false},
        {"only signs to look for", "Rechts drehen", " – · ", false},
        {"another ending", "Drucker", "Drucken", false},
        {"the word without its prefix", "Gespeichert", "ungespeichert", false},
        {"the menu entry for its toast", "Seiten extrahieren …", "2 Seiten extrahiert", false},
        {"another number", "Seite 0", "Seite 1", false},
        {"another count", "2/7", "1/7", false},
        {"a word inside two others", "Diese Zeichen fehlen", "Lesezeichen", false},
        {"a word and the next one's start", "Seite hat", "Seiten", false},
        {"a short word slipped", "Nach", "flach", false},
        {"a slip in the last two letters", "Zuletzt: Seiten dreben", "Zuletzt: Seiten drehen",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen_ocr::reads(c.read, c.want), c.holds) << c.read << " / " << c.want;
    }
}

// Appends the UTF-8 form of a code point.
void put_utf8(std::string &out, unsigned cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The string literals of a C++ source, escapes decoded, neighbouring literals joined as the
// compiler joins them; comments, character literals and preprocessor lines skipped.
std::vector<std::string> string_literals(const std::string &source) {
    std::string src;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find_first_not_of(" \t");
        src += (first != std::string::npos && line[first] == '#') ? "" : line;
        src += '\n';
    }
    std::vector<std::string> out;
    std::string current;
    bool open = false; // a literal that the next one may continue
    auto close = [&] {
        if (open)
            out.push_back(current);
        current.clear();
        open = false;
    };
    auto is_hex = [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; };
    auto hex = [&](std::size_t &i, int digits) {
        unsigned v = 0;
        for (int k = 0; k < digits && i + 1 < src.size() && is_hex(src[i + 1]); ++k)
            v = v * 16 + unsigned(std::stoi(std::string(1, src[++i]), nullptr, 16));
        return v;
    };
    for (std::size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            i = src.find('\n', i);
            continue;
        }
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            const auto end = src.find("*/", i + 2);
            i = end == std::string::npos ? src.size() : end + 1;
            continue;
        }
        if (c == '\'' && !(i > 0 && is_hex(src[i - 1]))) { // not a digit separator, as in 1'000
            for (++i; i < src.size() && src[i] != '\''; ++i)
                i += src[i] == '\\';
            close();
            continue;
        }
        if (c != '"') {
            if (!std::isspace(static_cast<unsigned char>(c)))
                close();
            continue;
        }
        open = true;
        for (++i; i < src.size() && src[i] != '"'; ++i) {
            if (src[i] != '\\') {
                current += src[i];
                continue;
            }
            switch (const char e = src[++i]) {
            case 'n':
                current += '\n';
                break;
            case 't':
                current += '\t';
                break;
            case 'r':
                current += '\r';
                break;
            case 'x':
                current += char(hex(i, 2));
                break;
            case 'u':
                put_utf8(current, hex(i, 4));
                break;
            case 'U':
                put_utf8(current, hex(i, 8));
                break;
            default:
                current += e;
            }
        }
    }
    close();
    return out;
}

// Every text of the program's sources as the window may show it: each string literal cut at
// its placeholders ("{}", "%s") and line breaks into the pieces that hold a letter or digit.
std::set<std::string> program_texts() {
    static const std::regex cut(R"(\{[^{}]*\}|%[-+ #0-9.]*[a-zA-Z]|[\n\t\r])");
    std::set<std::string> texts;
    for (const char *root : {"pdf-app/src", "pdf-engine/src", "pdf-engine/include"})
        for (const auto &entry :
             fs::recursive_directory_iterator(fs::path(LUMORA_SOURCE_DIR) / root)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".hpp")
                continue;
            for (const auto &literal : string_literals(window_run::read_file(entry.path()))) {
                std::sregex_token_iterator piece(literal.begin(), literal.end(), cut, -1), end;
                for (; piece != end; ++piece)
                    if (!screen_ocr::loose_words(*piece).empty())
                        texts.insert(*piece);
            }
        }
    return texts;
}

// The slips forgiven must not make any text of the program read as another: for every two of
// them, A is in what B reads only where A is in B as it stands (as "Zuletzt" is in "Zuletzt
// geöffnet"). Else a check for A would pass where the window shows B.
TEST(ScreenText, NoTwoOfTheProgramsTextsReadAsEachOther) {
    const auto gathered = program_texts();
    // The gathering finds the menus' labels, the status line's and the edits' texts.
    for (const char *known : {"Rechts drehen", "Zuletzt: ", "● ungespeichert", "Seiten drehen",
                              "Änderungen speichern?", "Leere Seite danach"})
        ASSERT_TRUE(gathered.contains(known)) << known;

    const std::vector<std::string> texts(gathered.begin(), gathered.end());
    std::vector<screen_ocr::LooseText> shown;
    std::vector<std::string> as_is;
    for (const auto &t : texts) {
        shown.emplace_back(t);
        as_is.push_back(screen_ocr::loose(t));
    }
    std::vector<std::string> confused;
    for (std::size_t a = 0; a < texts.size(); ++a) {
        const auto wanted = screen_ocr::loose_words(texts[a]);
        for (std::size_t b = 0; b < texts.size(); ++b)
            if (as_is[b].find(as_is[a]) == std::string::npos && screen_ocr::holds(shown[b], wanted))
                confused.push_back("\"" + texts[a] + "\" reads in \"" + texts[b] + "\"");
    }
    EXPECT_TRUE(confused.empty()) << [&] {
        std::string all;
        for (const auto &c : confused)
            all += c + "\n";
        return all;
    }();
}

// Texts drawn as the window draws them: ImGui's glyph quads of the program's body font, the
// coverage sampled from the font atlas as the renderer samples it (bilinear, at pixel centres),
// in the theme's text colour on its card colour.
struct Drawn {
    std::string text;
    float x, y;
};
screen_ocr::Image draw_texts(const std::vector<Drawn> &texts, int width, int height) {
    test::HeadlessGui gui({float(width), float(height)}, true);
    unsigned char *atlas = nullptr;
    int aw = 0, ah = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
    const auto &palette = host::light_palette();
    ImGui::NewFrame();
    ImDrawList *list = ImGui::GetForegroundDrawList();
    for (const auto &t : texts)
        list->AddText(host::font(host::kBodyText), host::kBodyText, {t.x, t.y}, palette.text.u32(),
                      t.text.c_str());

    screen_ocr::Image img{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        img.rgba.insert(img.rgba.end(), {palette.card.r, palette.card.g, palette.card.b, 255});
    auto coverage = [&](float u, float v) {
        const float tx = u * aw - 0.5f, ty = v * ah - 0.5f;
        const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
        const float fx = tx - x0, fy = ty - y0;
        auto a = [&](int x, int y) {
            x = std::clamp(x, 0, aw - 1);
            y = std::clamp(y, 0, ah - 1);
            return atlas[(std::size_t(y) * aw + x) * 4 + 3] / 255.0f;
        };
        return (a(x0, y0) * (1 - fx) + a(x0 + 1, y0) * fx) * (1 - fy) +
               (a(x0, y0 + 1) * (1 - fx) + a(x0 + 1, y0 + 1) * fx) * fy;
    };
    // Each glyph is one quad of four vertices: top left, top right, bottom right, bottom left.
    for (int q = 0; q + 3 < list->VtxBuffer.Size; q += 4) {
        const ImDrawVert &tl = list->VtxBuffer[q], &br = list->VtxBuffer[q + 2];
        for (int y = std::max(0, int(std::ceil(tl.pos.y - 0.5f)));
             y < std::min(height, int(std::ceil(br.pos.y - 0.5f))); ++y)
            for (int x = std::max(0, int(std::ceil(tl.pos.x - 0.5f)));
                 x < std::min(width, int(std::ceil(br.pos.x - 0.5f))); ++x) {
                const float u =
                    tl.uv.x + (x + 0.5f - tl.pos.x) / (br.pos.x - tl.pos.x) * (br.uv.x - tl.uv.x);
                const float v =
                    tl.uv.y + (y + 0.5f - tl.pos.y) / (br.pos.y - tl.pos.y) * (br.uv.y - tl.uv.y);
                const float a = coverage(u, v);
                std::uint8_t *p = &img.rgba[(std::size_t(y) * width + x) * 4];
                for (int ch = 0; ch < 3; ++ch) {
                    const float fg = ch == 0   ? palette.text.r
                                     : ch == 1 ? palette.text.g
                                               : palette.text.b;
                    p[ch] = std::uint8_t(std::lround(p[ch] * (1 - a) + fg * a));
                }
            }
    }
    ImGui::EndFrame();
    return img;
}

// A check on a screenshot region still fails where the wrong label, the neighbouring entry or
// nothing stands, on the labels of a page's context menu and the status line as the window
// draws them; it passes where the label is.
TEST(ScreenText, FailsOnTheWrongLabelTheNeighbourAndAnEmptyRegion) {
    window_run::TempDir dir;
    const std::vector<Drawn> menu{{"Links drehen", 10, 10},
                                  {"Rechts drehen", 10, 32},
                                  {"Leere Seite davor", 10, 54},
                                  {"Leere Seite danach", 10, 76},
                                  {"Zuletzt: Seiten drehen", 10, 98}};
    const auto png = dir.path / "menu.png";
    ASSERT_TRUE(screen_ocr::write_png(draw_texts(menu, 320, 160), png));
    auto row = [](int i) { return screen_ocr::Region{4, 7 + 22 * i, 300, 22}; };
    struct Case {
        const char *name;
        screen_ocr::Region region;
        const char *want;
        bool shown;
    };
    const Case cases[] = {
        {"the label in its region", row(1), "Rechts drehen", true},
        {"the status line", row(4), "Zuletzt: Seiten drehen", true},
        {"a wrong label in the region", row(0), "Rechts drehen", false},
        {"the neighbouring entry", row(3), "Leere Seite davor", false},
        {"another edit in the status line", row(4), "Zuletzt: Seiten verschieben", false},
        {"an empty region", {4, 125, 300, 30}, "Rechts drehen", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        screen_ocr::ScreenText text(dir.path, png, c.region);
        EXPECT_EQ(text.shows(c.want), c.shown) << text;
    }
}

} // namespace
