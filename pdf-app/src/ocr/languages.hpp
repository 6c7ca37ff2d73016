// Which languages Tesseract can read here, as BCP 47 tags, and how a tag becomes the name of
// Tesseract's language data again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ocr {

// The tags of the installed Tesseract languages, in Tesseract's order; empty when none.
std::vector<std::string> available_language_tags();

// Tesseract's language names as tags: deu → de-DE, eng → en-US, others unchanged, osd (the
// script detection data, no language) and empty names left out.
std::vector<std::string> collect_language_tags(const std::vector<std::string> &names);

// The tag of one Tesseract language name (deu → de-DE, eng → en-US, others unchanged).
std::string tag_of_language(std::string_view name);

// The Tesseract language name of a tag: German tags → deu, English tags → eng, others unchanged.
std::string language_of_tag(std::string_view tag);

// Letters and digits in subtags of 1 to 8 joined by '-' (Tesseract's own names such as chi_sim
// also pass with '_'). Nothing else may reach Tesseract, which opens the name as a file.
bool is_usable_tag(std::string_view tag);

// The recognition language of a job: the first German tag, else the first tag, else none.
std::optional<std::string> choose_language(const std::vector<std::string> &tags);

// The user's languages from the values of LANGUAGE (a colon list), LC_ALL, LC_MESSAGES and LANG,
// as Tesseract names, first one first, without repeats; "C" and "POSIX" left out.
std::vector<std::string> profile_languages(std::optional<std::string> language,
                                           std::optional<std::string> lc_all,
                                           std::optional<std::string> lc_messages,
                                           std::optional<std::string> lang);
// The same, read from this process's environment.
std::vector<std::string> profile_languages_from_env();

} // namespace ocr
