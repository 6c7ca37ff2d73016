/*
 * Translates between character codes, glyph names and Unicode characters for three Latin
 * encodings, all from the one constant table kNames. Going from a code to a name uses 256-entry
 * tables that are built from kNames and kAliases on first use; going from a name to a character or
 * a Mac Roman code is a binary search in kNames itself. The glyph name links the two directions: a
 * code becomes a name in encoding_glyph_name, and that name becomes a character in
 * glyph_name_unicode. Names outside the table may still spell their character in hexadecimal.
 */
#include "fonts/font_encodings.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace engine {
namespace {

// One glyph name of the Latin set: the character it stands for and its code in each encoding
// (0 where the encoding has no code for it), sorted by name.
struct Name {
    // The search key of find. The lookup tables hold views of these literals, which live as long
    // as the program, so a returned name stays valid.
    std::string_view name;
    // One character per name, whichever encoding the name was reached through.
    char32_t unicode;
    // Zero is free to mean "no code" because none of the encodings puts a name from this table at
    // code 0.
    std::uint8_t standard, mac_roman, win_ansi;
};

// The rows must stay in byte order, capitals before lower case (so "AE" comes before "Aacute"),
// because find searches by halving; a row out of place can make lookups miss. As an example of a
// row, Adieresis is U+00C4, has no code in Standard, and is 128 in MacRoman and 196 in WinAnsi.
constexpr Name kNames[] = {
    {"A", 0x0041, 65, 65, 65},
    {"AE", 0x00C6, 225, 174, 198},
    {"Aacute", 0x00C1, 0, 231, 193},
    {"Acircumflex", 0x00C2, 0, 229, 194},
    {"Adieresis", 0x00C4, 0, 128, 196},
    {"Agrave", 0x00C0, 0, 203, 192},
    {"Aring", 0x00C5, 0, 129, 197},
    {"Atilde", 0x00C3, 0, 204, 195},
    {"B", 0x0042, 66, 66, 66},
    {"C", 0x0043, 67, 67, 67},
    {"Ccedilla", 0x00C7, 0, 130, 199},
    {"D", 0x0044, 68, 68, 68},
    {"E", 0x0045, 69, 69, 69},
    {"Eacute", 0x00C9, 0, 131, 201},
    {"Ecircumflex", 0x00CA, 0, 230, 202},
    {"Edieresis", 0x00CB, 0, 232, 203},
    {"Egrave", 0x00C8, 0, 233, 200},
    {"Eth", 0x00D0, 0, 0, 208},
    {"Euro", 0x20AC, 0, 0, 128},
    {"F", 0x0046, 70, 70, 70},
    {"G", 0x0047, 71, 71, 71},
    {"H", 0x0048, 72, 72, 72},
    {"I", 0x0049, 73, 73, 73},
    {"Iacute", 0x00CD, 0, 234, 205},
    {"Icircumflex", 0x00CE, 0, 235, 206},
    {"Idieresis", 0x00CF, 0, 236, 207},
    {"Igrave", 0x00CC, 0, 237, 204},
    {"J", 0x004A, 74, 74, 74},
    {"K", 0x004B, 75, 75, 75},
    {"L", 0x004C, 76, 76, 76},
    {"Lslash", 0x0141, 232, 0, 0},
    {"M", 0x004D, 77, 77, 77},
    {"N", 0x004E, 78, 78, 78},
    {"Ntilde", 0x00D1, 0, 132, 209},
    {"O", 0x004F, 79, 79, 79},
    {"OE", 0x0152, 234, 206, 140},
    {"Oacute", 0x00D3, 0, 238, 211},
    {"Ocircumflex", 0x00D4, 0, 239, 212},
    {"Odieresis", 0x00D6, 0, 133, 214},
    {"Ograve", 0x00D2, 0, 241, 210},
    {"Oslash", 0x00D8, 233, 175, 216},
    {"Otilde", 0x00D5, 0, 205, 213},
    {"P", 0x0050, 80, 80, 80},
    {"Q", 0x0051, 81, 81, 81},
    {"R", 0x0052, 82, 82, 82},
    {"S", 0x0053, 83, 83, 83},
    {"Scaron", 0x0160, 0, 0, 138},
    {"T", 0x0054, 84, 84, 84},
    {"Thorn", 0x00DE, 0, 0, 222},
    {"U", 0x0055, 85, 85, 85},
    {"Uacute", 0x00DA, 0, 242, 218},
    {"Ucircumflex", 0x00DB, 0, 243, 219},
    {"Udieresis", 0x00DC, 0, 134, 220},
    {"Ugrave", 0x00D9, 0, 244, 217},
    {"V", 0x0056, 86, 86, 86},
    {"W", 0x0057, 87, 87, 87},
    {"X", 0x0058, 88, 88, 88},
    {"Y", 0x0059, 89, 89, 89},
    {"Yacute", 0x00DD, 0, 0, 221},
    {"Ydieresis", 0x0178, 0, 217, 159},
    {"Z", 0x005A, 90, 90, 90},
    {"Zcaron", 0x017D, 0, 0, 142},
    {"a", 0x0061, 97, 97, 97},
    {"aacute", 0x00E1, 0, 135, 225},
    {"acircumflex", 0x00E2, 0, 137, 226},
    {"acute", 0x00B4, 194, 171, 180},
    {"adieresis", 0x00E4, 0, 138, 228},
    {"ae", 0x00E6, 241, 190, 230},
    {"agrave", 0x00E0, 0, 136, 224},
    {"ampersand", 0x0026, 38, 38, 38},
    {"aring", 0x00E5, 0, 140, 229},
    {"asciicircum", 0x005E, 94, 94, 94},
    {"asciitilde", 0x007E, 126, 126, 126},
    {"asterisk", 0x002A, 42, 42, 42},
    {"at", 0x0040, 64, 64, 64},
    {"atilde", 0x00E3, 0, 139, 227},
    {"b", 0x0062, 98, 98, 98},
    {"backslash", 0x005C, 92, 92, 92},
    {"bar", 0x007C, 124, 124, 124},
    {"braceleft", 0x007B, 123, 123, 123},
    {"braceright", 0x007D, 125, 125, 125},
    {"bracketleft", 0x005B, 91, 91, 91},
    {"bracketright", 0x005D, 93, 93, 93},
    {"breve", 0x02D8, 198, 249, 0},
    {"brokenbar", 0x00A6, 0, 0, 166},
    {"bullet", 0x2022, 183, 165, 149},
    {"c", 0x0063, 99, 99, 99},
    {"caron", 0x02C7, 207, 255, 0},
    {"ccedilla", 0x00E7, 0, 141, 231},
    {"cedilla", 0x00B8, 203, 252, 184},
    {"cent", 0x00A2, 162, 162, 162},
    {"circumflex", 0x02C6, 195, 246, 136},
    {"colon", 0x003A, 58, 58, 58},
    {"comma", 0x002C, 44, 44, 44},
    {"copyright", 0x00A9, 0, 169, 169},
    {"currency", 0x00A4, 168, 219, 164},
    {"d", 0x0064, 100, 100, 100},
    {"dagger", 0x2020, 178, 160, 134},
    {"daggerdbl", 0x2021, 179, 224, 135},
    {"degree", 0x00B0, 0, 161, 176},
    {"dieresis", 0x00A8, 200, 172, 168},
    {"divide", 0x00F7, 0, 214, 247},
    {"dollar", 0x0024, 36, 36, 36},
    {"dotaccent", 0x02D9, 199, 250, 0},
    {"dotlessi", 0x0131, 245, 245, 0},
    {"e", 0x0065, 101, 101, 101},
    {"eacute", 0x00E9, 0, 142, 233},
    {"ecircumflex", 0x00EA, 0, 144, 234},
    {"edieresis", 0x00EB, 0, 145, 235},
    {"egrave", 0x00E8, 0, 143, 232},
    {"eight", 0x0038, 56, 56, 56},
    {"ellipsis", 0x2026, 188, 201, 133},
    {"emdash", 0x2014, 208, 209, 151},
    {"endash", 0x2013, 177, 208, 150},
    {"equal", 0x003D, 61, 61, 61},
    {"eth", 0x00F0, 0, 0, 240},
    {"exclam", 0x0021, 33, 33, 33},
    {"exclamdown", 0x00A1, 161, 193, 161},
    {"f", 0x0066, 102, 102, 102},
    {"fi", 0xFB01, 174, 222, 0},
    {"five", 0x0035, 53, 53, 53},
    {"fl", 0xFB02, 175, 223, 0},
    {"florin", 0x0192, 166, 196, 131},
    {"four", 0x0034, 52, 52, 52},
    {"fraction", 0x2044, 164, 218, 0},
    {"g", 0x0067, 103, 103, 103},
    {"germandbls", 0x00DF, 251, 167, 223},
    {"grave", 0x0060, 193, 96, 96},
    {"greater", 0x003E, 62, 62, 62},
    {"guillemotleft", 0x00AB, 171, 199, 171},
    {"guillemotright", 0x00BB, 187, 200, 187},
    {"guilsinglleft", 0x2039, 172, 220, 139},
    {"guilsinglright", 0x203A, 173, 221, 155},
    {"h", 0x0068, 104, 104, 104},
    {"hungarumlaut", 0x02DD, 205, 253, 0},
    {"hyphen", 0x002D, 45, 45, 45},
    {"i", 0x0069, 105, 105, 105},
    {"iacute", 0x00ED, 0, 146, 237},
    {"icircumflex", 0x00EE, 0, 148, 238},
    {"idieresis", 0x00EF, 0, 149, 239},
    {"igrave", 0x00EC, 0, 147, 236},
    {"j", 0x006A, 106, 106, 106},
    {"k", 0x006B, 107, 107, 107},
    {"l", 0x006C, 108, 108, 108},
    {"less", 0x003C, 60, 60, 60},
    {"logicalnot", 0x00AC, 0, 194, 172},
    {"lslash", 0x0142, 248, 0, 0},
    {"m", 0x006D, 109, 109, 109},
    {"macron", 0x00AF, 197, 248, 175},
    {"mu", 0x00B5, 0, 181, 181},
    {"multiply", 0x00D7, 0, 0, 215},
    {"n", 0x006E, 110, 110, 110},
    {"nine", 0x0039, 57, 57, 57},
    {"ntilde", 0x00F1, 0, 150, 241},
    {"numbersign", 0x0023, 35, 35, 35},
    {"o", 0x006F, 111, 111, 111},
    {"oacute", 0x00F3, 0, 151, 243},
    {"ocircumflex", 0x00F4, 0, 153, 244},
    {"odieresis", 0x00F6, 0, 154, 246},
    {"oe", 0x0153, 250, 207, 156},
    {"ogonek", 0x02DB, 206, 254, 0},
    {"ograve", 0x00F2, 0, 152, 242},
    {"one", 0x0031, 49, 49, 49},
    {"onehalf", 0x00BD, 0, 0, 189},
    {"onequarter", 0x00BC, 0, 0, 188},
    {"onesuperior", 0x00B9, 0, 0, 185},
    {"ordfeminine", 0x00AA, 227, 187, 170},
    {"ordmasculine", 0x00BA, 235, 188, 186},
    {"oslash", 0x00F8, 249, 191, 248},
    {"otilde", 0x00F5, 0, 155, 245},
    {"p", 0x0070, 112, 112, 112},
    {"paragraph", 0x00B6, 182, 166, 182},
    {"parenleft", 0x0028, 40, 40, 40},
    {"parenright", 0x0029, 41, 41, 41},
    {"percent", 0x0025, 37, 37, 37},
    {"period", 0x002E, 46, 46, 46},
    {"periodcentered", 0x00B7, 180, 225, 183},
    {"perthousand", 0x2030, 189, 228, 137},
    {"plus", 0x002B, 43, 43, 43},
    {"plusminus", 0x00B1, 0, 177, 177},
    {"q", 0x0071, 113, 113, 113},
    {"question", 0x003F, 63, 63, 63},
    {"questiondown", 0x00BF, 191, 192, 191},
    {"quotedbl", 0x0022, 34, 34, 34},
    {"quotedblbase", 0x201E, 185, 227, 132},
    {"quotedblleft", 0x201C, 170, 210, 147},
    {"quotedblright", 0x201D, 186, 211, 148},
    {"quoteleft", 0x2018, 96, 212, 145},
    {"quoteright", 0x2019, 39, 213, 146},
    {"quotesinglbase", 0x201A, 184, 226, 130},
    {"quotesingle", 0x0027, 169, 39, 39},
    {"r", 0x0072, 114, 114, 114},
    {"registered", 0x00AE, 0, 168, 174},
    {"ring", 0x02DA, 202, 251, 0},
    {"s", 0x0073, 115, 115, 115},
    {"scaron", 0x0161, 0, 0, 154},
    {"section", 0x00A7, 167, 164, 167},
    {"semicolon", 0x003B, 59, 59, 59},
    {"seven", 0x0037, 55, 55, 55},
    {"six", 0x0036, 54, 54, 54},
    {"slash", 0x002F, 47, 47, 47},
    {"space", 0x0020, 32, 32, 32},
    {"sterling", 0x00A3, 163, 163, 163},
    {"t", 0x0074, 116, 116, 116},
    {"thorn", 0x00FE, 0, 0, 254},
    {"three", 0x0033, 51, 51, 51},
    {"threequarters", 0x00BE, 0, 0, 190},
    {"threesuperior", 0x00B3, 0, 0, 179},
    {"tilde", 0x02DC, 196, 247, 152},
    {"trademark", 0x2122, 0, 170, 153},
    {"two", 0x0032, 50, 50, 50},
    {"twosuperior", 0x00B2, 0, 0, 178},
    {"u", 0x0075, 117, 117, 117},
    {"uacute", 0x00FA, 0, 156, 250},
    {"ucircumflex", 0x00FB, 0, 158, 251},
    {"udieresis", 0x00FC, 0, 159, 252},
    {"ugrave", 0x00F9, 0, 157, 249},
    {"underscore", 0x005F, 95, 95, 95},
    {"v", 0x0076, 118, 118, 118},
    {"w", 0x0077, 119, 119, 119},
    {"x", 0x0078, 120, 120, 120},
    {"y", 0x0079, 121, 121, 121},
    {"yacute", 0x00FD, 0, 0, 253},
    {"ydieresis", 0x00FF, 0, 216, 255},
    {"yen", 0x00A5, 165, 180, 165},
    {"z", 0x007A, 122, 122, 122},
    {"zcaron", 0x017E, 0, 0, 158},
    {"zero", 0x0030, 48, 48, 48},

};

// Codes that a name has besides the one in the table: the space and the hyphen come twice.
struct Alias {
    // The alias holds in this encoding alone; code 160 gets no name from it in the other two.
    BaseEncoding encoding;
    std::uint8_t code;
    std::string_view name;
};
// These exist only in the direction from code to name. WinAnsi 160 gives "space", which
// glyph_name_unicode then turns into U+0020, not U+00A0; likewise 173 ends up as U+002D.
constexpr Alias kAliases[] = {{BaseEncoding::MacRoman, 202, "space"},
                              {BaseEncoding::WinAnsi, 160, "space"},
                              {BaseEncoding::WinAnsi, 173, "hyphen"}};

// Picks the column of a row that belongs to the encoding; a result of 0 tells table_of to skip the
// row.
std::uint8_t code_in(const Name &n, BaseEncoding encoding) {
    switch (encoding) {
    case BaseEncoding::Standard:
        return n.standard;
    case BaseEncoding::MacRoman:
        return n.mac_roman;
    case BaseEncoding::WinAnsi:
        return n.win_ansi;
    }
    // Reached only by a value that is none of the enumerators; it counts as having no code.
    return 0;
}

using Table = std::array<std::string_view, 256>;

// Turns the rows, which are ordered by name, into an array indexed by code, so that a lookup by
// code needs no search.
Table table_of(BaseEncoding encoding) {
    // Every entry starts as an empty view, and the codes that no row or alias fills stay that way;
    // callers see them as unused.
    Table t{};
    // The same code can carry different names by encoding: 39 is "quoteright" in Standard but
    // "quotesingle" in MacRoman and WinAnsi.
    for (const Name &n : kNames)
        if (const std::uint8_t code = code_in(n, encoding); code != 0)
            t[code] = n.name;
    // A row has room for one code per encoding, so second codes are added here. They fill entries
    // that the rows leave empty, so no name is overwritten.
    for (const Alias &a : kAliases)
        if (a.encoding == encoding)
            t[a.code] = a.name;
    return t;
}

// Returns the row with exactly this name, or null; the pointer refers to the constant table and
// needs no release.
const Name *find(std::string_view name) {
    // Finds the first row whose name is not less than the one asked for, which is the match only
    // if there is one.
    const auto at = std::lower_bound(std::begin(kNames), std::end(kNames), name,
                                     [](const Name &n, std::string_view v) { return n.name < v; });
    // The end test must come first: a name greater than "zero" yields the end, which must not be
    // dereferenced. Otherwise the row may merely be the next one in order, so the names are
    // compared as well.
    return at != std::end(kNames) && at->name == name ? &*at : nullptr;
}

// "uniXXXX" (exactly four upper-case hex digits) or "uXXXX" to "uXXXXXX".
std::optional<char32_t> hex_name(std::string_view name) {
    // Set to the part after the prefix, without copying; it stays empty only on the path that
    // returns at once.
    std::string_view digits;
    // The longer prefix is tested first, since "uni0041" also starts with "u" and has a length the
    // second branch accepts, which would leave "ni0041" as digits. Longer names such as
    // "uni00410042" fit neither branch and give nothing.
    if (name.starts_with("uni") && name.size() == 7)
        digits = name.substr(3);
    else if (name.starts_with("u") && name.size() >= 5 && name.size() <= 7)
        digits = name.substr(1);
    else
        return std::nullopt;
    // Checked before parsing because from_chars also takes lower-case digits and stops quietly at
    // the first character that is no digit; "u00e9" is therefore refused here.
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }))
        return std::nullopt;
    std::uint32_t value = 0;
    // At most six hex digits get this far, so the value fits 32 bits and the result of the call
    // need not be looked at.
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // Six digits can exceed the Unicode range ("u110000"), and surrogates such as "uD800" are
    // halves of UTF-16 pairs, not characters. "u1F600" passes and gives U+1F600.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return char32_t(value);
}

} // namespace

std::string_view encoding_glyph_name(BaseEncoding encoding, std::uint8_t code) {
    // Built once, on the first call, and shared afterwards; the language makes this initialization
    // thread-safe. The order must follow the enumerators of BaseEncoding, since their values are
    // the indexes below.
    static const std::array<Table, 3> tables = {table_of(BaseEncoding::Standard),
                                                table_of(BaseEncoding::MacRoman),
                                                table_of(BaseEncoding::WinAnsi)};
    // An eight-bit code cannot leave the 256 entries, so the code needs no range check.
    return tables[std::size_t(encoding)][code];
}

// The table is asked first and the hexadecimal forms are tried only for names it does not hold;
// case matters in both.
std::optional<char32_t> glyph_name_unicode(std::string_view name) {
    if (const Name *n = find(name))
        return n->unicode;
    return hex_name(name);
}

// Goes by the rows alone, so a name yields its main code and not an alias.
std::optional<std::uint8_t> mac_roman_code(std::string_view name) {
    // The space is at 32 and, through the alias, at 202; this direction answers 32.
    if (name == "space")
        return 32;
    // A name can be known and still have no code here: "Euro" is found, but its MacRoman column is
    // 0, so the result is nothing.
    if (const Name *n = find(name); n && n->mac_roman != 0)
        return n->mac_roman;
    return std::nullopt;
}

} // namespace engine
