// The type registry (the start-up check of the 281 names and their keys, pool choice, first
// registration wins, records copied into nodes) and the team, trophy, puppeteer and
// flag-holding nodes run through the framework.
#include "cinematics/cine_neighbours.h"
#include "cinematics/trophies.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "platform/time/frame_clock.h"
#include "script/encounter/encounter_queue.h"
#include "script/nodes/combat_report_nodes.h"
#include "script/nodes/creature_state_nodes.h"
#include "script/nodes/flag_nodes.h"
#include "script/nodes/motion_nodes.h"
#include "script/nodes/presentation_nodes.h"
#include "script/nodes/trophy_nodes.h"
#include "script/rumble/rumble.h"
#include "script/script_support.h"
#include "script/tests/script_node_fixture.h"

#include <cstring>
#include <limits>
#include <set>

namespace scripttest {
namespace {

// Two sets divide the work: names catches a name listed twice, keys catches two different names
// that hash to one key. The second list goes into keys alone, so the final size is the 281 listed
// names plus these 14, which is 295. A change to either list has to change that number too.
TEST(ScriptNodeNames, TheRegisteredNamesAndKeysHaveNoDuplicatesOrCollisions) {
    std::set<std::string> names;
    std::set<uint64_t> keys;
    for (const char* name : kScriptNodeTypeNames) {
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_TRUE(keys.insert(StringHash64NoCase(name)).second) << name;
    }
    // The raw and late types, the flashlight outside the list and the six keys registered under
    // "CR_" names.
    for (const char* name : {"SCR_GlimwayFlashlight", "SCR_UI", "SCR_UIProxy", "SCR_SpriteLensFlare",
                             "SCR_AutomaticWetnessFromHeight", "SCR_Outline", "SCR_ActionCameraObject",
                             "SCR_CounterAdjust", "CR_ConcussionScript", "CR_Concussion", "CR_BeamAttack",
                             "CR_BeamAttackChasePlayer", "CR_AgentAction", "CR_EnableLookAt"})
        EXPECT_TRUE(keys.insert(StringHash64NoCase(name)).second) << name;
    EXPECT_EQ(keys.size(), 295u);
    // Literal values pin the hash function itself. The set checks above would still pass if the
    // function were swapped for another one without collisions, yet every key stored elsewhere
    // under the old function would stop matching.
    EXPECT_EQ(StringHash64NoCase("SCR_EffectMonitor"), 0x59fc92d1a7283e49ull);
    EXPECT_EQ(StringHash64NoCase("SCR_TimedBranchDelegate"), 0x6deee1bc501e5676ull);
    EXPECT_EQ(StringHash64NoCase("SCR_Sound"), 0x5a092156a8a8930eull);
}

// Fills the helper up to exactly 64 bytes, the largest size that the test below expects in
// pools[1].
struct Small : ms::script::Helper {
    unsigned char pad[64 - sizeof(ms::script::Helper)];
};
struct JustOver : ms::script::Helper { // fields may start in the base's tail padding
    // The 8 extra bytes keep the size above 64 even where the compiler places pad inside the
    // base's tail padding.
    unsigned char pad[64 - sizeof(ms::script::Helper) + 8];
};
struct Large : ms::script::Helper {
    unsigned char pad[2048 - sizeof(ms::script::Helper)];
};
// The pool expectations below rest on these sizes, so a change in Helper's layout stops the build
// here instead of failing later as a puzzling pool mismatch.
static_assert(sizeof(Small) == 64 && sizeof(JustOver) > 64 && sizeof(Large) == 2048);

// Serves as both the callback that runs during creation and the value it installs. The test can
// therefore recognise the function by its address in desc.onUpdate without running a frame.
void InstallExecute(goScript* node) {
    node->desc.onUpdate = &InstallExecute;
}

// Sizes 64, just over 64 and 2048 land in pools 1, 2 and 3, so each instance goes to the smallest
// of these pools that holds it. The data pool is a separate choice, checked for the small type
// only.
TEST_F(ScriptNodeTest, RegistrationPicksPoolsKeepsTheFirstAndCopiesTheRecord) {
    ASSERT_TRUE(ScriptNodeType_Register<Small>("TST_Small"));
    ASSERT_TRUE(ScriptNodeType_Register<JustOver>("TST_JustOver"));
    ASSERT_TRUE(ScriptNodeType_Register<Large>("TST_Large"));
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("TST_Small"))->instancePool, context->pools[1]);
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("TST_JustOver"))->instancePool, context->pools[2]);
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("TST_Large"))->instancePool, context->pools[3]);
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("TST_Small"))->dataPool, context->pools[4]);
    ScriptNodeType probe{};
    // One byte more than Large. Selection still reports success and signals the missing pool
    // through a null instancePool, so a caller has to look at the pointer and not just at the
    // result.
    ASSERT_TRUE(ScriptNodeType_SelectPool(&probe, 2049));
    EXPECT_EQ(probe.instancePool, nullptr) << "no pool holds it";
    EXPECT_EQ(sizeof(ScriptNodeType), 96u);

    // Taken before the second registration, so that the pointer comparison afterwards shows that
    // the record in the table is still the same one and was not replaced.
    const ScriptNodeType* first = ScriptNodeType_Find(StringHash64NoCase("TST_Log"));
    EXPECT_FALSE(ScriptNodeType_Register<Small>("tst_LOG")) << "case does not make another name";
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("tst_log")), first);

    // A plain type installs execute in its own node's copy only.
    ASSERT_TRUE(ScriptNodeType_RegisterWithoutPool("TST_Plain", &InstallExecute, nullptr, nullptr));
    const ScriptNodeType* plain = ScriptNodeType_Find(StringHash64NoCase("TST_Plain"));
    ScriptNodeParams params;
    params.typeHash = StringHash64NoCase("TST_Plain");
    // Creation copies the type's record into node->desc and then runs the callback, which writes
    // to that copy. The registry's record keeps its null onUpdate, so one node's choice can't leak
    // into nodes created later.
    goScript* node = ms::script::Create(params, context);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->desc.onUpdate, &InstallExecute);
    EXPECT_EQ(plain->onUpdate, nullptr);
    goScript* other = ms::script::Create(params, context);
    // The same independence between two nodes of one type: clearing the callback in the second
    // leaves the first node's copy as it was.
    other->desc.onUpdate = nullptr;
    EXPECT_EQ(node->desc.onUpdate, &InstallExecute);
}

// The list's built names and the flashlight, registered after the list.
int32_t BuiltCount() {
    // Starts at 1 for the flashlight, which is not in kScriptNodeTypeNames and so is never met by
    // the loop.
    int32_t built = 1;
    for (const char* name : kScriptNodeTypeNames) built += ScriptNodeRegistry_IsBuilt(name) ? 1 : 0;
    return built;
}

TEST_F(ScriptNodeTest, RegisterAllRegistersTheBuiltFamiliesOnce) {
    // The result counts new registrations. A second pass finds every key taken and returns 0,
    // which makes a repeated call harmless to the records already there.
    const int32_t first = ScriptNodeRegistry_RegisterAll(context->ownerPackage);
    EXPECT_EQ(first, BuiltCount());
    EXPECT_EQ(ScriptNodeRegistry_RegisterAll(context->ownerPackage), 0) << "the first registration wins";
    // A family filed under its "CR_" key is found by the name without its leading "S".
    const auto found = [](const char* name) {
        // Skipping one character turns "SCR_Concussion" into "CR_Concussion", so one lambda covers
        // both ways of filing a type.
        return ScriptNodeType_Find(StringHash64NoCase(name)) != nullptr ||
               ScriptNodeType_Find(StringHash64NoCase(name + 1)) != nullptr;
    };
    // Compares both ways: a built name has to be found, and a name that is not built must not have
    // slipped into the registry.
    for (const char* name : kScriptNodeTypeNames)
        EXPECT_EQ(found(name), ScriptNodeRegistry_IsBuilt(name)) << name;
}

// Runs real node types on the base fixture's creatures. Test bodies describe a node with With or
// Plain, start it with Spawn, advance it with Frame and end it with ScriptNode_Deactivate,
// checking the creature's state between the steps.
class FamilyTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        // The count equals BuiltCount only if none of these names is registered yet, so each test
        // has to begin with a registry free of them.
        ASSERT_EQ(ScriptNodeRegistry_RegisterAll(nullptr), BuiltCount());
        CineNeighbourHooks hooks{};
        // The lambda captures nothing because the hook is a plain function pointer. That is why
        // tracking is a static member, and why SetUp has to set it to true again after a test that
        // switched it off.
        hooks.achievementsEnabled = [] { return tracking; };
        CineNeighbours_Install(&hooks);
        Trophies_Reset();
        Trophies_ClearUnlocked();
        tracking = true;
    }
    // Undoes SetUp in reverse: trophy state and hooks are process-wide and would carry over into
    // the next test, and the base fixture goes last.
    void TearDown() override {
        Trophies_Reset();
        Trophies_ClearUnlocked();
        CineNeighbours_Install(nullptr);
        ScriptNodeTest::TearDown();
    }
    // Definitions outlive their nodes, as package records do.
    template <class Record>
    const Definition& With(const char* type, const Record& fields, uint8_t flags = 0) {
        // A deque keeps references to its elements valid while more are added at the end. A vector
        // could move earlier definitions that running nodes still refer to.
        Definition& d = definitions.emplace_back(Def(type, 0, 1, kCSMImmediate, flags));
        static_assert(sizeof(Record) <= sizeof(d.fields));
        // The record is copied byte for byte to the start of the node's fields, so the small
        // structs in the tests must have the same layout as the fields the node reads. A single
        // uint8_t sets just the first byte and leaves the rest as Def made them.
        std::memcpy(d.fields, &fields, sizeof fields);
        return d;
    }
    const Definition& Plain(const char* type) { return definitions.emplace_back(Def(type, 0, 1)); }
    static inline bool tracking = true;
    std::deque<Definition> definitions;
};

TEST_F(FamilyTest, SetTeamTemporaryOnlyWhileItRunsPermanentForGood) {
    Creature& c = MakeCreature(11);
    const uint8_t team5 = 5;
    // kFUser1 selects the temporary form, which writes teamOverride, stays unfinished and puts
    // kCreatureTeamUnset back when it is deactivated. Without the flag the node writes baseTeam,
    // finishes at its start and undoes nothing.
    goScript* temporary = Spawn(c, With("SCR_SetTeam", team5, kFUser1));
    EXPECT_EQ(c.controller->teamOverride, 5);
    EXPECT_EQ(Creature_GetTeam(c.Token()), 5);
    Frame();
    EXPECT_EQ(temporary->flags & kScriptNodeFinished, 0) << "the temporary team holds";
    ScriptNode_Deactivate(temporary, kScriptNodeDestroyNow);
    EXPECT_EQ(c.controller->teamOverride, kCreatureTeamUnset);
    EXPECT_EQ(Creature_GetTeam(c.Token()), 7) << "no team of its own: the data's";

    const uint8_t team3 = 3;
    goScript* permanent = Spawn(c, With("SCR_SetTeam", team3));
    EXPECT_NE(permanent->flags & kScriptNodeFinished, 0);
    ScriptNode_Deactivate(permanent, kScriptNodeDestroyNow);
    EXPECT_EQ(c.controller->baseTeam, 3);
    EXPECT_EQ(Creature_GetTeam(c.Token()), 3);

    // Inherit team: a take-over keeps the flag set once; the partner's team while it holds.
    Creature& partner = MakeCreature(12);
    partner.controller->baseTeam = 8;
    // The creature has base team 3 by now and its partner 8. Reading 8 below shows that the
    // inherited team goes before the creature's own while the flag is set.
    c.partner = &partner;
    goScript* inherit = Spawn(c, Plain("SCR_InheritTeam"));
    goScript* again = Spawn(c, Plain("SCR_InheritTeam"));
    EXPECT_NE(c.system.stateFlags & ms::kMoveSystemInheritTeam, 0u);
    EXPECT_EQ(Creature_GetTeam(c.Token()), 8);
    // The second node took over from the first, so the flag belongs to it. If the older node
    // cleared the flag on its way out, the newer one would lose its effect while still active.
    ScriptNode_Deactivate(inherit, kScriptNodeDestroyNow);
    EXPECT_NE(c.system.stateFlags & ms::kMoveSystemInheritTeam, 0u) << "the taken-over node stops nothing";
    ScriptNode_Deactivate(again, kScriptNodeDestroyNow);
    EXPECT_EQ(c.system.stateFlags & ms::kMoveSystemInheritTeam, 0u);
}

TEST_F(FamilyTest, TrophyNodesCountThroughTheProgressArray) {
    Creature& c = MakeCreature(11);
    struct {
        uint32_t trophy, threshold;
    } inc{3, 3};
    // With threshold 3 the counter goes 1, 2, 3, 4 and the trophy unlocks on the third run. The
    // fourth run shows that counting goes on after the unlock.
    for (int run = 1; run <= 4; ++run) {
        goScript* node = Spawn(c, With("SCR_IncTrophy", inc));
        EXPECT_NE(node->flags & kScriptNodeFinished, 0);
        EXPECT_EQ(Trophy_IsUnlocked(3), run >= 3);
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
    EXPECT_EQ(Trophy_Progress()[3], 4);
    struct {
        uint32_t trophy, flag, maxFlags;
    } flags[] = {{4, 1, 3}, {4, 3, 3}, {4, 0, 3}, {4, 2, 3}};
    for (const auto& f : flags) {
        // Checked before each spawn, which proves that none of the first three flags was enough.
        EXPECT_FALSE(Trophy_IsUnlocked(4));
        ScriptNode_Deactivate(Spawn(c, With("SCR_FlagTrophy", f)), kScriptNodeDestroyNow);
    }
    EXPECT_TRUE(Trophy_IsUnlocked(4));
    EXPECT_EQ(Trophy_Progress()[4], 0b111) << "flag 0 set nothing";
    // The achievementsEnabled hook reads this variable when it is called, so the next node runs
    // with tracking off and the counter stays at 4.
    tracking = false;
    ScriptNode_Deactivate(Spawn(c, With("SCR_IncTrophy", inc)), kScriptNodeDestroyNow);
    EXPECT_EQ(Trophy_Progress()[3], 4);
}

TEST_F(FamilyTest, BlockBlendsAutoAimAndThePuppeteerFlag) {
    Creature& c = MakeCreature(11);
    const uint8_t one = kAFBlockBlendForwardBias, four = kAFBlockBlendAllStrafe;
    goScript* a = Spawn(c, With("SCR_BlockBlends", one));
    goScript* b = Spawn(c, With("SCR_BlockBlends", four));
    // The two nodes' bits are combined as 1 | 4. Both stay set although the first node already
    // counts as finished: the bits are given back at deactivation, not at finish.
    EXPECT_EQ(c.blockBlendFlags, 5);
    EXPECT_NE(a->flags & kScriptNodeFinished, 0);
    ScriptNode_Deactivate(a, kScriptNodeDestroyNow);
    EXPECT_EQ(c.blockBlendFlags, 4);
    // There is no count of holders per bit. Node b still holds bit 4 when this second holder
    // stops, and the bit goes all the same.
    goScript* same = Spawn(c, With("SCR_BlockBlends", four));
    ScriptNode_Deactivate(same, kScriptNodeDestroyNow);
    EXPECT_EQ(c.blockBlendFlags, 0) << "the first to stop clears a shared bit";
    ScriptNode_Deactivate(b, kScriptNodeDestroyNow);

    goScript* aim = Spawn(c, Plain("SCR_AutoAimUntilFailed"));
    Frame();
    EXPECT_EQ(c.aimFlags, 0u) << "a target: no flag";
    c.autoAimTarget = false;
    Frame();
    EXPECT_EQ(c.aimFlags, kSoldierStatusAutoAimFailed);
    c.autoAimTarget = true;
    // Wiped by hand while a target is present again. The flag can come back only if the node
    // remembers the earlier failure and writes the flag anew in its update.
    c.aimFlags = 0;
    Frame();
    EXPECT_EQ(c.aimFlags, kSoldierStatusAutoAimFailed) << "held from the first failure";
    ScriptNode_Deactivate(aim, kScriptNodeDestroyNow);
    EXPECT_EQ(c.aimFlags, 0u);

    // 0x9 is bits 0x8 and 0x1. With the gameplay option on the node leaves both; with it off it
    // clears 0x8 and keeps 0x1, so unrelated puppeteer flags survive.
    c.puppeteerFlags = 0x9;
    World::Get().gameplayOption = true;
    ScriptNode_Deactivate(Spawn(c, Plain("SCR_SetPuppeteerApproachStopComplete")), kScriptNodeDestroyNow);
    EXPECT_EQ(c.puppeteerFlags, 0x9);
    World::Get().gameplayOption = false;
    ScriptNode_Deactivate(Spawn(c, Plain("SCR_SetPuppeteerApproachStopComplete")), kScriptNodeDestroyNow);
    EXPECT_EQ(c.puppeteerFlags, 0x1);

    // The player's nodes: nothing without a player; the flag held from first start to stop.
    ScriptNode_Deactivate(Spawn(c, Plain("SCR_DeathMenuPause")), kScriptNodeDestroyNow);
    Creature& hero = MakeCreature(1);
    goPlayer player;
    // Both player nodes find their target through World's player and its creature token, not
    // through the creature they are spawned on.
    player.creature = hero.Token();
    World::Get().player = &player;
    goScript* pause = Spawn(c, Plain("SCR_DeathMenuPause"));
    goScript* kill = Spawn(c, Plain("SCR_KillPlayerGroup"));
    EXPECT_NE(player.playerFlags & kPlayerDeathMenuPause, 0u);
    EXPECT_NE(hero.system.stateFlags & ms::kMoveSystemKillPlayerGroup, 0u);
    EXPECT_EQ(c.system.stateFlags & ms::kMoveSystemKillPlayerGroup, 0u)
        << "the node's own creature is not involved";
    ScriptNode_Deactivate(pause, kScriptNodeDestroyNow);
    ScriptNode_Deactivate(kill, kScriptNodeDestroyNow);
    EXPECT_EQ(player.playerFlags & kPlayerDeathMenuPause, 0u);
    EXPECT_EQ(hero.system.stateFlags, 0u);
    // The player is a local variable, so World must drop its pointer before the test returns.
    player.creature = nullptr;
    World::Get().player = nullptr;
}

// Executor callback: user is the vector handed to EncounterMessages_SetExecutor, and each message
// is stored as a copy so that it can be examined after the queue has moved on.
void RecordEncounter(const EncounterMessage& message, void* user) {
    static_cast<std::vector<EncounterMessage>*>(user)->push_back(message);
}

TEST_F(FamilyTest, ReportCombatMovePostsKindTenAndFinishesAlsoWhenPostingIsDisabled) {
    std::vector<EncounterMessage> ran;
    // The queue is shared by the whole process. Messages left by another test would otherwise be
    // executed here and spoil the count.
    EncounterMessageQueue::Reset();
    EncounterMessages_SetExecutor(&RecordEncounter, &ran);
    const uint64_t id = GameObjectId_Pack(2, false, 40);
    Creature& c = MakeCreature(id);
    const uint8_t parry = eCMT_Parry;
    goScript* node = Spawn(c, With("SCR_ReportCombatMove", parry));
    EXPECT_NE(node->flags & kScriptNodeFinished, 0);
    EncounterMessages_SetPostingDisabled(true);
    goScript* quiet = Spawn(c, With("SCR_ReportCombatMove", parry));
    EXPECT_NE(quiet->flags & kScriptNodeFinished, 0) << "finished with nothing posted";
    EncounterMessages_SetPostingDisabled(false);
    Creature& invalid = MakeCreature(78); // not a valid handle: posted as 0
    const uint8_t sonGrab = eCMT_SonGrab_Fail;
    goScript* other = Spawn(invalid, With("SCR_ReportCombatMove", sonGrab));

    // ExecutePrevious runs what was posted before the last Flip. The first call therefore finds
    // nothing, the Flip turns this frame's posts into the previous ones, and the second call
    // delivers them.
    EncounterMessageQueue::ExecutePrevious();
    EncounterMessageQueue::Flip();
    EXPECT_TRUE(ran.empty()) << "executed in the frame after the post";
    EncounterMessageQueue::ExecutePrevious();
    EncounterMessageQueue::Flip();
    // Three nodes ran but two messages arrive: the one started while posting was disabled is
    // dropped, not delayed until posting is enabled again.
    ASSERT_EQ(ran.size(), 2u);
    const auto* first = EncounterMessage_As<EncounterCombatMovePayload>(&ran[0]);
    EXPECT_EQ(ran[0].kind, kEncounterCombatMove);
    EXPECT_EQ(first->creature, id);
    EXPECT_EQ(first->moveType, eCMT_Parry);
    EXPECT_EQ(first->move, &move);
    const auto* second = EncounterMessage_As<EncounterCombatMovePayload>(&ran[1]);
    EXPECT_EQ(second->creature, 0u);
    EXPECT_EQ(second->moveType, eCMT_SonGrab_Fail);
    for (goScript* n : {node, quiet, other}) ScriptNode_Deactivate(n, kScriptNodeDestroyNow);
    // The executor holds a pointer to the local vector, so it is removed before that vector goes
    // away.
    EncounterMessages_SetExecutor(nullptr, nullptr);
    EncounterMessageQueue::Reset();
}

struct RumbleFields {
    uint8_t bytes[32];
};
// Builds the record through ActionRumble's named members and then keeps 32 bytes from offset 24
// on. The leading 24 bytes are left out because With writes straight into the definition's fields.
// A change to ActionRumble's layout has to be followed here.
RumbleFields RumbleOf(uint8_t motor, float amplitude, float fadeOut, float forceDuration) {
    ActionRumble r{};
    r.Motor = motor;
    r.Amplitude = amplitude;
    r.FadeOutTime = fadeOut;
    r.ForceDuration = forceDuration;
    r.PatternCycleTime = 0.1f;
    RumbleFields fields;
    std::memcpy(fields.bytes, reinterpret_cast<const uint8_t*>(&r) + 24, sizeof fields.bytes);
    return fields;
}

TEST_F(FamilyTest, RumbleNodesRaiseTheMotorsAndHandTheirFadeToATail) {
    RumbleServices services{};
    services.cameraBlenderRunning = [] { return true; };
    Rumble_Install(&services);
    Rumble_Reset();
    // The tail's timing advances by this step on each Rumble_FrameUpdate. It is a global, and the
    // end of the test sets it back to 0.
    TimeGroupSteps[0] = 1.0f / 60.0f;
    Creature& c = MakeCreature(21);
    // A clip of 4 s played at rate 2 lasts 4 / 2 = 2 s, which becomes the node's duration because
    // the definition's window covers the whole clip.
    move.clock = ScriptClock{0.0f, 4.0f, 2.0f, false};
    goScript* window = Spawn(c, With("SCR_Rumble", RumbleOf(kEMLarge, 0.5f, 0.0f, 0.0f)));
    EXPECT_FLOAT_EQ(static_cast<SCR_Rumble*>(ScriptNode_Helper(window))->duration, 2.0f)
        << "no ForceDuration: the window (0..1 of a 4 s clip at rate 2) in seconds";
    ScriptNode_Deactivate(window, kScriptNodeDestroyNow);
    goScript* weak = Spawn(c, With("SCR_Rumble", RumbleOf(kEMSmall, 100.0f / 255.0f, 0.0f, 1.0f)));
    // The extra half step above 180 keeps the expected motor level clear of rounding: 180.5 / 255
    // scaled back to bytes truncates to 180 even with a small float error.
    goScript* strong = Spawn(c, With("SCR_Rumble", RumbleOf(kEMSmall, 180.5f / 255.0f, 0.5f, 0.2f)));
    // Frame lets the nodes raise their levels, and Rumble_FrameUpdate then turns them into
    // controls and starts afresh. The order matters: the second update below has no Frame before
    // it and yields 0. Levels are not summed either, as 100 and 180 give 180.
    Frame();
    Rumble_FrameUpdate();
    EXPECT_EQ(Rumble_LastControls().small, 180) << "the stronger node wins";
    EXPECT_EQ(Rumble_LastControls().large, 0);
    Rumble_FrameUpdate();
    EXPECT_EQ(Rumble_LastControls().small, 0) << "a node's level exists only in frames it runs";

    ScriptNode_Deactivate(weak, kScriptNodeDestroyNow);
    EXPECT_FALSE(Rumble_TailBusy(0)) << "no fade-out time: no tail";
    // This node has a fade-out time of 0.5 s, so stopping it hands the rest of the effect to tail
    // 0, which plays on without the node.
    ScriptNode_Deactivate(strong, kScriptNodeDestroyNow);
    EXPECT_TRUE(Rumble_TailBusy(0));
    EXPECT_FLOAT_EQ(Rumble_Tail(0).fadeRemaining, 0.5f);
    Rumble_FrameUpdate();
    EXPECT_EQ(Rumble_LastControls().small, 180) << "the tail runs unfaded until its 0.2 s";
    // Sixty steps of 1/60 s make one second, more than the 0.2 s of full level and the 0.5 s of
    // fade together, so the tail must have ended and freed its slot.
    for (int i = 0; i < 60; ++i) Rumble_FrameUpdate();
    EXPECT_FALSE(Rumble_TailBusy(0));
    EXPECT_EQ(Rumble_LastControls().small, 0);
    TimeGroupSteps[0] = 0.0f;
    Rumble_Install(nullptr);
    Rumble_Reset();
}

struct CullingController : goCreatureController {
    void SetIgnoreCulling(bool on) override {
        // The AI's culling state: on moves 0 to 4, off moves 4 back to 0.
        if (on && state == 0) state = 4;
        if (!on && state == 4) state = 0;
        ++calls;
    }
    int state = 0;
    int calls = 0;
};

TEST_F(FamilyTest, ClothCullingAndStickDamping) {
    Creature& c = MakeCreature(31);
    const uint8_t off = 0, on = 1;
    goScript* suspend = Spawn(c, With("SCR_ClothControl", off));
    EXPECT_NE(suspend->flags & kScriptNodeFinished, 0);
    ScriptNode_Deactivate(suspend, kScriptNodeDestroyNow);
    EXPECT_EQ(c.animFlags, kAnimClothOff) << "the cloth stays suspended after the node";
    ScriptNode_Deactivate(Spawn(c, With("SCR_ClothControl", on)), kScriptNodeDestroyNow);
    EXPECT_EQ(c.animFlags, 0u);
    // Without an animation client there are no cloth flags to change. The node must still finish,
    // or it would stay waiting for a client.
    c.hasAnimClient = false;
    goScript* none = Spawn(c, With("SCR_ClothControl", off));
    EXPECT_NE(none->flags & kScriptNodeFinished, 0) << "no animation client: finished, nothing changed";
    ScriptNode_Deactivate(none, kScriptNodeDestroyNow);

    CullingController culling;
    c.controller = &culling;
    // The second start finds state 4 and leaves it, since the state has no count of holders. The
    // first stop thus takes it back to 0 for both nodes.
    goScript* a = Spawn(c, Plain("SCR_IgnoreCulling"));
    goScript* b = Spawn(c, Plain("SCR_IgnoreCulling"));
    EXPECT_EQ(culling.state, 4);
    ScriptNode_Deactivate(a, kScriptNodeDestroyNow);
    EXPECT_EQ(culling.state, 0) << "the first to stop ends it for both";
    ScriptNode_Deactivate(b, kScriptNodeDestroyNow);
    // State 2 belongs to someone else: switching on requires 0 and switching off requires 4, so
    // neither call touches it.
    culling.state = 2;
    ScriptNode_Deactivate(Spawn(c, Plain("SCR_IgnoreCulling")), kScriptNodeDestroyNow);
    EXPECT_EQ(culling.state, 2) << "another culling state stays";

    // Ordinary values pass unchanged, even 2.0, so there is no upper limit at 1. NaN becomes -1,
    // the same value that both sticks get when the node stops.
    struct {
        float left, right;
    } const cases[] = {{-1.0f, 0.3f}, {-0.99f, -1.0f}, {std::numeric_limits<float>::quiet_NaN(), 2.0f}};
    const float expected[3][2] = {{-1.0f, 0.3f}, {-0.99f, -1.0f}, {-1.0f, 2.0f}};
    for (int i = 0; i < 3; ++i) {
        goScript* damping = Spawn(c, With("SCR_OverrideStickDamping", cases[i]));
        EXPECT_EQ(c.stickDamping[0], expected[i][0]) << i;
        EXPECT_EQ(c.stickDamping[1], expected[i][1]) << i;
        ScriptNode_Deactivate(damping, kScriptNodeDestroyNow);
        EXPECT_EQ(c.stickDamping[0], -1.0f) << "both reset at stop";
        EXPECT_EQ(c.stickDamping[1], -1.0f);
    }
    // Also drops the pointer to the local culling controller before that object is destroyed.
    c.controller = nullptr; // no input record: nothing changes
    ScriptNode_Deactivate(Spawn(c, With("SCR_OverrideStickDamping", cases[0])), kScriptNodeDestroyNow);
    EXPECT_EQ(c.stickDamping[1], -1.0f);
}

TEST_F(FamilyTest, CreatureStateNodes) {
    Creature& c = MakeCreature(41);
    // The stored phase is PhaseID - 1 in eight bits: 3 gives 2, and 0 wraps to 255, the value
    // heldPhase also returns to when the held form stops.
    const uint8_t phaseZero = 0, phaseThree = 3;
    goScript* once = Spawn(c, With("SCR_SetPhase", phaseZero));
    EXPECT_EQ(c.phase, 255) << "PhaseID 0 gives phase 255";
    EXPECT_NE(once->flags & kScriptNodeFinished, 0);
    ScriptNode_Deactivate(once, kScriptNodeDestroyNow);
    goScript* held = Spawn(c, With("SCR_SetPhase", phaseThree, kFUser1));
    EXPECT_EQ(c.heldPhase, 2);
    EXPECT_EQ(held->flags & kScriptNodeFinished, 0);
    ScriptNode_Deactivate(held, kScriptNodeDestroyNow);
    EXPECT_EQ(c.heldPhase, 255) << "the held form undone at deactivation";

    // The field is a half float. 2.5 is exact in that format, so the comparisons below can be
    // exact too.
    const uint16_t distance = HalfFromFloat(2.5f);
    goScript* min = Spawn(c, With("SCR_SetMinCombatDistance", distance));
    EXPECT_EQ(c.minCombatDistance, 2.5f);
    // Overwritten to prove that the node writes the distance in each update and not just at its
    // start.
    c.minCombatDistance = 0.0f;
    Frame();
    EXPECT_EQ(c.minCombatDistance, 2.5f) << "written every evaluation";
    ScriptNode_Deactivate(min, kScriptNodeDestroyNow);
    EXPECT_EQ(c.minCombatDistance, -1.0f);

    const int8_t threshold = -3;
    ScriptNode_Deactivate(Spawn(c, With("SCR_ResetHealthThreshold", threshold)), kScriptNodeDestroyNow);
    EXPECT_EQ(int16_t(c.healthThreshold), -3) << "sign-extended, left in place";

    struct {
        uint8_t status;
        int8_t id;
    } const autoIcon{kCircleAuto, -2}, offIcon{kCircleOff, 5};
    goScript* icon = Spawn(c, With("SCR_CircleIcon", autoIcon));
    // The id is a signed byte widened into an unsigned field, so the test casts back to see -2.
    EXPECT_EQ(int32_t(c.circleIcon), -2);
    EXPECT_EQ(c.circleIconOn, 1);
    ScriptNode_Deactivate(icon, kScriptNodeDestroyNow);
    EXPECT_EQ(c.circleIconOn, 0);
    EXPECT_EQ(c.circleIcon, 0u);
    // Filled beforehand so that the zeros below can come only from the node. The off status clears
    // both fields and does not store its own id 5.
    c.circleIcon = 9;
    c.circleIconOn = 1;
    ScriptNode_Deactivate(Spawn(c, With("SCR_CircleIcon", offIcon)), kScriptNodeDestroyNow);
    EXPECT_EQ(c.circleIconOn, 0);
    EXPECT_EQ(c.circleIcon, 0u);

    struct {
        uint32_t set, clear;
    } const tags{0x5, 0x6};
    // Starts at 0x12. Clearing 0x6 leaves 0x10, then setting 0x5 gives 0x15. Set is applied last,
    // which is why 0x4, present in both lists, ends up set.
    c.tagBits = 0x10 | 0x2;
    goScript* tag = Spawn(c, With("SCR_Tag", tags, kFUser1));
    EXPECT_EQ(c.tagBits, 0x10u | 0x5u) << "bit 4 in both lists is set, bit 2 cleared";
    // The undo puts back the whole saved word. Restoring just the bits named in the lists would
    // give 0xFA here, but 0x12 is expected, so changes made by others while the node was held are
    // lost.
    c.tagBits = 0xFF; // other code meanwhile
    ScriptNode_Deactivate(tag, kScriptNodeDestroyNow);
    EXPECT_EQ(c.tagBits, 0x12u) << "the saved bits return";
    // The mask swaps the meaning of bit 0x1, so asking to set it clears it. Bit 0x4 is outside the
    // mask and is set as usual, which leaves 0x4.
    c.tagInversionMask = 0x1;
    c.tagBits = 0;
    goScript* inverted = Spawn(c, With("SCR_Tag", tags));
    EXPECT_EQ(c.tagBits, 0x4u) << "bit 1 in Set reads through the mask: cleared";
    EXPECT_NE(inverted->flags & kScriptNodeFinished, 0);
    ScriptNode_Deactivate(inverted, kScriptNodeDestroyNow);
    EXPECT_EQ(c.tagBits, 0x4u) << "no undo without the held form";

    goScript* world = Spawn(c, Plain("SCR_XXXAllowUseWorldHack"));
    EXPECT_TRUE(AllowUseWorld_Get());
    ScriptNode_Deactivate(world, kScriptNodeDestroyNow);
    EXPECT_FALSE(AllowUseWorld_Get());
}

TEST_F(FamilyTest, ClearVelocityRestrictTimescaleAndTheCustomTriggerMarker) {
    Creature& c = MakeCreature(51);
    goScript* clear = Spawn(c, Plain("SCR_ClearVelocity"));
    // The velocity is cleared in the update, so a frame has to run before the count is read. The
    // second frame shows that a finished node is not updated again.
    Frame();
    EXPECT_EQ(c.motionStops, 1);
    EXPECT_NE(clear->flags & kScriptNodeFinished, 0);
    Frame();
    EXPECT_EQ(c.motionStops, 1) << "once, then finished";
    ScriptNode_Deactivate(clear, kScriptNodeDestroyNow);

    const float minScale = 0.25f;
    goScript* restrict = Spawn(c, With("SCR_RestrictTimescale", minScale));
    EXPECT_NE(restrict->flags & kScriptNodeFinished, 0) << "finished at its first start";
    int32_t flags = 0;
    // The replace flags are asked of the helper directly. It is still there after the node
    // finished, because it lives until the node is deactivated.
    ScriptNode_Helper(restrict)->GetReplaceFlags(&flags);
    EXPECT_EQ(flags, kReplaceSameType);
    ScriptNode_Deactivate(restrict, kScriptNodeDestroyNow);

    goScript* marker = Spawn(c, Plain("SCR_TrigCustIfTarLost"));
    Frame();
    EXPECT_NE(marker->flags & kScriptNodeFinished, 0);
    ScriptNode_Deactivate(marker, kScriptNodeDestroyNow);
}

} // namespace
} // namespace scripttest
