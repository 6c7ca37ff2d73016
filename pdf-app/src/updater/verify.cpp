/*
 * Hashes a package, compares digests and checks signatures, with libsodium loaded at run time
 * through a table of function pointers. Both sha256 and verify_signature fetch that table through
 * sodium() and pass on its error when loading fails. The hexadecimal helpers and digest_matches
 * work without the library. Key and signature arrive as text and must decode to their exact byte
 * lengths before the library sees them.
 */
#include "updater/verify.hpp"

#include <sodium.h>

#include "engine/utf8.hpp"
#include "platform/library_table.hpp"

namespace updater {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// libsodium's functions, resolved when the first package is checked: nothing else needs them.
struct SodiumApi {
    // The function pointers hold only while the library stays loaded, so its handle is kept beside
    // them.
    platform::SharedLibrary library;
    decltype(&::sodium_init) init = nullptr;
    decltype(&::crypto_hash_sha256) sha256 = nullptr;
    decltype(&::crypto_core_ed25519_is_valid_point) is_valid_point = nullptr;
    decltype(&::crypto_sign_verify_detached) verify_detached = nullptr;
};

engine::Result<SodiumApi> open_sodium() {
    auto api = platform::open_table<SodiumApi>(
        {"libsodium.so.23"}, "Die Kryptobibliothek libsodium", [](auto &bind, SodiumApi &t) {
            bind("sodium_init", t.init);
            bind("crypto_hash_sha256", t.sha256);
            bind("crypto_core_ed25519_is_valid_point", t.is_valid_point);
            bind("crypto_sign_verify_detached", t.verify_detached);
        });
    // sodium_init must run before the other functions are used. It returns 1 when the library was
    // already initialised, so only a negative value is a failure.
    if (api && api->init() < 0)
        return engine::fail("Signaturprüfung nicht verfügbar");
    return api;
}

engine::Result<const SodiumApi *> sodium() {
    return platform::once<SodiumApi, open_sodium>();
}

} // namespace

engine::Result<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
    // An even length also keeps text[i + 1] in range in the loop below.
    if (text.size() % 2 != 0)
        return engine::fail("ungerade Anzahl Hexadezimalziffern ({})", text.size());
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
        // Positions in the message count from 1: for "0g" the first digit is fine and the error
        // names position 2.
        if (hi < 0 || lo < 0)
            return engine::fail("keine Hexadezimalziffer an Stelle {}", hi < 0 ? i + 1 : i + 2);
        // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
        out.push_back(std::uint8_t(hi << 4 | lo));
    }
    return out;
}

std::string lower_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

engine::Result<Digest> sha256(std::span<const std::uint8_t> bytes) {
    auto api = sodium();
    if (!api)
        return std::unexpected(std::move(api.error()));
    Digest d{};
    (*api)->sha256(d.data(), bytes.data(), bytes.size());
    return d;
}

bool digest_matches(std::string_view manifest_sha256, std::string_view computed_hex) {
    const auto expected = engine::trim_unicode_space(manifest_sha256);
    // Equal lengths keep the indexing below in range, and a shortened digest cannot match by its
    // beginning alone.
    if (expected.size() != computed_hex.size())
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (ascii_lower(expected[i]) != ascii_lower(computed_hex[i]))
            return false;
    return true;
}

engine::Status verify_signature(const Digest &digest, std::string_view signature_hex,
                                std::string_view key_hex) {
    const auto key_text = engine::trim_unicode_space(key_hex);
    // Tested before decoding, so that a missing key gets its own message instead of a complaint
    // about a bad digit.
    if (key_text.empty() || key_text.front() == '#')
        return engine::fail("Kein öffentlicher Update-Schlüssel eingebaut");
    auto key = decode_hex(key_text);
    if (!key)
        return std::unexpected(std::move(key.error()).context("Public Key"));
    // The library takes key and signature as bare pointers without a length and reads 32 and 64
    // bytes, so a shorter buffer would be read past its end.
    if (key->size() != crypto_sign_PUBLICKEYBYTES)
        return engine::fail("Public Key hat falsche Länge");
    auto sig = decode_hex(engine::trim_unicode_space(signature_hex));
    if (!sig)
        return std::unexpected(std::move(sig.error()).context("Signatur"));
    if (sig->size() != crypto_sign_BYTES)
        return engine::fail("Signatur hat falsche Länge");
    auto api = sodium();
    if (!api)
        return std::unexpected(std::move(api.error()));
    // Also refuses keys of small order, under which forged signatures would pass.
    if ((*api)->is_valid_point(key->data()) != 1)
        return engine::fail("Public Key ungültig");
    // The signed message is the 32 raw digest bytes, not their hexadecimal text and not the
    // package itself. Zero means valid; every other result refuses the update.
    if ((*api)->verify_detached(sig->data(), digest.data(), digest.size(), key->data()) != 0)
        return engine::fail("Signatur passt nicht zum Paket – Update abgelehnt");
    return {};
}

} // namespace updater
