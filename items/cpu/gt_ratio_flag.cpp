// GtRatioFlag, the module byte shared by the graphics ratio item and the
// turbo profile item: 1 from load on.
#include "items/power/turbo_profile.h"

uint8_t GtRatioFlag = 1;
