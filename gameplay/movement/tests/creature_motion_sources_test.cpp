// A soldier's own parameter sources through its motion record: its own block, the state maps of
// the banks on its stack at its action state, the override stack headed by its locomotion's
// block, and the final override, each over the ones before.
#include "gameplay/movement/creature_motion_record.h"
#include "gameplay/movement/motion_params.h"
#include "gameplay/movement/tests/move_test_support.h"

#include <gtest/gtest.h>

namespace {

// Sets a field and clears its _IsNull flag in one step, since a value with the flag still up is
// not merged. The do/while(0) makes it one statement, so it can stand under an if. The record
// argument is evaluated twice.
#define WYRM_SET(record, field, value)                                                                       \
    do {                                                                                                     \
        (record).field = value;                                                                              \
        (record).field##_IsNull = 0;                                                                         \
    } while (0)

constexpr uint16_t kGround = 1;
constexpr uint16_t kJump = 3;

// A soldier with two banks of motion parameters at hand. The record is not attached: SetUp writes
// its owner directly, and that is how PrepareFrame finds the soldier's blocks and banks.
class MotionRecordSources : public mvtest::MoveWorld {
protected:
    void SetUp() override {
        mvtest::MoveWorld::SetUp();
        // After InitDefaults a block has nothing set and changes nothing in a merge, so just the
        // fields written below take part.
        for (dc::tMotionParams* r : {&wanted_, &fallback_, &unused_}) CreatureMotionParams_InitDefaults(r);
        WYRM_SET(wanted_, MaxSpeed, 6.0f);
        WYRM_SET(fallback_, MaxSpeed, 5.0f);
        WYRM_SET(fallback_, TranslationFromPad, 1.0f);
        // Despite its name this block is in use: it is the jump record of the default bank, and
        // its 9 is expected when the action state is kJump.
        WYRM_SET(unused_, MaxSpeed, 9.0f);
        // The default bank: ground and jump; the pushed one: ground only. Both as loaded maps, in
        // breadth-first order.
        fallbackSlots_[0] = {&fallback_, kGround};
        // In breadth-first order slot 1 is the left child of the root and slot 2 the right. Key 3
        // is greater than key 1 and belongs on the right, so the empty left place needs this end
        // marker, and the count of 3 includes it.
        fallbackSlots_[1] = {nullptr, kMotionStateTableEnd};
        fallbackSlots_[2] = {&unused_, kJump};
        wantedSlots_[0] = {&wanted_, kGround};
        fallbackBank_.MotionMap.Set(fallbackSlots_, 3);
        wantedBank_.MotionMap.Set(wantedSlots_, 1);
        record_.owner = soldier;
        record_.ResetToPose(Mat44_Identity());
    }
    // The merge happens in PrepareFrame, so no velocity is computed. The parameters are returned
    // by value because the block ends with this call.
    MotionRuntimeParams Resolve() {
        MotionFrameBlock block;
        record_.PrepareFrame(&block.frame, &block.result, 1.0f / 60.0f, true);
        return block.frame.params;
    }

    dc::tMotionParams wanted_{}, fallback_{}, unused_{};
    MotionStateTableNode fallbackSlots_[3], wantedSlots_[1];
    dc::tNavBank fallbackBank_{}, wantedBank_{};
    CreatureMotionRecord record_;
};

TEST_F(MotionRecordSources, EachSourceMergesOverTheOnesBeforeIt) {
    struct Case {
        const char* name;
        bool own, fallbackBank, wantedBank;
        uint16_t state;
        bool locomotion, final;
        float maxSpeed, acceleration, padWeight, floatHeight;
    };
    // Each source sets a different mix of fields, so a row shows who had the last word. With the
    // pushed bank over the default one, the speed goes 4, 5, 6, the acceleration of 11 remains
    // from the soldier's own block, and the pad weight of 1 remains from the default bank, because
    // the pushed record leaves both unset.
    const Case cases[] = {
        {"nothing set: the defaults", false, false, false, kGround, false, false, 10, 25, 0, 0},
        {"its own block", true, false, false, kGround, false, false, 4, 11, 0, 0},
        {"the default bank's ground record", true, true, false, kGround, false, false, 5, 11, 1, 0},
        {"a state the bank's map misses", true, true, false, 7, false, false, 4, 11, 0, 0},
        {"the bank's jump record", true, true, false, kJump, false, false, 9, 11, 0, 0},
        {"the pushed bank over the default one", true, true, true, kGround, false, false, 6, 11, 1, 0},
        {"the locomotion's block over the banks", true, true, true, kGround, true, false, 7, 11, 1, 0.25f},
        {"the final override last", true, true, true, kGround, true, true, 8, 11, 1, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The soldier is shared by the cases, so its blocks go back to unset before a case fills
        // them. The bank stack is cleared below for the same reason.
        for (dc::tMotionParams& block : soldier->motionParams) CreatureMotionParams_InitDefaults(&block);
        dc::tMotionParams& own = soldier->motionParams[kSoldierMotionParamsOwn];
        dc::tMotionParams& locomotion = soldier->motionParams[kSoldierMotionParamsLocomotion];
        if (c.own) {
            WYRM_SET(own, MaxSpeed, 4.0f);
            WYRM_SET(own, Acceleration, 11.0f);
            // This 2 is not expected in any row: the locomotion's block is merged later and sets
            // the float height even when it is 0.
            WYRM_SET(own, FloatHeight, 2.0f);
        }
        if (c.locomotion) {
            WYRM_SET(locomotion, MaxSpeed, 7.0f);
            MotionParams_SetFloatHeight(&locomotion, 0.25f);
        } else {
            // The locomotion's refill sets its float height even at 0.
            MotionParams_SetFloatHeight(&locomotion, 0.0f);
        }
        soldier->bankStack.Clear();
        if (c.fallbackBank) ASSERT_TRUE(soldier->bankStack.Push(&fallbackBank_, kSoldierDefaultBankPriority));
        if (c.wantedBank) ASSERT_TRUE(soldier->bankStack.Push(&wantedBank_, 0));
        // The action state is the key looked up in the banks' maps. With 7 no slot matches, and
        // the bank adds nothing.
        soldier->update.actionState = c.state;
        CreatureMotionParams_InitDefaults(&record_.finalOverride);
        record_.hasFinalOverride = c.final ? 1 : 0;
        // The 8 is written in every case, so the flag above alone decides whether it counts.
        WYRM_SET(record_.finalOverride, MaxSpeed, 8.0f);

        const MotionRuntimeParams r = Resolve();
        EXPECT_EQ(r.maxSpeed, c.maxSpeed);
        EXPECT_EQ(r.acceleration, c.acceleration);
        EXPECT_EQ(r.translationFromPad, c.padWeight);
        EXPECT_EQ(r.floatHeight, c.floatHeight) << "the locomotion's block always sets it";
    }
}

// Sources named in the record replace the soldier's own. If the banks were still read, the default
// bank's ground record would raise the speed from 3 to 5 and the pad weight to 1.
TEST_F(MotionRecordSources, WhatTheRecordNamesItselfStandsOverTheCreatures) {
    dc::tMotionParams own;
    CreatureMotionParams_InitDefaults(&own);
    WYRM_SET(own, MaxSpeed, 3.0f);
    WYRM_SET(soldier->motionParams[kSoldierMotionParamsOwn], MaxSpeed, 4.0f);
    ASSERT_TRUE(soldier->bankStack.Push(&fallbackBank_, kSoldierDefaultBankPriority));
    soldier->update.actionState = kGround;
    record_.sources.own = &own;
    // An empty table is not the same as no table: a pointer with a count of 1 is enough to keep
    // the banks out, even though nothing can be found in it.
    const MotionStateTable none{};
    record_.sources.stateTables = &none;
    record_.sources.stateTableCount = 1;
    const MotionRuntimeParams r = Resolve();
    EXPECT_EQ(r.maxSpeed, 3.0f);
    EXPECT_EQ(r.translationFromPad, 0.0f) << "the record's own empty table, not the creature's banks";
}

} // namespace
