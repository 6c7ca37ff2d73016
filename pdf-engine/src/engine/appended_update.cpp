/*
 * Adds objects to a PDF's bytes as an incremental update: the existing bytes stay, and the new
 * bodies, a cross-reference section and a trailer follow. The trailer's /Prev takes the offset
 * after the last startxref, so readers reach untouched objects through the older table. The QPDF
 * object only supplies trailer values; the bodies come ready from the caller.
 */
#include "appended_update.hpp"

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
    const std::size_t at = file.rfind("startxref");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t from = at + 9;
    while (from < file.size() && (file[from] == ' ' || file[from] == '\r' || file[from] == '\n'))
        ++from;
    long long value = 0;
    const auto [end, ec] = std::from_chars(file.data() + from, file.data() + file.size(), value);
    if (ec != std::errc() || end == file.data() + from)
        return std::nullopt;
    return value;
}

void append(Bytes &to, std::string_view text) {
    to.insert(to.end(), text.begin(), text.end());
}

} // namespace

Status append_update(Bytes &file, QPDF &pdf, const std::vector<UpdatedObject> &objects) {
    const auto prev = last_xref_offset(
        std::string_view(reinterpret_cast<const char *>(file.data()), file.size()));
    // Checked before anything is appended, so this failure leaves the bytes unchanged.
    if (!prev)
        return std::unexpected(Error("Querverweistabelle nicht gefunden"));
    if (!file.empty() && file.back() != '\n')
        append(file, "\n");
    std::string xref = "xref\n";
    int size = pdf.getTrailer().getKey("/Size").getIntValueAsInt();
    for (const auto &o : objects) {
        // Must come before the appends, while file.size() is still the object's offset. Object 7,
        // generation 0, at 1234 gives "7 1" and then "0000001234 00000 n", an entry of exactly 20
        // bytes.
        xref += fmt::format("{} 1\n{:010} {:05} n \n", o.og.getObj(), file.size(), o.og.getGen());
        append(file, fmt::format("{} {} obj\n", o.og.getObj(), o.og.getGen()));
        append(file, o.body);
        append(file, "\nendobj\n");
        // /Size is one above the highest object number: from 12, object 14 raises it to 15 and
        // object 5 leaves it.
        size = std::max(size, o.og.getObj() + 1);
    }
    const std::size_t xref_at = file.size();
    std::string tail = xref + fmt::format("trailer\n<< /Size {} /Prev {} ", size, *prev);
    QPDFObjectHandle trailer = pdf.getTrailer();
    for (const char *name : {"/Root", "/Info", "/Encrypt", "/ID"}) {
        QPDFObjectHandle value = trailer.getKey(name);
        if (!value.isNull())
            tail += fmt::format("{} {} ", name, value.unparse());
    }
    tail += fmt::format(">>\nstartxref\n{}\n%%EOF\n", xref_at);
    append(file, tail);
    return {};
}

} // namespace engine
