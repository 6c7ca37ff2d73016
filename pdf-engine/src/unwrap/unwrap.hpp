// Group dissolving: every Form XObject that a page's content draws directly is replaced by the
// form's own operations, so that the objects inside it become page objects. One level per call;
// forms drawn inside an inlined form stay Do operations for the next call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "../engine/edits.hpp"
#include "../engine/object_model.hpp"
#include "content_ops.hpp"

namespace unwrap {

// Follows indirect references; an unresolvable one comes back as given.
QPDFObjectHandle resolve_object(QPDF &pdf, QPDFObjectHandle obj);

// The form's operations framed by q … Q (with its Matrix as cm and its BBox as a clip), its
// resources merged into `page_resources`; clashing names get "_g" and the next free counter
// value. Refused (as an error) for forms that cannot be inlined faithfully. `ctm` is the
// current transformation at the Do.
engine::Result<Operations> inline_form_xobject(QPDF &pdf, QPDFObjectHandle form,
                                               QPDFObjectHandle page_resources,
                                               std::uint64_t &counter, const double (&ctm)[6]);

// The document with the forms of page `page` (0-based) inlined. Fails with "Auf dieser Seite
// gibt es keine auflösbare Gruppe" when none could be.
engine::Result<engine::Bytes> unwrap_page_groups(engine::Bytes bytes, std::uint64_t page,
                                                 const std::optional<std::string> &password);

// "Seite {} nicht gefunden" with the 1-based number.
engine::Error page_not_found_error(std::uint64_t page);

} // namespace unwrap

namespace engine {
// The edit kind: the record's bytes dissolved and loaded back.
Status dissolve_groups(OpenDocument &doc, const Library &lib, const EditCommand::DissolveGroups &e);
} // namespace engine
