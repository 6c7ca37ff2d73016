// Reading screenshots in the window tests and the end-to-end runner: PNG in and out, a region
// cut from a corner, the enlargement and grey scale tesseract reads best, the words tesseract
// finds, and the text of a screenshot read as often as a check needs (ScreenText). The
// comparison with the expected text is in ocr_match.hpp.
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
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "ocr_match.hpp"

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

// The right end of the window's status bar (its bottom 30 pixels), `width` pixels wide (half the
// window when 0): the path, the last action and the unsaved mark in the right half, the last
// action alone at its end. Read there, a short label does not compete with a page full of text.
inline Region status_bar_right(const Image &img, int width = 0) {
    return from_bottom_right(img, width > 0 ? width : img.width / 2, 30, 0, 0);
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

// `scale` times the size (bilinear), grey, optionally inverted: small bright-on-dark UI text
// reads far better this way.
inline Image prepare(const Image &img, bool negate, int scale = 2) {
    Image out{img.width * scale, img.height * scale, {}};
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    auto grey = [&](int x, int y) {
        x = std::clamp(x, 0, img.width - 1);
        y = std::clamp(y, 0, img.height - 1);
        const std::uint8_t *p = img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    };
    for (int y = 0; y < out.height; ++y) {
        const double sy = (y + 0.5) / scale - 0.5;
        const int y0 = int(std::floor(sy));
        const double fy = sy - y0;
        for (int x = 0; x < out.width; ++x) {
            const double sx = (x + 0.5) / scale - 0.5;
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

// Whether most of the image is dark: bright text on it is inverted before it is read.
inline bool mostly_dark(const Image &img) {
    double sum = 0;
    for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4)
        sum += 0.299 * img.rgba[i] + 0.587 * img.rgba[i + 1] + 0.114 * img.rgba[i + 2];
    const double pixels = double(img.rgba.size() / 4);
    return pixels > 0 && sum / pixels < 128;
}

inline std::string quote_arg(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The words tesseract (German) reads on an image prepared for it; `scratch` is a folder for the
// image file and tesseract's output. Empty when it cannot be written or tesseract fails.
inline std::string tesseract_words(const fs::path &scratch, const Image &prepared) {
    const auto input = scratch / "ocr-input.png";
    if (!write_png(prepared, input))
        return {};
    const auto base = scratch / "ocr-output";
    fs::remove(base.string() + ".txt");
    // One thread: OpenMP tesseract crawls on a busy machine.
    const std::string cmd = "OMP_THREAD_LIMIT=1 tesseract " + quote_arg(input.string()) + " " +
                            quote_arg(base.string()) + " -l deu >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return {};
    std::ifstream in(base.string() + ".txt", std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The words tesseract (German) reads on `png`, or on its `region`, in one reading at twice the
// size; `scratch` is a folder for the prepared image and tesseract's output. Empty when the
// image cannot be read.
inline std::string read_words(const fs::path &scratch, const fs::path &png,
                              std::optional<Region> region = std::nullopt, bool negate = false) {
    auto img = load_png(png);
    if (!img)
        return {};
    return tesseract_words(scratch, prepare(region ? crop(*img, *region) : *img, negate));
}

// The enlargements of the readings ScreenText makes, in turn: twice the size first (what
// read_words reads), then larger, where tesseract sees the strokes of small glyphs apart. A
// further reading is left out where the enlarged image would pass kMostPixelsToRead: on a whole
// window it would take tesseract many seconds and see no more.
inline constexpr int kReadingScales[] = {2, 3, 4};
inline constexpr long kMostPixelsToRead = 10'000'000;

// The text on a screenshot, or on a region of it, as tesseract reads it: a check asks whether
// a text is there, and while no reading so far holds it, the screenshot is read once more at
// the next enlargement. One reading's slip (a letter misread in a way ocr_match.hpp does not
// forgive, a blank lost between two words) then does not fail the check; a text that is not
// there is in no reading. Bright text on a dark region is inverted first.
class ScreenText {
  public:
    ScreenText(fs::path scratch, const fs::path &png, std::optional<Region> region = std::nullopt)
        : scratch_(std::move(scratch)) {
        if (auto img = load_png(png)) {
            image_ = region ? crop(*img, *region) : std::move(*img);
            negate_ = mostly_dark(image_);
            loaded_ = true;
        }
    }

    // Whether some reading holds `want` (compared as `reads` does); reads again while none
    // does and an enlargement is left.
    bool shows(const std::string &want) {
        for (std::size_t i = 0;; ++i) {
            if (i == readings_.size() && !read_once())
                return false;
            if (reads(readings_[i], want))
                return true;
        }
    }

    // Every reading made so far, one a line: for the message of a failed check.
    std::string readings() const {
        if (!loaded_)
            return "(no readable image)";
        std::string out;
        for (const auto &r : readings_) {
            std::string line = r;
            std::replace(line.begin(), line.end(), '\n', ' ');
            std::erase(line, '\f');
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out += (out.empty() ? "" : "\n") + (line.empty() ? "(nothing read)" : line);
        }
        return out;
    }

  private:
    bool read_once() {
        if (!loaded_ || readings_.size() == std::size(kReadingScales))
            return false;
        const int scale = kReadingScales[readings_.size()];
        if (!readings_.empty() &&
            long(image_.width) * image_.height * scale * scale > kMostPixelsToRead)
            return false;
        readings_.push_back(tesseract_words(scratch_, prepare(image_, negate_, scale)));
        return true;
    }

    fs::path scratch_;
    Image image_;
    bool negate_ = false;
    bool loaded_ = false;
    std::vector<std::string> readings_;
};

inline std::ostream &operator<<(std::ostream &os, const ScreenText &text) {
    return os << text.readings();
}

// The text of the status bar's right end on the screenshot `png`, as status_bar_right cuts it
// (nothing read when the image cannot be loaded).
inline ScreenText status_bar_text(const fs::path &scratch, const fs::path &png, int width = 0) {
    const auto img = load_png(png);
    return {scratch, png, img ? status_bar_right(*img, width) : Region{0, 0, 0, 0}};
}

} // namespace screen_ocr
