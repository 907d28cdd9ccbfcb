/*
 * Parses XML from strings and checks lookup by path, walking through nodes, error lines and the
 * app's own text tables. Most tests share one sample document, whose line numbers and white space
 * are part of what is checked. Lookups that find nothing give empty results instead of failing,
 * while malformed text throws XmlError with the line.
 */
#include "runtime/Xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Files.h"

using rt::XmlDoc;
using rt::XmlError;
using rt::XmlNode;

namespace {

const char* kTable = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- app texts -->
<string>
  <frame3>
    <game>
      <level>  Level </level>
      <!-- moved -->
      <label>Puzzle </label>
      <multi>one&#xD;
two  three</multi>
      <split>left<!-- c -->right</split>
      <cdata><![CDATA[ <b>&amp; ]]></cdata>
    </game>
    <game><level>second</level></game>
  </frame3>
  <jp>遊び方</jp>
  <screen id="home" w="320">
    <button name="relax" x="10"/>
    <button name="challenge" x="20"/>
  </screen>
</string>
)";

}  // namespace

TEST(Xml, ReadsTextsByPath) {
    XmlDoc doc = XmlDoc::parse(kTable);
    struct Case {
        const char* path;
        const char* expected;
    };
    // Paths start below the root, so "string/frame3" finds nothing. The first match wins ("Level",
    // not "second"), and empty path parts are skipped. White space is trimmed at the ends but kept
    // inside, and CDATA is not decoded, so &amp; stays as written.
    const std::vector<Case> cases = {
        {"frame3/game/level", "Level"},
        {"frame3/game/label", "Puzzle"},
        {"frame3/game/multi", "one\r\ntwo  three"},
        {"frame3/game/split", "leftright"},
        {"frame3/game/cdata", "<b>&amp;"},
        {"jp", "遊び方"},
        {"frame3//game/level", "Level"},
        {"frame3/game/missing", ""},
        {"nothing/at/all", ""},
        {"string/frame3", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(doc.text(c.path), c.expected) << c.path;
    EXPECT_TRUE(doc.has("frame3/game/level"));
    EXPECT_FALSE(doc.has("frame3/game/nope"));
    EXPECT_EQ(doc.rootName(), "string");
    // Names repeat, one for each child element.
    EXPECT_EQ(doc.childNames("frame3"), (std::vector<std::string>{"game", "game"}));
    // An empty path means the root itself.
    EXPECT_EQ(doc.childNames(""), (std::vector<std::string>{"frame3", "jp", "screen"}));
    EXPECT_EQ(doc.attr("screen", "w"), "320");
    EXPECT_EQ(doc.attr("screen", "h"), "");
}

TEST(Xml, NodesWalkElementsWithAttributesAndLines) {
    XmlNode screen = XmlDoc::parse(kTable).root().find("screen");  // the node keeps its document alive
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen.line(), 17);
    EXPECT_EQ(screen.attributes(), (std::vector<std::pair<std::string, std::string>>{{"id", "home"}, {"w", "320"}}));
    std::vector<XmlNode> buttons = screen.children();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[1].name(), "button");
    EXPECT_EQ(buttons[1].attr("name"), "challenge");
    EXPECT_EQ(buttons[1].line(), 19);
    EXPECT_TRUE(buttons[0].hasAttr("x"));
    // The second argument is returned when the attribute is missing.
    EXPECT_EQ(buttons[0].attr("y", "0"), "0");

    // The button exists but has no such child. The result is an empty node that can still be asked
    // for text, line and children.
    XmlNode none = screen.find("button/deeper");
    EXPECT_FALSE(none);
    EXPECT_EQ(none.text(), "");
    EXPECT_EQ(none.line(), 0);
    EXPECT_TRUE(none.children().empty());
    EXPECT_EQ(XmlDoc().text("a/b"), "");
}

TEST(Xml, RejectsMalformedTextWithLine) {
    struct Case {
        std::string text;
        int line;
    };
    const std::vector<Case> cases = {
        {"", 1},
        {"<!-- only a comment -->", 1},
        {"<a>\n<b>\n</a>", 3},
        {"<a>\n\n  <b x=1/></a>", 3},
        {"<a></a><b/>", 1},
        {"<a>&bogus;</a>\n", 0},
        {"plain text", 1},
    };
    for (const Case& c : cases) {
        try {
            XmlDoc d = XmlDoc::parse(c.text);
            // Unknown entities are kept as text by the parser; anything else must fail.
            EXPECT_EQ(c.line, 0) << c.text << " parsed, root " << d.rootName();
        } catch (const XmlError& e) {
            EXPECT_NE(c.line, 0) << c.text;
            EXPECT_EQ(e.line(), c.line) << c.text << ": " << e.what();
            // Searching back from position 0 matches only at the very start of the message.
            EXPECT_EQ(std::string(e.what()).rfind("XML: ", 0), 0u);
        }
    }
}

TEST(Xml, ShippedTablesParse) {
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    for (const char* f : {"xml/and-app-en.xml", "xml/and-app-ja.xml"}) {
        // Skipping leaves the whole test, not just this turn of the loop.
        if (!rt::files::appFileExists(f)) GTEST_SKIP() << f << " not shipped yet";
        XmlDoc doc = XmlDoc::parse(rt::files::readAppText(f));
        EXPECT_EQ(doc.rootName(), "string");
        // A missing path also gives empty text, so this checks that the entry exists as well.
        EXPECT_FALSE(doc.text("frame1/home/relax_button").empty()) << f;
    }
}
