/*
 * Builds an incremental update as text and puts it behind the bytes of a PDF. Object bodies and
 * cross-reference entries grow side by side, because each entry needs the offset its object will
 * have once the text stands after the file. The text is therefore tied to the file's length at
 * that moment. `append_update` touches the file only after `update_text` has succeeded.
 */
#include "model/appended_update.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <qpdf/QPDFObjectHandle.hh>

namespace engine {
namespace {

// The offset after the file's last `startxref`.
std::optional<long long> last_xref_offset(std::string_view file) {
    // Earlier updates leave their own `startxref` behind, so the search runs from the end.
    const std::size_t at = file.rfind("startxref");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t from = at + 9;
    // from_chars skips no white space, so the line break after the keyword is stepped over first.
    while (from < file.size() && (file[from] == ' ' || file[from] == '\r' || file[from] == '\n'))
        ++from;
    long long value = 0;
    const auto [end, ec] = std::from_chars(file.data() + from, file.data() + file.size(), value);
    if (ec != std::errc() || end == file.data() + from)
        return std::nullopt;
    return value;
}

} // namespace

Result<std::string> update_text(std::span<const std::uint8_t> file, QPDF &pdf,
                                const std::vector<UpdatedObject> &objects) {
    const auto prev = last_xref_offset(
        std::string_view(reinterpret_cast<const char *>(file.data()), file.size()));
    if (!prev)
        return std::unexpected(Error("Querverweistabelle nicht gefunden"));
    std::string out;
    if (!file.empty() && file.back() != '\n')
        out += "\n";
    std::string xref = "xref\n";
    int size = pdf.getTrailer().getKey("/Size").getIntValueAsInt();
    for (const auto &o : objects) {
        // Offsets count from the start of the whole file: behind 1000 bytes that end in a line
        // feed, the first object is entered as 0000001000. An entry must be exactly 20 bytes,
        // hence the space before its line feed. Each object has a subsection of its own, so the
        // numbers need not be sorted or contiguous.
        xref += fmt::format("{} 1\n{:010} {:05} n \n", o.og.getObj(), file.size() + out.size(),
                            o.og.getGen());
        out += fmt::format("{} {} obj\n", o.og.getObj(), o.og.getGen());
        out += o.body;
        out += "\nendobj\n";
        // /Size is one above the highest object number: from 12, storing object 20 gives 21, while
        // storing object 5 leaves 12.
        size = std::max(size, o.og.getObj() + 1);
    }
    const std::size_t xref_at = file.size() + out.size();
    out += xref + fmt::format("trailer\n<< /Size {} /Prev {} ", size, *prev);
    QPDFObjectHandle trailer = pdf.getTrailer();
    for (const char *name : {"/Root", "/Info", "/Encrypt", "/ID"}) {
        // An indirect value unparses as its reference, such as 1 0 R; a missing key reads as null
        // and is left out.
        QPDFObjectHandle value = trailer.getKey(name);
        if (!value.isNull())
            out += fmt::format("{} {} ", name, value.unparse());
    }
    out += fmt::format(">>\nstartxref\n{}\n%%EOF\n", xref_at);
    return out;
}

Status append_update(Bytes &file, QPDF &pdf, const std::vector<UpdatedObject> &objects) {
    auto text = update_text(file, pdf, objects);
    if (!text)
        return std::unexpected(std::move(text.error()));
    file.insert(file.end(), text->begin(), text->end());
    return {};
}

} // namespace engine
