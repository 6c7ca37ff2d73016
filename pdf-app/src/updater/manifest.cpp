/*
 * Reads the manifest from JSON text in one pass, accepting an object with named fields or an array
 * with the fields in fixed order. parse_manifest_json tests the raw text and lets the parser call
 * ManifestReader for each key, value and bracket. There, open and close follow the nesting, scalar
 * finds the field a value belongs to, and assign tests its type and stores it. A callback that
 * returns false stops the parser, and the first error text is the one reported.
 */
#include "updater/manifest.hpp"

#include <array>
#include <exception>
#include <new>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace updater {

namespace {

// The order is part of the format: it gives the array positions and must match the Field values,
// which are used as indexes here. In an array, element 2 is therefore sha256.
constexpr std::array<std::string_view, 7> kFields = {"version", "url",       "sha256",   "sig",
                                                     "notes",   "mandatory", "published"};
enum Field { kVersion, kUrl, kSha256, kSig, kNotes, kMandatory, kPublished };

enum class Json { Null, Bool, Number, String, Object, Array };

// The names appear only in error messages about a wrong type.
std::string_view json_name(Json j) {
    switch (j) {
    case Json::Null:
        return "null";
    case Json::Bool:
        return "Wahrheitswert";
    case Json::Number:
        return "Zahl";
    case Json::String:
        return "Zeichenkette";
    case Json::Object:
        return "Objekt";
    case Json::Array:
        return "Array";
    }
    return "?";
}

// Reads the events of nlohmann's parser straight into the fields, so that a key given twice is
// seen (a DOM would keep only the last one) and nothing but the manifest is ever built.
class ManifestReader final : public nlohmann::json_sax<nlohmann::json> {
  public:
    // Filled piece by piece, so it may be half complete after an error; it is taken only when
    // parsing succeeded.
    Manifest manifest;
    std::string error;

    // Values of every type go to scalar with their kind. Numbers drop their value, because no
    // field takes one and the kind is enough for the error text.
    bool null() override { return scalar(Json::Null, nullptr, false); }
    bool boolean(bool v) override { return scalar(Json::Bool, nullptr, v); }
    bool number_integer(number_integer_t) override { return scalar(Json::Number, nullptr, false); }
    bool number_unsigned(number_unsigned_t) override {
        return scalar(Json::Number, nullptr, false);
    }
    bool number_float(number_float_t, const string_t &) override {
        return scalar(Json::Number, nullptr, false);
    }
    bool string(string_t &v) override { return scalar(Json::String, &v, false); }
    // JSON text never produces this event, but the interface demands the method.
    bool binary(binary_t &) override { return fail("unerwartete Binärdaten"); }

    bool start_object(std::size_t) override { return open(Top::Object); }
    bool start_array(std::size_t) override { return open(Top::Array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t &k) override {
        // Keys inside a skipped value do not count, so a "version" nested under a foreign key is
        // neither stored nor taken for a duplicate.
        if (skip_ > 0)
            return true;
        field_ = -1;
        for (std::size_t i = 0; i < kFields.size(); ++i)
            if (k == kFields[i]) {
                // Only known fields are tracked; a foreign key may be repeated without an error.
                if (seen_[i])
                    return fail(fmt::format("Schlüssel `{}` kommt doppelt vor", k));
                seen_[i] = true;
                field_ = int(i);
            }
        return true;
    }

    bool parse_error(std::size_t, const std::string &,
                     const nlohmann::detail::exception &e) override {
        if (error.empty())
            error = e.what();
        return false;
    }

  private:
    enum class Top { None, Object, Array };
    Top top_ = Top::None;
    // 0 outside the top-level value, 1 inside it. Deeper levels are counted by skip_ or refused,
    // so it never goes higher.
    int depth_ = 0;
    int skip_ = 0;   // depth inside a skipped value of a foreign key
    int field_ = -1; // object: field of the coming value, -1 for a foreign key
    // Elements of a top-level array seen so far, which is also the index of the next field.
    std::size_t elements_ = 0;
    std::array<bool, 7> seen_{};

    bool fail(std::string text) {
        if (error.empty())
            error = std::move(text);
        return false;
    }

    // Tells three cases apart: the top-level bracket, a container under a foreign key, which is
    // skipped whole, and a container where a field's value belongs, which is an error.
    bool open(Top kind) {
        if (skip_ > 0) {
            // For a foreign value [{}] the count runs 1, 2, 1, 0, and reading resumes after the
            // outer bracket.
            ++skip_;
            return true;
        }
        if (depth_ == 0) {
            top_ = kind;
            depth_ = 1;
            return true;
        }
        const Json j = kind == Top::Object ? Json::Object : Json::Array;
        if (top_ == Top::Object && field_ < 0) {
            skip_ = 1;
            return true;
        }
        // No field accepts an object or array, so this call ends in an error naming the wrong
        // type. The null text is never read, as only strings use it.
        return scalar(j, nullptr, false);
    }

    // Once nothing is being skipped, the bracket ends the top-level value, and the required fields
    // can be checked.
    bool close() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        depth_ = 0;
        if (top_ == Top::Array) {
            // The first three positions are version, url and sha256. Arrays of 3 to 7 elements
            // pass, and the fields left out keep their defaults.
            if (elements_ < 3)
                return fail(fmt::format("Array mit {} Elementen, erwartet 7", elements_));
            return true;
        }
        // Fields are checked in this order, so an empty object reports the missing version first.
        for (int f : {kVersion, kUrl, kSha256})
            if (!seen_[std::size_t(f)])
                return fail(fmt::format("Feld `{}` fehlt", kFields[std::size_t(f)]));
        return true;
    }

    bool scalar(Json j, string_t *text, bool flag) {
        if (skip_ > 0)
            return true;
        // A document that is just a value, such as 5, ends here.
        if (depth_ == 0)
            return fail(
                fmt::format("ungültiger Typ: {}, erwartet Objekt oder Array", json_name(j)));
        int f = field_;
        if (top_ == Top::Array) {
            // Tested before counting, so the index stays within 0 to 6.
            if (elements_ >= kFields.size())
                return fail("Array mit mehr als 7 Elementen, erwartet 7");
            f = int(elements_++);
        } else if (f < 0) {
            return true;
        }
        return assign(Field(f), j, text, flag);
    }

    // Checks the type before touching the manifest, so a value of the wrong kind changes nothing.
    bool assign(Field f, Json j, string_t *text, bool flag) {
        const auto name = kFields[std::size_t(f)];
        switch (f) {
        case kVersion:
        case kUrl:
        case kSha256: {
            if (j != Json::String)
                return fail(fmt::format("ungültiger Typ für `{}`: {}, erwartet Zeichenkette", name,
                                        json_name(j)));
            std::string &slot = f == kVersion ? manifest.version
                                : f == kUrl   ? manifest.url
                                              : manifest.sha256;
            // The pointer is valid here because the kind String comes only from the string
            // callback, which passes the parser's own buffer. Moving from it saves a copy.
            slot = std::move(*text);
            return true;
        }
        case kSig:
        case kNotes:
        case kPublished: {
            auto &slot = f == kSig     ? manifest.sig
                         : f == kNotes ? manifest.notes
                                       : manifest.published;
            // For these optional fields an explicit null means the same as leaving them out; for
            // the required ones it is a type error.
            if (j == Json::Null) {
                slot.reset();
                return true;
            }
            if (j != Json::String)
                return fail(
                    fmt::format("ungültiger Typ für `{}`: {}, erwartet Zeichenkette oder null",
                                name, json_name(j)));
            slot = std::move(*text);
            return true;
        }
        case kMandatory:
            if (j != Json::Bool)
                return fail(fmt::format("ungültiger Typ für `{}`: {}, erwartet Wahrheitswert", name,
                                        json_name(j)));
            manifest.mandatory = flag;
            return true;
        }
        return fail("unbekanntes Feld");
    }
};

} // namespace

engine::Result<Manifest> parse_manifest_json(std::string_view body) {
    // Repeats the limit for callers whose text did not come through fetch_manifest.
    if (body.size() > kMaxManifestBytes)
        return engine::fail("Manifest länger als {} Bytes", kMaxManifestBytes);
    // nlohmann passes over a byte-order mark in silence; a JSON text has none.
    if (body.starts_with("\xEF\xBB\xBF"))
        return engine::fail("Byte-Order-Mark vor dem JSON-Text");
    try {
        ManifestReader reader;
        // The last argument makes the parser strict: anything but white space after the manifest
        // is an error.
        const bool ok = nlohmann::json::sax_parse(body.begin(), body.end(), &reader,
                                                  nlohmann::json::input_format_t::json, true);
        // A stop without a text of its own still gets a general message.
        if (!ok || !reader.error.empty())
            return engine::fail(reader.error.empty() ? std::string("ungültiges JSON")
                                                     : std::move(reader.error));
        return std::move(reader.manifest);
    } catch (const std::bad_alloc &) {
        return engine::fail("Nicht genug Speicher für das Manifest");
    } catch (const std::exception &e) {
        return engine::fail(std::string(e.what()));
    }
}

} // namespace updater
