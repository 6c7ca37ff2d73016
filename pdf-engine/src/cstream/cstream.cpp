#include "cstream/cstream.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "model/page_content.hpp"

namespace cstream {
namespace {

using engine::Result;
using engine::Status;

bool is_path_construction(const std::string &op) {
    return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}
bool is_path_painting(const std::string &op) {
    return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" ||
           op == "B*" || op == "b" || op == "b*";
}

bool non_empty_string(QPDFObjectHandle o) {
    return o.isString() && !o.getStringValue().empty();
}

Operation make(std::string op, std::vector<QPDFObjectHandle> operands = {}) {
    return Operation{std::move(operands), std::move(op), {}};
}
QPDFObjectHandle real(double v) {
    return engine::new_real(v);
}
std::vector<QPDFObjectHandle> reals(std::initializer_list<double> values) {
    std::vector<QPDFObjectHandle> out;
    for (double v : values)
        out.push_back(real(v));
    return out;
}

// The value of Tc, Tw, Tz, TL or Ts: its first operand when that is a number, else the default.
float text_value(const Operation &o, float fallback) {
    if (o.operands.empty())
        return fallback;
    QPDFObjectHandle v = o.operands[0];
    return v.isNumber() ? float(v.getNumericValue()) : fallback;
}

// The show operation as it is drawn again at the end: ' and " would move to the next line first,
// so their string is shown with Tj instead.
Operation show_copy(const Operation &show) {
    if ((show.op == "'" || show.op == "\"") && !show.operands.empty())
        return make("Tj", {show.operands.back()});
    return show;
}

Matrix inverse_or_identity(const Matrix &m) {
    const double det = m[0] * m[3] - m[1] * m[2];
    if (!(std::abs(det) >= 1e-12))
        return kIdentity;
    return {m[3] / det,
            -m[1] / det,
            -m[2] / det,
            m[0] / det,
            (m[2] * m[5] - m[3] * m[4]) / det,
            (m[1] * m[4] - m[0] * m[5]) / det};
}

// The path `path` (construction operations and W or W*) with every point mapped by `m`; an
// operation whose operands are not all numbers stays out.
void add_mapped_path(std::vector<Operation> &out, const Operations &path, const Matrix &m) {
    auto point = [&](double x, double y) {
        return std::pair{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
    };
    for (const auto &o : path) {
        const auto v = numbers_from_objects(o.operands);
        if (v.size() != o.operands.size())
            continue;
        std::vector<QPDFObjectHandle> mapped;
        auto add = [&](double x, double y) {
            const auto [px, py] = point(x, y);
            mapped.push_back(real(px));
            mapped.push_back(real(py));
        };
        if (o.op == "re" && v.size() == 4) {
            // Mapped, a rectangle may turn: it is drawn as its four corners.
            const double x = v[0], y = v[1], w = v[2], h = v[3];
            add(x, y);
            out.push_back(make("m", std::move(mapped)));
            for (const auto &[cx, cy] : {std::pair{x + w, y}, {x + w, y + h}, {x, y + h}}) {
                mapped.clear();
                add(cx, cy);
                out.push_back(make("l", std::move(mapped)));
            }
            out.push_back(make("h"));
            continue;
        }
        if (v.size() % 2 != 0)
            continue;
        for (std::size_t k = 0; k + 1 < v.size(); k += 2)
            add(v[k], v[k + 1]);
        out.push_back(make(o.op, std::move(mapped)));
    }
}

// The clips `clip` holds, moved by (dx, dy) in page space, set where the CTM is `current`. Their
// points are mapped into the current space rather than set under a cm of their own, which would
// leave the CTM of what follows changed by rounding.
void add_displaced_clips(std::vector<Operation> &out, const Clip *clip, const Matrix &current,
                         double dx, double dy) {
    const Matrix shift = {1, 0, 0, 1, dx, dy};
    const Matrix back = inverse_or_identity(current);
    for (; clip; clip = clip->outer.get()) {
        add_mapped_path(out, clip->path, multiply(multiply(clip->ctm, shift), back));
        out.push_back(make("n"));
    }
}

std::vector<Operation> moved_text(const ContentObject &o, const EditTarget &t,
                                  const Operation &show, float dx, float dy) {
    std::vector<Operation> out;
    out.push_back(make("q"));
    // The copies are drawn in page space.
    add_displaced_clips(out, o.clip.get(), kIdentity, dx, dy);
    std::optional<std::array<std::uint8_t, 3>> fill;
    if (t.colour_known)
        fill = std::array{t.fill_r, t.fill_g, t.fill_b};
    const auto &m = t.matrix;
    auto text = text_object_operations(
        o, {m[0], m[1], m[2], m[3], double(m[4]) + dx, double(m[5]) + dy}, fill, show_copy(show));
    out.insert(out.end(), std::make_move_iterator(text.begin()),
               std::make_move_iterator(text.end()));
    out.push_back(make("Q"));
    return out;
}

// The CTM in effect before operation `end`.
Matrix ctm_before(const Operations &ops, std::size_t end) {
    Matrix ctm = kIdentity;
    std::vector<Matrix> saved;
    for (std::size_t i = 0; i < end && i < ops.size(); ++i) {
        const std::string &op = ops[i].op;
        if (op == "q") {
            saved.push_back(ctm);
        } else if (op == "Q") {
            if (!saved.empty()) {
                ctm = saved.back();
                saved.pop_back();
            }
        } else if (op == "cm") {
            const auto m = numbers_from_objects(ops[i].operands);
            if (m.size() == 6)
                ctm = multiply({m[0], m[1], m[2], m[3], m[4], m[5]}, ctm);
        }
    }
    return ctm;
}

bool sets_colour(const std::string &op) {
    for (const char *colour :
         {"rg", "RG", "g", "G", "k", "K", "cs", "CS", "sc", "SC", "scn", "SCN", "gs"})
        if (op == colour)
            return true;
    return false;
}

// Puts the replacement in after the text object of its show, in page space; the objects of the
// walk after it move on by the operations put in.
Status put_replacement(QPDF &pdf, QPDFObjectHandle page, Operations &ops, Walk &walk,
                       const Replacement &r) {
    if (r.index >= walk.objects.size())
        return std::unexpected(object_not_in_content_error(r.index));
    const ContentObject &show = walk.objects[r.index];
    std::size_t at = show.last_op + 1;
    if (show.kind == kTextShow) {
        while (at < ops.size() && ops[at].op != "ET")
            ++at;
        at = std::min(at + 1, ops.size());
    }
    bool colour_kept = true;
    for (std::size_t i = show.last_op + 1; i < at; ++i)
        colour_kept = colour_kept && !sets_colour(ops[i].op);
    auto made = r.make(pdf, page, ops, show, colour_kept);
    if (!made)
        return std::unexpected(std::move(made.error()));
    const Matrix inv = inverse_or_identity(ctm_before(ops, at));
    Operations block;
    block.push_back(make("q"));
    block.push_back(make("cm", reals({inv[0], inv[1], inv[2], inv[3], inv[4], inv[5]})));
    block.insert(block.end(), std::make_move_iterator(made->begin()),
                 std::make_move_iterator(made->end()));
    block.push_back(make("Q"));
    for (ContentObject &o : walk.objects) {
        if (o.first_op >= at)
            o.first_op += block.size();
        if (o.last_op >= at)
            o.last_op += block.size();
    }
    ops.insert(ops.begin() + std::ptrdiff_t(at), std::make_move_iterator(block.begin()),
               std::make_move_iterator(block.end()));
    return {};
}

// Whether a show after operation `i` draws from where the text of `i` ends, before anything sets
// the text position anew.
bool next_show_needs_advance(const Operations &ops, std::size_t i) {
    for (std::size_t j = i + 1; j < ops.size(); ++j) {
        const std::string &op = ops[j].op;
        if (op == "Tj" || op == "TJ")
            return true;
        if (op == "Td" || op == "TD" || op == "Tm" || op == "T*" || op == "'" || op == "\"" ||
            op == "BT" || op == "ET")
            return false;
    }
    return false;
}

// What stays of a removed show: ' and " move to the next line (and " sets the spacings) before
// they show, and the text after them is placed from there.
std::vector<Operation> line_moves_of(const Operation &show) {
    std::vector<Operation> out;
    if (show.op == "\"" && show.operands.size() >= 3) {
        out.push_back(make("Tw", {show.operands[0]}));
        out.push_back(make("Tc", {show.operands[1]}));
    }
    if (show.op == "'" || show.op == "\"")
        out.push_back(make("T*"));
    return out;
}

// What stands in for the removed show `o` (target `index`): the line moves of ' and ", and, when a
// show after it is placed from where it ends, a TJ of its displacement alone, so that the text
// after it keeps its place. A TJ moves only the text position, not the start of the line that a
// later T*, Td or ' goes on from.
Result<std::vector<Operation>> stand_in_for(const Operations &ops, const ContentObject &o,
                                            std::uint64_t index, const PageFonts &fonts) {
    const Operation &show = ops[o.last_op];
    auto out = line_moves_of(show);
    if (!next_show_needs_advance(ops, o.last_op))
        return out;
    const std::string name = o.font ? "/" + *o.font : std::string("ohne Schrift");
    const auto found = o.font ? fonts.find(*o.font) : fonts.end();
    auto refused = [&](std::string_view why) -> Result<std::vector<Operation>> {
        return engine::fail("Text von Objekt {} kann nicht entfernt werden: {} ({}) – der Text "
                            "danach verlöre seinen Platz. Änderung abgebrochen.",
                            index, why, name);
    };
    if (found == fonts.end())
        return refused("Schrift fehlt in den Ressourcen");
    if (found->second.unknown)
        return refused(*found->second.unknown);
    if (found->second.vertical)
        return refused("senkrecht gesetzte Schrift");
    const auto known =
        show_advance(found->second, show, {o.font_size, o.char_spacing, o.word_spacing});
    if (!known)
        return refused("Zeichen ohne bekannte Breite");
    const double advance = *known;
    if (advance == 0)
        return out;
    auto displacement = [](double by) {
        auto array = QPDFObjectHandle::newArray();
        array.appendItem(real(by));
        return make("TJ", {array});
    };
    if (std::abs(o.font_size) > 1e-9) {
        out.push_back(displacement(-advance * 1000 / o.font_size));
        return out;
    }
    // At font size 0 an adjustment moves nothing, while the spacings still did: the displacement
    // is given at size 1 and the size set back.
    auto font = QPDFObjectHandle::newName(name);
    out.push_back(make("Tf", {font, real(1)}));
    out.push_back(displacement(-advance * 1000));
    out.push_back(make("Tf", {font, real(o.font_size)}));
    return out;
}

// The page-space displacement in the user space of an object drawn under `ctm`.
std::pair<double, double> local_displacement(const std::array<float, 6> &ctm, double dx,
                                             double dy) {
    const double a = ctm[0], b = ctm[1], c = ctm[2], d = ctm[3];
    const double det = a * d - b * c;
    if (std::abs(det) < 1e-9)
        return {dx, dy};
    return {(d * dx - c * dy) / det, (a * dy - b * dx) / det};
}

} // namespace

bool shows_text(const Operation &o) {
    if (o.op == "Tj" || o.op == "'" || o.op == "\"")
        return !o.operands.empty() && non_empty_string(o.operands.back());
    if (o.op == "TJ") {
        if (o.operands.empty())
            return false;
        QPDFObjectHandle array = o.operands[0];
        if (!array.isArray())
            return false;
        for (auto &item : array.aitems())
            if (non_empty_string(item))
                return true;
    }
    return false;
}

std::vector<float> numbers_from_objects(const std::vector<QPDFObjectHandle> &objects) {
    std::vector<float> out;
    for (QPDFObjectHandle o : objects)
        if (o.isInteger() || o.isReal())
            out.push_back(float(o.getNumericValue()));
    return out;
}

Operations text_object_operations(const ContentObject &o, const std::array<double, 6> &matrix,
                                  std::optional<std::array<std::uint8_t, 3>> fill, Operation show) {
    Operations out;
    if (fill)
        out.push_back(
            make("rg", reals({(*fill)[0] / 255.0, (*fill)[1] / 255.0, (*fill)[2] / 255.0})));
    out.push_back(make("BT"));
    if (o.font)
        out.push_back(make("Tf", {QPDFObjectHandle::newName("/" + *o.font), real(o.font_size)}));
    // PDFium's text matrix already holds the horizontal scaling and the rise: set again, they
    // would stretch and lift the text a second time. The spacings are not in it.
    out.push_back(make("Tc", {real(o.char_spacing)}));
    out.push_back(make("Tw", {real(o.word_spacing)}));
    out.push_back(make("Tz", {real(100)}));
    out.push_back(make("TL", {real(o.leading)}));
    out.push_back(make("Ts", {real(0)}));
    out.push_back(make("Tr", {QPDFObjectHandle::newInteger(o.render_mode)}));
    const auto &m = matrix;
    out.push_back(make("Tm", reals({m[0], m[1], m[2], m[3], m[4], m[5]})));
    out.push_back(std::move(show));
    out.push_back(make("ET"));
    return out;
}

engine::Error object_not_in_content_error(std::uint64_t index) {
    return engine::Error(fmt::format("Objekt {} nicht im Inhalt", index));
}

Walk walk_content(const Operations &ops) {
    Walk walk;
    ContentObject state;
    Matrix ctm = kIdentity;
    std::shared_ptr<const Clip> clip;
    std::vector<std::pair<Matrix, std::shared_ptr<const Clip>>> saved;
    std::optional<std::size_t> path_start;
    std::optional<std::string> clip_op; // W or W* of the open path
    // The open path becomes a clip when it is painted or ended, if a W or W* was among it.
    auto end_path = [&](std::size_t end) {
        if (path_start && clip_op) {
            auto added = std::make_shared<Clip>();
            for (std::size_t j = *path_start; j < end; ++j)
                if (is_path_construction(ops[j].op))
                    added->path.push_back(ops[j]);
            added->path.push_back(make(*clip_op));
            added->ctm = ctm;
            added->outer = clip;
            clip = std::move(added);
        }
        path_start.reset();
        clip_op.reset();
    };

    auto record = [&](std::uint8_t kind, std::size_t first, std::size_t last) {
        ContentObject o = state;
        o.kind = kind;
        o.first_op = first;
        o.last_op = last;
        for (int k = 0; k < 6; ++k)
            o.ctm[k] = float(ctm[k]);
        o.clip = clip;
        walk.objects.push_back(std::move(o));
    };

    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Operation &o = ops[i];
        const std::string &op = o.op;
        std::vector<QPDFObjectHandle> args = o.operands; // qpdf's handles read only when mutable
        if (op == "q") {
            saved.emplace_back(ctm, clip);
        } else if (op == "Q") {
            if (!saved.empty()) {
                ctm = saved.back().first;
                clip = std::move(saved.back().second);
                saved.pop_back();
            }
        } else if (op == "cm") {
            const auto m = numbers_from_objects(o.operands);
            if (m.size() == 6)
                ctm = multiply({m[0], m[1], m[2], m[3], m[4], m[5]}, ctm);
        } else if (is_path_construction(op)) {
            if (!path_start)
                path_start = i;
        } else if (is_path_painting(op)) {
            if (path_start)
                record(kPath, *path_start, i);
            end_path(i);
        } else if (op == "n") {
            end_path(i);
        } else if (op == "W" || op == "W*") {
            if (path_start)
                clip_op = op;
        } else if (op == "Do" || op == "sh" || op == "BI") {
            record(kPlaced, i, i);
        } else if (op == "Tj" || op == "TJ" || op == "'") {
            if (shows_text(o))
                record(kTextShow, i, i);
        } else if (op == "\"") {
            if (args.size() >= 2 && args[0].isNumber() && args[1].isNumber()) {
                state.word_spacing = float(args[0].getNumericValue());
                state.char_spacing = float(args[1].getNumericValue());
            }
            if (shows_text(o))
                record(kTextShow, i, i);
        } else if (op == "Tf") {
            if (args.size() >= 2 && args[1].isNumber() && args[0].isName()) {
                state.font = args[0].getName().substr(1);
                state.font_size = float(args[1].getNumericValue());
            }
        } else if (op == "Tc") {
            state.char_spacing = text_value(o, 0);
        } else if (op == "Tw") {
            state.word_spacing = text_value(o, 0);
        } else if (op == "Tz") {
            state.horizontal_scaling = text_value(o, 100);
        } else if (op == "TL") {
            state.leading = text_value(o, 0);
        } else if (op == "Ts") {
            state.rise = text_value(o, 0);
        } else if (op == "Tr") {
            state.render_mode = !args.empty() && args[0].isInteger() ? args[0].getIntValue() : 0;
        }
    }
    walk.final_ctm = ctm;
    return walk;
}

Result<Operations> edit_operations(Operations ops, const Walk &walk,
                                   std::vector<EditTarget> targets, const ContentEditOp &edit,
                                   const PageFonts &fonts) {
    std::stable_sort(targets.begin(), targets.end(),
                     [](const EditTarget &a, const EditTarget &b) { return a.index > b.index; });
    targets.erase(
        std::unique(targets.begin(), targets.end(),
                    [](const EditTarget &a, const EditTarget &b) { return a.index == b.index; }),
        targets.end());

    const auto *move = std::get_if<ContentEditOp::Move>(&edit.op);
    std::vector<std::vector<Operation>> copies; // highest index first
    for (const EditTarget &t : targets) {
        if (t.index >= walk.objects.size())
            return std::unexpected(object_not_in_content_error(t.index));
        const ContentObject &o = walk.objects[t.index];
        const auto first = std::ptrdiff_t(o.first_op);
        const auto last = std::ptrdiff_t(o.last_op);
        if (o.kind == kTextShow) {
            if (move) {
                if (!t.has_text_matrix)
                    return engine::fail("Textmatrix fehlt für Objekt {}", t.index);
                copies.push_back(moved_text(o, t, ops[o.last_op], move->dx, move->dy));
            }
            // Moved, deleted or replaced text leaves the file, not only the screen; what it
            // moved the text position by stays for the show after it.
            auto rest = stand_in_for(ops, o, t.index, fonts);
            if (!rest)
                return std::unexpected(std::move(rest.error()));
            ops.erase(ops.begin() + first, ops.begin() + last + 1);
            ops.insert(ops.begin() + first, rest->begin(), rest->end());
        } else if (move) {
            const auto [tx, ty] = local_displacement(o.ctm, move->dx, move->dy);
            std::vector<Operation> opening{make("q")};
            Matrix at;
            for (int k = 0; k < 6; ++k)
                at[k] = o.ctm[k];
            // In place it stays inside its old clips as well: what left them is cut off.
            add_displaced_clips(opening, o.clip.get(), at, move->dx, move->dy);
            opening.push_back(make("cm", reals({1, 0, 0, 1, tx, ty})));
            ops.insert(ops.begin() + last + 1, make("Q"));
            ops.insert(ops.begin() + first, opening.begin(), opening.end());
        } else {
            ops.erase(ops.begin() + first, ops.begin() + last + 1);
        }
    }
    if (!copies.empty()) {
        // The copies draw in page space, where PDFium's matrices are expressed.
        const Matrix inv = inverse_or_identity(walk.final_ctm);
        ops.push_back(make("q"));
        ops.push_back(make("cm", reals({inv[0], inv[1], inv[2], inv[3], inv[4], inv[5]})));
        for (auto it = copies.rbegin(); it != copies.rend(); ++it)
            for (auto &c : *it)
                ops.push_back(std::move(c));
        ops.push_back(make("Q"));
    }
    return ops;
}

Status replace_page_content(QPDF &pdf, QPDFObjectHandle page, const Operations &ops,
                            Packing packing) {
    auto encoded = encode_operations(ops);
    if (!encoded)
        return std::unexpected(std::move(encoded.error()).context("Seiteninhalt kodieren"));
    auto stream = QPDFObjectHandle::newStream(&pdf);
    auto packed =
        packing == Packing::Fast ? engine::deflate_fast(*encoded) : engine::deflate_best(*encoded);
    if (packed)
        stream.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
    else
        stream.replaceStreamData(*encoded, QPDFObjectHandle::newNull(),
                                 QPDFObjectHandle::newNull());
    // A page that is not a dictionary throws qpdf's type error here.
    page.replaceKey("/Contents", stream);
    return {};
}

Result<engine::Bytes> edit_content_object(engine::Bytes bytes, std::uint64_t page,
                                          std::uint64_t pdfium_count,
                                          std::vector<EditTarget> targets, const ContentEditOp &op,
                                          const std::optional<std::string> &password,
                                          const Replacement *replacement) {
    engine::RewriteSettings settings;
    settings.password = password;
    return engine::rewrite_bytes(
        std::move(bytes),
        [&](engine::ObjectModel &m) -> Status {
            auto page_obj = engine::model_page(m, page);
            if (!page_obj)
                return std::unexpected(std::move(page_obj.error()));
            // Each stream decoded on its own first, so that one that does not decode is named.
            auto content = engine::joined_page_content(*page_obj, page);
            if (!content)
                return std::unexpected(std::move(content.error()));
            auto ops = operations_from_bytes(m.pdf(), *content);
            if (!ops)
                return std::unexpected(std::move(ops.error()).context("Seiteninhalt dekodieren"));
            Walk walk = walk_content(*ops);
            if (walk.objects.size() != pdfium_count)
                return engine::fail("Objektzuordnung unsicher: Inhalt hat {} Objekte, PDFium "
                                    "meldet {}. Änderung abgebrochen, damit nichts beschädigt "
                                    "wird.",
                                    walk.objects.size(), pdfium_count);
            const auto fonts = resource_fonts(
                m.pdf(), QPDFPageObjectHelper(*page_obj).getAttribute("/Resources", false));
            if (replacement)
                if (auto ok = put_replacement(m.pdf(), *page_obj, *ops, walk, *replacement); !ok)
                    return ok;
            auto edited = edit_operations(std::move(*ops), walk, std::move(targets), op, fonts);
            if (!edited)
                return std::unexpected(std::move(edited.error()));
            return replace_page_content(m.pdf(), *page_obj, *edited);
        },
        settings);
}

} // namespace cstream
