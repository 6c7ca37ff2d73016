// Group dissolving and content-stream object edits end to end through the engine on copies of
// real files: edit, undo, redo, save, and read the saved file with poppler's programs.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "images/image_codec.hpp"
#include "saved_copy.hpp"

namespace {

using namespace test;
using engine::EditCommand;
using engine::PageObjectKind;
using engine::Rect;

// A pdftoppm render of one page (1-based) at 72 dpi.
engine::PageBitmap poppler_render(const fs::path &file, int page) {
    const std::string stem = (file.parent_path() / ("render-" + file.stem().string())).string();
    run_output(fmt::format("pdftoppm -r 72 -f {0} -l {0} -png -singlefile {1} {2}", page,
                           shell_quote(file.string()), shell_quote(stem)));
    engine::PageBitmap bmp;
    auto img = engine::decode_image_file(stem + ".png");
    if (!img) {
        ADD_FAILURE() << img.error().full_text();
        return bmp;
    }
    bmp.width = img->width;
    bmp.height = img->height;
    bmp.pixels = std::move(img->pixels);
    return bmp;
}

std::size_t differing_pixels(const engine::PageBitmap &a, const engine::PageBitmap &b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return std::size_t(-1);
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(a.pixels[i + k]) - int(b.pixels[i + k])) > 24) {
                ++n;
                break;
            }
    return n;
}

TEST(ContentEndToEnd, DissolvedFigureSurvivesUndoRedoSaveAndReopen) {
    TempDir dir;
    const auto original = dir / "tracemonkey.pdf";
    fs::copy_file(fixture("tracemonkey.pdf"), original);
    EditSession s(read_file(original));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand{EditCommand::DissolveGroups{9}});
    ASSERT_TRUE(r) << r.error().full_text();
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.redo());
    const auto saved = save_copy(s);
    ASSERT_FALSE(saved.empty());

    const auto before = poppler_render(original, 10);
    const auto after = poppler_render(saved, 10);
    EXPECT_LT(differing_pixels(before, after), std::size_t(before.width) * before.height / 1000);

    OpenDoc reopened(saved);
    ASSERT_TRUE(reopened) << reopened.error();
    auto objs = objects_of(reopened, 9);
    ASSERT_TRUE(objs) << objs.error().full_text();
    std::size_t forms = 0, paths = 0;
    for (const auto &o : *objs) {
        ASSERT_EQ(o.first_path.size(), 1u) << "nothing is left inside a group";
        forms += o.kind == PageObjectKind::Form;
        paths += o.kind == PageObjectKind::Path;
    }
    EXPECT_EQ(forms, 0u);
    EXPECT_GT(paths, 10u);
}

TEST(ContentEndToEnd, MovedType3TextIsSavedWhereItWentAndTheOtherWordsStay) {
    TempDir dir;
    const auto original = dir / "Type3WordSpacing.pdf";
    fs::copy_file(fixture("Type3WordSpacing.pdf"), original);
    EditSession s(read_file(original));
    ASSERT_TRUE(s) << s.error();
    auto objs = s.objects(0);
    ASSERT_TRUE(objs);
    ASSERT_EQ(objs->size(), 6u);
    // The lines lie 10 points apart; the last one, moved to the right, lands on empty page.
    const Rect box = (*objs)[5].rect;
    const auto before_text = pdf_text(original);
    auto r = s.edit(EditCommand::MoveObjects{{{5}}, 0, 150, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    const auto saved = save_copy(s);
    ASSERT_FALSE(saved.empty());

    const auto bmp = poppler_render(saved, 1);
    const Rect there{box.x0 + 151, box.y0 + 1, box.x1 + 149, box.y1 - 1};
    EXPECT_GT(ink_in(bmp, 1, there), 50u);
    EXPECT_EQ(ink_in(poppler_render(original, 1), 1, there), 0u);

    // The moved line is drawn again and left its old place: the file holds as many letters as
    // before, the five other lines still read as before.
    const auto text = pdf_text(saved);
    for (const char *word : {"ab", "ba", "abba"})
        EXPECT_NE(text.find(word), std::string::npos) << text;
    auto letters = [](const std::string &t) {
        return std::count_if(t.begin(), t.end(), [](char c) { return c == 'a' || c == 'b'; });
    };
    EXPECT_EQ(letters(text), letters(before_text)) << text;
}

} // namespace
