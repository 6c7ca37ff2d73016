// An update appended to a file: objects stored again under their own numbers, a cross-reference
// section for them and a trailer that leads back to the file's last one. Everything before it
// keeps its bytes, and every reader takes the new versions of the objects.
#pragma once

#include <span>
#include <string>
#include <vector>

// qpdf 11 without its PointerHolder compatibility (and without its warning about it).
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/engine_command.hpp"
#include "engine/error.hpp"

namespace engine {

struct UpdatedObject {
    QPDFObjGen og;
    std::string body; // what stands between "obj" and "endobj"
};

// Appends `objects` (in the order given, each number once) to `file`, which `pdf` has read:
// the trailer repeats its /Root, /Info, /Encrypt and /ID. Fails, leaving `file` as it was, when
// the file has no last cross-reference offset to lead back to.
Status append_update(Bytes &file, QPDF &pdf, const std::vector<UpdatedObject> &objects);
// The same update as text, to be appended to `file` later (when `pdf` no longer reads from it).
Result<std::string> update_text(std::span<const std::uint8_t> file, QPDF &pdf,
                                const std::vector<UpdatedObject> &objects);

} // namespace engine
