#include "gameplay/pickups/combat_collision.h"

#include <algorithm>
#include <cmath>

int32_t Collision_ActivePartition(const dc::tCollision* collision, float previous, float current,
                                  uint32_t activePartMask) {
    if (collision == nullptr) return 0;
    const float on = collision->On.Get();
    const float off = collision->Off.Get();
    if (!(current >= on && previous <= off)) return 0;
    if ((collision->PartFlags & kPartRider) != 0) return 0;
    if ((collision->PartFlags & ~activePartMask) != 0) return 0;
    const int32_t partitions = collision->Partitions;
    if (partitions <= 0) return 0;
    // No width: nothing to divide by, and the whole window is its first part.
    if (!(off > on)) return 1;
    // Capped before the conversion: a narrow window can put the quotient past any integer.
    const float part = std::floor((current - on) * static_cast<float>(partitions) / (off - on)) + 1.0f;
    return static_cast<int32_t>(std::min(part, static_cast<float>(partitions)));
}
