/*
 * Connects the game to the current point client and the menu of coin prices. load replaces the
 * client and asks for its menu; loaded settles which menu is used and reports COMPLETE. The client
 * and the menu are static, so every PointObj shares them, and a charge needs both a client and a
 * menu entry.
 */
#include "coins/PointObj.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "coins/PointErrorEvent.h"
#include "coins/PointEvent.h"
#include "core/GameStorage.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "shell/base/Env.h"

std::shared_ptr<PointUtil> PointObj::pointUtil;
rt::Value PointObj::menuList;
std::function<bool()> PointObj::uidSettled;

namespace {

bool emptyMenu(const rt::Value& menu) { return !menu.isArray() || menu.size() == 0; }

// Clients replaced by a later load: silent, but kept until their requests have ended, so
// a charge waiting for its menu is still applied.
std::vector<std::shared_ptr<PointUtil>>& retired() {
    static std::vector<std::shared_ptr<PointUtil>> clients;
    return clients;
}

// Runs again every second until the last busy client has finished, then stops by itself.
void sweepRetired() {
    auto& r = retired();
    r.erase(std::remove_if(r.begin(), r.end(), [](const std::shared_ptr<PointUtil>& c) { return !c->busy(); }),
            r.end());
    if (!r.empty()) rt::setTimeout(sweepRetired, 1000);
}

}  // namespace

// The built-in prices: a positive add_point earns coins, a negative one spends them.
rt::Value PointObj::defaultMenu() {
    auto item = [](const char* id, const char* name, int add) {
        return rt::Value(rt::Record{{"menu_id", id}, {"name", name}, {"add_point", add}});
    };
    return rt::Value(rt::Array{
        item("get_star1", "クリア評価星1", 1),
        item("get_star2", "クリア評価星2", 2),
        item("get_star3", "クリア評価星3", 3),
        item("unlock_stage", "ステージロック解除", -50),
        item("use_hint", "ヒント機能使用", -30),
        item("initial", "サービスポイント", 30),
    });
}

void PointObj::load() {
    // The hooks capture nothing and read the static client at call time, so they follow a later
    // load and don't depend on this object's life.
    GameStorage::pointReader = [] { return getPoint(); };
    GameStorage::pointPoster = [](const std::string& menuID) { changePoint(menuID); };

    auto util = std::make_shared<PointUtil>();
    util->uid = GameStorage::instance().uid();
    util->apiUrl = Env::PointApiUrl;
    util->offlineMode = true;
    // Coins earned offline on a device that never received a menu can still be spent.
    util->fallbackMenu = defaultMenu();
    util->keepAcceptedLogs = uidSettled && !uidSettled();
    util->adoptUid();

    if (pointUtil) {
        // A filled retired list already has a sweep pending, so a timer is started only for the
        // first entry.
        pointUtil->stop();
        // The old client may be the one whose event is running now: swept at a later step.
        if (retired().empty()) rt::setTimeout(sweepRetired, 0);
        retired().push_back(pointUtil);
    }
    // With two loads in a row, only the newer client's answer may reach loaded.
    if (auto previous = listening_.lock()) {
        previous->removeEventListener(completeId_);
        previous->removeEventListener(errorId_);
    }
    pointUtil = util;
    listening_ = util;
    completeId_ = util->addEventListener(
        PointEvent::GET_MENU_LIST_COMPLETE, [this](rt::Event& e) { loaded(e.as<PointEvent>()->menu, false); },
        lifetime_);
    errorId_ = util->addEventListener(
        PointErrorEvent::GET_MENU_LIST_ERROR, [this](rt::Event&) { loaded(rt::Value(), true); }, lifetime_);
    util->getMenuList(true);
}

void PointObj::loaded(const rt::Value& menu, bool failed) {
    // After a failure the menu of an earlier load stays in use; the built-in one steps in only
    // when there is none or it is empty.
    if (!failed) menuList = menu;
    if (emptyMenu(menuList)) menuList = defaultMenu();
    if (auto util = listening_.lock()) {
        util->removeEventListener(completeId_);
        util->removeEventListener(errorId_);
    }
    listening_.reset();
    rt::log::record("coins", {{"op", "loaded"}, {"point", getPoint()}, {"menuItems", std::int64_t(menuList.size())}});
    dispatchEvent(rt::ev::COMPLETE);
}

int PointObj::getPoint() { return pointUtil ? static_cast<int>(pointUtil->point()) : 0; }

void PointObj::changePoint(const std::string& menuID) {
    if (!pointUtil || !PointUtil::findItem(menuList, menuID)) {
        rt::log::record("coins", {{"op", "changeIgnored"}, {"menu_id", menuID}});
        return;
    }
    pointUtil->chargePoint(menuID);
}

// Gives the size of the change without its sign: -50 becomes 50. An unknown id gives 0.
int PointObj::checkPoint(const std::string& menuID) {
    const rt::Value* item = PointUtil::findItem(menuList, menuID);
    return item ? static_cast<int>(std::llabs((*item)["add_point"].asInt(0))) : 0;
}

void PointObj::refreshPoint() {
    if (pointUtil) pointUtil->getMenuListWithCallback(true, nullptr);
}

// Drops the retired clients too, even busy ones, unlike load, which lets them finish.
void PointObj::reset() {
    retired().clear();
    pointUtil.reset();
    menuList = rt::Value();
}
