#include "shell/HomeWithShop.h"

#include "shell/Effect.h"

void HomeWithShop::onPress() { Effect::click(); }
