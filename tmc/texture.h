// Texture sections: TTDM, TTX and TTC.
#pragma once

#include <cstdint>
#include <vector>

#include "tmc/sectionheader.h"

struct TextureRecord {
};
