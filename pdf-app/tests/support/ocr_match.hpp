// How the window tests and the end-to-end runner compare what tesseract read with the text a
// check expects: letters and digits only, word by word, forgiving the slips tesseract makes on
// the program's small sans-serif text and no slip that turns one of the program's own texts
// into another.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace screen_ocr {

// Letters and digits only, lower case, umlauts as their base letters: OCR may read "ö" as "o"
// and drop or add a blank or a colon.
inline std::string loose(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xC3 && i + 1 < text.size()) {
            const auto d = static_cast<unsigned char>(text[++i]);
            if (d == 0xB6 || d == 0x96)
                out += 'o';
            else if (d == 0xA4 || d == 0x84)
                out += 'a';
            else if (d == 0xBC || d == 0x9C)
                out += 'u';
            continue;
        }
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
    }
    return out;
}

// The words of a text in the loose form: the runs of what `loose` keeps, cut where it drops a
// blank, a sign or a glyph. A letter it drops inside a word ("ß", "é") does not cut the word.
inline std::vector<std::string> loose_words(const std::string &text) {
    std::vector<std::string> words;
    std::string word;
    auto cut = [&] {
        if (!word.empty())
            words.push_back(std::move(word));
        word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool latin1 = c == 0xC3 && i + 1 < text.size();
        const bool kept =
            latin1 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!kept) {
            cut();
            continue;
        }
        word += loose(text.substr(i, latin1 ? 2 : 1));
        if (latin1)
            ++i;
    }
    cut();
    return words;
}

// How many slips tesseract may make in one word of the expected text: none in a word of fewer
// than 5 letters, nor in one holding a digit (a page number, a count, a size: there a slip is
// another number); one from 5 letters on, two from 10. These figures, kSlips and the rules of
// `word_ends` and `reads` are what the test ScreenText.NoTwoOfTheProgramsTextsReadAsEachOther
// holds against every text of the program's sources.
inline int slips_allowed(const std::string &word) {
    if (std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return word.size() >= 10 ? 2 : word.size() >= 5 ? 1 : 0;
}

// A slip: tesseract reads the letters `shown` (in the loose form) as `read`. Only look-alikes
// of the program's sans-serif face at its small sizes, as read on its screenshots ("drehen" as
// "drenen", "Texterkennung" as "lexterkennung", "Rückgängig" as "Rüuckgangig", "flach" as
// "Nach", "UI" as "Ul") and the other usual ones of such a face: a stroke lost or gained, two
// glyphs run together or one split. Never a letter dropped or added outright, nor one read as
// a letter of another shape: those tell "Drucken" from "Drucker" and "Gespeichert" from
// "ungespeichert".
struct Slip {
    const char *shown, *read;
};
inline constexpr Slip kSlips[] = {
    // a stroke lost or gained
    {"h", "n"},
    {"n", "h"},
    {"t", "l"},
    {"l", "t"},
    {"t", "f"},
    {"f", "t"},
    {"l", "i"},
    {"i", "l"},
    {"l", "1"},
    {"1", "l"},
    {"i", "1"},
    {"1", "i"},
    {"i", "j"},
    {"j", "i"},
    {"o", "0"},
    {"0", "o"},
    {"e", "c"},
    {"c", "e"},
    {"u", "uu"},
    {"u", "ii"},
    {"a", "aa"},
    {"o", "oo"},
    {"g", "q"},
    {"q", "g"},
    // glyphs run together or split
    {"rn", "m"},
    {"m", "rn"},
    {"m", "in"},
    {"m", "nn"},
    {"cl", "d"},
    {"d", "cl"},
    {"vv", "w"},
    {"w", "vv"},
    {"fl", "n"},
    {"fi", "n"},
    {"ri", "n"},
    {"ii", "u"},
    {"li", "h"},
    {"h", "li"},
};

// Where `word` may end in `text` when it may start at the positions marked in `starts` (one
// mark a position, text.size() + 1 of them): the positions j for which some stretch
// text[p, j) with p marked turns into the word with at most `slips` slips of kSlips. The last
// two letters are always read as they are (German words end in what tells them apart: "Seite",
// "Seiten", "Seiteh" for "Seite hat"); the first only with `first_may_slip`.
inline std::vector<bool> word_ends(const std::string &text, const std::vector<bool> &starts,
                                   const std::string &word, int slips, bool first_may_slip) {
    const std::size_t n = text.size(), m = word.size();
    const std::string_view w(word), t(text);
    std::vector<bool> ends(n + 1);
    // The last two letters are never slipped: where they are not, the word is not either.
    if (t.find(w.substr(m >= 2 ? m - 2 : 0)) == std::string_view::npos)
        return ends;
    if (slips == 0) {
        for (auto p = t.find(w); p != std::string_view::npos; p = t.find(w, p + 1))
            ends[p + m] = ends[p + m] || starts[p];
        return ends;
    }
    // The slips that may stand at the end of the word's first i letters.
    std::vector<std::vector<const Slip *>> fitting(m + 1);
    for (std::size_t i = 1; slips > 0 && i + 2 <= m; ++i)
        for (const Slip &s : kSlips) {
            const std::string_view shown(s.shown);
            if (shown.size() <= i && w.substr(i - shown.size(), shown.size()) == shown &&
                (first_may_slip || i > shown.size()))
                fitting[i].push_back(&s);
        }
    constexpr int kNever = 1 << 20;
    // cost[i * (n + 1) + j]: the fewest slips that turn a stretch from a marked start to j into
    // the word's first i letters.
    std::vector<int> cost((m + 1) * (n + 1), kNever);
    auto at = [&](std::size_t i, std::size_t j) -> int & { return cost[i * (n + 1) + j]; };
    for (std::size_t j = 0; j <= n; ++j)
        if (starts[j])
            at(0, j) = 0;
    for (std::size_t i = 1; i <= m; ++i)
        for (std::size_t j = 1; j <= n; ++j) {
            int &c = at(i, j);
            if (w[i - 1] == t[j - 1])
                c = at(i - 1, j - 1);
            for (const Slip *s : fitting[i]) {
                const std::string_view shown(s->shown), read(s->read);
                if (read.size() <= j && t.substr(j - read.size(), read.size()) == read)
                    c = std::min(c, at(i - shown.size(), j - read.size()) + 1);
            }
        }
    for (std::size_t j = 0; j <= n; ++j)
        ends[j] = at(m, j) <= slips;
    return ends;
}

// A reading in the loose form: its letters and digits run together, and the places where its
// words start (one mark a place, text.size() + 1 of them).
struct LooseText {
    std::string text;
    std::vector<bool> word_start;

    explicit LooseText(const std::string &words) {
        for (const auto &w : loose_words(words)) {
            word_start.resize(text.size() + 1);
            word_start.back() = true;
            text += w;
        }
        word_start.resize(text.size() + 1);
    }
};

// Whether a reading holds the words `wanted` (loose_words of the expected text): one after the
// other, blanks and signs between them as OCR pleases, each within its slips (`slips_allowed`).
// The first word takes its slips only where it stands as a word of the reading ("Lesezeichen" is
// not in "Diese Zeichen"), on its first letter only from 6 letters on ("label" is not in
// "Tabelle"). No words are nothing to look for and never read.
inline bool holds(const LooseText &read, const std::vector<std::string> &wanted) {
    if (wanted.empty())
        return false;
    const std::string &text = read.text, &first = wanted.front();
    auto at = word_ends(text, std::vector<bool>(text.size() + 1, true), first, 0, false);
    const auto standing =
        word_ends(text, read.word_start, first, slips_allowed(first), first.size() >= 6);
    for (std::size_t j = 0; j < at.size(); ++j)
        at[j] = at[j] || standing[j];
    for (std::size_t k = 0;; ++k) {
        if (std::find(at.begin(), at.end(), true) == at.end())
            return false;
        if (k + 1 == wanted.size())
            return true;
        at = word_ends(text, at, wanted[k + 1], slips_allowed(wanted[k + 1]), true);
    }
}

// Whether the words read hold `want`, compared as `holds` compares.
inline bool reads(const std::string &words, const std::string &want) {
    return holds(LooseText(words), loose_words(want));
}

} // namespace screen_ocr
