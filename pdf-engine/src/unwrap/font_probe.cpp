// The font probe: which font Subtypes a page uses, in its own resources and in those of the
// XObjects it draws, four levels deep.
#include <algorithm>
#include <set>

#include <qpdf/QPDFPageObjectHelper.hh>

#include "unwrap/unwrap.hpp"

namespace unwrap {
namespace {

bool is_dictionary_like(QPDFObjectHandle o) {
    return o.isDictionary() || o.isStream();
}
QPDFObjectHandle dictionary_of(QPDFObjectHandle o) {
    return o.isStream() ? o.getDict() : o;
}

// Forms below this depth are not descended into (the page's resources are depth 0).
constexpr int kDeepestDescent = 3;

} // namespace

// Adds the fonts of one resource dictionary, then recurses into its XObjects. Both visited and
// result are shared by the whole recursion, so each subtype is listed once, in the order first
// met.
void collect_font_subtypes(QPDF &pdf, QPDFObjectHandle resources, int depth,
                           std::set<QPDFObjGen> &visited, std::vector<std::string> &result) {
    auto fonts = resolve_object(pdf, resources.getKey("/Font"));
    if (is_dictionary_like(fonts)) {
        for (auto &[name, value] : dictionary_of(fonts).ditems()) {
            auto font = resolve_object(pdf, value);
            if (!is_dictionary_like(font))
                continue;
            auto subtype = dictionary_of(font).getKey("/Subtype");
            if (!subtype.isName())
                continue;
            // qpdf names keep their slash, which name_text strips: "/Type1" is listed as "Type1".
            const std::string text = name_text(subtype.getName());
            if (std::find(result.begin(), result.end(), text) == result.end())
                result.push_back(text);
        }
    }
    // Tested after the fonts, so the last level still contributes its own. At depth 3 the test 3 >
    // 3 fails and the call goes on to depth 4; there fonts are collected, but XObjects are not
    // followed.
    if (depth > kDeepestDescent)
        return;
    auto xobjects = resolve_object(pdf, resources.getKey("/XObject"));
    if (!is_dictionary_like(xobjects))
        return;
    for (auto &[name, value] : dictionary_of(xobjects).ditems()) {
        // Streams are always indirect, so a direct entry cannot be a form. Recording the object
        // number before descending keeps a form that lists itself, directly or through another,
        // from being entered again.
        if (!value.isIndirect() || !visited.insert(value.getObjGen()).second)
            continue;
        auto x = resolve_object(pdf, value);
        if (!x.isStream())
            continue;
        // The XObject's Subtype is not checked: what counts is whether it has resources of its
        // own. Without them it adds nothing.
        auto own = resolve_object(pdf, x.getDict().getKey("/Resources"));
        if (!is_dictionary_like(own))
            continue;
        collect_font_subtypes(pdf, dictionary_of(own).shallowCopy(), depth + 1, visited, result);
    }
}

engine::Result<std::vector<std::string>>
page_font_subtypes(engine::Bytes bytes, std::uint64_t page,
                   const std::optional<std::string> &password) {
    auto model = engine::load_object_model(std::move(bytes), engine::kModelLoadContext, password);
    if (!model)
        return std::unexpected(std::move(model.error()));
    std::vector<std::string> result;
    auto ok = engine::guarded([&]() -> engine::Status {
        auto page_obj = engine::model_page(*model, page);
        if (!page_obj)
            return std::unexpected(std::move(page_obj.error()));
        // Resources may be inherited from a parent node of the page tree, so a plain getKey on the
        // page could miss them.
        auto resources = QPDFPageObjectHelper(*page_obj).getAttribute("/Resources", false);
        // A page without resources is no error; the caller gets an empty list.
        if (!is_dictionary_like(resources))
            return {};
        std::set<QPDFObjGen> visited;
        collect_font_subtypes(model->pdf(), dictionary_of(resources).shallowCopy(), 0, visited,
                              result);
        return {};
    });
    if (!ok)
        return std::unexpected(std::move(ok.error()));
    return result;
}

} // namespace unwrap
