// Stand-ins for what level-of-detail streaming calls in parts not built yet: the travel
// pre-stream's texture cells. Each answers the neutral value and counts its calls; the step
// that builds the owner replaces it. app/seams.cpp lists them. Main thread.
#pragma once

#include <cstdint>

enum class eLodSeam : uint8_t {
    kTextureStreamer_RequestCell, // a travel pre-stream's texture-cell request
    kCount
};

/// Nothing: texture streaming has no cells yet.
void LodSeam_RequestTextureCell(float x, float y, uint8_t level);

uint64_t LodSeam_CallCount(eLodSeam seam);
const char* LodSeam_Name(eLodSeam seam);
