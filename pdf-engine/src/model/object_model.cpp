// The qpdf edge: every call into qpdf that can throw is made here or under `guarded`.
#include "model/object_model.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <zlib.h>

#include "base/exception_error.hpp"
#include "engine/utf8.hpp"
#include "pdfium/password_forms.hpp"

namespace engine {

namespace {

// zlib's best level for every Flate stream qpdf writes; set once, before the first write.
void use_best_compression() {
    static std::once_flag once;
    // The level is a static setting of Pl_Flate, shared by all its later streams; call_once keeps
    // two threads from setting it at the same time.
    std::call_once(once, [] { Pl_Flate::setCompressionLevel(9); });
}

// Collects at most `limit` bytes; the first byte past it stops the pipeline with an exception.
class BoundedSink final : public Pipeline {
  public:
    explicit BoundedSink(std::size_t limit) : Pipeline("bounded", nullptr), limit_(limit) {}
    void write(unsigned char const *data, size_t len) override {
        // `out` never grows past `limit_`, so this cannot wrap. With a limit of 10 and 8 bytes
        // held, a write of 5 keeps 2 and throws.
        const std::size_t room = limit_ - out.size();
        if (len > room) {
            out.insert(out.end(), data, data + room);
            // Recorded before the throw, so that `decode_stream_bounded` sees the overrun whether
            // or not the exception reaches it.
            over = true;
            throw std::length_error("Datenmenge über der Grenze");
        }
        out.insert(out.end(), data, data + len);
    }
    void finish() override {}

    Bytes out;
    bool over = false;

  private:
    std::size_t limit_;
};

template <class F> std::string fixed_shortest(F value) {
    // Negative zero compares equal to zero, so it leaves here too instead of becoming "-0".
    if (!std::isfinite(value) || value == F(0))
        return "0";
    // Positional notation is long for tiny values: the smallest double, 5e-324, takes 326
    // characters.
    char buf[512];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc())
        return "0"; // a double beyond 1e500 digits cannot occur; keep the output a number
    return std::string(buf, end);
}

} // namespace

Status ObjectModel::parse(std::string_view context, const std::optional<std::string> &password) {
    try {
        process_with_password_forms(password, [&](const char *pw) {
            // Made anew inside the callback, so that each call parses into a fresh object and not
            // into one a failed attempt left behind. processMemoryFile does not copy its input, so
            // `view_` must be set before `parse` and stay valid afterwards.
            pdf_ = std::make_unique<QPDF>();
            pdf_->setSuppressWarnings(true);
            pdf_->processMemoryFile("dokument.pdf", reinterpret_cast<const char *>(view_.data()),
                                    view_.size(), pw);
        });
    } catch (...) {
        return std::unexpected(current_exception_error().context(std::string(context)));
    }
    return {};
}

Result<ObjectModel> load_object_model(Bytes bytes, std::string_view context,
                                      const std::optional<std::string> &password) {
    ObjectModel model;
    try {
        // The bytes stand behind a pointer, so moving the model out of this function leaves the
        // buffer that `view_` and qpdf read from in place.
        model.bytes_ = std::make_unique<Bytes>(std::move(bytes));
    } catch (...) {
        return std::unexpected(current_exception_error().context(std::string(context)));
    }
    model.view_ = *model.bytes_;
    if (auto ok = model.parse(context, password); !ok)
        return std::unexpected(std::move(ok.error()));
    return model;
}

Result<ObjectModel> load_object_model_over(std::span<const std::uint8_t> bytes,
                                           std::string_view context,
                                           const std::optional<std::string> &password) {
    ObjectModel model;
    model.view_ = bytes;
    if (auto ok = model.parse(context, password); !ok)
        return std::unexpected(std::move(ok.error()));
    return model;
}

Bytes ObjectModel::release_with(std::string_view tail) && {
    // qpdf goes first, because the bytes it reads lazily are moved away or freed below. A tail
    // made from the model, as by `update_text`, must be finished before this call.
    pdf_.reset();
    Bytes out;
    // With 1000 bytes in a capacity of 1200, a tail of 150 fits and the buffer is taken over; a
    // tail of 300 leads to a new buffer of 1300. Bytes held by the caller are copied in either
    // case.
    if (bytes_ && bytes_->capacity() - bytes_->size() >= tail.size()) {
        out = std::move(*bytes_);
    } else {
        out.reserve(view_.size() + tail.size());
        out.assign(view_.begin(), view_.end());
    }
    // `tail` is still read after this, so it must not point into the model's own bytes.
    bytes_.reset();
    view_ = {};
    const auto *t = reinterpret_cast<const std::uint8_t *>(tail.data());
    out.insert(out.end(), t, t + tail.size());
    return out;
}

Result<Bytes> write_object_model(ObjectModel &model, std::string_view context,
                                 const WriterSetup &configure) {
    use_best_compression();
    try {
        QPDFWriter writer(model.pdf());
        writer.setOutputMemory();
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        // Runs after the fixed settings, so it can override them, and before write(), after which
        // settings would come too late.
        if (configure) {
            if (auto ok = configure(writer); !ok)
                return std::unexpected(std::move(ok.error()));
        }
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        const auto *p = buffer->getBuffer();
        return Bytes(p, p + buffer->getSize());
    } catch (...) {
        return std::unexpected(current_exception_error().context(std::string(context)));
    }
}

Error page_not_found_error(std::uint64_t page) {
    return Error(fmt::format("Seite {} nicht gefunden", page + 1));
}

Result<QPDFObjectHandle> model_page(ObjectModel &model, std::uint64_t page) {
    // This is qpdf's own page list, not `listed_pages`: the two can give different objects for a
    // page the tree lists twice. An exception from it is not caught here, so the call belongs
    // under `guarded`.
    const auto &pages = model.pdf().getAllPages();
    if (page >= pages.size())
        return std::unexpected(page_not_found_error(page));
    return pages[page];
}

Status guarded(const std::function<Status()> &body) {
    return catching_exceptions(body);
}

Result<Bytes> rewrite_bytes(Bytes bytes, const std::function<Status(ObjectModel &)> &change,
                            const RewriteSettings &settings) {
    auto model = load_object_model(std::move(bytes), settings.load_context, settings.password);
    if (!model)
        return std::unexpected(std::move(model.error()));
    // A failed change returns before anything is written, so no half-changed document comes out.
    // The input bytes were moved into the model and are gone either way.
    if (auto ok = guarded([&] { return change(*model); }); !ok)
        return std::unexpected(std::move(ok.error()));
    return write_object_model(*model, settings.write_context, settings.configure);
}

std::string real_text(float value) {
    return fixed_shortest(value);
}
std::string real_text(double value) {
    return fixed_shortest(value);
}
QPDFObjectHandle new_real(float value) {
    return QPDFObjectHandle::newReal(real_text(value));
}
QPDFObjectHandle new_real(double value) {
    return QPDFObjectHandle::newReal(real_text(value));
}

std::string pdf_text_bytes(std::string_view utf8) {
    bool ascii = true;
    for (unsigned char c : utf8)
        ascii = ascii && c < 0x80;
    // One character beyond ASCII switches the whole string to two-byte units: "Aé" becomes FE FF
    // 00 41 00 E9.
    if (ascii)
        return std::string(utf8);

    std::string out = "\xFE\xFF";
    auto unit = [&](std::uint32_t u) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char c = decode_utf8(utf8, i);
        i += c.length;
        // Splits the 20 bits above 0x10000 into two halves of ten: U+1F600 leaves 0xF600, which
        // gives the units D83D and DE00.
        if (c.value >= 0x10000) {
            const std::uint32_t v = c.value - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(c.value);
        }
    }
    return out;
}

QPDFObjectHandle new_text_string(std::string_view utf8) {
    return QPDFObjectHandle::newString(pdf_text_bytes(utf8));
}

DecodedData decode_stream_bounded(QPDFObjectHandle stream, std::size_t limit) {
    BoundedSink sink(limit);
    bool ok = false;
    bool attempted = false;
    try {
        // `attempted` comes back false when a filter lies outside the generalized ones, as with a
        // JPEG image; the stored bytes are then passed on undecoded. Success alone therefore does
        // not prove that the data was decoded.
        ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception &) {
        // The sink's own stop and qpdf's decoding errors both end here; what the sink took before
        // is still returned.
        ok = false;
    }
    return {std::move(sink.out), ok && attempted && !sink.over};
}

Result<std::string> deflate_best(std::string_view data) {
    use_best_compression();
    try {
        std::string out;
        Pl_String sink("deflated", nullptr, out);
        Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
        flate.write(reinterpret_cast<unsigned char const *>(data.data()), data.size());
        // Without finish() the data still held by the compressor and the closing checksum would be
        // missing from `out`.
        flate.finish();
        return out;
    } catch (...) {
        return std::unexpected(current_exception_error());
    }
}

Result<std::string> deflate_fast(std::string_view data) {
    // compressBound gives the worst case, so the output always has room. compress2 then sets
    // `size` to the length really used, and the string is cut to it.
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    const int rc =
        compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(data.data()), uLong(data.size()), Z_BEST_SPEED);
    if (rc != Z_OK)
        return fail("Flate-Kompression fehlgeschlagen (zlib {})", rc);
    out.resize(size);
    return out;
}

} // namespace engine
