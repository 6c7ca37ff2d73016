/*
 * Translates between Tesseract's data names, language tags and the locale values of the
 * environment. Installed languages go from Tesseract through collect_language_tags to tags. The
 * user's languages go from the environment through locale_tag, is_usable_tag and language_of_tag
 * to data names. Only German and English are mapped; other names pass through both directions as
 * they are.
 */
#include "ocr/languages.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ocr/tesseract_api.hpp"

namespace ocr {

namespace {

bool is_alnum(char c) {
    // The cast matters: a byte above 127 may be a negative char, for which the cctype functions
    // are undefined.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "de_DE.UTF-8@euro" → "de-DE"; "C" and "POSIX" → empty.
std::string locale_tag(std::string_view locale) {
    const auto cut = locale.find_first_of(".@");
    if (cut != std::string_view::npos)
        locale = locale.substr(0, cut);
    // Tested after the cut, so that "C.UTF-8" is dropped as well.
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return {};
    std::string tag(locale);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

} // namespace

std::string tag_of_language(std::string_view name) {
    if (name == "deu")
        return "de-DE";
    if (name == "eng")
        return "en-US";
    return std::string(name);
}

std::string language_of_tag(std::string_view tag) {
    // Without a '-' the whole tag is the primary part, so "de", "DE" and "de-AT" all give deu. An
    // underscore does not split, which is why locale_tag replaces it first.
    const auto primary = lower(tag.substr(0, tag.find('-')));
    if (primary == "de")
        return "deu";
    if (primary == "en")
        return "eng";
    return std::string(tag);
}

std::vector<std::string> collect_language_tags(const std::vector<std::string> &names) {
    std::vector<std::string> tags;
    for (const auto &n : names)
        if (!n.empty() && n != "osd")
            tags.push_back(tag_of_language(n));
    return tags;
}

bool is_usable_tag(std::string_view tag) {
    if (tag.empty())
        return false;
    // Length of the current subtag. Zero at a separator means a leading or doubled one, and zero
    // at the end means an empty tail, as in "de-"; a ninth character in a row fails too.
    std::size_t run = 0;
    for (const char c : tag) {
        if (c == '-' || c == '_') {
            if (run == 0)
                return false;
            run = 0;
        } else if (is_alnum(c)) {
            if (++run > 8)
                return false;
        } else {
            return false;
        }
    }
    return run > 0;
}

std::optional<std::string> choose_language(const std::vector<std::string> &tags) {
    // A case-sensitive prefix test, so any tag that begins with "de" counts, not just "de-DE".
    for (const auto &t : tags)
        if (t.size() >= 2 && t.compare(0, 2, "de") == 0)
            return t;
    if (!tags.empty())
        return tags.front();
    return std::nullopt;
}

std::vector<std::string> profile_languages(std::optional<std::string> language,
                                           std::optional<std::string> lc_all,
                                           std::optional<std::string> lc_messages,
                                           std::optional<std::string> lang) {
    std::vector<std::string> locales;
    if (language) {
        // The view points into the parameter, which outlives the loop. "de_AT::en" gives "de_AT",
        // "" and "en"; the empty entry is dropped below as unusable.
        std::string_view rest = *language;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            locales.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    // All three are added: LC_ALL comes before LANG but does not hide it.
    for (const auto &v : {lc_all, lc_messages, lang})
        if (v)
            locales.push_back(*v);
    std::vector<std::string> out;
    for (const auto &l : locales) {
        const auto tag = locale_tag(l);
        if (!is_usable_tag(tag))
            continue;
        auto name = language_of_tag(tag);
        // Compared after the mapping, so de_DE and de_AT together leave a single deu. The linear
        // search keeps the order of preference.
        if (std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(std::move(name));
    }
    return out;
}

std::vector<std::string> profile_languages_from_env() {
    const auto get = [](const char *name) -> std::optional<std::string> {
        const char *v = std::getenv(name);
        // A variable set to nothing counts as unset.
        if (v == nullptr || *v == '\0')
            return std::nullopt;
        return std::string(v);
    };
    return profile_languages(get("LANGUAGE"), get("LC_ALL"), get("LC_MESSAGES"), get("LANG"));
}

std::vector<std::string> available_language_tags() {
    // Without Tesseract no language is there; the recognition itself says why.
    auto tess = tesseract_api();
    if (!tess)
        return {};
    // The list is read from the data folder that Init settled on, even when Init itself failed
    // (for lack of English data, say), so its result does not matter here.
    const Instance api = create_instance(**tess);
    (*tess)->init(api.get(), nullptr, "eng");
    // The names are copied out before the null-terminated array goes back to Tesseract to be
    // freed.
    std::vector<std::string> names;
    if (char **list = (*tess)->available_languages(api.get())) {
        for (char **name = list; *name; ++name)
            names.emplace_back(*name);
        (*tess)->delete_text_array(list);
    }
    return collect_language_tags(names);
}

} // namespace ocr
