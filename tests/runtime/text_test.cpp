// Text fields: line breaking in Latin and CJK text, sizes, and the face chosen by language.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "runtime/DisplayBitmap.h"
#include "runtime/DisplayText.h"
#include "runtime/Font.h"

using namespace rt;

namespace {

// Joins without a separator, so equality with the source text shows that breaking neither dropped
// nor added a character.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (auto& l : lines) s += l;
    return s;
}

// A field that wraps at width w. The box is 300 high.
std::shared_ptr<TextField> wrapped(const std::string& text, double w, double size = 14) {
    auto t = std::make_shared<TextField>();
    t->setSize(size);
    t->setMultiline(true);
    t->setWordWrap(true);
    t->setBox(w, 300);
    t->setText(text);
    return t;
}

}  // namespace

TEST(Font, FaceFollowsLanguage) {
    struct Case {
        const char* lang;
        font::Face face;
    };
    // Both "-" and "_" are accepted before the region. Languages without a face of their own,
    // zh-TW and the empty string included, fall back to the Japanese one.
    for (Case c : {Case{"ja", font::Face::JP}, Case{"ko", font::Face::KR}, Case{"zh-CN", font::Face::SC},
                   Case{"zh_CN", font::Face::SC}, Case{"en", font::Face::JP}, Case{"es", font::Face::JP},
                   Case{"zh-TW", font::Face::JP}, Case{"", font::Face::JP}})
        EXPECT_EQ(font::faceFor(c.lang), c.face) << c.lang;
}

TEST(TextLayout, LatinWrapsAtSpacesWithinTheBox) {
    auto t = wrapped("Drag the blocks out of the way until the red one slides out", 120);
    ASSERT_GT(t->numLines(), 2);
    for (auto& l : t->lines()) {
        EXPECT_FALSE(l.empty());
        EXPECT_NE(l.front(), ' ');
        EXPECT_NE(l.back(), ' ');
    }
    // The gutter is taken off on both sides, so the text has less room than the 120 of the box.
    EXPECT_LE(t->textWidth(), 120 - 2 * TextField::kGutter);
    // The space at a break belongs to neither line, so one space has to be put back between lines
    // to get the sentence again.
    std::string rejoined;
    for (auto& l : t->lines()) rejoined += (rejoined.empty() ? "" : " ") + l;
    EXPECT_EQ(rejoined, "Drag the blocks out of the way until the red one slides out");
}

TEST(TextLayout, CjkBreaksBetweenCharactersButNotBeforeClosingMarks) {
    std::string text = "ブロックをスライドさせて、赤いブロックを出口から出しましょう。簡単です。";
    auto t = wrapped(text, 90);
    ASSERT_GT(t->numLines(), 2);
    EXPECT_EQ(joined(t->lines()), text);
    for (auto& l : t->lines()) {
        // rfind with position 0 asks whether the line starts with the mark. The marks take several
        // bytes in UTF-8, so front() could not tell.
        EXPECT_NE(l.rfind("、", 0), 0u) << l;
        EXPECT_NE(l.rfind("。", 0), 0u) << l;
    }
}

TEST(TextLayout, WordLongerThanTheBoxIsCut) {
    // The word has no space to break at, so it is split between letters, and joining the lines
    // must give back each letter.
    auto t = wrapped("Supercalifragilisticexpialidocious", 60);
    EXPECT_GT(t->numLines(), 1);
    EXPECT_EQ(joined(t->lines()), "Supercalifragilisticexpialidocious");
    EXPECT_LE(t->textWidth(), 60);
}

TEST(TextLayout, LineBreaksOfEveryKind) {
    TextField t;
    // "\r\n" counts as one break; taken as two it would put an empty line between "two" and
    // "three".
    t.setText("one\ntwo\r\nthree\rfour");
    EXPECT_EQ(t.lines(), (std::vector<std::string>{"one", "two", "three", "four"}));
    t.setText("");
    EXPECT_EQ(t.textWidth(), 0);
    EXPECT_EQ(t.textHeight(), 0);
}

TEST(TextLayout, AutoSizeFitsTheBoxAndKeepsTheAnchor) {
    TextField t;
    t.setSize(20);
    t.setBox(200, 50);
    t.setX(100);
    // The box runs from 100 to 300, so its centre is at 200. As the field shrinks around the text
    // x has to move: a width of 24 would put it at 188.
    t.setAutoSize(TextField::AutoSize::Center);
    t.setText("Hi");
    EXPECT_NEAR(t.width(), t.textWidth() + 2 * TextField::kGutter, 1e-9);
    EXPECT_NEAR(t.x() + t.width() / 2, 200, 1e-9) << "centre kept";
    EXPECT_GT(t.height(), 20);
}

TEST(TextRender, EachScriptDrawsAndTheRegionalFaceIsUsed) {
    // Returns the number of pixels more than half opaque, and all pixels for an exact comparison.
    // Alpha is the top byte, hence the shift by 24.
    auto ink = [](const TextField& t) {
        BitmapData b(int(t.width()), int(t.height()), true, 0, 2);
        b.draw(t);
        int n = 0;
        for (auto p : b.pixels()) n += (p >> 24) > 128;
        return std::make_pair(n, b.pixels());
    };
    for (const char* s : {"Slide Out", "スライド", "슬라이드", "滑块游戏"}) {
        TextField t;
        t.setSize(16);
        t.setBox(120, 30);
        t.setText(s);
        EXPECT_GT(ink(t).first, 30) << s;
    }
    // The same ideograph is drawn differently in Japanese and simplified Chinese forms.
    TextField ja, zh;
    for (auto* t : {&ja, &zh}) {
        t->setSize(40);
        t->setBox(60, 60);
        t->setText("直骨");
    }
    // The language is set after the text, so the field has to choose its face again for text it
    // already holds.
    ja.setLanguage("ja");
    zh.setLanguage("zh-CN");
    EXPECT_NE(ink(ja).second, ink(zh).second);
}

TEST(TextRender, MeasuredSizeDoesNotDependOnTheScreen) {
    TextField t;
    t.setSize(14);
    t.setText("Level 10");
    // Measured before any drawing, then compared exactly after drawing at densities 1 and 3.
    double w = t.textWidth();
    for (int density : {1, 3}) {
        BitmapData b(100, 100, true, 0, density);
        b.draw(t);
        EXPECT_EQ(t.textWidth(), w) << density;
    }
}

TEST(TextRender, DescendersHangBelowATightBoxButSidesClip) {
    Sprite scene;
    auto* t = scene.addChild(std::make_shared<TextField>());
    t->setSize(20);
    t->setBox(40, 22);
    // Twelve letters are wider than the box of 40, and their tails reach below its height of 22.
    t->setText("gggggggggggg");
    BitmapData b(60, 60, true, 0, 1);
    b.draw(scene);
    int below = 0, right = 0;
    for (int y = 22; y < 60; ++y)
        for (int x = 0; x < 40; ++x) below += (b.getPixel32(x, y) >> 24) > 100;
    // The thresholds differ on purpose of the check: below the box clear ink over 100 is wanted,
    // while to the right even the faintest edge pixel fails.
    for (int y = 0; y < 60; ++y)
        for (int x = 40; x < 60; ++x) right += (b.getPixel32(x, y) >> 24) > 0;
    EXPECT_GT(below, 10);
    EXPECT_EQ(right, 0);
}

// Sizes share one open face per regional face and weight, and a field drawn after fields of
// other sizes looks as it did alone; the Korean face opens only once a Korean text asks for it.
TEST(TextRender, SizesShareOneFaceAndOtherFacesOpenOnlyWhenUsed) {
    auto draw = [](double size, const char* lang) {
        TextField t;
        t.setSize(size);
        t.setBox(140, 50);
        t.setLanguage(lang);
        t.setText("Slide Out 12");
        BitmapData b(140, 50, true, 0, 2);
        b.draw(t);
        return b.pixels();
    };
    // Drawn first so that its face is already open when the faces are counted; the count is
    // compared relatively, as others may be open too.
    auto alone = draw(14, "en");
    std::size_t faces = font::openFaces();
    for (double size : {9.0, 22.0, 31.5}) draw(size, "en");
    EXPECT_EQ(font::openFaces(), faces) << "another size is no other face";
    EXPECT_EQ(draw(14, "en"), alone);
    // The text is Latin, so it is the language and not the script that opens the Korean face. The
    // count grows only if that face is not open yet.
    draw(14, "ko");
    EXPECT_EQ(font::openFaces(), faces + 1);
    EXPECT_EQ(draw(14, "en"), alone);
}

// The app folder's fonts/ comes before the system's, each weight found on its own: here the
// folder holds the regular weight only (a link to the system's file), so the bold comes from
// the next folder of the path.
TEST(Font, TheAppFoldersFontsComeFirst) {
    namespace fs = std::filesystem;
    const fs::path app = fs::temp_directory_path() / ("slideout-fonts-" + std::to_string(::getpid()));
    fs::create_directories(app / "fonts");
    std::string system;
    // The app folder given here does not exist, so a hit can come only from the system folders;
    // the first one with the regular file is taken.
    for (const std::string& d : font::searchPathFor("/no/such/app"))
        if (system.empty() && fs::exists(d + "/NotoSansCJK-Regular.ttc")) system = d;
    ASSERT_FALSE(system.empty()) << "Noto Sans CJK is not installed";
    fs::create_symlink(system + "/NotoSansCJK-Regular.ttc", app / "fonts" / "NotoSansCJK-Regular.ttc");

    const std::vector<std::string> path = font::searchPathFor(app.string());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), (app / "fonts").string());
    // Has to come before the faces are asked for, since fileOf() below reports where they were
    // found.
    font::setSearchPath(path);
    EXPECT_NE(font::get(font::Face::KR, false, 20), nullptr);
    EXPECT_NE(font::get(font::Face::JP, true, 20), nullptr);
    EXPECT_EQ(font::fileOf(font::Face::KR, false), (app / "fonts" / "NotoSansCJK-Regular.ttc").string());
    EXPECT_EQ(font::fileOf(font::Face::JP, true), system + "/NotoSansCJK-Bold.ttc");

    // The path goes back before the folder is deleted, or later tests would search a folder that
    // is gone. remove_all deletes the link itself, not the system's font file.
    font::setSearchPath({});  // back to the app folder's path
    fs::remove_all(app);
}
