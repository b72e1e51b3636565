// The fade, timer and meter nodes run through the framework on the test world's creatures, with
// the combat-state fields of each creature held by the test.
#include "core/math/mat44.h"
#include "core/math/mat44_build.h"
#include "core/math/ranmar.h"
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_transform.h"
#include "script/combat_nodes/appearance_nodes.h"
#include "script/combat_nodes/attach_nodes.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/combat_nodes/freezing_nodes.h"
#include "script/combat_nodes/meter_nodes.h"
#include "script/combat_nodes/modifier_nodes.h"
#include "script/combat_nodes/player_nodes.h"
#include "script/combat_nodes/tests/combat_double.h"
#include "script/combat_nodes/time_nodes.h"
#include "script/script_registry.h"
#include "script/script_support.h"
#include "script/tests/script_node_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace scripttest {
namespace {

using namespace combattest;

// Spawns combat script nodes on test creatures, steps them frame by frame and compares the state
// they leave behind with worked values. A test fills a record from Make, hands it to SpawnRecord,
// calls Frame to execute the node, and ends it with ScriptNode_Deactivate, so effects can be
// checked at spawn, at execute and at stop. The nodes reach a creature through the function table
// that SetUp installs, which leads to the CombatState returned by StateOf; events, damage, markers
// and similar calls land in shared g_ lists. The tests near the end that use real soldiers install
// a null table first, which brings the engine's own functions back. Records are held by the
// fixture because running nodes keep reading them.
class CombatNodeTest : public ScriptNodeTest {
protected:
    // The base fixture is set up first, then the node types are registered, because Create finds a
    // node by its type hash. A fatal assertion in SetUp keeps the test body from running, so a
    // failed registration shows up once here and not as a row of null nodes.
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
        const CombatCreatureFields fields = TestFields();
        CombatCreature_Install(&fields);
        ms::MeterHooks hooks{};
        // The hook ignores both creatures and returns the plain base, so an Amount.Base of -10
        // reaches the meter code as exactly -10 and the expected values can be worked out by hand.
        hooks.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&hooks);
        // Each test starts at move time 0. Tests that depend on time write move.clock.time
        // themselves before calling Frame.
        move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    }
    // The base teardown runs while the test's table and hooks are still installed, so whatever it
    // stops can still call through them. Reversing the order would send such late calls to other
    // functions. The records in kept go last, with the fixture object itself.
    void TearDown() override {
        ScriptNodeTest::TearDown();
        CombatCreature_Install(nullptr);
        ms::MeterHooks_Install(nullptr);
        Clear();
    }
    // A record of the node type with its head filled in; kept as long as the test, as package
    // records outlive their nodes.
    template <class Record> Record& Make(const char* type, float on, float off, uint8_t flags = 0) {
        // The record is value-initialised, so fields a test does not mention start from zero or
        // from their declared default. Several tests rely on this, for example a hit modifier
        // reference that stays null.
        auto record = std::make_shared<Record>();
        const Definition d = Def(type, on, off, kCSMImmediate, flags);
        // Only the shared head (type name, window, flags) is copied, byte for byte, over the start
        // of the record. This requires the head to lie at offset zero of each record type.
        // Assigning one whole record to another later copies the head as well, so type and window
        // then come from the source record.
        std::memcpy(static_cast<void*>(record.get()), &d.head, sizeof d.head);
        // The shared_ptr<void> still remembers how to delete the real record type. The record
        // lives on the heap, so the returned reference stays valid while this vector grows.
        kept.push_back(record);
        return *record;
    }
    // Creates the node on the given creature, in the fixture's move unless another one is passed;
    // a second move is how the take-over tests stage a move change. The node type is looked up by
    // the name hash in the record's head, so two records of the same struct can make different
    // nodes. The record is passed by pointer, and a test may edit it while the node runs.
    goScript* SpawnRecord(Creature& c, const void* record, const ScriptMove* on = nullptr) {
        ScriptNodeParams params;
        params.objectId = c.id;
        params.move = on != nullptr ? on : &move;
        params.definition = static_cast<const ActionScript*>(record);
        params.typeHash = params.definition->ScriptName;
        return ms::script::Create(params, nullptr);
    }
    // Adds a meter to the creature, with a range of 0 to 100 unless told otherwise. The definition
    // goes into kept because the meter is initialised from a pointer to it. The starting value
    // travels through Initial, so the definition has to be complete before Init is called.
    ms::CreatureMeter& GiveMeter(Creature& c, const char* name, float value, float low = 0,
                                 float high = 100) {
        auto definition = std::make_shared<dc::tMeterBase>();
        definition->Name = StringHash64NoCase(name);
        definition->Min.Base = low;
        definition->Max.Base = high;
        definition->Initial = value;
        kept.push_back(definition);
        ms::CreatureMeter& meter = StateOf(c.Token()).meters.emplace_back();
        meter.Init(nullptr, definition.get());
        return meter;
    }
    // Looks at the finished bit alone. A node may carry it and still need its deactivation, as the
    // pad velocity node shows by holding its value until then, so call this before the node is
    // destroyed.
    static bool Finished(const goScript* node) { return (node->flags & kScriptNodeFinished) != 0; }
    std::vector<std::shared_ptr<void>> kept;
};

TEST_F(CombatNodeTest, FadeFollowsTheWindowUnclampedFromTheCurrentAlphaAndEndsAtTheEndAlpha) {
    Creature& c = MakeCreature(1);
    CombatState& s = StateOf(c.Token());
    // The start value has to be in place before the spawn, because a negative StartAlpha makes the
    // node take the alpha it finds then. With 0.8 to 0.3 over the window 0.2 to 0.6, time 0.4 is
    // halfway: 0.8 - 0.5 * 0.5 = 0.55. Time 0.8 is 1.5 windows in: 0.8 - 0.5 * 1.5 = 0.05.
    s.fade[kNodeFadeFactor] = 0.8f;
    auto& fade = Make<dc::tActionFadeAlpha>("SCR_FadeAlpha", 0.2f, 0.6f);
    fade.StartAlpha = -1.0f;
    fade.EndAlpha = 0.3f;
    goScript* node = SpawnRecord(c, &fade);
    ASSERT_NE(node, nullptr);
    const struct {
        float time, alpha;
    } steps[] = {{0.4f, 0.55f}, {0.6f, 0.3f}, {0.8f, 0.05f} /* past the window: the line goes on */};
    for (const auto& step : steps) {
        move.clock.time = step.time;
        Frame();
        EXPECT_NEAR(s.fade[kNodeFadeFactor], step.alpha, 1e-3f) << "at " << step.time;
    }
    EXPECT_FALSE(Finished(node)) << "a fade never finishes itself";
    // The last frame left 0.05, which is past the end value, so the stop has to write 0.3 itself.
    // That write is the fourth push, after one for each of the three frames.
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_FLOAT_EQ(s.fade[kNodeFadeFactor], 0.3f) << "held at the end alpha after the node";
    EXPECT_EQ(s.pushes, 4) << "every write goes to the object tree";

    // NaN starts from the current alpha too; an empty window writes the end alpha, never NaN.
    s.fade[kNodeFadeFactor] = 0.5f;
    // On and off are equal, so the window has length zero and a plain division by it would give
    // infinity or NaN. The expected result is the end alpha straight away.
    auto& empty = Make<dc::tActionFadeAlpha>("SCR_FadeAlpha", 0.5f, 0.5f);
    empty.StartAlpha = std::numeric_limits<float>::quiet_NaN();
    empty.EndAlpha = 0.9f;
    goScript* flat = SpawnRecord(c, &empty);
    // The start alpha is read from the helper before any frame has run, which shows that it is
    // captured at spawn and not at the first execute.
    EXPECT_FLOAT_EQ(static_cast<SCR_FadeAlpha*>(ScriptNode_Helper(flat))->startAlpha, 0.5f);
    Frame();
    EXPECT_FLOAT_EQ(s.fade[kNodeFadeFactor], 0.9f);
    ScriptNode_Deactivate(flat, kScriptNodeDestroyNow);
}

TEST_F(CombatNodeTest, TimerRaisesTheTriggerOnceItsDurationPassedAndCarriesItsCountAcrossTakeOvers) {
    Creature& c = MakeCreature(2);
    // Each execute adds this 0.1 to the timer's count, and the comparison with Duration is made
    // before the addition.
    StateOf(c.Token()).frameTime = 0.1f;
    auto& zero = Make<dc::tActionTimer>("SCR_Timer", 0, 1);
    zero.Duration.Set(0.0f);
    goScript* first = SpawnRecord(c, &zero);
    // The very first execute compares a count of 0 with a duration of 0. The trigger is raised as
    // soon as the duration is no longer greater than the count, so equality is enough.
    Frame();
    EXPECT_EQ(move.flags & kMoveCustomTrigger, kMoveCustomTrigger) << "0 is not greater than 0";
    ScriptNode_Deactivate(first, kScriptNodeDestroyNow);

    move.flags = kMoveCustomTrigger; // left over: the timer clears it while it runs
    auto& quarter = Make<dc::tActionTimer>("SCR_Timer", 0, 1);
    // With 0.25 the counts 0, 0.1 and 0.2 are too small and 0.3 is the first to pass, so the
    // trigger appears on the fourth frame and stays up on the fifth.
    quarter.Duration.Set(0.25f);
    goScript* timer = SpawnRecord(c, &quarter);
    std::vector<bool> raised;
    for (int i = 0; i < 5; ++i) {
        Frame();
        raised.push_back((move.flags & kMoveCustomTrigger) != 0);
    }
    // elapsed before each test: 0, 0.1, 0.2, 0.3, 0.4.
    EXPECT_EQ(raised, (std::vector<bool>{false, false, false, true, true}));

    // A second timer in another move takes the running one over and its count with it.
    ScriptMove next{};
    next.clock = move.clock;
    auto& carry = Make<dc::tActionTimer>("SCR_Timer", 0, 1);
    // The running timer has counted five frames, 0.5, which is already past 0.45. A count that had
    // started again would compare 0 with 0.45 and leave the flag down, so one frame is enough to
    // tell the two apart.
    carry.Duration.Set(0.45f);
    goScript* taken = SpawnRecord(c, &carry, &next);
    Frame();
    EXPECT_NE(next.flags & kMoveCustomTrigger, 0u) << "0.5 counted: raised on the new node's move";
    EXPECT_EQ(PtrList_Count(&c.system.activeScriptNodes), 1) << "one timer runs";

    // With the reset flag a fresh count starts and the old node runs on beside it.
    ScriptMove third{};
    auto& fresh = Make<dc::tActionTimer>("SCR_Timer", 0, 1);
    fresh.Duration.Set(0.15f);
    // The flag keeps this timer from taking over the count of 0.5. It compares 0 with 0.15, raises
    // nothing and then stands at 0.1, while the earlier node stays in the active list and makes
    // the count 2.
    fresh.ResetTimerAcrossMoves = 1;
    goScript* reset = SpawnRecord(c, &fresh, &third);
    Frame();
    EXPECT_EQ(third.flags & kMoveCustomTrigger, 0u);
    EXPECT_FLOAT_EQ(static_cast<SCR_Timer*>(ScriptNode_Helper(reset))->elapsed, 0.1f);
    EXPECT_EQ(PtrList_Count(&c.system.activeScriptNodes), 2);
    // The list includes the node that was taken over earlier. It has left the active list, but its
    // handle is still deactivated here like the others.
    for (goScript* n : {timer, taken, reset}) ScriptNode_Deactivate(n, kScriptNodeDestroyNow);
}

// One row of the meter table: the record's flags, amount, rate and window, then the meter's
// starting value and what is expected of it. The finished column is the state after both frames,
// not after the first.
struct MeterCase {
    const char* what;
    uint8_t meterFlags;
    float amount, rate, on, off, start;
    float afterOne, afterTwo; // the meter after the first and second execute
    bool finished;
};

TEST_F(CombatNodeTest, MeterAdjustSetsAddsOrSpreadsItsAmount) {
    // Absolute writes the amount itself, so 80 becomes 30 and a second frame changes nothing. One
    // shot adds once: 100 - 10 = 90. With Rate 2 the meter rises by 2 a frame, which equals 8 / 2
    // * 0.5. With a NaN Rate it rises by 16 a frame, 50 to 66 to 82, so the gradual forms are not
    // stopped once the sum reaches Amount. The gradual rows also never finish by themselves.
    const MeterCase cases[] = {
        {"absolute 30 on 80", kDFAbsolute, 30, 0, 0, 1, 80, 30, 30, true},
        {"absolute ignores gradual", kDFAbsolute | kDFAnimGradual, 30, 2, 0, 1, 80, 30, 30, true},
        {"one shot", 0, -10, 0, 0, 1, 100, 90, 90, true},
        {"gradual, Rate 2 at 0.5 s a frame", kDFAnimGradual, 8, 2, 0, 1, 50, 52, 54, false},
        {"gradual over an empty window", kDFAnimGradual, 8, 0, 0.5f, 0.5f, 50, 50, 50, false},
        {"gradual, NaN Rate: over the window", kDFAnimGradual, 8, std::numeric_limits<float>::quiet_NaN(), 0,
         0.5f, 50, 66, 82, false},
    };
    uint64_t id = 10;
    for (const MeterCase& t : cases) {
        SCOPED_TRACE(t.what);
        // A new creature for each row gives each its own meter and active list, so no node of an
        // earlier row can be taken over or change the value.
        Creature& c = MakeCreature(id++);
        StateOf(c.Token()).frameTime = 0.5f;
        ms::CreatureMeter& meter = GiveMeter(c, "Stamina", t.start);
        auto& record = Make<dc::tActionMeterAdjust>("SCR_MeterAdjust", t.on, t.off);
        record.Amount.Base = t.amount;
        record.Rate = t.rate;
        record.MeterName = StringHash64NoCase("Stamina");
        record.MeterFlags = t.meterFlags;
        record.Pickup = -1;
        goScript* node = SpawnRecord(c, &record);
        Frame();
        EXPECT_FLOAT_EQ(meter.value, t.afterOne);
        Frame();
        EXPECT_FLOAT_EQ(meter.value, t.afterTwo);
        // The bit has to be read before the deactivation below, which destroys the node.
        EXPECT_EQ(Finished(node), t.finished);
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        EXPECT_FLOAT_EQ(meter.value, t.afterTwo) << "nothing more at deactivation once it executed";
    }
}

TEST_F(CombatNodeTest, HealthLossGoesThroughTheDamagePipelineAndStatsScaleWithTheResolvedSource) {
    // No target and no hero are set yet. The source rules further down depend on that until the
    // foe is assigned.
    Creature& c = MakeCreature(30);
    ms::CreatureMeter& health = GiveMeter(c, "Health", 100);
    auto& loss = Make<dc::tActionMeterAdjust>("SCR_MeterAdjust", 0, 1);
    loss.Amount.Base = -10;
    loss.MeterName = StringHash64NoCase("Health");
    loss.HealthMeterUseDamagePipeline = 1;
    loss.HitFlagsForDamage = 4;
    loss.Pickup = -1;
    // The node is stopped before any frame. Its window flags do not ask for a late fire, so no
    // damage may be recorded; the next test covers the case where they do.
    ScriptNode_Deactivate(SpawnRecord(c, &loss), kScriptNodeDeactivateOnly); // never executed, no flag
    EXPECT_TRUE(g_damage.empty());
    goScript* node = SpawnRecord(c, &loss);
    Frame();
    ASSERT_EQ(g_damage.size(), 1u);
    // The pipeline is given a positive size: an Amount of -10 arrives as damage 10.
    EXPECT_FLOAT_EQ(g_damage[0].amount, 10.0f);
    EXPECT_EQ(g_damage[0].source, c.Token()) << "kSelf";
    EXPECT_EQ(g_damage[0].origin, &move);
    EXPECT_EQ(g_damage[0].hitFlags, 4u);
    EXPECT_EQ(g_damage[0].hitKindBits, 0x6000u);
    EXPECT_FLOAT_EQ(health.value, 100.0f) << "the pipeline changes the meter, not the node";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);

    // A gain with the same flag is a plain change; with UseStats and kTarget but no target, the
    // creature is its own source.
    auto& gain = Make<dc::tActionMeterAdjust>("SCR_MeterAdjust", 0, 1);
    // Copies the whole record, so the pipeline flag, the hit flags, the meter name and the head
    // come along. It must stand before the lines that change single fields, or it would overwrite
    // them.
    gain = loss;
    gain.Amount.Base = 5;
    gain.UseStats = 1;
    gain.DamageSource = kDamageTarget;
    node = SpawnRecord(c, &gain);
    // The gain runs at a full meter, so the value stays at the maximum of 100, but the stats are
    // still asked once. That is why g_scaledFor holds two entries after the second run.
    Frame();
    EXPECT_EQ(g_damage.size(), 1u);
    EXPECT_FLOAT_EQ(health.value, 100.0f) << "full already";
    // Lowered so that the second gain can show. The meter then goes from 50 to 60, so the base
    // amount of 5 arrived as 10.
    health.value = 50.0f;
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    node = SpawnRecord(c, &gain);
    Frame();
    EXPECT_FLOAT_EQ(health.value, 60.0f) << "scaled twice by the stats";
    ASSERT_EQ(g_scaledFor.size(), 2u);
    EXPECT_EQ(g_scaledFor[1], c.Token());
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    Creature& foe = MakeCreature(31);
    StateOf(c.Token()).target = foe.Token();
    // The same source kind that fell back to the creature above now yields the foe, since a target
    // is set. A kind that cannot be resolved, such as the hero when there is none or the value
    // 200, falls back to the creature itself and never to null.
    EXPECT_EQ(SCR_MeterAdjust::ResolveDamageSource(kDamageTarget, c.Token()), foe.Token());
    EXPECT_EQ(SCR_MeterAdjust::ResolveDamageSource(kDamageHero, c.Token()), c.Token()) << "no hero";
    EXPECT_EQ(SCR_MeterAdjust::ResolveDamageSource(200, c.Token()), c.Token()) << "out of range: self";
}

TEST_F(CombatNodeTest, AWindowThatNeverExecutedFiresOnceAtDeactivationOnlyWhenAsked) {
    Creature& c = MakeCreature(40);
    ms::CreatureMeter& meter = GiveMeter(c, "Rage", 0);
    // The flag in the head asks for the amount to be applied at the stop if the node never
    // executed. No Frame is called before the deactivation, so 0 + 7 = 7 can only come from there.
    auto& record = Make<dc::tActionMeterAdjust>("SCR_MeterAdjust", 0, 1, kFEnsureFireOnExit);
    record.Amount.Base = 7;
    record.MeterName = StringHash64NoCase("Rage");
    record.Pickup = -1;
    goScript* node = SpawnRecord(c, &record);
    // Deactivate without destroying first, then let Release finish the job. This splits the ending
    // into two steps, and the amount may be applied in the first one only; a second application
    // would give 14.
    ScriptNode_Deactivate(node, kScriptNodeDeactivateOnly);
    EXPECT_FLOAT_EQ(meter.value, 7.0f);
    Release();
    EXPECT_FLOAT_EQ(meter.value, 7.0f) << "once";

    // The display is forced while the node lives; the pause node changes nothing.
    auto& show = Make<dc::tActionForceShowMeterDisplay>("SCR_ForceShowMeterDisplay", 0, 1);
    show.MeterName = StringHash64NoCase("Rage");
    auto& pause = Make<dc::tActionMeterPause>("SCR_MeterPause", 0, 1);
    pause.MeterName = StringHash64NoCase("Rage");
    goScript* shown = SpawnRecord(c, &show);
    goScript* paused = SpawnRecord(c, &pause);
    Frame();
    EXPECT_EQ(meter.displayOverride, 1);
    EXPECT_EQ(meter.paused, 0);
    ScriptNode_Deactivate(shown, kScriptNodeDestroyNow);
    ScriptNode_Deactivate(paused, kScriptNodeDestroyNow);
    // The override goes back to 0 at the stop of the display node, and the meter's value has not
    // been touched by either node.
    EXPECT_EQ(meter.displayOverride, 0);
    EXPECT_FLOAT_EQ(meter.value, 7.0f);
}

// Checks slot bookkeeping without running a frame: a slot is claimed at spawn and given back at
// deactivation. Nine nodes share one record and compete for eight slots, so slots belong to nodes
// and not to records.
TEST_F(CombatNodeTest, HitModifierNodesHoldTheFirstFreeSlotAndFreeItAtTheirStop) {
    Creature& c = MakeCreature(50);
    dc::tHitModifier modifier{};
    const uint64_t contexts[6] = {11, 12, 13, 14, 15, 16};
    auto& record = Make<dc::tActionUseHitModifier>("SCR_UseHitModifier", 0, 1);
    record.ActivationFlags = 4;
    record.PartFlags = 3;
    record.EnemyContextList.Set(const_cast<uint64_t*>(contexts), 6);
    record.HitModifier = &modifier;
    std::vector<goScript*> nodes;
    for (int i = 0; i < 9; ++i) nodes.push_back(SpawnRecord(c, &record));
    // Reads the slot index that the node's helper remembers. A value of -1 means it holds none,
    // and such a node must leave the table alone when it stops.
    auto slotOf = [](goScript* n) {
        return static_cast<SCR_UseHitModifier*>(ScriptNode_Helper(n))->hitModifierSlot;
    };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(slotOf(nodes[size_t(i)]), i);
    EXPECT_EQ(slotOf(nodes[8]), -1) << "all eight in use";
    // A reference into the table rather than a copy, so the same variable shows the slot being
    // emptied after nodes[4] stops.
    const HitModifierSlot& slot = c.system.hitModifiers.slots[4];
    EXPECT_EQ(slot.contextCount, 4) << "six contexts, the first four kept";
    EXPECT_EQ(slot.contexts[3], 14u);
    ScriptNode_Deactivate(nodes[8], kScriptNodeDestroyNow);
    EXPECT_EQ(HitModifiers_Count(&c.system.hitModifiers), 8) << "the one without a slot frees nothing";
    // A slot in the middle is freed on purpose. Getting index 4 back shows that the search starts
    // from the front and takes the first gap.
    ScriptNode_Deactivate(nodes[4], kScriptNodeDestroyNow);
    EXPECT_EQ(slot.modifier, nullptr);
    nodes[4] = SpawnRecord(c, &record);
    EXPECT_EQ(slotOf(nodes[4]), 4) << "the freed slot is reused";
    // Stops at eight because nodes[8] was already destroyed above.
    for (int i = 0; i < 8; ++i) ScriptNode_Deactivate(nodes[size_t(i)], kScriptNodeDestroyNow);
    EXPECT_EQ(HitModifiers_Count(&c.system.hitModifiers), 0);

    // A modifier reference that is null holds no slot.
    auto& none = Make<dc::tActionUseHitModifier>("SCR_UseHitModifier", 0, 1);
    goScript* empty = SpawnRecord(c, &none);
    EXPECT_EQ(slotOf(empty), -1);
    ScriptNode_Deactivate(empty, kScriptNodeDestroyNow);
}

TEST_F(CombatNodeTest, TriStateSettersSetAtStartAndUnsetAtStop) {
    Creature& c = MakeCreature(60);
    CombatState& s = StateOf(c.Token());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The float is turned into a yes or no, not truncated: -0.5 would truncate to 0 but is
    // expected to give 1. NaN is a special case that gives 0, although in C++ a plain comparison
    // of NaN with 0 says they differ.
    for (const auto& [resist, written] :
         {std::pair{0.0f, 0}, std::pair{1.0f, 1}, std::pair{nan, 0}, std::pair{-0.5f, 1}}) {
        auto& record = Make<dc::tActionSetVictimResistCombatFaceImpulseRedirect>(
            "SCR_SetVictimResistCombatFaceImpulseRedirect", 0, 1);
        record.Resist = resist;
        goScript* node = SpawnRecord(c, &record);
        EXPECT_EQ(s.victimResist, written) << resist;
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        EXPECT_EQ(s.victimResist, -1) << "unset: the stance default again";
    }
    auto& face = Make<dc::tActionSetAttackerCombatFaceImpulseRedirectPercent>(
        "SCR_SetAttackerCombatFaceImpulseRedirectPercent", 0, 1);
    face.Percent = 0.4f;
    face.RandomRange = 0.1f;
    // CanBouncePendulum is left at zero from Make, so this node writes an explicit 0. That differs
    // from -1, which means no override is present.
    auto& bounce = Make<dc::tActionSetCanBouncePendulum>("SCR_SetCanBouncePendulum", 0, 1);
    auto& hit = Make<dc::tActionSetCanHitPendulum>("SCR_SetCanHitPendulum", 0, 1);
    hit.CanHitPendulum = 1;
    goScript* nodes[] = {SpawnRecord(c, &face), SpawnRecord(c, &bounce), SpawnRecord(c, &hit),
                         SpawnRecord(c, &hit)};
    EXPECT_FLOAT_EQ(s.facePercent, 0.4f);
    EXPECT_FLOAT_EQ(s.faceRange, 0.1f);
    EXPECT_EQ(s.canBounce, 0) << "false, not unset";
    EXPECT_EQ(s.canHit, 1);
    // Overrides are not counted or stacked. Stopping the later of the two hit nodes clears the
    // value even though nodes[2] is still running with the same setting.
    ScriptNode_Deactivate(nodes[3], kScriptNodeDestroyNow);
    EXPECT_EQ(s.canHit, -1) << "two of a kind share one override: the first stop ends it";
    for (int i = 0; i < 3; ++i) ScriptNode_Deactivate(nodes[i], kScriptNodeDestroyNow);
    EXPECT_FLOAT_EQ(s.facePercent, -1.0f);
    EXPECT_FLOAT_EQ(s.faceRange, -1.0f);
    EXPECT_EQ(s.canBounce, -1);
}

TEST_F(CombatNodeTest, DamageOverrideLivesWithItsNodeAndStickyBombsNeedATarget) {
    Creature& c = MakeCreature(70);
    auto& record = Make<dc::tActionOverrideDamage>("SCR_OverrideDamage", 0, 1);
    record.Amount.Set(12.5f);
    goScript* node = SpawnRecord(c, &record);
    // Checked directly after the spawn: the override is in force before the first frame, and it
    // goes back to 0 when the node stops.
    EXPECT_FLOAT_EQ(move.damageOverride, 12.5f);
    EXPECT_FLOAT_EQ(StateOf(c.Token()).damageTimeOffset, 0.0f);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_FLOAT_EQ(move.damageOverride, 0.0f);

    dc::tStickyBomb bomb{};
    auto& sticky = Make<dc::tActionAttachStickyBomb>("SCR_AttachStickyBomb", 0, 1);
    sticky.Bomb = &bomb;
    // A negative joint number has to arrive as the same negative number in the attach call.
    // Widening it without its sign would turn it into a large positive index.
    sticky.TargetJointID = -2;
    goScript* alone = SpawnRecord(c, &sticky);
    EXPECT_TRUE(g_bombs.empty()) << "no target: nothing attached";
    // The target is set after the first bomb node was spawned. The attachment is made at spawn, so
    // only the second node produces an entry in g_bombs.
    Creature& foe = MakeCreature(71);
    StateOf(c.Token()).target = foe.Token();
    goScript* planted = SpawnRecord(c, &sticky);
    ASSERT_EQ(g_bombs.size(), 1u);
    EXPECT_EQ(g_bombs[0].target, foe.Token());
    EXPECT_EQ(g_bombs[0].joint, -2) << "sign-extended";
    EXPECT_FALSE(Finished(planted)) << "it stays until its window ends";
    ScriptNode_Deactivate(alone, kScriptNodeDestroyNow);
    ScriptNode_Deactivate(planted, kScriptNodeDestroyNow);
}

TEST_F(CombatNodeTest, CharacterConfigPicksFromTheSeededProgramWideGenerator) {
    Creature& c = MakeCreature(80);
    CombatState& s = StateOf(c.Token());
    s.variants = {StringHash64NoCase("Plain"), StringHash64NoCase("Scarred"), StringHash64NoCase("Armoured")};
    // Runs one complete selection: new record, spawn, one frame, finished, destroyed. The spec
    // array belongs to the caller and has to live until the call returns.
    auto pickWith = [&](const dc::ConfigSpec* specs, uint32_t count) {
        auto& record = Make<dc::tActionSelectCharacterConfig>("SCR_SelectCharConfig", 0, 1);
        record.ConfigSpecs.Set(const_cast<dc::ConfigSpec*>(specs), count);
        goScript* node = SpawnRecord(c, &record);
        Frame();
        EXPECT_TRUE(Finished(node));
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    };
    // The empty list: UniformInt over the three variants, one draw of the program-wide state.
    Ranmar_Init(Ranmar_Global(), 1802, 9373);
    // Works on a copy, so looking ahead does not move the shared generator; the node's own draw
    // then gets the same number.
    RanmarState copy = *Ranmar_Global();
    // A draw of 0.5 gives 3 * 0.5 = 1.5, so index 1. The minimum guards the top end, where a draw
    // just below 1 could round up to 3 in float arithmetic and point past the last variant.
    const int32_t expected = std::min(int32_t(3.0f * Ranmar::Next(&copy)), 2);
    // Starts from a variant that differs from the expected one. Otherwise the pick could equal the
    // current variant, and no change would be counted.
    s.currentVariant = expected == 0 ? 1 : 0;
    pickWith(nullptr, 0);
    EXPECT_EQ(s.currentVariant, expected);
    EXPECT_EQ(s.variantChanges, 1);

    // All weights 0: d starts at 0, so the first spec is the pick; equal to the current: no change.
    const dc::ConfigSpec zero[] = {{StringHash64NoCase("Armoured"), 0.0f, {}},
                                   {StringHash64NoCase("Plain"), 0.0f, {}}};
    s.currentVariant = 0;
    pickWith(zero, 2);
    // Armoured is the third name in the creature's variant list, so its index is 2. The index
    // follows the creature's list and not the position in the specs, where it comes first.
    EXPECT_EQ(s.currentVariant, 2);
    EXPECT_EQ(s.variantChanges, 2);
    pickWith(zero, 2);
    EXPECT_EQ(s.variantChanges, 2) << "the pick is the current variant";
    // A weighted walk: only the second has weight; an unknown name picks nothing.
    const dc::ConfigSpec weighted[] = {{StringHash64NoCase("Armoured"), 0.0f, {}},
                                       {StringHash64NoCase("Scarred"), 5.0f, {}}};
    // Scarred carries the whole weight, so the pick is index 1 whatever the draw is. This is the
    // third and last counted change, since the unknown name after it leaves the variant alone.
    pickWith(weighted, 2);
    EXPECT_EQ(s.currentVariant, 1);
    const dc::ConfigSpec unknown[] = {{StringHash64NoCase("Missing"), 1.0f, {}}};
    pickWith(unknown, 1);
    EXPECT_EQ(s.currentVariant, 1);
    EXPECT_EQ(s.variantChanges, 3);

    // UniformInt's conversions stay in range.
    RandomGenRandimizer random;
    // A count of zero or less leaves nothing to choose from, and the answer is 0 rather than a
    // negative value. Callers with an empty list therefore cannot rely on the result being a valid
    // index.
    EXPECT_EQ(random.UniformInt(0), 0);
    EXPECT_EQ(random.UniformInt(-4), 0);
    for (int i = 0; i < 64; ++i) {
        const int32_t v = random.UniformInt(5);
        EXPECT_TRUE(v >= 0 && v < 5) << v;
    }
}

TEST_F(CombatNodeTest, SlowdownHoldsFactorTwoUntilItStopsOrItsCreatureIsHit) {
    Creature& c = MakeCreature(90);
    Creature& foe = MakeCreature(91);
    CombatState& self = StateOf(c.Token());
    CombatState& other = StateOf(foe.Token());
    auto& onTarget = Make<dc::tActionCreatureSlowdown>("SCR_CreatureSlowdown", 0, 0.5f);
    onTarget.Amount = 0.25f;
    onTarget.ApplyToTargetOnly = 1;
    // With ApplyToTargetOnly set and no target, the node must not fall back to slowing its own
    // creature; the self factor stays at 1.0.
    goScript* none = SpawnRecord(c, &onTarget);
    EXPECT_TRUE(Finished(none)) << "no target: finished at once";
    EXPECT_FLOAT_EQ(self.timeScale[2], 1.0f);
    ScriptNode_Deactivate(none, kScriptNodeDestroyNow);

    self.target = foe.Token();
    goScript* slow = SpawnRecord(c, &onTarget);
    EXPECT_FLOAT_EQ(other.timeScale[2], 0.25f);
    EXPECT_FLOAT_EQ(other.timePaired[2], 0.5f) << "the window's end is the paired value";
    EXPECT_TRUE(other.childrenStopInherit);
    ScriptNode_Deactivate(slow, kScriptNodeDestroyNow);
    EXPECT_FLOAT_EQ(other.timeScale[2], 1.0f);
    EXPECT_FALSE(other.childrenStopInherit);

    // Ended by a hit (kFUser1): the factor and the children's flags are restored, OnStop skipped.
    auto& onSelf = Make<dc::tActionCreatureSlowdown>("SCR_CreatureSlowdown", 0, 1, kFUser1);
    onSelf.Amount = 0.5f;
    goScript* hit = SpawnRecord(c, &onSelf);
    // A frame without a hit comes first, to show that the flag by itself does not end the
    // slowdown. The hit bit set after it does so on the next frame.
    Frame();
    EXPECT_FLOAT_EQ(self.timeScale[2], 0.5f) << "not hit yet";
    c.system.stateFlags |= kMoveSystemHitTaken;
    Frame();
    EXPECT_FLOAT_EQ(self.timeScale[2], 1.0f);
    EXPECT_FALSE(self.childrenStopInherit) << "no child keeps the flag after the hit-taken end";
    EXPECT_EQ(PtrList_Count(&c.system.activeScriptNodes), 0) << "finished and unlinked";
    // The node has already finished and left the active list, but it still exists and has to be
    // destroyed through its handle.
    ScriptNode_Deactivate(hit, kScriptNodeDestroyNow);
    c.system.stateFlags = 0;

    // A target that went away is gone: nothing restored, no error.
    goScript* lost = SpawnRecord(c, &onTarget);
    // Changing the id after the spawn makes the node's stored reference to its target stop
    // resolving. The factor is then set to 0.125, a value the node never writes, so that a
    // mistaken restore to 1.0 would be seen. Both lines have to follow the spawn, which itself
    // writes 0.25.
    foe.id = 9999;
    other.timeScale[2] = 0.125f;
    ScriptNode_Deactivate(lost, kScriptNodeDestroyNow);
    EXPECT_FLOAT_EQ(other.timeScale[2], 0.125f);
}

TEST_F(CombatNodeTest, PlayerNodesActOnlyOnThePlayersCreature) {
    Creature& c = MakeCreature(100);
    CombatState& s = StateOf(c.Token());
    auto& pad = Make<dc::tActionPlayerMaxPadVelocityOverride>("SCR_PlayerMaxPadVelocityOverride", 0, 1);
    pad.MaxControllerSpeed = 2.5f;
    auto& fleece = Make<dc::tActionScript>("SCR_FleeceIsActive", 0, 1);
    auto& mark = Make<dc::tActionScript>("SCR_MarkCurrentPlayerWeapon", 0, 1);
    auto& restore = Make<dc::tActionScript>("SCR_RestoreMarkedPlayerWeapon", 0, 1);
    s.weaponMode = 0xAB;
    // The casts give the list a single element type, since the records are different structs. The
    // restore node is left out here because it is tried separately with an empty mark.
    for (const void* record : {(const void*)&pad, (const void*)&fleece, (const void*)&mark})
        ScriptNode_Deactivate(SpawnRecord(c, record), kScriptNodeDestroyNow);
    EXPECT_EQ(s.markedWeapon, 0u) << "not the player's: nothing";

    s.isPlayer = true;
    goScript* capped = SpawnRecord(c, &pad);
    // This node finishes during its spawn, yet its value must outlast that and a whole frame. The
    // cap is lifted by the deactivation, not by the finish.
    EXPECT_TRUE(Finished(capped));
    Frame();
    EXPECT_FLOAT_EQ(s.maxPad, 2.5f) << "held after it finished, until deactivation";
    ScriptNode_Deactivate(capped, kScriptNodeDestroyNow);
    EXPECT_FLOAT_EQ(s.maxPad, 0.0f);

    goScript* first = SpawnRecord(c, &fleece);
    goScript* second = SpawnRecord(c, &fleece);
    EXPECT_EQ(s.playerFlags, kPlayerFleeceActive);
    // The first node was replaced by the second, so its deactivation must not clear the flag. Only
    // the node that now holds the state may do that.
    ScriptNode_Deactivate(first, kScriptNodeDestroyNow);
    EXPECT_EQ(s.playerFlags, kPlayerFleeceActive) << "the newer node took the running state over";
    ScriptNode_Deactivate(second, kScriptNodeDestroyNow);
    EXPECT_EQ(s.playerFlags, 0u);

    ScriptNode_Deactivate(SpawnRecord(c, &restore), kScriptNodeDestroyNow);
    EXPECT_TRUE(s.played.empty()) << "no mark: nothing played";
    ScriptNode_Deactivate(SpawnRecord(c, &mark), kScriptNodeDestroyNow);
    EXPECT_EQ(s.markedWeapon, 0xABu);
    // Two restores follow one mark. The first plays the marked weapon and clears the mark, so the
    // second finds 0 and plays nothing, which leaves a single entry.
    ScriptNode_Deactivate(SpawnRecord(c, &restore), kScriptNodeDestroyNow);
    ScriptNode_Deactivate(SpawnRecord(c, &restore), kScriptNodeDestroyNow);
    EXPECT_EQ(s.played, std::vector<uint64_t>{0xAB}) << "played once, the mark cleared";
    EXPECT_EQ(s.markedWeapon, 0u);
}

// The node has to move the creature's root so that the grip, half a metre above it, ends up on the
// hero's hand. Putting the root itself on the hand would leave the grip off by that offset. Both
// the hero and the hand are rotated, so a solution that handles positions alone fails the
// comparison as well.
TEST_F(CombatNodeTest, AttachToHeroPutsAnOffRootJointOnTheHerosJointEveryExecute) {
    Creature& c = MakeCreature(105);
    Creature& hero = MakeCreature(106);
    CombatState& s = StateOf(c.Token());
    CombatState& h = StateOf(hero.Token());
    constexpr uint64_t kHand = 0x11, kGrip = 0x22;
    s.jointLocal[kGrip] = Mat44_Identity();
    s.jointLocal[kGrip].r[3] = Vec4_Set(0.0f, 0.5f, 0.0f, 1.0f); // half a metre above the root
    // The rotation is built first and the translation row is set afterwards, so that the build
    // cannot overwrite it. Row 3 of these matrices holds the position.
    Mat44_FromAxisAngle(&h.world, Vec4_Set(0, 1, 0, 0), 0.7f);
    h.world.r[3] = Vec4_Set(3.0f, 0.0f, -2.0f, 1.0f);
    Mat44_FromAxisAngle(&h.jointLocal[kHand], Vec4_Set(1, 0, 0, 0), 0.4f);
    h.jointLocal[kHand].r[3] = Vec4_Set(0.3f, 1.2f, 0.1f, 1.0f);
    auto& attach = Make<dc::tActionAttachToHero>("SCR_AttachToHero", 0, 1);
    attach.HeroJoint = kHand;
    attach.Joint = kGrip;

    goScript* node = SpawnRecord(c, &attach);
    ASSERT_NE(node, nullptr);
    Frame();
    EXPECT_EQ(s.worldWrites, 0) << "no hero: nothing moves";

    g_hero = hero.Token();
    for (int frame = 0; frame < 2; ++frame) {
        // The hero is moved before each frame, so a node that snapped once and then stood still
        // would miss the hand by one metre on the second pass.
        h.world.r[3] = Vec4_Add(h.world.r[3], Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f)); // the hero walks on
        Frame();
        Mat44 grip, hand;
        ASSERT_TRUE(CombatCreature().jointWorld(c.Token(), kGrip, &grip));
        ASSERT_TRUE(CombatCreature().jointWorld(hero.Token(), kHand, &hand));
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(Vec4_GetLane(grip.r[row], col), Vec4_GetLane(hand.r[row], col), 1e-4f)
                    << frame << ": " << row << "," << col;
    }
    EXPECT_EQ(s.worldWrites, 2) << "snapped on every execute";
    // The record is edited while the node is running. The node looks the joint up again at
    // execute, does not find it, and leaves the creature where it is.
    attach.Joint = 0x33; // a joint the creature lacks
    Frame();
    EXPECT_EQ(s.worldWrites, 2);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

TEST_F(CombatNodeTest, AttachToTargetParentsToTheTargetsJointAndAlwaysDetachesAtStop) {
    Creature& c = MakeCreature(107);
    Creature& other = MakeCreature(108);
    CombatState& s = StateOf(c.Token());
    StateOf(other.Token()).jointLocal[0x44] = Mat44_Identity();
    auto& attach = Make<dc::tActionAttachToTarget>("SCR_AttachToTarget", 0, 1);
    struct Case {
        const char* what;
        bool withTarget;
        uint64_t joint;
        bool attached;
    } cases[] = {
        {"no target", false, 0x44, false},
        {"a joint the target lacks", true, 0x55, false},
        {"the target's joint", true, 0x44, true},
    };
    for (const Case& k : cases) {
        s.target = k.withTarget ? other.Token() : nullptr;
        // The rows share one creature and one record, so the counter is cleared and the joint
        // rewritten before each spawn.
        s.detaches = 0;
        attach.TargetJoint = k.joint;
        goScript* node = SpawnRecord(c, &attach);
        ASSERT_NE(node, nullptr) << k.what;
        Frame();
        EXPECT_EQ(s.parent, k.attached ? other.Token() : nullptr) << k.what;
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        // Expected to be exactly 1 in all three rows, including the two that never attached. The
        // node does not remember whether it succeeded, so its stop also releases a parent set by
        // something else.
        EXPECT_EQ(s.detaches, 1) << k.what << ": the stop lets go of any parent";
        EXPECT_EQ(s.parent, nullptr) << k.what;
    }
}

// The outcome is decided at spawn, with no frame run. A creature that is not a soldier, or is a
// puppet already, is passed over; a soldier with no usable carrier has its move stopped; otherwise
// it becomes the carrier's puppet.
TEST_F(CombatNodeTest, PuppetNodesMakeASoldierTheirCarriersPuppetOrStopItsMove) {
    Creature& c = MakeCreature(109);
    Creature& carrier = MakeCreature(111);
    CombatState& s = StateOf(c.Token());
    s.jointLocal[0x61] = Mat44_Identity();
    s.jointLocal[0x62] = Mat44_Identity(); // the source joint: index 1
    StateOf(carrier.Token()).jointLocal[0x44] = Mat44_Identity();
    // Both records have the same layout, and the name in the head decides which node is made. One
    // takes its carrier from the target, the other from the last attacker.
    auto& byTarget = Make<dc::tActionAttachToTargetAsPuppet>("SCR_AttachToTargetAsPuppet", 0, 1);
    auto& byAttacker = Make<dc::tActionAttachToTargetAsPuppet>("SCR_AttachToLastAttackerAsPuppet", 0, 1);
    struct Case {
        const char* what;
        bool lastAttacker;
        uint32_t flags;
        bool withCarrier;
        uint64_t joint;
        bool puppet, stopped, detachedAtStop;
    } cases[] = {
        {"not a soldier", false, 0, true, 0x44, false, false, false},
        {"a puppet already", false, kSoldierFlag | kSoldierPuppet, true, 0x44, false, false, false},
        {"no target", false, kSoldierFlag, false, 0x44, false, true, false},
        {"a joint the target lacks", false, kSoldierFlag, true, 0x55, false, true, false},
        {"carried by the target", false, kSoldierFlag, true, 0x44, true, false, true},
        {"no last attacker", true, kSoldierFlag, false, 0x44, false, true, false},
        {"carried by the last attacker, never detached", true, kSoldierFlag, true, 0x44, true, false, false},
    };
    for (const Case& k : cases) {
        auto& record = k.lastAttacker ? byAttacker : byTarget;
        record.SourceJoint = 0x62;
        record.TargetJoint = k.joint;
        s.soldierFlags = k.flags;
        // Both possible carriers are cleared, then the one this row is about is set. A node that
        // read the wrong field would find null and fail the row.
        s.target = s.lastAttacker = nullptr;
        (k.lastAttacker ? s.lastAttacker : s.target) = k.withCarrier ? carrier.Token() : nullptr;
        s.parent = nullptr;
        s.moveStops = s.detaches = 0;
        goScript* node = SpawnRecord(c, &record);
        ASSERT_NE(node, nullptr) << k.what;
        // The test does not reset s.carrier between rows. The row that follows a carried one
        // expects null here, so it also shows that the carrier was cleared in the meantime.
        EXPECT_EQ(s.carrier, k.puppet ? carrier.Token() : nullptr) << k.what;
        if (k.puppet) {
            EXPECT_EQ(s.soldierFlags & (kSoldierPuppet | kSoldierPuppetCarried),
                      kSoldierPuppet | kSoldierPuppetCarried)
                << k.what;
            EXPECT_EQ(s.puppetJoint, 1) << k.what;
        }
        EXPECT_EQ(s.moveStops, k.stopped ? 1 : 0) << k.what;
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        // The puppet bits are gone after the stop in each row. That includes the row that began
        // with the puppet bit already set, so the stop clears it even when this node did not set
        // it.
        EXPECT_EQ(s.soldierFlags & (kSoldierPuppet | kSoldierPuppetCarried), 0u)
            << k.what << ": the puppet state ends";
        // Here the two node types differ: after being carried, the target version detaches once at
        // its stop, and the last attacker version does not.
        EXPECT_EQ(s.detaches, k.detachedAtStop ? 1 : 0) << k.what;
    }
}

TEST_F(CombatNodeTest, AttachToIdSnapsOntoTheNearestObjectByItsAlignMode) {
    Creature& c = MakeCreature(112);
    Creature& near = MakeCreature(113);
    Creature& far = MakeCreature(114);
    CombatState& s = StateOf(c.Token());
    constexpr uint64_t kOwn = 0x71, kPeg = 0x72;
    s.jointLocal[kOwn] = Mat44_Identity();
    s.jointLocal[kOwn].r[3] = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f);
    // Both objects are turned by 1 radian about the vertical axis, so aligning positions and
    // aligning whole joints give different results. They differ from each other in distance only,
    // 4 against 9.
    for (Creature* o : {&near, &far}) {
        CombatState& t = StateOf(o->Token());
        Mat44_FromAxisAngle(&t.world, Vec4_Set(0, 1, 0, 0), 1.0f);
        t.world.r[3] = Vec4_Set(o == &near ? 4.0f : 9.0f, 0.0f, 0.0f, 1.0f);
        t.jointLocal[kPeg] = Mat44_Identity();
        t.jointLocal[kPeg].r[3] = Vec4_Set(0.0f, 2.0f, 0.0f, 1.0f);
    }
    // The farther object is listed before the nearer one, so taking the first match would be
    // wrong. The entry with id 8 is the closest of all at distance 1 and must be skipped because
    // its id differs.
    g_idObjects = {{7, 9.0f, far.Token()}, {7, 4.0f, near.Token()}, {8, 1.0f, far.Token()}};
    auto& attach = Make<dc::tActionAttachToID>("SCR_AttachToID", 0, 1);
    attach.SourceJoint = kOwn;
    attach.TargetJoint = kPeg;
    attach.ID = 7;
    const auto lane = [](const Mat44& m, int row, int col) { return Vec4_GetLane(m.r[row], col); };
    const struct {
        uint8_t mode;
        float radius;
    } cases[] = {{kAM_AlignJoints, 10.0f}, {kAM_AlignPositions, 10.0f}, {2, 10.0f}, {kAM_AlignJoints, 3.0f}};
    // A row starts from an identity world, since the previous one moved the creature. The radius
    // of 3 is below the nearest distance of 4 and must leave the creature alone.
    for (const auto& k : cases) {
        s.world = Mat44_Identity();
        s.worldWrites = s.detaches = 0;
        attach.AlignMode = k.mode;
        attach.Radius = k.radius;
        goScript* node = SpawnRecord(c, &attach);
        ASSERT_NE(node, nullptr);
        Frame();
        Frame();
        Mat44 own, peg;
        ASSERT_TRUE(CombatCreature().jointWorld(c.Token(), kOwn, &own));
        ASSERT_TRUE(CombatCreature().jointWorld(near.Token(), kPeg, &peg));
        if (k.radius < 4.0f) {
            EXPECT_EQ(s.worldWrites, 0) << "nothing within the radius";
        } else {
            EXPECT_EQ(s.worldWrites, 2) << int(k.mode) << ": every execute";
            // Read before the deactivation, so the count comes from the two executes: the creature
            // is released from any parent each time before or after it is placed.
            EXPECT_EQ(s.detaches, 2) << int(k.mode);
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 4; ++col) {
                    // Aligning joints expects the whole peg matrix. Aligning positions expects the
                    // peg's place in row 3 and the creature's own unturned axes. Mode 2 matches
                    // neither, and the joint stays where it was at height 1, although the world
                    // matrix is still written on each execute.
                    const float want =
                        k.mode == kAM_AlignJoints ? lane(peg, row, col)
                        : k.mode == kAM_AlignPositions
                            ? (row == 3 ? lane(peg, row, col) : lane(Mat44_Identity(), row, col))
                            : lane(s.jointLocal[kOwn], row, col);
                    EXPECT_NEAR(lane(own, row, col), want, 1e-4f) << int(k.mode) << ": " << row << "," << col;
                }
        }
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }

    // The found object goes: nothing more happens.
    attach.AlignMode = kAM_AlignJoints;
    attach.Radius = 10.0f;
    s.worldWrites = 0;
    goScript* node = SpawnRecord(c, &attach);
    // Entry 1 is the nearer object, the one chosen at spawn. The farther one has the same id and,
    // at distance 9, is still within the radius of 10, so zero writes also show that the node does
    // not search for a replacement.
    g_idObjects[1].alive = false;
    Frame();
    EXPECT_EQ(s.worldWrites, 0);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

// Turns a flat animation index into entry * 65536 + group, with group sizes 3, 0 and 4. Index 2 is
// entry 2 of group 0. Index 3 passes the empty group and becomes entry 0 of group 2, so 2. Index 6
// is entry 3 of group 2. Index 7 is one past the seven entries and gives -1, as do a negative
// index and an empty list of groups.
TEST(ChildAnimIdentifier, WalksTheGroupsInOrder) {
    const int32_t sizes[] = {3, 0, 4};
    struct Case {
        int32_t flat, expected;
    } cases[] = {{0, 0}, {2, 2 * 65536}, {3, 2}, {6, 3 * 65536 + 2}, {7, -1}, {-1, -1}};
    for (const Case& k : cases) EXPECT_EQ(ChildAnim_Identifier(k.flat, sizes, 3), k.expected) << k.flat;
    EXPECT_EQ(ChildAnim_Identifier(0, sizes, 0), -1);
}

TEST_F(CombatNodeTest, ChildAnimationPlaysOnTheChildAndLetsGoOnlyOfAClientTheChildStillHas) {
    Creature& c = MakeCreature(120);
    CombatState& s = StateOf(c.Token());
    // The two integers are never read; only their addresses matter, as the identities of two
    // different animation clients.
    int clientA = 0, clientB = 0;
    g_clients[&clientA].anims[0xA1] = 5;
    g_clients[&clientA].groups = {3, 4};
    // Time 0.4 and rate 1.5 are unlike the fixture's defaults, so the play request can be seen to
    // take both from the move's clock.
    move.clock = ScriptClock{0.4f, 1.0f, 1.5f, false};
    auto& matched = Make<dc::tActionPlayChildAnimation>("SCR_PlayChildAnimation", 0, 1);
    matched.ChildGameObjectName = 0xC1;
    matched.AnimName = 0xA1;
    matched.PlayFlags = kPCF_MaintainProgressMatch | kPCF_MaintainAnimationMatch;

    goScript* none = SpawnRecord(c, &matched);
    Frame();
    EXPECT_TRUE(Finished(none)) << "no child";
    ScriptNode_Deactivate(none, kScriptNodeDestroyNow);
    EXPECT_TRUE(g_clients[&clientA].plays.empty());

    // What happens to the child between two frames: it keeps its client, it disappears, or it
    // returns under the same name with another client.
    enum End { kStays, kGone, kNewClient };
    for (End end : {kStays, kGone, kNewClient}) {
        s.children[0xC1] = &clientA;
        // In two of the three endings the node leaves its extra state behind, so the list has to
        // be emptied before the next round.
        s.extraStates.clear();
        g_clients[&clientA].plays.clear();
        g_clients[&clientA].matches.clear();
        move.clock.time = 0.4f;
        goScript* node = SpawnRecord(c, &matched);
        Frame();
        ASSERT_EQ(g_clients[&clientA].plays.size(), 1u) << end;
        const ChildClient::Play play = g_clients[&clientA].plays[0];
        EXPECT_EQ(play.identifier, 2 * 65536 + 1) << "flat 5 is entry 2 of group 1";
        EXPECT_FLOAT_EQ(play.blend, 0.2f);
        EXPECT_EQ(play.option, 256u);
        EXPECT_EQ(play.flat, 5);
        EXPECT_FLOAT_EQ(play.rate, 1.5f);
        EXPECT_FLOAT_EQ(play.time, 0.4f);
        EXPECT_EQ(s.extraStates, std::vector<void*>{&clientA});
        move.clock.time = 0.6f;
        Frame();
        ASSERT_FALSE(g_clients[&clientA].matches.empty());
        EXPECT_FLOAT_EQ(g_clients[&clientA].matches.back().first, 0.6f) << "the child follows the move clock";
        EXPECT_FALSE(Finished(node));
        // Changed while the node is running. The node compares the client it started with to the
        // one the child has now; if they differ it finishes, and it neither plays on the new
        // client nor removes its extra state from the old one.
        if (end == kGone) s.children.erase(0xC1);
        if (end == kNewClient) s.children[0xC1] = &clientB;
        Frame();
        EXPECT_EQ(Finished(node), end != kStays) << end;
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        // A client the child no longer has may be gone with its object: left alone.
        EXPECT_EQ(s.extraStates.size(), end == kStays ? 0u : 1u) << end;
        EXPECT_TRUE(g_clients[&clientB].plays.empty() && g_clients[&clientB].matches.empty());
    }

    // Without the progress match it plays once and is done; an animation the set lacks plays nothing.
    s.children[0xC1] = &clientA;
    s.extraStates.clear();
    g_clients[&clientA].plays.clear();
    auto& once = Make<dc::tActionPlayChildAnimation>("SCR_PlayChildAnimation", 0, 1);
    // Copies the child name along with the head, then replaces the animation with one the client
    // does not have and drops the progress match.
    once = matched;
    once.AnimName = 0xA2;
    once.PlayFlags = kPCF_MaintainAnimationMatch;
    goScript* node = SpawnRecord(c, &once);
    Frame();
    EXPECT_TRUE(Finished(node));
    EXPECT_TRUE(g_clients[&clientA].plays.empty());
    EXPECT_EQ(s.extraStates.size(), 1u) << "the extra state does not need the animation";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    // The child still has the same client here, so the stop does take the extra state away again.
    EXPECT_TRUE(s.extraStates.empty());
}

// Replacement needs the same child and the same flags. With the animation match flag the
// animations may differ; without it they must be equal. The rows check this rule first by asking
// the helpers directly, then one pair is run through the framework.
TEST_F(CombatNodeTest, ChildAnimationTakesOverOnTheSameChildAndFlags) {
    Creature& c = MakeCreature(121);
    auto& base = Make<dc::tActionPlayChildAnimation>("SCR_PlayChildAnimation", 0, 1);
    base.ChildGameObjectName = 0xC1;
    base.AnimName = 0xA1;
    base.PlayFlags = kPCF_MaintainAnimationMatch;
    struct Case {
        const char* what;
        uint64_t child, anim;
        uint8_t flags, baseFlags;
        bool replaces;
    } cases[] = {
        {"animation match, another animation", 0xC1, 0xA2, kPCF_MaintainAnimationMatch,
         kPCF_MaintainAnimationMatch, true},
        {"another child", 0xC2, 0xA1, kPCF_MaintainAnimationMatch, kPCF_MaintainAnimationMatch, false},
        {"other flags", 0xC1, 0xA1, kPCF_MaintainProgressMatch, kPCF_MaintainAnimationMatch, false},
        {"no animation match, same animation", 0xC1, 0xA1, 0, 0, true},
        {"no animation match, another animation", 0xC1, 0xA2, kPCF_MaintainProgressMatch,
         kPCF_MaintainProgressMatch, false},
    };
    for (const Case& k : cases) {
        base.PlayFlags = k.baseFlags;
        auto& other = Make<dc::tActionPlayChildAnimation>("SCR_PlayChildAnimation", 0, 1);
        // The flags of base are set before this copy, and the row's own values overwrite the copy
        // afterwards. Both nodes are therefore identical except in what the row names.
        other = base;
        other.ChildGameObjectName = k.child;
        other.AnimName = k.anim;
        other.PlayFlags = k.flags;
        goScript* a = SpawnRecord(c, &base);
        goScript* b = SpawnRecord(c, &other);
        ms::script::HelperBase* ha = ScriptNode_Helper(a);
        ms::script::HelperBase* hb = ScriptNode_Helper(b);
        ASSERT_TRUE(ha != nullptr && hb != nullptr) << k.what;
        int32_t flags = 0;
        ha->GetReplaceFlags(&flags);
        EXPECT_EQ(flags, kReplaceSameType | kReplaceAsk);
        // Asked in both directions, because the answer must not depend on which of the two nodes
        // is the newer one.
        EXPECT_EQ(ha->CanReplace(hb), k.replaces) << k.what;
        EXPECT_EQ(hb->CanReplace(ha), k.replaces) << k.what;
        ScriptNode_Deactivate(a, kScriptNodeDestroyNow);
        ScriptNode_Deactivate(b, kScriptNodeDestroyNow);
    }
    // Run through the framework: the second node, in another move, takes the first one's place and
    // the child's one extra state with it.
    int client = 0;
    StateOf(c.Token()).children[0xC1] = &client;
    base.PlayFlags = kPCF_MaintainAnimationMatch | kPCF_MaintainProgressMatch;
    auto& next = Make<dc::tActionPlayChildAnimation>("SCR_PlayChildAnimation", 0, 1);
    next = base;
    next.AnimName = 0xA9;
    goScript* a = SpawnRecord(c, &base);
    Frame();
    // The second node is started from another move, as happens when a creature changes moves while
    // the child keeps animating.
    ScriptMove later{};
    goScript* b = SpawnRecord(c, &next, &later);
    Frame();
    EXPECT_EQ(PtrList_Count(&c.system.activeScriptNodes), 1);
    EXPECT_EQ(StateOf(c.Token()).extraStates.size(), 1u);
    // The replaced node is destroyed first. The extra state now belongs to the second node, and
    // the list is empty once both have been stopped.
    ScriptNode_Deactivate(a, kScriptNodeDestroyNow);
    ScriptNode_Deactivate(b, kScriptNodeDestroyNow);
    EXPECT_TRUE(StateOf(c.Token()).extraStates.empty());
}

// A node does not remember which marker it added. At its stop it searches the list for the first
// marker that fits its object, joint and id, and removes that one. The four markers put in
// beforehand each miss one condition and must survive.
TEST_F(CombatNodeTest, MarkerNodesEachTakeAwayOneOfTheirOwnMarkers) {
    Creature& c = MakeCreature(122);
    Creature& other = MakeCreature(123);
    CombatState& s = StateOf(c.Token());
    s.jointLocal[0x61] = Mat44_Identity();
    s.jointLocal[0x62] = Mat44_Identity(); // index 1
    // Markers the nodes must pass over: not a script marker, excluded, another joint, another object.
    g_markers.push_back(TestMarker{c.Token(), 0x1, 0x77, 1});
    g_markers.push_back(TestMarker{c.Token(), 0x1 | kMarkerScript | kMarkerExcluded, 0x77, 1});
    g_markers.push_back(TestMarker{c.Token(), 0x1 | kMarkerScript, 0x77, 0});
    g_markers.push_back(TestMarker{other.Token(), 0x1 | kMarkerScript, 0x77, 1});
    auto& mark = Make<dc::tActionAddMarker>("SCR_AddMarker", 0, 1);
    mark.MarkerID = 0x77;
    mark.JointName = 0x62;
    auto& pointTest = Make<dc::tActionAddMarker>("SCR_AddMarker", 0, 1);
    pointTest = mark;
    pointTest.PointTest = 1;
    goScript* first = SpawnRecord(c, &mark);
    goScript* second = SpawnRecord(c, &pointTest);
    Frame();
    EXPECT_TRUE(Finished(first) && Finished(second));
    // Four markers were there before, so the two nodes' own are at index 4 and 5, in the order of
    // their spawns.
    ASSERT_EQ(g_markers.size(), 6u);
    EXPECT_EQ(g_markers[4].flags, 0x1 | kMarkerScript);
    EXPECT_EQ(g_markers[4].joint, 1);
    EXPECT_EQ(g_markers[5].flags, 0x1 | kMarkerScript | kMarkerPointTest);

    ScriptNode_Deactivate(first, kScriptNodeDestroyNow);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(g_markers[i].entryRemovals, i == 4 ? 1 : 0) << i;
    // A removed marker stays in the list with bit 0x4 set and its object cleared. Without that,
    // the second node's search would find entry 4 again and never reach entry 5.
    EXPECT_EQ(g_markers[4].flags & 0x4, 0x4u);
    EXPECT_EQ(g_markers[4].object, nullptr);
    ScriptNode_Deactivate(second, kScriptNodeDestroyNow);
    EXPECT_EQ(g_markers[5].entryRemovals, 1) << "the second node takes the other equal marker";
    EXPECT_EQ(g_companionDespawns, 0);

    // Id 0 takes any key; a joint the skeleton lacks counts as 0; the companion's primary marker
    // takes the companion with it.
    g_markers.clear();
    g_markers.push_back(TestMarker{c.Token(), 0x1 | kMarkerScript | kMarkerPrimary, 0x99, 0, true});
    auto& any = Make<dc::tActionAddMarker>("SCR_AddMarker", 0, 1);
    // With id 0 the key is not compared, and the unknown joint name becomes joint 0. The older
    // marker with key 0x99 fits that description and comes first, so the stop removes it and
    // leaves the node's own marker in place.
    any.MarkerID = 0;
    any.JointName = 0x5151;
    goScript* node = SpawnRecord(c, &any);
    Frame();
    ASSERT_EQ(g_markers.size(), 2u);
    EXPECT_EQ(g_markers[1].joint, 0);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(g_markers[0].entryRemovals, 1) << "the first element of any key";
    EXPECT_EQ(g_markers[1].entryRemovals, 0);
    EXPECT_EQ(g_companionDespawns, 1);
}

// The three records differ by one flag each. The plain one posts to the creature, the UI one goes
// out without a creature, and the local one needs a control system, which the test creature does
// not have.
TEST_F(CombatNodeTest, SendEventPostsTheMovesNameOrBroadcastsItAndAlwaysFinishes) {
    Creature& c = MakeCreature(110);
    move.moveName = 0x1122334455667788ull;
    auto& level = Make<dc::tActionSendEvent>("SCR_SendEvent", 0, 1);
    level.Field1 = -3;
    level.Field2 = 9;
    auto& ui = Make<dc::tActionSendEvent>("SCR_SendEvent", 0, 1);
    // Each record is a copy of the one before it with one more flag set, so both field values
    // carry over to the last.
    ui = level;
    ui.SendToUI = 1;
    auto& local = Make<dc::tActionSendEvent>("SCR_SendEvent", 0, 1);
    local = ui;
    local.LocalOnly = 1;
    for (const void* record : {(const void*)&level, (const void*)&ui, (const void*)&local}) {
        goScript* node = SpawnRecord(c, record);
        Frame();
        EXPECT_TRUE(Finished(node));
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
    ASSERT_EQ(g_events.size(), 2u) << "local only without a control system sends nothing";
    EXPECT_EQ(g_events[0].creature, c.Token());
    EXPECT_EQ(g_events[0].id, kScriptSendEventId);
    // The level event keeps the low half of the move's name, 0x55667788, while the broadcast below
    // carries all 64 bits. Two different names with equal low halves look the same in the level
    // event.
    EXPECT_EQ(g_events[0].words[0], 0x55667788u) << "the level event's 32-bit word";
    EXPECT_EQ(g_events[0].words[1], uint32_t(-3));
    EXPECT_EQ(g_events[1].creature, nullptr);
    EXPECT_EQ(g_events[1].words[0], 0x1122334455667788ull);
    EXPECT_EQ(g_events[1].words[2], 9u);
}

TEST_F(CombatNodeTest, ApplyFreezingRaisesPendingAmountsOnceAndEqualAmountsTakeOver) {
    Creature& c = MakeCreature(120);
    CombatState& s = StateOf(c.Token());
    s.pendingFreeze[kFreezeIce] = 0.8f;
    s.freezeSetUp[kFreezeLifeCycle] = false;
    auto& record = Make<dc::tActionApplyFreezing>("SCR_ApplyFreezing", 0, 1);
    record.StoneAmount = 0.5f;
    record.IceAmount = 0.3f;
    record.LifeCycleAmount = 2.0f;
    // The amounts are applied during the spawn, with no frame. Each goes in as the larger of the
    // pending and the new value: ice stays at 0.8 against 0.3, and stone rises from 0 to 0.5.
    goScript* first = SpawnRecord(c, &record);
    EXPECT_TRUE(Finished(first));
    EXPECT_FLOAT_EQ(s.pendingFreeze[kFreezeStone], 0.5f);
    EXPECT_FLOAT_EQ(s.pendingFreeze[kFreezeIce], 0.8f) << "the larger pending value is kept";
    EXPECT_FLOAT_EQ(s.pendingFreeze[kFreezeLifeCycle], 0.0f) << "a state that is not set up";

    // Reset so that a second application could be seen. The node with equal amounts takes the
    // running one over without applying, so the value stays 0.
    s.pendingFreeze[kFreezeStone] = 0.0f;
    auto& same = Make<dc::tActionApplyFreezing>("SCR_ApplyFreezing", 0, 1);
    same = record;
    goScript* taken = SpawnRecord(c, &same);
    EXPECT_FLOAT_EQ(s.pendingFreeze[kFreezeStone], 0.0f) << "equal amounts take the running node over";
    auto& other = Make<dc::tActionApplyFreezing>("SCR_ApplyFreezing", 0, 1);
    other.StoneAmount = 0.0f;
    other.IceAmount = 0.9f;
    other.LifeCycleAmount = -1.0f;
    // Ice at 0.9 exceeds the pending 0.8 and replaces it, which shows that a node with other
    // amounts is not treated as a take-over.
    goScript* fresh = SpawnRecord(c, &other);
    EXPECT_FLOAT_EQ(s.pendingFreeze[kFreezeIce], 0.9f) << "different amounts apply";
    EXPECT_FLOAT_EQ(s.pendingFreeze[kFreezeStone], 0.0f) << "0 and negative amounts apply nothing";
    for (goScript* n : {first, taken, fresh}) ScriptNode_Deactivate(n, kScriptNodeDestroyNow);
}

TEST_F(CombatNodeTest, FrozenPoseAnswersTheFreezingAndRestoresTheClothOnEitherEnding) {
    Creature& c = MakeCreature(130);
    CombatState& s = StateOf(c.Token());
    s.isPlayer = true;
    // The trigger bit is set beforehand as a leftover, and the node has to clear it when it
    // starts.
    move.flags = kMoveCustomTrigger;
    auto& pose = Make<dc::tActionFrozenPose>("SCR_FrozenPose", 0, 1);
    goScript* first = SpawnRecord(c, &pose);
    goScript* second = SpawnRecord(c, &pose);
    EXPECT_EQ(ListenerCount(s.listeners), 1) << "a take-over links no second listener";
    EXPECT_EQ(move.flags & kMoveCustomTrigger, 0u);
    EXPECT_FLOAT_EQ(s.stickShake, 0.0f);
    EXPECT_NE(c.animFlags & kAnimClothOff, 0u);

    msg::FrozenPose asked{};
    const int32_t active = PtrList_Count(&c.system.activeScriptNodes);
    ASSERT_EQ(active, 1) << "the second took the first over";
    EXPECT_TRUE(msg::Send(&s.listeners, &asked)) << "{43, false}: handled, the node runs on";
    EXPECT_EQ(PtrList_Count(&c.system.activeScriptNodes), active);
    msg::FrozenPose thawed{};
    thawed.thawed = true;
    // A thaw message both is answered and ends the node while the message is being delivered. The
    // listener list therefore has to stand one of its listeners finishing during a send.
    EXPECT_TRUE(msg::Send(&s.listeners, &thawed));
    EXPECT_EQ(PtrList_Count(&c.system.activeScriptNodes), 0) << "finished by the thaw";
    EXPECT_EQ(c.animFlags & kAnimClothOff, 0u) << "the cloth comes back although OnStop is skipped";
    for (goScript* n : {first, second}) ScriptNode_Deactivate(n, kScriptNodeDestroyNow);
    EXPECT_EQ(s.thaws, 0) << "the message ended it: no thaw by the node";
    EXPECT_EQ(ListenerCount(s.listeners), 0);

    // Left early: the stop thaws and restores the cloth.
    goScript* early = SpawnRecord(c, &pose);
    EXPECT_NE(c.animFlags & kAnimClothOff, 0u);
    ScriptNode_Deactivate(early, kScriptNodeDestroyNow);
    // Here the node ends without a thaw message, so it performs the thaw itself. The count was 0
    // after the first ending, where the thaw came from outside.
    EXPECT_EQ(s.thaws, 1);
    EXPECT_EQ(c.animFlags & kAnimClothOff, 0u);
    EXPECT_FALSE(msg::Send(&s.listeners, &asked)) << "nobody listens any more";

    auto& burning = Make<dc::tActionBurningCustomFlag>("SCR_BurningCustomFlag", 0, 1);
    goScript* flag = SpawnRecord(c, &burning);
    msg::BurningCustomFlag query{};
    EXPECT_TRUE(msg::Send(&s.listeners, &query));
    EXPECT_FALSE(msg::Send(&s.listeners, &asked)) << "it answers its own type only";
    ScriptNode_Deactivate(flag, kScriptNodeDestroyNow);
    EXPECT_FALSE(msg::Send(&s.listeners, &query));
}

// The check is made once, at spawn, and the node finishes whatever the answer. One condition is
// broken per row, so a failing row points to the rule that is at fault.
TEST_F(CombatNodeTest, FreezingATargetNeedsItNearInSightAndNeitherPartnerNorInvulnerable) {
    Creature& c = MakeCreature(140);
    Creature& foe = MakeCreature(141);
    CombatState& self = StateOf(c.Token());
    CombatState& other = StateOf(foe.Token());
    self.target = foe.Token();
    other.height = 1.0f; // the chest points differ in height by 0.9
    auto& record = Make<dc::tActionApplyFreezingToTarget>("SCR_ApplyFreezingToTarget", 0, 1);
    record.MaxDistance = 5.0f;
    record.IceAmount = 0.4f;
    // The first row is 3 across and 0 in height, so distance 3 is within 5. The second is 3 across
    // and 4 in height, which makes sqrt(9 + 16) = 5: the limit itself is excluded, and a distance
    // measured on the ground alone would wrongly let it through.
    const struct {
        const char* what;
        float x, y; // the target's place
        bool partner, invulnerable, blocked, frozen;
    } cases[] = {
        {"near and in sight", 3.0f, 0.9f, false, false, false, true},
        {"exactly at MaxDistance", 3.0f, 4.9f, false, false, false, false},
        {"the synchronised partner", 1.0f, 0.9f, true, false, false, false},
        {"invulnerable", 1.0f, 0.9f, false, true, false, false},
        {"behind an obstacle", 1.0f, 0.9f, false, false, true, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        other.position[0] = t.x;
        other.position[1] = t.y; // chest at y + 0.9 against the creature's 1.8: dy = y - 0.9
        // Pending amounts and the source stay on the target between rows, so both are cleared;
        // otherwise the first row's success would show in the later ones.
        other.pendingFreeze[kFreezeIce] = 0.0f;
        other.freezeSource = nullptr;
        self.partner = t.partner ? foe.Token() : nullptr;
        other.invulnerable = t.invulnerable;
        self.lineBlocked = t.blocked;
        goScript* node = SpawnRecord(c, &record);
        EXPECT_TRUE(Finished(node));
        EXPECT_FLOAT_EQ(other.pendingFreeze[kFreezeIce], t.frozen ? 0.4f : 0.0f);
        EXPECT_EQ(other.freezeSource, t.frozen ? c.Token() : nullptr) << "the node's creature is the source";
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
}

// The bubble works in passes: on each execute it looks at what is inside and sets the scale there.
// Arrows need extra care, because one that has left must get its normal speed back while the
// bubble is still running.
TEST_F(CombatNodeTest, TimeBubbleSlowsWhatIsInsideAndGivesArrowsTheirSpeedBack) {
    Creature& c = MakeCreature(150);
    const struct {
        float x;
        bool notFreezable, player;
        float factor; // factor 6 after a pass
    } creatures[] = {
        {0.0f, false, false, 0.5f},  // its own creature, distance 0
        {4.0f, false, false, 0.5f},  // exactly at the radius: inside
        {4.01f, false, false, 1.0f}, // outside
        {1.0f, true, false, 1.0f},   // exempt
        {1.0f, false, true, 1.0f},   // the player, left out
    };
    std::vector<Creature*> made;
    for (size_t i = 0; i < std::size(creatures); ++i) {
        // The first row is the node's own creature, at the centre of the bubble. It is slowed like
        // the others, so a bubble does not spare its owner.
        Creature& k = i == 0 ? c : MakeCreature(151 + i);
        CombatState& s = StateOf(k.Token());
        s.position[0] = creatures[i].x;
        s.notFreezable = creatures[i].notFreezable;
        s.isPlayer = creatures[i].player;
        g_creatureList.push_back(k.Token());
        made.push_back(&k);
    }
    g_arrows.push_back(BubbleArrow{1, {2.0f, 0, 0}});
    g_arrows.push_back(BubbleArrow{2, {9.0f, 0, 0}});
    // The first flag leaves the player out of the bubble, and the second makes the slowed arrow's
    // sound follow.
    auto& record =
        Make<dc::tActionTimeBubble>("SCR_TimeBubble", 0, 1, kFIgnorePlayer | kFUseSlowdownAudioRTPC);
    record.Radius = 4.0f;
    record.TimeScale = 0.5f;
    goScript* node = SpawnRecord(c, &record);
    Frame();
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_FLOAT_EQ(StateOf(made[i]->Token()).timeScale[kBubbleTimeScaleFactor], creatures[i].factor)
            << i;
    EXPECT_FLOAT_EQ(g_arrows[0].timeScale, 0.5f);
    EXPECT_TRUE(g_arrows[0].soundSlowed);
    EXPECT_FLOAT_EQ(g_arrows[1].timeScale, 1.0f) << "outside: left as it is";

    // The arrows swap places between two frames. One execute has to release the first to 1.0 and
    // slow the second to 0.5.
    g_arrows[0].position[0] = 7.0f; // it flew out
    g_arrows[1].position[0] = 3.0f; // and this one in
    Frame();
    EXPECT_FLOAT_EQ(g_arrows[0].timeScale, 1.0f) << "its speed back once it left";
    EXPECT_FLOAT_EQ(g_arrows[1].timeScale, 0.5f);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_FLOAT_EQ(g_arrows[1].timeScale, 1.0f) << "and at the stop";
    for (Creature* k : made) EXPECT_FLOAT_EQ(StateOf(k->Token()).timeScale[kBubbleTimeScaleFactor], 1.0f);
}

TEST_F(CombatNodeTest, ABubbleOverMoreCreaturesThanOneBatchReachesEveryOne) {
    // 150 creatures, every third one inside: three batches of the walk, each with some inside.
    Creature& c = MakeCreature(300);
    std::vector<Creature*> made;
    // The batches are 64, 64 and 22 creatures long. With 64 not divisible by 3, the pattern of
    // those inside shifts from one batch to the next, so a factor written to the wrong batch
    // position would show up.
    for (int i = 0; i < 150; ++i) {
        Creature& k = i == 0 ? c : MakeCreature(300 + uint64_t(i));
        StateOf(k.Token()).position[0] = i % 3 == 0 ? 1.0f : 9.0f;
        g_creatureList.push_back(k.Token());
        made.push_back(&k);
    }
    auto& record = Make<dc::tActionTimeBubble>("SCR_TimeBubble", 0, 1);
    record.Radius = 4.0f;
    record.TimeScale = 0.25f;
    goScript* node = SpawnRecord(c, &record);
    Frame();
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_FLOAT_EQ(StateOf(made[i]->Token()).timeScale[kBubbleTimeScaleFactor],
                        i % 3 == 0 ? 0.25f : 1.0f)
            << i;
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    for (Creature* k : made) EXPECT_FLOAT_EQ(StateOf(k->Token()).timeScale[kBubbleTimeScaleFactor], 1.0f);
}

// The engine's walk over real soldiers, with the exemption answers the table gives.
struct WalkCounts {
    // Counts how often each question is asked during the walk. The counters and the two soldiers
    // below are globals because the table takes plain functions, and a lambda used as one cannot
    // capture locals.
    int player = 0, freezable = 0;
};
WalkCounts g_walkCounts;
goSoldier* g_walkPlayer = nullptr;
goSoldier* g_walkExempt = nullptr;

TEST_F(CombatNodeTest, TheEngineBubbleWalkReadsTheSoldierListInBatches) {
    constexpr int kCount = 70; // one batch of 64 and a short one
    // Storage for one real soldier. The object is built from the record and the soldier from the
    // object, so record and object have to outlive the soldier. The soldier is constructed inside
    // the aligned bytes, so no destructor runs for it by itself.
    struct Body {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
        goSoldier* soldier = nullptr;
    };
    auto bodies = std::make_unique<Body[]>(kCount);
    for (int i = 0; i < kCount; ++i) {
        Body& b = bodies[size_t(i)];
        b.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        b.object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&b.record), nullptr,
                                                  nullptr);
        b.soldier = new (b.bytes) goSoldier(b.object.get(), nullptr);
        Mat44 world = Mat44_Identity();
        // Soldier i stands i metres along x, so the expected result can be read from the index.
        world.r[3] = Vec4_Set(float(i), 0.0f, 0.0f, 1.0f);
        b.object->transform.SetWorldMatrix(world);
    }
    TransformGeneration_Advance();
    g_walkPlayer = bodies[3].soldier;
    g_walkExempt = bodies[5].soldier;
    // A null install brings back the engine's own table. It is then copied, two answers are
    // replaced, and the copy is installed, so the walk itself remains the engine's.
    CombatCreature_Install(nullptr);
    CombatCreatureFields fields = CombatCreature();
    fields.isPlayer = [](goSoldier* s) {
        ++g_walkCounts.player;
        return s == g_walkPlayer;
    };
    fields.notFreezable = [](goSoldier* s) {
        ++g_walkCounts.freezable;
        return s == g_walkExempt;
    };
    CombatCreature_Install(&fields);

    // The second value is compared with the squared distance: 100 stands for a radius of 10, and
    // soldier 10 at exactly 10 metres is still inside.
    const BubbleQuery query{Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f), 100.0f, true}; // 0 to 10 m inside
    BubbleCreature batch[64];
    int32_t n = CombatCreature().bubbleCreatures(nullptr, query, batch, 64);
    ASSERT_EQ(n, 64);
    for (int i = 0; i < n; ++i) {
        const uint32_t want = i > 10   ? 0u
                              : i == 3 ? kBubbleInside | kBubblePlayer
                              : i == 5 ? kBubbleInside | kBubbleNotFreezable
                                       : kBubbleInside;
        EXPECT_EQ(batch[i].creature, bodies[size_t(i)].soldier) << i;
        EXPECT_EQ(batch[i].flags, want) << i;
        // The walk reports flags and leaves the factor to its caller. It is filled in here for the
        // setTimeScales call below.
        batch[i].factor = 0.5f;
    }
    // Soldiers 0 to 10 are inside, which makes 11 player questions. One of them is the player and
    // is not asked about freezing, which leaves 10.
    EXPECT_EQ(g_walkCounts.player, 11) << "only those inside are asked";
    EXPECT_EQ(g_walkCounts.freezable, 10) << "nor is a player asked again";
    CombatCreature().setTimeScales(batch, n, kBubbleTimeScaleFactor, 1.0f);
    EXPECT_FLOAT_EQ(bodies[63].soldier->timeScaleFactors[kBubbleTimeScaleFactor], 0.5f);
    // The last creature of the previous batch is passed as the place to resume from. Reusing the
    // same array for the output works because that pointer is handed over by value. Six soldiers
    // remain, 64 to 69.
    n = CombatCreature().bubbleCreatures(batch[63].creature, query, batch, 64);
    ASSERT_EQ(n, kCount - 64) << "the walk goes on after the creature it is given";
    EXPECT_EQ(batch[0].creature, bodies[64].soldier);

    // A table with its own positions walks through them: here nobody has one.
    fields.position = [](goSoldier*, Vec4*) { return false; };
    CombatCreature_Install(&fields);
    n = CombatCreature().bubbleCreatures(nullptr, query, batch, 64);
    ASSERT_EQ(n, 64);
    EXPECT_EQ(std::count_if(batch, batch + n, [](const BubbleCreature& b) { return b.flags != 0; }), 0);

    // The soldiers were built in place, so they are destroyed in place, while the objects and the
    // buffers they sit in still exist.
    for (int i = 0; i < kCount; ++i) goBody_Destroy(bodies[size_t(i)].soldier, kGoDestroyInPlace);
}

// The mark the player-state nodes keep is the player record's own, the one the player's scripts
// mark and restore; a creature no player drives has none.
TEST_F(CombatNodeTest, TheEnginesPlayerFieldsAreThePlayerRecordsMark) {
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    goGameObject object(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    goSoldier* soldier = new (bytes) goSoldier(&object, nullptr);
    soldier->currentWeaponId = 0xA7E;
    CombatCreature_Install(nullptr);
    // With no controller there is no player record, so the table reports no mark at all rather
    // than an empty one.
    EXPECT_EQ(CombatCreature().player(soldier).markedWeaponMode, nullptr);
    {
        goPlayer player;
        player.Possess(soldier);
        // Compares addresses and not values: the node has to write to the player's own field, so
        // that a mark set on either side is seen by the other.
        EXPECT_EQ(CombatCreature().player(soldier).markedWeaponMode, &player.markedWeaponMode);
        EXPECT_EQ(CombatCreature().weaponMode(soldier), 0xA7Eu);
        // The player and the soldier refer to each other. Both links are cut before the player
        // goes out of scope, because the soldier is destroyed after it.
        player.creature = nullptr;
        soldier->SetController(nullptr);
    }
    goBody_Destroy(soldier, kGoDestroyInPlace);
}

TEST_F(CombatNodeTest, AlignToStickTurnsOnceTowardAwayOrAcrossTheStick) {
    Creature& c = MakeCreature(160);
    CombatState& s = StateOf(c.Token());
    s.isPlayer = true;
    // The vertical part of 5 is larger than the 3 along x, so keeping it would change the
    // direction clearly. Once it is dropped and the rest is brought to length one, the result is
    // (1, 0, 0).
    s.stick[1][0] = 3.0f; // the right stick, deflected along x (and up, which is dropped)
    s.stick[1][1] = 5.0f;
    // The length is sqrt(0.06 * 0.06 * 2), about 0.085, which is below the limit of 0.1. The node
    // then uses the creature's facing, here (0, 0, 1).
    s.stick[0][0] = 0.06f; // the left stick, below 0.1
    s.stick[0][2] = 0.06f;
    // For a stick along +x, left is -z and right is +z. An adjustment of 4 and a stick number of 2
    // are outside the known values, and both must result in no turn instead of a default one.
    const struct {
        uint8_t stick, adjustment;
        float x, z; // the direction turned toward; NaN: no turn
    } cases[] = {
        {1, kFAlignTowardsStick, 1.0f, 0.0f},
        {1, kFAlignAwayFromStick, -1.0f, 0.0f},
        {0, kFAlignTowardsStick, 0.0f, 1.0f}, // below 0.1: the facing
        {1, kFAlignLeftOfStick, 0.0f, -1.0f},
        {1, kFAlignRightOfStick, 0.0f, 1.0f},
        {1, 4, NAN, NAN},
        {2, kFAlignTowardsStick, NAN, NAN},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << "stick " << int(t.stick) << " adjustment " << int(t.adjustment));
        s.turns.clear();
        auto& record = Make<dc::tActionAlignToStickDir>("SCR_AlignToStickDir", 0, 1);
        record.Stick = t.stick;
        record.Adjustment = t.adjustment;
        record.Dampening = 0.25f;
        goScript* node = SpawnRecord(c, &record);
        Frame();
        // NaN cannot be found by comparing with ==, so the rows without a turn are recognised with
        // isnan.
        if (std::isnan(t.x)) {
            EXPECT_TRUE(s.turns.empty());
        } else {
            ASSERT_EQ(s.turns.size(), 1u);
            EXPECT_NEAR(Vec4_GetX(s.turns[0].first), t.x, 1e-4f);
            EXPECT_NEAR(Vec4_GetY(s.turns[0].first), 0.0f, 1e-4f);
            EXPECT_NEAR(Vec4_GetZ(s.turns[0].first), t.z, 1e-4f);
            EXPECT_FLOAT_EQ(s.turns[0].second, 0.25f);
        }
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
}

} // namespace
} // namespace scripttest
