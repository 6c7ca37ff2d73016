// The PDF object model (qpdf) as the byte-level rewrites use it: document bytes in, a change
// made on the objects, document bytes out. Every qpdf exception ends here as an `Error` under
// the caller's context text; nothing qpdf throws leaves these functions.
//
// A rewrite of an open document (rewrites/rewrite.hpp) goes: the record is saved into memory
// exactly as for an undo snapshot, the bytes are loaded here, changed, written, and loaded back
// into the record with `reload_from_bytes`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// qpdf 11 without its PointerHolder compatibility (and without its warning about it).
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine/engine_command.hpp"
#include "engine/error.hpp"

namespace engine {

// The usual contexts over a failed load and a failed write.
inline constexpr std::string_view kModelLoadContext = "PDF laden (dokkern)";
inline constexpr std::string_view kModelWriteContext = "PDF schreiben (dokkern)";

// A document parsed by qpdf. qpdf reads lazily from the bytes it was given, so they live
// exactly as long as the QPDF object: owned here, or (`load_object_model_over`) held by the
// caller, for a large document whose bytes are in memory already. Move-only.
class ObjectModel {
  public:
    QPDF &pdf() { return *pdf_; }
    const QPDF &pdf() const { return *pdf_; }
    QPDFObjectHandle trailer() { return pdf_->getTrailer(); }
    QPDFObjectHandle root() { return pdf_->getRoot(); }
    std::span<const std::uint8_t> bytes() const { return view_; }
    // Ends the model and hands back the bytes it read with `tail` (an update) after them, in one
    // buffer made at its full size: the model's own bytes where they have the room, a copy of
    // the caller's otherwise.
    Bytes release_with(std::string_view tail) &&;

  private:
    friend Result<ObjectModel> load_object_model(Bytes bytes, std::string_view context,
                                                 const std::optional<std::string> &password);
    friend Result<ObjectModel> load_object_model_over(std::span<const std::uint8_t> bytes,
                                                      std::string_view context,
                                                      const std::optional<std::string> &password);
    ObjectModel() = default;
    Status parse(std::string_view context, const std::optional<std::string> &password);
    std::unique_ptr<Bytes> bytes_;       // null while reading the caller's; before pdf_: after it
    std::span<const std::uint8_t> view_; // what qpdf reads
    std::unique_ptr<QPDF> pdf_;
};

// Parses `bytes` (warnings suppressed). `password` is tried when the file is encrypted; without
// one, only a file with an empty user password loads. Failure: qpdf's message under `context`.
Result<ObjectModel> load_object_model(Bytes bytes, std::string_view context = kModelLoadContext,
                                      const std::optional<std::string> &password = std::nullopt);
// The same over bytes the caller keeps unchanged for as long as the model lives.
Result<ObjectModel>
load_object_model_over(std::span<const std::uint8_t> bytes,
                       std::string_view context = kModelLoadContext,
                       const std::optional<std::string> &password = std::nullopt);

// Writer settings beyond the fixed ones (filtered streams keep their stored bytes, unfiltered
// ones are compressed with Flate at the best level, an encrypted input stays encrypted alike).
// `configure` runs on the writer before it writes; its failure is returned as it is, an
// exception it throws goes under the write context.
using WriterSetup = std::function<Status(QPDFWriter &)>;

// Writes the whole document into new bytes. Failure: qpdf's message under `context`.
Result<Bytes> write_object_model(ObjectModel &model, std::string_view context = kModelWriteContext,
                                 const WriterSetup &configure = {});

// "Seite {} nicht gefunden" with the 1-based number: a page the object model does not find.
Error page_not_found_error(std::uint64_t page);
// Page `page` (0-based) of the page tree, or page_not_found_error.
Result<QPDFObjectHandle> model_page(ObjectModel &model, std::uint64_t page);

// Runs `body`, turning an exception it throws (qpdf's type errors, std::bad_alloc, ...) into an
// error with the exception's message.
Status guarded(const std::function<Status()> &body);

// How one rewrite loads and writes: the contexts over a failed load and write, the password
// for the load (the byte-level rewrites load without one), the writer's extra setup.
struct RewriteSettings {
    std::string_view load_context = kModelLoadContext;
    std::string_view write_context = kModelWriteContext;
    std::optional<std::string> password;
    WriterSetup configure;
};

// One rewrite of bytes: load, `change`, write. An error of `change` passes up unchanged; an
// exception from it becomes an error with its message.
Result<Bytes> rewrite_bytes(Bytes bytes, const std::function<Status(ObjectModel &)> &change,
                            const RewriteSettings &settings = {});

// A real number as PDF writes it: the shortest decimal that reads back as the same value, in
// positional notation (never an exponent), without a decimal point when whole; NaN and infinity
// become "0", and so does negative zero. (qpdf's own newReal(double) rounds 1e-7 to "0".)
std::string real_text(float value);
std::string real_text(double value);
QPDFObjectHandle new_real(float value);
QPDFObjectHandle new_real(double value);

// A PDF text string from UTF-8: pure ASCII as those bytes, anything else as UTF-16BE after the
// byte-order mark FE FF (surrogate pairs beyond U+FFFF; invalid UTF-8 becomes U+FFFD).
std::string pdf_text_bytes(std::string_view utf8);
QPDFObjectHandle new_text_string(std::string_view utf8);

// Stream data after the generalized filters (Flate with its predictors, LZW, ASCII85/Hex,
// RunLength), never more than `limit` bytes. `complete` says that every byte was decoded
// without error and within the limit; otherwise `data` holds what came out before the stop.
struct DecodedData {
    Bytes data;
    bool complete = false;
};
DecodedData decode_stream_bounded(QPDFObjectHandle stream, std::size_t limit);

// zlib-format Flate at the best compression level.
Result<std::string> deflate_best(std::string_view data);
// zlib-format Flate at zlib's fastest level: for large content written anew by an edit, where
// the best level takes several times as long for a few per cent of size.
Result<std::string> deflate_fast(std::string_view data);

} // namespace engine
