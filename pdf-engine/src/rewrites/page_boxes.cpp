// Crop and resize: the page boxes and the two rewrites.
#include "rewrites/page_boxes.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include "model/page_content.hpp"
#include "rewrites/rewrite.hpp"

namespace engine {

namespace {

// Both rewrites map page indices to object ids, read the box each page shows now and change the
// page dictionaries inside a rewrite_bytes callback. Cropping only writes a new CropBox. Resizing
// wraps the old content in a scale and shift, applies the same numbers to annotation rectangles
// and then replaces the page's boxes. The first page that fails ends the callback with its error.
// The OpenDocument overloads at the end feed the edit's values and the document's password into
// the byte versions.
float smaller(float a, float b) {
    // A NaN on one side: the other is taken.
    return std::fmin(a, b);
}

Error not_a_dictionary(QPDFObjectHandle object) {
    return Error::make("Typfehler: Dictionary erwartet, {} gefunden (Objekt {})",
                       object.getTypeName(), object.getObjGen().unparse(' '));
}

QPDFObjectHandle real_array(std::initializer_list<float> values) {
    std::vector<QPDFObjectHandle> items;
    for (float v : values)
        items.push_back(new_real(v));
    return QPDFObjectHandle::newArray(items);
}

// Takes the same s, tx and ty as the content's matrix; other values would pull annotations away
// from what they mark. With s 0.5, tx 10 and ty 20, [100 100 200 140] becomes [60 70 110 90].
void move_annotations(QPDFObjectHandle page, float s, float tx, float ty) {
    auto annots = page.getKey("/Annots");
    if (!annots.isArray())
        return;
    for (auto &a : annots.getArrayAsVector()) {
        if (!a.isIndirect() || !a.isDictionary())
            continue;
        auto rect = a.getKey("/Rect");
        if (rect.isIndirect() || !rect.isArray())
            continue;
        const auto r = numbers_from_objects(rect.getArrayAsVector());
        if (r.size() != 4)
            continue;
        a.replaceKey("/Rect",
                     real_array({r[0] * s + tx, r[1] * s + ty, r[2] * s + tx, r[3] * s + ty}));
    }
}

} // namespace

Error page_missing_error(std::uint64_t index) {
    return Error::make("Seite {} fehlt", index + 1);
}

Result<std::vector<QPDFObjGen>> selected_page_ids(QPDF &pdf,
                                                  const std::vector<std::uint64_t> &pages) {
    // Ids are collected for the whole list before a caller changes a page, so a bad index fails
    // with the model's pages still as they were. With three pages, index 3 reports page 4.
    const auto &all = pdf.getAllPages();
    std::vector<QPDFObjGen> ids;
    ids.reserve(pages.size());
    for (auto i : pages) {
        if (i >= all.size())
            return std::unexpected(page_missing_error(i));
        ids.push_back(all[i].getObjGen());
    }
    return ids;
}

std::vector<float> numbers_from_objects(const std::vector<QPDFObjectHandle> &objects) {
    std::vector<float> out;
    for (auto o : objects) {
        if (o.isInteger())
            out.push_back(static_cast<float>(o.getIntValue()));
        else if (o.isReal())
            out.push_back(std::strtof(o.getRealValue().c_str(), nullptr));
    }
    return out;
}

std::optional<PageBox> read_box(QPDFObjectHandle dict, std::string_view key) {
    if (!dict.isDictionary())
        return std::nullopt;
    const std::string k(key);
    if (!dict.hasKey(k))
        return std::nullopt;
    auto value = dict.getKey(k); // a reference is followed; a missing object reads as null
    if (!value.isArray())
        return std::nullopt;
    const auto a = numbers_from_objects(value.getArrayAsVector());
    // Non-numbers were dropped above, so [0 0 null 792] arrives with three values and is refused.
    if (a.size() != 4)
        return std::nullopt;
    // A file may name any two opposite corners: [612 792 0 0] reads as 0, 0, 612, 792.
    return PageBox{std::fmin(a[0], a[2]), std::fmin(a[1], a[3]), std::fmax(a[0], a[2]),
                   std::fmax(a[1], a[3])};
}

PageBox inherited_media_box(QPDFObjectHandle page) {
    auto current = page;
    // The limit ends the walk when a damaged file's Parent chain loops back on itself.
    for (int depth = 0; depth < 32; ++depth) {
        if (!current.isDictionary())
            break;
        if (auto box = read_box(current, "/MediaBox"))
            return *box;
        auto parent = current.getKey("/Parent");
        // The top of the page tree has no Parent; the null read for it is not a reference and ends
        // the walk here.
        if (!parent.isIndirect())
            break;
        current = parent;
    }
    return kDefaultPageBox;
}

// An object that is not a dictionary gets the default box instead of an error, so both rewrites
// test the page themselves before writing to it.
PageBox current_box(QPDFObjectHandle page) {
    if (page.isDictionary())
        if (auto crop = read_box(page, "/CropBox"))
            return *crop;
    return inherited_media_box(page);
}

Result<Bytes> crop_pages(Bytes bytes, const std::vector<std::uint64_t> &pages, float left,
                         float bottom, float right, float top,
                         const std::optional<std::string> &password) {
    const auto crop = [&](ObjectModel &m) -> Status {
        auto ids = selected_page_ids(m.pdf(), pages);
        if (!ids)
            return std::unexpected(std::move(ids.error()));
        for (const auto &id : *ids) {
            auto page = m.pdf().getObjectByObjGen(id);
            // Read afresh for each list entry, so a page listed twice is narrowed twice: the
            // second pass starts from the CropBox the first one wrote.
            const PageBox b = current_box(page);
            const float nx0 = b.x0 + left, ny0 = b.y0 + bottom;
            const float nx1 = b.x1 - right, ny1 = b.y1 - top;
            // Comparisons with NaN are false, so NaN margins need their own test. A page 100 wide
            // with margins 40 and 45 would keep 15 and is refused; exactly 20 passes.
            if (nx1 - nx0 < kMinCroppedSize || ny1 - ny0 < kMinCroppedSize ||
                std::isnan(nx1 - nx0) || std::isnan(ny1 - ny0))
                return fail("Zuschnitt zu groß – Seite wäre kleiner als 20 pt");
            if (!page.isDictionary())
                return std::unexpected(not_a_dictionary(page));
            page.replaceKey("/CropBox", real_array({nx0, ny0, nx1, ny1}));
        }
        return {};
    };
    return rewrite_bytes(std::move(bytes), crop, {.password = password});
}

Result<Bytes> resize_pages(Bytes bytes, const std::vector<std::uint64_t> &pages, float width,
                           float height, const std::optional<std::string> &password) {
    const auto resize = [&](ObjectModel &m) -> Status {
        auto ids = selected_page_ids(m.pdf(), pages);
        if (!ids)
            return std::unexpected(std::move(ids.error()));
        for (std::size_t n = 0; n < ids->size(); ++n) {
            auto page = m.pdf().getObjectByObjGen((*ids)[n]);
            const PageBox b = current_box(page);
            const float bw = b.x1 - b.x0, bh = b.y1 - b.y0;
            // Written as a negation so that NaN fails as well as zero; the divisions below need a
            // positive size.
            if (!(bw > 0) || !(bh > 0))
                return fail("Seite {} hat eine leere Seitenfläche (Breite oder Höhe 0) und kann "
                            "nicht skaliert werden",
                            pages[n] + 1);
            // The smaller ratio makes both sides fit, leaving spare room in at most one direction.
            const float s = smaller(width / bw, height / bh);
            // Half the spare room centres the content, and subtracting the scaled corner moves a
            // box that does not start at 0,0 back to the origin. A 200 by 100 box from 10,0 into
            // 400 by 400 gives s 2, tx -20 and ty 100.
            const float tx = (width - bw * s) * 0.5f - b.x0 * s;
            const float ty = (height - bh * s) * 0.5f - s * b.y0;

            auto old = joined_page_content(page, pages[n]);
            if (!old)
                return std::unexpected(std::move(old.error()));
            // A stray Q in the old content would pop the scaling along with it.
            std::string content = "q " + real_text(s) + " 0 0 " + real_text(s) + " " +
                                  real_text(tx) + " " + real_text(ty) + " cm\n";
            content += balanced_content(m.pdf(), std::move(*old));
            // The leading line break keeps Q apart from the last token of the old content, or from
            // a comment that would swallow it.
            content += "\nQ\n";
            auto stream = new_content_stream(m.pdf(), content);

            move_annotations(page, s, tx, ty);
            if (!page.isDictionary())
                return std::unexpected(not_a_dictionary(page));
            page.replaceKey("/Contents", stream);
            // Set on the page itself, this overrides an inherited MediaBox without touching the
            // parent, which other pages may share.
            page.replaceKey("/MediaBox", real_array({0, 0, width, height}));
            // These boxes are in the old coordinates. A CropBox left behind would still decide
            // what the page shows, in place of the new MediaBox.
            for (const char *key : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"})
                page.removeKey(key);
        }
        return {};
    };
    return rewrite_bytes(std::move(bytes), resize, {.password = password});
}

// The call inside the lambda passes Bytes first and so picks the byte version above, not this
// overload; the same holds for resizing.
Status crop_pages(OpenDocument &doc, const Library &lib, const EditCommand::CropPages &e) {
    return rewrite_document(doc, lib, [&](Bytes bytes) {
        return crop_pages(std::move(bytes), e.pages, e.left, e.bottom, e.right, e.top,
                          doc.password);
    });
}

Status resize_pages(OpenDocument &doc, const Library &lib, const EditCommand::ResizePages &e) {
    return rewrite_document(doc, lib, [&](Bytes bytes) {
        return resize_pages(std::move(bytes), e.pages, e.width, e.height, doc.password);
    });
}

} // namespace engine
