/*
 * Overrides the base's press hook to play the shared click.
 */
#include "shell/HomeWithShop.h"

#include "shell/base/Effect.h"

void HomeWithShop::onPress() { Effect::click(); }
