// The move lists' block answer: the running moves' active block actions in snapshot order (other
// action kinds passed over), the parry radius deciding whether the attacker stands in reach, and
// nothing while the creature is frozen.
#include "framework/schema/schema_types.h"
#include "gameplay/movement/branches/move_list.h"
#include "gameplay/movement/tests/move_test_support.h"

#include <gtest/gtest.h>

namespace {

// The type tag Block() stamps on its actions. The fixture's context action carries 31 instead, so
// a list can hold an entry that must not count as a block.
constexpr uint8_t kBlockType = 32;

// The soldier defends at the origin and the attacker stands on the x axis, so the attacker's x
// coordinate is the distance that the parry radius is measured against.
class MoveListTest : public mvtest::MoveWorld {
protected:
    void SetUp() override {
        MoveWorld::SetUp();
        attacker = MakeSoldier("attacker", &creature);
        ASSERT_NE(attacker, nullptr);
        Place(soldier, 0.0f);
        Place(attacker, 2.0f);
        context.Type = 31; // an active action that is no block
    }
    static void Place(goSoldier* s, float x) { s->localTransform.r[3] = Vec4_Set(x, 0.0f, 0.0f, 1.0f); }
    // PartMask has all its bits set so that the parts cannot decide the outcome; the hit flags and
    // the radius do. Run() stores addresses, so the caller has to keep the returned action in a
    // variable that outlives the move's use of it.
    dc::tActionBlock Block(uint64_t hitFlags, float radius) const {
        dc::tActionBlock b{};
        b.Type = kBlockType;
        b.HitFlags = hitFlags;
        b.PartMask = ~0u;
        b.ParryRadius = radius;
        return b;
    }
    /// Starts the move (forked beside what runs) holding these actions now.
    void Run(const char* name, std::vector<const void*> actions) {
        dc::tBranch* b =
            data.Branch(data.Move(name, 1.0f, 0, "replace_multiple_"), ms::kTNormal, ms::kFBranchFork);
        ASSERT_TRUE(Play(b));
        ms::MoveInstance* instance = system->FindInstanceByMoveName(Name(name));
        ASSERT_NE(instance, nullptr);
        // The instance's action list is overwritten by hand instead of being filled by playing
        // through a timeline. The gather comes after the edit, so that the snapshot is taken with
        // these actions in place.
        instance->actionCount = int32_t(actions.size());
        for (size_t i = 0; i < actions.size(); ++i) instance->actions[i] = actions[i];
        system->GatherActiveMoves();
    }
    // The two constants stay the same in these queries, leaving the hit flags and the positions as
    // what varies between them.
    bool Select(uint64_t hitFlags, uint8_t* inRange, const dc::tActionBlock** chosen) {
        return ms::MoveList::SelectMove(system.get(), attacker, soldier, hitFlags, 1, 0, inRange, chosen);
    }

    goSoldier* attacker = nullptr;
    dc::tActionBase context{};
};

TEST_F(MoveListTest, TheFirstRunningMoveWhoseBlocksAnswerGivesTheBlockAndItsReach) {
    // A block answers when its hit flags share a bit with the hit's. For flags 1, guard's list
    // passes over context by type and arrows because 4 & 1 is 0, then stops at near. Parry's far
    // would reach an attacker at 2 m, yet near is still the answer with inRange 0: reach is
    // reported, it does not steer the choice.
    const dc::tActionBlock arrows = Block(4, 0.0f), near = Block(1, 1.5f), far = Block(1, 3.0f);
    Run("guard", {&context, &arrows, &near});
    Run("parry", {&far});
    ASSERT_EQ(system->activeList.count, 2);

    struct Case {
        const char* what;
        uint64_t hitFlags;
        float attackerX;
        bool picked;
        const dc::tActionBlock* block;
        uint8_t inRange;
    };
    const Case cases[] = {
        {"the first move's block, the attacker beyond its 1.5 m", 1, 2.0f, true, &near, 0},
        {"within 1.5 m", 1, 1.0f, true, &near, 1},
        {"exactly at the radius", 1, 1.5f, true, &near, 1},
        {"a block of no radius never reaches", 4, 0.5f, true, &arrows, 0},
        {"no block takes the hit's types", 8, 1.0f, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        Place(attacker, c.attackerX);
        // 7 and &far are results no row expects, so a query that left either output unwritten
        // would show up, including the row where nothing is picked.
        uint8_t inRange = 7;
        const dc::tActionBlock* chosen = &far;
        EXPECT_EQ(Select(c.hitFlags, &inRange, &chosen), c.picked) << c.what;
        EXPECT_EQ(chosen, c.block) << c.what;
        EXPECT_EQ(inRange, c.inRange) << c.what;
    }

    // Without its block the first move passes the hit on to the second.
    ms::MoveInstance* guard = system->FindInstanceByMoveName(Name("guard"));
    // A count of 1 keeps just the context action, so guard still runs but has no block to offer.
    guard->actionCount = 1;
    system->GatherActiveMoves();
    Place(attacker, 2.0f);
    uint8_t inRange = 0;
    const dc::tActionBlock* chosen = nullptr;
    EXPECT_TRUE(Select(1, &inRange, &chosen));
    EXPECT_EQ(chosen, &far);
    EXPECT_EQ(inRange, 1) << "2 m within 3 m";
    // No attacker: the block holds, nothing is in reach.
    EXPECT_TRUE(ms::MoveList::SelectMove(system.get(), nullptr, soldier, 1, 1, 0, &inRange));
    EXPECT_EQ(inRange, 0);
}

TEST_F(MoveListTest, AFrozenCreatureOrOneWithoutMovesSelectsNothing) {
    // A radius of 5 covers the attacker at 2 m, and the first query confirms that this setup
    // answers. The later refusal can then only come from the frozen hook.
    const dc::tActionBlock block = Block(1, 5.0f);
    Run("guard", {&block});
    uint8_t inRange = 0;
    ASSERT_TRUE(Select(1, &inRange, nullptr));

    ms::MovementSeamHooks hooks = mvtest::Neighbours::Hooks();
    hooks.statusFrozen = [](goSoldier*) { return true; };
    ms::MovementSeams_Install(&hooks);
    // Set to 1 beforehand, so the 0 expected below proves that the refusal clears it.
    inRange = 1;
    EXPECT_FALSE(Select(1, &inRange, nullptr)) << "frozen";
    EXPECT_EQ(inRange, 0);
    EXPECT_EQ(ms::MoveList::SelectOption(system.get(), attacker, soldier, 1, 1, 0), &block)
        << "the block option itself is not held back";
    // The unfrozen hooks go back in before the last check, so its false comes from the null system
    // and not from the freeze.
    hooks = mvtest::Neighbours::Hooks();
    ms::MovementSeams_Install(&hooks);

    EXPECT_FALSE(ms::MoveList::SelectMove(nullptr, attacker, soldier, 1, 1, 0, &inRange));
}

} // namespace
