// The touch-scrolled lists: tap against drag, the travel count and its clear timer, the
// opacity toggle of a chosen entry, scroll limits, the visible range, and the home
// scroller's extra height.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/Files.h"
#include "runtime/Harness.h"
#include "runtime/Stage.h"
#include "shell/BaseHome.h"
#include "shell/ButtonList.h"
#include "shell/ScrollPan.h"
#include "shell/ScrollPanMc.h"

namespace {

// Set during static initialisation, so the directory is in place before gtest runs a test. The
// comma operator drops the result of the call, and the constant exists to make the call happen.
const bool kAppDirSet = (rt::files::setAppDir(SLIDEOUT_APPDIR), true);

// An entry and its gap make a pitch of 55, so entry i starts at 55 * i inside the list. The scroll
// expectations below follow from this pitch and the frame height of 360.
constexpr double kEntryW = 290, kEntryH = 50, kGap = 5;
constexpr double kFrameX = 10, kFrameY = 58, kFrameW = 300, kFrameH = 360;

std::shared_ptr<rt::DisplayObject> entry(std::uint32_t color) {
    auto s = std::make_shared<rt::Sprite>();
    s->graphics().beginFill(color);
    s->graphics().drawRect(0, 0, kEntryW, kEntryH);
    s->graphics().endFill();
    return s;
}

// A list of n entries in a scroller placed as the selection scene places it.
struct ListFixture {
    explicit ListFixture(int n, double x = 5) {
        frame = h.stage().addChild(std::make_shared<rt::Sprite>());
        frame->setPosition(kFrameX, kFrameY);
        pan = frame->addChild(std::make_shared<ScrollPan>());
        std::vector<std::shared_ptr<rt::DisplayObject>> entries;
        for (int i = 0; i < n; ++i) entries.push_back(entry(0x3FA7D6 + std::uint32_t(i)));
        auto l = std::make_shared<ButtonList>();
        l->insertButtonV2(entries, x, kGap);
        list = l.get();
        // The handler captures this, so a fixture has to stay where it was built.
        list->addEventListener(ButtonList::ButtonSelectedEvent,
                               [this](rt::Event& e) { selected.push_back(int(e.data.asInt())); });
        // The list goes in before init, while the scroller still has its default width. The
        // centring test below depends on this order.
        pan->setButtonList(l);
        pan->init(nullptr, 0, 0, kFrameW, kFrameH);
        pan->begin();
    }
    // Stage point of the middle of entry i as the window shows it now.
    rt::Point entryCentre(int i) const {
        // The conversion includes the current scroll, so a point taken before a scroll no longer
        // hits the same entry after it.
        rt::Sprite* b = list->buttons()[i];
        return b->localToGlobal({kEntryW / 2, kEntryH / 2});
    }
    double windowY() const { return pan->window()->y; }

    rt::Harness h;
    rt::Sprite* frame = nullptr;
    ScrollPan* pan = nullptr;
    // Points into the scroller's list, so it must not be used once pan->end() has disposed of that
    // list.
    ButtonList* list = nullptr;
    std::vector<int> selected;
};

TEST(ScrollPan, ShortTravelSelectsTheEntryUnderTheFingerLongTravelNothing) {
    struct Case {
        double dx, dy;
        bool selects;
    };
    // Only vertical travel decides, and the limit is 10: nine units still choose the entry, ten do
    // not. The 40 units sideways stay inside the entry, whose middle is 145 from either edge.
    const Case cases[] = {
        {0, 0, true}, {0, -9, true}, {0, 9, true}, {0, -10, false}, {0, -30, false}, {40, 0, true}, {30, -12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy);
        ListFixture f(20);
        f.h.wait(10);
        // Moves the window from 0 to 100, which brings the top of entry 3 from 165 to 65 below the
        // frame's top. It has to come before the point is taken.
        if (c.dy > 0) f.pan->scrollIt(0, -100);  // room to drag downwards
        rt::Point p = f.entryCentre(3);
        f.h.drag(p.x, p.y, p.x + c.dx, p.y + c.dy, 250);
        if (c.selects) {
            ASSERT_EQ(f.selected.size(), 1u);
            EXPECT_EQ(f.selected[0], 3);
            EXPECT_EQ(f.list->idSelected(), 3);
        } else {
            EXPECT_TRUE(f.selected.empty());
        }
        EXPECT_EQ(f.pan->window()->x, 0) << "horizontal travel never scrolls";
        EXPECT_EQ(f.pan->moveX, c.dx);
        EXPECT_EQ(f.pan->moveY, c.dy);
    }
}

TEST(ScrollPan, TravelCountClearsAfterTheReleaseAndANewPressStartsFromZero) {
    ListFixture f(20);
    rt::Point p = f.entryCentre(2);
    f.h.drag(p.x, p.y, p.x, p.y - 40, 250);
    // The count is the distance without its sign: 40 for a drag of -40. The two waits place its
    // clearing between 190 and 210 ms after the drag.
    EXPECT_EQ(f.pan->moveCnt, 40);
    f.h.wait(190);
    EXPECT_EQ(f.pan->moveCnt, 40);
    f.h.wait(20);
    EXPECT_EQ(f.pan->moveCnt, 0);

    f.h.drag(p.x, p.y, p.x, p.y - 40, 250);
    f.h.wait(50);  // a tap while the clear of the drag is still pending
    // Taken after the drag, because the window has moved again. If the press did not reset the
    // count, the 40 left from the drag would turn this tap into a drag and nothing would be
    // selected.
    rt::Point q = f.entryCentre(5);
    f.h.tap(q.x, q.y);
    EXPECT_EQ(f.selected, std::vector<int>{5});
    EXPECT_TRUE(f.pan->busy) << "a press without a move stays busy";
}

TEST(ScrollPan, ChoosingTheSameEntryTwiceTogglesItsOpacity) {
    ListFixture f(4);
    rt::Point p = f.entryCentre(1);
    rt::Sprite* button = f.list->buttons()[1];
    EXPECT_EQ(button->alpha(), 1);
    f.h.tap(p.x, p.y);
    EXPECT_EQ(button->alpha(), 0.5);
    f.h.tap(p.x, p.y);
    EXPECT_EQ(button->alpha(), 1);
    EXPECT_EQ(f.selected, (std::vector<int>{1, 1}));
}

TEST(ScrollPan, DragFollowsTheFingerAndStopsAtTheEndsOfTheList) {
    ListFixture longList(20);
    // No gap follows the last entry: 20 * 55 - 5 = 1095. The furthest scroll is therefore 1095 -
    // 360 = 735.
    double panH = 20 * (kEntryH + kGap) - kGap;
    EXPECT_EQ(longList.pan->panHeight(), panH);
    rt::Point p = longList.entryCentre(4);
    longList.h.drag(p.x, p.y, p.x, p.y - 100, 300);
    EXPECT_EQ(longList.windowY(), 100);
    // Three drags of 330 on top of the first 100 would reach 1090, well past 735, so the limit is
    // what stops the window. The four drags back, 1320 in all, overshoot the top in the same way.
    longList.h.drag(160, 400, 160, 70, 300);
    longList.h.drag(160, 400, 160, 70, 300);
    longList.h.drag(160, 400, 160, 70, 300);
    EXPECT_EQ(longList.windowY(), panH - kFrameH) << "the last entry stops at the window's bottom";
    longList.h.drag(160, 70, 160, 400, 300);
    longList.h.drag(160, 70, 160, 400, 300);
    longList.h.drag(160, 70, 160, 400, 300);
    longList.h.drag(160, 70, 160, 400, 300);
    EXPECT_EQ(longList.windowY(), 0);

    // Three entries are 160 high and fit in the 360 of the frame, so neither direction may move
    // the window.
    ListFixture shortList(3);
    rt::Point q = shortList.entryCentre(0);
    shortList.h.drag(q.x, q.y, q.x, q.y + 60, 300);
    shortList.h.drag(q.x, q.y + 60, q.x, q.y - 60, 300);
    EXPECT_EQ(shortList.windowY(), 0);
}

TEST(ScrollPan, ListIsCentredInTheFrameWidthOfTheMomentItIsSet) {
    ListFixture f(3, 0);
    // (320 - 290) / 2 gives 15; the frame's own width of 300, known only from init on, would give
    // 5.
    EXPECT_EQ(f.list->x(), (320 - kEntryW) / 2) << "set before init: the default frame width 320";
}

TEST(ScrollPan, VisibleRange) {
    ScrollPan bare;
    EXPECT_EQ(bare.visual_idx(), -1);
    EXPECT_EQ(bare.visual_num(), 0);

    ListFixture f(20);
    EXPECT_EQ(f.pan->item_h(), kEntryH + kGap);
    EXPECT_EQ(f.pan->visual_idx(), 0);
    EXPECT_EQ(f.pan->visual_num(), 6);  // 360 / 55
    f.pan->scrollIt(0, -56);
    // With the window at 56, entry 1 starts at 55 and is already cut off, so the answer is entry 2
    // at 110.
    EXPECT_EQ(f.pan->visual_idx(), 2);  // the first entry whose top is in the window
    // A height of zero cannot be divided by, so both calls must answer as they do without a list.
    f.pan->setItem_h(0);
    EXPECT_EQ(f.pan->visual_idx(), -1);
    EXPECT_EQ(f.pan->visual_num(), 0);
}

TEST(ScrollPan, EndStopsThePressesAndDisposesTheList) {
    ListFixture f(5);
    // Taken before end(), since the lookup goes through the list that end() disposes of.
    rt::Point p = f.entryCentre(0);
    f.pan->end();
    EXPECT_EQ(f.pan->buttonList(), nullptr);
    f.h.tap(p.x, p.y);
    EXPECT_TRUE(f.selected.empty());
    EXPECT_FALSE(f.pan->busy);
}

TEST(ButtonList, EmptyEntriesGetTheDefaultPictureAndItsHeight) {
    rt::Harness h;
    ButtonList list;
    list.insertButtonV2({nullptr, nullptr}, 5, 5);
    EXPECT_EQ(list.item_h(), ButtonList::DEFAULT_ITEM_HEIGHT + 5);
    ASSERT_EQ(list.buttons().size(), 2u);
    EXPECT_EQ(list.buttons()[1]->y(), ButtonList::DEFAULT_BUTTON_H + 5);
    EXPECT_NE(list.buttons()[0]->getChildAt(0), nullptr);
}

TEST(ScrollPanMc, HomeCanBePushedUpTwentyFiveUnitsPastItsBottom) {
    rt::Harness h;
    auto pan = h.stage().addChild(std::make_shared<ScrollPanMc>());
    auto content = std::make_shared<rt::Sprite>();
    content->graphics().beginFill(0xFFF4E0);
    content->graphics().drawRect(0, 0, 320, 430);
    content->graphics().endFill();
    pan->setMc(content);
    pan->init(0, 0, 320, 430, 0);
    pan->begin();
    // 430 of content plus 25. With a view of 430 only those 25 can be scrolled, so the 300-unit
    // drag stops there.
    EXPECT_EQ(pan->panHeight(), 455);
    h.drag(160, 400, 160, 100, 300);
    EXPECT_EQ(pan->window()->y, 25);
    h.drag(160, 100, 160, 400, 300);
    EXPECT_EQ(pan->window()->y, 0);
    h.drag(160, 300, 250, 300, 300);
    EXPECT_EQ(pan->window()->x, 0);
}

}  // namespace
