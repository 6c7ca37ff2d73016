/*
 * Builds the text from the action and, if given, the path, then walks the error's chain and
 * appends each reason worth telling. Both overloads share `joined`; the one without a path passes
 * no names, so only empty and repeated messages are skipped.
 */
#include "app/failure_text.hpp"

#include <algorithm>
#include <vector>

#include "engine/utf8.hpp"

namespace app {
namespace {

std::string joined(std::string text, const engine::Error &error,
                   const std::vector<std::string> &names) {
    std::vector<std::string_view> said;
    for (const auto &m : error.chain()) {
        const bool names_the_file = std::ranges::any_of(
            names, [&](const std::string &n) { return m == n || m.ends_with(": " + n); });
        if (m.empty() || names_the_file || std::ranges::find(said, m) != said.end())
            continue;
        said.push_back(m);
        text += ": ";
        text += m;
    }
    return text;
}

} // namespace

std::string failure_text(std::string_view action, const std::filesystem::path &path,
                         const engine::Error &error) {
    const std::string shown = engine::lossy_utf8(path.native());
    // Both spellings are passed because a message may hold the path's raw bytes or the readable
    // form, which differ when the path is not valid UTF-8.
    return joined(std::string(action) + ": " + shown, error, {path.native(), shown});
}

std::string failure_text(std::string_view action, const engine::Error &error) {
    return joined(std::string(action), error, {});
}

} // namespace app
