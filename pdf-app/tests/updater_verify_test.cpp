/*
 * Tests the checks an update package goes through: hex decoding, comparison of SHA-256 digests and
 * verification of an Ed25519 signature over the digest. Keys come from fixed seeds and signatures
 * from direct libsodium calls, so each run works on the same data. The tables mostly alter one
 * input of a good set and expect a particular result or error text. The last test ties the key
 * built into a test build to one of the seeds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <sodium.h>

#include "updater/build_settings.hpp"
#include "updater/verify.hpp"

namespace {

struct Keys {
    std::array<unsigned char, 32> pk;
    std::array<unsigned char, 64> sk;
};

// The array type admits just literals of 32 characters plus the closing NUL, so a seed of another
// length does not compile.
Keys keys_from_seed(const char (&seed)[33]) {
    Keys k{};
    // sodium_init must come before other libsodium calls. It returns 1 when already initialised,
    // which happens from the second key pair on, so only a negative result is a failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_seed_keypair(k.pk.data(), k.sk.data(),
                             reinterpret_cast<const unsigned char *>(seed));
    return k;
}

// Signs exactly the bytes given, without hashing them to a digest first, so the caller decides
// whether digest, hex text or package is signed. The 64 signature bytes become 128 hex digits.
std::string sign_hex(const Keys &k, const void *message, std::size_t size) {
    std::array<unsigned char, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, static_cast<const unsigned char *>(message), size,
                         k.sk.data());
    return updater::lower_hex(sig);
}

std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(Verify, StrictHexDecoding) {
    struct Case {
        const char *text;
        std::optional<std::vector<std::uint8_t>> want;
    };
    // Empty text decodes to no bytes and is not an error, which is why an empty signature is later
    // refused for its length. Blanks are errors here, so callers that tolerate them have to trim
    // first.
    const Case cases[] = {
        {"", std::vector<std::uint8_t>{}},
        {"00ff7A", std::vector<std::uint8_t>{0x00, 0xff, 0x7a}},
        {"zz", std::nullopt},
        {"0", std::nullopt},
        {"0g", std::nullopt},
        {" 00", std::nullopt},
        {"00 ", std::nullopt},
        {"0x00", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto r = updater::decode_hex(c.text);
        // Stops here on a mismatch, so that *r below is never read from a failed result.
        ASSERT_EQ(r.has_value(), c.want.has_value());
        if (c.want) {
            EXPECT_EQ(*r, *c.want);
        }
    }
}

TEST(Verify, DigestIgnoresCaseAndSurroundingBlanks) {
    const auto computed = updater::lower_hex(updater::sha256(bytes("abc")).value());
    // The well-known SHA-256 value of "abc". The table's rows are variants of this literal, so the
    // test ends here if it differs.
    ASSERT_EQ(computed, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    struct Case {
        const char *manifest;
        bool match;
    };
    // Blanks are ignored at the ends only; one inside the digits is a mismatch. The failing rows
    // differ by a last digit e for d, or have 63 or 65 digits instead of 64.
    const Case cases[] = {
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true},
        {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n", true},
        {"  ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\t ", true},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ae", false},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a", false},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad0", false},
        {"ba7816bf 8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.manifest);
        EXPECT_EQ(updater::digest_matches(c.manifest, computed), c.match);
    }
}

TEST(Verify, Signatures) {
    const Keys publisher = keys_from_seed("lumora-update-test-seed-not-real");
    const Keys other = keys_from_seed("some-other-publisher-seed-000000");
    const std::string key = updater::lower_hex(publisher.pk);
    const auto package = bytes("Paketinhalt \x01\x02");
    const updater::Digest digest = updater::sha256(package).value();
    const std::string digest_hex = updater::lower_hex(digest);
    // The message signed is the 32 raw digest bytes. Signing the package or the 64 hex characters
    // gives well-formed signatures too, and rows below expect those to be refused.
    const std::string good = sign_hex(publisher, digest.data(), digest.size());
    std::string upper = good;
    for (auto &ch : upper)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    std::string flipped = good;
    // Puts another valid digit in place, so decoding and length still pass and only the signature
    // check itself can refuse it.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    // The byte 01 and 31 zero bytes encode the curve's identity point: well-formed, but of small
    // order.
    const std::string identity = "01" + std::string(62, '0');
    // 32 bytes of ff stand for a coordinate above the field's prime, so this is no canonical point
    // encoding.
    const std::string noncanonical(64, 'f');

    struct Case {
        const char *name;
        std::string key;
        std::string sig;
        const char *error; // nullptr: passes
    };
    // Some rows have two faults and so fix the order of the checks. The placeholder key with
    // signature "zz" reports the missing key, so the key is looked at first; the identity key with
    // a 126-digit signature reports the length, so the point is judged last.
    const Case cases[] = {
        {"good", key, good, nullptr},
        {"blanks around the signature", key, " \n" + good + "\t ", nullptr},
        {"upper-case signature and key", " " + updater::lower_hex(publisher.pk) + "\n", upper,
         nullptr},
        {"no key", "", good, "Kein öffentlicher Update-Schlüssel eingebaut"},
        {"blank key", "  \t", good, "Kein öffentlicher Update-Schlüssel eingebaut"},
        {"placeholder key", "# set LUMORA_UPDATE_PUBLIC_KEY", "zz",
         "Kein öffentlicher Update-Schlüssel eingebaut"},
        {"key not hex", "zz" + key.substr(2), good, "Public Key"},
        {"key odd digits", key.substr(1), good, "Public Key"},
        {"key 31 bytes", key.substr(2), good, "Public Key hat falsche Länge"},
        {"key 33 bytes", key + "00", good, "Public Key hat falsche Länge"},
        {"signature odd digits", key, good.substr(1), "Signatur"},
        {"signature not hex", key, "zz" + good.substr(2), "Signatur"},
        {"signature 126 digits", key, good.substr(2), "Signatur hat falsche Länge"},
        {"signature 130 digits", key, good + "00", "Signatur hat falsche Länge"},
        {"empty signature", key, "", "Signatur hat falsche Länge"},
        {"small-order key", identity, good, "Public Key ungültig"},
        {"key off the curve encoding", noncanonical, good, "Public Key ungültig"},
        {"length checked before the point", identity, good.substr(2), "Signatur hat falsche Länge"},
        {"signed over the package", key, sign_hex(publisher, package.data(), package.size()),
         "Signatur passt nicht zum Paket – Update abgelehnt"},
        {"signed over the hex digest", key,
         sign_hex(publisher, digest_hex.data(), digest_hex.size()),
         "Signatur passt nicht zum Paket – Update abgelehnt"},
        {"another publisher's key", updater::lower_hex(other.pk), good,
         "Signatur passt nicht zum Paket – Update abgelehnt"},
        {"one digit changed", key, flipped, "Signatur passt nicht zum Paket – Update abgelehnt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = updater::verify_signature(digest, c.sig, c.key);
        if (!c.error) {
            EXPECT_TRUE(r) << r.error().message();
            // A passing result holds no error, so the checks below must not run for it.
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.error);
    }
}

TEST(Verify, DecodingErrorsKeepTheirCause) {
    const updater::Digest digest{};
    // The key of 64 digits decodes to 32 bytes and passes its length check, so the signature's
    // "zz" is what fails.
    auto r = updater::verify_signature(digest, "zz", std::string(64, 'a'));
    ASSERT_FALSE(r);
    // The outer entry says which input was bad, the inner one why decoding failed; message() gives
    // only the outer.
    ASSERT_EQ(r.error().chain().size(), 2u);
    EXPECT_EQ(r.error().message(), "Signatur");
}

TEST(Verify, TestBuildCarriesTheTestSeedsKey) {
    if (!updater::kTestBuild)
        GTEST_SKIP() << "release build";
    const Keys publisher = keys_from_seed("lumora-update-test-seed-not-real");
    // Compared as text, so the built-in key has to be lower-case hex without blanks, although
    // verify_signature would accept other spellings. A new key needs a matching seed here.
    EXPECT_EQ(std::string(updater::kUpdatePublicKey), updater::lower_hex(publisher.pk));
}

} // namespace
