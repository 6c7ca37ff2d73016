/*
 * Pins down how an update manifest is read from JSON and when its version counts as newer than the
 * running one. Reading is strict about structure, types, duplicates and size, but does not judge
 * the contents: a version that is no valid semver still reads. Such a version is stopped at the
 * second step, where is_newer answers false for whatever does not parse. The last test checks the
 * order behind that answer directly, through parse_semver and compare_semver.
 */
#include <gtest/gtest.h>

#include "updater/manifest.hpp"
#include "updater/semver.hpp"

using updater::Manifest;

namespace {

// Reading does not check the digest's form: further down a plain "s" is accepted in its place.
const char *const kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(Manifest, Reading) {
    struct Case {
        const char *name;
        std::string body;
        std::optional<Manifest> want; // nullopt: invalid
    };
    const std::string d = kDigest;
    // What absent optional keys turn into: no signature, no notes, no date, and not mandatory.
    const Manifest minimal{"0.2.0", "https://h/p.deb", d, {}, {}, false, {}};
    const Manifest full{"1.0.0", "https://h/p.deb", d, "ab", "Neu:\n\u00e4", true, "2026-12-01"};
    // In the raw strings the quote just before the closing bracket belongs to the JSON: it opens
    // the digest's value, and the next piece starts with the quote that ends it. An array gives
    // the fields in the order of Manifest, three at least and seven at most. Null is fine for sig,
    // notes and published but not for mandatory, which has to be a boolean when it is given.
    const Case cases[] = {
        {"only the required keys",
         R"({"version":"0.2.0","url":"https://h/p.deb","sha256":")" + d + R"("})", minimal},
        {"all fields, escapes decoded",
         R"({"version":"1.0.0","url":"https://h/p.deb","sha256":")" + d +
             R"(","sig":"ab","notes":"Neu:\n\u00e4","mandatory":true,"published":"2026-12-01"})",
         full},
        {"null optional fields",
         R"({"version":"0.2.0","url":"https://h/p.deb","sha256":")" + d +
             R"(","sig":null,"notes":null,"published":null})",
         minimal},
        {"blanks around the value",
         " \t\r\n{\"version\":\"0.2.0\",\"url\":\"https://h/p.deb\",\"sha256\":\"" + d + "\"} \n\t",
         minimal},
        {"foreign keys with nested values skipped",
         R"({"x":{"version":[1,{"a":null}]},"version":"0.2.0","y":[[],{}],"url":"https://h/p.deb","z":1.5,"sha256":")" +
             d + R"(","Version":7})",
         minimal},
        {"array of the three required", R"(["0.2.0","https://h/p.deb",")" + d + R"("])", minimal},
        {"array of all seven",
         R"(["1.0.0","https://h/p.deb",")" + d + R"(","ab","Neu:\n\u00e4",true,"2026-12-01"])",
         full},
        {"array with nulls", R"(["0.2.0","https://h/p.deb",")" + d + R"(",null,null,false,null])",
         minimal},
        {"version that is no semver still reads", R"({"version":"v9","url":"u","sha256":"s"})",
         Manifest{"v9", "u", "s", {}, {}, false, {}}},
        {"key in capitals is foreign", R"({"Version":"0.2.0","url":"u","sha256":"s"})",
         std::nullopt},
        {"url and sha256 missing", R"({"version":"0.2.0"})", std::nullopt},
        {"duplicate key, same value", R"({"version":"0.2.0","url":"u","sha256":"s","url":"u"})",
         std::nullopt},
        {"duplicate optional key",
         R"({"version":"0.2.0","url":"u","sha256":"s","sig":null,"sig":null})", std::nullopt},
        {"mandatory null", R"({"version":"0.2.0","url":"u","sha256":"s","mandatory":null})",
         std::nullopt},
        {"mandatory string", R"({"version":"0.2.0","url":"u","sha256":"s","mandatory":"true"})",
         std::nullopt},
        {"mandatory number", R"({"version":"0.2.0","url":"u","sha256":"s","mandatory":1})",
         std::nullopt},
        {"version a number", R"({"version":2,"url":"u","sha256":"s"})", std::nullopt},
        {"url an object", R"({"version":"0.2.0","url":{},"sha256":"s"})", std::nullopt},
        {"sig a number", R"({"version":"0.2.0","url":"u","sha256":"s","sig":5})", std::nullopt},
        {"array of two", R"(["0.2.0","u"])", std::nullopt},
        {"array of eight", R"(["0.2.0","u","s",null,null,false,null,null])", std::nullopt},
        {"array element of wrong type", R"(["0.2.0","u","s",null,null,"no"])", std::nullopt},
        {"second value after it", R"({"version":"0.2.0","url":"u","sha256":"s"} {})", std::nullopt},
        {"text after it", R"({"version":"0.2.0","url":"u","sha256":"s"}x)", std::nullopt},
        {"top-level string", R"("0.2.0")", std::nullopt},
        {"top-level null", "null", std::nullopt},
        {"empty body", "", std::nullopt},
        {"HTML", "<html><body>Not here</body></html>", std::nullopt},
        {"cut off", R"({"version":"0.2.0","url":"u","sha)", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{\"version\":\"0.2.0\",\"url\":\"u\",\"sha256\":\"s\"}",
         std::nullopt},
        {"invalid UTF-8 in a string", "{\"version\":\"0.2.0\",\"url\":\"\xFF\",\"sha256\":\"s\"}",
         std::nullopt},
        {"comment", R"({"version":"0.2.0",/*x*/"url":"u","sha256":"s"})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = updater::parse_manifest_json(c.body);
        // Fatal, so that the comparison below never reads a value out of a failed result. The
        // parser's message is printed when a case fails that should have been read.
        ASSERT_EQ(r.has_value(), c.want.has_value()) << (r ? "" : r.error().message());
        if (c.want)
            EXPECT_EQ(*r, *c.want);
        else
            EXPECT_FALSE(r.error().message().empty());
    }
}

TEST(Manifest, ErrorsNameTheKeyOrCount) {
    struct Case {
        const char *body;
        const char *needle;
    };
    // The search respects case, so the key "Version" in the first body cannot itself supply the
    // expected "version". The short array appears twice because its message has to name both the 2
    // elements found and the 7 of a full one.
    const Case cases[] = {
        {R"({"Version":"0.2.0","url":"u","sha256":"s"})", "version"},
        {R"({"version":"0.2.0"})", "url"},
        {R"({"version":"0.2.0","url":"u","sha256":"s","url":"u"})", "url"},
        {R"(["0.2.0","u"])", "2"},
        {R"(["0.2.0","u"])", "7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        auto r = updater::parse_manifest_json(c.body);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message().find(c.needle), std::string::npos) << r.error().message();
    }
}

TEST(Manifest, BodyOverOneMebibyteIsRefused) {
    const std::string head = R"({"version":"0.2.0","url":"u","sha256":"s","notes":")";
    // The 2 stands for the closing quote and brace, so the body comes out at exactly the limit,
    // which is still allowed.
    std::string body =
        head + std::string(updater::kMaxManifestBytes - head.size() - 2, 'n') + "\"}";
    ASSERT_EQ(body.size(), updater::kMaxManifestBytes);
    EXPECT_TRUE(updater::parse_manifest_json(body));
    // One more letter inside the notes keeps the JSON valid, so the size is the only reason left
    // to refuse it.
    body.insert(head.size(), "n");
    EXPECT_FALSE(updater::parse_manifest_json(body));
}

TEST(SemVer, OrderAgainstTheRunningVersion) {
    struct Case {
        const char *version;
        bool newer;
    };
    // The running version is 0.1.2. Build data counts here, so 0.1.2+1 is newer, which plain
    // semver precedence would not say. 0.1.10 is newer because numbers are compared as numbers.
    // From "v0.2.0" on the versions are malformed, through a prefix, a missing part, a blank, a
    // leading zero or an empty identifier; the last has a number too large for 64 bits. Each must
    // give false, not an error.
    const Case cases[] = {
        {"0.1.2", false},
        {"0.1.2+1", true},
        {"0.1.3-rc.1", true},
        {"0.1.2-rc.1", false},
        {"0.1.10", true},
        {"0.1.1", false},
        {"1.0.0", true},
        {"0.2.0-alpha", true},
        {"0.1.2+build.7", true},
        {"v0.2.0", false},
        {"0.2", false},
        {"0.2.0 ", false},
        {"00.2.0", false},
        {"0.2.0-01", false},
        {"0.2.0-", false},
        {"0.2.0+", false},
        {"0.2.0-a..b", false},
        {"", false},
        {"99999999999999999999.0.0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(updater::is_newer(Manifest{c.version, "u", "s", {}, {}, false, {}}), c.newer);
    }
}

TEST(SemVer, Precedence) {
    // Each version ranks strictly below the next.
    const char *const ascending[] = {
        "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
        "1.0.0+0",      "1.0.0+00",      "1.0.0+1",          "1.0.0+1.a",
        "1.0.0+2",      "1.0.0+10",      "1.0.0+a",          "1.0.0+b",
        "1.0.1",        "1.2.0",         "1.10.0",           "2.0.0",
    };
    // Compares neighbours only: 20 versions give 19 pairs. Among the build data, none ranks below
    // some, numbers rank below words, 2 below 10, 0 below 00 although their values are equal, and
    // 1 below the longer 1.a.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto a = updater::parse_semver(ascending[i]);
        auto b = updater::parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(updater::compare_semver(*a, *b) < 0);
        // Both directions and a version against itself, so that a comparison which always answers
        // "less" cannot pass.
        EXPECT_TRUE(updater::compare_semver(*b, *a) > 0);
        EXPECT_TRUE(updater::compare_semver(*a, *a) == 0);
    }
}

} // namespace
