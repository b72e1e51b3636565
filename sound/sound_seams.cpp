/*
 * Keeps one call counter and one description for each seam, both indexed by the enum value.
 * Callers bump a counter where a neighbour is absent, and reports read the count and the name
 * back.
 */
#include "sound/sound_seams.h"

#include <atomic>
#include <iterator>

namespace {

// Entries are matched to eSoundSeam by position. The assertion below compares only the totals, 19
// and 19, so two swapped lines would still build and label each other's counts.
constexpr const char* kSoundSeamNames[] = {
    "the pooled emitters' creation and activation hooks (ImpactEmitterHooks not installed)",
    "the owner's animation player rate (AnimationDriven and the direction filter)",
    "the secondary physics world's last body-added and body-removed frames",
    "the cinematic-mode flag",
    "the curve objects: a curve by name and its nearest-point query",
    "the owner's render model: the visibility of the emitter's slot (visible)",
    "the player: position and health fraction (\"Health_Varek\")",
    "the creature data's \"Momentum\"",
    "the camera position (\"Distance_To_Camera\")",
    "the emitter's ContainingZoneOverrides resolved by the owner's id path",
    "collision point query at a position (volumes with their max, sum and product blend values)",
    "collision::GatherOverlaps in world 1 (512-hit collector)",
    "the ray test with the player's collision filter",
    "a volume's key through its package's registry, dependencies and the permanent registry",
    "the player controller (propagation runs only with a player)",
    "a portal's PositionalCurve: the curve object and its nearest point to the listener",
    "the wind settings' global direction and strength (\"Wind_Speed\", \"Wind_Direction\")",
    "a creature's targeting record: its current target's typed handle (goSoldier_GetLinkedSoldier)",
    "the voice-over subtitle registry's playing instances (the pause catch-up)",
};
static_assert(std::size(kSoundSeamNames) == static_cast<size_t>(eSoundSeam::kCount));

// Atomic because seams may be counted from several threads at once; relaxed order is enough, as no
// other data is published through a counter.
std::atomic<uint64_t> g_soundSeamCalls[static_cast<size_t>(eSoundSeam::kCount)] = {};

} // namespace

void SoundSeam(eSoundSeam seam) {
    const auto index = static_cast<size_t>(seam);
    // A value of kCount or above is dropped instead of writing past the array.
    if (index < std::size(g_soundSeamCalls)) g_soundSeamCalls[index].fetch_add(1, std::memory_order_relaxed);
}

uint64_t SoundSeam_CallCount(eSoundSeam seam) {
    const auto index = static_cast<size_t>(seam);
    return index < std::size(g_soundSeamCalls) ? g_soundSeamCalls[index].load(std::memory_order_relaxed) : 0;
}

// The result is a string literal, so callers may keep the pointer and need not free it.
const char* SoundSeam_Name(eSoundSeam seam) {
    const auto index = static_cast<size_t>(seam);
    return index < std::size(kSoundSeamNames) ? kSoundSeamNames[index] : "?";
}
