/*
 * Writes a PDF in one forward pass: bytes gather in out_, and flush hands them to the sink and
 * counts them in written_. The sum of both is the current file position, which offsets_ keeps per
 * object for the cross-reference table. The order of calls is start_page, any number of image
 * calls, end_page, then finish after the last sheet. Image data goes out at once, while the
 * drawing commands wait in content_ until end_page. A refusal by the sink clears ok_ for good.
 */
#include "platform/sheet_pdf.hpp"

#include <cstring>

#include <fmt/format.h>

namespace platform {

namespace {

// Handed to the sink in pieces of about this size.
constexpr std::size_t kFlushAt = 1 << 16;

// Objects of fixed numbers; the rest are numbered as they are written.
constexpr std::uint32_t kCatalog = 1, kPages = 2, kInfo = 3, kFirstFree = 4;

// PackBits as the PDF's RunLengthDecode reads it. A page of print is mostly paper: its rows are
// long runs of 0xFF that shrink to 2 bytes in 128, at a fraction of what Flate costs, which for
// a 600 dpi sheet is most of the job's time.
void run_length(const std::uint8_t *p, std::size_t n, std::string &out) {
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && p[i + run] == p[i])
            ++run;
        // A run costs two bytes, so a mere pair is left to the literal branch. Lengths 3 to 128
        // give the codes 254 down to 129, which never touch 128, the end-of-data mark.
        if (run >= 3) {
            out.push_back(char(257 - run));
            out.push_back(char(p[i]));
            i += run;
            continue;
        }
        const std::size_t start = i;
        // Takes literals until three equal bytes begin, which the next round writes as a run.
        // Bytes 5 5 7 7 7 become 1 5 5, then 254 7. The run test above has failed at this point,
        // so at least one byte is taken and the loop moves on.
        while (i < n && i - start < 128 && !(i + 2 < n && p[i] == p[i + 1] && p[i] == p[i + 2]))
            ++i;
        out.push_back(char(i - start - 1));
        out.append(reinterpret_cast<const char *>(p + start), i - start);
    }
}

// A PDF text string: UTF-16BE in hex with its byte-order mark, so any title survives.
std::string text_string(const std::string &utf8) {
    std::string out = "<FEFF";
    std::size_t i = 0;
    auto unit = [&](std::uint32_t u) { out += fmt::format("{:04X}", u); };
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Stays the replacement character when the lead byte is invalid or the sequence is cut off
        // by the end of the text; one byte is then skipped.
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < utf8.size()) {
            cp = (c & 0x1Fu) << 6 | (utf8[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < utf8.size()) {
            cp = (c & 0x0Fu) << 12 | (utf8[i + 1] & 0x3Fu) << 6 | (utf8[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < utf8.size()) {
            cp = (c & 0x07u) << 18 | (utf8[i + 1] & 0x3Fu) << 12 | (utf8[i + 2] & 0x3Fu) << 6 |
                 (utf8[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        // Above the 16-bit range a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600,
        // giving D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out + ">";
}

// Paper: a pixel whose colour is white, whatever its alpha.
constexpr std::uint32_t kRgbMask = 0x00FFFFFF;
bool paper(const std::uint8_t *px) {
    std::uint32_t v;
    // memcpy permits any alignment. On a little-endian machine alpha lands in the top byte, the
    // one the mask drops.
    std::memcpy(&v, px, 4);
    return (v & kRgbMask) == kRgbMask;
}

// `bytes` bytes of 0xFF, the encoding of blank paper in either colour space.
void paper_run(std::size_t bytes, std::string &out) {
    // 300 bytes become two runs of 128 and one of 44, coded 129, 129 and 213.
    for (; bytes >= 128; bytes -= 128) {
        out.push_back(char(257 - 128));
        out.push_back(char(0xFF));
    }
    if (bytes >= 2) {
        out.push_back(char(257 - bytes));
        out.push_back(char(0xFF));
    } else if (bytes == 1) {
        // A run of one has no code, so a single byte goes out as a literal of length one.
        out.push_back(char(0));
        out.push_back(char(0xFF));
    }
}

} // namespace

void pack_row(const std::uint8_t *rgba, std::uint32_t pixels, bool grey, std::uint8_t *out) {
    if (grey) {
        // The weights add up to 1000, so white gives exactly 255. The blank-paper shortcut in
        // image depends on this for grey sheets.
        for (std::uint32_t i = 0; i < pixels; ++i, rgba += 4)
            out[i] = std::uint8_t((299u * rgba[0] + 587u * rgba[1] + 114u * rgba[2]) / 1000u);
        return;
    }
    for (std::uint32_t i = 0; i < pixels; ++i, rgba += 4, out += 3) {
        out[0] = rgba[0];
        out[1] = rgba[1];
        out[2] = rgba[2];
    }
}

// Slot 0 and the three fixed numbers are taken from the start, so reserve hands out 4 first.
SheetPdf::SheetPdf(Sink sink, const std::string &title)
    : sink_(std::move(sink)), title_(title), offsets_(kFirstFree, 0) {
    // The comment's bytes above 127 mark the file as binary for tools that would otherwise treat
    // it as text.
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

void SheetPdf::put(std::string_view s) {
    out_.append(s);
}

bool SheetPdf::flush() {
    if (ok_ && !out_.empty()) {
        ok_ = sink_(out_);
        written_ += out_.size();
    }
    // Emptied after a failure too, so a stopped document does not pile up memory.
    out_.clear();
    return ok_;
}

std::uint32_t SheetPdf::reserve() {
    offsets_.push_back(0);
    return std::uint32_t(offsets_.size() - 1);
}

bool SheetPdf::start_page(double width_pt, double height_pt, SheetRect clip) {
    width_pt_ = width_pt;
    height_pt_ = height_pt;
    images_.clear();
    // PDF counts y from the bottom: on a sheet 842 high, a clip at y 20 with height 800 starts at
    // 22. The opening q is closed in end_page.
    content_ = fmt::format("q\n{:.4f} {:.4f} {:.4f} {:.4f} re W n\n", clip.x,
                           height_pt - clip.y - clip.h, clip.w, clip.h);
    return ok_;
}

bool SheetPdf::image(const std::uint8_t *rgba, std::uint32_t width, std::uint32_t height, bool grey,
                     SheetRect where) {
    if (!ok_ || width == 0 || height == 0)
        return false;
    // The stream's length is unknown until its rows are encoded, and its header may have left the
    // buffer by then. The length therefore gets an object of its own, written after the stream.
    const std::uint32_t id = reserve(), length_id = reserve();
    offsets_[id] = written_ + out_.size();
    put(fmt::format("{} 0 obj\n<< /Type /XObject /Subtype /Image /Width {} /Height {} "
                    "/ColorSpace /{} /BitsPerComponent 8 /Interpolate true "
                    "/Filter /RunLengthDecode /Length {} 0 R >>\nstream\n",
                    id, width, height, grey ? "DeviceGray" : "DeviceRGB", length_id));
    const std::uint64_t stream_start = written_ + out_.size();
    // Sized for colour, which covers grey as well.
    row_.resize(std::size_t(width) * 3);
    const std::size_t bpp = grey ? 1 : 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Blank paper is found on the engine's pixels, 8 bytes at a time, and written as runs
        // straight away; only the pixels between get packed and encoded one by one.
        const std::uint8_t *row = rgba + std::size_t(y) * width * 4;
        std::uint32_t x = 0;
        // Splits the row into alternating spans of paper and ink, each encoded on its own.
        while (x < width) {
            std::uint32_t end = x;
            if (paper(row + std::size_t(x) * 4)) {
                constexpr std::uint64_t kTwo = std::uint64_t(kRgbMask) << 32 | kRgbMask;
                for (;;) {
                    std::uint64_t two;
                    // A pair must not reach past the row's end. The single-pixel test below picks
                    // up an odd last pixel, or a white one followed by ink.
                    if (end + 2 <= width) {
                        std::memcpy(&two, row + std::size_t(end) * 4, 8);
                        if ((two & kTwo) == kTwo) {
                            end += 2;
                            continue;
                        }
                    }
                    if (end < width && paper(row + std::size_t(end) * 4)) {
                        ++end;
                        continue;
                    }
                    break;
                }
                paper_run(std::size_t(end - x) * bpp, out_);
            } else {
                while (end < width && !paper(row + std::size_t(end) * 4))
                    ++end;
                pack_row(row + std::size_t(x) * 4, end - x, grey, row_.data());
                run_length(row_.data(), std::size_t(end - x) * bpp, out_);
            }
            x = end;
        }
        // Checked once per row, so the buffer exceeds the limit by one encoded row at most.
        if (out_.size() >= kFlushAt && !flush())
            return false;
    }
    out_.push_back(char(128)); // end of data
    // Counts the end-of-data byte but not the line break before endstream.
    const std::uint64_t length = written_ + out_.size() - stream_start;
    put("\nendstream\nendobj\n");
    offsets_[length_id] = written_ + out_.size();
    put(fmt::format("{} 0 obj\n{}\nendobj\n", length_id, length));
    // The matrix scales the unit square an image fills to its rectangle. The name uses the index
    // this image is about to get in images_, and end_page builds the same names for the resources.
    content_ += fmt::format("q {:.4f} 0 0 {:.4f} {:.4f} {:.4f} cm /Im{} Do Q\n", where.w, where.h,
                            where.x, height_pt_ - where.y - where.h, images_.size());
    images_.push_back(id);
    return flush();
}

bool SheetPdf::end_page() {
    if (!ok_)
        return false;
    content_ += "Q\n";
    const std::uint32_t contents = reserve();
    offsets_[contents] = written_ + out_.size();
    put(fmt::format("{} 0 obj\n<< /Length {} >>\nstream\n", contents, content_.size()));
    put(content_);
    put("\nendstream\nendobj\n");
    std::string xobjects;
    for (std::size_t i = 0; i < images_.size(); ++i)
        xobjects += fmt::format(" /Im{} {} 0 R", i, images_[i]);
    const std::uint32_t page = reserve();
    offsets_[page] = written_ + out_.size();
    put(fmt::format("{} 0 obj\n<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {:.4f} {:.4f}] "
                    "/Resources << /XObject <<{} >> >> /Contents {} 0 R >>\nendobj\n",
                    page, kPages, width_pt_, height_pt_, xobjects, contents));
    pages_.push_back(page);
    return flush();
}

// The page tree, catalog and info come last because the list of pages is complete only now; their
// fixed numbers let each page name its parent earlier.
bool SheetPdf::finish() {
    if (!ok_)
        return false;
    std::string kids;
    for (auto p : pages_)
        kids += fmt::format(" {} 0 R", p);
    offsets_[kPages] = written_ + out_.size();
    put(fmt::format("{} 0 obj\n<< /Type /Pages /Kids [{} ] /Count {} >>\nendobj\n", kPages, kids,
                    pages_.size()));
    offsets_[kCatalog] = written_ + out_.size();
    put(fmt::format("{} 0 obj\n<< /Type /Catalog /Pages {} 0 R >>\nendobj\n", kCatalog, kPages));
    offsets_[kInfo] = written_ + out_.size();
    put(fmt::format("{} 0 obj\n<< /Title {} /Producer (lumora) >>\nendobj\n", kInfo,
                    text_string(title_)));
    const std::uint64_t xref = written_ + out_.size();
    put(fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets_.size()));
    // Table entries must be exactly 20 bytes long, hence the padded digits and the blank before
    // the line break. By now each reserved number has its offset.
    for (std::size_t i = 1; i < offsets_.size(); ++i)
        put(fmt::format("{:010d} 00000 n \n", offsets_[i]));
    put(fmt::format("trailer\n<< /Size {} /Root {} 0 R /Info {} 0 R >>\nstartxref\n{}\n%%EOF\n",
                    offsets_.size(), kCatalog, kInfo, xref));
    return flush();
}

} // namespace platform
