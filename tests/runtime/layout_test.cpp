// Screen layouts: what each kind builds, and errors that name the file and line.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/DisplayText.h"
#include "runtime/Files.h"
#include "runtime/Layout.h"

using namespace rt;

// Parses one document that nests a text inside a clip and another inside a hidden sprite, so
// finding controls by name below the top level is tested along with the attributes.
TEST(Layout, BuildsNamedControlsOfEveryKind) {
    files::setAppDir(SLIDEOUT_TEST_DATA "/display");
    auto root = parseLayout(R"(<layout width="320" height="480">
  <image name="bg" src="red.svg" x="0" y="0" w="320" h="480"/>
  <clip name="playBtn" x="60" y="380" w="200" h="48" button="true">
    <frame src="red.svg"/>
    <frame src="blue.svg"/>
    <text name="inClip" w="10" h="10"/>
  </clip>
  <text name="title" x="0" y="80" w="320" h="40" size="24" bold="true" color="#24324A" align="center">
    Slide Out
  </text>
  <rect name="panel" x="20" y="100" w="280" h="300" color="#FFFFFF" alpha="0.5" radius="12"/>
  <sprite name="group" x="10" y="10" visible="false">
    <text name="deep" multiline="true" w="50" h="50">a b c</text>
  </sprite>
</layout>)",
                            "t.xml");
    auto* clip = root->findAs<Clip>("playBtn");
    ASSERT_TRUE(clip);
    // The two <frame> elements form the timeline, while the <text> beside them becomes an ordinary
    // child. Frame numbers start at 1 but frames() is indexed from 0, so frames()[1] is the second
    // frame, which takes the clip's own size of 200 by 48.
    EXPECT_EQ(clip->totalFrames(), 2);
    EXPECT_EQ(clip->currentFrame(), 1);
    EXPECT_EQ(clip->frames()[1], (PictureSource{"blue.svg", 200, 48}));
    EXPECT_TRUE(clip->buttonMode());
    EXPECT_FALSE(clip->mouseChildren()) << "a button takes its own presses";
    EXPECT_TRUE(clip->getChildByName("inClip"));

    auto* title = root->findAs<TextField>("title");
    ASSERT_TRUE(title);
    // The line breaks and indentation around the words in the XML are trimmed off.
    EXPECT_EQ(title->text(), "Slide Out");
    EXPECT_EQ(title->size(), 24);
    EXPECT_TRUE(title->bold());
    EXPECT_EQ(title->color(), 0x24324Au);
    EXPECT_EQ(title->align(), TextField::Align::Center);
    EXPECT_EQ(title->width(), 320);
    EXPECT_FALSE(title->mouseEnabled()) << "labels let presses through";

    // A <rect> turns into a Shape with a single drawing in it: the radius makes that a RoundRect,
    // and the alpha of 0.5 ends up in its fill.
    auto* panel = dynamic_cast<Shape*>(root->findByName("panel"));
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->graphics().items().size(), 1u);
    EXPECT_EQ(panel->graphics().items()[0].kind, Graphics::Kind::RoundRect);
    EXPECT_EQ(panel->graphics().items()[0].fillAlpha, 0.5);
    EXPECT_EQ(panel->x(), 20);

    EXPECT_FALSE(root->findByName("group")->visible());
    EXPECT_TRUE(root->findAs<TextField>("deep")->wordWrap());
    EXPECT_EQ(root->findAs<Picture>("bg")->source().src, "red.svg");
}

TEST(Layout, ErrorsNameFileAndLine) {
    struct Case {
        const char* xml;
        int line;
        const char* mentions;
    };
    for (Case c : {Case{"<layout>\n  <button name=\"x\"/>\n</layout>", 2, "unknown kind <button>"},
                   Case{"<layout>\n\n  <text name=\"x\" font=\"serif\"/>\n</layout>", 3, "unknown attribute \"font\""},
                   Case{"<layout>\n  <rect x=\"ten\"/>\n</layout>", 2, "not a number"},
                   Case{"<layout>\n  <text color=\"blue\"/>\n</layout>", 2, "not a colour"},
                   Case{"<layout>\n  <text align=\"middle\"/>\n</layout>", 2, "align"},
                   Case{"<layout>\n  <sprite visible=\"yes\"/>\n</layout>", 2, "true or false"},
                   Case{"<layout>\n  <clip name=\"c\">\n  </clip>\n</layout>", 2, "<frame>"},
                   Case{"<layout>\n  <image name=\"i\"/>\n</layout>", 2, "src"},
                   Case{"<layout>\n  <image src=\"a.svg\"><text/></image>\n</layout>", 2, "cannot hold"},
                   Case{"<screen/>", 1, "not <layout>"}, Case{"<layout>\n  <sprite>\n</layout>", 3, ""}}) {
        try {
            parseLayout(c.xml, "assets/ui/bad.xml");
            ADD_FAILURE() << "accepted: " << c.xml;
        } catch (const LayoutError& e) {
            EXPECT_EQ(e.line(), c.line) << c.xml;
            EXPECT_EQ(e.file(), "assets/ui/bad.xml");
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
            // rfind() with position 0 can match at the very start and nowhere else, so the message
            // has to begin with, for example, "assets/ui/bad.xml:2: ".
            EXPECT_EQ(std::string(e.what()).rfind("assets/ui/bad.xml:" + std::to_string(c.line) + ": ", 0), 0u)
                << e.what();
        }
    }
    // A missing file fails before any parsing, hence FileError and not LayoutError.
    EXPECT_THROW(loadLayout("no/such.xml"), FileError);
}

TEST(Layout, EveryShippedLayoutLoads) {
    files::setAppDir(SLIDEOUT_APPDIR);
    int n = 0;
    // Layouts are picked up from the directory itself, so a new .xml file there is tested without
    // a change here.
    for (auto& entry : std::filesystem::directory_iterator(SLIDEOUT_APPDIR "/assets/ui")) {
        if (entry.path().extension() != ".xml") continue;
        std::string rel = "assets/ui/" + entry.path().filename().string();
        EXPECT_NO_THROW(loadLayout(rel)) << rel;
        ++n;
    }
    // Without this check, a directory holding no layouts would pass with nothing tested.
    EXPECT_GT(n, 0);
}
