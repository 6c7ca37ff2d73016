// The path rules of the open and recent lists.
#include "app/documents.hpp"

#include <algorithm>
#include <cctype>

#include "app/document_tab.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

constexpr std::size_t kMaxRecent = 10;

// Path elements as the comparison sees them. On Linux only "/" separates: a backslash and a
// colon are ordinary characters of a file name, so "/p/a\\b.pdf" is one file in /p and
// "c:/x" is a relative path whose first folder is "c:".
std::vector<std::string> path_elements(const std::filesystem::path &p) {
    const std::string &s = p.native();
    std::vector<std::string> out;
    std::size_t i = 0;
    if (i < s.size() && s[i] == '/')
        out.push_back("/");
    while (i < s.size()) {
        const std::size_t j = s.find('/', i);
        std::string part = s.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (!part.empty() && part != ".")
            out.push_back(std::move(part));
        if (j == std::string::npos)
            break;
        i = j + 1;
    }
    return out;
}

} // namespace

bool paths_equal(const std::filesystem::path &a, const std::filesystem::path &b) {
    return path_elements(a) == path_elements(b);
}

void push_recent(std::vector<std::filesystem::path> &recent, const std::filesystem::path &path) {
    std::erase_if(recent, [&](const std::filesystem::path &p) { return paths_equal(p, path); });
    recent.insert(recent.begin(), path);
    if (recent.size() > kMaxRecent)
        recent.resize(kMaxRecent);
}

bool has_pdf_extension(const std::filesystem::path &path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..")
        return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == "pdf";
}

std::string file_stem_text(const std::filesystem::path &path) {
    if (engine::file_name_text(path).empty())
        return {};
    return engine::lossy_utf8(path.stem().native());
}

std::optional<std::string_view> xfa_notice(engine::XfaForm xfa) {
    switch (xfa) {
    case engine::XfaForm::Full:
        return "XFA-Formular: lumora zeigt die Ersatzseite der Datei, nicht das Formular selbst.";
    case engine::XfaForm::Foreground:
        return "XFA-Formular: lumora zeigt und füllt nur die gewöhnlichen Formularfelder; die "
               "XFA-Daten der Datei bleiben, wie sie sind.";
    case engine::XfaForm::None:
        break;
    }
    return std::nullopt;
}

} // namespace app
