/*
 * Fetches the player's area name through an installable hook, matches it against a fixed prefix
 * table and publishes the answer as an atomic flag. The flag changes only when
 * renUpdateSpecialAreaFlag runs, so a new hook or area shows up at the next update. The two draw
 * scales at the end share no state with this and only read the caller's float array.
 */
#include "render/ren/draw/ren_area_flag.h"

#include "core/math/vec4.h"

#include <cstddef>
#include <iterator>

std::atomic<uint8_t> renSpecialAreaFlag{0};

namespace {

// The length is written by hand and must equal the number of characters in the text.
struct AreaPrefix {
    const char* text;
    size_t length;
};

constexpr AreaPrefix kAreaPrefixes[] = {
    {"peak", 4},   {"cal120", 6}, {"cal410", 6}, {"foot250", 7}, {"for650", 6}, {"xpl150", 6},
    {"riv200", 6}, {"riv225", 6}, {"riv250", 6}, {"riv325", 6},  {"stn105", 6}, {"stn110", 6},
    {"xpl300", 6}, {"xpl400", 6}, {"xpl450", 6}, {"cal800", 6},  {"cal820", 6},
};
static_assert(std::size(kAreaPrefixes) == 17);

// Folds ASCII letters only, whatever the locale. Just the name is folded, so table entries must be
// lower case.
constexpr char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The name may be shorter than the prefix: its terminator then differs from the prefix.
bool StartsWithNoCase(const char* name, const AreaPrefix& prefix) {
    for (size_t i = 0; i < prefix.length; ++i)
        if (Lower(name[i]) != prefix.text[i]) return false;
    return true;
}

std::atomic<renPlayerAreaNameHook> g_playerArea{nullptr};

} // namespace

const char* PlayerSoldier_CurrentAreaName() {
    // Loaded once, so the pointer tested is the pointer called.
    const renPlayerAreaNameHook hook = g_playerArea.load(std::memory_order_acquire);
    return hook != nullptr ? hook() : nullptr;
}

void PlayerSoldier_InstallCurrentArea(renPlayerAreaNameHook hook) {
    g_playerArea.store(hook, std::memory_order_release);
}

bool renSpecialArea_Matches(const char* areaName) {
    if (areaName == nullptr) return false;
    // Longer names carry four characters in front of the area's own name.
    size_t length = 0;
    while (length < 5 && areaName[length] != '\0') ++length;
    // For example, "xx1_CAL120b" is compared from "CAL120b" and matches "cal120".
    const char* name = length >= 5 ? areaName + 4 : areaName;
    for (const AreaPrefix& prefix : kAreaPrefixes)
        if (StartsWithNoCase(name, prefix)) return true;
    return false;
}

void renUpdateSpecialAreaFlag() {
    renSpecialAreaFlag.store(renSpecialArea_Matches(PlayerSoldier_CurrentAreaName()) ? 1 : 0,
                             std::memory_order_relaxed);
}

float renDrawScaleA(const float* object) {
    if (object[11] == 0.0f) return 1.0f;
    return Vec4_GetX(Vec4_ScalarDiv(2.0f, Vec4_Splat(object[0])));
}

// The array must reach at least word 160 when word 63 is not 0.
float renDrawScaleB(const float* object) {
    return object[63] == 0.0f ? 1.0f : 2.0f * object[160];
}
