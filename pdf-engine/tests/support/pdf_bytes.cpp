/*
 * Builds whole PDFs in memory as strings. One function numbers and joins object bodies and derives
 * the cross-reference table from where each one landed; the other makes a large image stream and
 * passes its objects through the first. References such as "5 0 R" are written by hand, so they
 * must match the list order.
 */
#include "pdf_bytes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace test {

std::string pdf_from_objects(const std::vector<std::string> &objects, int info) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object's header is appended, as the table must point at "N 0 obj"
        // itself.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char line[32];
        // Exactly 20 bytes an entry, line end included, since readers seek into the table by
        // multiplication.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
    if (info)
        out += " /Info " + std::to_string(info) + " 0 R";
    out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string noise_image_pdf() {
    const std::size_t size = std::size_t(5000) * 4000 * 3;
    std::string pixels;
    pixels.reserve(size + size / 128 + 1);
    std::uint32_t x = 12345;
    for (std::size_t at = 0; at < size; at += 128) {
        const std::size_t run = std::min<std::size_t>(128, size - at);
        // A length byte n below 128 announces n + 1 literal bytes, so a full run of 128 writes
        // 127.
        pixels += char(run - 1);
        for (std::size_t k = 0; k < run; ++k) {
            // Unsigned wraparound and the fixed seed give the same noise on every call.
            x = x * 1103515245u + 12345u;
            pixels += char(x >> 24);
        }
    }
    pixels += char(128); // end of data
    const std::string content = "q 400 0 0 320 50 50 cm /Im0 Do Q";
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 420] /Resources << /XObject << /Im0 5 0 "
        "R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 5000 /Height 4000 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /RunLengthDecode /Length " +
            std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
    });
}

} // namespace test
