// A soldier's availability (flags, options in the configuration's order, deferred clears, hiding
// and showing) and hot effects (the half-float scale, the per-frame request and fade, the slot
// operations).
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/go_soldier_status.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/server/go_spawn_pool.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace gotest;

// What the status doubles saw.
struct StatusDoubles {
    std::vector<std::string> calls;
    // What the effectActive hook answers. It stays false in these tests, so a fading effect counts
    // as finished at once.
    bool active = false;
    // The hook lambdas capture nothing and reach the record through this one static instance.
    static StatusDoubles& Current() {
        static StatusDoubles d;
        return d;
    }
    static void Note(std::string s) { Current().calls.push_back(std::move(s)); }
};

// Installs the doubles for one test and takes them out again when the test's scope ends. Declared
// first in a test, it is destroyed last, so the hooks are still there while the soldier is
// destroyed.
struct StatusHooksScope {
    StatusHooksScope() {
        // The record outlives a test, so calls noted by an earlier one are dropped here.
        StatusDoubles::Current() = StatusDoubles{};
        SoldierStatusHooks h{};
        h.postAvailabilityEvent = [](goSoldier*, bool player) {
            StatusDoubles::Note(player ? "10127 player" : "10127");
        };
        h.showForAvailability = [](goSoldier*, bool interactions) {
            StatusDoubles::Note(interactions ? "show" : "show without interactions");
        };
        h.hideForAvailability = [](goSoldier*) { StatusDoubles::Note("hide"); };
        h.markSkeletonDirty = [](goSoldier*) { StatusDoubles::Note("skeleton"); };
        h.effectActive = [](const goClient*) { return StatusDoubles::Current().active; };
        SoldierStatusHooks_Install(&h);
    }
    ~StatusHooksScope() { SoldierStatusHooks_Install(nullptr); }
};

// The configuration: flag 0 "Script", 1 "onInteraction", 2 "UI", 3 "ContextAction".
void ConfigRecord(tools::WadWriter& w) {
    const char* names[] = {"Script", "onInteraction", "UI", "ContextAction"};
    // The record is a 16-byte header followed by one 8-byte hash for each name: 16 + 8 x 4 = 48
    // bytes. The count goes to offset 8, and the first 8 bytes stay zero.
    tools::ByteVector bytes(16 + 8 * std::size(names), 0);
    const uint32_t count = uint32_t(std::size(names));
    std::memcpy(bytes.data() + 8, &count, 4);
    for (size_t i = 0; i < std::size(names); ++i) {
        // Names are stored only as hashes that ignore case. Their position in this array is the
        // flag's index, which is also the order in which raised flags are asked.
        const uint64_t hash = StringHash64NoCase(names[i]);
        std::memcpy(bytes.data() + 16 + 8 * i, &hash, 8);
    }
    // The pair 0 and 16 ties the empty field at the record's start to the hashes that begin at
    // offset 16.
    w.DataPackage("PKG_Availability",
                  {{kAvailabilityConfigName, kAvailabilityConfigType, bytes, {{0u, 16u}}, {}}});
    // The template of a hot effect.
    w.ClientParm("TPL_Spark", G(0x910), TemplateRecord());
}

class SoldierStatusTest : public CreatureWorld {
protected:
    void SetUp() override {
        // Set before the base SetUp, which builds the wad and calls this for the extra records;
        // cleared afterwards so that the next fixture does not get them.
        s_extraRecords = &ConfigRecord;
        CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        Pools({"goSoldier"}, 2);
    }
    std::vector<std::string>& calls() { return StatusDoubles::Current().calls; }
    goSoldier* Soldier() {
        goSoldier* s = MakeSoldier("Status");
        // The configuration is looked up through this context. Without it no name can be turned
        // into a flag index.
        s->objectDataContext = wad;
        return s;
    }
    // Reads the state bit itself, which can differ from what the show and hide hooks were last
    // told.
    bool Hidden(const goSoldier* s) { return (s->stateWord & kCreatureStateAvailabilityHidden) != 0; }
};

TEST_F(SoldierStatusTest, TheFirstRaisedFlagInConfigurationOrderDecides) {
    StatusHooksScope hooks;
    goSoldier* s = Soldier();
    ASSERT_NE(GetAvailabilityConfig(wad), nullptr);
    EXPECT_TRUE(s->IsAvailable(2)) << "no flags: available";
    // The five booleans are the flag's options 0 to 4. Only option 0 is on, so with flag 2 raised
    // IsAvailable(0) still holds while IsAvailable(2) does not.
    s->SetAvailabilityFlag(2, true, false, false, false, false);
    EXPECT_FALSE(s->IsAvailable(2));
    EXPECT_TRUE(s->IsAvailable(0));
    EXPECT_TRUE(Hidden(s));
    EXPECT_EQ(calls(), (std::vector<std::string>{"10127", "hide"}));
    // An earlier flag with option 2 decides first: shown again.
    calls().clear();
    // Flags 0 and 2 are now both raised, and flag 0 comes first in the configuration. Its option 2
    // is on, so flag 2's refusal is not reached.
    s->SetAvailabilityFlag(0, false, false, true, false, false);
    EXPECT_TRUE(s->IsAvailable(2));
    EXPECT_FALSE(Hidden(s));
    EXPECT_EQ(calls(), (std::vector<std::string>{"10127", "show"}));
    EXPECT_TRUE(s->TestAvailabilityOption(0, 2));
    EXPECT_FALSE(s->TestAvailabilityOption(2, 2));
    EXPECT_TRUE(s->TestAvailabilityOption(5, 2)) << "not raised";
    // Clearing bit 0 leaves flag 2 alone to decide, and its option 2 is off; only when bit 2 goes
    // as well are no flags left and the soldier is shown.
    s->ClearAvailabilityBit(0);
    s->ClearAvailabilityBit(2);
    EXPECT_FALSE(Hidden(s));
    // A flag beyond the configuration only makes it unavailable; indices past 31 are refused.
    s->SetAvailabilityFlag(6, true, true, true, true, true);
    EXPECT_FALSE(s->IsAvailable(2));
    s->SetAvailabilityFlag(32, false, false, false, false, false);
    s->SetAvailabilityFlag(-1, false, false, false, false, false);
    // Only bit 6 is in the mask. Index 32 or -1 must be turned away before the shift, as shifting
    // a 32-bit value by either is undefined.
    EXPECT_EQ(s->availabilityFlags, 1u << 6);
    EXPECT_EQ(s->FindAvailabilityIndex(StringHash64NoCase("UI")), 2);
    EXPECT_EQ(s->FindAvailabilityIndex(StringHash64NoCase("Script")), 0);
    EXPECT_EQ(s->FindAvailabilityIndex(StringHash64NoCase("Elsewhere")), -1);
    s->objectDataContext = nullptr;
    EXPECT_EQ(s->FindAvailabilityIndex(StringHash64NoCase("UI")), -1) << "no configuration";
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(SoldierStatusTest, AnInteractionFlagWaitsFifteenUpdatesUnlessAnotherFlagIsSet) {
    StatusHooksScope hooks;
    goSoldier* s = Soldier();
    s->SetAvailabilityFlag(1, false, false, false, false, false);
    ASSERT_TRUE(Hidden(s));
    // ClearAvailabilityFlag defers the interaction flags 1 and 3, whereas ClearAvailabilityBit in
    // the other tests drops a bit at once.
    s->ClearAvailabilityFlag(1);
    EXPECT_TRUE(s->HasAvailabilityFlag(1)) << "deferred";
    // Fourteen of the fifteen updates, one short of the end, so that the single tick below is the
    // one that clears the flag.
    for (int i = 0; i < 14; ++i) s->TickAvailabilityDelays();
    EXPECT_TRUE(Hidden(s)) << "still hidden after 14 updates";
    s->TickAvailabilityDelays();
    EXPECT_FALSE(s->HasAvailabilityFlag(1));
    EXPECT_FALSE(Hidden(s)) << "shown at the 15th";
    // Setting any flag meanwhile clears the pending one at once.
    s->SetAvailabilityFlag(3, false, false, false, false, false);
    s->ClearAvailabilityFlag(3);
    EXPECT_TRUE(s->HasAvailabilityFlag(3));
    // Flag 0 goes up with option 2 on, and the pending flag 3 is dropped in the same call. Its
    // delay is zeroed with it, so no countdown is left running for a flag that is gone.
    s->SetAvailabilityFlag(0, false, false, true, false, false);
    EXPECT_FALSE(s->HasAvailabilityFlag(3));
    EXPECT_EQ(s->availabilityDelays[3], 0);
    // A plain flag clears at once.
    s->SetAvailabilityFlag(2, false, false, false, false, false);
    s->ClearAvailabilityFlag(2);
    EXPECT_FALSE(s->HasAvailabilityFlag(2));
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(SoldierStatusTest, BecomingAvailableShowsOnlyWhatAvailabilityHid) {
    StatusHooksScope hooks;
    goSoldier* s = Soldier();
    s->SetAvailabilityFlag(2, false, false, false, false, false);
    ASSERT_TRUE(Hidden(s));
    // The bit is cleared behind the availability code's back. Becoming available must then post
    // its event but call no show, as the bit is what records that availability did the hiding.
    s->stateWord &= ~kCreatureStateAvailabilityHidden; // something else showed it
    calls().clear();
    s->ClearAvailabilityBit(2);
    EXPECT_EQ(calls(), (std::vector<std::string>{"10127"})) << "neither shown nor hidden again";
    EXPECT_FALSE(Hidden(s));
    // Interactions stay off while the state word says so.
    s->SetAvailabilityFlag(2, false, false, false, false, false);
    // Raised while the soldier is hidden, so that the show that follows is told to leave
    // interactions off.
    s->stateWord |= 0x100000;
    calls().clear();
    s->ClearAvailabilityBit(2);
    EXPECT_EQ(calls(), (std::vector<std::string>{"10127", "show without interactions"}));
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST(HotEffects, HalfFloatsMoveTheirBitsAndRebase) {
    struct Case {
        uint16_t half;
        float value;
    };
    const Case cases[] = {{0x3C00, 1.0f}, {0xC000, -2.0f},    {0x3800, 0.5f},
                          {0x0000, 0.0f}, {0x7BFF, 65504.0f}, {0x0001, 0x1p-24f}};
    // A half's exponent is biased by 15 and a float's by 127, so 112 is added: 0x3C00 has exponent
    // 15, 15 + 112 = 127, which is 1.0. The table also has zero and the smallest subnormal, 2^-24,
    // which that addition alone would get wrong.
    for (const Case& c : cases) EXPECT_EQ(HotEffects_HalfToFloat(c.half), c.value) << std::hex << c.half;
    // The exponent field 31 is rebased like an ordinary one: 31 - 15 = 16, and 2^16 = 65536.
    const float inf = HotEffects_HalfToFloat(0x7C00);
    EXPECT_TRUE(std::isfinite(inf)) << "an infinity becomes a large finite value";
    EXPECT_EQ(inf, 65536.0f);
}

TEST_F(SoldierStatusTest, AHotSpellSpawnsOnceKeepsItsEffectsAcrossAHandleChangeAndFadesWhenCold) {
    StatusHooksScope hooks;
    Current current(wad);
    const auto* spark = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "TPL_Spark"));
    ASSERT_NE(spark, nullptr);
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), spark, 4), 4);
    const goSpawnPool* pool = goGameObject_FindSpawnPool(spark);
    // Two effects on handle 7, one on handle 8.
    dc::tPartFXMap fx{};
    fx.FX = "TPL_Spark";
    fx.Scale.X.bits = fx.Scale.Y.bits = fx.Scale.Z.bits = 0x3C00;
    // The handles are interleaved, so finding the effects of handle 7 means going through the
    // whole list and not stopping at the first match.
    dc::tHotFx entries[3] = {{&fx, 7, {}}, {&fx, 8, {}}, {&fx, 7, {}}};
    dc::tSoldier tuning{};
    tuning.EnterHotFx.Set(entries, 3);
    dc::tCreature data{};
    data.Soldier = &tuning;
    goSoldier* s = MakeSoldier("Hot", &data);
    goPlayer player;
    doubles().player = &player;
    // Frames 0 to 2 ask for handle 7, frames 3 to 5 for handle 8. The effects are chosen on the
    // change from cold to hot, so the later handle has no effect until a cold frame has passed.
    for (int frame = 0; frame < 6; ++frame) {
        s->hotRequest = 1;                // the player's targeting, every frame it stays hot
        s->hotHandle = frame < 3 ? 7 : 8; // a handle change without a cold frame
        HotEffects_Update(s);
        EXPECT_EQ(s->hotRequest, 0) << "it must be set again each frame";
    }
    // 4 reserved - 2 shown = 2. A spawn on every frame would have emptied the pool, and a switch
    // to handle 8's single effect would have left 3.
    EXPECT_EQ(pool->free, 2u) << "handle 7's two effects, spawned once";
    EXPECT_EQ(HotEffects_FirstFree(s->hotEffects), 2) << "handle 8's did not replace them";
    EXPECT_EQ(StatusDoubles::Current().calls, (std::vector<std::string>{"skeleton"}));
    // The previous update used up the request and none was set since, which is what makes this
    // frame cold.
    HotEffects_Update(s); // the first cold frame: faded, and with nothing left active, released
    EXPECT_EQ(s->hotShown, 0);
    EXPECT_EQ(pool->free, 4u);
    EXPECT_TRUE(HotEffects_AllIdle(s->hotEffects));
    // Hot again, then destroyed with its effects up: they go back at once.
    s->hotRequest = 1;
    s->hotHandle = 8;
    HotEffects_Update(s);
    EXPECT_EQ(pool->free, 3u);
    // The fade is started but not finished by an update, so the destruction below meets effects in
    // mid-fade and has to return them itself.
    HotEffects_FadeOutAll(s->hotEffects);
    goBody_Destroy(s, kGoDestroyInPlace);
    EXPECT_EQ(pool->free, 4u);
    doubles().player = nullptr;
}

TEST_F(SoldierStatusTest, AHotEffectSpawnsFromItsTemplateAtJointZeroAndGoesBackToItsPool) {
    StatusHooksScope hooks;
    const auto* spark = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "TPL_Spark"));
    ASSERT_NE(spark, nullptr);
    Current current(wad);
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), spark, 2), 2);
    const goSpawnPool* pool = goGameObject_FindSpawnPool(spark);
    ASSERT_NE(pool, nullptr);
    goGameObject* creature = Make("Creature");
    dc::tPartFXMap fx{};
    fx.Scale.X.bits = 0x4000; // 2
    fx.Scale.Y.bits = 0x3C00; // 1
    fx.Scale.Z.bits = 0x3800; // 0.5
    fx.FX = "TPL_Spark";
    fx.Joint = StringHash64NoCase("NoSuchJoint");
    HotEffectSlot slots[kHotEffectSlots] = {};
    slots[0].state = kHotSlotShown; // the first free slot is taken
    // The result is the index of the slot taken, or -1 when nothing was spawned. Slot 0 is marked
    // shown above, so the effect lands in slot 1.
    ASSERT_EQ(HotEffects_Spawn(slots, creature, nullptr, &fx), 1);
    goGameObject* effect = slots[1].object;
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(slots[1].descriptor, &fx);
    EXPECT_EQ(slots[1].state, kHotSlotShown);
    EXPECT_TRUE(effect->IsActive());
    EXPECT_EQ(pool->free, 1u);
    EXPECT_EQ(effect->transform.node.parent, creature);
    EXPECT_EQ(effect->transform.node.joint, 0) << "a joint the skeleton lacks: joint 0";
    // The half-float scales end up on the diagonal of the local matrix: 0x4000 is 2, 0x3C00 is 1
    // and 0x3800 is 0.5.
    EXPECT_EQ(Vec4_GetX(effect->transform.local.r[0]), 2.0f);
    EXPECT_EQ(Vec4_GetY(effect->transform.local.r[1]), 1.0f);
    EXPECT_EQ(Vec4_GetZ(effect->transform.local.r[2]), 0.5f);
    EXPECT_EQ(Vec4_GetX(effect->transform.local.r[3]), 0.0f) << "no translation";
    // The fade: without effect clients still active it finishes at once and goes to its pool.
    HotEffects_FadeOutDescriptor(slots, &fx);
    EXPECT_TRUE(HotEffects_IsFading(slots, effect));
    HotEffects_ReleaseFinished(slots);
    EXPECT_EQ(slots[1].state, kHotSlotFree);
    EXPECT_EQ(pool->free, 2u);
    // Released at once whatever the state, as the creature's destruction does during a fade.
    ASSERT_EQ(HotEffects_Spawn(slots, creature, nullptr, &fx), 1);
    HotEffects_FadeOutSlot(slots, 1);
    HotEffects_ReleaseAll(slots);
    EXPECT_EQ(pool->free, 2u);
    // A template that does not exist spawns nothing.
    fx.FX = "TPL_None";
    EXPECT_EQ(HotEffects_Spawn(slots, creature, nullptr, &fx), -1);
}

TEST(HotEffects, SlotsFadeReleaseAndReportIdle) {
    StatusHooksScope hooks;
    HotEffectSlot slots[kHotEffectSlots] = {};
    dc::tPartFXMap a{}, b{};
    // The slots carry no object, so fading and releasing must also work on a null one.
    slots[0] = HotEffectSlot{&a, nullptr, kHotSlotShown};
    slots[1] = HotEffectSlot{&b, nullptr, kHotSlotShown};
    slots[2] = HotEffectSlot{&a, nullptr, kHotSlotShown};
    EXPECT_EQ(HotEffects_FirstFree(slots), 3);
    EXPECT_FALSE(HotEffects_AllIdle(slots));
    HotEffects_FadeOutDescriptor(slots, &a);
    EXPECT_EQ(slots[0].state, kHotSlotFading);
    EXPECT_EQ(slots[1].state, kHotSlotShown);
    EXPECT_EQ(slots[2].state, kHotSlotFading);
    EXPECT_TRUE(HotEffects_IsFadeDone(slots, 0));
    EXPECT_FALSE(HotEffects_IsFadeDone(slots, 1)) << "not fading";
    HotEffects_ReleaseFinished(slots);
    EXPECT_EQ(slots[0].state, kHotSlotFree);
    EXPECT_EQ(slots[2].state, kHotSlotFree);
    // Only slot 1 is still shown here. AllIdle already holds after its fade, before ReleaseAll
    // frees the slot.
    HotEffects_FadeOutAll(slots);
    EXPECT_TRUE(HotEffects_AllIdle(slots));
    HotEffects_ReleaseAll(slots);
    for (const HotEffectSlot& slot : slots) EXPECT_EQ(slot.state, kHotSlotFree);
    // No name, or no free slot: nothing spawns.
    EXPECT_EQ(HotEffects_Spawn(slots, nullptr, nullptr, &a), -1);
    for (HotEffectSlot& slot : slots) slot.state = kHotSlotShown;
    EXPECT_EQ(HotEffects_FirstFree(slots), -1);
}

} // namespace
