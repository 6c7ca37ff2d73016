// A page's content as one stream.
#include "model/page_content.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "images/image_codec.hpp"

namespace engine {

namespace {

// Where the `Q` operators without a `q` before them stand, and how many `q` stay open.
class StackBalance final : public QPDFObjectHandle::ParserCallbacks {
  public:
    void handleObject(QPDFObjectHandle obj, size_t offset, size_t length) override {
        if (!obj.isOperator())
            return;
        const std::string op = obj.getOperatorValue();
        if (op == "q") {
            ++open;
        } else if (op == "Q") {
            // `open` never falls below zero, so a stray `Q` cannot cancel a later `q`: in "Q q"
            // the `Q` is unmatched and one `q` stays open.
            if (open == 0)
                unmatched.emplace_back(offset, length);
            else
                --open;
        }
    }
    void handleEOF() override {}

    std::vector<std::pair<std::size_t, std::size_t>> unmatched;
    std::size_t open = 0;
};

} // namespace

Result<std::string> joined_page_content(QPDFObjectHandle page, std::uint64_t index) {
    auto contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isArray())
        streams = contents.getArrayAsVector();
    else
        streams.push_back(contents);

    std::string out;
    bool first = true;
    for (auto &s : streams) {
        if (!s.isStream())
            continue;
        // The limit holds for the joined content, not for each stream: what earlier streams used
        // is no longer available to later ones. The min keeps the subtraction from wrapping when a
        // line feed has pushed `out` past the limit.
        const std::size_t room = kMaxImageBytes - std::min<std::size_t>(out.size(), kMaxImageBytes);
        auto decoded = decode_stream_bounded(s, room);
        if (!decoded.complete)
            return std::unexpected(Error::make("Seite {}: Inhaltsstrom {} nicht lesbar", index + 1,
                                               s.getObjGen().unparse(' '))
                                       .context("Seiteninhalt dekodieren"));
        // A flag and not a test for empty `out`, so that a separator also follows a first stream
        // that decodes to nothing.
        if (!first)
            out.push_back('\n');
        first = false;
        out.append(decoded.data.begin(), decoded.data.end());
    }
    return out;
}

std::string balanced_content(QPDF &pdf, std::string content) {
    StackBalance balance;
    try {
        // The temporary stream holds `content` unfiltered, so the offsets the parser reports are
        // positions in the string itself.
        QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(&pdf, content), &balance);
    } catch (const std::exception &) {
        return content;
    }
    // Blanked rather than cut out, so that the tokens around each stay apart.
    for (const auto &[offset, length] : balance.unmatched)
        if (offset <= content.size() && length <= content.size() - offset)
            std::fill_n(content.begin() + std::ptrdiff_t(offset), length, ' ');
    // Appended after the blanking, so the recorded offsets still fit. The line feed keeps `Q`
    // apart from the last token and out of a trailing comment: "Q q q Q" ends as "  q q Q" with
    // one `Q` on a new line.
    for (std::size_t i = 0; i < balance.open; ++i)
        content += "\nQ";
    return content;
}

QPDFObjectHandle new_content_stream(QPDF &pdf, const std::string &data) {
    auto stream = QPDFObjectHandle::newStream(&pdf);
    // The filter entry has to agree with the data: /FlateDecode goes with the deflated bytes, a
    // null filter with the plain ones.
    if (auto deflated = deflate_best(data))
        stream.replaceStreamData(*deflated, QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
    else
        stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return stream;
}

} // namespace engine
