// The interact-tag nodes over the program-wide filter and the environment-event node's record.
#include "core/text/string_hash.h"
#include "gameplay/pickups/combat_status.h"
#include "script/interact_nodes/creature_mode_nodes.h"
#include "script/interact_nodes/environment_event_node.h"
#include "script/interact_nodes/flashlight_node.h"
#include "script/interact_nodes/interact_node_fields.h"
#include "script/interact_nodes/hud_nodes.h"
#include "script/interact_nodes/interact_tag_nodes.h"
#include "script/interact_nodes/lerp_to_joint_node.h"
#include "script/interact_nodes/scale_collision_node.h"
#include "script/interact_nodes/suspended_bodies.h"
#include "script/interact_nodes/weapon_mode_nodes.h"
#include "script/interact_tags.h"
#include "script/script_registry.h"
#include "script/tests/script_node_fixture.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using scripttest::Creature;

// The table of host functions the nodes call is filled with lambdas that capture nothing, so
// whatever they record has to sit at namespace scope. Derived fixtures add their own entries on
// top of the two set here.
class InteractNodesTest : public scripttest::ScriptNodeTest {
protected:
    // The tag filter and the event queue are program-wide, so both are emptied before a test uses
    // them. The table is copied after Install(nullptr), changed in the copy and installed again;
    // entries not assigned here stay as that call left them. Node types must be registered before
    // Begin can create one by name.
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
        InteractTags_Reset();
        EnvironmentEvent_Clear();
        InteractNodes_Install(nullptr);
        InteractNodeFields fields = InteractNodes();
        fields.objectId = [](goSoldier* c) { return reinterpret_cast<Creature*>(c)->id; };
        fields.worldPosition = [](goSoldier*, float out[4]) {
            const float at[4] = {1.0f, 2.0f, 3.0f, 1.0f};
            std::memcpy(out, at, sizeof at);
            return true;
        };
        InteractNodes_Install(&fields);
        self = &MakeCreature(42);
    }
    // Leftover nodes are deactivated first, while the table is still installed, because a node's
    // stop may call through it, as the release and remove calls in the tests below show. The base
    // fixture goes last.
    void TearDown() override {
        ScriptNode_DeactivateAllDetached();
        InteractNodes_Install(nullptr);
        InteractTags_Reset();
        EnvironmentEvent_Clear();
        ScriptNodeTest::TearDown();
    }
    // Spawns the node with the record and runs a frame (its FirstStart).
    template <class Record> goScript* Begin(Record& record, const char* type, float off = 1.0f) {
        // Only the head is replaced, so the fields the test has already set in the record survive.
        // `off` is the end of the action; the lerp test passes 0.5 to end it halfway through a 1 s
        // run.
        record.head = scripttest::Def(type, 0.0f, off).head;
        ScriptNodeParams params;
        params.objectId = self->id;
        params.move = &move;
        // The node is given a pointer into the caller's record, not a copy. The record therefore
        // has to live until End, which is why Begin takes an lvalue and no temporary can be
        // passed.
        params.definition = &record.head;
        params.typeHash = record.head.ScriptName;
        goScript* node = ms::script::Create(params, nullptr);
        EXPECT_NE(node, nullptr) << type;
        // The node has already ticked once when Begin returns. Tests that count ticks or set a
        // clock have to reckon with this frame.
        Frame();
        return node;
    }
    // Null is accepted, so a test that has already stopped its node and nulled the pointer can
    // still call End at its close.
    void End(goScript* node) {
        if (node != nullptr) ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
    template <class Record> void Run(Record& record, const char* type) { End(Begin(record, type)); }
    // The vector is taken by value and lives through Run, so the pointer stored in the record
    // stays valid until the node has been stopped. With isNull the list is still filled in, which
    // lets a test prove that the flag wins over the contents.
    void RunTags(const char* type, std::vector<const char*> tags, bool isNull = false) {
        tActionInteractTagList record{};
        record.Tags = tags.data();
        record.TagsCount = int32_t(tags.size());
        record.Tags_IsNull = isNull ? 1 : 0;
        Run(record, type);
    }
    // For nodes that take no tags: a zeroed record supplies the head, with no list and a count of
    // 0.
    void RunPlain(const char* type) {
        tActionInteractTagList record{};
        Run(record, type);
    }
    // A null name asks for key 0 directly, without hashing anything.
    static bool Blocked(const char* tag) { return InteractTags_IsBlocked(tag != nullptr ? StringHash64NoCase(tag) : 0); }

    // Creature 42, made anew by SetUp. Its id comes back in the tests as the buff target, the
    // source of an environment event and the key of the suspended bodies.
    Creature* self = nullptr;
};

TEST_F(InteractNodesTest, DisableAndEnableActOnSingleTagsStoredOnce) {
    RunTags("SCR_DisableIndividualInteractTags", {"Shrine", "shrine", "Lever"});
    EXPECT_TRUE(Blocked("SHRINE")) << "no-case hash";
    EXPECT_TRUE(Blocked("Lever"));
    EXPECT_FALSE(Blocked("Door"));
    // Three names were passed, but "Shrine" and "shrine" hash alike, so two slots are in use.
    EXPECT_EQ(InteractTags_FreeDisabled(), kInteractDisabledCapacity - 2) << "twice stored once";

    // The tag was listed twice and is enabled once: the set keeps no count of how often a tag was
    // disabled.
    RunTags("SCR_EnableIndividualInteractTags", {"Shrine"});
    EXPECT_FALSE(Blocked("Shrine")) << "one enable removes it";
    EXPECT_TRUE(Blocked("Lever"));

    // A null or empty name is the zero key alone.
    RunTags("SCR_DisableIndividualInteractTags", {nullptr});
    EXPECT_TRUE(Blocked(nullptr));
    EXPECT_TRUE(InteractTags_IsBlocked(StringHash64NoCase("")));
    EXPECT_FALSE(Blocked("Door"));
    RunTags("SCR_EnableIndividualInteractTags", {""});
    EXPECT_FALSE(Blocked(nullptr));
    EXPECT_TRUE(Blocked("Lever"));

    // A list flagged null is not read.
    RunTags("SCR_DisableIndividualInteractTags", {"Door"}, true);
    EXPECT_FALSE(Blocked("Door"));

    RunPlain("SCR_EnableAllIndividualInteractTags");
    EXPECT_FALSE(Blocked("Lever"));
    EXPECT_EQ(InteractTags_FreeDisabled(), kInteractDisabledCapacity);
}

TEST_F(InteractNodesTest, RemovingFromAFullProbeRunKeepsTheOthersFindable) {
    // Enough tags that the slots' probe runs overlap, then every other one removed.
    std::vector<std::string> names;
    for (int i = 0; i < kInteractDisabledCapacity; ++i) names.push_back("Tag" + std::to_string(i));
    // The name pointers are gathered in a second pass because a growing `names` may move its
    // strings, and with them the characters that c_str() points to.
    std::vector<const char*> all, odd;
    for (size_t i = 0; i < names.size(); ++i) {
        all.push_back(names[i].c_str());
        if (i % 2 == 1) odd.push_back(names[i].c_str());
    }
    RunTags("SCR_DisableIndividualInteractTags", all);
    // The count equals the capacity, so every name has to have its own slot and the next insertion
    // meets a full set.
    EXPECT_EQ(InteractTags_FreeDisabled(), 0);
    RunTags("SCR_DisableIndividualInteractTags", {"OneTooMany"});
    EXPECT_FALSE(Blocked("OneTooMany")) << "a full set refuses, it does not stop";
    RunTags("SCR_EnableIndividualInteractTags", odd);
    // Odd names were removed and even ones must still be found. A removal that merely emptied its
    // slot could end the search for a tag stored further along the same run, and that tag would
    // read as not blocked.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Blocked(names[i].c_str()), i % 2 == 0) << names[i];
}

TEST_F(InteractNodesTest, ExclusiveTagsAndTheGlobalSwitch) {
    // Lever stays disabled for the whole test. It is the witness that neither the exclusive list
    // nor the global switch touches the set of single tags.
    RunTags("SCR_DisableIndividualInteractTags", {"Lever"});
    RunTags("SCR_ExclusiveEnableInteractTags", {"Lever", "Shrine"});
    EXPECT_TRUE(Blocked("Door")) << "not among the exclusive tags";
    EXPECT_FALSE(Blocked("Shrine"));
    // Being on the exclusive list does not lift a single disable: a tag passes only when both
    // checks let it through.
    EXPECT_TRUE(Blocked("Lever")) << "exclusive and disabled";

    // The list is replaced, not added to.
    RunTags("SCR_ExclusiveEnableInteractTags", {"Door"});
    EXPECT_FALSE(Blocked("Door"));
    EXPECT_TRUE(Blocked("Shrine"));

    // An empty list leaves no exclusivity.
    RunTags("SCR_ExclusiveEnableInteractTags", {});
    EXPECT_FALSE(Blocked("Shrine"));
    EXPECT_EQ(InteractTags_FreeExclusive(), kInteractExclusiveCapacity);

    RunTags("SCR_ExclusiveEnableInteractTags", {"Door"});
    RunPlain("SCR_ClearExclusiveEnableInteractTags");
    // Shrine is asked here because it was not on the last list. Door was on it and would pass
    // whether or not the list had been cleared.
    EXPECT_FALSE(Blocked("Shrine"));

    RunPlain("SCR_DisableAllInteracts");
    EXPECT_TRUE(Blocked("Shrine"));
    // The global switch blocks the zero key as well, so a query without a tag does not slip past
    // it.
    EXPECT_TRUE(Blocked(nullptr));
    RunPlain("SCR_ReenableAllInteracts");
    EXPECT_FALSE(Blocked("Shrine"));
    EXPECT_TRUE(Blocked("Lever")) << "the switch leaves the sets alone";
}

TEST_F(InteractNodesTest, AnOverlongListIsReadUpToItsBound) {
    // Repeating one name keeps the set at a single entry, so the list bound is what stops the
    // reading and not a full set. "Last" sits at index limit + 7, well past the bound.
    std::vector<const char*> many(size_t(kInteractTagListLimit) + 8, "Same");
    many.back() = "Last";
    RunTags("SCR_DisableIndividualInteractTags", many);
    EXPECT_TRUE(Blocked("Same"));
    EXPECT_FALSE(Blocked("Last")) << "past the list bound";
}

// The node's record goes in through the queue and comes out at the dispatch. The 64-character name
// shows the cut: 63 characters are kept, leaving room for the terminator in a 64-byte field.
TEST_F(InteractNodesTest, TheEnvironmentEventCarriesTheCreatureNameAndValue) {
    struct Case {
        const char* name;
        uint32_t value;
        const char* stored;
    };
    const std::string sixtyFour(64, 'b');
    const std::string sixtyThree(63, 'b');
    const Case cases[] = {
        {"ShrineBell", 3, "ShrineBell"},
        {sixtyFour.c_str(), 7, sixtyThree.c_str()},
        {nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        EnvironmentEvent_Clear();
        std::vector<EnvironmentEventRecord> seen;
        // A static local can be named inside a lambda without a capture. It is pointed at the new
        // `seen` in each round, since the vector of the previous round is gone.
        static std::vector<EnvironmentEventRecord>* sink;
        sink = &seen;
        CombatStatusHost host{};
        // The host reports one creature, which is enough for the dispatch to deliver the event
        // once. The static keeps the token alive however long the host stays installed.
        host.forEachCreature = [](void (*each)(goSoldier*, void*), void* user) {
            static Creature token(1);
            each(token.Token(), user);
        };
        // The address of the vector serves as a non-null object token; the hook below ignores its
        // object argument.
        host.objectOf = [](goSoldier*) { return reinterpret_cast<goGameObject*>(sink); };
        host.callEnvironmentHook = [](goGameObject*, goSoldier*, const EnvironmentEventRecord& e) {
            sink->push_back(e);
            return true;
        };
        CombatStatusHost_Install(host);
        tActionQueueEnvironmentEvent record{};
        record.MaxRadius = c.value;
        record.Banter = c.name;
        Run(record, "SCR_QueueEnvironmentEvent");
        // The node has already been stopped by Run, so the queued event outlives the node that
        // made it and waits for the dispatch.
        ASSERT_EQ(EnvironmentEvent_Count(), 1);
        EnvironmentEvent_Dispatch();
        // The hook writes into `seen`, which ends with this round, so an empty host replaces it as
        // soon as the dispatch is done.
        CombatStatusHost_Install(CombatStatusHost{});
        ASSERT_EQ(seen.size(), 1u);
        const EnvironmentEventRecord& e = seen[0];
        EXPECT_STREQ(e.banter, c.stored);
        // The record's Banter arrives as the event's banter and its MaxRadius as reactionStage.
        // Source and position come from the creature, through objectId and worldPosition of the
        // fixture's table.
        EXPECT_EQ(e.reactionStage, int32_t(c.value));
        EXPECT_EQ(e.source, 42u);
        EXPECT_EQ(e.position[0], 1.0f);
        EXPECT_EQ(e.position[2], 3.0f);
        EXPECT_EQ(e.triggerByProximity, 0);
        // Dispatching empties the queue, so an event is not delivered a second time.
        EXPECT_EQ(EnvironmentEvent_Count(), 0);
    }
}

// What the creature-state nodes handed on.
struct Handed {
    // Calls are logged as text in the order they came, so one comparison checks which calls were
    // made, with what arguments, how often and in what order.
    std::vector<std::string> calls;
    std::vector<InteractBuff> buffs; // the table: added, replaced, removed
    // Bits 0 and 7 are set beforehand so that a node changing bit 2 can be seen to leave its
    // neighbours alone.
    uint8_t movementFlags = 0x81;
    bool hasObject = true;
};
// Reached by the lambdas below without a capture and replaced in SetUp. Its address also stands in
// for the object the creature interacts with.
Handed g_handed;

class CreatureModeNodesTest : public InteractNodesTest {
protected:
    // Builds on the table the base SetUp installed: the copy still holds objectId and
    // worldPosition, and only the entries assigned here change.
    void SetUp() override {
        InteractNodesTest::SetUp();
        g_handed = Handed{};
        InteractNodeFields fields = InteractNodes();
        // Known keys map to 7 and 127, and any other key to -1, the answer for a key that names no
        // attribute.
        fields.buffIndex = [](uint64_t key) {
            return key == StringHash64NoCase("Strength") ? 7 : key == StringHash64NoCase("Speed") ? 127 : -1;
        };
        // A buff is identified by target, index and source together. Adding the same three again
        // replaces the entry, while another source on the same attribute gets an entry of its own.
        fields.addBuff = [](const InteractBuff& b) {
            for (InteractBuff& e : g_handed.buffs)
                if (e.target == b.target && e.index == b.index && e.source == b.source) {
                    e = b;
                    return;
                }
            g_handed.buffs.push_back(b);
        };
        // The call is logged before anything is erased, so a removal that matches nothing still
        // shows in the log. Source 0 acts as a wildcard over all sources of that target and index.
        fields.removeBuff = [](const InteractBuff& b) {
            g_handed.calls.push_back("remove " + std::to_string(b.index) + " " + std::to_string(b.source));
            std::erase_if(g_handed.buffs, [&](const InteractBuff& e) {
                return e.target == b.target && e.index == b.index && (b.source == 0 || e.source == b.source);
            });
        };
        fields.playMoveByHash = [](goSoldier*, uint64_t hash, bool immediate) {
            g_handed.calls.push_back("play " + std::to_string(hash) + (immediate ? " now" : ""));
        };
        // The node gets the address of the byte and changes it in place; there is no setter call
        // to log, so tests read the byte itself.
        fields.movementFlags = [](goSoldier*) { return &g_handed.movementFlags; };
        // Clearing hasObject gives a creature that interacts with nothing. Otherwise the token
        // returned is compared by address and never read as an object.
        fields.interactObject = [](goSoldier*) {
            return g_handed.hasObject ? reinterpret_cast<goGameObject*>(&g_handed) : nullptr;
        };
        fields.callHookPair = [](goSoldier*, goGameObject*, const char* hook) {
            g_handed.calls.push_back(std::string("hook ") + hook);
        };
        fields.setInteractionMode = [](goSoldier*, bool aborted, uint64_t mode) {
            g_handed.calls.push_back(std::string(aborted ? "abort " : "finish ") + std::to_string(mode));
        };
        fields.keepInteractionMode = [](goSoldier*, bool aborted) {
            g_handed.calls.push_back(aborted ? "keep abort" : "keep finish");
        };
        fields.setWeaponThrown = [](goSoldier*, bool thrown) {
            g_handed.calls.push_back(thrown ? "thrown" : "recalled");
        };
        fields.markInteractionDone = [](goSoldier*) { g_handed.calls.push_back("done"); };
        // The restore node turns its lead of four frames into time with this step: 4 / 30 s, about
        // 0.133 s.
        fields.timeStep = [](goSoldier*) { return 1.0f / 30.0f; };
        fields.holdInteraction = [](goSoldier*) { g_handed.calls.push_back("hold"); };
        fields.releaseInteraction = [](goSoldier*, bool finished) {
            g_handed.calls.push_back(finished ? "release finished" : "release");
        };
        InteractNodes_Install(&fields);
    }
    // Fills a record with fixed amounts so that tests vary only what they check. In the buff that
    // results, StatsType is the source and ApplyTo the kind, while LifeTime decides whether it
    // stays after the node. A null key gives attribute 0.
    static tActionStatsBuffAdd Add(const char* key, uint64_t source, uint8_t applyTo, uint8_t persist) {
        tActionStatsBuffAdd r{};
        r.Attribute = key != nullptr ? StringHash64NoCase(key) : 0;
        r.StatsType = source;
        r.AddBuff = 2.5f;
        r.Range = 4.0f;
        r.Duration = 6.0f;
        r.ApplyTo = applyTo;
        r.LifeTime = persist;
        return r;
    }
};

TEST_F(CreatureModeNodesTest, ABuffIsAddedAtItsKeysPlaceAndTakenBackUnlessItPersists) {
    tActionStatsBuffAdd lasting = Add("Strength", 11, 3, 1);
    Run(lasting, "SCR_StatsBuffAdd");
    ASSERT_EQ(g_handed.buffs.size(), 1u) << "persists after the node";
    // The reference points into the vector and may dangle once another buff is appended, so it is
    // read only up to the next Begin.
    const InteractBuff& b = g_handed.buffs[0];
    EXPECT_EQ(b.target, 42u);
    EXPECT_EQ(b.index, 7);
    EXPECT_EQ(b.source, 11u);
    EXPECT_EQ(b.amount, 2.5f);
    EXPECT_EQ(b.range, 4.0f);
    EXPECT_EQ(b.duration, 6.0f);
    EXPECT_EQ(b.kind, 3);

    // A passing buff of the last attribute, of a kind out of range: gone with its node.
    tActionStatsBuffAdd passing = Add("Speed", 12, 9, 0);
    goScript* node = Begin(passing, "SCR_StatsBuffAdd");
    ASSERT_EQ(g_handed.buffs.size(), 2u);
    EXPECT_EQ(g_handed.buffs[1].index, 127);
    // ApplyTo was 9, which is out of range, and the buff is handed on with kind 0 instead of being
    // dropped.
    EXPECT_EQ(g_handed.buffs[1].kind, 0);
    End(node);
    EXPECT_EQ(g_handed.buffs.size(), 1u);

    // Keys that name no attribute, or none at all, touch nothing.
    for (const char* key : {"Unknown", static_cast<const char*>(nullptr)}) {
        tActionStatsBuffAdd none = Add(key, 1, 1, 0);
        Run(none, "SCR_StatsBuffAdd");
        tActionStatsBuffRemove remove{};
        remove.Attribute = none.Attribute;
        Run(remove, "SCR_StatsBuffRemove");
    }
    EXPECT_EQ(g_handed.buffs.size(), 1u);
    // One removal in all: the stop of the passing buff. The lasting buff asked for none at its
    // stop, and the keys without an attribute were turned away before reaching the table.
    EXPECT_EQ(g_handed.calls, (std::vector<std::string>{"remove 127 12"}));

    // The removal with source 0 takes every source.
    tActionStatsBuffAdd other = Add("Strength", 13, 1, 1);
    Run(other, "SCR_StatsBuffAdd");
    // Target and index match the lasting buff, but source 13 differs from 11, so the new buff
    // stands beside it and does not replace it.
    ASSERT_EQ(g_handed.buffs.size(), 2u);
    tActionStatsBuffRemove all{};
    all.Attribute = StringHash64NoCase("Strength");
    // StatsType was left at 0 in the zeroed record, so sources 11 and 13 go with one call.
    Run(all, "SCR_StatsBuffRemove");
    EXPECT_TRUE(g_handed.buffs.empty());
}

TEST_F(CreatureModeNodesTest, TheAirBitLastsWhileTheNodeRunsAndTheWeaponModePlaysOnce) {
    tActionInteractTagList plain{};
    goScript* air = Begin(plain, "SCR_ForceAirState");
    // 0x81 with bit 2 (0x04) added gives 0x85.
    EXPECT_EQ(g_handed.movementFlags, 0x85);
    Frame();
    End(air);
    EXPECT_EQ(g_handed.movementFlags, 0x81) << "the other bits kept";

    tActionSetWeaponMode mode{};
    mode.WeaponMode = 77;
    mode.Immediate = 1;
    goScript* node = Begin(mode, "SCR_SetWeaponMode");
    Frame();
    End(node);
    // Two frames and a stop have passed, yet there is one entry: the move is played at the start
    // and neither repeated nor undone.
    EXPECT_EQ(g_handed.calls, (std::vector<std::string>{"play 77 now"}));
}

TEST_F(CreatureModeNodesTest, NestedSetInteractNodesHoldTheInteractionAndTheFinishFlagNeedsItsValue) {
    tActionSetInteract finish{};
    finish.Exit = 1;
    // Copied from `finish`, so Exit is still 1. Only the null flag tells the two apart, and it has
    // to keep the value from counting.
    tActionSetInteract unset = finish;
    unset.Exit_IsNull = 1; // the flag is not read
    tActionSetInteract plain{};
    goScript* outer = Begin(plain, "SCR_SetInteract");
    goScript* inner = Begin(finish, "SCR_SetInteract");
    goScript* third = Begin(unset, "SCR_SetInteract");
    // A nested node calls hold again although the interaction is already held, so calls to hold
    // and release come in pairs, one pair per node.
    EXPECT_EQ(g_handed.calls, (std::vector<std::string>{"hold", "hold", "hold"}));
    g_handed.calls.clear();
    End(third);
    End(inner);
    End(outer);
    // Stopped from the inside out. Only the node whose Exit is set and not null releases as
    // finished; the one around it does not take that over.
    EXPECT_EQ(g_handed.calls, (std::vector<std::string>{"release", "release finished", "release"}));
}

TEST_F(CreatureModeNodesTest, TheLuaHookNeedsANameAndTheInteractionsObject) {
    struct Case {
        const char* name;
        uint8_t isNull;
        bool hasObject;
        const char* call; // null: none
    };
    // Seventy characters, longer than the hook name can be carried: the call goes out with the
    // first 63.
    const std::string seventy(70, 'H');
    const std::string called = "hook " + std::string(63, 'H');
    const Case cases[] = {
        {"OnLeverPulled", 0, true, "hook OnLeverPulled"},
        {seventy.c_str(), 0, true, called.c_str()},
        {"OnLeverPulled", 1, true, nullptr},
        {"", 0, true, nullptr},
        {nullptr, 0, true, nullptr},
        {"OnLeverPulled", 0, false, nullptr},
    };
    for (const Case& c : cases) {
        g_handed.calls.clear();
        // The object is switched off before the node starts, because the node looks it up while
        // running. With a valid name and no object there is no call.
        g_handed.hasObject = c.hasObject;
        tActionInteractLuaHook record{};
        record.HookName = c.name;
        record.HookName_IsNull = c.isNull;
        Run(record, "SCR_InteractLuaHook");
        EXPECT_EQ(g_handed.calls, c.call != nullptr ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << (c.name != nullptr ? c.name : "null");
    }
}

// Finish and abort have separate settings, so each pair of types must reach the table with its own
// value of the aborted flag. A null mode leaves the setting as it was, with no call at all.
TEST_F(CreatureModeNodesTest, TheWeaponModeNodesWriteTheInteractionsEndSettings) {
    struct Case {
        const char* type;
        uint8_t modeIsNull;
        const char* call; // null: none
    };
    const Case cases[] = {
        {"SCR_InteractFinishSetWeaponMode", 0, "finish 99"},
        {"SCR_InteractAbortSetWeaponMode", 0, "abort 99"},
        {"SCR_InteractFinishSetWeaponMode", 1, nullptr},
        {"SCR_InteractAbortSetWeaponMode", 1, nullptr},
        {"SCR_InteractFinishKeepWeaponMode", 0, "keep finish"},
        {"SCR_InteractAbortKeepWeaponMode", 0, "keep abort"},
        {"SCR_InteractWeaponThrownDuringInteraction", 0, "thrown"},
        {"SCR_InteractWeaponRecalledDuringInteraction", 0, "recalled"},
    };
    for (const Case& c : cases) {
        g_handed.calls.clear();
        // One record type serves all six node types. Mode is filled in for the keep, thrown and
        // recalled nodes too, and their calls show no trace of it.
        tActionInteractSetWeaponMode record{};
        record.Mode = 99;
        record.Mode_IsNull = c.modeIsNull;
        Run(record, c.type);
        EXPECT_EQ(g_handed.calls, c.call != nullptr ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << c.type << " " << int(c.modeIsNull);
    }
}

TEST_F(CreatureModeNodesTest, TheRestoreFiresOnceAtItsTimeFourFramesEarlyOrAtStop) {
    struct Case {
        float trigger;
        float fireAt; // the clock time of the first frame that fires; NaN: only at Stop
    };
    // NaN compares false with everything, so as a trigger it is never reached while the node runs,
    // and as fireAt it marks a case that fires at the stop.
    const float never = std::numeric_limits<float>::quiet_NaN();
    // Four frames of 1/30 s ahead of a 1 s run: 0.5 fires once the progress reaches 0.3667.
    const Case cases[] = {{0.0f, 0.0f}, {0.5f, 0.4f}, {1.5f, never}, {never, never}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        g_handed.calls.clear();
        // The clock is set back before Begin, because Begin already runs a frame and the previous
        // case left the time at 1.0.
        move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
        tActionInteractRestoreWeaponModeOnExit record{};
        record.Restore = c.trigger;
        goScript* node = Begin(record, "SCR_InteractRestoreWeaponModeOnExit");
        // With trigger 0.5 the threshold is 0.5 - 4/30 = 0.3667, so 0.3 is too early and 0.4
        // fires. Trigger 1.5 would need 1.3667, past the end of the run. Trigger 0 lies below its
        // threshold from the start and fires in the first frame.
        for (float t : {0.0f, 0.3f, 0.4f, 0.7f, 1.0f}) {
            move.clock.time = t;
            Frame();
            const bool fired = !std::isnan(c.fireAt) && t >= c.fireAt;
            EXPECT_EQ(g_handed.calls.size(), fired ? 1u : 0u) << "at " << t;
        }
        End(node);
        // A node that has already fired adds nothing at its stop, and one that has not fires
        // there. Both ways end with a single call.
        EXPECT_EQ(g_handed.calls, (std::vector<std::string>{"done"})) << "once, at Stop when its time never came";
    }
}

// One joint whose rest local matrix is a quarter turn about y with a translation.
struct Joint {
    Mat44 local;
    // Every matrix the node sets, in order, so the index in the list is the tick that wrote it.
    std::vector<Mat44> written;
};
Joint g_joint;

class ScaleCollisionTest : public CreatureModeNodesTest {
protected:
    void SetUp() override {
        CreatureModeNodesTest::SetUp();
        g_joint = Joint{};
        g_joint.local = Mat44_Identity();
        // Rows hold the joint's axes and the last row its translation. With x turned onto -z and z
        // onto x, a node that rebuilt the matrix from the scale alone would lose the turn and be
        // caught.
        g_joint.local.r[0] = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
        g_joint.local.r[2] = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
        g_joint.local.r[3] = Vec4_Set(0.5f, 1.0f, 2.0f, 1.0f);
        InteractNodeFields fields = InteractNodes();
        // An eighth of a second is exact in binary, so a phase of 0.5 s takes exactly four ticks
        // with no rounding at its border.
        fields.timeStep = [](goSoldier*) { return 0.125f; };
        // Only creature 42 with hash 9 has the joint. Any other hash answers -1, which the
        // missing-joint test relies on.
        fields.findJoint = [](uint64_t id, uint64_t hash) { return id == 42 && hash == 9 ? 3 : -1; };
        fields.jointLocal = [](uint64_t, int32_t, Mat44* out) {
            *out = g_joint.local;
            return true;
        };
        fields.setJointLocal = [](uint64_t, int32_t joint, const Mat44& m) {
            EXPECT_EQ(joint, 3);
            g_joint.written.push_back(m);
        };
        InteractNodes_Install(&fields);
    }
    // The scale grows from 1 to 3, holds at 3 and shrinks to 2. Three distinct values let a test
    // tell from a number alone which phase wrote it. `phase` is the length in seconds.
    static tActionScaleCollision Scale(float phase, uint8_t ease) {
        tActionScaleCollision r{};
        r.ScaleJointName = 9;
        r.StartScale = 1.0f;
        r.HoldScale = 3.0f;
        r.EndScale = 2.0f;
        r.TimeToHold = phase;
        r.EaseType = ease;
        return r;
    }
    // The scales written, read off the x row.
    static std::vector<float> Scales() {
        // The rest x row is (0, 0, -1), so under a uniform scale s it becomes (0, 0, -s), and
        // negating its z gives s back.
        std::vector<float> out;
        for (const Mat44& m : g_joint.written) out.push_back(-Vec4_GetZ(m.r[0]));
        return out;
    }
};

TEST_F(ScaleCollisionTest, APhaseOfZeroPassesEachPhaseInOneTickAndTheEndKeepsTheEndScale) {
    tActionScaleCollision record = Scale(0.0f, 0);
    goScript* node = Begin(record, "SCR_ScaleCollision");
    for (int i = 0; i < 3; ++i) Frame();
    End(node);
    const std::vector<float> scales = Scales();
    // Begin ran one frame and the loop three more, which makes at least four writes before the one
    // at the stop.
    ASSERT_GE(scales.size(), 4u);
    // Grow and hold reach 3 at once, shrink and done give 2, and the end writes 2.
    EXPECT_FLOAT_EQ(scales[0], 3.0f);
    EXPECT_FLOAT_EQ(scales[1], 3.0f);
    EXPECT_FLOAT_EQ(scales[2], 2.0f);
    EXPECT_FLOAT_EQ(scales.back(), 2.0f);
    // The rest rotation and translation are kept under the scale.
    const Mat44& last = g_joint.written.back();
    // The z row carries the scale in x and the y row in y: all axes are scaled alike. The
    // translation keeps 0.5 and 2, so the scale applies to the axes and does not move the joint.
    EXPECT_FLOAT_EQ(Vec4_GetX(last.r[2]), 2.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(last.r[1]), 2.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(last.r[3]), 0.5f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(last.r[3]), 2.0f);
}

TEST_F(ScaleCollisionTest, EasingModesShapeTheGrowthAndTheShrink) {
    // Phases of 0.5 s at 0.125 s a tick: the first tick of the growth is at d = 0.25, and the
    // first tick of the shrink (the ninth) too.
    const float eased = ScaleCollision_Ease(0.25f);
    // The curve has to start at 0 and end at 1, or the scale would jump where one phase passes
    // into the next.
    EXPECT_FLOAT_EQ(ScaleCollision_Ease(0.0f), 0.0f);
    EXPECT_NEAR(ScaleCollision_Ease(1.0f), 1.0f, 1e-6f);
    struct Case {
        uint8_t ease;
        float grow, shrink;
    };
    const Case cases[] = {
        {0, 1.0f + 2.0f * 0.25f, 3.0f - 0.25f},
        {1, 1.0f + 2.0f * eased, 3.0f - 0.25f},
        {2, 1.0f + 2.0f * 0.25f, 3.0f - eased},
        {3, 1.0f + 2.0f * eased, 3.0f - eased},
        {200, 1.0f + 2.0f * 0.25f, 3.0f - 0.25f},
    };
    // Linear growth at a quarter is 1 + 2 * 0.25 = 1.5, and linear shrink from 3 to 2 is 3 - 0.25
    // = 2.75. Mode 1 eases the growth, 2 the shrink and 3 both; 200 gives the same linear pair as
    // 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.ease));
        g_joint.written.clear();
        tActionScaleCollision record = Scale(0.5f, c.ease);
        goScript* node = Begin(record, "SCR_ScaleCollision");
        for (int i = 0; i < 12; ++i) Frame();
        // Read before End, because the stop writes the end scale once more.
        const std::vector<float> scales = Scales();
        End(node);
        ASSERT_GE(scales.size(), 9u);
        EXPECT_NEAR(scales[0], c.grow, 1e-5f);
        // Ticks 1 to 4 grow and 5 to 8 hold, so the ninth tick, index 8, is the first of the
        // shrink.
        EXPECT_NEAR(scales[8], c.shrink, 1e-5f);
    }
}

TEST_F(ScaleCollisionTest, AMissingJointDoesNothing) {
    tActionScaleCollision record = Scale(0.1f, 0);
    record.ScaleJointName = 10;
    goScript* node = Begin(record, "SCR_ScaleCollision");
    Frame();
    End(node);
    EXPECT_TRUE(g_joint.written.empty());
}

// Holds the slot and the flag byte that the nodes write through pointers, and a log of the calls
// they make.
struct Hud {
    HudFlashSlot slot{0, 0, 0, 32};
    // Bits 0 and 1 both start set, so clearing the wrong one, or both, would show.
    uint8_t bars = 3;
    bool resetting = false;
    std::vector<std::string> hooks;
};
Hud g_hud;

class HudNodesTest : public InteractNodesTest {
protected:
    void SetUp() override {
        InteractNodesTest::SetUp();
        g_hud = Hud{};
        InteractNodeFields fields = InteractNodes();
        fields.flashSlot = [](goSoldier*) { return &g_hud.slot; };
        fields.playerBarFlags = [] { return &g_hud.bars; };
        // Logged as six digits: the state first, then the five element flags in order.
        fields.forceHudState = [](bool state, const bool e[5]) {
            std::string call = state ? "1" : "0";
            for (int i = 0; i < 5; ++i) call += e[i] ? "1" : "0";
            g_hud.hooks.push_back(call);
        };
        fields.gameResetting = [] { return g_hud.resetting; };
        fields.markerEntry = [](goSoldier*, bool add, uint64_t key, uint64_t joint) {
            g_hud.hooks.push_back((add ? "add " : "remove ") + std::to_string(key) + " " + std::to_string(joint));
        };
        fields.markerSlots = [](goSoldier*, int32_t action, const uint64_t* keys, int32_t count) {
            std::string call = "slots " + std::to_string(action);
            for (int32_t i = 0; i < count; ++i) call += " " + std::to_string(keys[i]);
            g_hud.hooks.push_back(call);
        };
        InteractNodes_Install(&fields);
    }
};

TEST_F(HudNodesTest, TheFlashSpriteFillsItsSlotWhileItRunsAndTheBarsHideOnlyWhileExecuting) {
    tActionFlashSprite flash{};
    flash.Name = 555;
    goScript* node = Begin(flash, "SCR_FlashSprite");
    EXPECT_EQ(g_hud.slot.sprite, 555u);
    // The node fills in the sprite and leaves the slot's idle value as it found it.
    EXPECT_EQ(g_hud.slot.idle, 32);
    End(node);
    EXPECT_EQ(g_hud.slot.sprite, 0u) << "reset at its stop";

    tActionInteractTagList plain{};
    goScript* bars = Begin(plain, "SCR_NoPlayerBars");
    Frame();
    // Checked before End, while the node is still executing.
    EXPECT_EQ(g_hud.bars, 2) << "bit 0 cleared, the script's bit 1 kept";
    End(bars);
}

TEST_F(HudNodesTest, TheForcedHudStateIsUndoneAtStopUnlessTheGameIsQuitting) {
    tActionForceHUDState record{};
    record.ForceOn = 1;
    record.HudElements = 0b10101 | 0xE0; // the bits past 4 are not read
    End(Begin(record, "SCR_ForceHUDState"));
    // 0b10101 selects elements 0, 2 and 4, so the start logs state 1 followed by 10101. The stop
    // repeats the same flags with the state turned to 0; the three high bits leave no trace.
    EXPECT_EQ(g_hud.hooks, (std::vector<std::string>{"110101", "010101"})) << "the five flags unchanged";

    g_hud.hooks.clear();
    goScript* node = Begin(record, "SCR_ForceHUDState");
    // The flag is raised between start and stop, so the node has to ask for it at its stop and
    // cannot rely on what it saw at the start.
    g_hud.resetting = true;
    End(node);
    EXPECT_EQ(g_hud.hooks, (std::vector<std::string>{"110101"})) << "no call while quitting";
}

TEST_F(HudNodesTest, TheMarkerNodesActOnceAndFinish) {
    tActionMPIcon add{};
    add.TweakName = 7;
    add.JointName = 8;
    goScript* node = Begin(add, "SCR_MPIcon");
    Frame();
    End(node);
    tActionMPIcon remove = add;
    // The zeroed Action of the first record added the marker; 4 takes it away, with the same key
    // and joint.
    remove.Action = 4;
    End(Begin(remove, "SCR_MPIcon"));

    const uint64_t listed[] = {11, 12};
    struct Case {
        uint8_t action;
        int32_t count;
        const char* call; // null: none
    };
    const Case cases[] = {
        {0, 2, "slots 0 11 12"},
        {0, 0, "slots 0"},
        {1, 2, "slots 1 11 12"},
        {2, 2, nullptr},
        {0, -5, "slots 0"},
    };
    EXPECT_EQ(g_hud.hooks, (std::vector<std::string>{"add 7 8", "remove 7 8"})) << "once each";
    // Actions 0 and 1 reach the table and 2 makes no call. An empty list is still handed on with
    // no keys, and a count of -5 comes out the same way.
    for (const Case& c : cases) {
        g_hud.hooks.clear();
        tActionMPIconSlotVis vis{};
        vis.Action = c.action;
        vis.SlotsList = listed;
        vis.SlotsCount = c.count;
        goScript* slots = Begin(vis, "SCR_MPIconSlotVis");
        Frame();
        End(slots);
        EXPECT_EQ(g_hud.hooks, c.call != nullptr ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << int(c.action) << " " << c.count;
    }
}

TEST(LerpToJointBlend, TheWindowHasAFloorAndTheBlendEndIsClampedIntoTheAction) {
    struct Case {
        float p, s, e, h, expected;
    };
    const Case cases[] = {
        {0.25f, 0.0f, 1.0f, 0.5f, 0.5f},      // halfway to the blend end: smoothstep(0.5)
        {0.75f, 0.0f, 1.0f, 0.5f, 1.0f},      // past it
        {0.3f, 0.2f, 1.0f, 0.1f, 1.0f},       // a blend end below the start: w = 0.001, a snap
        {0.2f, 0.2f, 1.0f, 0.1f, 0.0f},       // not yet past the start
        {0.5f, 0.0f, 0.5f, 2.0f, 1.0f},       // a blend end past the action end: the action end
        {0.25f, 0.0f, 0.5f, 2.0f, 0.5f},
    };
    // The blend end h is first limited to the action end e, then the window is h - s but at least
    // 0.001, and the clamped share (p - s) / window goes through smoothstep. For 0.25, 0, 0.5, 2
    // the end becomes 0.5, the share 0.5 and the result 0.5.
    for (const Case& c : cases)
        EXPECT_NEAR(LerpToJoint_Blend(c.p, c.s, c.e, c.h), c.expected, 1e-5f) << c.p << " " << c.s << " " << c.h;
}

struct Carried {
    Mat44 world = Mat44_Identity();
    Mat44 joint = Mat44_Identity();
    int hides = 0;
    int detaches = 0;
    // The object's bodies in the simulation, handles 11 up; the handles handed back, per call.
    int bodiesInWorld = 2;
    // One entry per call, so a test can tell a single hand-back of two bodies from two calls with
    // one body each.
    std::vector<std::vector<uint64_t>> handedBack;
    bool objectPresent = true;
    bool interacting = true;
};
// The id under which the carried object is remembered. It differs from the creature ids used here,
// so resolveObject can tell them apart.
constexpr uint64_t kCarriedId = 77;
Carried g_carried;

class LerpToJointTest : public CreatureModeNodesTest {
protected:
    // The table models an object with bodies in and out of the simulation: detachBodies lowers the
    // count, reactivateBodies raises it, and objectPresent and interacting let a test end things
    // in any order.
    void SetUp() override {
        CreatureModeNodesTest::SetUp();
        g_carried = Carried{};
        // The joint: a quarter turn about y, at (10, 0, 0); the object starts at the origin.
        g_carried.joint.r[0] = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
        g_carried.joint.r[2] = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
        g_carried.joint.r[3] = Vec4_Set(10.0f, 0.0f, 0.0f, 1.0f);
        InteractNodeFields fields = InteractNodes();
        fields.creatureJoint = [](goSoldier*, uint64_t hash) { return hash == 1 ? 4 : -1; };
        fields.creatureJointWorld = [](goSoldier*, int32_t, Mat44* out) {
            *out = g_carried.joint;
            return true;
        };
        // No joint of the object is ever found, so these tests move the object as a whole.
        fields.objectJoint = [](goGameObject*, uint64_t) { return -1; };
        fields.objectWorld = [](goGameObject*, Mat44* out) {
            *out = g_carried.world;
            return true;
        };
        fields.setObjectWorld = [](goGameObject*, const Mat44& m) { g_carried.world = m; };
        // Handles are numbered from 11 in each call, so a second take yields 11 again. That lets a
        // test check that a handle already held is not stored twice.
        fields.detachBodies = [](goGameObject*, int32_t, uint64_t* bodies, int32_t capacity) {
            ++g_carried.detaches;
            // Bodies already out are not in the simulation to be taken again.
            const int32_t n = std::min(capacity, g_carried.bodiesInWorld);
            for (int32_t i = 0; i < n; ++i) bodies[i] = 11 + uint64_t(i);
            g_carried.bodiesInWorld -= n;
            return n;
        };
        fields.reactivateBodies = [](goGameObject* object, const uint64_t* bodies, int32_t count) {
            EXPECT_EQ(object, reinterpret_cast<goGameObject*>(&g_handed));
            g_carried.handedBack.emplace_back(bodies, bodies + count);
            g_carried.bodiesInWorld += count;
        };
        fields.idOfObject = [](const goGameObject* o) {
            return o == reinterpret_cast<goGameObject*>(&g_handed) ? kCarriedId : 0;
        };
        // The object and the creatures are both looked up here. A creature whose id has been
        // changed is no longer found under the old one, which is how a test makes a creature go.
        fields.resolveObject = [](uint64_t id) -> goGameObject* {
            if (id == kCarriedId) return g_carried.objectPresent ? reinterpret_cast<goGameObject*>(&g_handed) : nullptr;
            for (Creature& c : scripttest::World::Get().creatures)
                if (c.id == id) return reinterpret_cast<goGameObject*>(&c);
            return nullptr;
        };
        fields.isInteracting = [](goSoldier*) { return g_carried.interacting; };
        fields.hideObject = [](goGameObject*) { ++g_carried.hides; };
        InteractNodes_Install(&fields);
        // The records are program-wide, and Clear drops them without calling reactivateBodies.
        SuspendedBodies_Clear();
    }
    // The records are dropped before the base deactivates leftover nodes, whose stops would
    // otherwise look at them and might hand bodies back.
    void TearDown() override {
        SuspendedBodies_Clear();
        CreatureModeNodesTest::TearDown();
    }
    // The smallest record that carries the object: creature joint 1, no arrival time and no object
    // joints. The null flags matter, because a zero in those fields would otherwise count as a
    // value.
    static tActionInteractLerpToJoint Plain() {
        tActionInteractLerpToJoint record{};
        record.Arrive_IsNull = 1;
        record.CreatureJoint = 1;
        record.InteractJoint_IsNull = 1;
        record.InteractPhysicsObjectJoint_IsNull = 1;
        return record;
    }
};

TEST_F(LerpToJointTest, TheObjectReachesTheJointAtTheBlendEndAndHidesOncePastTheAction) {
    tActionInteractLerpToJoint record{};
    record.Arrive_IsNull = 1; // the action end (0.5 of the run) is the blend's end
    record.CreatureJoint = 1;
    record.InteractJoint_IsNull = 1;
    record.InteractPhysicsObjectJoint_IsNull = 1;
    record.HideOnFinish = 1;
    move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    goScript* node = Begin(record, "SCR_InteractLerpToJoint", 0.5f);
    // Begin's frame took the bodies out already, before the object is moved.
    EXPECT_EQ(g_carried.detaches, 1);
    move.clock.time = 0.25f;
    Frame();
    // The blend runs from 0 to the action end at 0.5, so 0.25 is a share of 0.5. Smoothstep gives
    // 0.5 there, and the object is at 5 on its way from 0 to 10.
    EXPECT_NEAR(Vec4_GetX(g_carried.world.r[3]), 5.0f, 1e-4f) << "halfway: smoothstep(0.5)";
    EXPECT_EQ(g_carried.hides, 0);
    move.clock.time = 0.5f;
    Frame();
    EXPECT_NEAR(Vec4_GetX(g_carried.world.r[3]), 10.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(g_carried.world.r[0]), -1.0f, 1e-4f) << "the joint's orientation reached";
    EXPECT_NEAR(Vec4_GetX(g_carried.world.r[2]), 1.0f, 1e-4f);
    // At exactly 0.5 the object has arrived but is still shown; hiding needs a time beyond the
    // action end.
    EXPECT_EQ(g_carried.hides, 0) << "not past the action end yet";
    // Two frames past the end, so a node that hid the object on each of them would count 2.
    for (float t : {0.6f, 0.8f}) {
        move.clock.time = t;
        Frame();
    }
    EXPECT_EQ(g_carried.hides, 1) << "once";
    End(node);

    // Without an interacted object nothing moves or hides.
    g_handed.hasObject = false;
    g_carried = Carried{};
    node = Begin(record, "SCR_InteractLerpToJoint", 0.5f);
    move.clock.time = 0.9f;
    Frame();
    End(node);
    EXPECT_EQ(g_carried.detaches + g_carried.hides, 0);
}

// Every way the interaction of the creature whose object the node lifted may go: the bodies it
// took out come back once when the interaction is aborted (or went without an end), never when
// it finished.
TEST_F(LerpToJointTest, TheBodiesTakenOutComeBackOnceWhenTheInteractionIsAborted) {
    // Each case is a list of these events, played in order after the node has taken two bodies.
    // Trailing aborts probe that a closed record gives nothing back a second time.
    enum Step { kStop, kAbort, kFinish, kVanish, kObjectGone, kAgain };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int handedBack; // calls, each with both bodies
    };
    const Case cases[] = {
        {"aborted while the node runs, then the node stops", {kAbort, kStop, kAbort}, 1},
        {"the node stops first, the abort comes later", {kStop, kAbort, kAbort}, 1},
        {"finished: the bodies stay out", {kFinish, kStop, kAbort}, 0},
        {"the interaction went without an end: the node's stop hands them back", {kVanish, kStop, kAbort}, 1},
        {"the object went before the abort", {kObjectGone, kAbort}, 0},
        {"a second lerp of the same object counts its bodies once", {kAgain, kStop, kAbort}, 1},
    };
    const uint64_t creatureId = self->id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record of the case before must be gone first, or the new take would find the same
        // object already held.
        SuspendedBodies_Clear();
        g_carried = Carried{};
        tActionInteractLerpToJoint record = Plain();
        move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
        goScript* node = Begin(record, "SCR_InteractLerpToJoint");
        EXPECT_EQ(SuspendedBodies_Count(creatureId), 2);
        for (Step step : c.steps) {
            // The pointer is nulled as the node is stopped, so the End after the loop acts only in
            // cases that never stop it themselves.
            if (step == kStop) End(std::exchange(node, nullptr));
            if (step == kAbort || step == kFinish) SuspendedBodies_InteractionEnded(creatureId, step == kAbort);
            // Only the flag changes, with no end reported. The record is noticed at the node's
            // next stop, which finds the creature not interacting, and the abort after it finds
            // nothing left.
            if (step == kVanish) g_carried.interacting = false;
            if (step == kObjectGone) g_carried.objectPresent = false;
            if (step == kAgain) {
                // One body is available again and detachBodies names it 11, which the record
                // already holds. Counting it anew would give 3 and hand the same body back twice.
                g_carried.bodiesInWorld = 1; // one came back by other means meanwhile
                End(Begin(record, "SCR_InteractLerpToJoint"));
                EXPECT_EQ(SuspendedBodies_Count(creatureId), 2) << "handle 11 again is not a third body";
            }
        }
        End(node);
        // Both counts matter: a finished interaction and a vanished object give no call, yet their
        // records have to be closed as well.
        ASSERT_EQ(int(g_carried.handedBack.size()), c.handedBack);
        if (c.handedBack > 0) EXPECT_EQ(g_carried.handedBack[0], (std::vector<uint64_t>{11, 12}));
        EXPECT_EQ(SuspendedBodies_Count(creatureId), 0) << "the record is closed";
    }
}

TEST_F(LerpToJointTest, NoMoreBodiesAreTakenOutThanCanBeHandedBack) {
    // One record's worth: the rest stay in the simulation.
    g_carried.bodiesInWorld = kSuspendedBodiesPerRecord + 3;
    tActionInteractLerpToJoint record = Plain();
    End(Begin(record, "SCR_InteractLerpToJoint"));
    // Of 19 bodies the record holds 16, and the node passes no larger capacity to detachBodies, so
    // 3 are never touched. The node has stopped, but the interaction goes on, so the record stays.
    EXPECT_EQ(SuspendedBodies_Count(self->id), kSuspendedBodiesPerRecord);
    EXPECT_EQ(g_carried.bodiesInWorld, 3);
    SuspendedBodies_InteractionEnded(self->id, true);
    EXPECT_EQ(g_carried.bodiesInWorld, kSuspendedBodiesPerRecord + 3);

    // Every record taken by a live creature: a further creature's object keeps its bodies, until
    // a creature that went frees its record (its bodies go back).
    std::vector<Creature*> others;
    // Records are kept per creature, so these creatures can all hold the same object token. Two
    // fresh bodies are supplied in each round because the take before used them up.
    for (int32_t i = 0; i < kSuspendedBodyRecords; ++i) {
        others.push_back(&MakeCreature(1000 + uint64_t(i)));
        g_carried.bodiesInWorld = 2;
        SuspendedBodies_Take(reinterpret_cast<goSoldier*>(others.back()), reinterpret_cast<goGameObject*>(&g_handed), -1);
    }
    g_carried.bodiesInWorld = 2;
    g_carried.handedBack.clear();
    End(Begin(record, "SCR_InteractLerpToJoint"));
    EXPECT_EQ(SuspendedBodies_Count(self->id), 0);
    // A free record has to be found before anything is detached: a body taken out without one
    // could not be handed back.
    EXPECT_EQ(g_carried.bodiesInWorld, 2) << "nothing taken that no record holds";
    others.front()->id = 999999; // that creature's object went
    // With none in the simulation, the node can get two bodies only if the purge hands back the
    // old ones first. A count of 2 below therefore proves the order: purge, then take.
    g_carried.bodiesInWorld = 0; // all one object here: its two bodies come back, then this node takes them
    End(Begin(record, "SCR_InteractLerpToJoint"));
    EXPECT_EQ(SuspendedBodies_Count(self->id), 2);
    EXPECT_EQ(g_carried.handedBack.size(), 1u) << "the gone creature's bodies went back";
}

// The flashlight over a scripted beam: objects are tokens with ids, the cast answers from a
// list of hits, the posted events are recorded.
struct Beam {
    struct Answer {
        bool hit;
        int object; // index into objects, -1: a hit carrying no object
    };
    struct Posted {
        uint16_t event;
        goGameObject* target;
        // Lets EXPECT_EQ compare whole lists of events, target included.
        bool operator==(const Posted&) const = default;
    };
    // Only the addresses of these bytes are used: each is a distinct object that nothing reads.
    unsigned char tokens[4] = {};
    goGameObject* Object(int i) { return i >= 0 ? reinterpret_cast<goGameObject*>(&tokens[i]) : nullptr; }
    goGameObject* Light() { return reinterpret_cast<goGameObject*>(&lightToken); }
    unsigned char lightToken = 0;
    uint64_t lightName = 0;
    // An object missing from the map has id 0, meaning none. The light starts out that way.
    std::map<const goGameObject*, uint64_t> ids;
    // Ids that no longer resolve. The object stays in `ids`, so it keeps its id while a lookup by
    // that id fails.
    std::vector<uint64_t> gone;
    Answer answer{false, -1};
    std::vector<Posted> posted;
    std::vector<goGameObject*> senders;
    float from[4] = {}, to[4] = {};
    int registered = 0;
};
Beam g_beam;

class FlashlightTest : public InteractNodesTest {
protected:
    void SetUp() override {
        InteractNodesTest::SetUp();
        g_beam = Beam{};
        g_beam.lightName = StringHash64NoCase("Lantern");
        for (int i = 0; i < 4; ++i) g_beam.ids[g_beam.Object(i)] = 100 + uint64_t(i);
        InteractNodeFields fields = InteractNodes();
        fields.findCarried = [](goSoldier*, uint64_t hash) {
            return hash == g_beam.lightName ? g_beam.Light() : nullptr;
        };
        fields.registerObject = [](goGameObject* object) {
            ++g_beam.registered;
            g_beam.ids[object] = 7;
        };
        fields.idOfObject = [](const goGameObject* object) {
            auto it = g_beam.ids.find(object);
            return it != g_beam.ids.end() ? it->second : uint64_t(0);
        };
        // The list of gone ids is checked first, since the map would still find the object.
        fields.resolveObject = [](uint64_t id) -> goGameObject* {
            for (uint64_t g : g_beam.gone)
                if (g == id) return nullptr;
            for (auto& [object, known] : g_beam.ids)
                if (known == id) return const_cast<goGameObject*>(object);
            return nullptr;
        };
        fields.objectWorld = [](goGameObject*, Mat44* out) {
            // Rotated a quarter turn about y and placed at (1, 2, 3): forward (-z) is -x.
            *out = Mat44_Identity();
            out->r[0] = Vec4_Set(0, 0, -1, 0);
            out->r[2] = Vec4_Set(1, 0, 0, 0);
            out->r[3] = Vec4_Set(1, 2, 3, 1);
            return true;
        };
        // Stores both ends of the beam for the test to check. An answer can be a hit and still
        // give a null object, which differs from no hit at all.
        fields.castBeam = [](const float from[4], const float to[4], goGameObject** hitObject) {
            std::memcpy(g_beam.from, from, sizeof g_beam.from);
            std::memcpy(g_beam.to, to, sizeof g_beam.to);
            *hitObject = g_beam.Object(g_beam.answer.object);
            return g_beam.answer.hit;
        };
        fields.postObjectEvent = [](uint16_t event, goGameObject* sender, goGameObject* target) {
            g_beam.posted.push_back({event, target});
            g_beam.senders.push_back(sender);
        };
        InteractNodes_Install(&fields);
    }
    goScript* Start(const char* light = "Lantern") {
        // The record is a member and not a local because the node keeps a pointer to it after
        // Start returns. Resetting it is fine only once the previous node has been stopped.
        record = {};
        record.Glimway = StringHash64NoCase(light);
        return Begin(record, "SCR_GlimwayFlashlight");
    }
    // One tick with the beam's answer; the events it posted.
    std::vector<Beam::Posted> Tick(bool hit, int object) {
        g_beam.answer = {hit, object};
        // Cleared before the frame, so the list returned holds this tick alone. The senders are
        // left to pile up for a check over the whole run.
        g_beam.posted.clear();
        Frame();
        return g_beam.posted;
    }
    tActionGlimwayFlashlight record{};
};

TEST_F(FlashlightTest, TheBeamReportsEachObjectItEntersAndLeaves) {
    goScript* node = Start();
    EXPECT_EQ(g_beam.registered, 1) << "the light had no id: it is entered in a pool";
    EXPECT_FLOAT_EQ(g_beam.from[0], 1.0f);
    // The light stands at x = 1 and its forward is -x, so the far end is 1 - 100 = -99, with y and
    // z unchanged.
    EXPECT_FLOAT_EQ(g_beam.to[0], -99.0f) << "100 units along the light's -z";
    EXPECT_FLOAT_EQ(g_beam.to[1], 2.0f);
    EXPECT_FLOAT_EQ(g_beam.to[2], 3.0f);

    using P = Beam::Posted;
    goGameObject* a = g_beam.Object(0);
    goGameObject* b = g_beam.Object(1);
    const struct {
        bool hit;
        int object;
        std::vector<P> events;
        const char* why;
    } steps[] = {
        {true, 0, {{kFlashlightEnterEvent, a}}, "enter A"},
        {true, 0, {}, "the same object: nothing"},
        {true, 1, {{kFlashlightExitEvent, a}, {kFlashlightEnterEvent, b}}, "A to B in one tick: exit first"},
        {true, -1, {{kFlashlightExitEvent, b}, {kFlashlightEnterEvent, nullptr}}, "a hit without an object"},
        {true, -1, {}, "still nothing to light"},
        {false, -1, {}, "no hit with nothing lit"},
        {true, 2, {{kFlashlightEnterEvent, g_beam.Object(2)}}, "enter C"},
        {false, -1, {{kFlashlightExitEvent, g_beam.Object(2)}}, "the beam hits nothing"},
    };
    // The steps form one sequence: what a step expects depends on the object the one before left
    // lit, so they cannot be reordered singly.
    for (const auto& step : steps) EXPECT_EQ(Tick(step.hit, step.object), step.events) << step.why;
    for (goGameObject* sender : g_beam.senders) EXPECT_EQ(sender, g_beam.Light()) << "events ride on the light";

    // A lit object that has gone gets no exit, neither on a change nor at the end.
    EXPECT_EQ(Tick(true, 0), (std::vector<P>{{kFlashlightEnterEvent, a}}));
    // Id 100 is A, the object now lit. The beam moves to B next, and B's enter comes without an
    // exit for A because A no longer resolves.
    g_beam.gone = {100};
    EXPECT_EQ(Tick(true, 1), (std::vector<P>{{kFlashlightEnterEvent, b}}));
    g_beam.posted.clear();
    End(node);
    EXPECT_EQ(g_beam.posted, (std::vector<P>{{kFlashlightExitEvent, b}})) << "the target still lit at the end";

    node = Start();
    // The answer of the last tick still stands, so B may already be lit by the frame inside Start.
    // What counts is that B is lit before its id is taken away.
    Tick(true, 1);
    g_beam.gone = {101};
    g_beam.posted.clear();
    End(node);
    EXPECT_TRUE(g_beam.posted.empty()) << "a gone target gets no exit at the end";
}

TEST_F(FlashlightTest, WithoutItsLightTheNodeDoesNothing) {
    // No object is carried under this name, so the node has neither a beam to cast nor a sender
    // for events.
    goScript* node = Start("Torch");
    EXPECT_EQ(Tick(true, 0), std::vector<Beam::Posted>{});
    End(node);
    EXPECT_EQ(g_beam.registered, 0);
    EXPECT_TRUE(g_beam.posted.empty());

    g_beam.ids[g_beam.Light()] = 55; // a light with an id is not entered again
    node = Start();
    End(node);
    EXPECT_EQ(g_beam.registered, 0);
}

TEST(FlashlightFilter, PhysicsOrCollisionClientsWithTheFlagLetTheBeamThrough) {
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    // The diagonal of the 3 by 3 rotation is set to 1, which makes the placement an identity and
    // not a zero matrix.
    record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
    const auto parm = [](int32_t type) {
        svrClientParm p{};
        p.typeWord = uint32_t(type);
        return p;
    };
    const struct {
        int32_t type;
        uint8_t flags;
        bool through;
    } cases[] = {
        {15, kFlashlightPassThrough, true}, {16, kFlashlightPassThrough, true},
        {16, uint8_t(0x40), false}, {14, kFlashlightPassThrough, false},
        {17, kFlashlightPassThrough, false},
    };
    for (const auto& c : cases) {
        goGameObject object(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
        // The first client is always of type 15 without the flag, which by itself must not let the
        // beam through. It also makes the search go past a client that does not qualify.
        const svrClientParm plainParm = parm(15), flaggedParm = parm(c.type);
        goClient plain(&plainParm, &object);
        goClient flagged(&flaggedParm, &object);
        flagged.stateFlags |= c.flags;
        // Type and flag have to meet in the same client: types 15 and 16 pass with the flag, 14
        // and 17 fail despite it, and 16 fails with bit 0x40 alone.
        EXPECT_EQ(GlimwayFlashlight_PassesThrough(&object), c.through) << c.type << " " << int(c.flags);
    }
    // A hit may carry no object, so the filter has to answer for null, and it does not let the
    // beam through.
    EXPECT_FALSE(GlimwayFlashlight_PassesThrough(nullptr));
}

} // namespace
