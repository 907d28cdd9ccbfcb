/*
 * Fills the home's "description" text from the app string table at construction.
 */
#include "shell/HomeWithBadge.h"

#include "shell/base/Static.h"

HomeWithBadge::HomeWithBadge() { setText("description", Static::appXml.text("frame1/home/description")); }
