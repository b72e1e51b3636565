/*
 * Publishes up to four light sets through atomic pointers and derives the compact arrays that
 * scans read instead of the full light records. Keys come first, made from the final lights and
 * shadow records; the key quads, flagged quads and full-list indices are each built from those
 * keys, so a changed light means rebuilding the keys and then the rest. The builders write into
 * memory the caller provides and keep no state of their own.
 */
#include "render/ren/lights/ren_light_set.h"

#include <atomic>
#include <cstring>
#include <limits>

namespace {
// Only pointers are held, so a set and its arrays must stay alive and unchanged while a reader may
// use them.
constinit std::atomic<const renLightSet*> g_sets[kRenLightSetCount] = {};
const renLightSet kEmpty{};
} // namespace

// Index 2 with nothing stored reads set 0, and so does index 7. The acquire load pairs with the
// release store in renSetLightSet, so whatever was written to the set before the hand-over is
// visible here.
const renLightSet& renGetLightSet(int32_t index) {
    if (index < 0 || index >= kRenLightSetCount) index = 0;
    const renLightSet* set = g_sets[index].load(std::memory_order_acquire);
    if (set == nullptr && index != 0) set = g_sets[0].load(std::memory_order_acquire);
    return set != nullptr ? *set : kEmpty;
}

// An index out of range is ignored here, not redirected to set 0 as in renGetLightSet.
void renSetLightSet(int32_t index, const renLightSet* set) {
    if (index >= 0 && index < kRenLightSetCount) g_sets[index].store(set, std::memory_order_release);
}

void renLightSet_BuildKeys(renLightSetKey* keys, const renLightSetLight* lights,
                           const renLightSetShadow* shadows, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const renLightSetLight& l = lights[i];
        renLightSetKey& k = keys[i];
        k.sphere = l.cull.sphere;
        k.lightMask = l.lightMask;
        k.flags = l.flags;
        // Saturates instead of truncating: a plain cast would turn type 0x10002 into 2, a
        // directional light.
        k.type = l.cull.type < 0xFFFFu ? static_cast<uint16_t>(l.cull.type) : uint16_t{0xFFFF};
        k.shadowed = shadows != nullptr && shadows[i].map != nullptr ? 1 : 0;
    }
}

const renLightSetKey* renLightSet_Keys(const renLightSet& set, int32_t from, int32_t count,
                                       renLightSetKey* scratch) {
    // With its own keys the set returns a pointer into them and leaves scratch untouched.
    if (set.keys != nullptr) return set.keys + from;
    renLightSet_BuildKeys(scratch, set.lights + from, set.shadows != nullptr ? set.shadows + from : nullptr,
                          count);
    return scratch;
}

float renLightSet_QuadRadius(const renLightSetKey& key) {
    return key.type == kRenLightCullDirectional ? std::numeric_limits<float>::infinity()
                                                : Vec4_GetW(key.sphere);
}

void renLightSet_BuildKeyQuads(renLightSetKeyQuad* quads, const renLightSetKey* keys, int32_t count) {
    for (int32_t q = 0; 4 * q < count; ++q) {
        renLightSetKeyQuad& out = quads[q];
        // Zeroes the unused lanes too: five lights make two quads, and lanes 1 to 3 of the second
        // keep a zero mask and radius.
        std::memset(&out, 0, sizeof out);
        for (int32_t j = 0; j < 4 && 4 * q + j < count; ++j) {
            const renLightSetKey& k = keys[4 * q + j];
            out.x[j] = Vec4_GetX(k.sphere);
            out.y[j] = Vec4_GetY(k.sphere);
            out.z[j] = Vec4_GetZ(k.sphere);
            out.radius[j] = renLightSet_QuadRadius(k);
            out.maskLow[j] = static_cast<uint32_t>(k.lightMask);
            out.maskHigh[j] = static_cast<uint32_t>(k.lightMask >> 32);
            out.flags[j] = k.flags;
            out.type[j] = k.type;
        }
    }
}

int32_t renLightSet_CountFlagged(const renLightSetKey* keys, int32_t count) {
    int32_t flagged = 0;
    for (int32_t i = 0; i < count; ++i) flagged += (keys[i].flags & kRenLightNearestFlagged) != 0 ? 1 : 0;
    return flagged;
}

void renLightSet_BuildFlaggedQuads(renLightSetFlaggedQuad* quads, const renLightSetKey* keys, int32_t count) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const renLightSetKey& k = keys[i];
        if ((k.flags & kRenLightNearestFlagged) == 0) continue;
        renLightSetFlaggedQuad& out = quads[n / 4];
        const int32_t j = n % 4;
        // A quad is cleared when its first lane is filled: the sixth flagged light (n = 5) goes to
        // quad 1, lane 1, which light five has already cleared. Without any flagged light nothing
        // is written.
        if (j == 0) {
            std::memset(&out, 0, sizeof out);
            for (int32_t& index : out.index) index = -1;
        }
        out.x[j] = Vec4_GetX(k.sphere);
        out.y[j] = Vec4_GetY(k.sphere);
        out.z[j] = Vec4_GetZ(k.sphere);
        out.radius[j] = renLightSet_QuadRadius(k);
        out.index[j] = i;
        out.type[j] = k.type;
        ++n;
    }
}

int32_t renLightSet_BuildFullListLights(int32_t* out, const renLightSetKey* keys, int32_t count) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (keys[i].shadowed != 0 || keys[i].type == kRenSetLightDirectional ||
            keys[i].type == kRenSetLightFill)
            out[n++] = i;
    return n;
}
