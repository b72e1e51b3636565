/*
 * Runs pickup instances through their life (made, acquired, activated, cooling down, lost) and
 * checks the slot table, the feature states and the item events. Each test adds records to an
 * arena, calls Bind to lay them out and open the database, and then makes instances either by hand
 * with Create and Acquire or through PickupSlot_Apply. The host hooks answer from one static Seen
 * record and write into it, so a test steers time, combat, meters and weapon mode there and reads
 * back what was sent. Later tests cover detonation and which heap's pool an instance comes from.
 */
#include "gameplay/pickups/pickup_instance.h"

#include "anim/anm_anim_set.h"
#include "core/math/ranmar.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/text/string_hash.h"
#include "framework/pools/named_pool_registry.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/features/creature_settings.h"
#include "gameplay/pickups/features/hud_features.h"
#include "gameplay/pickups/features/rake_feature.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "gameplay/pickups/timer_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using pickuptest::PickupFixture;
using namespace pickup;

// An item event as the hook received it. The tests mostly count by id; b is read where it carries
// a time, as 11 for a cooldown of 11 s.
struct Event {
    int32_t id;
    uint64_t a, b, c;
};
// The hooks are lambdas without captures and cannot see the test object, so all they answer or
// record goes through this one static instance. SetUp replaces it with a fresh one, or events and
// answers would carry over between tests.
struct Seen {
    std::vector<Event> ui;
    // Seconds per Update, for the frame and for the creature. They are separate so that a test can
    // slow the creature alone.
    float step = 0.1f;
    float creatureStep = 0.1f;
    bool combat = false, synch = false, vendor = false;
    uint64_t weaponMode = 0;
    std::map<uint64_t, float> meters; // the holder's meters by name
    std::vector<ConcussionSpawnParams> blasts;
    static Seen& Current() {
        static Seen s;
        return s;
    }
    int32_t Count(int32_t id) const {
        int32_t n = 0;
        // The comparison adds 0 or 1 for each event.
        for (const Event& e : ui) n += e.id == id;
        return n;
    }
};

/// A feature whose answers the test sets, to drive the instance's state machine.
struct ScriptedFeature final : PickupFeature {
    // False means that the switch-on is not finished, which leaves the feature turning on until an
    // Update says otherwise.
    bool activateAnswer = true;
    // The answers the instance acts on: 1 carries on, 2 reports that turning on is complete, 0
    // reports that the feature has ended.
    int32_t updateAnswer = 1;
    int32_t activations = 0;
    bool Activate() override {
        ++activations;
        return activateAnswer;
    }
    int32_t Update(int32_t) override { return updateAnswer; }
};

// Read by the viewOf hook, which cannot capture the fixture. Bind points it at the current test's
// arena.
WadDataView g_view{nullptr, nullptr};

// Every test gets its own arena, controller and inventory. An instance placed in a slot is
// destroyed by TearDown; one that only Create returned belongs to the test, which must destroy it.
class PickupInstanceTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        // Set before the base SetUp so that the two pooled pickup classes are known by name when
        // Pools asks for them further down.
        s_extraKinds = [] {
            ASSERT_TRUE(NamedPool_Register(&tExplosive::s_kind, "tExplosive", 16, sizeof(tExplosive)));
            ASSERT_TRUE(NamedPool_Register(&tFire::s_kind, "tFire", 16, sizeof(tFire)));
        };
        gotest::CreatureWorld::SetUp();
        Seen::Current() = Seen{};
        // Items reach the record while a pool's heap is current: kept out of that heap.
        Seen::Current().ui.reserve(1024);
        PickupsHost host{};
        host.viewOf = [](const void*) { return g_view; };
        PickupsHost_Install(host);
        // Value-initialised, so a hook that is not assigned below is null.
        InstanceHost ih{};
        ih.frameStep = [] { return Seen::Current().step; };
        ih.creatureStep = [](goCreatureController*) { return Seen::Current().creatureStep; };
        ih.uiEvent = [](goCreatureController*, int32_t id, uint64_t a, uint64_t b, uint64_t c) {
            Seen::Current().ui.push_back({id, a, b, c});
        };
        ih.activeMoveKey = [](goCreatureController*) { return Seen::Current().combat; };
        ih.inSynch = [](goCreatureController*) { return Seen::Current().synch; };
        ih.vendorOpen = [] { return Seen::Current().vendor; };
        ih.weaponMode = [](goCreatureController*) { return Seen::Current().weaponMode; };
        ih.meterValue = [](goCreatureController*, uint64_t name, float* value) {
            const auto it = Seen::Current().meters.find(name);
            // A meter missing from the map means that the holder does not have it. The hook
            // answers false and leaves the output alone, which is a different case from a meter at
            // 0.
            if (it == Seen::Current().meters.end()) return false;
            *value = it->second;
            return true;
        };
        Instance_SetHost(ih);
        ConcussionHost concussions{};
        concussions.spawn = [](const ConcussionSpawnParams& spawn) {
            Seen::Current().blasts.push_back(spawn);
        };
        ConcussionHost_Install(concussions);
        Pools({"Inventory", "goSoldier", "tExplosive", "tFire"}, 2);
        Current current(wad);
        ai_ = new goAI;
        // Borrowed from the controller, which made it. Nothing here deletes it separately, so the
        // controller must have this same inventory back before TearDown.
        table_ = ai_->inventory;
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override {
        // The instances go first, while the controller, the database and the hooks they use are
        // still there. Empty slots pass null. Clearing the pointer keeps the controller's own
        // teardown from reaching a destroyed instance.
        for (int32_t i = 0; i < kInventorySlots; ++i) {
            Instance_Destroy(table_->slots[i].feature);
            table_->slots[i].feature = nullptr;
        }
        delete ai_;
        PickupDb_Release();
        // Empty hosts replace the hooks, which would otherwise stay installed after the test.
        PickupsHost_Install(PickupsHost{});
        Instance_SetHost(InstanceHost{});
        ConcussionHost_Install(ConcussionHost{});
        gotest::CreatureWorld::TearDown();
        s_extraKinds = nullptr;
    }

    dc::tPickupStage* Stage(dc::tPickup* p, float cooldown) {
        dc::tPickupStage* s = f_.AddStage(p, "", cooldown);
        return s;
    }
    // Makes a feature that nothing holds back. The arena's zeros would leave it available in no
    // difficulty, so the four low difficulty bits are set; a test narrows them to see a feature
    // left out. On and Off of -1 mean no time window.
    template <class T> T* Feature(dc::tPickupStage* s, uint8_t type, float on = -1.0f, float off = -1.0f) {
        T* f = f_.AddFeature<T>(s, type);
        f->Visibility = 63;
        f->AvailableInDifficulty = 15;
        f->On = on;
        f->Off = off;
        return f;
    }
    // Copies the list into the arena and returns that copy, the one the stage points to, so a test
    // can still change a trigger after Bind.
    dc::tEventTrigger* Triggers(dc::tPickupStage* s, std::initializer_list<dc::tEventTrigger> list) {
        auto* t = f_.New<dc::tEventTrigger>(list.size());
        size_t i = 0;
        for (const dc::tEventTrigger& e : list) t[i++] = e;
        s->Triggers.Set(t, uint32_t(list.size()));
        return t;
    }
    // Stage is where the pickup moves when the trigger fires. The other fields stay zero.
    static dc::tEventTrigger Trigger(uint8_t event, int8_t stage, float probability = 1.0f) {
        dc::tEventTrigger t{};
        t.Event = event;
        t.Stage = stage;
        t.Probability = probability;
        return t;
    }
    // Call it once the stages, features and triggers are in place. Finish has to come first
    // because it builds the maps the database is given, and the view is set before the database
    // opens so that the hook already answers for this arena.
    void Bind() {
        f_.Finish();
        g_view = f_.View();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
    }
    /// The instance of slot `slot`, made, in the table and acquired.
    Base* Acquire(int32_t pickupId, int32_t stage, int32_t slot = 0) {
        // Does by hand what PickupSlot_Apply does for a new entry, but stops before activation.
        // The table is written first, since events compare the instance with what its slot holds.
        PickupSlots_Write(table_, slot, pickupId, stage, 0, nullptr, 0);
        Base* b = Create(slot, pickupId, stage);
        if (b == nullptr) return nullptr;
        // In the table before the event is sent, so the slot already leads to the instance while
        // it is being acquired. From here on TearDown destroys it.
        table_->slots[slot].feature = b;
        b->HandleEvent(kPEAcquire, 0, 0);
        return b;
    }
    /// Made with `in` current (the package's heap by default, where the pooled classes have
    /// their pools), and only while it is made.
    Base* Create(int32_t slot, int32_t pickupId, int32_t stage = 0, HeapZone* in = nullptr) {
        // The heap is current for this one call, and the earlier one returns when the scope ends.
        // The result is in no slot.
        ScopedHeap scoped(in != nullptr ? in : heap);
        return Instance_Create(ai_, slot, pickupId, stage);
    }
    // Time passes by the step set in Seen: four frames at 0.5 are 2 s.
    void Frames(Base* b, int32_t n) {
        for (int32_t i = 0; i < n; ++i) b->Update();
    }

    PickupFixture f_;
    goAI* ai_ = nullptr;
    Inventory* table_ = nullptr;
};

// Explosive is tested before fire and fire before plain weapon, so a type with both the fire and
// the explosive bit becomes tExplosive. The collectible bit alone makes no instance.
TEST_F(PickupInstanceTest, TheClassFollowsTheTypeBitsInOrder) {
    struct Case {
        uint8_t type;
        const char* cls; // typeid name fragment, "" for none
    };
    const Case cases[] = {
        {kPTPickup, "Base"},
        {kPTWeapon | kPTPickup, "Weapon"},
        {kPTExplosive | kPTWeapon, "tExplosive"},
        {kPTFire | kPTExplosive, "tExplosive"},
        {kPTFire | kPTWeapon, "tFire"},
        {kPTCollectible, ""},
    };
    // The id is also the index into the cases, which lets the second loop find the expected class
    // from the pickup.
    int16_t id = 0;
    for (const Case& c : cases) {
        Stage(f_.AddPickup(("P" + std::to_string(id)).c_str(), id, -1, c.type), 0.0f);
        ++id;
    }
    Bind();
    for (int16_t i = 0; i < id; ++i) {
        Base* b = Create(1, i);
        if (*cases[i].cls == '\0') {
            EXPECT_EQ(b, nullptr) << i;
            continue;
        }
        ASSERT_NE(b, nullptr) << i;
        const std::string name = typeid(*b).name();
        // The text of a typeid name differs between compilers, so only the class name inside it is
        // looked for.
        EXPECT_NE(name.find(cases[i].cls), std::string::npos) << name;
        if (std::strcmp(cases[i].cls, "Base") == 0) EXPECT_EQ(name.find("Weapon"), std::string::npos);
        // Destroyed in each round, so its pool block is free again for the next case that needs
        // the same class.
        Instance_Destroy(b);
    }
    EXPECT_EQ(Instance_Create(ai_, 1, 0, 1), nullptr) << "a stage outside the list makes no instance";
    // Five of the six types make an instance and send one event each. Neither the collectible nor
    // the stage outside the list sends any.
    EXPECT_EQ(Seen::Current().Count(kEvtItemAcquiring), 5);
}

// A trigger with probability 1 or more fires without using the random generator, which keeps the
// sequence unchanged for everyone else who draws from it. Below 1 it draws once.
TEST_F(PickupInstanceTest, TriggersDrawOnlyBelowOneAndMoveThePickup) {
    dc::tPickup* p = f_.AddPickup("Charm", 0, -1);
    dc::tPickupStage* s0 = Stage(p, 0.0f);
    Stage(p, 0.0f);
    Stage(p, 0.0f);
    dc::tEventTrigger* t = Triggers(s0, {Trigger(kPETimer, 1, 1.0f), Trigger(kPEReset, 2, 0.25f)});
    Bind();
    Base* b = Acquire(0, 0);
    ASSERT_NE(b, nullptr);

    // A fixed seed makes the forty rounds below give the same draws in every run.
    Ranmar_Init(Ranmar_Global(), 1802, 9373);
    // The state is compared byte by byte: if it is unchanged, not one number was drawn.
    RanmarState before = *Ranmar_Global();
    b->HandleEvent(kPETimer, 0, 0);
    EXPECT_EQ(std::memcmp(&before, Ranmar_Global(), sizeof before), 0) << "probability 1 draws nothing";
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 1);
    EXPECT_TRUE(PickupSlots_IsPickupActive(table_, 0));

    // 0.25 fires exactly when the draw is at most 0.25.
    for (int32_t round = 0; round < 40; ++round) {
        // A round that fired left the table at stage 2, so it is set back to 0. The instance
        // itself is still the one of stage 0, whose triggers are under test.
        PickupSlots_Write(table_, 0, 0, 0, 0, nullptr, 0);
        RanmarState copy = *Ranmar_Global();
        // Draws from a copy, which shows the number the event is about to get without using it up.
        // A draw of 0.2 must move the pickup to stage 2 and a draw of 0.3 must leave it at 0. This
        // holds only while the event takes exactly one number per trigger tried.
        const float u = Ranmar::Next(&copy);
        b->HandleEvent(kPEReset, 0, 0);
        EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0) == 2, u <= 0.25f) << u;
    }
    // Changes the arena record the stage points to, so the bound database sees it at once.
    t[1].Probability = 2.0f; // counts as 1
    before = *Ranmar_Global();
    b->HandleEvent(kPEReset, 0, 0);
    EXPECT_EQ(std::memcmp(&before, Ranmar_Global(), sizeof before), 0);
}

// Three rules that hold a trigger back: score changes never fire one, deactivation fires one only
// while the table still holds the instance's own stage, and a flagged pickup ignores them while it
// is not active.
TEST_F(PickupInstanceTest, TriggerGatesOfDeactivateInactiveAndScore) {
    dc::tPickup* p = f_.AddPickup("Charm", 0, -1);
    dc::tPickupStage* s0 = Stage(p, 0.0f);
    Stage(p, 0.0f);
    Stage(p, 0.0f);
    Triggers(s0, {Trigger(kPEDeactivate, 2), Trigger(kPEScoreChange, 2)});
    dc::tPickup* quiet = f_.AddPickup("Quiet", 1, -1);
    quiet->Flags = kPFIgnoreTriggersWhenInactive;
    Triggers(Stage(quiet, 0.0f), {Trigger(kPETimer, 1)});
    Stage(quiet, 0.0f);
    Bind();
    Base* b = Acquire(0, 0);
    b->HandleEvent(kPEScoreChange, 0, 0);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 0) << "score triggers never fire";
    // Only the table changes here. The instance still belongs to stage 0, as it would when another
    // trigger had just moved the pickup.
    PickupSlots_Write(table_, 0, 0, 1, 0, nullptr, 0); // the table moved on
    b->HandleEvent(kPEActivate, 0, 0);
    b->HandleEvent(kPEDeactivate, 0, 0);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 1) << "the table holds another stage: no move";
    // Back at the instance's own stage, so the same two events now move the pickup to 2.
    PickupSlots_Write(table_, 0, 0, 0, 0, nullptr, 0);
    b->HandleEvent(kPEActivate, 0, 0);
    b->HandleEvent(kPEDeactivate, 0, 0); // the table holds this stage: it fires
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 2);

    Base* q = Acquire(1, 0, 5);
    q->HandleEvent(kPETimer, 0, 0);
    // The second argument of these queries is the pickup id and not the slot: pickup 1 sits in
    // slot 5 here.
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 1), 0) << "ignored while inactive";
}

// Covers which features an instance creates and when each one runs: inside its time window, while
// merely held, and again during the cooldown.
TEST_F(PickupInstanceTest, FeaturesSwitchByWindowAndAcquisition) {
    dc::tPickup* p = f_.AddPickup("Charm", 0, -1);
    dc::tPickupStage* s0 = Stage(p, 2.0f);
    Feature<dc::tGemAttributesFeature>(s0, kFeatureGemAttributes, 2.0f, 5.0f);                // windowed
    Feature<dc::tGemAttributesFeature>(s0, kFeatureGemAttributes)->OnWhenAcquired = 1;        // held
    Feature<dc::tGemAttributesFeature>(s0, 0);                                                // no type
    Feature<dc::tGemAttributesFeature>(s0, kFeatureGemAttributes)->AvailableInDifficulty = 2; // not easy
    Bind();
    Base* b = Acquire(0, 0);
    ASSERT_EQ(b->featureCount, 2) << "type 0 and another difficulty create nothing";
    PickupFeature* windowed = b->features[0].feature;
    PickupFeature* held = b->features[1].feature;
    EXPECT_EQ(held->state, kFeatureOn) << "on while merely held";
    EXPECT_EQ(windowed->state, kFeatureOff);
    EXPECT_EQ(Seen::Current().Count(kEvtItemAcquired), 1);

    b->HandleEvent(kPEActivate, 0, 0);
    EXPECT_EQ(windowed->state, kFeatureOff) << "On 2: not by the activation itself";
    // Activation counts from 0 and the window is checked on each update. At 0.5 s a frame the
    // fourth reaches 2.0, where On is already met. The tenth reaches 5.0, still inside, and the
    // eleventh reaches 5.5 and ends it.
    Seen::Current().step = 0.5f;
    Frames(b, 4); // 2.0 s
    EXPECT_EQ(windowed->state, kFeatureOn);
    Frames(b, 6); // 5.0 s: still on (Off is exclusive)
    EXPECT_EQ(windowed->state, kFeatureOn);
    Frames(b, 1);
    EXPECT_EQ(windowed->state, kFeatureOff);

    b->HandleEvent(kPEDeactivate, 0, 0);
    EXPECT_FLOAT_EQ(b->cooldown, 2.0f);
    EXPECT_EQ(Seen::Current().Count(kEvtItemCooldownStart), 1);
    // Switched off by hand, so that finding it on after a frame proves the update looked at it
    // again.
    held->state = kFeatureOff;
    Frames(b, 1);
    EXPECT_EQ(held->state, kFeatureOn) << "re-evaluated during the cooldown";
    // The 2 s run down as 1.5, 1.0, 0.5 and 0 over four frames. The first three send a change and
    // the last sends the end instead, hence three changes and one end.
    Frames(b, 3);
    EXPECT_FLOAT_EQ(b->cooldown, 0.0f);
    EXPECT_EQ(Seen::Current().Count(kEvtItemCooldownChange), 3);
    EXPECT_EQ(Seen::Current().Count(kEvtItemCooldownEnd), 1);
    Frames(b, 2);
    EXPECT_EQ(Seen::Current().Count(kEvtItemCooldownEnd), 1) << "sent once";
    b->HandleEvent(kPEAcquire, 0, 0);
    EXPECT_EQ(b->featureCount, 2) << "a second acquisition is ignored";
}

// Only combat, synch, objective and vendor suspend; a weapon mode must match; a NaN window
// bound is no bound. The states change under features that were switched on.
TEST_F(PickupInstanceTest, FeaturesAreSuspendedByTheTestedFlagsAndTheirWeaponMode) {
    // Eight features on one stage, each with one condition, so that a single string of digits
    // shows which conditions the instance looks at.
    dc::tPickup* p = f_.AddPickup("Charm", 0, -1);
    dc::tPickupStage* s0 = Stage(p, 0.0f);
    constexpr uint8_t kFlags[] = {
        kSuspendDuringCombat, kSuspendDuringSynch, kSuspendDuringLobby, kSuspendNearEnemies, kCustom1,
        kSuspendDuringVendor};
    // The order fixes the digits read below: positions 0 to 5 carry one flag each, position 6
    // needs weapon mode 77 and position 7 has the NaN window.
    for (uint8_t flag : kFlags) Feature<dc::tGemAttributesFeature>(s0, kFeatureGemAttributes)->Flags = flag;
    Feature<dc::tGemAttributesFeature>(s0, kFeatureGemAttributes)->RequiredWeaponMode = 77;
    // A comparison with NaN is false whichever way it is written, so how the window test is
    // phrased decides whether such a feature runs.
    Feature<dc::tGemAttributesFeature>(s0, kFeatureGemAttributes, std::nanf(""), std::nanf(""));
    Bind();
    Base* b = Acquire(0, 0);
    ASSERT_EQ(b->featureCount, 8);
    // One digit for each feature in creation order: 0 is off and 2 is on.
    const auto states = [b] {
        std::string out;
        for (int32_t i = 0; i < b->featureCount; ++i) out += char('0' + b->features[i].feature->state);
        return out;
    };
    Seen& seen = Seen::Current();
    seen.weaponMode = 77;
    b->HandleEvent(kPEActivate, 0, 0);
    Frames(b, 1);
    EXPECT_EQ(states(), "22222222");

    seen.combat = seen.synch = seen.vendor = true;
    // Position 6 goes off because the mode is 78. The other features ask for no mode and do not
    // notice the change.
    seen.weaponMode = 78;
    Frames(b, 1);
    EXPECT_EQ(states(), "00222002") << "lobby, near-enemies and custom are never tested; the mode must match";
    seen.combat = seen.synch = seen.vendor = false;
    seen.weaponMode = 77;
    Frames(b, 1);
    EXPECT_EQ(states(), "22222222");
}

// Three separate checks: the clamp and the loss of a single-use pickup, a stage without a
// cooldown, and the arithmetic of a cooldown refresh.
TEST_F(PickupInstanceTest, CooldownsAndTheUsedUpPickup) {
    dc::tPickup* p = f_.AddPickup("Flask", 0, -1);
    // With this lifetime one activation uses the pickup up: on deactivation its cooldown still
    // starts, but the table no longer holds it.
    p->Lifetime = kPLPickup;
    dc::tPickupStage* s0 = Stage(p, 12.0f);
    s0->Cooldown.Type = 1; // kMFOffset
    // Below the base of 12, so the result shows that the limit is applied.
    s0->Cooldown.Max = 11.0f;
    dc::tPickup* free = f_.AddPickup("Free", 1, -1);
    Stage(free, 0.0f);
    Bind();
    Base* b = Acquire(0, 0);
    b->HandleEvent(kPEActivate, 0, 0);
    b->HandleEvent(kPEDeactivate, 0, 0);
    EXPECT_FLOAT_EQ(b->cooldown, 11.0f) << "clamped to Max";
    EXPECT_EQ(Seen::Current().ui.back().b, 11u) << "whole seconds";
    EXPECT_FALSE(PickupSlots_HasPickup(table_, 0)) << "used up by one activation";

    // Drops the first pickup's cooldown events, so that the counts of zero below speak for the
    // second alone.
    Seen::Current().ui.clear();
    Base* f = Acquire(1, 0, 3);
    f->HandleEvent(kPEActivate, 0, 0);
    f->HandleEvent(kPEDeactivate, 0, 0);
    Frames(f, 3);
    EXPECT_EQ(Seen::Current().Count(kEvtItemCooldownStart), 0);
    EXPECT_EQ(Seen::Current().Count(kEvtItemCooldownChange), 0);
    EXPECT_EQ(Seen::Current().Count(kEvtItemCooldownEnd), 0);

    struct Case {
        float current, full, scale, adjust, percent;
        bool cap;
        float expected;
    };
    // The expected values follow current * scale + adjust + percent * full. The third row gives 4
    // + 2 + 5 = 11, and the cap brings it down to the full 10 in the fourth. A negative result
    // becomes 0 when nothing was running, as with -3 in the second row.
    const Case cases[] = {
        {4.0f, 10.0f, 0.0f, 0.0f, 0.0f, false, 0.05f}, // a running cooldown keeps 0.05 s
        {0.0f, 10.0f, 0.0f, -3.0f, 0.0f, false, 0.0f},
        {4.0f, 10.0f, 1.0f, 2.0f, 0.5f, false, 11.0f},
        {4.0f, 10.0f, 1.0f, 2.0f, 0.5f, true, 10.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(RefreshCooldown_Value(c.current, c.full, c.scale, c.adjust, c.percent, c.cap),
                        c.expected);
}

// Follows one feature from off through turning on to on and then to its end, with a scripted
// feature giving the answers.
TEST_F(PickupInstanceTest, StateMachineWaitsForUpdatesAndAnEndDeactivates) {
    dc::tPickup* p = f_.AddPickup("Charm", 0, -1);
    Stage(p, 0.0f);
    Bind();
    Base* b = Acquire(0, 0);
    // Placed as the factory places features: the relinquish destroys it in place.
    ScriptedFeature& slow = *new (b->featureArena.Place(sizeof(ScriptedFeature), 8)) ScriptedFeature;
    // Static, so it outlives the test body; TearDown destroys the instance only after the body has
    // returned. Handing the feature to AddFeature directly goes round the factory, so the zero
    // type does not matter.
    static dc::tPickupFeature def{};
    def.On = def.Off = -1.0f;
    b->AddFeature(&slow, &def);
    slow.activateAnswer = false;
    // Marks the pickup active in the table. The event after it tells only the instance, and
    // without the mark the check for a deactivated slot at the end would pass from the start.
    PickupSlots_ActivatePickup(table_, 0, 0);
    b->HandleEvent(kPEActivate, 0, 0);
    EXPECT_EQ(slow.state, kFeatureTurningOn);
    EXPECT_TRUE(b->AnyFeatureTurningOn());
    Frames(b, 2);
    EXPECT_EQ(slow.state, kFeatureTurningOn) << "held in state 1 while Update answers 1";
    EXPECT_EQ(slow.activations, 1) << "not told again while turning on";
    slow.updateAnswer = 2;
    Frames(b, 1);
    EXPECT_EQ(slow.state, kFeatureOn);
    // Already on, so the same answer has nothing left to complete.
    Frames(b, 1);
    EXPECT_EQ(slow.state, kFeatureOn) << "2 in state 2 changes nothing";
    slow.updateAnswer = 0;
    Frames(b, 1);
    EXPECT_FALSE(PickupSlots_IsPickupActive(table_, 0)) << "an ended feature deactivates through the slot";
    // Destroys the feature where it lies in the arena. The reference to it must not be used from
    // here on.
    b->HandleEvent(kPERelinquish, 0, 0);
    EXPECT_EQ(b->featureCount, 0);
}

// Checks the arena alone first, then the limit on features for a whole stage.
TEST_F(PickupInstanceTest, TheArenaAlignsAndTheStageIsBounded) {
    FeatureArena arena;
    ASSERT_NE(arena.Place(40, 8), nullptr);
    // The first block ends at 40. The next multiple of 16 is 48, and 48 more bytes end at 96, the
    // figure checked after the refused request.
    void* rake = arena.Place(48, 16);
    EXPECT_EQ(static_cast<uint8_t*>(rake) - arena.base, 48) << "the next 16-byte boundary after 40";
    EXPECT_EQ(arena.Place(FeatureArena::kCapacity, 8), nullptr);
    EXPECT_EQ(arena.used, 96u) << "a refused placement takes nothing";

    dc::tPickup* p = f_.AddPickup("Crowded", 0, -1);
    dc::tPickupStage* s0 = Stage(p, 0.0f);
    // One feature more than a stage may hold. The surplus is dropped while the instance is still
    // made.
    for (int i = 0; i < kFeaturesPerStage + 1; ++i)
        Feature<dc::tGemAttributesFeature>(s0, kFeatureGemAttributes);
    Feature<dc::tGemAttributesFeature>(s0, 57); // outside 1-56
    Bind();
    Base* b = Acquire(0, 0);
    EXPECT_EQ(b->featureCount, kFeaturesPerStage) << "the 21st feature is skipped";
}

// The HUD, control and setting features and the rake come out of the factory as their classes,
// the rake on a 16-byte boundary.
TEST_F(PickupInstanceTest, TheFactoryMakesTheHudSettingAndRakeFeatures) {
    dc::tPickup* p = f_.AddPickup("Mixed", 0, -1);
    dc::tPickupStage* s0 = Stage(p, 0.0f);
    // The order of these calls is the order of the indices checked below. The rake comes second,
    // so its place depends on the feature before it and is not simply the start of the arena.
    Feature<dc::tModifyModeFeature>(s0, kFeatureModifyMode);
    Feature<dc::tRakeFeature>(s0, kFeatureRake);
    Feature<dc::tModifyTagsFeature>(s0, kFeatureModifyTags);
    Feature<dc::tUseAttachmentFeature>(s0, kFeatureUseAttachment);
    Feature<dc::tUseVoiceFeature>(s0, kFeatureUseVoice);
    Feature<dc::tUseMpIconFeature>(s0, kFeatureUseMpIcon);
    Feature<dc::tDeactivateOnWiggleFeature>(s0, kFeatureDeactivateOnWiggle);
    Feature<dc::tShowMpAnnouncementFeature>(s0, kFeatureShowMpAnnouncement);
    Feature<dc::tReticleGroupFeature>(s0, kFeatureReticleGroup);
    Feature<dc::tAffectControlsFeature>(s0, kFeatureAffectControls);
    Feature<dc::tUseRagdollSettings>(s0, kFeatureUseRagdollSettings);
    Bind();
    Base* b = Acquire(0, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->featureCount, 11);
    // The type cannot be deduced from the arguments of the generic lambda, so each call has to
    // name it through operator().
    const auto is = [&]<class T>(int i) { return dynamic_cast<T*>(b->features[i].feature) != nullptr; };
    EXPECT_TRUE(is.template operator()<ModifyModeFeature>(0));
    EXPECT_TRUE(is.template operator()<RakeFeature>(1));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->features[1].feature) % 16, 0u);
    EXPECT_TRUE(is.template operator()<ModifyTagsFeature>(2));
    EXPECT_TRUE(is.template operator()<UseAttachmentFeature>(3));
    EXPECT_TRUE(is.template operator()<UseVoiceFeature>(4));
    EXPECT_TRUE(is.template operator()<UseMpIconFeature>(5));
    EXPECT_TRUE(is.template operator()<DeactivateOnWiggleFeature>(6));
    EXPECT_TRUE(is.template operator()<ShowMpAnnouncementFeature>(7));
    EXPECT_TRUE(is.template operator()<ReticleGroupFeature>(8));
    EXPECT_TRUE(is.template operator()<AffectControlsFeature>(9));
    EXPECT_TRUE(is.template operator()<UseRagdollSettings>(10));
}

// Follows slot 2 through PickupSlot_Apply alone, which is given the wanted pickup, stage and
// active flag and works out the steps from what the slot holds.
TEST_F(PickupInstanceTest, TheSlotMakesActivatesReplacesAndDropsItsInstance) {
    dc::tPickup* p = f_.AddPickup("Charm", 0, -1);
    Stage(p, 4.0f);
    Stage(p, 0.0f);
    Bind();
    // One call on an empty slot makes the instance, acquires it and activates it.
    PickupSlot_Apply(table_, 2, 0, 0, true);
    Base* first = table_->slots[2].feature;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->applied, 1);
    EXPECT_EQ(first->activated, 1);
    EXPECT_EQ(Seen::Current().Count(kEvtItemAcquiring), 1);
    EXPECT_EQ(Seen::Current().Count(kEvtItemActivated), 1);
    PickupSlot_Apply(table_, 2, 0, 0, true);
    EXPECT_EQ(Seen::Current().Count(kEvtItemActivated), 1) << "the same entry changes nothing";
    // Same pickup and stage but no longer active: the instance stays, is deactivated and starts
    // the 4 s cooldown of stage 0.
    PickupSlot_Apply(table_, 2, 0, 0, false);
    EXPECT_EQ(first->activated, 0);
    EXPECT_FLOAT_EQ(first->cooldown, 4.0f);

    // The flag on the old instance asks for its remaining cooldown to be handed on.
    first->flags |= kInstanceKeepCooldown; // an upgrade during the cooldown
    PickupSlot_Apply(table_, 2, 0, 1, false);
    // The change of stage destroyed the first instance and sent its lost event, so the slot must
    // be read again and the old pointer left alone.
    Base* second = table_->slots[2].feature;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->stage, 1);
    // Stage 1 has no cooldown of its own, so the 4 s can only have come from the instance it
    // replaced.
    EXPECT_FLOAT_EQ(second->cooldown, 4.0f) << "carried to the next stage's instance";
    EXPECT_EQ(Seen::Current().Count(kEvtItemLost), 1);
    EXPECT_FALSE(second->CanActivate()) << "in cooldown";

    // A pickup and stage of -1 empty the slot. The new instance is lost in turn, which makes two.
    PickupSlot_Apply(table_, 2, -1, -1, false);
    EXPECT_EQ(table_->slots[2].feature, nullptr);
    EXPECT_EQ(Seen::Current().Count(kEvtItemLost), 2);
}

// A slot is held back while its presentation is edited and its instance is not acquired while
// the presentation's animation group still loads; the slot forgets its pickup when emptied.
TEST_F(PickupInstanceTest, TheSlotWaitsForItsPresentation) {
    dc::tPickup* p = f_.AddPickup("Charm", 0, -1);
    Stage(p, 0.0f);
    Bind();
    doubles().slotNames[2] = "Belt";
    table_->slots[2].Init(ai_, 2);
    // One shared object, so it is reset before use and again at the end, and its hooks are cleared
    // by hand.
    PickupSlotPresentation& shown = PickupSlotPresentation_Get();
    shown.Reset();
    PickupSlotPresentationEntry& entry = shown.entries[2];
    entry.objectName = "BELT"; // the slot's object, its name compared without case
    shown.edited = &entry;
    PickupSlot_Apply(table_, 2, 0, 0, true);
    EXPECT_EQ(table_->slots[2].feature, nullptr) << "nothing while the slot is edited";

    shown.edited = nullptr;
    // Marks the presentation as still waiting for its animation group. The instance is made at
    // once, but acquisition has to wait until the mark is cleared.
    entry.pending = 1;
    // Only the address of these bytes is used: the group check installed below answers without
    // reading the set. Both variables are static because the lambdas have no captures and could
    // not reach ordinary locals.
    alignas(16) static unsigned char setBytes[sizeof(anmAnimSet)];
    static bool groupLoaded = false;
    shown.findGroup = [](goCreatureController*, uint64_t, const anmAnimSet** set, uint32_t* group) {
        *set = reinterpret_cast<const anmAnimSet*>(setBytes);
        *group = 0;
        return true;
    };
    anmAnimSet_InstallGroupCheck([](const anmAnimSet*, uint32_t) { return groupLoaded; });
    shown.groupLoaded = [](const anmAnimSet* set, uint32_t group) { return set->CheckGroupChain(group); };
    PickupSlot_Apply(table_, 2, 0, 0, true);
    Base* b = table_->slots[2].feature;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(entry.pickup, 0);
    EXPECT_EQ(shown.lastPickup[2], 0);
    EXPECT_EQ(b->applied, 0) << "its group is still loading";
    EXPECT_EQ(b->activated, 0) << "nothing is activated before it is acquired";
    // Nothing announces the finished load. The slot finds out when it is applied again, so
    // repeated calls must be harmless while the group is still missing.
    PickupSlot_Apply(table_, 2, 0, 0, true);
    EXPECT_EQ(b->applied, 0);
    groupLoaded = true;
    PickupSlot_Apply(table_, 2, 0, 0, true);
    EXPECT_EQ(table_->slots[2].feature, b) << "the same instance, acquired late";
    EXPECT_EQ(b->applied, 1);
    EXPECT_EQ(b->activated, 1);
    // The late acquisition clears the mark, and the acquired event is sent once in spite of three
    // calls.
    EXPECT_EQ(entry.pending, 0);
    EXPECT_EQ(Seen::Current().Count(kEvtItemAcquired), 1);

    PickupSlot_Apply(table_, 2, -1, -1, false);
    EXPECT_EQ(table_->slots[2].feature, nullptr);
    EXPECT_EQ(shown.lastPickup[2], -1);
    EXPECT_EQ(shown.lastStage[2], -1);
    // The check and the two hooks are shared with other tests and point into this one, so they are
    // taken out again.
    anmAnimSet_InstallGroupCheck(nullptr);
    shown.findGroup = nullptr;
    shown.groupLoaded = nullptr;
    shown.Reset();
}

// Stopping the use turns off the running features of the two use types only, and only for an
// acquired, active instance.
TEST_F(PickupInstanceTest, StoppingTheUseTurnsOffTheRunningUseFeaturesOnly) {
    dc::tPickup* p = f_.AddPickup("Charm", 0, -1);
    dc::tPickupStage* s0 = Stage(p, 0.0f);
    // Switched on by acquisition alone, so there are running features to leave untouched in the
    // first call, before the pickup is active. Types 1 and 20 are the two that count as use
    // features; the third is there to survive.
    Feature<dc::tTimerFeature>(s0, 1)->OnWhenAcquired = 1;
    Feature<dc::tDeactivateOnTimeoutFeature>(s0, 20)->OnWhenAcquired = 1;
    Feature<dc::tGemAttributesFeature>(s0, kFeatureGemAttributes)->OnWhenAcquired = 1;
    Bind();
    Instance_InstallQueries(); // the record reaches its instance through them
    Base* b = Acquire(0, 0, 1);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->featureCount, 3);
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(b->features[i].feature->state, kFeatureOn) << i;
    // Any value but 0 will do, since stopping the use sets the word to 0 and a refused call leaves
    // it.
    b->useWord = 5;
    table_->slots[1].StopUseFeatures();
    EXPECT_EQ(b->useWord, 5u) << "not active: nothing stops";
    EXPECT_EQ(b->features[0].feature->state, kFeatureOn);
    // Acquired and now active as well, which is what the second call needs to take effect.
    b->HandleEvent(kPEActivate, 0, 0);
    table_->slots[1].StopUseFeatures();
    EXPECT_EQ(b->useWord, 0u);
    EXPECT_EQ(b->features[0].feature->state, kFeatureOff);
    EXPECT_EQ(b->features[1].feature->state, kFeatureOff);
    EXPECT_EQ(b->features[2].feature->state, kFeatureOn) << "not a use feature";
}

// Covers a timer that fires its trigger at once, then a timer and a timeout side by side that run
// on different clocks and can be restarted.
TEST_F(PickupInstanceTest, TimersFireTheirTriggerAndCountDownForTheUi) {
    dc::tPickup* p = f_.AddPickup("Hourglass", 0, -1);
    dc::tPickupStage* s0 = Stage(p, 0.0f);
    Stage(p, 0.0f);
    auto* timer = Feature<dc::tTimerFeature>(s0, 1);
    // Copied from the cooldown for its limits of 0 and 1000 and its scale of 1, so that only the
    // base has to be set.
    timer->Duration = s0->Cooldown;
    timer->Duration.Base = 0.0f;
    Triggers(s0, {Trigger(kPETimer, 1)});
    dc::tPickup* q = f_.AddPickup("Slow", 1, -1);
    dc::tPickupStage* q0 = Stage(q, 0.0f);
    auto* slowTimer = Feature<dc::tTimerFeature>(q0, 1);
    slowTimer->Duration = s0->Cooldown;
    slowTimer->Duration.Base = 2.0f;
    slowTimer->UseCreatureTime = 1;
    slowTimer->CanRefresh = 1;
    auto* timeout = Feature<dc::tDeactivateOnTimeoutFeature>(q0, 20);
    timeout->Timeout = s0->Cooldown;
    timeout->Timeout.Base = 1.5f;
    timeout->CanRefresh = 1;
    Bind();

    Base* b = Acquire(0, 0);
    // Puts the pickup in the active state in the table too, which is where the trigger then moves
    // it from stage 0 to 1.
    PickupSlots_ActivatePickup(table_, 0, 0);
    b->HandleEvent(kPEActivate, 0, 0);
    Frames(b, 1);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 1) << "a 0 s timer fires on its first update";

    Base* s = Acquire(1, 0, 7);
    // The casts rely on the order in which the features were added to the stage: the timer first,
    // the timeout second.
    auto* slow = static_cast<TimerFeature*>(s->features[0].feature);
    auto* count = static_cast<DeactivateOnTimeoutFeature*>(s->features[1].feature);
    Seen::Current().ui.clear();
    Seen::Current().step = 0.5f;
    Seen::Current().creatureStep = 0.25f; // the creature at half speed
    PickupSlots_ActivatePickup(table_, 1, 0);
    s->HandleEvent(kPEActivate, 0, 0);
    ASSERT_FALSE(Seen::Current().ui.empty());
    EXPECT_EQ(Seen::Current().ui[0].id, kEvtItemTimerStart);
    // The start event comes from the 1.5 s timeout, sent as 150, and not from the 2 s timer.
    EXPECT_EQ(Seen::Current().ui[0].b, 150u);
    // Two frames bring the timeout from 1.5 to 0.5 and the timer, in the creature's time, from 2.0
    // to 1.5. Both are therefore part way down when the restart puts them back.
    Frames(s, 2);
    s->RestartTimers(); // received again: both timers start over
    EXPECT_FLOAT_EQ(slow->remaining, 2.0f);
    EXPECT_FLOAT_EQ(count->remaining, 1.5f);
    EXPECT_FLOAT_EQ(s->activeTime, 0.0f);
    Frames(s, 3);
    EXPECT_EQ(Seen::Current().Count(kEvtItemTimerEnd), 1);
    // Two frames before the restart and three after it. The frame in which the timeout reaches 0
    // sends a change as well as the end, unlike a cooldown's last frame.
    EXPECT_EQ(Seen::Current().Count(kEvtItemTimerChange), 5);
    EXPECT_FLOAT_EQ(slow->remaining, 2.0f - 0.75f) << "counted in the creature's time";
}

// The weapon classes ask the first meter creator of their stage; Base never asks.
TEST_F(PickupInstanceTest, UsabilityFollowsTheStagesFirstMeterCreator) {
    struct Case {
        const char* name;
        uint8_t type;
        int32_t creators;   // meter creators on the stage, after a feature of another type
        bool holds;         // the holder has the first creator's meter
        float value, other; // the first's and the second's meter values
        bool usable;
    };
    // Only a first meter below 0 makes a weapon unusable. Zero still counts as usable, a meter
    // that the holder lacks blocks nothing, and a second meter is not looked at.
    const Case cases[] = {
        {"no creator", kPTWeapon, 0, true, -1.0f, 0.0f, true},
        {"negative", kPTWeapon, 1, true, -0.5f, 0.0f, false},
        {"zero", kPTWeapon, 1, true, 0.0f, 0.0f, true},
        {"meter not held", kPTWeapon, 1, false, -1.0f, 0.0f, true},
        {"only the first counts", kPTWeapon, 2, true, 1.0f, -1.0f, true},
        {"the first decides", kPTWeapon, 2, true, -1.0f, 1.0f, false},
        {"base", kPTPickup, 1, true, -1.0f, 0.0f, true},
        {"explosive", kPTExplosive | kPTWeapon, 1, true, -1.0f, 0.0f, false},
        {"fire", kPTFire | kPTWeapon, 1, true, -1.0f, 0.0f, false},
    };
    int16_t id = 0;
    for (const Case& c : cases) {
        dc::tPickupStage* s = Stage(f_.AddPickup(c.name, id, -1, c.type), 0.0f);
        // Stands before the meter creators so that the search has to go by type and cannot just
        // take the first feature.
        Feature<dc::tGemAttributesFeature>(s, kFeatureGemAttributes);
        for (int32_t k = 0; k < c.creators; ++k) {
            auto* meter = f_.New<dc::tMeterBase>();
            // The name is the case's name with the creator's number, such as "negative0", so no
            // case reads another's meter from the shared map.
            meter->Name = StringHash64NoCase((std::string(c.name) + std::to_string(k)).c_str());
            Feature<dc::tCreateMeterFeature>(s, kPickupFeatureCreateMeter)->Meter = meter;
            // The first creator's meter is left out of the map when the holder is not to have it.
            // The second is always held.
            if (k > 0 || c.holds) Seen::Current().meters[meter->Name] = k == 0 ? c.value : c.other;
        }
        ++id;
    }
    Bind();
    for (int16_t i = 0; i < id; ++i) {
        // Made but never acquired: whether it is usable depends on the stage's records and the
        // meters alone.
        Base* b = Create(1, i);
        ASSERT_NE(b, nullptr) << cases[i].name;
        EXPECT_EQ(b->IsUsable(), cases[i].usable) << cases[i].name;
        Instance_Destroy(b);
    }
}

// Event 8 changes nothing in any class: no state, feature or item event moves.
TEST_F(PickupInstanceTest, EventEightDoesNothingForEveryClass) {
    const uint8_t types[] = {kPTPickup, kPTWeapon, kPTExplosive | kPTWeapon, kPTFire | kPTWeapon};
    int16_t id = 0;
    for (uint8_t type : types) {
        dc::tPickupStage* s = Stage(f_.AddPickup(("E" + std::to_string(id)).c_str(), id, -1, type), 2.0f);
        // The window opens at 1 s and the three frames below reach only 0.3 s, so an event that
        // wrongly switched features on would show.
        Feature<dc::tGemAttributesFeature>(s, kFeatureGemAttributes, 1.0f);
        ++id;
    }
    Bind();
    for (int16_t i = 0; i < id; ++i) {
        // Each pickup goes into the slot of its own number, so the four instances do not replace
        // one another.
        Base* b = Acquire(i, 0, i);
        ASSERT_NE(b, nullptr) << i;
        b->HandleEvent(kPEActivate, 0, 0);
        Frames(b, 3);
        const size_t events = Seen::Current().ui.size();
        const int32_t state = b->features[0].feature->state;
        const float active = b->activeTime;
        // The two arguments are not 0, so that a class making use of them would show it. The
        // stages here have no triggers; with one, the same event can move the pickup, as the
        // trigger test shows.
        b->HandleEvent(kPEReset, 7, 9);
        EXPECT_EQ(Seen::Current().ui.size(), events) << i;
        EXPECT_EQ(b->features[0].feature->state, state) << i;
        // Compared exactly and without tolerance, since the value must not have been written at
        // all.
        EXPECT_EQ(b->activeTime, active) << i;
        EXPECT_EQ(b->activated, 1) << i;
        EXPECT_EQ(b->cooldown, 0.0f) << i;
    }
}

/// An effect that keeps the order of what is done to it.
struct TracedEffect final : ExplosiveEffect {
    std::string* trace;
    explicit TracedEffect(std::string* t) : trace(t) {}
    void Receive(const dc::tConcussionBase* blast, int32_t heap) override {
        *trace += "receive(" + std::to_string(blast != nullptr) + "," + std::to_string(heap) + ") ";
    }
    void Release() override { *trace += "release "; }
};

// One detonation hands over its arguments, completes the effect once and releases it, in that
// order, and the explosive is unarmed afterwards.
TEST_F(PickupInstanceTest, DetonationHandsTheArgumentsOverCompletesOnceAndGivesTheEffectBack) {
    Stage(f_.AddPickup("Bomb", 0, -1, kPTExplosive | kPTWeapon), 0.0f);
    Stage(f_.AddPickup("Flame", 1, -1, kPTFire | kPTWeapon), 0.0f);
    Bind();
    auto* bomb = dynamic_cast<tExplosive*>(Create(0, 0));
    auto* flame = dynamic_cast<tFire*>(Create(1, 1));
    ASSERT_NE(bomb, nullptr);
    ASSERT_NE(flame, nullptr);
    EXPECT_EQ(bomb->effect, nullptr);
    const dc::tConcussionBase* blast = f_.New<dc::tConcussion>();

    std::string trace;
    TracedEffect traced(&trace);
    // Passed to the callback through its user pointer, because a lambda without captures cannot
    // see the test's locals.
    struct Done {
        tExplosive* bomb;
        int32_t calls;
    } done{bomb, 0};
    traced.completeUser = &done;
    traced.onComplete = [](ExplosiveEffect* e, void* user) {
        auto* d = static_cast<Done*>(user);
        ++d->calls;
        *static_cast<TracedEffect*>(e)->trace += "complete ";
        // If the effect were still armed at this point, the nested call would complete it again;
        // the count of 1 and the trace rule that out.
        d->bomb->Detonate(nullptr, 0); // set off again from inside: nothing is armed
    };
    bomb->Detonate(blast, 3);
    EXPECT_EQ(trace, "") << "nothing armed: nothing happens";
    bomb->Arm(&traced);
    bomb->Detonate(blast, 3);
    // The 1 says that the blast was not null and the 3 is the heap argument, both as given to
    // Detonate.
    EXPECT_EQ(trace, "receive(1,3) complete release ");
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(traced.onComplete, nullptr) << "the callback is cleared";
    EXPECT_EQ(bomb->effect, nullptr) << "the handle is let go";
    bomb->Detonate(blast, 3);
    EXPECT_EQ(done.calls, 1);

    // The concussion blast reaches the concussion spawner from the holder.
    goSoldier* holder = MakeSoldier("GO_Holder");
    ConcussionBlast concussion(holder);
    bomb->Arm(&concussion);
    flame->Detonate(blast, 0);
    EXPECT_TRUE(Seen::Current().blasts.empty()) << "fire sets nothing off";
    bomb->Detonate(blast, 0);
    ASSERT_EQ(Seen::Current().blasts.size(), 1u);
    // The spawner must get the very blast record given to Detonate, with no joint and no parent.
    EXPECT_EQ(Seen::Current().blasts[0].concussion, blast);
    EXPECT_EQ(Seen::Current().blasts[0].joint, -1);
    EXPECT_EQ(Seen::Current().blasts[0].parent, nullptr);
    // Neither instance was put in the table, so TearDown would not find them.
    Instance_Destroy(bomb);
    Instance_Destroy(flame);
}

// The explosive notes whether it is held for its script object, and its teardown ends the object
// it still runs without setting anything off.
TEST_F(PickupInstanceTest, TheExplosiveNotesItsHoldingAndEndsItsScriptObjectWhenTornDown) {
    Stage(f_.AddPickup("Bomb", 0, -1, kPTExplosive | kPTWeapon), 0.0f);
    Bind();
    auto* bomb = dynamic_cast<tExplosive*>(Create(0, 0));
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(bomb->released, 0u);
    // The event alone sets the mark, although this instance was never acquired.
    bomb->HandleEvent(kPERelinquish, 0, 0);
    EXPECT_EQ(bomb->released, 1u);
    bomb->HandleEvent(kPEActivate, 0, 0);
    EXPECT_EQ(bomb->released, 1u) << "only acquisition and loss change it";
    bomb->HandleEvent(kPEAcquire, 0, 0);
    EXPECT_EQ(bomb->released, 0u);
    EXPECT_EQ(bomb->applied, 1) << "the common handling still runs";

    std::string trace;
    TracedEffect traced(&trace);
    traced.onComplete = [](ExplosiveEffect* e, void*) {
        *static_cast<TracedEffect*>(e)->trace += "complete ";
    };
    // Armed but never detonated. The trace must therefore lack "receive" when the destruction
    // completes and releases the effect. The effect is a local and must outlive the instance, so
    // the instance is destroyed here.
    bomb->Arm(&traced);
    Instance_Destroy(bomb);
    EXPECT_EQ(trace, "complete release ") << "ended, not set off";
}

// Each heap has its own pool of each class: an instance takes the current heap's, goes back to
// the pool of the heap that owns it whatever heap is current, and a heap without one makes none.
TEST_F(PickupInstanceTest, PooledClassesLiveInTheCurrentHeapsPool) {
    Stage(f_.AddPickup("Bomb", 0, -1, kPTExplosive | kPTWeapon), 0.0f);
    Stage(f_.AddPickup("Flame", 1, -1, kPTFire | kPTWeapon), 0.0f);
    Bind();
    constexpr uint32_t kBytes = 1u << 20;
    // Allocated as 8-byte words to give the heap an aligned start. The buffer must outlive the
    // heap built in it.
    std::unique_ptr<uint64_t[]> memory(new uint64_t[kBytes / 8]);
    HeapZone* other = Mem_CreateHeap(memory.get(), kBytes, "PickupPoolTest", nullptr);
    ASSERT_NE(other, nullptr);
    // The counts have to be added before the pools are created from them. Two blocks of each class
    // are enough for the exchange below.
    NamedPoolRegistry_Find(StringHash64NoCase("tExplosive"))->AddCount(other, 2);
    NamedPoolRegistry_Find(StringHash64NoCase("tFire"))->AddCount(other, 2);
    ASSERT_TRUE(NamedPoolRegistry_CreatePools(other));
    MemPool* explosivesHere = ClassPool_FindPool(tExplosive::s_kind, heap);
    MemPool* explosivesThere = ClassPool_FindPool(tExplosive::s_kind, other);
    MemPool* firesThere = ClassPool_FindPool(tFire::s_kind, other);
    ASSERT_TRUE(explosivesHere != nullptr && explosivesThere != nullptr && firesThere != nullptr);

    Base* here = Create(0, 0);
    // The same pickup as before but with the other heap current, so the two explosives must come
    // from different pools.
    Base* there = Create(1, 0, 0, other);
    Base* fire = Create(2, 1, 0, other);
    ASSERT_TRUE(here != nullptr && there != nullptr && fire != nullptr);
    EXPECT_TRUE(Mem_PoolOwns(explosivesHere, here));
    EXPECT_TRUE(Mem_PoolOwns(explosivesThere, there));
    EXPECT_TRUE(Mem_PoolOwns(firesThere, fire));
    {
        ScopedHeap scoped(heap); // freed while the other heap is not current
        Instance_Destroy(there);
        Instance_Destroy(fire);
    }
    {
        ScopedHeap scoped(other);
        // Takes a raw block without building an object in it. The pool hands out the block freed
        // last, so the old address comes back; the pointer is compared only and no longer used as
        // an instance.
        void* again = tExplosive::operator new(sizeof(tExplosive));
        EXPECT_EQ(again, static_cast<void*>(there)) << "back in its own heap's pool";
        // The explicit-heap form gives a block only to a pool that owns it.
        tExplosive::FreeInHeap(again, heap);
        // The call for the wrong heap gave nothing back, so the pool's second block comes out
        // here. After the call for the right heap the first one is available again.
        EXPECT_NE(tExplosive::operator new(sizeof(tExplosive)), again);
        tExplosive::FreeInHeap(again, other);
        EXPECT_EQ(tExplosive::operator new(sizeof(tExplosive)), again);
    }
    Instance_Destroy(here);

    // A heap without the class's pool makes no instance and frees nothing into it.
    std::unique_ptr<uint64_t[]> bare(new uint64_t[kBytes / 8]);
    HeapZone* none = Mem_CreateHeap(bare.get(), kBytes, "PickupNoPool", nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(Create(3, 0, 0, none), nullptr);
    EXPECT_EQ(Create(3, 1, 0, none), nullptr);
    // The three are the instances made further up. The two failed attempts add none.
    EXPECT_EQ(Seen::Current().Count(kEvtItemAcquiring), 3) << "no Init without an object";
    Mem_DestroyHeap(none);
    // The pools lie in the heap and go before it, and both go before the buffer is freed at the
    // end of the test.
    NamedPoolRegistry_DestroyPools(other);
    Mem_DestroyHeap(other);
}

// The slot makes its instance in its owner's package whatever heap is current (the game's is
// one without pools): the pooled classes take their blocks from that package's pools and give
// them back as the slot empties; the others come from its heap.
TEST_F(PickupInstanceTest, TheSlotMakesItsInstanceInTheOwnersPackage) {
    Stage(f_.AddPickup("Bomb", 0, -1, kPTExplosive | kPTWeapon), 0.0f);
    Stage(f_.AddPickup("Flame", 1, -1, kPTFire | kPTWeapon), 0.0f);
    Stage(f_.AddPickup("Charm", 2, -1, kPTPickup), 0.0f);
    Bind();
    constexpr uint32_t kBytes = 1u << 20;
    std::unique_ptr<uint64_t[]> bare(new uint64_t[kBytes / 8]);
    HeapZone* none = Mem_CreateHeap(bare.get(), kBytes, "PickupNoPool", nullptr);
    ASSERT_NE(none, nullptr);
    MemPool* explosives = PoolOf(tExplosive::s_kind);
    MemPool* fires = PoolOf(tFire::s_kind);
    ASSERT_TRUE(explosives != nullptr && fires != nullptr);
    {
        ScopedHeap scoped(none);
        // Slot and pickup id are the same number here: the bomb goes to slot 0, the flame to 1 and
        // the charm to 2, each made active at once.
        for (int32_t slot = 0; slot < 3; ++slot) PickupSlot_Apply(table_, slot, slot, 0, true);
        EXPECT_EQ(Mem_GetCurrentHeap(), none) << "the owner's heap is current only while it is made";
    }
    Base* bomb = table_->slots[0].feature;
    Base* flame = table_->slots[1].feature;
    Base* charm = table_->slots[2].feature;
    ASSERT_TRUE(bomb != nullptr && flame != nullptr && charm != nullptr);
    EXPECT_NE(dynamic_cast<tExplosive*>(bomb), nullptr);
    EXPECT_NE(dynamic_cast<tFire*>(flame), nullptr);
    EXPECT_TRUE(Mem_PoolOwns(explosives, bomb));
    EXPECT_TRUE(Mem_PoolOwns(fires, flame));
    // The plain class has no pool, so its block is looked up by heap.
    EXPECT_EQ(Mem_FindHeap(charm), heap);
    // Two instances with two marks of 1 each: both were acquired and activated.
    EXPECT_EQ(bomb->applied + bomb->activated + flame->applied + flame->activated, 4);

    {
        ScopedHeap scoped(none);
        // Emptied while the heap without pools is current, so the blocks have to find their way
        // back by their owner. The charm stays for TearDown.
        PickupSlot_Apply(table_, 0, -1, -1, false);
        PickupSlot_Apply(table_, 1, -1, -1, false);
    }
    EXPECT_EQ(table_->slots[0].feature, nullptr);
    EXPECT_EQ(table_->slots[1].feature, nullptr);
    // The head of the free list is the block freed last. The instance is gone and only its old
    // address is compared.
    EXPECT_EQ(explosives->freeList, static_cast<void*>(bomb)) << "back in the package's pool";
    EXPECT_EQ(fires->freeList, static_cast<void*>(flame));
    Mem_DestroyHeap(none);
}

// With a creature, its object's package decides, wherever the slot table lies.
TEST_F(PickupInstanceTest, TheCreaturesPackageDecidesOverTheTablesHeap) {
    Stage(f_.AddPickup("Bomb", 0, -1, kPTExplosive | kPTWeapon), 0.0f);
    Bind();
    constexpr uint32_t kBytes = 1u << 20;
    std::unique_ptr<uint64_t[]> memory(new uint64_t[kBytes / 8]);
    HeapZone* other = Mem_CreateHeap(memory.get(), kBytes, "PickupTableHeap", nullptr);
    ASSERT_NE(other, nullptr);
    // This heap gets an explosive pool as well. An instance wrongly made there would succeed and
    // then fail the ownership check, which says more than a null result.
    for (const char* kind : {"Inventory", "tExplosive"})
        NamedPoolRegistry_Find(StringHash64NoCase(kind))->AddCount(other, 1);
    ASSERT_TRUE(NamedPoolRegistry_CreatePools(other));
    Inventory* own = table_;
    // Built by hand in a pool block of the other heap, which is why it also has to be destroyed
    // and freed by hand at the end.
    auto* moved = ::new (ClassPool_AllocInHeap(Inventory::s_kind, other)) Inventory(ai_);
    ai_->inventory = moved;
    goSoldier* holder = MakeSoldier("Holder");
    auto* server = dynamic_cast<svrMultiContext*>(svrGetServer(kGoServerId));
    ASSERT_NE(server, nullptr);
    // The package's context may be in either list, so both are searched, and its slot index makes
    // the holder's object belong to that package. If neither has it, the check after the loop
    // stops the test.
    for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            if (array->entries[i]->ownerPackage == wad)
                holder->gameObject->ownerIndex = array->entries[i]->slotIndex;
    ASSERT_EQ(goGameObject_GetPackageContext(holder->gameObject), wad);
    ai_->creature = holder;

    PickupSlot_Apply(moved, 0, 0, 0, false);
    Base* bomb = moved->slots[0].feature;
    ASSERT_NE(bomb, nullptr);
    EXPECT_TRUE(Mem_PoolOwns(PoolOf(tExplosive::s_kind), bomb))
        << "the creature's package, not the table's heap";
    // Emptied while the creature is still attached and before the inventory is destroyed, so the
    // instance is gone by then.
    PickupSlot_Apply(moved, 0, -1, -1, false);
    EXPECT_EQ(moved->slots[0].feature, nullptr);

    ai_->creature = nullptr; // lent: the controller's teardown would destroy it
    // The controller gets back the inventory it made, the one table_ still points to, so TearDown
    // finds things as SetUp left them.
    ai_->inventory = own;
    moved->~Inventory();
    ClassPool_Free(Inventory::s_kind, moved);
    NamedPoolRegistry_DestroyPools(other);
    Mem_DestroyHeap(other);
}

} // namespace
