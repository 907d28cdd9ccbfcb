// Checks the shipped content against what the code reads: string tables by the exact file names
// and element paths, screen layouts and their named controls, pictures and sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/Files.h"
#include "runtime/Xml.h"

namespace fs = std::filesystem;
using rt::XmlDoc;
using rt::XmlNode;

namespace {

// Loads the shipped text tables, layouts, pictures and sounds and measures them against lists and
// limits written out here, so renaming a text path or a control means changing both the content
// and these lists. XML mostly goes through load, which turns a parse error into a recorded failure
// and an empty document. Text paths and control paths are both slash-separated, and findControl
// walks the latter one name at a time. The layout and SVG tests walk their trees with an explicit
// stack of nodes still to visit. The tests share only the app directory, which is set again before
// each one, so their order does not matter.
class Content : public ::testing::Test {
protected:
    // SLIDEOUT_APPDIR has to be defined by the build. The directory scans further down start from
    // the same macro, so the files they find and the files read by relative name come from one
    // tree.
    void SetUp() override { rt::files::setAppDir(SLIDEOUT_APPDIR); }

    // Reports with ADD_FAILURE because the fatal ASSERT macros return without a value and cannot
    // be used in a function that returns one. The caller therefore carries on with an empty
    // document and has to assert on it before relying on its contents. Only XmlError is caught;
    // any other exception leaves the function.
    static XmlDoc load(const std::string& rel) {
        std::string text = rt::files::readAppText(rel);
        try {
            return XmlDoc::parse(text);
        } catch (const rt::XmlError& e) {
            ADD_FAILURE() << rel << " line " << e.line() << ": " << e.what();
            return XmlDoc();
        }
    }
};

// Keeps empty pieces, so n separators give n + 1 pieces: "a//b" gives "a", "" and "b", and an
// empty string gives one empty piece.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece has no separator after it. Without this push "window/title" would give only
    // "window".
    out.push_back(cur);
    return out;
}

// A missing attribute counts as 0, which is what makes the "greater than 0" size checks fail for
// it. A value that does not start with a number makes std::stod throw, while text after the number
// is ignored, so "10px" reads as 10.
double number(const XmlNode& n, const char* attr) { return std::stod(n.attr(attr, "0")); }

// ---------------------------------------------------------------- string tables

const std::vector<std::string> kAppPaths = {"twitter",
                                            "facebook",
                                            "frame1/how_to_play/title",
                                            "frame1/how_to_play/description",
                                            "frame1/home/description",
                                            "frame1/home/relax_button",
                                            "frame1/home/challenge_button",
                                            "frame1/home/continue_button",
                                            "frame1/home/relax_desc",
                                            "frame1/home/challenge_desc",
                                            "frame1/transfer/backup_button",
                                            "frame1/transfer/restore_button",
                                            "frame1/transfer/backup_title",
                                            "frame1/transfer/backup_working",
                                            "frame1/transfer/backup_done",
                                            "frame1/transfer/restore_title",
                                            "frame1/transfer/restore_prompt",
                                            "frame1/transfer/restore_ok",
                                            "frame1/transfer/restore_working",
                                            "frame1/transfer/restore_done",
                                            "frame1/transfer/coins_moved",
                                            "frame1/transfer/offline",
                                            "frame1/transfer/bad_code",
                                            "frame1/transfer/unknown_code",
                                            "frame1/transfer/spent_code",
                                            "frame1/transfer/expired_code",
                                            "frame1/transfer/too_many",
                                            "frame1/transfer/too_large",
                                            "frame1/transfer/failed",
                                            "frame3/game/level",
                                            "frame3/game/min",
                                            "frame3/game/best",
                                            "frame3/game/movement",
                                            "frame3/game/hint",
                                            "frame3/result/clear",
                                            "frame3/result/solved_num",
                                            "frame3/result/get_message",
                                            "frame3/result/coin_state",
                                            "frame3/result/score",
                                            "frame3/result/high_score",
                                            "frame3/result/total_score",
                                            "frame3/result/your_moves",
                                            "frame3/result/shortest",
                                            "frame3/result/watch_shortest",
                                            "frame3/game/moves_to_go",
                                            "frame3/game/moves_to_go_show",
                                            "reminder/title",
                                            "reminder/message",
                                            "reminder/ok_btn",
                                            "network_reminder/title",
                                            "network_reminder/message",
                                            "storage_error/message"};
// Looked up in the and-sliding tables. A path added here must have text in both the Japanese and
// the English file.
const std::vector<std::string> kSelectionPaths = {
    "select_stage/tutorial", "select_stage/level",      "select_stage/stage",      "select_stage/range",
    "select_stage/puzzle",   "select_stage/save_point", "level_easy_select/title", "subdiv_select/title",
    "puzzle_select/title",   "frame2_button/level",     "frame2_button/group"};
// Looked up in the and-accounting tables, again in both languages.
const std::vector<std::string> kCoinPaths = {
    "warning/title",         "warning/message",          "warning/coin_state",   "release_stage/title",
    "release_stage/message", "release_stage/coin_state", "release_stage/ok_btn", "hint/title",
    "hint/message",          "hint/what_coin",           "hint/coin_state",      "hint/ok_btn"};
// Looked up in the and-generic tables. Element names are matched as written, including the capital
// in Scorewindow.
const std::vector<std::string> kGenericPaths = {"clearwindow/btn_score_calc", "clearwindow/score_share",
                                                "Scorewindow/title", "Scorewindow/des1", "Scorewindow/des2"};
// Looked up in all five notice tables, so a new path needs text in five languages. "local" sits
// directly under the root and holds the language's own tag, such as "ja" or "zh_CN".
const std::vector<std::string> kNoticePaths = {"message/title", "message/box", "message/cancel", "local"};

TEST_F(Content, EveryTableHasEveryTextTheScreensRead) {
    // Points at one of the lists above instead of copying it, so the files of a kind are all held
    // to the same list. The lists are namespace constants and outlive the table.
    struct Table {
        std::string file;
        const std::vector<std::string>* paths;
    };
    // Ends up with 13 entries: four kinds in two languages, then five notice tables.
    std::vector<Table> tables;
    for (std::string lang : {"ja", "en"}) {
        // The loaders ask for these names exactly, double slash included.
        tables.push_back({"xml//and-app-" + lang + ".xml", &kAppPaths});
        tables.push_back({"xml//and-sliding-" + lang + ".xml", &kSelectionPaths});
        tables.push_back({"xml//and-accounting-" + lang + ".xml", &kCoinPaths});
        tables.push_back({"xml/and-generic-" + lang + ".xml", &kGenericPaths});
    }
    // Only the Japanese notice table has the "and-" prefix, so these names are spelled out and not
    // built from a language code as above.
    for (std::string file : {"xml//and-strings-ja.xml", "xml//strings-en.xml", "xml//strings-es.xml",
                             "xml//strings-ko.xml", "xml//strings-zh-CN.xml"})
        tables.push_back({file, &kNoticePaths});

    for (const Table& t : tables) {
        SCOPED_TRACE(t.file);
        // A fatal check leaves the whole test, so the tables after a missing file are not looked
        // at in that run.
        ASSERT_TRUE(rt::files::appFileExists(t.file));
        XmlDoc doc = load(t.file);
        ASSERT_FALSE(doc.empty());
        EXPECT_EQ(doc.rootName(), "string");
        // Not fatal, so one run lists every blank text of a table. An element that is there but
        // empty fails too.
        for (const std::string& path : *t.paths) EXPECT_NE(doc.text(path), "") << path;
    }
}

// Compares whole strings, so the kind of punctuation counts: the English notice title ends in a
// full-width exclamation mark and the Chinese one in a plain ASCII one. Rewording any of these
// labels in the content means changing it here as well.
TEST_F(Content, QuotedLabelsAreExact) {
    struct Case {
        const char* file;
        const char* path;
        const char* want;
    };
    const Case cases[] = {
        {"xml//and-app-en.xml", "frame1/how_to_play/title", "How To Play"},
        {"xml//and-app-ja.xml", "frame1/how_to_play/title", "遊び方"},
        {"xml//and-app-en.xml", "frame1/home/continue_button", "Continue"},
        {"xml//and-app-ja.xml", "frame1/home/continue_button", "前回の続きから"},
        {"xml//and-app-en.xml", "frame3/game/min", "Perfect Moves"},
        {"xml//and-app-ja.xml", "frame3/game/min", "最小手数"},
        {"xml//and-app-en.xml", "frame3/result/get_message", "Get"},  // "Get " loses its space
        {"xml//and-app-ja.xml", "frame3/result/get_message", "コインをゲット！"},
        {"xml//and-app-ja.xml", "frame3/result/score", "score"},
        {"xml//and-app-en.xml", "network_reminder/message", "Please try again in a good place of the radio waves."},
        {"xml//and-app-ja.xml", "network_reminder/message", "電波の良い所で再度試してください。"},
        {"xml//and-sliding-en.xml", "frame2_button/level", "LEVEL select"},
        {"xml//and-sliding-ja.xml", "frame2_button/group", "グループ 選択"},
        {"xml//and-accounting-en.xml", "hint/ok_btn", "Release at 30 coins"},
        {"xml//and-accounting-en.xml", "release_stage/ok_btn", "Release in 50Coins"},
        {"xml//and-accounting-ja.xml", "release_stage/title", "クイズ選択"},
        {"xml//and-accounting-ja.xml", "hint/what_coin", "コインとは?"},
        {"xml/and-generic-en.xml", "clearwindow/score_share", "Let's share the Score!"},
        {"xml//and-strings-ja.xml", "local", "ja"},
        {"xml//strings-en.xml", "message/title", "please try it！"},
        {"xml//strings-es.xml", "message/cancel", "cancelar"},
        {"xml//strings-ko.xml", "message/box", "다음에서 표시되지 않습니다"},
        {"xml//strings-zh-CN.xml", "local", "zh_CN"},
        {"xml//strings-zh-CN.xml", "message/title", "请试试吧!"},
    };
    // Each case loads its file afresh, so a file that does not parse reports the parse error once
    // for every case that names it.
    for (const Case& c : cases) EXPECT_EQ(load(c.file).text(c.path), c.want) << c.file << " " << c.path;
}

// Joins the pieces with numbers and nothing in between. "Puzzle" + "1" + "--" + "50" has to give
// "Puzzle1--50", so a stray space or a changed separator in either element shows up here.
TEST_F(Content, ListLabelsJoinWithoutSpaces) {
    for (auto [file, want] : {std::pair<const char*, const char*>{"xml//and-sliding-en.xml", "Puzzle1--50"},
                              {"xml//and-sliding-ja.xml", "パズル1～50"}}) {
        XmlDoc doc = load(file);
        EXPECT_EQ(doc.text("select_stage/stage") + "1" + doc.text("select_stage/range") + "50", want);
    }
    EXPECT_EQ(load("xml//and-sliding-en.xml").text("select_stage/level") + "1", "Level1");
    EXPECT_EQ(load("xml//and-sliding-ja.xml").text("select_stage/level") + "1", "レベル1");
}

TEST_F(Content, CoinExplanationHasJapaneseThenEnglishBlocks) {
    XmlDoc doc = load("xml/and-popcoin.xml");
    ASSERT_FALSE(doc.empty());
    // Only the first two children of the root are ever looked at, in this order.
    std::vector<XmlNode> blocks = doc.root().children();
    // Guards the indexing below; a file with fewer than two blocks would be read past the end of
    // the vector. Further blocks are allowed and ignored.
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].name(), "ja");
    EXPECT_EQ(blocks[1].name(), "en");
    for (const XmlNode& block : {blocks[0], blocks[1]}) {
        SCOPED_TRACE(block.name());
        for (const char* name :
             {"message", "des1_title", "des1_message1", "des1_message2", "des2_title", "des2_message1"})
            EXPECT_NE(block.child(name).text(), "") << name;
        // This element has to exist and yet be empty, so the node itself is tested first and its
        // text afterwards. It is kept out of the list above because that list demands text.
        ASSERT_TRUE(block.child("des2_message2"));
        EXPECT_EQ(block.child("des2_message2").text(), "");
    }
    EXPECT_EQ(blocks[0].child("des1_message1").text(), "ヒントを使う･･･30コイン");
    EXPECT_EQ(blocks[1].child("des2_title").text(), "Get the coins");
}

// Takes the share links apart as a browser would and checks that their values are percent-encoded,
// since a raw reserved character inside a value would change where the query is cut.
TEST_F(Content, ShareAddressesCarryTheirQueryKeys) {
    for (std::string lang : {"ja", "en"}) {
        XmlDoc doc = load("xml//and-app-" + lang + ".xml");
        std::string tw = doc.text("twitter");
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // prefix ends in '?', so the find('?') below is sure to succeed.
        ASSERT_EQ(tw.rfind("https://twitter.com/intent/tweet?", 0), 0u) << tw;
        std::set<std::string> keys;
        for (const std::string& kv : split(tw.substr(tw.find('?') + 1), '&')) {
            size_t eq = kv.find('=');
            // A raw '&' inside a value would split it, and the rest would usually arrive here as a
            // piece without '='. The check also keeps eq valid for the substr and the search that
            // follow.
            ASSERT_NE(eq, std::string::npos) << kv;
            keys.insert(kv.substr(0, eq));
            // The search starts at the '=' itself, which is not in the set, so in effect only the
            // value is examined. "[Slide Out]" has to be written %5BSlide%20Out%5D to pass.
            EXPECT_EQ(kv.find_first_of(" []/:?#", eq), std::string::npos) << "not percent-encoded: " << kv;
        }
        // Comparing whole sets catches a missing key as well as an extra one, whatever order they
        // come in.
        EXPECT_EQ(keys, (std::set<std::string>{"text", "url", "hashtags"}));
        EXPECT_NE(tw.find("text=%5BSlide%20Out%5D"), std::string::npos);
        // The expected prefix runs into the value of u, so the shared address must itself be an
        // encoded https one: %3A%2F%2F stands for "://".
        EXPECT_EQ(doc.text("facebook").rfind("https://www.facebook.com/sharer/sharer.php?u=https%3A%2F%2F", 0), 0u);
    }
}

// ---------------------------------------------------------------- layouts

const std::map<std::string, std::set<std::string>> kAllowedAttrs = {
    {"sprite", {"name", "x", "y", "alpha", "visible", "button"}},
    {"clip", {"name", "x", "y", "w", "h", "alpha", "visible", "button"}},
    {"image", {"name", "src", "x", "y", "w", "h", "alpha", "visible", "button"}},
    {"text", {"name", "x", "y", "w", "h", "alpha", "visible", "button", "size", "bold", "color", "align", "multiline"}},
    {"rect", {"name", "x", "y", "w", "h", "alpha", "visible", "button", "color", "radius"}},
};

// The controls the code looks up, as paths of names from the layout's top.
const std::map<std::string, std::vector<std::string>> kNamedControls = {
    {"splash.xml", {"bg", "logo", "title"}},
    {"howto.xml",
     {"mute_mc", "howToPlay", "howToPlay/title", "howToPlay/description", "gradientMask", "scroolPan", "playBtn"}},
    {"home_holder.xml", {"scrollPan", "scrollPan/bg0", "dammyMen"}},
    {"home.xml",
     {"relaxButton", "relaxButton/relaxButton", "challengeButton", "challengeButton/challengeButton", "startButton",
      "startButton/startButton", "playButton", "relaxDesc", "challengeDesc", "description", "moreButton", "aboutButton",
      "helpButton", "mute_mc", "backupButton", "backupButton/backupButton", "restoreButton",
      "restoreButton/restoreButton"}},
    {"network.xml", {"networkErrorWindow", "networkErrorWindow/titleTxt", "networkErrorWindow/messageTxt"}},
    {"selection.xml",
     {"scrollOutLine", "scrollOutLine/dbg_mc", "scrollOutLine/dbg_mc/dbg_frame", "stageSelect", "stageGoTopBtn",
      "stageLevelBtn", "stageLevelBtn/labelText", "stageGroupBtn", "stageGroupBtn/labelText", "textPager",
      "previousPageBtn", "nextPageBtn"}},
    {"select_frame.xml", {"dbg_mc", "dbg_mc/dbg_frame"}},
    {"home_banner.xml", {"outline", "dammyMen"}},
    {"entry_level.xml", {"levelText"}},
    {"entry_group.xml", {"levelText"}},
    {"entry_puzzle.xml", {"levelNumTxt", "thumNailBg", "lockMc", "checkMc", "star1", "star2", "star3", "starBg"}},
    {"game.xml",
     {"levelNumTxt", "movementNumTxt", "minMovesTxt", "bestTxt", "star1", "star2", "star3", "refreshLevelBtn",
      "undoBtn", "backtoLevelsBtn", "autoBtn", "autoBtn/hintTxt", "mute_mc"}},
    {"result.xml",
     {"clearTxt",
      "levelTxt",
      "movementTxt",
      "star1",
      "star2",
      "star3",
      "score",
      "highScore",
      "totalScore",
      "solvedNum",
      "getCoin",
      "coinState",
      "mcs",
      "mcsbg",
      "score_share",
      "nextButton",
      "homeButton",
      "twitterButton",
      "faceButton",
      "gameFeatBtn",
      "compareTxt",
      "watchButton",
      "watchButton/watchTxt"}},
    {"score_window.xml", {"title", "des1", "des2", "cancelBtn"}},
    {"dialog.xml",
     {"window", "window/title", "window/message", "window/coinState", "window/okBtn", "window/okBtn/btnTxt",
      "window/cancelBtn", "window/coinBtn", "window/coinBtn/btnTxt"}},
    {"popcoin.xml",
     {"message", "des1_title", "des1_message1", "des1_message2", "des2_title", "des2_message1", "des2_message2",
      "cancelBtn"}},
    {"notice.xml", {"mainText", "okText", "okButton", "cancelText", "cancelButton", "checkText", "check"}},
    {"webview.xml", {"backButton"}},
};

// Matches the name attribute, not the element's kind, and looks only at direct children. The first
// match in document order wins, and an empty node, which tests as false, means nothing was found.
XmlNode childNamed(const XmlNode& parent, const std::string& name) {
    for (const XmlNode& c : parent.children())
        if (c.attr("name") == name) return c;
    return XmlNode();
}

// Every name must be a direct child of the one before: "window/okBtn/btnTxt" goes from the root to
// window, to okBtn, to btnTxt. Wrapping a control in another sprite therefore breaks its path,
// even if it looks the same on screen. After a miss the walk goes on from an empty node, and
// callers test the result as a bool.
XmlNode findControl(const XmlNode& root, const std::string& path) {
    XmlNode n = root;
    for (const std::string& name : split(path, '/')) n = childNamed(n, name);
    return n;
}

// Width / height of an SVG from its root's width and height attributes; 0 when unknown.
double svgAspect(const std::string& rel) {
    // Parses directly because load is a protected member of the fixture and out of reach for a
    // free function. Malformed markup therefore throws XmlError out of here instead of being
    // recorded as a failure.
    XmlDoc doc = XmlDoc::parse(rt::files::readAppText(rel));
    // A missing height becomes 0 and the next line returns 0 for it, which avoids dividing by
    // zero. A width of 100 and a height of 50 give 2.
    double w = std::stod(doc.root().attr("width", "0")), h = std::stod(doc.root().attr("height", "0"));
    return h > 0 ? w / h : 0;
}

// Checks both ways: each layout found on disk must have an entry in kNamedControls, and each entry
// must have its file. A new layout therefore needs an entry there before this test passes.
TEST_F(Content, LayoutsUseKnownKindsAndExistingPicturesAndNameEveryControl) {
    // Collects the layouts met during the scan, for the comparison with kNamedControls after the
    // loop.
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(fs::path(SLIDEOUT_APPDIR) / "assets/ui")) {
        if (entry.path().extension() != ".xml") continue;
        const std::string file = entry.path().filename().string();
        SCOPED_TRACE(file);
        seen.insert(file);
        XmlDoc doc = load("assets/ui/" + file);
        ASSERT_FALSE(doc.empty());
        ASSERT_EQ(doc.rootName(), "layout");
        EXPECT_GT(number(doc.root(), "width"), 0);
        EXPECT_GT(number(doc.root(), "height"), 0);

        // Nodes still to visit. The last one is taken first, so failures within a file tend to
        // come from the bottom up; the line number in each message tells where to look.
        std::vector<XmlNode> todo = doc.root().children();
        while (!todo.empty()) {
            // Copied before pop_back, because a reference to back() would dangle once the entry is
            // removed.
            XmlNode n = todo.back();
            todo.pop_back();
            // Fatal because the next check reads kind->second, which an unknown kind does not
            // have.
            auto kind = kAllowedAttrs.find(n.name());
            ASSERT_NE(kind, kAllowedAttrs.end()) << "line " << n.line() << ": unknown kind " << n.name();
            for (const auto& [attr, value] : n.attributes())
                EXPECT_TRUE(kind->second.count(attr)) << "line " << n.line() << ": " << attr;
            // Gathers what the node draws: one source for an image, one per frame for a clip, none
            // for the other kinds.
            std::vector<std::string> pictures;
            if (n.name() == "image") pictures.push_back(n.attr("src"));
            if (n.name() == "clip") {
                // Frames are dealt with here and never put on the stack. kAllowedAttrs has no
                // entry for "frame", so visiting one as a node would fail as an unknown kind.
                for (const XmlNode& f : n.children()) {
                    EXPECT_EQ(f.name(), "frame") << "line " << f.line();
                    pictures.push_back(f.attr("src"));
                }
                EXPECT_FALSE(pictures.empty()) << "line " << n.line();
                // Clips with either of these names need exactly two frames, where other clips need
                // at least one.
                if (n.attr("name") == "mute_mc" || n.attr("name") == "check") {
                    EXPECT_EQ(pictures.size(), 2u);
                }
            }
            for (const std::string& src : pictures) {
                ASSERT_TRUE(rt::files::appFileExists(src)) << "line " << n.line() << ": " << src;
                // Pictures keep their proportions when rasterised, so the box must match them.
                if (src.size() > 4 && src.substr(src.size() - 4) == ".svg") {
                    double box = number(n, "w") / number(n, "h");
                    // The tolerance is 2% of the box's own ratio. A box of 120 by 40 has ratio 3,
                    // so the picture's may lie between 2.94 and 3.06.
                    EXPECT_NEAR(box, svgAspect(src), 0.02 * box) << "line " << n.line() << ": " << src;
                }
            }
            // Sprites are the only kind whose children are visited as controls; a clip's children
            // were handled above as frames.
            if (n.name() == "sprite")
                for (const XmlNode& c : n.children()) todo.push_back(c);
        }

        auto named = kNamedControls.find(file);
        ASSERT_NE(named, kNamedControls.end()) << "layout without a list of its controls";
        for (const std::string& path : named->second) EXPECT_TRUE(findControl(doc.root(), path)) << path;
    }
    // The other half of the comparison: a layout that was deleted or renamed while its list stayed
    // behind is reported here.
    for (const auto& [file, names] : kNamedControls) EXPECT_TRUE(seen.count(file)) << file << " missing";
}

// ---------------------------------------------------------------- pictures

TEST_F(Content, SvgPicturesUseOnlyWhatTheRasteriserDraws) {
    // Element names that must not appear at any depth. SVG names are case-sensitive, so clipPath
    // and foreignObject need their capitals.
    const std::set<std::string> unsupported = {"text",     "filter", "use",   "pattern",      "mask",
                                               "clipPath", "image",  "style", "foreignObject"};
    int count = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(SLIDEOUT_APPDIR) / "assets/ui")) {
        if (entry.path().extension() != ".svg") continue;
        // The scan yields full paths, while load expects names relative to the app directory, so
        // the relative name is put together again here.
        const std::string rel = "assets/ui/" + entry.path().filename().string();
        SCOPED_TRACE(rel);
        ++count;
        XmlDoc doc = load(rel);
        ASSERT_EQ(doc.rootName(), "svg");
        EXPECT_GT(svgAspect(rel), 0);
        EXPECT_TRUE(doc.root().hasAttr("viewBox"));
        std::vector<XmlNode> todo = doc.root().children();
        // Unlike the layout walk this goes into the children of every node, since an unsupported
        // element may sit inside groups or definitions.
        while (!todo.empty()) {
            XmlNode n = todo.back();
            todo.pop_back();
            EXPECT_FALSE(unsupported.count(n.name())) << "line " << n.line() << ": " << n.name();
            if (n.name() == "linearGradient" || n.name() == "radialGradient") {
                // Bare fractions as gradient coordinates render as a flat colour.
                bool userSpace = n.attr("gradientUnits") == "userSpaceOnUse";
                // Applies only to gradients not in userSpaceOnUse and to attributes that are
                // present: x2="100%" passes and x2="1" fails. With userSpaceOnUse plain numbers
                // are accepted.
                for (const char* a : {"x1", "y1", "x2", "y2", "cx", "cy", "r", "fx", "fy"})
                    if (n.hasAttr(a) && !userSpace) {
                        EXPECT_EQ(n.attr(a).back(), '%') << "line " << n.line() << ": " << a;
                    }
            }
            for (const XmlNode& c : n.children()) todo.push_back(c);
        }
    }
    // Without this the test would pass with nothing checked if the directory held no SVG files.
    EXPECT_GT(count, 0);
}

// Compares each picture's root width and height with the cells its block covers. The bounds come
// in pairs, lower inclusive and upper exclusive, for each direction.
TEST_F(Content, BlockPicturesFitTheirCells) {
    // A block L cells long is drawn at least (L - 1) x 50 and under L x 50 along its axis and under
    // 50 across, so that its far edge floors to its last cell and its axis shows in its shape.
    struct Case {
        const char* file;
        int cellsAcross;
        int cellsDown;
        // Side of one cell: 50 for the full-size blocks and 10 for the thumbnails, so one set of
        // bounds serves both.
        int cell;
    };
    const Case cases[] = {
        {"assets/ui/block_1.svg", 2, 1, 50},       {"assets/ui/block_2.svg", 3, 1, 50},
        {"assets/ui/block_4.svg", 1, 2, 50},       {"assets/ui/block_5.svg", 1, 3, 50},
        {"assets/ui/block_7.svg", 2, 1, 50},       {"assets/ui/thumb_block_1.svg", 2, 1, 10},
        {"assets/ui/thumb_block_2.svg", 3, 1, 10}, {"assets/ui/thumb_block_4.svg", 1, 2, 10},
        {"assets/ui/thumb_block_5.svg", 1, 3, 10}, {"assets/ui/thumb_block_7.svg", 2, 1, 10},
    };
    for (const Case& c : cases) {
        XmlNode root = load(c.file).root();
        double w = number(root, "width"), h = number(root, "height");
        // For block_2, three cells across and one down, the width must lie in 100 to under 150 and
        // the height in 0 to under 50. The side that is one cell wide has a lower bound of 0, so
        // only its upper bound matters.
        EXPECT_GE(w, (c.cellsAcross - 1) * c.cell) << c.file;
        // Strictly less, because of the flooring: 149 / 50 floors to 2, the last of cells 0 to 2,
        // while 150 / 50 would already give cell 3.
        EXPECT_LT(w, c.cellsAcross * c.cell) << c.file;
        EXPECT_GE(h, (c.cellsDown - 1) * c.cell) << c.file;
        EXPECT_LT(h, c.cellsDown * c.cell) << c.file;
        // Both sides are yes-or-no values: a block lying across must be wider than high, and an
        // upright one such as block_4 must not be.
        EXPECT_EQ(w > h, c.cellsAcross > c.cellsDown) << c.file;
    }
}

// Reads four bytes with the highest first, the order PNG uses. Each byte is widened to uint32_t
// before shifting, since a byte of 0x80 or more shifted by 24 would not fit a signed int. Bytes 00
// 00 00 18 give 24. There is no bounds check, so the caller must know that at + 3 is inside the
// buffer.
uint32_t be32(const rt::Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

TEST_F(Content, FixedPathPicturesArePngsWithAlpha) {
    const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    struct Case {
        const char* file;
        // One number serves for width and height, so these pictures have to be square.
        uint32_t size;
    };
    for (const Case& c : {Case{"rdata/img/up.png", 24}, Case{"rdata/img/left.png", 24}, Case{"rdata/img/right.png", 24},
                          Case{"rdata/img/down.png", 24}, Case{"assets/ad_close.png", 40}}) {
        SCOPED_TRACE(c.file);
        rt::Bytes b = rt::files::readApp(c.file);
        // 33 bytes are the 8-byte signature and the complete 25-byte IHDR chunk. Being longer than
        // that puts every fixed offset used below inside the buffer.
        ASSERT_GT(b.size(), 33u);
        EXPECT_TRUE(std::equal(sig, sig + 8, b.begin()));
        // The chunk's type follows the signature and a 4-byte length, hence offset 12; its data,
        // beginning with the width, starts at 16.
        EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
        EXPECT_EQ(be32(b, 16), c.size);  // width
        EXPECT_EQ(be32(b, 20), c.size);  // height
        EXPECT_EQ(b[24], 8);             // bits per channel
        EXPECT_EQ(b[25], 6);             // RGBA
    }
}

// ---------------------------------------------------------------- sounds

TEST_F(Content, SoundsAreShortGentleMonoWavs) {
    for (const char* file : {"assets/sound/click.wav", "assets/sound/move.wav", "assets/sound/clear.wav"}) {
        SCOPED_TRACE(file);
        rt::Bytes b = rt::files::readApp(file);
        // 44 is the size of the plain WAV header: 12 bytes of RIFF header, 24 for a basic format
        // chunk and 8 for the data chunk's header.
        ASSERT_GE(b.size(), 44u);
        // WAV numbers have their lowest byte first, the reverse of be32 above. Bytes 22 56 give
        // 0x5622, which is 22050.
        auto le16 = [&](size_t at) { return int(b[at]) | int(b[at + 1]) << 8; };
        auto le32 = [&](size_t at) { return uint32_t(le16(at)) | uint32_t(le16(at + 2)) << 16; };
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
        // The chunks start after "RIFF", the size and "WAVE", 12 bytes in. dataSize stays 0 until
        // a data chunk is met, so the check after the loop also catches a file without one.
        size_t at = 12, dataAt = 0, dataSize = 0;
        bool fmt = false;
        // Walks chunk by chunk instead of assuming fixed places, so extra chunks before or between
        // the two of interest do no harm. It stops when fewer than the 8 bytes of a chunk header
        // are left.
        while (at + 8 <= b.size()) {
            std::string id(b.begin() + at, b.begin() + at + 4);
            uint32_t size = le32(at + 4);
            // The id is always four characters, so the trailing space belongs to it. The offsets
            // below count from the start of the chunk, with its 8-byte header included.
            if (id == "fmt ") {
                fmt = true;
                EXPECT_EQ(le16(at + 8), 1);        // PCM
                EXPECT_EQ(le16(at + 10), 1);       // mono
                EXPECT_EQ(le32(at + 12), 22050u);  // sample rate
                EXPECT_EQ(le16(at + 22), 16);      // bits per sample
            } else if (id == "data") {
                dataAt = at + 8;
                dataSize = size;
            }
            // Chunks are padded to an even length, and the padding byte is not counted in their
            // size: a size of 5 takes 8 + 5 + 1 = 14 bytes. Leaving it out would put the next id
            // one byte off.
            at += 8 + size + (size & 1);
        }
        ASSERT_TRUE(fmt);
        ASSERT_GT(dataSize, 0u);
        // Fatal because the sample loop below indexes up to this end; a cut file must stop here.
        ASSERT_LE(dataAt + dataSize, b.size());
        // Each mono 16-bit sample takes two bytes, so dataSize / 2 is the number of samples, and
        // 22050 of them make one second.
        EXPECT_LT(dataSize / 2, 22050u);  // under a second
        int peak = 0;
        // The cast to int16_t brings back the sign, so bytes FF FF count as -1 and not 65535.
        // Widening to int before abs matters for -32768, whose positive value does not fit 16
        // bits. The condition on i + 1 leaves out an odd last byte.
        for (size_t i = dataAt; i + 1 < dataAt + dataSize; i += 2)
            peak = std::max(peak, std::abs(int(int16_t(le16(i)))));
        // Integer division makes the limits 3276 and 16383, both excluded, so the loudest sample
        // has to lie between 3277 and 16382.
        EXPECT_GT(peak, 32767 / 10);  // audible
        EXPECT_LT(peak, 32767 / 2);   // gentle
    }
}

}  // namespace
