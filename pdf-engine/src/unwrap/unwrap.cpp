#include "unwrap/unwrap.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <utility>

#include "engine/log.hpp"
#include "queries/query_support.hpp"
#include "rewrites/rewrite.hpp"
#include <qpdf/QPDFPageObjectHelper.hh>

namespace unwrap {
namespace {

using cstream::Operation;
using cstream::Operations;
using cstream::operations_from_bytes;
using cstream::page_operations;
using engine::Result;
using engine::Status;

constexpr std::array<const char *, 7> kCategories = {
    "/Font", "/XObject", "/ExtGState", "/ColorSpace", "/Pattern", "/Shading", "/Properties"};

using cstream::kIdentity;
using cstream::Matrix;
using cstream::multiply;

bool near_identity(const Matrix &m) {
    for (int i = 0; i < 6; ++i)
        if (!(std::abs(m[i] - kIdentity[i]) < 1e-9))
            return false;
    return true;
}

bool is_dictionary_like(QPDFObjectHandle o) {
    return o.isDictionary() || o.isStream();
}
QPDFObjectHandle dictionary_of(QPDFObjectHandle o) {
    return o.isStream() ? o.getDict() : o;
}

// The numbers of an array as `cstream::numbers_from_objects` reads them, or nothing.
std::optional<std::vector<double>> numbers_of(QPDFObjectHandle array) {
    if (!array.isArray())
        return std::nullopt;
    std::vector<double> out;
    for (float v : cstream::numbers_from_objects(array.getArrayAsVector()))
        out.push_back(v);
    return out;
}

bool same_value(QPDFObjectHandle a, QPDFObjectHandle b) {
    if (a.isIndirect() || b.isIndirect())
        return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
    return a.unparse() == b.unparse();
}

// Index of the operand that names a resource, with its category.
std::optional<std::pair<std::size_t, std::string>> resource_operand(const Operation &o) {
    const auto n = o.operands.size();
    if (n == 0)
        return std::nullopt;
    if (o.op == "Tf")
        return std::pair{std::size_t(0), std::string("/Font")};
    if (o.op == "Do")
        return std::pair{std::size_t(0), std::string("/XObject")};
    if (o.op == "gs")
        return std::pair{std::size_t(0), std::string("/ExtGState")};
    if (o.op == "cs" || o.op == "CS")
        return std::pair{std::size_t(0), std::string("/ColorSpace")};
    if (o.op == "sh")
        return std::pair{std::size_t(0), std::string("/Shading")};
    if (o.op == "scn" || o.op == "SCN")
        return std::pair{n - 1, std::string("/Pattern")};
    if ((o.op == "BDC" || o.op == "DP") && n >= 2)
        return std::pair{std::size_t(1), std::string("/Properties")};
    return std::nullopt;
}

using RenameMap = std::map<std::pair<std::string, std::string>, std::string>;

void rename_operands(Operation &o, const RenameMap &renames) {
    auto rename = [&](QPDFObjectHandle &v, const std::string &category) {
        if (!v.isName())
            return;
        auto it = renames.find({category, v.getName()});
        if (it != renames.end())
            v = QPDFObjectHandle::newName(it->second);
    };
    if (o.op == "BI") {
        for (std::size_t i = 0; i + 1 < o.operands.size(); i += 2) {
            auto &key = o.operands[i];
            if (key.isName() && (key.getName() == "/CS" || key.getName() == "/ColorSpace"))
                rename(o.operands[i + 1], "/ColorSpace");
        }
        return;
    }
    if (auto at = resource_operand(o))
        rename(o.operands[at->first], at->second);
}

bool is_name(QPDFObjectHandle o, const char *name) {
    return o.isName() && o.getName() == name;
}

bool normal_blending(QPDFObjectHandle bm) {
    if (bm.isArray()) {
        const auto modes = bm.getArrayAsVector();
        return !modes.empty() && std::ranges::all_of(modes, normal_blending);
    }
    return is_name(bm, "/Normal") || is_name(bm, "/Compatible");
}

// Applies the ExtGState `name` of `resources` to `state`. One that cannot be read counts as
// setting everything a group cares about, since what it would do is unknown.
void apply_ext_gstate(QPDF &pdf, QPDFObjectHandle resources, const std::string &name,
                      Compositing &state) {
    auto table = resolve_object(pdf, resources.getKey("/ExtGState"));
    auto gs = is_dictionary_like(table) ? resolve_object(pdf, dictionary_of(table).getKey(name))
                                        : QPDFObjectHandle::newNull();
    if (!is_dictionary_like(gs)) {
        state = {false, false, false, false};
        return;
    }
    gs = dictionary_of(gs);
    auto opaque = [&](const char *key, bool &plain) {
        if (!gs.hasKey(key))
            return;
        auto a = resolve_object(pdf, gs.getKey(key));
        plain = a.isNumber() && a.getNumericValue() >= 1;
    };
    opaque("/ca", state.fill_opaque);
    opaque("/CA", state.stroke_opaque);
    if (gs.hasKey("/SMask"))
        state.no_mask = is_name(resolve_object(pdf, gs.getKey("/SMask")), "/None");
    if (gs.hasKey("/BM"))
        state.normal_blend = normal_blending(resolve_object(pdf, gs.getKey("/BM")));
}

// Whether an ExtGState of the table sets a blend mode other than Normal; one that cannot be
// read counts as doing so.
bool blends(QPDF &pdf, QPDFObjectHandle table) {
    table = resolve_object(pdf, table);
    if (!is_dictionary_like(table))
        return false;
    for (auto [name, value] : dictionary_of(table).ditems()) {
        auto gs = resolve_object(pdf, value);
        if (!is_dictionary_like(gs))
            return true;
        gs = dictionary_of(gs);
        if (gs.hasKey("/BM") && !normal_blending(resolve_object(pdf, gs.getKey("/BM"))))
            return true;
    }
    return false;
}

// Why a form cannot be inlined faithfully, or nothing. A transparency group is composited as
// one picture; painted as page content its objects look the same only where that compositing
// changes nothing: no knockout, nothing at the Do that acts on the whole (alpha, soft mask,
// blend mode), and, for an isolated group, no blend mode inside that would mix with the page
// instead of the group's empty backdrop.
std::optional<std::string> refusal(QPDF &pdf, QPDFObjectHandle dict, const Compositing &at,
                                   QPDFObjectHandle page_resources) {
    if (dict.hasKey("/OC") && !is_dictionary_like(resolve_object(pdf, dict.getKey("/OC"))))
        return "optionaler Inhalt (/OC) ohne Wörterbuch";
    auto group = resolve_object(pdf, dict.getKey("/Group"));
    if (!is_dictionary_like(group))
        return std::nullopt;
    group = dictionary_of(group);
    if (!is_name(resolve_object(pdf, group.getKey("/S")), "/Transparency"))
        return std::nullopt;
    auto flag = [&](const char *key) {
        auto v = resolve_object(pdf, group.getKey(key));
        return v.isBool() && v.getBoolValue();
    };
    if (flag("/K"))
        return "Transparenzgruppe mit Aussparung (/K)";
    if (!at.plain())
        return "Transparenzgruppe unter Deckkraft, weicher Maske oder Mischmodus";
    if (flag("/I")) {
        auto own = resolve_object(pdf, dict.getKey("/Resources"));
        auto table = is_dictionary_like(own) && dictionary_of(own).hasKey("/ExtGState")
                         ? dictionary_of(own).getKey("/ExtGState")
                         : page_resources.getKey("/ExtGState");
        if (blends(pdf, table))
            return "isolierte Transparenzgruppe mit Mischmodus";
    }
    return std::nullopt;
}

// The form's /OC entry as a property list of the page, so that its content, inlined between
// "/OC /name BDC" and "EMC", keeps belonging to the same optional content. An entry the page
// already holds keeps its name; a new one takes the first name "OC1", "OC2", … the page does
// not use.
std::string optional_content_name(QPDF &pdf, QPDFObjectHandle oc, QPDFObjectHandle page_resources) {
    auto theirs = resolve_object(pdf, page_resources.getKey("/Properties"));
    auto p = is_dictionary_like(theirs) ? dictionary_of(theirs).shallowCopy()
                                        : QPDFObjectHandle::newDictionary();
    for (auto [name, value] : p.ditems())
        if (same_value(value, oc))
            return name;
    std::string name;
    for (std::uint64_t n = 1; name.empty() || p.hasKey(name); ++n)
        name = fmt::format("/OC{}", n);
    p.replaceKey(name, oc);
    page_resources.replaceKey("/Properties", p);
    return name;
}

QPDFObjectHandle real(double v) {
    return engine::new_real(v);
}

// A pattern is laid out in the default space of the content that paints with it: for a form,
// the form's space. Drawn from the page's content instead, it needs a copy whose Matrix also
// carries the form's Matrix and the CTM at the Do. Anything that is no pattern stays as it is.
QPDFObjectHandle rebased_pattern(QPDF &pdf, QPDFObjectHandle value, const Matrix &to_page) {
    auto pattern = resolve_object(pdf, value);
    QPDFObjectHandle copy;
    if (pattern.isStream())
        copy = pattern.copyStream();
    else if (pattern.isDictionary())
        copy = pdf.makeIndirectObject(pattern.shallowCopy());
    else
        return value;
    auto d = dictionary_of(copy);
    Matrix own = kIdentity;
    if (auto nums = numbers_of(resolve_object(pdf, d.getKey("/Matrix"))); nums && nums->size() == 6)
        for (int i = 0; i < 6; ++i)
            own[i] = (*nums)[i];
    const Matrix m = multiply(own, to_page);
    d.replaceKey("/Matrix", QPDFObjectHandle::newArray({real(m[0]), real(m[1]), real(m[2]),
                                                        real(m[3]), real(m[4]), real(m[5])}));
    return copy;
}

// Removes from the page's XObject table the forms dissolved into `content` that it no longer
// draws: left listed, nothing on the page would use them, yet they would be written with it.
// The table is replaced by a copy of its own, since the one it came from may be shared by other
// pages that still draw those forms.
void drop_dissolved_forms(QPDF &pdf, QPDFObjectHandle resources,
                          const std::set<std::string> &dissolved, const Operations &content) {
    std::set<std::string> drawn;
    for (const auto &o : content) {
        if (o.op != "Do" || o.operands.empty())
            continue;
        QPDFObjectHandle name = o.operands[0]; // qpdf's readers are not const
        if (name.isName())
            drawn.insert(name.getName());
    }
    auto table = resolve_object(pdf, resources.getKey("/XObject"));
    if (!is_dictionary_like(table))
        return;
    auto kept = dictionary_of(table).shallowCopy();
    bool dropped = false;
    for (const auto &name : dissolved)
        if (!drawn.contains(name) && kept.hasKey(name)) {
            kept.removeKey(name);
            dropped = true;
        }
    if (!dropped)
        return;
    if (kept.getKeys().empty())
        resources.removeKey("/XObject");
    else
        resources.replaceKey("/XObject", kept);
}

} // namespace

std::string name_text(const std::string &name) {
    const auto wide = engine::utf8_to_utf16z(name.starts_with('/') ? name.substr(1) : name);
    return engine::utf16_to_utf8(wide.data(), wide.size()).value_or(std::string());
}

QPDFObjectHandle resolve_object(QPDF &, QPDFObjectHandle obj) {
    // qpdf follows references itself (bounded); one that names no object reads as null, and
    // then the reference is what comes back.
    return obj;
}

Result<Operations> inline_form_xobject(QPDF &pdf, QPDFObjectHandle form,
                                       QPDFObjectHandle page_resources, std::uint64_t &counter,
                                       const double (&ctm_in)[6], const Compositing &at) {
    auto dict = form.getDict();

    Matrix matrix = kIdentity;
    if (auto nums = numbers_of(resolve_object(pdf, dict.getKey("/Matrix")));
        nums && nums->size() == 6)
        for (int i = 0; i < 6; ++i)
            matrix[i] = (*nums)[i];
    Matrix ctm;
    for (int i = 0; i < 6; ++i)
        ctm[i] = ctm_in[i];
    if (auto why = refusal(pdf, dict, at, page_resources))
        return engine::fail(*why);

    const Matrix to_page = multiply(matrix, ctm);

    auto decoded = engine::decode_stream_bounded(form, std::size_t(1) << 30);
    std::string data;
    if (decoded.complete)
        data.assign(decoded.data.begin(), decoded.data.end());
    else {
        auto raw = form.getRawStreamData();
        data.assign(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize());
    }
    auto ops = operations_from_bytes(pdf, data);
    if (!ops)
        return std::unexpected(std::move(ops.error()).context("Form-Inhalt dekodieren"));

    RenameMap renames;
    auto resources = resolve_object(pdf, dict.getKey("/Resources"));
    if (is_dictionary_like(resources)) {
        auto f = dictionary_of(resources);
        for (const char *category : kCategories) {
            auto mine = resolve_object(pdf, f.getKey(category));
            if (!is_dictionary_like(mine))
                continue;
            mine = dictionary_of(mine);
            auto theirs = resolve_object(pdf, page_resources.getKey(category));
            auto p = is_dictionary_like(theirs) ? dictionary_of(theirs).shallowCopy()
                                                : QPDFObjectHandle::newDictionary();
            const bool patterns = std::string_view(category) == "/Pattern";
            for (auto [name, value] : mine.ditems()) {
                if (patterns && !near_identity(to_page))
                    value = rebased_pattern(pdf, value, to_page);
                if (!p.hasKey(name)) {
                    p.replaceKey(name, value);
                } else if (!same_value(p.getKey(name), value)) {
                    std::string renamed;
                    do
                        renamed = fmt::format("{}_g{}", name, ++counter);
                    while (p.hasKey(renamed));
                    p.replaceKey(renamed, value);
                    renames[{category, name}] = renamed;
                }
            }
            page_resources.replaceKey(category, p);
        }
    }

    std::optional<std::string> oc;
    if (dict.hasKey("/OC"))
        oc = optional_content_name(pdf, dict.getKey("/OC"), page_resources);

    Operations out;
    out.reserve(ops->size() + 8); // and the frame: BDC, q, cm, the clip's re W n, Q, EMC
    if (oc)
        out.push_back(
            {{QPDFObjectHandle::newName("/OC"), QPDFObjectHandle::newName(*oc)}, "BDC", {}});
    out.push_back({{}, "q", {}});
    if (!(matrix == kIdentity)) {
        Operation cm{{}, "cm", {}};
        for (double v : matrix)
            cm.operands.push_back(real(v));
        out.push_back(std::move(cm));
    }
    if (auto box = numbers_of(resolve_object(pdf, dict.getKey("/BBox"))); box && box->size() == 4) {
        const double x0 = std::min((*box)[0], (*box)[2]), x1 = std::max((*box)[0], (*box)[2]);
        const double y0 = std::min((*box)[1], (*box)[3]), y1 = std::max((*box)[1], (*box)[3]);
        out.push_back({{real(x0), real(y0), real(x1 - x0), real(y1 - y0)}, "re", {}});
        out.push_back({{}, "W", {}});
        out.push_back({{}, "n", {}});
    }
    for (auto &o : *ops) {
        rename_operands(o, renames);
        out.push_back(std::move(o));
    }
    out.push_back({{}, "Q", {}});
    if (oc)
        out.push_back({{}, "EMC", {}});
    return out;
}

Result<engine::Bytes> unwrap_page_groups(engine::Bytes bytes, std::uint64_t page,
                                         const std::optional<std::string> &password) {
    engine::RewriteSettings settings;
    settings.password = password;
    return engine::rewrite_bytes(
        std::move(bytes),
        [&](engine::ObjectModel &m) -> Status {
            QPDF &pdf = m.pdf();
            auto found = engine::model_page(m, page);
            if (!found)
                return std::unexpected(std::move(found.error()));
            auto page_obj = *found;

            auto ops = page_operations(page_obj);
            if (!ops)
                return std::unexpected(std::move(ops.error()).context("Seiteninhalt dekodieren"));

            auto inherited = QPDFPageObjectHelper(page_obj).getAttribute("/Resources", false);
            auto resources = is_dictionary_like(inherited) ? dictionary_of(inherited).shallowCopy()
                                                           : QPDFObjectHandle::newDictionary();
            auto xobjects = resolve_object(pdf, resources.getKey("/XObject"));
            xobjects = is_dictionary_like(xobjects) ? dictionary_of(xobjects).shallowCopy()
                                                    : QPDFObjectHandle::newDictionary();

            std::uint64_t counter = 0;
            std::set<std::string> dissolved;
            Operations result;
            // The page's content names the page's own ExtGStates, not those that forms bring in.
            const auto own_resources = resources.shallowCopy();
            struct State {
                Matrix ctm = kIdentity;
                Compositing compositing;
            };
            std::vector<State> stack;
            State state;
            Matrix &ctm = state.ctm;
            for (auto &o : *ops) {
                if (o.op == "q") {
                    stack.push_back(state);
                } else if (o.op == "Q") {
                    if (!stack.empty()) {
                        state = stack.back();
                        stack.pop_back();
                    }
                } else if (o.op == "cm" && o.operands.size() == 6) {
                    Matrix c;
                    bool ok = true;
                    for (int i = 0; i < 6; ++i) {
                        ok = ok && o.operands[i].isNumber();
                        c[i] = ok ? o.operands[i].getNumericValue() : 0;
                    }
                    if (ok)
                        ctm = multiply(c, ctm);
                } else if (o.op == "gs" && !o.operands.empty() && o.operands[0].isName()) {
                    apply_ext_gstate(pdf, own_resources, o.operands[0].getName(),
                                     state.compositing);
                } else if (o.op == "Do" && !o.operands.empty() && o.operands[0].isName()) {
                    auto name = o.operands[0].getName();
                    auto entry = xobjects.getKey(name);
                    if (entry.isIndirect()) {
                        auto form = resolve_object(pdf, entry);
                        auto subtype = form.isStream() ? form.getDict().getKey("/Subtype")
                                                       : QPDFObjectHandle::newNull();
                        if (subtype.isName() && subtype.getName() == "/Form") {
                            const double c[6] = {ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]};
                            auto body = inline_form_xobject(pdf, form, resources, counter, c,
                                                            state.compositing);
                            if (body) {
                                result.insert(result.end(), std::make_move_iterator(body->begin()),
                                              std::make_move_iterator(body->end()));
                                dissolved.insert(name);
                                continue;
                            }
                            engine::log::get(engine::log::kUnwrap)
                                ->warn("Form {} nicht aufgelöst: {}", name_text(name),
                                       body.error().full_text());
                        }
                    }
                }
                result.push_back(std::move(o));
            }
            if (dissolved.empty())
                return engine::fail("Auf dieser Seite gibt es keine auflösbare Gruppe");
            drop_dissolved_forms(pdf, resources, dissolved, result);

            if (auto ok =
                    cstream::replace_page_content(pdf, page_obj, result, cstream::Packing::Fast);
                !ok)
                return ok;
            page_obj.replaceKey("/Resources", resources);
            return {};
        },
        settings);
}

} // namespace unwrap

namespace engine {

Status dissolve_groups(OpenDocument &doc, const Library &lib,
                       const EditCommand::DissolveGroups &e) {
    const auto password = doc.password;
    return rewrite_document(doc, lib, [&](Bytes bytes) {
        return unwrap::unwrap_page_groups(std::move(bytes), e.page, password);
    });
}

} // namespace engine
