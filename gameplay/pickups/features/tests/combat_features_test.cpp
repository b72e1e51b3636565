/*
 * Runs the combat and meter pickup features by hand, with no pickup around them, and checks what
 * they leave on one soldier, its hit modifiers, the block registry and the lists the host
 * callbacks fill. SetUp builds a package of definitions, makes it the view the pickup host answers
 * with, and installs hosts that read and write the variables at the top. The tests place
 * definitions with the fixture and then call Activate, Update and Deactivate themselves, since
 * nothing else moves a feature on. Hosts and registry are global, so TearDown puts empty ones back
 * for the next test.
 */
#include "gameplay/pickups/features/combat_features.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/features/meter_features.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "save/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

using namespace pickup;
using pickuptest::PickupFixture;

constexpr uint64_t kMight = StringHash64NoCase("Might");
constexpr uint64_t kFront = StringHash64NoCase("Front");

// The host lambdas capture nothing, so what they answer with and what they record has to live at
// namespace scope. SetUp gives the step and both lists their starting values again for each test.
WadDataView g_view{nullptr, nullptr};
float g_step = 0.2f;
std::vector<ConcussionSpawnParams> g_spawned;
std::vector<int32_t> g_stunned;

class CombatFeaturesTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        f_.AddAttribute("Might");
        modifier_ = f_.New<dc::tHitModifier>();
        modifier_->DamageScale = 0.5f;
        f_.Finish();
        g_view = f_.View();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        PickupsHost host{};
        // The same view is answered for every definition, so a test decides whether a record lies
        // in the package by where it places the bytes.
        host.viewOf = [](const void*) { return g_view; };
        PickupsHost_Install(host);
        CombatFeatureHost ch{};
        ch.creatureStep = [](goSoldier*) { return g_step; };
        ch.setStunned = [](goSoldier*, uint8_t on) { g_stunned.push_back(on); };
        CombatFeatures_SetHost(ch);
        ConcussionHost concussions{};
        concussions.spawn = [](const ConcussionSpawnParams& spawn) { g_spawned.push_back(spawn); };
        ConcussionHost_Install(concussions);
        g_step = 0.2f;
        g_spawned.clear();
        g_stunned.clear();
        BlockRegistry_Clear();
        Pools({"Inventory", "goSoldier"}, 2);
        Current current(wad);
        ai_ = new goAI;
        // Soldier, goAI and move system are wired together by hand: some features are built on the
        // goAI and reach the soldier through it, others take the soldier itself.
        soldier_ = MakeSoldier("GO_Fighter");
        ASSERT_NE(soldier_, nullptr);
        ai_->creature = soldier_;
        moves_ = std::make_unique<ms::MoveSystem>(soldier_);
        soldier_->moveSystem = moves_.get();
    }
    // moves_ is a member and dies with the fixture, after the base TearDown has run, so the
    // soldier has to drop its pointer here first. The goAI likewise lets go of the soldier before
    // it is deleted.
    void TearDown() override {
        soldier_->moveSystem = nullptr;
        ai_->creature = nullptr;
        delete ai_;
        BlockRegistry_Clear();
        PickupDb_Release();
        ConcussionHost_Install(ConcussionHost{});
        CombatFeatures_SetHost(CombatFeatureHost{});
        PickupsHost_Install(PickupsHost{});
        gotest::CreatureWorld::TearDown();
    }
    // All part bits are set, so the part mask excludes nothing; the inner modifier is the shared
    // modifier_, which lets tests compare pointers.
    dc::tHitModifierWithConditions* Conditional() {
        auto* m = f_.New<dc::tHitModifierWithConditions>();
        m->ActivationFlags = 1;
        m->PartFlags = ~0u;
        m->HitModifier = modifier_;
        return m;
    }
    // Builds a shield for the kFront side with a list of one modifier, so an activated source must
    // count exactly one.
    dc::tUseShieldFeature* Shield(float amount, bool keepOn) {
        auto* d = f_.New<dc::tUseShieldFeature>();
        d->Type = kFeatureUseShield;
        d->ExposedSideName = kFront;
        d->Shield = amount;
        d->KeepOn = keepOn ? 1 : 0;
        auto** list = f_.New<dc::tHitModifierWithConditions*>(1);
        list[0] = Conditional();
        d->ShieldDefaultHitModifierList.Set(list, 1);
        return d;
    }
    // The key of a shield's source is the hash of its side name stored in a pointer. It is an
    // identity and not an address, so it must not be dereferenced.
    const HitModifierSource* Front() {
        return soldier_->FindHitModifierSource(reinterpret_cast<const void*>(uintptr_t(kFront)));
    }

    PickupFixture f_;
    dc::tHitModifier* modifier_ = nullptr;
    goAI* ai_ = nullptr;
    goSoldier* soldier_ = nullptr;
    std::unique_ptr<ms::MoveSystem> moves_;
};

// Every combat and meter type builds its class; the definitions' own records are read only
// when they lie in the package.
TEST_F(CombatFeaturesTest, TheFactoryBuildsEachTypesClass) {
    // Each row gives the full size of the definition, so the whole record is allocated inside the
    // view and the bounds check has no reason to refuse it.
    const struct {
        uint8_t type;
        size_t size;
        const std::type_info& cls;
    } cases[] = {
        {kFeatureModifyAttributes, sizeof(dc::tModifyAttributesFeature), typeid(ModifyAttributesFeature)},
        {kFeatureUseShield, sizeof(dc::tUseShieldFeature), typeid(UseShieldFeature)},
        {kFeatureUseHitModifier, sizeof(dc::tUseHitModifierFeature), typeid(UseHitModifierFeature)},
        {kFeatureCreateMeter, sizeof(dc::tCreateMeterFeature), typeid(CreateMeterFeature)},
        {kFeatureAdjustMeter, sizeof(dc::tAdjustMeterFeature), typeid(AdjustMeterFeature)},
        {kFeatureFireConcussion, sizeof(dc::tFireConcussionFeature), typeid(FireConcussionFeature)},
        {kFeatureStunCreature, sizeof(dc::tStunCreatureFeature), typeid(StunCreatureFeature)},
        {kFeatureRedirectMeter, sizeof(dc::tRedirectMeterFeature), typeid(RedirectMeterFeature)},
        {kFeatureBlock, sizeof(dc::tBlockFeature), typeid(BlockFeature)},
    };
    FeatureArena arena;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        auto* d = reinterpret_cast<dc::tPickupFeature*>(f_.New<uint8_t>(c.size));
        d->Type = c.type;
        PickupFeature* made = arena.CreateFeature(ai_, nullptr, d);
        ASSERT_NE(made, nullptr);
        // typeid of the dereferenced pointer gives the dynamic type, so a factory that built the
        // wrong class, or the plain base, fails here.
        EXPECT_EQ(typeid(*made), c.cls);
        EXPECT_EQ(made->state, kFeatureOff);
        // The object was built in the arena's storage, so it is ended by a direct destructor call;
        // delete would hand memory to the heap that never came from it.
        made->~PickupFeature();
    }
    // A definition cut off by the end of its package makes nothing.
    auto* tail =
        reinterpret_cast<dc::tPickupFeature*>(const_cast<uint8_t*>(g_view.end) - sizeof(dc::tPickupFeature));
    // The base record just fits in the last bytes of the view, so Type can be read, but the fields
    // a tAdjustMeterFeature adds would lie past the end.
    tail->Type = kFeatureAdjustMeter;
    EXPECT_EQ(arena.CreateFeature(ai_, nullptr, tail), nullptr);
    tail->Type = 0;
}

// Additions are plain and symmetric: two features on one attribute add up and come off again;
// an unknown name, or a value that is not finite, is passed over.
TEST_F(CombatFeaturesTest, AttributeModifiersAddUpAndComeOff) {
    const int32_t might = PickupDb_FindAttributeIndex(kMight);
    soldier_->attributeBase[might] = 10.0f;
    auto* d = f_.New<dc::tModifyAttributesFeature>();
    auto* mods = f_.New<dc::tAttributeData>(3);
    mods[0] = {kMight, 5.0f};
    mods[1] = {StringHash64NoCase("Unknown"), 100.0f};
    mods[2] = {kMight, std::nanf("")}; // would leave the attribute NaN for good
    d->Modifiers.Set(mods, 3);
    // Both features share one definition, so what each has added must not be kept in the
    // definition.
    ModifyAttributesFeature a(ai_, d), b(ai_, d);
    EXPECT_TRUE(a.Activate());
    EXPECT_TRUE(b.Activate());
    // 10 + 5 + 5 = 20: each feature adds its 5 once, and neither the 100 of the unknown name nor
    // the NaN reaches the attribute.
    EXPECT_FLOAT_EQ(soldier_->attributeBase[might], 20.0f);
    // The first one on is the first one off. If the features saved and restored the old value, a
    // would write 10 and b then 15; taking off what was added gives 20 - 5 - 5 = 10.
    EXPECT_TRUE(a.Deactivate());
    EXPECT_TRUE(b.Deactivate());
    EXPECT_FLOAT_EQ(soldier_->attributeBase[might], 10.0f);
}

// Two shields of one side share a source: the second resets it, either clears it. A worn-down
// shield ends its pickup unless KeepOn; a side without a source ends it too.
TEST_F(CombatFeaturesTest, ShieldsOfOneSideShareTheirSource) {
    UseShieldFeature first(soldier_, Shield(30.0f, false)), second(soldier_, Shield(50.0f, true));
    EXPECT_EQ(first.Update(kFeatureOn), 0) << "no source yet";
    EXPECT_TRUE(first.Activate());
    ASSERT_NE(Front(), nullptr);
    EXPECT_FLOAT_EQ(Front()->value, 30.0f);
    EXPECT_EQ(HitModifiers_Count(&Front()->modifiers), 1);
    // Front() is const, so the source is fetched again by its key to be changed. At 4, a second
    // activation that added would give 54; the expected 50 shows that the value is replaced.
    soldier_->FindHitModifierSource(Front()->key)->value = 4.0f;
    EXPECT_TRUE(second.Activate());
    EXPECT_FLOAT_EQ(Front()->value, 50.0f) << "the same source, reset";
    EXPECT_EQ(soldier_->hitModifierSourcesInUse, 1);
    // With the shared value at 0 the two answers differ only through KeepOn: first answers 0,
    // which ends the pickup, and second answers 1.
    soldier_->FindHitModifierSource(Front()->key)->value = 0.0f;
    EXPECT_EQ(first.Update(kFeatureOn), 0);
    EXPECT_EQ(second.Update(kFeatureOn), 1) << "KeepOn";
    EXPECT_TRUE(first.Deactivate());
    EXPECT_EQ(Front(), nullptr);
    // KeepOn covers a source worn down to 0, not a missing one: first has cleared the shared
    // source, so second now ends as well.
    EXPECT_EQ(second.Update(kFeatureOn), 0);

    // Small numbers serve as keys of other sources, so every entry is taken and none of them
    // belongs to kFront.
    for (int32_t i = 0; i < kHitModifierSources; ++i)
        soldier_->AddHitModifierSource({reinterpret_cast<const void*>(uintptr_t(i + 1)), 1.0f, nullptr, 0});
    EXPECT_TRUE(first.Activate()) << "all eight busy: nothing, still true";
    EXPECT_EQ(Front(), nullptr);
}

// With all eight slots busy the feature stays turning on, and its Deactivate holds nothing, so
// it answers off at once (the slot may then take its next pickup).
TEST_F(CombatFeaturesTest, HitModifierSlotsAreTakenAndGivenBack) {
    auto* d = f_.New<dc::tUseHitModifierFeature>();
    d->HitModifier = Conditional();
    UseHitModifierFeature f(soldier_, d, -1);
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(f.slot, 0);
    // The slot holds the inner tHitModifier and not the record with the conditions around it.
    EXPECT_EQ(moves_->hitModifiers.slots[0].modifier, modifier_);
    EXPECT_TRUE(f.Deactivate());
    EXPECT_EQ(f.slot, -1);
    EXPECT_TRUE(HitModifierSlot_IsFree(moves_->hitModifiers.slots[0]));

    for (int32_t i = 0; i < kHitModifierSlots; ++i)
        HitModifiers_Add(&moves_->hitModifiers, 1, false, ~0u, false, nullptr, 0, false, nullptr, 0, false,
                         modifier_);
    // False means not yet on. The slot stays -1, and that is what tells Deactivate below that
    // there is nothing to give back.
    EXPECT_FALSE(f.Activate());
    EXPECT_EQ(f.slot, -1);
    EXPECT_TRUE(f.Deactivate());

    d->HitModifier = nullptr;
    // Emptying all slots first makes sure that the refusals below come from the definition and not
    // from a lack of room.
    HitModifiers_Init(&moves_->hitModifiers);
    EXPECT_FALSE(f.Activate()) << "no record";
    dc::tHitModifierWithConditions* hollow = Conditional();
    hollow->HitModifier = nullptr;
    d->HitModifier = hollow;
    EXPECT_FALSE(f.Activate()) << "a record with no modifier would look like a free slot";
    EXPECT_EQ(HitModifiers_Count(&moves_->hitModifiers), 0);
}

// The block holds a registry entry while on; a full registry leaves the feature unregistered
// and still on.
TEST_F(CombatFeaturesTest, TheBlockIsRegisteredWhileOn) {
    auto* block = f_.New<dc::tActionBlock>();
    block->HitFlags = ~0ull;
    block->PartMask = ~0u;
    auto* d = f_.New<dc::tBlockFeature>();
    d->BlockData = block;
    BlockFeature f(77, d, -1);
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(f.index, 0);
    // Add takes the lowest free entry, so the index it answers shows which entries are in use: 1
    // here means 0 is held, and 0 after Deactivate means it was released.
    EXPECT_EQ(BlockRegistry_Add(99, block), 1) << "entry 0 is the feature's";
    EXPECT_TRUE(f.Deactivate());
    EXPECT_EQ(f.index, -1);
    EXPECT_EQ(BlockRegistry_Add(99, block), 0) << "given back";

    BlockRegistry_Clear();
    for (int32_t i = 0; i < kBlockRegistryCount; ++i) ASSERT_GE(BlockRegistry_Add(99, block), 0);
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(f.index, -1);
    EXPECT_TRUE(f.Deactivate());
    // Only entry 3 is freed by hand. Had Deactivate treated its index of -1 as entry 0, the next
    // Add would have answered 0 instead of 3.
    BlockRegistry_Remove(3);
    EXPECT_EQ(BlockRegistry_Add(99, block), 3) << "a full registry's Deactivate freed nothing";
}

// The definition is null because the feature needs nothing from it; the recorded 1 and 0 are the
// two calls to the host, in order.
TEST_F(CombatFeaturesTest, StunHoldsTheFlagWhileOn) {
    StunCreatureFeature f(soldier_, nullptr);
    EXPECT_TRUE(f.Activate());
    EXPECT_TRUE(f.Deactivate());
    EXPECT_EQ(g_stunned, (std::vector<int32_t>{1, 0}));
}

// Concussions: one at activation, then one each Rate seconds of the creature's time, at most
// one a frame with the remainder carried; Rate 0 or below fires once.
TEST_F(CombatFeaturesTest, ConcussionsRepeatAtTheirRate) {
    auto* concussion = f_.New<dc::tConcussionBase>();
    auto* d = f_.New<dc::tFireConcussionFeature>();
    d->Concussion = concussion;
    // With Rate 0.5 and steps of 0.25 the time reaches 0.5 at every second step, giving 1, 1, 2,
    // 2, 3. A step of 1.25 fires once and carries 0.75; the next makes 1.0, fires and carries 0.5;
    // the last makes 0.75 and fires again, giving 1, 2, 3, 4. All these values are exact in
    // binary, so no rounding shifts a spawn by a frame.
    const struct {
        float rate;
        std::vector<float> steps;
        std::vector<int32_t> spawnsAfter; // after activation, then after each step
    } cases[] = {
        {0.0f, {0.2f, 0.2f, 5.0f}, {1, 1, 1, 1}},
        {-1.0f, {0.2f}, {1, 1}},
        {0.5f, {0.25f, 0.25f, 0.25f, 0.25f}, {1, 1, 2, 2, 3}},
        {0.5f, {1.25f, 0.25f, 0.25f}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        g_spawned.clear();
        d->Rate = c.rate;
        FireConcussionFeature f(soldier_, d, 0.0f);
        EXPECT_TRUE(f.Activate());
        std::vector<int32_t> seen{int32_t(g_spawned.size())};
        for (float step : c.steps) {
            // The step has to be set before Update, which asks the host for it during the call.
            g_step = step;
            // The answer stays 1 even with a Rate of 0 or below: having fired its single
            // concussion does not end the feature.
            EXPECT_EQ(f.Update(kFeatureOn), 1);
            seen.push_back(int32_t(g_spawned.size()));
        }
        EXPECT_EQ(seen, c.spawnsAfter);
    }
    ASSERT_FALSE(g_spawned.empty());
    // The list is cleared for each case, so entry 0 is the activation spawn of the last case; it
    // names no joint and no parent.
    EXPECT_EQ(g_spawned[0].concussion, concussion);
    EXPECT_EQ(g_spawned[0].joint, -1);
    EXPECT_EQ(g_spawned[0].parent, nullptr);
}

} // namespace
