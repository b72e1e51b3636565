// A throw mode for tests and fuzzing: it flies a straight line along +z at 10 units a second,
// casts each step with TraceFlightSegment, moves the weapon, and can start the return from inside
// its own Update (the hand-over the mode storage must survive). Its log counts what happened.
#pragma once

#include "gameplay/weapons/throwable.h"

namespace weapontest {

using attachment::ThrowMode;
using attachment::tThrowable;

struct ModeLog {
    int constructed = 0;
    int destroyed = 0;
    int updates = 0;
    int updating = 0;
    bool destroyedWhileUpdating = false;
    int handOverAt = -1; // the update that starts the return from inside itself
    bool endedSeenAfterHandOver = false;
    bool slotKeptAfterHandOver = false;
};
inline ModeLog g_log;

class TestMode final : public ThrowMode {
public:
    TestMode(tThrowable* t, const dc::tThrowModeData* d, bool returning_)
        : ThrowMode(t, d), returning(returning_) {
        ++g_log.constructed;
        position = t->GetObjectTransform().r[3];
        marker = 0x5EED;
    }
    ~TestMode() override {
        ++g_log.destroyed;
        if (g_log.updating > 0) g_log.destroyedWhileUpdating = true;
        marker = 0;
    }
    bool Update(float dt) override {
        ++g_log.updating;
        ++g_log.updates;
        previousPosition = position;
        position = Vec4_Add(position, Vec4_Set(0.0f, 0.0f, 10.0f * dt, 0.0f));
        throwable->TraceFlightSegment(previousPosition, position);
        throwable->MoveObject(position, 0.0f, transform);
        bool handed = false;
        if (g_log.handOverAt == g_log.updates) {
            throwable->StartReturn(true);
            // This mode has ended but still lives in its slot until the mode call returns.
            g_log.endedSeenAfterHandOver = ended;
            g_log.slotKeptAfterHandOver = marker == 0x5EED;
            handed = true;
        }
        --g_log.updating;
        return handed;
    }
    bool IsReturnMode() const override { return returning; }
    bool LetsGoOfHand() const override { return !returning; }

    bool returning;
    int marker;
};
static_assert(sizeof(TestMode) <= attachment::kThrowModeStorageSize &&
              alignof(TestMode) <= attachment::kThrowModeStorageAlign);

// The throwable record and the straight throw the fixtures start from: the standard return is
// `standardReturn`, which the caller makes a copy of the straight mode with the return type.
inline dc::tAttachments_tThrowable ThrowableRecord(dc::tThrowModeData* standardReturn) {
    dc::tAttachments_tThrowable data{};
    data.ParentPickupId = -1;
    data.Type = 1;
    data.CallbackDistance = 100.0f;
    data.StatusPickup = -1;
    data.StandardReturnMode = standardReturn;
    return data;
}
inline dc::tThrowModeData StraightThrow() {
    dc::tThrowModeData mode{};
    mode.Type = attachment::kTTStraight;
    mode.TimeDilation = 1.0f;
    mode.AxeSpinAxis = -1.0f;
    mode.ThrowStatePickup = -1;
    mode.CollisionDeadTime = 1.0f;
    return mode;
}

inline ThrowMode* BuildOut(tThrowable* t, const dc::tThrowModeData* d) {
    return t->EmplaceMode<TestMode>(t, d, false);
}
inline ThrowMode* BuildReturn(tThrowable* t, const dc::tThrowModeData* d) {
    return t->EmplaceMode<TestMode>(t, d, true);
}

} // namespace weapontest
