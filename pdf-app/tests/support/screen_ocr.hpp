// Reading screenshots in the window tests: PNG in and out, a region cut from a corner, the
// enlargement and grey scale tesseract reads best, the words tesseract finds, and the loose
// comparison that forgives OCR's usual slips.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace screen_ocr {

namespace fs = std::filesystem;

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba; // 4 bytes a pixel, rows top to bottom

    std::array<std::uint8_t, 3> at(int x, int y) const {
        const auto *p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // How many different colours the image holds (a blank one has one).
    std::size_t colours() const {
        std::set<std::uint32_t> seen;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            seen.insert(rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]);
        return seen.size();
    }
    // How many pixels lie within `tolerance` of `c` in each channel.
    std::size_t count_near(std::array<std::uint8_t, 3> c, int tolerance = 12) const {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (std::abs(rgba[i] - c[0]) <= tolerance &&
                std::abs(rgba[i + 1] - c[1]) <= tolerance &&
                std::abs(rgba[i + 2] - c[2]) <= tolerance)
                ++n;
        return n;
    }
};

inline std::optional<Image> load_png(const fs::path &p) {
    int w = 0, h = 0, n = 0;
    std::unique_ptr<stbi_uc, void (*)(void *)> px(stbi_load(p.c_str(), &w, &h, &n, 4),
                                                  stbi_image_free);
    if (!px)
        return std::nullopt;
    Image img{w, h, {}};
    img.rgba.assign(px.get(), px.get() + static_cast<std::size_t>(w) * h * 4);
    return img;
}

inline bool write_png(const Image &img, const fs::path &p) {
    return stbi_write_png(p.c_str(), img.width, img.height, 4, img.rgba.data(), img.width * 4) != 0;
}

// A rectangle in pixels, origin top left.
struct Region {
    int x = 0, y = 0, width = 0, height = 0;
};

// The region `width` × `height` whose lower right corner lies `right` pixels left of and `bottom`
// pixels above the image's lower right corner (clipped to the image).
inline Region from_bottom_right(const Image &img, int width, int height, int right, int bottom) {
    Region r{img.width - right - width, img.height - bottom - height, width, height};
    r.x = std::max(r.x, 0);
    r.y = std::max(r.y, 0);
    r.width = std::min(r.width, img.width - r.x);
    r.height = std::min(r.height, img.height - r.y);
    return r;
}

inline Image crop(const Image &img, Region r) {
    r.x = std::clamp(r.x, 0, img.width);
    r.y = std::clamp(r.y, 0, img.height);
    r.width = std::clamp(r.width, 0, img.width - r.x);
    r.height = std::clamp(r.height, 0, img.height - r.y);
    Image out{r.width, r.height, std::vector<std::uint8_t>(std::size_t(r.width) * r.height * 4)};
    for (int y = 0; y < r.height; ++y)
        std::copy_n(img.rgba.begin() + (std::size_t(r.y + y) * img.width + r.x) * 4,
                    std::size_t(r.width) * 4, out.rgba.begin() + std::size_t(y) * r.width * 4);
    return out;
}

// Twice the size (bilinear), grey, optionally inverted: small bright-on-dark UI text reads far
// better this way.
inline Image prepare(const Image &img, bool negate) {
    Image out{img.width * 2, img.height * 2, {}};
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    auto grey = [&](int x, int y) {
        x = std::clamp(x, 0, img.width - 1);
        y = std::clamp(y, 0, img.height - 1);
        const std::uint8_t *p = img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    };
    for (int y = 0; y < out.height; ++y) {
        const double sy = (y + 0.5) / 2 - 0.5;
        const int y0 = int(std::floor(sy));
        const double fy = sy - y0;
        for (int x = 0; x < out.width; ++x) {
            const double sx = (x + 0.5) / 2 - 0.5;
            const int x0 = int(std::floor(sx));
            const double fx = sx - x0;
            double v = (grey(x0, y0) * (1 - fx) + grey(x0 + 1, y0) * fx) * (1 - fy) +
                       (grey(x0, y0 + 1) * (1 - fx) + grey(x0 + 1, y0 + 1) * fx) * fy;
            if (negate)
                v = 255 - v;
            const auto g = static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
            std::uint8_t *q = out.rgba.data() + (std::size_t(y) * out.width + x) * 4;
            q[0] = q[1] = q[2] = g;
            q[3] = 255;
        }
    }
    return out;
}

inline std::string quote_arg(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The words tesseract (German) reads on `png`, or on its `region`; `scratch` is a folder for the
// prepared image and tesseract's output. Empty when the image cannot be read.
inline std::string read_words(const fs::path &scratch, const fs::path &png,
                              std::optional<Region> region = std::nullopt, bool negate = false) {
    auto img = load_png(png);
    if (!img)
        return {};
    const auto prepared = scratch / "ocr-input.png";
    if (!write_png(prepare(region ? crop(*img, *region) : *img, negate), prepared))
        return {};
    const auto base = scratch / "ocr-output";
    fs::remove(base.string() + ".txt");
    // One thread: OpenMP tesseract crawls on a busy machine.
    const std::string cmd = "OMP_THREAD_LIMIT=1 tesseract " + quote_arg(prepared.string()) + " " +
                            quote_arg(base.string()) + " -l deu >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return {};
    std::ifstream in(base.string() + ".txt", std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Letters and digits only, lower case, umlauts as their base letters: OCR may read "ö" as "o"
// and drop or add a blank or a colon.
inline std::string loose(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xC3 && i + 1 < text.size()) {
            const auto d = static_cast<unsigned char>(text[++i]);
            if (d == 0xB6 || d == 0x96)
                out += 'o';
            else if (d == 0xA4 || d == 0x84)
                out += 'a';
            else if (d == 0xBC || d == 0x9C)
                out += 'u';
            continue;
        }
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
    }
    return out;
}

// Whether the words read contain `want`, compared loosely.
inline bool reads(const std::string &words, const std::string &want) {
    return loose(words).find(loose(want)) != std::string::npos;
}

} // namespace screen_ocr
