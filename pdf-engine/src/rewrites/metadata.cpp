// Remove and set the document information.
#include "rewrites/metadata.hpp"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "rewrites/rewrite.hpp"

namespace engine {

// Both rewrites run as callbacks over the object model inside rewrite_bytes, so they take PDF
// bytes and give back new ones. Stripping swaps in an empty information dictionary and clears keys
// on the catalog and pages; setting first finds or creates an information dictionary that is its
// own object, then applies the four texts one by one. The two OpenDocument functions at the end
// run them through rewrite_document with the document's own password.
std::optional<QPDFObjGen> object_as_reference(QPDFObjectHandle object) {
    if (!object.isIndirect())
        return std::nullopt;
    return object.getObjGen();
}

// The handle is passed by value but still refers to the caller's dictionary, so changes made here
// land in the document.
void set_info_entry(QPDFObjectHandle info, std::string_view key,
                    const std::optional<std::string> &text) {
    if (!text)
        return;
    const std::string k(key);
    if (text->empty())
        info.removeKey(k);
    else
        info.replaceKey(k, new_text_string(*text));
}

Result<Bytes> strip_metadata(Bytes bytes, const std::optional<std::string> &password) {
    const auto strip = [](ObjectModel &m) -> Status {
        auto info = m.pdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
        // Replacing the whole entry also drops custom keys, and it works the same whether /Info
        // was missing, direct or a reference.
        m.trailer().replaceKey("/Info", info);
        auto root = m.trailer().getKey("/Root");
        // A catalog that fails this test is passed over without an error, and the pages are still
        // handled.
        if (root.isIndirect() && root.isDictionary()) {
            root.removeKey("/Metadata");
            root.removeKey("/PieceInfo");
        }
        for (auto page : m.pdf().getAllPages()) {
            if (!page.isDictionary())
                continue;
            page.removeKey("/Metadata");
            page.removeKey("/PieceInfo");
        }
        return {};
    };
    return rewrite_bytes(std::move(bytes), strip, {.password = password});
}

Result<Bytes> set_metadata(Bytes bytes, const std::optional<std::string> &title,
                           const std::optional<std::string> &author,
                           const std::optional<std::string> &subject,
                           const std::optional<std::string> &keywords,
                           const std::optional<std::string> &password) {
    RewriteSettings settings;
    settings.password = password;
    settings.load_context = "dokkern laden";
    settings.write_context = "dokkern speichern";
    return rewrite_bytes(
        std::move(bytes),
        [&](ObjectModel &m) -> Status {
            auto trailer = m.trailer();
            auto current = trailer.getKey("/Info");
            QPDFObjectHandle info;
            // A referenced dictionary is edited in place: the trailer stays as it is, and entries
            // not named below survive.
            if (auto id = object_as_reference(current)) {
                info = m.pdf().getObjectByObjGen(*id);
                // qpdf yields null for a reference whose object does not exist, so a dangling
                // /Info ends here with its object number in the message.
                if (info.isNull())
                    return std::unexpected(
                        Error::make("Objekt {} fehlt", id->unparse(' ')).context("Info-Objekt"));
            } else {
                // A direct dictionary moves into its own object with all its entries.
                auto fresh = current.isDictionary() ? current.shallowCopy()
                                                    : QPDFObjectHandle::newDictionary();
                info = m.pdf().makeIndirectObject(fresh);
                // The new object holds a copy, so without this line the trailer would still point
                // at the old value and the edits below would not show.
                trailer.replaceKey("/Info", info);
            }
            // Only a referenced /Info can fail here, for example one that points at an array; the
            // branch above always produces a dictionary.
            if (!info.isDictionary())
                return std::unexpected(
                    Error::make("Typfehler: Dictionary erwartet, {} gefunden", info.getTypeName())
                        .context("Info ist kein Dictionary"));
            set_info_entry(info, "/Title", title);
            set_info_entry(info, "/Author", author);
            set_info_entry(info, "/Subject", subject);
            set_info_entry(info, "/Keywords", keywords);
            // Written even when all four texts are absent.
            info.replaceKey("/Producer", QPDFObjectHandle::newString("lumora"));
            return {};
        },
        settings);
}

Status remove_metadata(OpenDocument &doc, const Library &lib) {
    return rewrite_document(
        doc, lib, [&](Bytes bytes) { return strip_metadata(std::move(bytes), doc.password); });
}

Status set_metadata(OpenDocument &doc, const Library &lib, const EditCommand::SetMetadata &e) {
    return rewrite_document(doc, lib, [&](Bytes bytes) {
        return set_metadata(std::move(bytes), e.title, e.author, e.subject, e.keywords,
                            doc.password);
    });
}

} // namespace engine
