// The home the main controller builds: opening a page first hides the advertising banner,
// closing it first asks for the banner again.
#pragma once

#include "shell/HomeWithShop.h"

class HomeWithAdmob : public HomeWithShop {
protected:
    void addWebView(const std::string& address) override;
    void closeWebView() override;
};
