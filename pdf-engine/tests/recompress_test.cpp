/*
 * Builds PDFs in memory around pictures whose pixels are known, shrinks their images and reads the
 * outcome back through qpdf and the image decoder. The pixels run from quarters_rgb through
 * jpeg_of or deflated into image_pdf, and the rewritten bytes come back through reread and
 * Rewritten::image to expect_quarters. Tests of recompress_images call the rewrite directly, with
 * the quality before the longest side. Those of CompressImages send an edit command through a
 * session, which takes the longest side first and then the quality, and they also cover undo,
 * saving and rendering.
 */
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include "edit_session.hpp"
#include "images/image_codec.hpp"
#include "model/object_model.hpp"
#include "rewrites/recompress.hpp"
#include "saved_copy.hpp"

#include <qpdf/Buffer.hh>

namespace {

using namespace test;
using engine::EditCommand;

engine::Bytes to_bytes(const std::string &s) {
    return engine::Bytes(s.begin(), s.end());
}

// Plain ints, so that noise can be added and differences taken without wrapping; values are
// clamped to 0..255 when they are turned into bytes.
struct Rgb {
    int r, g, b;
};
// Four solid quarters: red top left, green top right, blue bottom left, white bottom right.
constexpr Rgb kQuarters[4] = {{230, 20, 20}, {20, 200, 40}, {30, 40, 220}, {250, 250, 250}};

// The bottom half adds 2 to the index and the right half adds 1. In a 120 × 80 picture, pixel (60,
// 10) gives 0 + 1, green, and (10, 40) gives 2 + 0, blue. With an odd size the middle row or
// column belongs to the bottom or right half.
Rgb quarter_colour(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    return kQuarters[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
}

// Raw RGB pixels of the quarters, with a little noise unless told otherwise, so that they do not
// compress to nothing.
std::string quarters_rgb(std::uint32_t w, std::uint32_t h, bool noise = true) {
    std::string out;
    out.reserve(std::size_t(w) * h * 3);
    // The generator starts from the same seed on every call, so equal sizes give equal bytes.
    // Tests that build the same PDF twice, or need its length before its data, depend on that.
    std::uint32_t seed = 1;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = quarter_colour(x, y, w, h);
            seed = seed * 1103515245u + 12345u;
            // The remainder is 0..8, so n lies in -4..4. The three channels of a pixel share it,
            // which varies brightness rather than hue; the colours in use end up within 16..254.
            const int n = noise ? int((seed >> 16) % 9) - 4 : 0;
            for (int v : {c.r, c.g, c.b})
                out.push_back(char(std::clamp(v + n, 0, 255)));
        }
    return out;
}

// A char may be signed, so a stored 230 can read as -26; the cast to an unsigned byte brings 230
// back. Alpha is 255 throughout, making the picture opaque.
engine::RgbaImage to_rgba(const std::string &rgb, std::uint32_t w, std::uint32_t h) {
    engine::RgbaImage img{w, h, {}};
    img.pixels.resize(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        for (int k = 0; k < 3; ++k)
            img.pixels[i * 4 + k] = std::uint8_t(rgb[i * 3 + k]);
        img.pixels[i * 4 + 3] = 255;
    }
    return img;
}

// Quality and noise decide how many bytes a pixel takes: SmallJpegRule turns the noise off and
// lowers the quality to get a very small file, the other callers keep the defaults.
std::string jpeg_of(std::uint32_t w, std::uint32_t h, int quality = 90, bool noise = true) {
    auto j = engine::encode_jpeg(to_rgba(quarters_rgb(w, h, noise), w, h), quality);
    EXPECT_TRUE(j);
    return std::string(j->begin(), j->end());
}

std::string deflated(const std::string &data) {
    auto d = engine::deflate_best(data);
    EXPECT_TRUE(d);
    return *d;
}

// TIFF predictor 2: each sample minus the same sample of the pixel to its left.
std::string tiff_predicted(const std::string &rgb, std::uint32_t w, std::uint32_t h) {
    // Starting from a copy leaves column 0 as it is, since it has no left neighbour. The
    // differences are taken from the untouched input, never from `out`, so a sample already
    // replaced cannot spoil the next one. The width must be at least 1, because w - 1 is unsigned.
    std::string out = rgb;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = w - 1; x >= 1; --x)
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = (std::size_t(y) * w + x) * 3 + k;
                // The difference is kept modulo 256: 228 after 230 gives -2, stored as 254, and a
                // decoder adding 230 gets 484, which is 228 again in one byte.
                out[i] = char(std::uint8_t(rgb[i]) - std::uint8_t(rgb[i - 3]));
            }
    return out;
}

// PNG predictors: a filter byte per row, rows taking turns with Sub and Up.
std::string png_predicted(const std::string &rgb, std::uint32_t w, std::uint32_t h) {
    std::string out;
    const std::size_t row = std::size_t(w) * 3;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Row 0 has to take Sub, because Up reads the row above, which does not exist there. Tag 1
        // is Sub and tag 2 is Up; the decoder goes by this tag in every row, whichever PNG
        // predictor /Predictor names.
        const bool up = y % 2 == 1;
        out.push_back(char(up ? 2 : 1));
        for (std::size_t i = 0; i < row; ++i) {
            const auto v = std::uint8_t(rgb[y * row + i]);
            // Under Sub the first three bytes of a row have no pixel to their left and are
            // predicted as 0, so they are stored unchanged.
            std::uint8_t pred = 0;
            if (up)
                pred = std::uint8_t(rgb[(y - 1) * row + i]);
            else if (i >= 3)
                pred = std::uint8_t(rgb[y * row + i - 3]);
            out.push_back(char(std::uint8_t(v - pred)));
        }
    }
    return out;
}

// One image XObject: its dictionary entries (beyond /Type, /Subtype, /Length) and stored data.
struct Image {
    // Must not contain /Length: image_pdf adds it from the size of `data`.
    std::string dict;
    std::string data;
};

// A page drawing every image side by side, as /Im0, /Im1, ...: image i is object 5 + i, the
// `extra` objects follow.
std::string image_pdf(const std::vector<Image> &images,
                      const std::vector<std::string> &extra = {}) {
    std::string xobjects, content;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Catalog, page tree, page and content stream are objects 1 to 4, so images start at 5.
        // With a single image the first extra object is 6, the number the tests with a mask or a
        // colour profile write into their dictionaries.
        xobjects += fmt::format("/Im{} {} 0 R ", i, 5 + i);
        // Each image fills a square of 100 points whose lower left corner is at (10 + 110 i, 100).
        // Two images thus cover x 10..110 and 120..220 on a page 240 points wide.
        content += fmt::format("q 100 0 0 100 {} 100 cm /Im{} Do Q\n", 10 + 110 * i, i);
    }
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(20 + 110 * images.size()) +
            " 300] /Resources << /XObject << " + xobjects + ">> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    for (const auto &im : images)
        objects.push_back("<< /Type /XObject /Subtype /Image " + im.dict + " /Length " +
                          std::to_string(im.data.size()) + " >>\nstream\n" + im.data +
                          "\nendstream");
    objects.insert(objects.end(), extra.begin(), extra.end());
    return pdf_from_objects(objects);
}

std::string rgb_dict(std::uint32_t w, std::uint32_t h, const std::string &more = "") {
    return fmt::format("/Width {} /Height {} /ColorSpace /DeviceRGB /BitsPerComponent 8 {}", w, h,
                       more);
}

// The size is passed along because image data contains zero bytes, at which a plain C string would
// end.
std::string as_string(const std::shared_ptr<Buffer> &b) {
    return std::string(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
}

// Image /Im<i> of the page (the writer renumbers objects): its dictionary and data, stored and
// decoded.
struct Stored {
    // A handle into the model, so the Rewritten it came from has to stay alive while it is used.
    // The two strings are copies and may outlive it, which is why some tests take `.data` straight
    // from a temporary.
    QPDFObjectHandle dict;
    std::string data;
    std::string decoded;
};
struct Rewritten {
    engine::ObjectModel model;
    Stored image(std::size_t i) {
        QPDFObjectHandle page = model.pdf().getAllPages().at(0);
        auto o = page.getKey("/Resources").getKey("/XObject").getKey("/Im" + std::to_string(i));
        // Searching the written form covers a single name as well as an array of filters; a
        // missing filter is written as null and does not match.
        const bool jpeg = o.getDict().getKey("/Filter").unparse().find("DCT") != std::string::npos;
        auto raw = as_string(o.getRawStreamData());
        // The generalized decoding level leaves out lossy filters, and qpdf throws when asked for
        // data it cannot decode that far. For a JPEG the stored bytes therefore stand in for the
        // decoded ones.
        return {o.getDict(), raw, jpeg ? raw : as_string(o.getStreamData(qpdf_dl_generalized))};
    }
};
Rewritten reread(const engine::Bytes &bytes) {
    auto m = engine::load_object_model(bytes);
    EXPECT_TRUE(m) << m.error().full_text();
    return {std::move(*m)};
}

// Samples the centre of each quarter, where neither scaling nor JPEG blocks mix in a neighbour's
// colour: for 2000 × 1500 that is x 500 and 1500, y 375 and 1125. The tolerance of 24 takes up the
// noise and the coding loss. A failed ASSERT leaves this helper but not the test that called it.
void expect_quarters(const std::string &jpeg, std::uint32_t w, std::uint32_t h) {
    auto img = engine::decode_image_bytes(engine::Bytes(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(img) << img.error().full_text();
    ASSERT_EQ(img->width, w);
    ASSERT_EQ(img->height, h);
    for (std::uint32_t qy : {h / 4, 3 * h / 4})
        for (std::uint32_t qx : {w / 4, 3 * w / 4}) {
            const Rgb want = quarter_colour(qx, qy, w, h);
            const auto *p = &img->pixels[(std::size_t(qy) * w + qx) * 4];
            EXPECT_NEAR(p[0], want.r, 24) << qx << "," << qy;
            EXPECT_NEAR(p[1], want.g, 24) << qx << "," << qy;
            EXPECT_NEAR(p[2], want.b, 24) << qx << "," << qy;
        }
}

int jpeg_components(const std::string &jpeg) {
    // The count starts at 0, so that data which cannot be read does not pass for a one-channel
    // picture.
    int w = 0, h = 0, comp = 0;
    stbi_info_from_memory(reinterpret_cast<const stbi_uc *>(jpeg.data()), int(jpeg.size()), &w, &h,
                          &comp);
    return comp;
}

// The longest side, 4000, comes down to 2000, so both sides are halved and 3000 becomes 1500. The
// dictionary has to follow the new data in size, colour space, filter and length, or a reader
// would misread the stream.
TEST(RecompressImages, LargeJpegShrinksToTheLongestSide) {
    auto out = engine::recompress_images(
        to_bytes(image_pdf({{rgb_dict(4000, 3000, "/Filter /DCTDecode"), jpeg_of(4000, 3000)}})),
        75, 2000);
    ASSERT_TRUE(out) << out.error().full_text();
    EXPECT_EQ(out->rewritten, 1u);
    auto r = reread(out->bytes);
    auto im = r.image(0);
    EXPECT_EQ(im.dict.getKey("/Width").getIntValue(), 2000);
    EXPECT_EQ(im.dict.getKey("/Height").getIntValue(), 1500);
    EXPECT_EQ(im.dict.getKey("/ColorSpace").unparse(), "/DeviceRGB");
    EXPECT_EQ(im.dict.getKey("/BitsPerComponent").getIntValue(), 8);
    EXPECT_EQ(im.dict.getKey("/Filter").unparse(), "/DCTDecode");
    EXPECT_EQ(std::size_t(im.dict.getKey("/Length").getIntValue()), im.data.size());
    expect_quarters(im.data, 2000, 1500);
}

TEST(RecompressImages, FlateWithPredictorsDecodesToTheRightPixels) {
    // The width is repeated as /Columns 120 in the predictor cases below and has to be changed
    // together with them.
    const std::uint32_t w = 120, h = 80;
    const auto rgb = quarters_rgb(w, h);
    struct Case {
        const char *name;
        std::string dict;
        std::string data;
    };
    const Case cases[] = {
        {"no predictor", rgb_dict(w, h, "/Filter /FlateDecode"), deflated(rgb)},
        {"TIFF predictor 2",
         rgb_dict(w, h,
                  "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 120 >>"),
         deflated(tiff_predicted(rgb, w, h))},
        {"PNG predictor 15",
         rgb_dict(w, h,
                  "/Filter [/FlateDecode] /DecodeParms << /Predictor 15 /Colors 3 /Columns 120 "
                  ">>"),
         deflated(png_predicted(rgb, w, h))},
        {"uncompressed", rgb_dict(w, h), rgb},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 60 halves 120 × 80 to 60 × 40. A predictor undone wrongly would shift the
        // colours far beyond the tolerance of expect_quarters.
        auto out = engine::recompress_images(to_bytes(image_pdf({{c.dict, c.data}})), 90, 60);
        ASSERT_TRUE(out) << out.error().full_text();
        EXPECT_EQ(out->rewritten, 1u);
        auto rr = reread(out->bytes);
        auto im = rr.image(0);
        EXPECT_EQ(im.dict.getKey("/Filter").unparse(), "/DCTDecode");
        // The parameters described the Flate data; left behind, they would be applied to a JPEG
        // stream.
        EXPECT_FALSE(im.dict.hasKey("/DecodeParms"));
        expect_quarters(im.data, 60, 40);
    }
}

// The longest side allowed is 10 and each picture is larger than that, so size is no reason to
// pass one over: what keeps it is its colour space, filter, mask, decode array, depth or amount of
// data.
TEST(RecompressImages, PassedOverImagesKeepDictionaryAndData) {
    const auto jpeg = jpeg_of(300, 200);
    // 64 × 64 × 3 = 12288 bytes. Twice that is exactly a 16-bit RGB picture and more than enough
    // for CMYK (16384), so those two are passed over for their format; the one cut by 100 bytes is
    // too short for the size it declares.
    const auto raw = quarters_rgb(64, 64);
    const std::vector<Image> images = {
        {"/Width 300 /Height 200 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode",
         jpeg},
        {"/Width 300 /Height 200 /ColorSpace [/Separation /Spot /DeviceCMYK << /FunctionType 2 "
         "/Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] /BitsPerComponent 8 /Filter "
         "/DCTDecode",
         jpeg},
        {"/Width 300 /Height 200 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] "
         "/BitsPerComponent 8 /Filter /DCTDecode",
         jpeg},
        {"/Width 300 /Height 200 /ColorSpace [/Lab << /WhitePoint [0.95 1 1.09] >>] "
         "/BitsPerComponent 8 /Filter /DCTDecode",
         jpeg},
        {"/Width 300 /Height 200 /ColorSpace [/CalRGB << /WhitePoint [0.95 1 1.09] >>] "
         "/BitsPerComponent 8 /Filter /DCTDecode",
         jpeg},
        {"/Width 300 /Height 200 /BitsPerComponent 8 /Filter /DCTDecode", jpeg},
        {rgb_dict(300, 200, "/Filter [/FlateDecode /DCTDecode]"), deflated(jpeg)},
        {rgb_dict(300, 200, "/Filter /DCTDecode /Mask [0 0 0 0 0 0]"), jpeg},
        {rgb_dict(300, 200, "/Filter /DCTDecode /Decode [1 0 1 0 1 0]"), jpeg},
        {"/Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 16", raw + raw},
        {"/Width 64 /Height 64 /ColorSpace /DeviceCMYK /BitsPerComponent 8", raw + raw},
        {"/Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8", raw.substr(100)},
        // Declares far more pixels than one image may have: passed over before any allocation.
        {rgb_dict(200000, 200000, "/Filter /FlateDecode"), deflated(std::string(1000, 'x'))},
    };
    const auto pdf = to_bytes(image_pdf(images));
    auto out = engine::recompress_images(pdf, 50, 10);
    ASSERT_TRUE(out) << out.error().full_text();
    EXPECT_EQ(out->rewritten, 0u);
    // The input is read the same way as the output, so both dictionaries are written out by the
    // same code. None of them refers to another object, so renumbering cannot change their text.
    auto before = reread(pdf);
    auto after = reread(out->bytes);
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(images[i].dict);
        auto a = before.image(i), b = after.image(i);
        if (a.dict.hasKey("/Filter")) {
            EXPECT_EQ(b.dict.unparse(), a.dict.unparse());
            EXPECT_TRUE(b.data == a.data);
        } else {
            // Unfiltered streams are compressed with Flate; nothing else changes.
            EXPECT_EQ(b.dict.getKey("/Filter").unparse(), "/FlateDecode");
            // The copied handles still point at the dictionaries inside the two models, so
            // removing keys here also changes what a.dict and b.dict write out below. /Filter and
            // /Length have to differ once a stream is compressed.
            for (auto d : {a.dict, b.dict})
                for (const char *key : {"/Filter", "/Length"})
                    d.removeKey(key);
            EXPECT_EQ(b.dict.unparse(), a.dict.unparse());
            EXPECT_TRUE(b.decoded == a.decoded);
        }
    }
}

TEST(RecompressImages, IccBasedJpegKeepsItsColourSpace) {
    // Not a real colour profile: the test shows that the stream is carried over byte for byte,
    // whatever it holds.
    const std::string profile = "icc-profil";
    const auto pdf = image_pdf({{"/Width 300 /Height 200 /ColorSpace [/ICCBased 6 0 R] "
                                 "/BitsPerComponent 8 /Filter /DCTDecode",
                                 jpeg_of(300, 200)}},
                               {"<< /N 3 /Filter /FlateDecode /Length " +
                                std::to_string(deflated(profile).size()) + " >>\nstream\n" +
                                deflated(profile) + "\nendstream"});
    auto out = engine::recompress_images(to_bytes(pdf), 75, 150);
    ASSERT_TRUE(out) << out.error().full_text();
    EXPECT_EQ(out->rewritten, 1u);
    auto r = reread(out->bytes);
    auto im = r.image(0);
    auto cs = im.dict.getKey("/ColorSpace");
    ASSERT_TRUE(cs.isArray());
    EXPECT_EQ(cs.getArrayItem(0).unparse(), "/ICCBased");
    EXPECT_EQ(as_string(cs.getArrayItem(1).getStreamData(qpdf_dl_generalized)), profile);
    EXPECT_EQ(im.dict.getKey("/Width").getIntValue(), 150);
    expect_quarters(im.data, 150, 100);
}

// A large photo with a soft mask (a PNG with transparency, as producers store it): the photo
// is shrunk and stored anew and keeps its mask, which is shrunk too. With /Matte the colours are
// premultiplied with the mask pixel by pixel, so neither is touched.
TEST(RecompressImages, SoftMaskedImageIsStoredAnewWithItsMask) {
    // Opaque on the left half and mostly transparent on the right, one byte per pixel at the
    // photo's own size.
    std::string alpha;
    for (std::uint32_t y = 0; y < 400; ++y)
        for (std::uint32_t x = 0; x < 600; ++x)
            alpha.push_back(char(x < 300 ? 255 : 60));
    auto mask = [&](const std::string &more) {
        const std::string data = deflated(alpha);
        return "<< /Type /XObject /Subtype /Image /Width 600 /Height 400 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 /Filter /FlateDecode " +
               more + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    struct Case {
        const char *name;
        std::string mask;
        // Photo and mask count separately, so shrinking the pair gives 2.
        std::uint64_t rewritten;
    };
    const Case cases[] = {
        {"soft mask", mask(""), 2},
        {"soft mask with Matte", mask("/Matte [0 0 0]"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pdf = to_bytes(
            image_pdf({{rgb_dict(600, 400, "/Filter /DCTDecode /SMask 6 0 R"), jpeg_of(600, 400)}},
                      {c.mask}));
        auto out = engine::recompress_images(pdf, 75, 300);
        ASSERT_TRUE(out) << out.error().full_text();
        EXPECT_EQ(out->rewritten, c.rewritten);
        auto r = reread(out->bytes);
        auto im = r.image(0);
        // A limit of 300 halves 600 × 400. The mask is expected at the same width as its photo in
        // either case.
        const std::int64_t side = c.rewritten ? 300 : 600;
        EXPECT_EQ(im.dict.getKey("/Width").getIntValue(), side);
        auto smask = im.dict.getKey("/SMask");
        ASSERT_TRUE(smask.isStream());
        EXPECT_EQ(smask.getDict().getKey("/Width").getIntValue(), side);
        if (c.rewritten) {
            expect_quarters(im.data, 300, 200);
            EXPECT_EQ(smask.getDict().getKey("/ColorSpace").unparse(), "/DeviceGray");
        }
    }

    // Through the engine: undone and redone, saved and opened again with both shrunk.
    const std::string pdf = image_pdf(
        {{rgb_dict(600, 400, "/Filter /DCTDecode /SMask 6 0 R"), jpeg_of(600, 400)}}, {mask("")});
    // The command takes the longest side first and the quality second, the reverse of
    // recompress_images.
    expect_undo_and_redo(pdf, EditCommand::CompressImages{300, 75});
    EditSession s(pdf);
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s.edit(EditCommand::CompressImages{300, 75}));
    const auto saved = save_copy(s);
    EditSession again(read_file(saved));
    ASSERT_TRUE(again) << again.error();
    auto bytes = again.bytes();
    ASSERT_TRUE(bytes);
    auto r = reread(*bytes);
    auto im = r.image(0);
    EXPECT_EQ(im.dict.getKey("/Width").getIntValue(), 300);
    EXPECT_EQ(im.dict.getKey("/SMask").getDict().getKey("/Width").getIntValue(), 300);
}

TEST(RecompressImages, SmallJpegRule) {
    // 1000 × 1000 stored in less than a quarter of a byte per pixel.
    const auto jpeg = jpeg_of(1000, 1000, 60, false);
    ASSERT_LT(jpeg.size(), 250000u);
    const auto pdf = to_bytes(image_pdf({{rgb_dict(1000, 1000, "/Filter /DCTDecode"), jpeg}}));
    // The longest side equals the limit, so nothing would shrink, and a JPEG this small is not
    // coded again. At 999, one pixel less, the same file is rewritten however small it is.
    auto kept = engine::recompress_images(pdf, 75, 1000);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->rewritten, 0u);
    auto shrunk = engine::recompress_images(pdf, 75, 999);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->rewritten, 1u);
    auto rr = reread(shrunk->bytes);
    EXPECT_EQ(rr.image(0).dict.getKey("/Width").getIntValue(), 999);
}

TEST(RecompressImages, GreyImageBecomesOneChannelJpeg) {
    std::string grey;
    // The largest value is 2 × 99 + 49 = 247, so the gradient fits a byte without wrapping.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            grey.push_back(char(x * 2 + y / 2));
    auto out = engine::recompress_images(
        to_bytes(image_pdf(
            {{"/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8", grey}})),
        75, 1000);
    ASSERT_TRUE(out) << out.error().full_text();
    ASSERT_EQ(out->rewritten, 1u);
    auto rr = reread(out->bytes);
    auto im = rr.image(0);
    EXPECT_EQ(im.dict.getKey("/ColorSpace").unparse(), "/DeviceGray");
    // The raw picture takes 100 × 100 = 10000 bytes. It is within the limit of 1000 and keeps its
    // size, so the saving comes from the coding alone.
    EXPECT_LT(im.data.size(), 10000u);
    EXPECT_EQ(jpeg_components(im.data), 1);
    auto img = engine::decode_image_bytes(engine::Bytes(im.data.begin(), im.data.end()));
    ASSERT_TRUE(img);
    // Column 40 of row 50 was written as 80 + 25 = 105. The decoder returns four bytes per pixel
    // even for a grey JPEG, hence the factor 4.
    EXPECT_NEAR(img->pixels[(50 * 100 + 40) * 4], 40 * 2 + 25, 6);
}

TEST(RecompressImages, QualityLimitsAndTinySide) {
    const auto pdf =
        to_bytes(image_pdf({{rgb_dict(200, 100, "/Filter /DCTDecode"), jpeg_of(200, 100)}}));
    auto q0 = engine::recompress_images(pdf, 0, 50);
    auto q1 = engine::recompress_images(pdf, 1, 50);
    auto q100 = engine::recompress_images(pdf, 100, 50);
    auto q255 = engine::recompress_images(pdf, 255, 50);
    ASSERT_TRUE(q0 && q1 && q100 && q255);
    // Qualities outside 1..100 act like the nearest end: 0 gives the bytes of 1, and 255 those of
    // 100. The last comparison shows that the quality has an effect at all.
    EXPECT_EQ(reread(q0->bytes).image(0).data, reread(q1->bytes).image(0).data);
    EXPECT_EQ(reread(q100->bytes).image(0).data, reread(q255->bytes).image(0).data);
    EXPECT_NE(reread(q1->bytes).image(0).data, reread(q100->bytes).image(0).data);

    // A limit of 0 acts as 1. Scaling 200 × 100 down to a width of 1 would leave half a pixel of
    // height, which must still be stored as 1.
    auto tiny = engine::recompress_images(pdf, 75, 0);
    ASSERT_TRUE(tiny);
    auto rr = reread(tiny->bytes);
    auto im = rr.image(0);
    EXPECT_EQ(im.dict.getKey("/Width").getIntValue(), 1);
    EXPECT_EQ(im.dict.getKey("/Height").getIntValue(), 1);
}

TEST(RecompressImages, ImageWithoutBitsPerComponentIsExaminedAndContentCompressed) {
    auto out = engine::recompress_images(
        to_bytes(image_pdf({{"/Width 200 /Height 100 /ColorSpace /DeviceRGB /Filter /DCTDecode",
                             jpeg_of(200, 100)}})),
        75, 50);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->rewritten, 1u);
    auto r = reread(out->bytes);
    QPDFObjectHandle page = r.model.pdf().getAllPages().at(0);
    auto contents = page.getKey("/Contents");
    EXPECT_EQ(contents.getDict().getKey("/Filter").unparse(), "/FlateDecode");
}

// A rewrite that finds no image to store anew is an error for the edit command, not a success
// without effect, and the document must then write out as before. The limit of 100 lies below the
// 300 × 200 picture, so its size is not what spares it.
TEST(CompressImages, NothingToDoIsRefusedAndChangesNothing) {
    struct Case {
        const char *name;
        std::string pdf;
    };
    const Case cases[] = {
        {"no images", make_pdf({{.content = "0 0 m 10 10 l S"}})},
        {"only soft-masked images",
         image_pdf({{rgb_dict(300, 200, "/Filter /DCTDecode /SMask 4 0 R"), jpeg_of(300, 200)}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(c.pdf);
        ASSERT_TRUE(s);
        auto before = s.bytes();
        ASSERT_TRUE(before);
        auto r = s.edit(EditCommand::CompressImages{100, 75});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "Keine komprimierbaren Bilder gefunden (nur RGB/Grau ohne "
                                       "Masken werden neu kodiert)");
        auto after = s.bytes();
        ASSERT_TRUE(after);
        EXPECT_EQ(without_id(*after), without_id(*before));
    }
}

TEST(CompressImages, ThroughTheEngineShrinksAndRendersAlike) {
    EditSession s(image_pdf(
        {{rgb_dict(800, 600, "/Filter /FlateDecode"), deflated(quarters_rgb(800, 600))}}));
    ASSERT_TRUE(s);
    auto before = s.bytes();
    auto shown = s.render(0);
    ASSERT_TRUE(before && shown);
    auto r = s.edit(EditCommand::CompressImages{200, 80});
    ASSERT_TRUE(r) << r.error().full_text();
    auto after = s.bytes();
    auto now = s.render(0);
    ASSERT_TRUE(after && now);
    EXPECT_LT(after->size(), before->size());
    // Needed before indexing: both bitmaps are addressed below with the width of the second one.
    ASSERT_EQ(now->pixels.size(), shown->pixels.size());
    // The quarters' centres look the same.
    for (std::uint32_t y : {125u, 175u})
        for (std::uint32_t x : {35u, 85u}) {
            // Bitmap rows count from the top and page coordinates from the bottom of the 300 point
            // page, so y 125 is row 175. The picture covers x 10..110 and y 100..200, which puts
            // the centres of its quarters at 35 and 85, and at 125 and 175.
            const auto *a = &shown->pixels[(std::size_t(300 - y) * now->width + x) * 4];
            const auto *b = &now->pixels[(std::size_t(300 - y) * now->width + x) * 4];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(a[k], b[k], 24) << x << "," << y;
        }
    expect_undo_and_redo(
        image_pdf({{rgb_dict(800, 600, "/Filter /FlateDecode"), deflated(quarters_rgb(800, 600))}}),
        EditCommand::CompressImages{200, 80});
}

TEST(CompressImages, RealFileWithTransparency) {
    EditSession s(read_file(fixture("alphatrans.pdf")));
    ASSERT_TRUE(s) << s.error();
    auto before = s.bytes();
    auto shown = s.render(0, 0.5f);
    ASSERT_TRUE(before && shown);
    auto r = s.edit(EditCommand::CompressImages{64, 60});
    ASSERT_TRUE(r) << r.error().full_text();
    auto after = s.bytes();
    ASSERT_TRUE(after);
    EXPECT_LT(after->size(), before->size());
    auto m = engine::load_object_model(*after);
    ASSERT_TRUE(m);
    std::size_t jpegs = 0;
    for (auto o : m->pdf().getAllObjects()) {
        if (!o.isStream() || o.getDict().getKey("/Subtype").unparse() != "/Image")
            continue;
        auto d = o.getDict();
        // An image that is not stored as a JPEG, or that has a soft mask, is left out of the size
        // check.
        if (d.getKey("/Filter").unparse() != "/DCTDecode" || d.hasKey("/SMask"))
            continue;
        ++jpegs;
        EXPECT_EQ(d.getKey("/Width").getIntValue(), 64);
        EXPECT_EQ(d.getKey("/Height").getIntValue(), 64);
        auto raw = o.getRawStreamData();
        auto img = engine::decode_image_bytes(
            engine::Bytes(raw->getBuffer(), raw->getBuffer() + raw->getSize()));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, 64u);
    }
    // Without this the loop could find no JPEG at all and the test would still pass.
    EXPECT_GE(jpegs, 1u);
    auto now = s.render(0, 0.5f);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->width, shown->width);
}

} // namespace
