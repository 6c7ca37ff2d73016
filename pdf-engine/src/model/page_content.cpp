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

// The page the object edit works on; nothing for any other edit.
std::optional<std::uint64_t> object_edit_page(const EditCommand &edit) {
    return std::visit(
        [](const auto &e) -> std::optional<std::uint64_t> {
            using K = std::decay_t<decltype(e)>;
            if constexpr (K::traits.object_edit())
                return e.page;
            else
                return std::nullopt;
        },
        edit.kind);
}

Result<int> object_count(const OpenDocument &doc, std::uint64_t page) {
    auto opened = open_page(doc.document.handle(), page);
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    return pdf::api().FPDFPage_CountObjects(opened->get());
}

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
        const std::size_t room = kMaxImageBytes - std::min<std::size_t>(out.size(), kMaxImageBytes);
        auto decoded = decode_stream_bounded(s, room);
        if (!decoded.complete)
            return std::unexpected(Error::make("Seite {}: Inhaltsstrom {} nicht lesbar", index + 1,
                                               s.getObjGen().unparse(' '))
                                       .context("Seiteninhalt dekodieren"));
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
        QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(&pdf, content), &balance);
    } catch (const std::exception &) {
        return content;
    }
    // Blanked rather than cut out, so that the tokens around each stay apart.
    for (const auto &[offset, length] : balance.unmatched)
        if (offset <= content.size() && length <= content.size() - offset)
            std::fill_n(content.begin() + std::ptrdiff_t(offset), length, ' ');
    for (std::size_t i = 0; i < balance.open; ++i)
        content += "\nQ";
    return content;
}

QPDFObjectHandle new_content_stream(QPDF &pdf, const std::string &data) {
    auto stream = QPDFObjectHandle::newStream(&pdf);
    if (auto deflated = deflate_best(data))
        stream.replaceStreamData(*deflated, QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
    else
        stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return stream;
}

Status join_content_before_edit(OpenDocument &doc, const Library &lib, const EditCommand &edit,
                                const Snapshot &snapshot) {
    const auto page = object_edit_page(edit);
    if (!page)
        return {};
    // A page outside the document is the edit's own page load to report.
    const auto before = object_count(doc, *page);
    if (!before)
        return {};
    auto model = [&]() -> Result<ObjectModel> {
        auto bytes = snapshot.contents();
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        return load_object_model(std::move(*bytes), kModelLoadContext, snapshot.password);
    }();
    if (!model)
        return std::unexpected(std::move(model.error()));
    bool joined = false;
    auto changed = guarded([&]() -> Status {
        auto found = model_page(*model, *page);
        if (!found)
            return std::unexpected(std::move(found.error()));
        if (!found->getKey("/Contents").isArray())
            return {};
        auto content = joined_page_content(*found, *page);
        if (!content)
            return std::unexpected(std::move(content.error()));
        found->replaceKey("/Contents", new_content_stream(model->pdf(), *content));
        joined = true;
        return {};
    });
    if (!changed)
        return std::unexpected(std::move(changed.error())
                                   .context("Inhaltsströme der Seite {} zusammenfügen", *page + 1));
    if (!joined)
        return {};
    auto written = write_object_model(*model);
    if (!written)
        return std::unexpected(std::move(written.error()));
    if (auto ok = reload_from_bytes(doc, lib, std::move(*written)); !ok)
        return ok;
    const auto after = object_count(doc, *page);
    if (!after)
        return std::unexpected(std::move(after.error()));
    if (*after != *before)
        return fail("Objektzuordnung unsicher: Seite hatte {} Objekte, nach dem Zusammenfügen "
                    "ihrer Inhaltsströme {}. Änderung abgebrochen, damit nichts beschädigt wird.",
                    *before, *after);
    return {};
}

} // namespace engine
