// Document information and metadata on the saved bytes: emptying it (with the catalog's and the
// pages' metadata streams) and setting its four text entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rewrites/rewrite.hpp"

namespace engine {

// The object number and generation of an indirect reference; nothing for a direct object.
std::optional<QPDFObjGen> object_as_reference(QPDFObjectHandle object);

// Applies one entry: absent leaves it, an empty text removes it, any other text sets it as a
// PDF text string.
void set_info_entry(QPDFObjectHandle info, std::string_view key,
                    const std::optional<std::string> &text);

// A new empty information dictionary; "Metadata" and "PieceInfo" gone from catalog and pages.
// `password` opens encrypted bytes; they are written back with the same security.
Result<Bytes> strip_metadata(Bytes bytes,
                             const std::optional<std::string> &password = std::nullopt);
// Title, Author, Subject, Keywords as given (see `set_info_entry`) and Producer "lumora";
// `password` as for `strip_metadata`.
Result<Bytes> set_metadata(Bytes bytes, const std::optional<std::string> &title,
                           const std::optional<std::string> &author,
                           const std::optional<std::string> &subject,
                           const std::optional<std::string> &keywords,
                           const std::optional<std::string> &password = std::nullopt);

// The edit kinds.
Status remove_metadata(OpenDocument &doc, const Library &lib);
Status set_metadata(OpenDocument &doc, const Library &lib, const EditCommand::SetMetadata &e);

} // namespace engine
