// Group dissolving: every Form XObject that a page's content draws directly is replaced by the
// form's own operations, so that the objects inside it become page objects. One level per call;
// forms drawn inside an inlined form stay Do operations for the next call.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cstream/cstream.hpp"
#include "document/document.hpp"
#include "model/object_model.hpp"

namespace unwrap {

// Follows indirect references; an unresolvable one comes back as given.
QPDFObjectHandle resolve_object(QPDF &pdf, QPDFObjectHandle obj);

// What the graphics state at a Do does to a transparency group drawn there, which is composited
// as one whole: each flag is true where it leaves the group looking as its objects painted one
// by one would.
struct Compositing {
    bool fill_opaque = true, stroke_opaque = true, no_mask = true, normal_blend = true;
    bool plain() const { return fill_opaque && stroke_opaque && no_mask && normal_blend; }
};

// The form's operations framed by q … Q (with its Matrix as cm and its BBox as a clip), its
// resources merged into `page_resources`; clashing names get "_g" and the next free counter
// value. Its patterns come as copies whose Matrix also carries the form's Matrix and `ctm`,
// the current transformation at the Do, since a pattern is laid out in the space of the content
// that paints with it. A form with optional content (/OC) comes inside "/OC /name BDC … EMC",
// its /OC entry in the page's Properties. Refused (as an error) for forms that cannot be inlined
// faithfully: a transparency group that is knockout, is drawn under `at` that is not plain, or
// is isolated with blend modes inside.
engine::Result<cstream::Operations>
inline_form_xobject(QPDF &pdf, QPDFObjectHandle form, QPDFObjectHandle page_resources,
                    std::uint64_t &counter, const double (&ctm)[6], const Compositing &at);

// The document with the forms of page `page` (0-based) inlined. A dissolved form that the
// page's new content no longer draws leaves the page's XObject table. Fails with "Auf dieser
// Seite gibt es keine auflösbare Gruppe" when none could be.
engine::Result<engine::Bytes> unwrap_page_groups(engine::Bytes bytes, std::uint64_t page,
                                                 const std::optional<std::string> &password);

// The font Subtypes (without the slash, each once, in the order first met) of the page's
// resources and of the XObjects it draws, four levels below the page. `password` opens an
// encrypted document.
engine::Result<std::vector<std::string>>
page_font_subtypes(engine::Bytes bytes, std::uint64_t page,
                   const std::optional<std::string> &password = {});
// The probe's step: the fonts of `resources`, then (while `depth` is at most 3) those of every
// XObject in it not visited yet, one level deeper.
void collect_font_subtypes(QPDF &pdf, QPDFObjectHandle resources, int depth,
                           std::set<QPDFObjGen> &visited, std::vector<std::string> &result);

// A name's bytes as UTF-8 text, invalid bytes replaced; without the leading slash.
std::string name_text(const std::string &name);

} // namespace unwrap

namespace engine {
// The edit kind: the record's bytes dissolved and loaded back.
Status dissolve_groups(OpenDocument &doc, const Library &lib, const EditCommand::DissolveGroups &e);
} // namespace engine
