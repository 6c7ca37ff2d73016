// Requests in flight for opening documents, and the path rules of the open and recent lists.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/engine_command.hpp"

namespace app {

struct PendingOpen {
    std::filesystem::path path;
    engine::ReplyReceiver<engine::OpenedDocument> reply;
    // A password went with the request (an empty confirmed one too), so a refusal means the
    // password was wrong.
    bool password_sent = false;
};

// Equal element by element: "/" and "\" both separate, repeated separators and "." elements
// do not count, nor does a drive letter's case; everything else is compared exactly.
bool paths_equal(const std::filesystem::path &a, const std::filesystem::path &b);

// Newest first, at most 10, no two equal.
void push_recent(std::vector<std::filesystem::path> &recent, const std::filesystem::path &path);

// The file name's extension is "pdf" in any ASCII case; ".pdf" alone has no extension.
bool has_pdf_extension(const std::filesystem::path &path);

// The stem of a path as text, or empty.
std::string file_stem_text(const std::filesystem::path &path);

// The information toast for a document with an XFA form, shown once when it opens: what the
// window shows of it is not all the file holds. Nothing for a document without one.
std::optional<std::string_view> xfa_notice(engine::XfaForm xfa);

} // namespace app
