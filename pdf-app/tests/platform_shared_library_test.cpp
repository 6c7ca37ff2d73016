/*
 * Checks that a shared library can be opened at run time from a list of candidate names, that its
 * functions can be bound by symbol, and that failures name what is missing. open() gives either a
 * library or an error, and bind() fills a typed function pointer on success. Two of the tests load
 * the system's libz.so.1 and fail where it is not installed.
 */
#include "platform/shared_library.hpp"

#include <gtest/gtest.h>

namespace {

using platform::SharedLibrary;

TEST(SharedLibrary, OpensTheFirstLibraryFoundAndResolvesItsFunctions) {
    auto zlib = SharedLibrary::open({"libnot-there.so.7", "libz.so.1"}, "Die Bibliothek zlib");
    ASSERT_TRUE(zlib.has_value()) << zlib.error().full_text();
    EXPECT_EQ(zlib->name(), "libz.so.1");

    const char *(*version)() = nullptr;
    ASSERT_TRUE(zlib->bind("zlibVersion", version));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version()[0], '1');

    int (*missing)() = nullptr;
    EXPECT_FALSE(zlib->bind("lumora_no_such_function", missing));
    EXPECT_EQ(missing, nullptr);
    const auto error = platform::missing_function(*zlib, "Die Bibliothek zlib", "lumora_x");
    EXPECT_EQ(error.message(), "Die Bibliothek zlib konnte nicht geladen werden");
    EXPECT_NE(error.root_cause().find("lumora_x"), std::string::npos);
}

TEST(SharedLibrary, NamesWhatIsMissingWhenNoLibraryIsFound) {
    auto none =
        SharedLibrary::open({"libnot-there.so.7", "libnor-this.so.1"}, "Die Druckbibliothek CUPS");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "Die Druckbibliothek CUPS konnte nicht geladen werden");
    EXPECT_NE(none.error().root_cause().find("libnot-there.so.7"), std::string::npos);
    EXPECT_NE(none.error().root_cause().find("libnor-this.so.1"), std::string::npos);
}

TEST(SharedLibrary, CopiesShareTheOpenLibrary) {
    auto first = SharedLibrary::open({"libz.so.1"}, "Die Bibliothek zlib");
    ASSERT_TRUE(first.has_value());
    const SharedLibrary copy = *first;
    // Assigning the failed result destroys the first handle, so only the copy can still hold the
    // library when find() runs.
    first = SharedLibrary::open({"libnot-there.so.7"}, "x");
    EXPECT_NE(copy.find("zlibVersion"), nullptr);
}

} // namespace
