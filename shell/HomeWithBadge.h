// The home with its one-line description, filled once the base has been built.
#pragma once

#include "shell/BaseHome.h"

class HomeWithBadge : public BaseHome {
public:
    HomeWithBadge();
};
