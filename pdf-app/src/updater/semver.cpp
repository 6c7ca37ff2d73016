/*
 * Turns version text into a SemVer and puts two of them in order, which decides whether a manifest
 * offers an update. Parsing cuts from the right: the build part, then the pre-release, then the
 * three numbers that remain. The comparisons lean on what the parser refuses, such as empty
 * identifiers and leading zeros in numeric pre-release parts, so a SemVer filled in by other means
 * has to keep the same rules.
 */
#include "updater/semver.hpp"

#include <algorithm>

#include "updater/version.hpp"

namespace updater {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
// Callers catch stray dots by refusing empty pieces. The views point into the caller's text.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto dot = s.find('.', start);
        out.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos)
            return out;
        start = dot + 1;
    }
}

engine::Result<std::uint64_t> number(std::string_view s, std::string_view what) {
    if (!all_digits(s))
        return engine::fail("{} ist keine Zahl: „{}“", what, s);
    if (s.size() > 1 && s[0] == '0')
        return engine::fail("{} mit führender Null: „{}“", what, s);
    std::uint64_t v = 0;
    for (char c : s) {
        const std::uint64_t d = std::uint64_t(c - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently. With v at
        // 1844674407370955161 a final digit 5 still fits and gives UINT64_MAX, while 6 lowers the
        // limit by one and is refused.
        if (v > (UINT64_MAX - d) / 10)
            return engine::fail("{} ist zu groß: „{}“", what, s);
        v = v * 10 + d;
    }
    return v;
}

// Digit strings without leading zeros, compared by value.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    // Without leading zeros the longer number is the larger, so "10" beats "9"; at equal length,
    // text order is numeric order. Nothing is converted, so identifiers too long for 64 bits
    // compare correctly.
    if (a.size() != b.size())
        return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre(const std::vector<std::string> &a,
                                 const std::vector<std::string> &b) {
    // A version with a pre-release ranks below the same version without one.
    if (a.empty() || b.empty())
        return a.empty() <=> b.empty();
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Two numbers compare by value, a number ranks below a word, and words compare as text:
        // alpha.2 < alpha.10 < alpha.beta.
        const bool da = all_digits(a[i]), db = all_digits(b[i]);
        std::strong_ordering o = std::strong_ordering::equal;
        if (da && db)
            o = compare_numeric(a[i], b[i]);
        else if (da != db)
            o = da ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            o = a[i].compare(b[i]) <=> 0;
        if (o != 0)
            return o;
    }
    return a.size() <=> b.size();
}

// Has no special case for an empty list, unlike compare_pre: the size comparison at the end ranks
// a version without build data lowest.
std::strong_ordering compare_build(const std::vector<std::string> &a,
                                   const std::vector<std::string> &b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool da = all_digits(a[i]), db = all_digits(b[i]);
        std::strong_ordering o = std::strong_ordering::equal;
        if (da && db) {
            // Build numbers may carry leading zeros, which compare_numeric cannot take. For "000"
            // the search finds nothing and min falls back to index 2, leaving "0"; all_digits has
            // already ruled out an empty string, so size() - 1 cannot wrap.
            const auto za = std::min(a[i].find_first_not_of('0'), a[i].size() - 1);
            const auto zb = std::min(b[i].find_first_not_of('0'), b[i].size() - 1);
            o = compare_numeric(std::string_view(a[i]).substr(za),
                                std::string_view(b[i]).substr(zb));
            // Equal values with different zeros still get an order: "01" ranks above "1".
            if (o == 0)
                o = za <=> zb;
        } else if (da != db) {
            o = da ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            o = a[i].compare(b[i]) <=> 0;
        }
        if (o != 0)
            return o;
    }
    return a.size() <=> b.size();
}

} // namespace

engine::Result<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    // The plus goes first because build identifiers may contain hyphens: in 1.0.0+a-b there is no
    // pre-release.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        for (auto id : split_dots(core.substr(plus + 1))) {
            if (!identifier_chars(id))
                return engine::fail("ungültige Build-Angabe in „{}“", text);
            v.build.emplace_back(id);
        }
        core = core.substr(0, plus);
    }
    if (const auto minus = core.find('-'); minus != std::string_view::npos) {
        for (auto id : split_dots(core.substr(minus + 1))) {
            if (!identifier_chars(id))
                return engine::fail("ungültige Vorabversion in „{}“", text);
            // Only the pre-release refuses this; build identifiers such as "007" pass.
            if (all_digits(id) && id.size() > 1 && id[0] == '0')
                return engine::fail("Vorabversion mit führender Null in „{}“", text);
            v.pre.emplace_back(id);
        }
        core = core.substr(0, minus);
    }
    const auto parts = split_dots(core);
    if (parts.size() != 3)
        return engine::fail("„{}“ hat nicht die Form Haupt.Neben.Patch", text);
    auto major = number(parts[0], "Hauptversion");
    if (!major)
        return std::unexpected(major.error());
    auto minor = number(parts[1], "Nebenversion");
    if (!minor)
        return std::unexpected(minor.error());
    auto patch = number(parts[2], "Patch");
    if (!patch)
        return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare_semver(const SemVer &a, const SemVer &b) {
    if (auto o = a.major <=> b.major; o != 0)
        return o;
    if (auto o = a.minor <=> b.minor; o != 0)
        return o;
    if (auto o = a.patch <=> b.patch; o != 0)
        return o;
    if (auto o = compare_pre(a.pre, b.pre); o != 0)
        return o;
    return compare_build(a.build, b.build);
}

std::string_view running_version() {
    return kVersion;
}

bool is_newer(const Manifest &manifest) {
    const auto offered = parse_semver(manifest.version);
    const auto running = parse_semver(running_version());
    return offered && running && compare_semver(*offered, *running) > 0;
}

} // namespace updater
