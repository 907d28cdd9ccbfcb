/*
 * Holds the flag shared by all back flip walls, which starts as false.
 */
#include "ads/Backflip.h"

bool Backflip::bBackFlipDone = false;
