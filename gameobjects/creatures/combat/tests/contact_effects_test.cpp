/*
 * Checks how weapon contacts and creature footfalls become effect requests, and where the event
 * numbers in them come from. The fixture installs a queue callback that appends to a static list,
 * so a test calls a builder or emitter and then reads the list back. The queue, the limb callback
 * and the ignore list are global state, which the fixture resets around each test. The window
 * search runs on a real move system whose active move is filled in by hand.
 */
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/contact_effects.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace gotest {
namespace {

// A static list rather than a fixture member, because the captureless queue callback can only
// reach static storage. It outlives a test, hence the clear in SetUp.
std::vector<mfxRequest>& Queued() {
    static std::vector<mfxRequest> queued;
    return queued;
}
// Copies only the counted events, so an expected list is written without the 0 that ends it.
std::vector<int16_t> Events(const mfxRequest& r) {
    return std::vector<int16_t>(r.switches, r.switches + ContactEvents_Count(r));
}

class ContactEffects : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier", "tFlyingSystem"}, 2);
        Queued().clear();
        ContactEffects_InstallQueue([](const mfxRequest& r) { Queued().push_back(r); });
        IgnoreIkEffects_Clear();
    }
    void TearDown() override {
        ContactEffects_InstallQueue(nullptr);
        ContactEffects_InstallLimbs(nullptr);
        IgnoreIkEffects_Clear();
        if (soldier_ != nullptr) {
            // moves_ owns the move system, so the soldier's plain pointer to it is dropped before
            // the handle is released.
            soldier_->moveSystem = nullptr;
            TypedHandle_Release(soldier_->handle);
        }
        CreatureWorld::TearDown();
    }
    // Call it once per test: a second call would replace soldier_, and TearDown would release only
    // the newer one.
    goSoldier* Creature() {
        soldier_ = MakeSoldier("Walker", nullptr, Mat44_Identity());
        moves_ = std::make_unique<ms::MoveSystem>(soldier_);
        soldier_->moveSystem = moves_.get();
        return soldier_;
    }
    goSoldier* soldier_ = nullptr;
    std::unique_ptr<ms::MoveSystem> moves_;
};

TEST_F(ContactEffects, ATouchIsAnImpactAndAContinuingContactAScrape) {
    const WeaponContact contact{Vec4_Set(1, 2, 3, 1), Vec4_UnitY(), 77, 5, 10, 20};
    const int16_t window[6] = {700, 701, 0, 0, 0, 0};
    const Vec4 before = Vec4_Set(1, 2, 2, 1); // 1 away: the travel is +z
    // Without a previous contact the one request ends in 551; with one it ends in 550. When single
    // is false, a continuing contact queues both, 550 first, and the second request adds the
    // impact flag.
    const struct {
        bool previous, single;
        std::vector<std::vector<int16_t>> events;
        uint16_t lastFlags;
    } cases[] = {
        {false, true, {{700, 701, 525, 551}}, kContactImpact},
        {true, true, {{700, 701, 525, 550}}, kContactTravelValid},
        {true, false, {{700, 701, 525, 550}, {700, 701, 525, 551}}, kContactTravelValid | kContactImpact},
    };
    for (const auto& c : cases) {
        Queued().clear();
        mfxRequest out;
        mfxRequest_Build(&out, contact, window, 6, nullptr, before, c.previous, c.single);
        ASSERT_EQ(Queued().size(), c.events.size()) << c.previous << c.single;
        for (size_t i = 0; i < c.events.size(); ++i) EXPECT_EQ(Events(Queued()[i]), c.events[i]);
        const mfxRequest& last = Queued().back();
        EXPECT_EQ(last.values[0], c.lastFlags);
        EXPECT_EQ(last.values[1], kContactKindWeapon);
        EXPECT_EQ(last.values[2], 0xFFFF);
        EXPECT_EQ(last.source, 10u);
        EXPECT_EQ(last.target, 20u);
        EXPECT_EQ(last.joint, 5);
        EXPECT_FLOAT_EQ(Vec4_GetZ(last.vectors[0]), 3.0f);
        // The step from z 2 to z 3 gives a travel of +1. Without a previous contact the travel
        // flag is not set, so the vector is not looked at.
        if (c.previous) EXPECT_FLOAT_EQ(Vec4_GetZ(last.vectors[2]), 1.0f);
    }
    // A contact that barely moved carries no travel direction.
    Queued().clear();
    mfxRequest out;
    // The step is only 0.005, so the travel flag is left out; a lone scrape has no impact flag
    // either, which leaves 0.
    mfxRequest_Build(&out, contact, window, 6, nullptr, Vec4_Set(1, 2, 3.005f, 1), true, true);
    EXPECT_EQ(Queued().at(0).values[0], 0);
}

TEST_F(ContactEffects, TheEventListKeepsItsTerminator) {
    const WeaponContact contact{Vec4_Set(0, 0, 0, 1), Vec4_UnitY(), 0, 0, 1, 0};
    const int16_t window[6] = {1, 2, 3, 4, 5, 6};
    mfxRequest out;
    mfxRequest_Build(&out, contact, window, 6, nullptr, Vec4_Zero(), true, false);
    ASSERT_EQ(Queued().size(), 2u);
    // A full window of six plus the two added events makes eight, which still fits the nine a
    // request can hold.
    EXPECT_EQ(Events(Queued()[0]), (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 525, 550}));
    EXPECT_EQ(Events(Queued()[1]), (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 525, 551}));
    mfxRequest full{};
    // Twelve appends are tried and the last three are dropped, so slot 9 keeps the 0 that ends the
    // list.
    for (int16_t e = 1; e <= 12; ++e) (void)ContactEvents_Append(&full, e);
    EXPECT_EQ(ContactEvents_Count(full), 9);
    EXPECT_EQ(full.switches[9], 0);
}

TEST_F(ContactEffects, WindowEffectsComeFromTheOpenWindowOfTheKindElseTheFirstWindow) {
    goSoldier* s = Creature();
    int16_t events[6] = {};
    const void* data = nullptr;
    EXPECT_FALSE(MoveSystem_FindWindowEffects(s->moveSystem, 0x8, 1.0f / 60.0f, events, &data)) << "no move";
    dc::tCollision early{}, blade{};
    early.On.Set(0.0f), early.Off.Set(0.2f), early.PartFlags = 0x8, early.MFXSwitches.SwitchList[0] = 600;
    blade.On.Set(0.5f), blade.Off.Set(0.6f), blade.PartFlags = 0x8, blade.MFXSwitches.SwitchList[0] = 601;
    dc::tCollision* windows[] = {&early, &blade};
    dc::tMove move{};
    move.CollisionList.Set(windows, 2);
    ms::ActiveMoveInfo info{};
    info.move = &move;
    // With duration and rate at 1, progress and frame time share one scale: 0.45 plus a delta of
    // 0.1 passes the blade's start at 0.5, while 0.45 plus 1/60 stops at about 0.467.
    info.duration = 1.0f;
    info.rate = 1.0f;
    s->moveSystem->activeList.items[0] = &info;
    s->moveSystem->activeList.count = 1;
    // At 0.62 the blade's window ended 0.02 ago, and with a frame of 0.04 the search falls back to
    // the early window, although that one is closed as well.
    const struct {
        float progress, delta;
        uint32_t kinds;
        int16_t event;
    } cases[] = {
        {0.55f, 1.0f / 60.0f, 0x8, 601}, // inside the blade's window
        {0.45f, 0.1f, 0x8, 601},         // the frame's span reaches it
        {0.45f, 1.0f / 60.0f, 0x8, 600}, // between the windows: the first
        {0.55f, 1.0f / 60.0f, 0x2, 600}, // another kind: the first
        {0.62f, 0.04f, 0x8, 600},        // a long frame gets no tolerance
    };
    for (const auto& c : cases) {
        info.progress = c.progress;
        ASSERT_TRUE(MoveSystem_FindWindowEffects(s->moveSystem, c.kinds, c.delta, events, &data));
        EXPECT_EQ(events[0], c.event) << c.progress << " " << c.delta;
        EXPECT_EQ(data, c.event == 601 ? &blade : &early);
    }
    // The list points at info, a local of this test, while the move system lives on in the
    // fixture, so the list is emptied before info goes out of scope.
    s->moveSystem->activeList.count = 0;
}

TEST_F(ContactEffects, FootfallsOfTheFirstTwoLimbsPlantedOrLifted) {
    goSoldier* s = Creature();
    // Static so that the limb callback can read them without a capture; the test can then change a
    // limb after installing the callback.
    static FootfallLimb limbs[3];
    for (int i = 0; i < 3; ++i) {
        limbs[i] = FootfallLimb{};
        limbs[i].flags = kLimbActive | kLimbPlanted;
        limbs[i].material = 9;
        limbs[i].contactPosition = Vec4_Set(float(i), 0, 1, 1);
        limbs[i].previousPosition = Vec4_Set(float(i), 0, 0, 1);
        limbs[i].materials[0] = 3;
        limbs[i].materials[1] = 4;
    }
    ContactEffects_InstallLimbs([](goSoldier*, FootfallLimb* out, int32_t capacity) {
        // The client offers a third limb; only the first two are read.
        for (int32_t i = 0; i < capacity; ++i) out[i] = limbs[i];
        return capacity;
    });
    limbs[1].flags = kLimbActive | kLimbLifted;
    FootfallEffects_Emit(s);
    ASSERT_EQ(Queued().size(), 2u);
    // The first event is 650 for limb 0 and 651 for limb 1; the last is 551 for the planted limb
    // and 552 for the lifted one.
    EXPECT_EQ(Events(Queued()[0]), (std::vector<int16_t>{650, 654, 551}));
    EXPECT_EQ(Events(Queued()[1]), (std::vector<int16_t>{651, 654, 552}));
    EXPECT_EQ(Queued()[0].values[1], kContactKindFootfall);
    // This is the limb's materials[0], 3, and not its material, 9; the latter decides below
    // whether there is a surface at all.
    EXPECT_EQ(Queued()[0].values[2], 3);
    EXPECT_EQ(Queued()[0].source, GameObjectId_Of(s->gameObject));
    EXPECT_FLOAT_EQ(Vec4_GetZ(Queued()[0].vectors[2]), 1.0f);

    // Both bits, no bit, inactive or no surface: nothing; and nothing while marked.
    for (uint8_t flags :
         {uint8_t(kLimbActive | kLimbPlanted | kLimbLifted), uint8_t(kLimbActive), uint8_t(kLimbPlanted)}) {
        Queued().clear();
        limbs[0].flags = limbs[1].flags = flags;
        FootfallEffects_Emit(s);
        EXPECT_TRUE(Queued().empty()) << int(flags);
    }
    // Limb 1 keeps the loop's last flags, planted but not active, so it stays silent and limb 0
    // alone decides the remaining checks.
    limbs[0].flags = kLimbActive | kLimbPlanted;
    limbs[0].material = 0;
    FootfallEffects_Emit(s);
    EXPECT_TRUE(Queued().empty()) << "no surface";
    limbs[0].material = 9;
    // The surface was restored just before, so the mark is the only reason left for silence.
    ASSERT_TRUE(IgnoreIkEffects_Add(s));
    FootfallEffects_Emit(s);
    EXPECT_TRUE(Queued().empty()) << "marked by its animation";
}

TEST_F(ContactEffects, TheIgnoreListTakesThirtyTwoAFrame) {
    goSoldier* s = Creature();
    static int others[kIgnoreIkEffectsCapacity]; // stand-ins: the list only compares pointers
    for (int& other : others) ASSERT_TRUE(IgnoreIkEffects_Add(reinterpret_cast<const goSoldier*>(&other)));
    EXPECT_FALSE(IgnoreIkEffects_Add(s)) << "the 33rd";
    // The refused soldier is not in the list, and after a clear the same add succeeds: the full
    // list alone was the reason.
    EXPECT_FALSE(IgnoreIkEffects_Contains(s));
    IgnoreIkEffects_Clear();
    EXPECT_TRUE(IgnoreIkEffects_Add(s));
    EXPECT_TRUE(IgnoreIkEffects_Contains(s));
}

} // namespace
} // namespace gotest
