// The reticle status's change test and clear, and the aim-target state's defaults, copy and
// frame copy, and the sphere-cast query reset.
#include "script/weapon_nodes/reticle_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a record whose bytes are all 0x5a except the two texts with their NULs and the five
// flags. Anything that reads past a NUL therefore meets non-zero bytes. strcpy checks no length,
// so both texts must fit their arrays with the NUL.
ReticleStatus Status(const char* hit, const char* mechanic) {
    ReticleStatus s;
    std::memset(&s, 0x5a, sizeof s); // garbage after the texts
    std::strcpy(s.HitType, hit);
    std::strcpy(s.Mechanic, mechanic);
    s.IsMechanicInRange = s.IsMechanicAvailable = s.IsAiming = s.IsInRange = s.InvalidTarget = 0;
    return s;
}

TEST(ReticleStatus, DiffersComparesFlagsAndTextsUpToTheirFirstNul) {
    const ReticleStatus base = Status("Creature", "Grapple");
    ReticleStatus tail = base;
    // "Creature" fills indices 0 to 7 and its NUL sits at 8, so index 10 changes from 0x5a to 'x'
    // without changing the text.
    tail.HitType[10] = 'x'; // after the NUL
    EXPECT_FALSE(ReticleStatus_Differs(tail, base));
    // Pointers to members let the loop raise one flag at a time on a fresh copy, so a flag the
    // comparison skipped would fail on its own pass.
    uint8_t ReticleStatus::*const flags[] = {&ReticleStatus::IsMechanicInRange,
                                             &ReticleStatus::IsMechanicAvailable, &ReticleStatus::IsAiming,
                                             &ReticleStatus::IsInRange, &ReticleStatus::InvalidTarget};
    for (auto flag : flags) {
        ReticleStatus one = base;
        one.*flag = 1;
        EXPECT_TRUE(ReticleStatus_Differs(one, base)) << "one flag alone differs";
    }
    EXPECT_TRUE(ReticleStatus_Differs(Status("Environment", "Grapple"), base));
    // "Grappl" is a prefix of "Grapple": the texts part only at index 6, NUL against 'e', so the
    // comparison has to include the terminator.
    EXPECT_TRUE(ReticleStatus_Differs(Status("Creature", "Grappl"), base));
    // A text without its NUL is read to the buffer's end only.
    ReticleStatus full = base, fullToo = base;
    std::memset(full.Mechanic, 'a', sizeof full.Mechanic);
    std::memset(fullToo.Mechanic, 'a', sizeof fullToo.Mechanic);
    EXPECT_FALSE(ReticleStatus_Differs(full, fullToo));

    ReticleStatus cleared = Status("Invalid", "X");
    cleared.IsAiming = cleared.InvalidTarget = 1;
    ReticleStatus_Clear(&cleared);
    EXPECT_STREQ(cleared.HitType, "");
    EXPECT_STREQ(cleared.Mechanic, "");
    // The expected record still holds 0x5a after its NULs, so the clear is held to empty texts and
    // zero flags, not to the bytes behind them.
    EXPECT_FALSE(ReticleStatus_Differs(cleared, Status("", "")));
}

TEST(AimTargetState, DefaultsCopyAndTheFrameCopyHoldingWhileTimeStopsOrTheCastRuns) {
    AimTargetState s;
    // The fill makes a field that the defaults leave unwritten show up as 0x77 bytes instead of
    // passing by luck.
    std::memset(&s, 0x77, sizeof s);
    AimTargetState_InitDefaults(&s);
    EXPECT_EQ(Vec4_GetW(s.point), 1.0f);
    EXPECT_EQ(Vec4_GetZ(s.direction), 1.0f);
    EXPECT_EQ(Vec4_GetW(s.hitPoint), 1.0f);
    EXPECT_EQ(Vec4_GetZ(s.hitNormal), 1.0f);
    EXPECT_EQ(Vec4_GetX(s.offset), 0.0f);
    EXPECT_EQ(s.words[3], 0u);
    EXPECT_EQ(s.values[1], 0u);
    EXPECT_EQ(s.joint, -1);
    EXPECT_EQ(s.bytes[3], 0);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(Vec4_GetW(s.later[2]), 0.0f);
    EXPECT_EQ(s.laterWords[2], 0u);
    EXPECT_EQ(s.laterValue, 0u);
    EXPECT_EQ(s.scale, 1.0f);
    EXPECT_EQ(s.indices[0], -1);
    EXPECT_EQ(s.indices[1], -1);
    EXPECT_EQ(s.last, 255);

    AimTargetState cast = s;
    // Three fields moved off their defaults act as markers, so a copy that happened can be told
    // from one that was refused.
    cast.joint = 7;
    cast.last = 3;
    cast.later[3] = Vec4_Set(1, 2, 3, 4);
    AimTargetState current = s;
    EXPECT_FALSE(AimTargetState_FrameCopy(&current, cast, 0.0f, true)) << "game time stopped";
    EXPECT_FALSE(AimTargetState_FrameCopy(&current, cast, 1.0f / 60.0f, false)) << "the cast still runs";
    // Both refused calls worked on this same state; the joint still at its default shows that
    // neither wrote it.
    EXPECT_EQ(current.joint, -1);
    EXPECT_TRUE(AimTargetState_FrameCopy(&current, cast, 1.0f / 60.0f, true));
    EXPECT_EQ(current.joint, 7);
    EXPECT_EQ(current.last, 3);
    EXPECT_EQ(Vec4_GetW(current.later[3]), 4.0f);
}

TEST(AimQueryState, ResetGivesBothSlotsTheirRadiusScaleAndNoJoint) {
    // The state is shared and reached by reference, so the fill dirties both slots before the
    // reset has to restore them.
    std::memset(&AimQueryState_Get(), 0x33, sizeof(AimQueryState));
    AimQueryState_Reset();
    for (const AimQuerySlot& slot : AimQueryState_Get().slots) {
        EXPECT_EQ(slot.radius, 0.125f);
        EXPECT_EQ(slot.scale, 1.0f);
        EXPECT_EQ(slot.joint, -1);
        EXPECT_EQ(slot.target, 0u);
        EXPECT_EQ(Vec4_GetX(slot.origin), 0.0f);
    }
}

} // namespace
