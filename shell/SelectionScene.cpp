/*
 * Leads the player through three lists shown in the same frame: levels, groups, then puzzles.
 * setup2() loads the save data and opens the first list over a chain of short timers. The entries
 * are pictures taken from a template clip that is redrawn for each one, and the list reports a tap
 * as an index, which a handler stores in LevelManager before it closes that list and opens the
 * next. The screen state in StateMgr decides which buttons appear, what gets closed and where the
 * back key leads. A locked puzzle opens a purchase offer in place of the game.
 */
#include "shell/SelectionScene.h"

#include <algorithm>
#include <exception>

#include "coins/PopCoinWindow.h"
#include "coins/ReleaseStage.h"
#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "runtime/Files.h"
#include "runtime/Image.h"
#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "shell/BlockPanel.h"
#include "shell/ButtonList.h"
#include "shell/base/Effect.h"
#include "shell/MainController.h"
#include "shell/ScrollPan.h"
#include "shell/base/StateMgr.h"
#include "shell/base/Static.h"
#include "shell/Util.h"

namespace {

constexpr const char* kLayout = "assets/ui/selection.xml";
constexpr const char* kResumeButton = "savePointBtn";
const char* const kPager[] = {"textPager", "previousPageBtn", "nextPageBtn"};
const char* const kStars[] = {"star1", "star2", "star3"};

std::shared_ptr<rt::Sprite> loadClip(const char* file, const char* name) {
    std::shared_ptr<rt::Sprite> clip = rt::loadLayout(file);
    clip->setName(name);
    return clip;
}

// A null holder, a missing field or one that is not a text field is passed over without a word, so
// callers can hand in the result of a cast unchecked.
void setFieldText(rt::DisplayObjectContainer* holder, const std::string& name, const std::string& text) {
    if (!holder) return;
    if (auto* t = dynamic_cast<rt::TextField*>(holder->findByName(name))) t->setText(text);
}

const rt::XmlDoc& table() { return Static::slidingXml; }

// Throws, naming the file, unless each named picture of the layout is there and can be drawn.
void requirePictures(const rt::DisplayObjectContainer& root, const std::string& layout,
                     std::initializer_list<const char*> names) {
    for (const char* name : names) {
        auto* picture = dynamic_cast<const rt::Picture*>(root.getChildByName(name));
        if (!picture) throw std::runtime_error(layout + ": the picture \"" + name + "\" is missing");
        const std::string& src = picture->source().src;
        // A picture without a positive natural size counts as unreadable, so a damaged file is
        // caught here and not as a blank mark in the list.
        auto [w, h] = rt::image::naturalSize(src);
        if (w <= 0 || h <= 0) throw std::runtime_error(src + ": the picture cannot be read");
    }
}

}  // namespace

SelectionScene::SelectionScene(MainController& main) : Scene(main, SceneId::Selection) {
    setName("selectionScene");
    layer_ = addChild(rt::loadLayout(kLayout));
    scrollOutLine_ = dynamic_cast<rt::Sprite*>(layer_->getChildByName("scrollOutLine"));
    if (!scrollOutLine_) throw std::runtime_error(std::string(kLayout) + ": the frame \"scrollOutLine\" is missing");
    requirePictures(*layer_, kLayout, {"listCard"});
    levelButton_ = loadClip("assets/ui/entry_level.xml", "LevelButtonV2");
    subdivButton_ = loadClip("assets/ui/entry_group.xml", "LevelSubdivButton");
    selectLevel_ = loadClip("assets/ui/entry_puzzle.xml", "selectLevelMc2");
    // The marks say which puzzles are open and solved: without them the list misleads.
    requirePictures(*selectLevel_, "assets/ui/entry_puzzle.xml", {"lockMc", "checkMc", "star1", "star2", "star3"});
    for (const char* name : {"levelNumTxt", "thumNailBg"})
        if (!selectLevel_->getChildByName(name))
            throw std::runtime_error(std::string("assets/ui/entry_puzzle.xml: \"") + name + "\" is missing");
    // Every list's window; read here so that a broken one stops the scene before it shows.
    std::make_shared<ScrollPan>();
    blockPanel_ = std::make_unique<BlockPanel>();
    // Hidden until a list is open; arm() and showResumeButton() bring back the ones that fit it.
    for (const char* name : {"stageGoTopBtn", "stageLevelBtn", "stageGroupBtn", kResumeButton})
        if (rt::DisplayObject* o = control(name)) o->setVisible(false);
}

SelectionScene::~SelectionScene() {
    for (rt::TimerId id : timers_) rt::clearTimeout(id);
}

rt::DisplayObject* SelectionScene::control(const std::string& name) const { return layer_->getChildByName(name); }

// Runs a step later, unless the scene has gone by then. Errors are caught here because the step
// runs from the loop, outside any try block of the code that scheduled it: file and layout errors
// are shown to the player as an installation fault, others are only logged.
void SelectionScene::after(double ms, std::function<void()> fn) {
    std::weak_ptr<const void> alive = lifetime().token();
    // Forgets the ids of timers that have already run, so the vector does not grow with every
    // step.
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [](rt::TimerId t) { return !rt::Loop::instance().timeoutPending(t); }),
                  timers_.end());
    timers_.push_back(rt::setTimeout(
        [this, alive, fn = std::move(fn)] {
            // Tested before anything else, as both fn and this belong to a scene that may no
            // longer exist.
            if (alive.expired()) return;
            try {
                fn();
            } catch (const rt::FileError& e) {
                main().showInstallFault(e.what());
            } catch (const rt::LayoutError& e) {
                main().showInstallFault(e.what());
            } catch (const std::exception& e) {
                rt::log::warn(std::string("selection: ") + e.what());
            }
        },
        ms));
}

// Page counting is optional: without the hook nothing happens, and an error in it is logged so
// that the list still opens.
void SelectionScene::pageView(const std::string& page) {
    try {
        if (main().services().pageView) main().services().pageView(page);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("page view: ") + e.what());
    }
}

// ---------------------------------------------------------------- set-up

void SelectionScene::setup2() {
    // The key source lies outside the scene, so the id is kept for removeFrame2() to take the
    // listener off when the scene is left.
    keyBackListener_ = main().services().keyBackSource().addEventListener(
        "keyBack", [this](rt::Event&) { onKeyBackFrame2(); }, lifetime());
    initUiOnFrame2();
    try {
        // Each step schedules the next. The save data is loaded after LOAD_SAVE_DELAY_MS, since
        // the lists read locks and results from it; the way back to the puzzle list then takes two
        // more step delays, the level list three.
        after(LOAD_SAVE_DELAY_MS, [this] {
            LevelManager::instance().loadSaveData();
            after(STEP_DELAY_MS, [this] {
                after(STEP_DELAY_MS, [this] {
                    StateMgr& state = StateMgr::instance();
                    // A waiting command together with the puzzle state asks for the puzzle list
                    // directly, using the level and group still held by LevelManager. The command
                    // is cleared here, so it takes effect once.
                    if (state.screenSt() == StateMgr::SCRN_ST_SEL_Q && state.screenCmd() == StateMgr::SCRN_CMD_WAIT) {
                        state.setScreenCmd(StateMgr::SCRN_CMD_NULL);
                        showLevelIdSel();
                    } else {
                        after(STEP_DELAY_MS, [this] { showLevelEasySel(); });
                    }
                });
            });
        });
    } catch (const std::exception& e) {
        rt::log::warn(std::string("selection set-up: ") + e.what());
    }
}

void SelectionScene::initUiOnFrame2() {
    if (rt::DisplayObject* dbg = scrollOutLine_->getChildByName("dbg_mc")) dbg->setAlpha(0);
    closeButtonOnFrame2();
    hidePager();
    setFieldText(dynamic_cast<rt::DisplayObjectContainer*>(control("stageLevelBtn")), "labelText",
                 table().text("frame2_button/level"));
    setFieldText(dynamic_cast<rt::DisplayObjectContainer*>(control("stageGroupBtn")), "labelText",
                 table().text("frame2_button/group"));
    setFieldText(dynamic_cast<rt::DisplayObjectContainer*>(control(kResumeButton)), "labelText",
                 table().text("select_stage/save_point"));
}

void SelectionScene::hidePager() {
    for (const char* name : kPager)
        if (rt::DisplayObject* o = control(name)) o->setVisible(false);
}

// ---------------------------------------------------------------- lists

std::shared_ptr<ScrollPan> SelectionScene::makeScroller(double& w, double& h) {
    // Measured before the scroller becomes a child of the frame, whose size would then include it.
    w = scrollOutLine_->width();
    h = scrollOutLine_->height();
    auto pan = std::make_shared<ScrollPan>();
    pan->setPosition(0, 0);
    scrollOutLine_->addChild(pan);
    return pan;
}

// Common end of the three lists: builds the buttons, links taps to the handler and starts the
// scrolling.
void SelectionScene::fillList(ScrollPan& pan, const std::vector<std::shared_ptr<rt::DisplayObject>>& entries, double x,
                              double w, double h, Handler handler) {
    auto list = std::make_shared<ButtonList>();
    list->insertButtonV2(entries, x, LIST_GAP);
    // The listener holds a plain pointer because the list owns the listener: a shared pointer in
    // it would keep the list alive for good.
    ButtonList* raw = list.get();
    list->addEventListener(
        ButtonList::ButtonSelectedEvent, [this, raw, handler](rt::Event&) { (this->*handler)(raw->idSelected()); },
        lifetime());
    // The list goes in before init(), which measures the panel to learn how far it can scroll;
    // with the panel still empty there would be nothing to scroll.
    pan.setButtonList(list);
    pan.init(scrollOutLine_->getChildByName("dbg_mc"), 0, 0, w, h);
    pan.begin();
}

void SelectionScene::showLevelEasySel() {
    pageView("/LEVEL_SEL");
    setLevelEasyTitle();
    // The state has to be set before openButtonOnFrame2(), which chooses the buttons by it.
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_SEL_EASY);
    Static::screenName = Static::SCREEN_NAME_LEVELG_SEL;
    openButtonOnFrame2();

    double w = 0, h = 0;
    scrollPanEasy_ = makeScroller(w, h);
    std::vector<std::shared_ptr<rt::DisplayObject>> entries;
    entryLabels_.clear();
    // The tap handler stores the entry's index as the level itself, so this loop has to start at
    // level 0, the tutorial, for the two to agree.
    for (int i = LevelManager::EASY_MIN; i <= LevelManager::levelEasyMax(); ++i) {
        std::string label =
            i == 0 ? table().text("select_stage/tutorial") : table().text("select_stage/level") + std::to_string(i);
        entryLabels_.push_back(label);
        setFieldText(levelButton_.get(), "levelText", label);
        // The picture is taken before the next round overwrites the template's text.
        entries.push_back(Util::getDisplayObjectImage(*levelButton_));
    }
    fillList(*scrollPanEasy_, entries, 5, w, h, &SelectionScene::onSelectLevelEasyEvent);
}

void SelectionScene::showLevelSubdivSel() {
    pageView("/GROUP_SEL");
    setSubdivSelectTitle();
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_SEL_SUBDIV);
    openButtonOnFrame2();

    double w = 0, h = 0;
    scrollPanSubdiv_ = makeScroller(w, h);
    std::vector<std::shared_ptr<rt::DisplayObject>> entries;
    entryLabels_.clear();
    for (const SubdivRecord& g : LevelManager::instance().subdivAr()) {
        // A group is labelled by its bounds: id0 = 1 and id2 = 20 give the stage word, 1, the
        // range word and 20.
        entryLabels_.push_back(table().text("select_stage/stage") + std::to_string(g.id0) +
                               table().text("select_stage/range") + std::to_string(g.id2));
        setFieldText(subdivButton_.get(), "levelText", entryLabels_.back());
        entries.push_back(Util::getDisplayObjectImage(*subdivButton_));
    }
    fillList(*scrollPanSubdiv_, entries, 5, w, h, &SelectionScene::onSelectLevelSubdivEvent);
}

void SelectionScene::showLevelIdSel() {
    pageView("/PUZZLE_SEL");
    setPuzzleSelectTitle();
    main().stageNum = LevelManager::levelEasy();
    addLevelIdListSelFormV2();
    // Set after the list is built but before the buttons, which depend on it.
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_SEL_Q);
    Static::screenName = Static::SCREEN_NAME_LEVEL_SEL;
    openButtonOnFrame2();
}

void SelectionScene::addLevelIdListSelFormV2() {
    try {
        hidePager();
    } catch (const std::exception&) {}
    double w = 0, h = 0;
    scrollPanLevelId_ = makeScroller(w, h);
    entryLabels_.clear();
    initLevelButton();
    // Builds the records of the chosen level and group, which puzzleEntries() then reads. If there
    // are none, the scroller stays empty and the buttons still appear.
    LevelManager::instance().makeLevelIdSelArray();
    if (!LevelManager::instance().levelIdSelAr()) return;
    fillList(*scrollPanLevelId_, puzzleEntries(), 0, w, h, &SelectionScene::onLevelIdSelectedEvent);
}

// Entry i stands for record i, and the tap handler relies on that order when it looks up the lock
// and the puzzle id by index.
std::vector<std::shared_ptr<rt::DisplayObject>> SelectionScene::puzzleEntries() {
    std::vector<std::shared_ptr<rt::DisplayObject>> entries;
    const auto& records = LevelManager::instance().levelIdSelAr();
    if (!records) return entries;
    entryLabels_.clear();
    for (int i = 0; i < int(records->size()); ++i) {
        drawPuzzleEntry(i);
        entryLabels_.push_back(table().text("select_stage/puzzle") +
                               std::to_string((*records)[std::size_t(i)].mode_level_id));
        entries.push_back(Util::getDisplayObjectImage(*selectLevel_));
    }
    return entries;
}

// Prepares the shared puzzle template before a list is drawn. The lock and the three stars are set
// again by drawPuzzleEntry() for each puzzle, so of these marks only starBg keeps what is chosen
// here: hidden in relax mode, shown otherwise.
void SelectionScene::initLevelButton() {
    rt::Sprite& clip = *selectLevel_;
    clip.setScale(1);
    clip.setPosition(0, 0);
    clip.setButtonMode(true);
    clip.setUseHandCursor(true);
    if (rt::DisplayObject* t = clip.getChildByName("levelNumTxt")) {
        t->setVisible(true);
        t->setMouseEnabled(false);
    }
    bool relax = LevelManager::levelMode() == LevelManager::LEVEL_MODE_RELAX;
    if (relax)
        if (rt::DisplayObject* lock = clip.getChildByName("lockMc")) lock->setVisible(false);
    for (const char* name : {"star1", "star2", "star3", "starBg"})
        if (rt::DisplayObject* o = clip.getChildByName(name)) o->setVisible(!relax);
}

// Draws puzzle i into the shared template; the caller takes the picture. The template still shows
// the previous puzzle, so every mark is set whichever way the result goes. An index outside the
// records leaves it untouched.
void SelectionScene::drawPuzzleEntry(int i) {
    LevelManager& lm = LevelManager::instance();
    const auto& records = lm.levelIdSelAr();
    if (!records || i < 0 || i >= int(records->size())) return;
    const LevelIdSelRecord& rec = (*records)[std::size_t(i)];
    const std::string mode = LevelManager::levelMode();
    const int easy = LevelManager::levelEasy(), subdiv = LevelManager::levelSubdiv();
    rt::Sprite& clip = *selectLevel_;

    int id = lm.get_id(mode, easy, subdiv, i);
    bool open = lm.getLockStatEx(mode, easy, subdiv, i);
    if (rt::DisplayObject* lock = clip.getChildByName("lockMc")) lock->setVisible(!open);
    for (const char* name : kStars)
        if (rt::DisplayObject* star = clip.getChildByName(name)) star->setVisible(false);
    rt::DisplayObject* check = clip.getChildByName("checkMc");
    // A step count other than UNSOLVED_MOVES means the puzzle has been solved, which earns the
    // check mark and its stars.
    if (lm.getMoveStepNum(id) != UNSOLVED_MOVES) {
        if (check) check->setVisible(true);
        int stars = lm.getStarNum(mode, id);
        // With 2 stars the tests are 2 >= 1, 2 >= 2 and 2 >= 3, so the first two show and the
        // third stays hidden.
        for (int s = 0; s < 3; ++s)
            if (rt::DisplayObject* star = clip.getChildByName(kStars[s])) star->setVisible(stars >= s + 1);
    } else if (check) {
        check->setVisible(false);
    }
    setFieldText(&clip, "levelNumTxt", table().text("select_stage/puzzle") + std::to_string(rec.mode_level_id));
    if (auto* area = dynamic_cast<rt::DisplayObjectContainer*>(clip.getChildByName("thumNailBg"))) {
        // The last puzzle's thumbnail is removed first, or they would pile up in the template.
        if (rt::DisplayObject* old = area->getChildByName("thumbnail")) area->removeChild(old);
        std::shared_ptr<rt::Bitmap> thumb = blockPanel_->takeLevelBitmap(rec.level_id, 0, 0);
        thumb->setName("thumbnail");
        thumb->setPosition(0, 0);
        area->addChild(thumb);
    }
}

void SelectionScene::onSelectLevelEasyEvent(int index) {
    Effect::click();
    LevelManager::setLevelEasy(index);
    // The old list is closed before the next opens, because closing also takes down the buttons
    // and would hide those of the new list.
    closeSelectEasy();
    showLevelSubdivSel();
}

void SelectionScene::onSelectLevelSubdivEvent(int index) {
    Effect::click();
    LevelManager::setLevelSubdiv(index);
    closeSelectSubdiv();
    showLevelIdSel();
}

// Starts an open puzzle or makes the offer for a locked one. While an offer is up, taps on the
// list are ignored.
void SelectionScene::onLevelIdSelectedEvent(int index) {
    LevelManager& lm = LevelManager::instance();
    if (releaseStage_) return;
    // The second tap of a double tap that closed the offer lands on the list: it does nothing.
    if (rt::Loop::instance().now() - releaseClosedAt_ < RELEASE_REARM_MS) return;
    if (!lm.getLockStatEx(LevelManager::levelMode(), LevelManager::levelEasy(), LevelManager::levelSubdiv(), index)) {
        offerRelease(index);
        return;
    }
    closeSelectLevelId();
    // Stored before startGame(), which asks LevelManager for the level id to play.
    LevelManager::setLeveIdlSelIdx(index);
    startGame();
}

// Opens the purchase offer over the list, which stays in place beneath it. A negative id means the
// index names no puzzle, and an offer already open is not doubled.
void SelectionScene::offerRelease(int index) {
    LevelManager& lm = LevelManager::instance();
    const int id = lm.get_id(LevelManager::levelMode(), LevelManager::levelEasy(), LevelManager::levelSubdiv(), index);
    if (id < 0 || releaseStage_) return;
    auto offer = std::make_shared<ReleaseStage>();
    if (offer->WASTE_COIN <= 0) {
        // Without a price there is nothing to offer: the wallet's menu lacks the item.
        rt::log::warn("selection: no price for unlock_stage; the locked puzzle stays locked");
        return;
    }
    Effect::click();
    // Setting this is what makes the list ignore taps and the back key close the offer instead of
    // the list.
    releaseStage_ = offer;
    releaseIndex_ = index;
    // COMPLETE reports a purchase and CLOSE a refusal; both end in releaseEnded(), which differs
    // only in whether the puzzle is unlocked.
    releaseListeners_ = {
        offer->addEventListener(
            rt::ev::COMPLETE, [this](rt::Event&) { releaseEnded(true); }, lifetime()),
        offer->addEventListener(
            rt::ev::CLOSE, [this](rt::Event&) { releaseEnded(false); }, lifetime()),
    };
    addChild(offer);
}

void SelectionScene::releaseEnded(bool bought) {
    // Copied first, since closeRelease() resets the member to -1.
    const int index = releaseIndex_;
    closeRelease();
    ButtonList* list = scrollPanLevelId_ ? scrollPanLevelId_->buttonList() : nullptr;
    // Null when the list has been closed or the index does not fit it; the unlock below is
    // recorded all the same.
    rt::Sprite* button =
        list && index >= 0 && index < int(list->buttons().size()) ? list->buttons()[std::size_t(index)] : nullptr;
    // The entry returns to full opacity whether or not the puzzle was bought.
    if (button) button->setAlpha(1);
    if (!bought) return;
    LevelManager& lm = LevelManager::instance();
    const int id = lm.get_id(LevelManager::levelMode(), LevelManager::levelEasy(), LevelManager::levelSubdiv(), index);
    ProgressRecords& records = lm.records();
    // The id indexes the unlock array directly, so one outside it must not be written.
    if (id < 0 || std::size_t(id) >= records.isUnlockArray.size()) return;
    records.isUnlockArray[std::size_t(id)] = true;
    // Handed to storage straight after the change, as the whole array and not just the one entry.
    GameStorage::instance().setIsUnlockArray(records.isUnlockArray);
    rt::log::record("unlock", {{"level", id}});
    // The entry's picture again, now without its lock mark.
    if (button) {
        drawPuzzleEntry(index);
        // Only the button's content is swapped. The button keeps its place in the list, so the
        // indexes of the other entries and the scroll position still hold.
        button->removeChildren();
        button->addChild(Util::getDisplayObjectImage(*selectLevel_));
    }
}

void SelectionScene::closeRelease() {
    // The member is emptied before anything else, so a second call finds no offer and returns, and
    // the list takes taps again.
    std::shared_ptr<ReleaseStage> closing = std::move(releaseStage_);
    releaseIndex_ = -1;
    if (!closing) return;
    // Starts the RELEASE_REARM_MS pause that onLevelIdSelectedEvent() checks.
    releaseClosedAt_ = rt::Loop::instance().now();
    for (rt::ListenerId id : releaseListeners_) closing->removeEventListener(id);
    releaseListeners_.clear();
    // The coin window may hang under another parent than the offer, so it is taken off the screen
    // separately.
    if (std::shared_ptr<PopCoinWindow> pop = closing->popCoinWindow(); pop && pop->parent())
        pop->parent()->removeChild(pop.get());
    if (closing->parent()) closing->parent()->removeChild(closing.get());
    // Its button is still dispatching the tap that ended it.
    rt::setTimeout([closing] {}, 0);
}

// Passes the chosen level to the controller and leaves for the game. The usage event is optional,
// and a failure in it is logged and does not stop the start.
void SelectionScene::startGame() {
    main().selectedLevel = LevelManager::levelId();
    try {
        if (main().services().usageEvent)
            main().services().usageEvent("UiOp", {{"type", "game"}, {"op", "LevelSelect"}});
    } catch (const std::exception& e) {
        rt::log::warn(std::string("usage event: ") + e.what());
    }
    LevelManager::instance().bWaitFLogBegin = true;
    // The tap handler has closed the list already; with no scroller left, closeList() just takes
    // the buttons down.
    closeSelectLevelId();
    removeFrame2();
    main().nextScene();
}

// A saved game can be resumed only in the mode it belongs to: a snapshot of a relax puzzle does
// not count while another mode is selected.
bool SelectionScene::canResume() const {
    GameStorage& storage = GameStorage::instance();
    if (!storage.hasSnapshot()) return false;
    return LevelManager::instance().modeOfLevel(storage.selectedLevel()) == LevelManager::levelMode();
}

void SelectionScene::loadingGame() {
    // Tested again at the tap, since the snapshot or the mode may have changed after the button
    // was drawn.
    if (!canResume()) return;
    resumeTap_.remove();
    // Tells the controller to load the snapshot. The level comes from storage too, not from the
    // list, so it fits the saved board.
    main().doLoad = true;
    main().selectedLevel = GameStorage::instance().selectedLevel();
    closeScreenOnframe2();
    removeFrame2();
    main().nextScene();
}

// Outside the puzzle list the button is hidden. Inside it is always shown, but faded and without a
// tap when there is nothing to resume. The old tap goes first, so repeated calls leave at most
// one.
void SelectionScene::showResumeButton(bool inPuzzleList) {
    resumeTap_.remove();
    rt::DisplayObject* button = control(kResumeButton);
    if (!button) return;
    button->setVisible(inPuzzleList);
    if (!inPuzzleList) return;
    bool enabled = canResume();
    button->setAlpha(enabled ? 1 : DISABLED_ALPHA);
    if (enabled)
        resumeTap_ = Tap::listen(
            button, [this] { loadingGame(); }, lifetime());
}

// ---------------------------------------------------------------- closing

void SelectionScene::closeList(std::shared_ptr<ScrollPan>& pan) {
    if (pan) {
        // The scroller leaves the screen first, then end() removes its listeners and disposes the
        // list.
        if (rt::DisplayObjectContainer* parent = pan->parent()) parent->removeChild(pan.get());
        pan->end();
        // The tap that closes a list is still being handled by it: it goes at the next step.
        rt::setTimeout([closed = std::move(pan)] {}, 0);
        pan.reset();
    }
    // Runs even without a list, so closing takes the buttons down in either case.
    closeButtonOnFrame2();
}

void SelectionScene::closeSelectEasy() { closeList(scrollPanEasy_); }
void SelectionScene::closeSelectSubdiv() { closeList(scrollPanSubdiv_); }

void SelectionScene::closeSelectLevelId() {
    Effect::click();
    closeList(scrollPanLevelId_);
}

// Closes the list that the screen state names. The state itself is left as it was, and
// backOnFrame2() relies on that to choose the next list.
void SelectionScene::closeScreenOnframe2() {
    const std::string& st = StateMgr::instance().screenSt();
    if (st == StateMgr::SCRN_ST_SEL_EASY) closeSelectEasy();
    else if (st == StateMgr::SCRN_ST_SEL_SUBDIV) closeSelectSubdiv();
    else if (st == StateMgr::SCRN_ST_SEL_Q) closeSelectLevelId();
}

// One list is closed before another opens, so the first scroller found is the one on show; null
// when there is none.
ScrollPan* SelectionScene::currentList() const {
    if (scrollPanEasy_) return scrollPanEasy_.get();
    if (scrollPanSubdiv_) return scrollPanSubdiv_.get();
    return scrollPanLevelId_.get();
}

// ---------------------------------------------------------------- buttons and back key

void SelectionScene::arm(const char* name, void (SelectionScene::*handler)()) {
    // A button missing from the layout is skipped. Otherwise it is shown and its tap kept in
    // buttonTaps_, where closeButtonOnFrame2() finds it to take it off again.
    rt::DisplayObject* button = control(name);
    if (!button) return;
    button->setVisible(true);
    buttonTaps_.emplace_back(name, Tap::listen(
                                       button, [this, handler] { (this->*handler)(); }, lifetime()));
}

// Each deeper list adds a way back: levels offer the top button, groups add the level button, and
// puzzles add the group and resume buttons.
void SelectionScene::openButtonOnFrame2() {
    // Clears the earlier taps, without which a button armed twice would run its handler twice.
    closeButtonOnFrame2();
    const std::string& st = StateMgr::instance().screenSt();
    bool easy = st == StateMgr::SCRN_ST_SEL_EASY, subdiv = st == StateMgr::SCRN_ST_SEL_SUBDIV,
         q = st == StateMgr::SCRN_ST_SEL_Q;
    if (easy || subdiv || q) arm("stageGoTopBtn", &SelectionScene::onGoTopButton);
    if (subdiv || q) arm("stageLevelBtn", &SelectionScene::onLevelButton);
    if (q) arm("stageGroupBtn", &SelectionScene::onGroupButton);
    showResumeButton(q);
}

// Removes the taps as well as hiding the buttons, and turns off the resume button through
// showResumeButton(false). Calling it again does no harm.
void SelectionScene::closeButtonOnFrame2() {
    for (auto& [name, tap] : buttonTaps_) tap.remove();
    buttonTaps_.clear();
    for (const char* name : {"stageGoTopBtn", "stageLevelBtn", "stageGroupBtn"})
        if (rt::DisplayObject* o = control(name)) o->setVisible(false);
    showResumeButton(false);
}

void SelectionScene::onLevelButton() {
    Effect::click();
    closeScreenOnframe2();
    showLevelEasySel();
}

void SelectionScene::onGroupButton() {
    Effect::click();
    closeScreenOnframe2();
    showLevelSubdivSel();
}

void SelectionScene::onGoTopButton() {
    Effect::click();
    closeScreenOnframe2();
    // Comes after the list is closed, as this leaves the scene.
    cancelFrame2();
}

void SelectionScene::onKeyBackFrame2() { backOnFrame2(); }

// Goes back one level at a time: puzzles to groups, groups to levels, and from levels or any other
// state to the home screen.
void SelectionScene::backOnFrame2() {
    Effect::click();
    if (releaseStage_) {
        // The back key closes the offer as its cancel does, and nothing else.
        releaseEnded(false);
        return;
    }
    closeScreenOnframe2();
    // Taken as a copy, because opening the next list changes the state.
    const std::string st = StateMgr::instance().screenSt();
    if (st == StateMgr::SCRN_ST_SEL_Q) showLevelSubdivSel();
    else if (st == StateMgr::SCRN_ST_SEL_SUBDIV) showLevelEasySel();
    else cancelFrame2();
}

// Leaves for the previous scene. The home state and its waiting command are set first, so they are
// in place when prevScene() runs.
void SelectionScene::cancelFrame2() {
    removeFrame2();
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_HOME);
    StateMgr::instance().setScreenCmd(StateMgr::SCRN_CMD_WAIT);
    main().prevScene();
}

// The id is set to 0 after removal, so leave() can call this again after startGame() or
// cancelFrame2() has done so.
void SelectionScene::removeFrame2() {
    if (keyBackListener_) main().services().keyBackSource().removeEventListener(keyBackListener_);
    keyBackListener_ = 0;
}

// Clears what could still act after the scene is left: an open offer, the pending timers that
// would open a list, the back key and the button taps.
void SelectionScene::leave() {
    closeRelease();
    for (rt::TimerId id : timers_) rt::clearTimeout(id);
    timers_.clear();
    removeFrame2();
    closeButtonOnFrame2();
}

// ---------------------------------------------------------------- titles

void SelectionScene::setTitle(const std::string& text) {
    // Does nothing when the layout has no text field of that name.
    if (auto* t = dynamic_cast<rt::TextField*>(control("stageSelect"))) t->setText(text);
}

void SelectionScene::setLevelEasyTitle() { setTitle(table().text("level_easy_select/title")); }
void SelectionScene::setSubdivSelectTitle() { setTitle(table().text("subdiv_select/title")); }
void SelectionScene::setPuzzleSelectTitle() { setTitle(table().text("puzzle_select/title")); }
