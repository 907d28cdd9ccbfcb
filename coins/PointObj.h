// The coin wallet as the game sees it: the balance, the cost of a menu item and a change by
// menu item, over one point client and the wallet's own copy of the menu taken at load.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "coins/PointUtil.h"
#include "runtime/Events.h"
#include "runtime/Value.h"

class PointObj : public rt::EventDispatcher {
public:
    // Creates a new client (user id of the game store, PointApiUrl, offline mode on) and
    // fetches the menu with a refresh; COMPLETE when that fetch has ended, whatever its
    // outcome. Also makes GameStorage's getPoint/postPoint reach this wallet.
    void load();

    // The client's balance; 0 before a load.
    static int getPoint();
    // Charges the item if the wallet's menu has it; the change lands when the client has
    // applied it.
    static void changePoint(const std::string& menuID);
    // |add_point| of the item in the wallet's menu, 0 when absent.
    static int checkPoint(const std::string& menuID);
    // A menu fetch with a refresh.
    static void refreshPoint();

    static rt::Value defaultMenu();

    // Whether the user id is final (the profile service can no longer replace it); until
    // it is, the wallet keeps what the service accepted, to carry it over to a new id.
    // Unset: final.
    static std::function<bool()> uidSettled;

    // The client of the last load and the menu that load took.
    static std::shared_ptr<PointUtil> pointUtil;
    static rt::Value menuList;

    // Tests: no client, no menu.
    static void reset();

private:
    void loaded(const rt::Value& menu, bool failed);

    rt::ListenerId completeId_ = 0;
    rt::ListenerId errorId_ = 0;
    std::weak_ptr<PointUtil> listening_;
    rt::Lifetime lifetime_;
};
