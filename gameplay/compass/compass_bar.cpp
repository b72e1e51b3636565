/*
 * Positions the compass bar's icons by reading and rewriting their objects' translations through
 * CompassHost hooks, each tested for null before use. Spreading and stacking both start from the
 * corrected bar origin and step z by one row per entry. Spreading sets absolute positions, while
 * stacking adds to the position an icon already has, so stacked icons must be placed beforehand.
 * Both sort the caller's entry array in place.
 */
#include "gameplay/compass/compass_bar.h"

#include "gameplay/compass/compass_globals.h"
#include "gameplay/compass/compass_host.h"
#include "gameplay/compass/compass_math.h"
#include "gameplay/compass/compass_system.h"

#include <algorithm>
#include <cmath>

namespace {

/// Two icons closer than this along the bar count as one place.
constexpr float kSamePlace = 1.1920929e-7f;

void HideBarObject(goGameObject* object) {
    const CompassHost& host = Compass_Host();
    if (object != nullptr && host.hideObject != nullptr) host.hideObject(object);
}

// False means the object or hook is missing or the read failed; callers then leave the object
// where it is.
bool Translation(goGameObject* object, float out[4]) {
    const CompassHost& host = Compass_Host();
    return object != nullptr && host.getTranslation != nullptr && host.getTranslation(object, out);
}

void SetTranslation(goGameObject* object, const float value[4]) {
    const CompassHost& host = Compass_Host();
    if (object != nullptr && host.setTranslation != nullptr) host.setTranslation(object, value);
}

void PlaceOnRow(goGameObject* object, float x, float row) {
    float t[4];
    if (!Translation(object, t)) return;
    t[0] = x;
    t[2] = row;
    SetTranslation(object, t);
}

void Offset(goGameObject* object, const float o[4]) {
    float t[4];
    if (!Translation(object, t)) return;
    for (int i = 0; i < 4; ++i) t[i] += o[i];
    SetTranslation(object, t);
}

goGameObject* SlotObject(const CompassMarker& marker) {
    return marker.slot != nullptr ? marker.slot->object : nullptr;
}

} // namespace

void CompassBar_GetNorthDirection(float out[4]) {
    static float north[4];
    static bool made = false;
    // The first call fixes north for the rest of the run, so the settings record must be loaded by
    // then.
    if (!made) {
        CompassGlobals_NorthDirection(north);
        compass::Normalise3(north);
        north[3] = 0.0f;
        made = true;
    }
    compass::Copy4(out, north);
}

void CompassBar_GetOrigin(float out[4]) {
    CompassGlobals_ScreenspacePosition(out);
    const CompassHost& host = Compass_Host();
    // 0.5625 is 9/16, so 16:9 gives 1 and 4:3 gives 0.75. With a HUD width of 16, d is 4.5; at 4:3
    // a y of 3 exceeds 2.25 and gains 6 - 4.5, ending at 4.5. A y within d/2 of the centre stays
    // put.
    const float aspect = (host.screenAspect != nullptr ? host.screenAspect() : 0.0f) * 0.5625f;
    // A minimised window reports no aspect: y stays as stored.
    if (aspect > 0.0f && aspect <= 1.0f) {
        const float d = (host.hudWidth != nullptr ? host.hudWidth() : 0.0f) * 0.28125f;
        if (out[1] > d / 2.0f)
            out[1] += d / aspect - d;
        else if (out[1] < -d / 2.0f)
            out[1] -= d / aspect - d;
    }
    out[3] = 0.0f;
}

void CompassBar_SpreadIcons(const CompassBarIconLayout& layout, CompassBarSpreadEntry* entries,
                            uint32_t count, float left, float right) {
    if (count == 0) return;
    std::sort(entries, entries + count,
              [](const CompassBarSpreadEntry& a, const CompassBarSpreadEntry& b) { return a.x < b.x; });
    float origin[4];
    CompassBar_GetOrigin(origin);
    // Starting eleven steps back puts the twelfth entry exactly at the origin's z.
    float row = origin[2] - 11.0f * layout.rowStep;
    const float hw = layout.halfWidth;
    for (uint32_t i = 0; i < count; ++i) {
        CompassBarSpreadEntry& e = entries[i];
        float x = std::max(e.x, left + hw);
        x = std::min(x, right - hw);
        e.left = x - hw;
        e.right = x + hw;
        for (uint32_t j = 0; j < i; ++j) {
            CompassBarSpreadEntry& other = entries[j];
            // With halfWidth 5, icons at 50 and 52 (referenceX 50): the first spans 45 to 55, so
            // the second moves to 55 and the first's right edge grows to 60. A third at 53 then
            // lands at 60.
            if (!(other.left < x && x < other.right)) continue;
            const float c = other.referenceX;
            const float gap = std::fabs(x - c);
            // For coinciding icons the side with the shorter reach wins, and a tie goes right.
            const bool toRight = gap >= kSamePlace ? x >= c : other.right - c <= c - other.left;
            if (toRight) {
                x = other.right;
                other.right += hw;
            } else {
                x = other.left;
                other.left -= hw;
            }
            // An empty extent can't satisfy the strict test above, so later icons are pushed by
            // the undisplaced neighbour, whose extent has grown instead.
            e.left = e.right = x;
            if (layout.showAll == 0 && e.marker != nullptr) {
                HideBarObject(SlotObject(*e.marker));
                HideBarObject(e.marker->extra);
            }
        }
        if (e.marker != nullptr) {
            PlaceOnRow(e.marker->icon, x, row);
            PlaceOnRow(SlotObject(*e.marker), x, row);
            PlaceOnRow(e.marker->extra, x, row);
        }
        row += layout.rowStep;
    }
}

void CompassBar_StackEdgeIcons(const CompassBarIconLayout& layout, CompassBarStackEntry* entries,
                               uint32_t count, bool side, float out[4]) {
    // The lowest key comes first and keeps its slot object and extra even when showAll is 0.
    std::sort(entries, entries + count,
              [](const CompassBarStackEntry& a, const CompassBarStackEntry& b) { return a.key < b.key; });
    float origin[4];
    CompassBar_GetOrigin(origin);
    float o[4] = {0.0f, 0.0f, origin[2] - 11.0f * layout.rowStep, 0.0f};
    float scale = layout.firstStackScale;
    float last[4] = {};
    for (uint32_t i = 0; i < count; ++i) {
        CompassMarker* marker = entries[i].marker;
        if (marker != nullptr) {
            Offset(marker->icon, o);
            if (i == 0 || layout.showAll != 0) {
                Offset(SlotObject(*marker), o);
                Offset(marker->extra, o);
            } else {
                HideBarObject(SlotObject(*marker));
                HideBarObject(marker->extra);
            }
            if (!Translation(marker->icon, last)) std::fill(last, last + 4, 0.0f);
        }
        o[2] += layout.rowStep;
        // With firstStackScale 4 and stackScaleFactor 0.5, successive y offsets are 0, 4, 6 and 7.
        o[1] += scale;
        scale *= layout.stackScaleFactor;
        o[0] += side ? layout.halfWidth : -layout.halfWidth;
    }
    // An x of exactly 0 counts as no icon, which is also what a failed read leaves in last.
    if (count != 0 && last[0] != 0.0f) {
        compass::Copy4(out, last);
        return;
    }
    out[0] = side ? -1000.0f : 1000.0f;
    out[1] = out[2] = out[3] = 0.0f;
}

void CompassBar_PlaceElement(goGameObject* object, float angle, float x) {
    float position[4];
    CompassBar_GetOrigin(position);
    position[0] += x;
    position[1] += CompassGlobals_EndStackArrowVertOffset();
    const CompassHost& host = Compass_Host();
    if (object != nullptr && host.placeElement != nullptr) host.placeElement(object, position, angle);
    HideBarObject(object);
}
