/*
 * Decides whether a creature's surface contact satisfies a move's two masks, and switches the
 * talk-icon byte on and off with a node. The requirement test first settles whether there is an
 * active contact at all, then matches the contact kind, then checks the remaining conditions one
 * bit at a time, failing at the first miss. It only reads its arguments. The talk-icon node
 * reaches its byte through a replaceable access table whose default yields null, so the node then
 * does nothing.
 */
#include "script/aim_nodes/surface_nodes.h"

#include <cmath>

int32_t ProceduralContactState::ClassifyNormal() const {
    const float y = contactNormal[1];
    if (y > 0.99f) return 1;
    if (y < -0.99f) return 2;
    // The signed angle from the facing to the normal's horizontal direction, about y.
    const float n = std::atan2(contactNormal[0], contactNormal[2]);
    const float f = std::atan2(facing[0], facing[2]);
    // With facing (0, 0, -1) and normal (1, 0, 0) this is 90 - 180 = -90 degrees, which falls in
    // the range of kind 4. A NaN passes both loops and ends as kind 2.
    float angle = (n - f) * 57.295776f;
    while (angle > 180.0f) angle -= 360.0f;
    while (angle <= -180.0f) angle += 360.0f;
    if (angle != angle) return 2;
    if (angle > -45.0f && angle <= 45.0f) return 1;
    if (angle > 45.0f && angle <= 135.0f) return 3;
    if (angle > -135.0f && angle <= -45.0f) return 4;
    return 2;
}

namespace {

constexpr uint16_t kKindBits = 0x2 | 0x4 | 0x8 | 0x10;

// R demands the condition, X forbids it.
bool Holds(uint16_t required, uint16_t excluded, uint16_t bit, bool condition) {
    if ((required & bit) != 0 && !condition) return false;
    if ((excluded & bit) != 0 && condition) return false;
    return true;
}

} // namespace

bool goSoldier_MoveRequirementsMet(const SurfaceCreature& creature, const SurfaceRequirement* requirement) {
    if (requirement == nullptr) return true;
    const ProceduralContactState* c = creature.contact;
    // Without contact state even a requirement that excludes contact fails; only a null
    // requirement passes.
    if (c == nullptr) return false;
    const uint16_t r = requirement->required, x = requirement->excluded;
    const bool active = (c->flags & 0x2) != 0 && (c->stateFlags & 0x1) != 0 && c->contactPresent != 0;
    // Excluding 0x1 asks for no active contact, so the other bits are not looked at.
    if ((x & 0x1) != 0) return !active;
    if (!active) return false;

    if (((r | x) & kKindBits) != 0) {
        const int32_t kind = c->ClassifyNormal();
        // Kinds 1 to 4 map to 0x2, 0x4, 0x8 and 0x10.
        const uint16_t kindBit = kind >= 1 && kind <= 4 ? uint16_t(0x2 << (kind - 1)) : 0;
        const bool down = creature.motionOverride ? (creature.motionState & 0x20) != 0
                          : c->currentLimb < 0    ? true
                                                  : creature.limbPointsDown;
        // Each mask picks its own test through its 0x8000 bit. Without that bit only 0x2 or 0x4
        // can match, so a required mask whose sole kind bit is 0x8 then fails.
        auto test = [&](uint16_t mask) -> uint16_t { return (mask & 0x8000) != 0 ? kindBit : down ? 0x2 : 0x4; };
        // Required kind bits are alternatives and one match is enough, unlike the bits given to
        // Holds, which must each be met.
        if ((r & kKindBits) != 0 && (r & kKindBits & test(r)) == 0) return false;
        if ((x & kKindBits) != 0 && (x & kKindBits & test(x)) != 0) return false;
    }

    const bool settled = (c->stateFlags & 0x5) == 0x5 && c->settleTimer == 0.0f &&
                         !(c->settleMode == 4 && c->settleBlend < 1.0f);
    if (!Holds(r, x, 0x40, settled)) return false;
    if (!Holds(r, x, 0x20, (c->pathFlags & 0x8) != 0)) return false;
    if (!Holds(r, x, 0x80, c->contactNormal[1] < 0.0f)) return false;
    if (!Holds(r, x, 0x1000, (c->stateFlags2 & 0x1) != 0)) return false;
    if (!Holds(r, x, 0x2000, (c->stateFlags & 0x80) != 0)) return false;
    if (!Holds(r, x, 0x4000, (c->stateFlags2 & 0x2) != 0)) return false;

    // Side 0 means no second direction: it fails a required 0x100 or 0x200 and passes an excluded
    // one. Side 2 is a direction against the facing or square to it, side 1 one along it. The tilt
    // below works the same way.
    int32_t side = 0;
    if (c->hasSecondDirection != 0) {
        const float dot = -(c->secondDirection[0] * c->facing[0] + c->secondDirection[1] * c->facing[1] +
                            c->secondDirection[2] * c->facing[2]);
        side = dot >= 0.0f ? 2 : 1;
    }
    if (!Holds(r, x, 0x100, side == 1) || !Holds(r, x, 0x200, side == 2)) return false;
    int32_t tilt = 0;
    if (c->hasNormal != 0) tilt = -c->facing[1] >= 0.0f ? 2 : 1;
    if (!Holds(r, x, 0x400, tilt == 1) || !Holds(r, x, 0x800, tilt == 2)) return false;
    return true;
}

namespace talk_engine {

// The player controller holds no talk-icon byte yet (seam).
uint8_t* ShowTalkIcons(goSoldier*) {
    return nullptr;
}

constexpr TalkIconAccess kAccess = {&ShowTalkIcons};
constinit TalkIconAccess g_access = kAccess;

} // namespace talk_engine

void TalkIcons_Install(const TalkIconAccess* access) {
    // The table is copied, so the caller's need not outlive the call; null brings back the
    // default.
    talk_engine::g_access = access != nullptr ? *access : talk_engine::kAccess;
}

const TalkIconAccess& TalkIcons() {
    return talk_engine::g_access;
}

void SCR_ShowTalkIcons::OnFirstStart(goSoldier* creature) {
    if (uint8_t* show = creature != nullptr ? TalkIcons().showTalkIcons(creature) : nullptr) *show = 1;
}

void SCR_ShowTalkIcons::OnStop(goSoldier* creature) {
    if (uint8_t* show = creature != nullptr ? TalkIcons().showTalkIcons(creature) : nullptr) *show = 0;
}
