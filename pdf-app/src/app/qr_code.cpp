#include "app/qr_code.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <png.h>
#include <qrcodegen.hpp>

namespace app {

namespace {

// The ECI assignment number that tells a reader the bytes are UTF-8. Without it readers guess
// the byte mode's character set, and many guess Shift-JIS (ISO 8859-1 by the standard): "ü"
// comes back as "ﾃｼ".
constexpr long kUtf8Eci = 26;

bool ascii_only(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The segments of the code: the mode the encoder picks for the whole text, and for text beyond
// ASCII the UTF-8 designator ahead of its bytes. ASCII text needs none (every reader reads it
// alike), so its codes stay as they were.
std::vector<qrcodegen::QrSegment> qr_segments(const std::string &text) {
    using qrcodegen::QrSegment;
    if (ascii_only(text))
        return QrSegment::makeSegments(text.c_str());
    return {QrSegment::makeEci(kUtf8Eci),
            QrSegment::makeBytes(std::vector<std::uint8_t>(text.begin(), text.end()))};
}

// What the largest code of level M (version 40) holds in the mode the encoder picks for the whole
// text, said in the unit that mode counts: digits only, the alphanumeric set (digits, capitals,
// space and $%*+-./:), both counted in characters; or the bytes of the UTF-8 text, where a
// letter beyond ASCII takes two or more, so a text with umlauts reaches the limit sooner than
// its number of characters says. The designator of UTF-8 text takes the room of one byte more.
std::string qr_limit_text(const std::string &text) {
    if (qrcodegen::QrSegment::isNumeric(text.c_str()))
        return "höchstens 5596 Zeichen";
    if (qrcodegen::QrSegment::isAlphanumeric(text.c_str()))
        return "höchstens 3391 Zeichen";
    if (ascii_only(text))
        return "höchstens 2331 Bytes; Umlaute zählen doppelt";
    return "höchstens 2330 Bytes; Umlaute zählen doppelt";
}

} // namespace

engine::Result<GreyImage> qr_code_image(std::string_view text) {
    using qrcodegen::QrCode;
    std::optional<QrCode> code;
    const std::string owned(text);
    try {
        // Level M as asked: no boosting to a higher level when the version has room.
        code.emplace(QrCode::encodeSegments(qr_segments(owned), QrCode::Ecc::MEDIUM,
                                            QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false));
    } catch (const qrcodegen::data_too_long &) {
        return engine::fail("Text zu lang für einen QR-Code ({})", qr_limit_text(owned));
    } catch (const std::exception &e) {
        return engine::fail(e.what());
    }
    constexpr int kQuiet = 4;
    const int modules = code->getSize();
    const std::uint32_t w = std::uint32_t(modules + 2 * kQuiet);
    const std::uint32_t s = std::max<std::uint32_t>(1, (w + 599) / w);
    GreyImage image;
    image.side = w * s;
    image.pixels.assign(std::size_t(image.side) * image.side, 255);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x) {
            if (!code->getModule(x, y))
                continue;
            const std::size_t px = std::size_t(x + kQuiet) * s, py = std::size_t(y + kQuiet) * s;
            for (std::size_t dy = 0; dy < s; ++dy)
                std::memset(&image.pixels[(py + dy) * image.side + px], 0, s);
        }
    return image;
}

engine::Result<std::vector<std::uint8_t>> encode_grey_png(const GreyImage &image) {
    if (image.side == 0 || image.pixels.size() != std::size_t(image.side) * image.side)
        return engine::fail("leeres Bild");
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.side;
    png.height = image.side;
    png.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return engine::fail("PNG konnte nicht geschrieben werden");
    }
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return engine::fail("PNG konnte nicht geschrieben werden");
    }
    png_image_free(&png);
    out.resize(size);
    return out;
}

} // namespace app
