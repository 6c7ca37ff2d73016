// Text recognition, the update check and the package signature on a machine that lacks their
// system libraries: each fails where it starts, saying which library cannot be loaded and why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "ocr/languages.hpp"
#include "ocr/recognize.hpp"
#include "updater/check.hpp"
#include "updater/verify.hpp"

namespace {

// The text the user sees for a failed result; a success shows as such.
template <class R> std::string failure_text(const R &result) {
    return result ? std::string("(kein Fehler)") : result.error().message();
}

constexpr const char *kHidden = "libtesseract.so.5:libcurl.so.4:libsodium.so.23";

TEST(LazyLibraries, MissingLibraryIsNamedWhereItsFeatureFails) {
    // The libraries cannot be taken away from a process once loaded, so the cases run in a fresh
    // run of this test program in which loading them fails.
    if (!std::getenv("LUMORA_HIDDEN_LIBRARIES")) {
        const std::string cmd = std::string("LD_PRELOAD=") + LUMORA_HIDE_LIBRARIES_PRELOAD +
                                " LUMORA_HIDDEN_LIBRARIES=" + kHidden + " /proc/" +
                                std::to_string(::getpid()) +
                                "/exe --gtest_filter=LazyLibraries.* >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "the run without the libraries failed";
        return;
    }
    struct Case {
        const char *name;
        std::function<std::string()> failure;
        const char *message_start;
        const char *library;
    };
    const Case cases[] = {
        {"text recognition",
         [] {
             ocr::RecognizeOptions options;
             options.language = "de-DE";
             const engine::PageBitmap white{std::vector<std::uint8_t>(4, 255), 1, 1};
             return failure_text(ocr::recognize_page(white, 1, 1, options));
         },
         "Die Texterkennung Tesseract konnte nicht geladen werden: ", "libtesseract.so.5"},
        {"update check",
         [] { return failure_text(updater::fetch_manifest("https://127.0.0.1:9/stable.json")); },
         "Die HTTP-Bibliothek curl konnte nicht geladen werden: ", "libcurl.so.4"},
        {"package digest",
         [] {
             return failure_text(updater::sha256(std::vector<std::uint8_t>{1, 2, 3}));
         },
         "Die Kryptobibliothek libsodium konnte nicht geladen werden: ", "libsodium.so.23"},
        {"package signature",
         [] {
             return failure_text(updater::verify_signature(updater::Digest{}, std::string(128, '0'),
                                                           std::string(64, '1')));
         },
         "Die Kryptobibliothek libsodium konnte nicht geladen werden: ", "libsodium.so.23"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The features show only the outermost text, so it carries the reason.
        const std::string text = c.failure();
        EXPECT_TRUE(text.starts_with(c.message_start)) << text;
        EXPECT_NE(text.find("Systembibliothek nicht gefunden"), std::string::npos) << text;
        EXPECT_NE(text.find(c.library), std::string::npos) << text;
    }
    // Without Tesseract no language is offered.
    EXPECT_TRUE(ocr::available_language_tags().empty());
}

} // namespace
