// Image recompression.
#include "rewrites/recompress.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "images/image_codec.hpp"
#include "rewrites/rewrite.hpp"

namespace engine {

namespace {

// What a qualifying image is stored in and what comes out.
struct Candidate {
    RgbaImage image;
    bool grey = false;       // written as a one-channel JPEG
    bool keep_space = false; // an ICC-based colour space stays as it is
    bool jpeg = false;       // stored as exactly one DCTDecode
};

// Colour components of a colour space that recompression may store anew; 0 for the others
// (CMYK, Separation, DeviceN, Indexed, Lab, patterns, ICC with another count, none).
struct SpaceKind {
    int components = 0;
    bool icc = false;
};
SpaceKind space_kind(QPDFObjectHandle space) {
    if (space.isName()) {
        const auto name = space.getName();
        if (name == "/DeviceGray")
            return {1, false};
        if (name == "/DeviceRGB")
            return {3, false};
        return {};
    }
    if (space.isArray() && space.getArrayNItems() == 2 && space.getArrayItem(0).isName() &&
        space.getArrayItem(0).getName() == "/ICCBased") {
        auto profile = space.getArrayItem(1);
        if (!profile.isStream())
            return {};
        auto n = profile.getDict().getKey("/N");
        if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3))
            return {int(n.getIntValue()), true};
    }
    return {};
}

std::uint32_t low32(QPDFObjectHandle v) {
    return static_cast<std::uint32_t>(static_cast<unsigned long long>(v.getIntValue()));
}

std::optional<Candidate> decode_jpeg_image(QPDFObjectHandle stream, QPDFObjectHandle dict) {
    const auto kind = space_kind(dict.getKey("/ColorSpace"));
    if (kind.components == 0)
        return std::nullopt;
    auto raw = stream.getRawStreamData();
    Bytes data(raw->getBuffer(), raw->getBuffer() + raw->getSize());
    auto decoded = decode_image_bytes(data); // the 512 MiB limit applies
    if (!decoded)
        return std::nullopt;
    return Candidate{std::move(*decoded), kind.components == 1, kind.icc, true};
}

// Raw or Flate pixels (predictors undone) in DeviceGray or DeviceRGB, 8 bits.
std::optional<Candidate> decode_plain_image(QPDFObjectHandle stream, QPDFObjectHandle dict,
                                            std::uint32_t w, std::uint32_t h) {
    auto space = dict.getKey("/ColorSpace");
    if (!space.isName())
        return std::nullopt;
    int components = 0;
    if (space.getName() == "/DeviceGray")
        components = 1;
    else if (space.getName() == "/DeviceRGB")
        components = 3;
    else
        return std::nullopt;
    // Declared sizes are checked before anything is allocated.
    const std::uint64_t pixels = std::uint64_t(w) * h;
    if (pixels * 4 > kMaxImageBytes)
        return std::nullopt;
    const std::size_t need = std::size_t(pixels) * std::size_t(components);
    auto decoded = decode_stream_bounded(stream, need);
    if (decoded.data.size() < need)
        return std::nullopt;

    Candidate c;
    c.grey = components == 1;
    c.image.width = w;
    c.image.height = h;
    c.image.pixels.resize(std::size_t(pixels) * 4);
    const std::uint8_t *src = decoded.data.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t *dst = &c.image.pixels[i * 4];
        if (components == 1) {
            dst[0] = dst[1] = dst[2] = src[i];
        } else {
            dst[0] = src[i * 3];
            dst[1] = src[i * 3 + 1];
            dst[2] = src[i * 3 + 2];
        }
        dst[3] = 255;
    }
    return c;
}

std::uint32_t to_u32(float v) {
    if (!(v < 4294967296.0f))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

RgbaImage resized(const RgbaImage &img, std::uint32_t max_side) {
    const std::uint32_t w = img.width, h = img.height;
    const float f = float(max_side) / float(std::max(w, h));
    const std::uint32_t tw = to_u32(std::max(float(w) * f, 1.0f));
    const std::uint32_t th = to_u32(std::max(float(h) * f, 1.0f));
    // The largest size within tw × th that keeps the aspect ratio.
    const double scale = std::min(double(tw) / w, double(th) / h);
    const auto side = [&](std::uint32_t v) {
        return std::max<std::uint32_t>(1, std::uint32_t(std::lround(double(v) * scale)));
    };
    return resize_image(img, side(w), side(h));
}

// A soft mask is an image of its own, laid over the same square as the image it masks whatever
// the two sizes: the image can be stored anew and keep it. Not so with /Matte, whose colours are
// premultiplied with the mask pixel by pixel and need both at one size (such a mask is passed
// over itself, too).
bool separate_soft_mask(QPDFObjectHandle mask) {
    return mask.isStream() && mask.getDict().getKey("/Subtype").isNameAndEquals("/Image") &&
           !mask.getDict().hasKey("/Matte");
}

// Examines one object; true when it was stored anew.
bool recompress_one(QPDFObjectHandle object, int quality, std::uint32_t max_side) {
    if (!object.isStream())
        return false;
    auto dict = object.getDict();
    auto subtype = dict.getKey("/Subtype");
    if (!subtype.isName() || subtype.getName() != "/Image")
        return false;
    for (const char *key : {"/Mask", "/Decode", "/ImageMask", "/Matte"})
        if (dict.hasKey(key))
            return false;
    if (dict.hasKey("/SMask") && !separate_soft_mask(dict.getKey("/SMask")))
        return false;
    auto bpc = dict.getKey("/BitsPerComponent");
    if (bpc.isInteger() && bpc.getIntValue() != 8)
        return false;
    auto width = dict.getKey("/Width"), height = dict.getKey("/Height");
    if (!width.isInteger() || !height.isInteger())
        return false;
    const std::uint32_t w = low32(width), h = low32(height);
    if (w == 0 || h == 0)
        return false;

    const auto filters = filter_names(dict.getKey("/Filter"));
    std::optional<Candidate> c;
    if (filters == std::vector<std::string>{"/DCTDecode"})
        c = decode_jpeg_image(object, dict);
    else if (filters.empty() || filters == std::vector<std::string>{"/FlateDecode"})
        c = decode_plain_image(object, dict, w, h);
    if (!c)
        return false;

    const std::size_t stored = object.getRawStreamData()->getSize();
    const std::uint32_t longest = std::max(c->image.width, c->image.height);
    if (c->jpeg && longest <= max_side && stored < (std::uint64_t(w) * h) / 4)
        return false; // small already

    bool shrunk = false;
    if (longest > max_side) {
        c->image = resized(c->image, max_side);
        shrunk = true;
    }
    auto jpeg = encode_jpeg(c->image, quality, c->grey ? JpegColour::Grey : JpegColour::Rgb);
    if (!jpeg || (!shrunk && jpeg->size() >= stored))
        return false;

    dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
    dict.removeKey("/DecodeParms");
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(c->image.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(c->image.height));
    if (!c->keep_space)
        dict.replaceKey("/ColorSpace",
                        QPDFObjectHandle::newName(c->grey ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    object.replaceStreamData(std::string(jpeg->begin(), jpeg->end()),
                             QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    return true;
}

} // namespace

std::optional<std::string> next_name_in_array(QPDFObjectHandle array, int &at) {
    const int n = array.getArrayNItems();
    while (at < n) {
        auto item = array.getArrayItem(at++);
        if (item.isName())
            return item.getName();
    }
    return std::nullopt;
}

std::vector<std::string> filter_names(QPDFObjectHandle filter) {
    if (filter.isName())
        return {filter.getName()};
    std::vector<std::string> names;
    if (filter.isArray()) {
        int at = 0;
        while (auto name = next_name_in_array(filter, at))
            names.push_back(std::move(*name));
    }
    return names;
}

Result<RecompressResult> recompress_images(Bytes bytes, std::uint8_t quality,
                                           std::uint32_t max_side,
                                           const std::optional<std::string> &password) {
    const int q = std::clamp<int>(quality, 1, 100);
    std::uint64_t count = 0;
    const auto recompress = [&](ObjectModel &m) -> Status {
        auto objects = m.pdf().getAllObjects();
        std::sort(objects.begin(), objects.end(),
                  [](auto &a, auto &b) { return a.getObjGen() < b.getObjGen(); });
        for (auto &o : objects) {
            // A broken image is passed over; it never fails the edit.
            auto one = guarded([&]() -> Status {
                if (recompress_one(o, q, max_side))
                    ++count;
                return {};
            });
            (void)one;
        }
        return {};
    };
    auto out = rewrite_bytes(std::move(bytes), recompress, {.password = password});
    if (!out)
        return std::unexpected(std::move(out.error()));
    return RecompressResult{std::move(*out), count};
}

Status compress_images(OpenDocument &doc, const Library &lib,
                       const EditCommand::CompressImages &e) {
    return rewrite_document(doc, lib, [&](Bytes bytes) -> Result<Bytes> {
        auto done = recompress_images(std::move(bytes), e.quality, e.max_side, doc.password);
        if (!done)
            return std::unexpected(std::move(done.error()));
        if (done->rewritten == 0)
            return fail("Keine komprimierbaren Bilder gefunden (nur RGB/Grau ohne Masken werden "
                        "neu kodiert)");
        return std::move(done->bytes);
    });
}

} // namespace engine
