// The level-entity module: the registry's probe order, the clock and the pending passes, the
// clock block, properties read as level script with their overrides, the marker test, the code
// scans, events through the refractory gate into delayed responses, names and lookups.
#include "script/entity/tests/entity_world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace entity_test;

// Reads a level variable as level script would, by name hash and in the context of the given
// entity. An undeclared name gives -999, so a failed lookup cannot be mistaken for a counter at 0.
int32_t LevelInt(EntityClient* entity, const char* name) {
    sliContext context{0, Entity_GetWadContext(entity)};
    uint64_t value = 0;
    const int32_t type = LevelDataModule_Instance().GetVariable(&context, VarHash(name), &value, 0);
    return type == kSliNotHandled ? -999 : static_cast<int32_t>(value);
}

/// "Var0": declares an int and sets it to `initial`.
Routine DeclareInt(const char* name, int32_t initial) {
    // Pushes the initial value, stores it under scope 1 and then appends the declaration of one
    // int with that name.
    Routine r;
    r.i(initial).var(op::SaveVarInt, 1, VarHash(name));
    return Declare(r, kSliInt, 1, name);
}
/// "Execute": adds one to a level int.
Routine AddOne(const char* name) {
    // Works on the script's stack: push the variable, push 1, add, store back. A counter at 4
    // becomes 5 with each run.
    Routine r;
    r.var(op::PushVarInt, 1, VarHash(name)).i(1).op(op::AddInt).var(op::SaveVarInt, 1, VarHash(name));
    return r.op(op::Exit);
}

// No members of its own; the tests use the server and the state of the shared world directly and
// set clocks and steps themselves.
class EntitySystem : public EntityWorld {};

// Places three entities under one type and key, so that each insert after the first has to probe
// on, and then tells removed slots from empty ones.
TEST_F(EntitySystem, RegistryProbesInOrderSkipsRemovedSlotsStopsAtEmptyOnes) {
    EntityContext* context = MakeContext();
    EntitySpec plain;
    plain.kind = kEntity_Unused; // unregistered: the test registers by hand
    EntityClient* a = Make(context, plain);
    EntityClient* b = Make(context, plain);
    EntityClient* c = Make(context, plain);
    const int32_t home = EntityRegistry_HomeSlot(4, 500);
    // Worked through: 68 + 3500 = 3568, and 3568 % 997 = 577. The three entities therefore land in
    // slots 577, 578 and 579.
    EXPECT_EQ(home, (4 * 17 + 500 * 7) % 997);
    // The remainder in C++ keeps the sign: for -500 it is -3432 % 997 = -441, which has to be
    // lifted to 556. The two extremes would overflow in 32 bits, so the expected value is worked
    // out in 64.
    for (int32_t key : {-1, -500, INT32_MIN, INT32_MAX}) {
        const int32_t slot = EntityRegistry_HomeSlot(4, key);
        EXPECT_GE(slot, 0);
        EXPECT_LT(slot, kEntityRegistrySlots);
        EXPECT_EQ(slot, int32_t(((int64_t{4} * 17 + int64_t{key} * 7) % 997 + 997) % 997));
    }
    ASSERT_TRUE(EntityRegistry_Insert(server, a, 4, 500));
    ASSERT_TRUE(EntityRegistry_Insert(server, b, 4, 500));
    ASSERT_TRUE(EntityRegistry_Insert(server, c, 4, 500));
    EXPECT_EQ(a->registrySlot, &server->registry[home]);
    EXPECT_EQ(b->registrySlot, &server->registry[(home + 1) % 997]);
    // Collects every match. The cursor carries the position from one call to the next, so each
    // search needs a new one.
    auto all = [&] {
        std::vector<EntityClient*> found;
        EntityRegistryCursor cursor;
        while (EntityClient* e = EntityRegistry_FindNext(server, 4, 500, &cursor)) found.push_back(e);
        return found;
    };
    EXPECT_EQ(all(), (std::vector<EntityClient*>{a, b, c}));
    EntityRegistry_Remove(b); // a tombstone between a and c
    EXPECT_EQ(b->registrySlot, nullptr);
    EXPECT_EQ(all(), (std::vector<EntityClient*>{a, c}));
    // The tombstone is taken again by the next insert.
    ASSERT_TRUE(EntityRegistry_Insert(server, b, 4, 500));
    EXPECT_EQ(b->registrySlot, &server->registry[(home + 1) % 997]);
    // An empty slot ends the search: with a's slot emptied nothing after it is found.
    server->registry[home].entity = nullptr;
    // The other two still sit in their slots but can no longer be reached. This is why a removal
    // leaves a tombstone and does not simply empty the slot.
    EXPECT_TRUE(all().empty());
    EntityRegistry_Clear(server);
    EXPECT_TRUE(all().empty());
    // A full table stores nothing.
    for (EntityRegistrySlot& slot : server->registry) slot = {a, 1, 1};
    // Each slot holds another key, so the probe meets neither a match nor a gap and has to give up
    // after one round instead of circling on.
    EXPECT_FALSE(EntityRegistry_Insert(server, c, 4, 500));
    EXPECT_EQ(c->registrySlot, nullptr);
    EntityRegistry_Clear(server);
    // Their slots were overwritten and cleared above, so the back pointers are dropped before the
    // entities are taken down.
    a->registrySlot = b->registrySlot = nullptr;
}

// One event is followed from the post to the response, first with the clock standing still and
// then in steps of an eighth of a second.
TEST_F(EntitySystem, EventSensorRespondsAfterItsDelayOfLevelScriptTimeWhichStopsWhilePaused) {
    EntityContext* context = MakeContext();
    EntitySpec data;
    data.kind = kEntity_LevelData;
    data.properties.push_back({"Var0", DeclareInt("visitsToShrine", 0)});
    EntityClient* level = Make(context, data);
    ASSERT_NE(level, nullptr);
    // Zero and not -999: the declaration ran when the entity was made.
    EXPECT_EQ(LevelInt(level, "visitsToShrine"), 0);
    EntitySpec sensor;
    sensor.kind = kEntity_EventSensor;
    sensor.subKind = 1;
    sensor.properties.push_back({"EventID", Int(500)});
    sensor.properties.push_back({"ResponseDelay", Float(0.5f)});
    sensor.properties.push_back({"Execute", AddOne("visitsToShrine")});
    EntityClient* shrine = Make(context, sensor);
    ASSERT_NE(shrine, nullptr);
    // An event sensor enters the registry when it is made, unlike the unused kind, which the
    // registry test has to insert itself.
    EXPECT_NE(shrine->registrySlot, nullptr);

    State().running = false; // paused: the clock stands and nothing is processed
    Event_Post(500, 0, 0, 0, nullptr, -1, nullptr);
    Frames(60);
    EXPECT_EQ(server->clock32, 0.0f);
    EXPECT_NE(server->eventFirst, nullptr) << "still pending";
    EXPECT_EQ(LevelInt(level, "visitsToShrine"), 0);

    State().running = true;
    // An eighth is exact in binary, so the sums 0.125, 0.5 and 0.625 carry no rounding and the due
    // time is met to the frame.
    State().step = 0.125f;
    Frame(); // clock 0.125: the event is delivered, the response due at 0.625
    ASSERT_NE(server->delayedFirst, nullptr);
    EXPECT_FLOAT_EQ(server->delayedFirst->due, 0.625f);
    // The event id sits in the low 16 bits of the first word, so the rest is masked off.
    EXPECT_EQ(server->delayedFirst->eventWords[0] & 0xFFFF, 500u);
    Frames(3); // 0.5
    EXPECT_EQ(LevelInt(level, "visitsToShrine"), 0);
    Frame(); // 0.625
    // A response is due as soon as the clock equals its time; it does not have to pass it.
    EXPECT_EQ(LevelInt(level, "visitsToShrine"), 1);
    EXPECT_EQ(server->delayedFirst, nullptr);
    // 1 + 3 + 1 running frames; the sixty paused ones did not count.
    EXPECT_EQ(server->frameCounter, 5);

    // While no clock drains them, the queues stay bounded.
    State().running = false;
    // Five more than the limit in each queue: the surplus must not be stored, and the counters
    // stop at the limit.
    for (uint32_t i = 0; i < kEntityPendingLimit + 5; ++i) Event_Post(9, 0, 0, 0, nullptr, -1, nullptr);
    for (uint32_t i = 0; i < kEntityPendingLimit + 5; ++i) Event_PostVarChange(1, 9, nullptr);
    EXPECT_EQ(server->pendingEvents, kEntityPendingLimit);
    EXPECT_EQ(server->pendingChanges, kEntityPendingLimit);
    State().running = true;
    Frame();
    // A single running frame empties both full queues.
    EXPECT_EQ(server->pendingEvents, 0u);
    EXPECT_EQ(server->pendingChanges, 0u);
    EXPECT_EQ(server->eventFirst, nullptr);
}

TEST_F(EntitySystem, AnEventPostedInTheTenthPassIsDeliveredInTheNextFrame) {
    EntityContext* context = MakeContext();
    // Sensors of events 600..610; each firing posts the next event, so every pass delivers one.
    ASSERT_TRUE(LevelNatives_Bind("SendLuaEvent", [](sliInterpreter*, uint64_t*, const sliNativeEntry*) {
        // Posts the id after the one being handled, 601 while 600 is handled, which makes the
        // chain go on by itself.
        Event_Post(uint16_t((Event_GetCurrentId() & 0xFFFF) + 1), 0, 0, 0, nullptr, -1, nullptr);
        return int32_t(kSliInt);
    }));
    std::vector<EntityClient*> sensors;
    // Index i listens for event 600 + i. Ten passes deliver 600 to 609, so index 9 fires in the
    // first frame and index 10 has to wait.
    for (int32_t i = 0; i <= 10; ++i) {
        EntitySpec sensor;
        sensor.kind = kEntity_EventSensor;
        sensor.subKind = 1;
        sensor.properties.push_back({"EventID", Int(600 + i)});
        Routine post;
        Call(post, op::CallInt, "SendLuaEvent", 0).end();
        sensor.properties.push_back({"Execute", post});
        sensors.push_back(Make(context, sensor));
    }
    Event_Post(600, 0, 0, 0, nullptr, -1, nullptr);
    Frame();
    EXPECT_NE(sensors[9]->lastFireTime, kEntityNeverFired) << "the tenth pass";
    EXPECT_EQ(sensors[10]->lastFireTime, kEntityNeverFired);
    ASSERT_NE(server->eventFirst, nullptr) << "kept for the next frame";
    // Posted during the tenth pass and kept, so the limit on passes delays an event but does not
    // lose it.
    EXPECT_EQ(server->eventFirst->id, 610);
    Frame();
    EXPECT_NE(sensors[10]->lastFireTime, kEntityNeverFired);
    // Brings back the regular natives, since the binding above would otherwise carry over into
    // later tests.
    LevelNatives_Install();
}

// Drives the gate with a clock set by hand, then the list of delayed responses: its order, its
// cancelled entries and what is left once some have fired.
TEST_F(EntitySystem, RefractoryGateDelayedEnableCancelledResponsesAndEqualDueTimes) {
    EntityContext* context = MakeContext();
    EntitySpec spec;
    spec.kind = kEntity_Unused;
    spec.properties.push_back({"RefractoryPeriod", Float(5.0f)});
    EntityClient* e = Make(context, spec);
    server->clock32 = 0.0f;
    // Asking is not free of effects: an open gate records the current clock as the fire time,
    // which the next line checks.
    EXPECT_FALSE(EntityClient_IsBlocked(e));
    EXPECT_EQ(e->lastFireTime, 0.0f);
    server->clock32 = 4.9f;
    EXPECT_TRUE(EntityClient_IsBlocked(e));
    server->clock32 = 5.0f;
    // The gate opens again at exactly the period, 5.0 - 0.0. The refused question at 4.9 left no
    // trace, as the previous fire time is still 0.0.
    EXPECT_FALSE(EntityClient_IsBlocked(e));
    EXPECT_EQ(e->previousFireTime, 0.0f);
    EXPECT_EQ(e->lastFireTime, 5.0f);

    // Negative: once.
    EntitySpec once = spec;
    once.properties = {{"RefractoryPeriod", Float(-1.0f)}, {"DelayedEnable", Bool(false)}};
    EntityClient* o = Make(context, once);
    server->clock32 = 10.0f;
    EXPECT_FALSE(EntityClient_IsBlocked(o));
    server->clock32 = 1e30f;
    // A negative period has no end, however far the clock has moved on.
    EXPECT_TRUE(EntityClient_IsBlocked(o));
    // "DelayedEnable" false at the firing rolls the fire time back: the gate opens again.
    EntityClient_Fire(o, nullptr);
    // The question at 10.0 had saved "never fired" as the previous time, and the rollback returns
    // to that.
    EXPECT_EQ(o->lastFireTime, kEntityNeverFired);
    EXPECT_FALSE(EntityClient_IsBlocked(o));

    // Equal due times keep their order; a cancelled one keeps its place and never fires.
    server->clock32 = 0.0f;
    EntitySpec plain;
    plain.kind = kEntity_Unused;
    EntityClient* p = Make(context, plain);
    EntityClient* q = Make(context, plain);
    Entity_ScheduleDelayed(p, nullptr, 2.0f);
    Entity_ScheduleDelayed(q, nullptr, 2.0f);
    // Scheduled after the two at 2.0 but due earlier, so it has to move to the front; the list is
    // sorted by due time and not by arrival.
    Entity_ScheduleDelayed(e, nullptr, 1.0f);
    Entity_ScheduleDelayed(o, nullptr, 3.0f);
    std::vector<EntityClient*> order;
    for (DelayedResponse* r = server->delayedFirst; r != nullptr; r = r->next) order.push_back(r->entity);
    EXPECT_EQ(order, (std::vector<EntityClient*>{e, p, q, o}));
    Entity_CancelDelayed(p);
    ASSERT_EQ(server->delayedFirst->next->entity, p);
    // Cancelling overwrites the due time and leaves the node linked in place.
    EXPECT_EQ(server->delayedFirst->next->due, kDelayedCancelled);
    // Both forms of the clock are set, because writing them here bypasses the frame that would
    // keep them equal.
    server->clock = 2.5;
    server->clock32 = 2.5f;
    q->lastFireTime = kEntityNeverFired;
    // At 2.5 the entries at 1.0 and 2.0 and the cancelled one between them leave the list. The
    // cancelled entry must not stop the walk before it reaches the one behind it.
    Entity_FireDue(server);
    ASSERT_NE(server->delayedFirst, nullptr);
    EXPECT_EQ(server->delayedFirst->entity, o) << "the one not yet due stays";
    EXPECT_EQ(server->delayedFirst->next, nullptr);
    Entity_CancelDelayed(o);
}

// Two sensors for the same event differ only in their owner, and the event names one object as its
// target.
TEST_F(EntitySystem, TargetedEventsReachOnlySensorsOnTheirObject) {
    EntityContext* context = MakeContext();
    EntitySpec sensor;
    sensor.kind = kEntity_EventSensor;
    sensor.subKind = 1;
    sensor.properties.push_back({"EventID", Int(700)});
    EntityClient* onTarget = Make(context, sensor);
    EntityClient* elsewhere = Make(context, sensor);
    auto* target = reinterpret_cast<goGameObject*>(uintptr_t(0x5000)); // compared only
    // The owner is set after creation, so the made-up address takes no part in building the
    // entity.
    onTarget->owner = target;
    Event_Post(700, 0, 0, 0, nullptr, -1, target);
    Frame();
    EXPECT_NE(onTarget->lastFireTime, kEntityNeverFired);
    EXPECT_EQ(elsewhere->lastFireTime, kEntityNeverFired);
    // Taken off again before the teardown, which could otherwise follow an address with nothing
    // behind it.
    onTarget->owner = nullptr;
}

TEST_F(EntitySystem, ClockBlockRoundTripsAndRefusesWhatDoesNotFit) {
    server->frameCounter = 77;
    server->clock = 12.5;
    server->clock32 = 12.5f;
    uint8_t block[64] = {};
    // A block that is too small gives 0 bytes written, which a caller can tell from any real size.
    EXPECT_EQ(EntityServer_SaveClock(server, block, 16), 0u) << "no room for the globals' count";
    const uint32_t bytes = EntityServer_SaveClock(server, block, sizeof block);
    EXPECT_EQ(bytes, kEntityClockHeadBytes + GlobalDataModule::SaveSize());
    int32_t frames = 0;
    // The frame count is the first thing in the block.
    std::memcpy(&frames, block, 4);
    EXPECT_EQ(frames, 77);
    // Wiped, so that the values checked below can come only from the block.
    server->frameCounter = 0;
    server->clock = 0.0;
    server->clock32 = 0.0f;
    EXPECT_TRUE(EntityServer_RestoreClock(server, block, bytes, true));
    EXPECT_EQ(server->frameCounter, 77);
    EXPECT_EQ(server->clock, 12.5);
    EXPECT_EQ(server->clock32, 12.5f);
    // With the last argument false the head alone is enough; no count of globals is expected
    // behind it.
    EXPECT_TRUE(EntityServer_RestoreClock(server, block, kEntityClockHeadBytes, false)) << "old layout, no globals";
    // One byte short of the count's offset, so not even the head is complete.
    EXPECT_FALSE(EntityServer_RestoreClock(server, block, 15, true));
    EXPECT_FALSE(EntityServer_RestoreClock(server, nullptr, 64, true));
    // A count the block does not hold.
    const int32_t many = 1000;
    // The count of globals lies at offset 16. It now claims 1000, while a block of 24 bytes has 4
    // left after it, so the restore must refuse and not read on.
    std::memcpy(block + 16, &many, 4);
    EXPECT_FALSE(EntityServer_RestoreClock(server, block, 24, true));
}

// Properties are small scripts run on demand. The test reads them plain, missing and failing, then
// through overrides sent as messages, and last from inside a native.
TEST_F(EntitySystem, PropertiesRunAsLevelScriptWithOverridesDefaultsAndNesting) {
    EntityContext* context = MakeContext();
    EntitySpec spec;
    spec.kind = kEntity_Unused;
    spec.properties.push_back({"ResponseDelay", Float(2.5f)});
    spec.properties.push_back({"Enabled", Bool(false)});
    spec.properties.push_back({"Broken", Routine().op(op::Pop).op(op::Exit)}); // pops an empty stack
    Routine slots;
    Call(slots, op::CallInt, "GetSlotCount", 0).end();
    spec.properties.push_back({"Team", slots});
    EntityClient* e = Make(context, spec);
    EXPECT_FLOAT_EQ(LevelScript_CallFloat(e, "ResponseDelay", 0.0f), 2.5f);
    EXPECT_FALSE(LevelScript_CallBool(e, "Enabled", true));
    EXPECT_TRUE(LevelScript_CallBool(e, "Missing", true));
    // The script fails on its empty stack, and the caller gets the default just as for a missing
    // property.
    EXPECT_TRUE(LevelScript_CallBool(e, "Broken", true));
    // The value comes from a native called by the script, so it also shows that call-outs work
    // from a property.
    EXPECT_EQ(LevelScript_CallTyped(e, "Team", -1, kSliInt), 20);
    EXPECT_EQ(LevelScript_CallRef(e, "Missing"), 0u);
    EXPECT_EQ(LevelScript_CallString(e, "Missing"), nullptr);

    // Lays out an update message: a 24-byte head with the name hash at 8 and the code length at
    // 20, then the name with its NUL, then the code. The length is passed separately so that a
    // message can announce more than it holds.
    auto message = [](const char* name, const std::vector<uint8_t>& code, uint32_t announced) {
        std::vector<uint8_t> m(24, 0);
        const uint64_t hash = StringHash64NoCase(name);
        std::memcpy(m.data() + 8, &hash, 8);
        std::memcpy(m.data() + 20, &announced, 4);
        m.insert(m.end(), name, name + std::strlen(name) + 1);
        m.insert(m.end(), code.begin(), code.end());
        return m;
    };
    // Hide: the default again.
    std::vector<uint8_t> hide = message("Enabled", {}, 0);
    // No code means hide. The record says false, yet the caller's default of true comes back.
    ASSERT_TRUE(EntityClient_ApplyUpdate(e, hide.data(), uint32_t(hide.size())));
    EXPECT_TRUE(LevelScript_CallBool(e, "Enabled", true));
    // Replace, then hide the record's property again; the override owns its copy.
    std::vector<uint8_t> code = Float(7.0f).code;
    std::vector<uint8_t> replace = message("ResponseDelay", code, uint32_t(code.size()));
    ASSERT_TRUE(EntityClient_ApplyUpdate(e, replace.data(), uint32_t(replace.size())));
    // Overwrites the message after use; an override that still pointed into it would now run these
    // bytes.
    std::fill(replace.begin(), replace.end(), uint8_t(0xEE));
    EXPECT_FLOAT_EQ(LevelScript_CallFloat(e, "ResponseDelay", 0.0f), 7.0f);
    std::vector<uint8_t> hideDelay = message("ResponseDelay", {}, 0);
    ASSERT_TRUE(EntityClient_ApplyUpdate(e, hideDelay.data(), uint32_t(hideDelay.size())));
    // The result is the caller's default and not the record's 2.5: hiding covers the record's
    // property too and does not merely drop the replacement.
    EXPECT_FLOAT_EQ(LevelScript_CallFloat(e, "ResponseDelay", 0.0f), 0.0f);
    // One entry for each name: replacing and then hiding the delay used the same one.
    EXPECT_EQ(PtrList_Count(&e->overrides), 2);
    // Nothing to hide: no override.
    std::vector<uint8_t> nothing = message("NoSuchProperty", {}, 0);
    ASSERT_TRUE(EntityClient_ApplyUpdate(e, nothing.data(), uint32_t(nothing.size())));
    EXPECT_EQ(PtrList_Count(&e->overrides), 2);
    // Short, unterminated, code past the end.
    std::vector<uint8_t> bad = message("Team", code, uint32_t(code.size()) + 1);
    // Announces one byte more than is there.
    EXPECT_FALSE(EntityClient_ApplyUpdate(e, bad.data(), uint32_t(bad.size())));
    // Shorter than the 24-byte head, so the length field itself is incomplete.
    EXPECT_FALSE(EntityClient_ApplyUpdate(e, bad.data(), 20));
    // The head and the first two letters of the name.
    EXPECT_FALSE(EntityClient_ApplyUpdate(e, bad.data(), 26)); // the name has no NUL inside
    // The three refused messages left the property as it was.
    EXPECT_EQ(LevelScript_CallTyped(e, "Team", -1, kSliInt), 20);

    // A call-out inside a native: the inner run has its entity current and the outer one's
    // comes back.
    EntitySpec other;
    other.kind = kEntity_Unused;
    other.properties.push_back({"Instance", Int(42)});
    // Static, because a native is bound as a lambda without captures and has no other way to reach
    // these.
    static EntityClient* g_other;
    static EntityClient* g_seenBefore;
    static EntityClient* g_seenAfter;
    g_other = Make(context, other);
    // Runs another entity's property in the middle of the outer script and notes the current
    // entity before and after.
    ASSERT_TRUE(LevelNatives_Bind("EntityInt", [](sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
        g_seenBefore = Entity_CurrentEntity();
        *result = static_cast<uint32_t>(LevelScript_CallTyped(g_other, "Instance", 0, kSliInt));
        g_seenAfter = Entity_CurrentEntity();
        return int32_t(kSliInt);
    }));
    Routine nested;
    nested.i(5);
    Call(nested, op::CallInt, "EntityInt", 1).end();
    EntitySpec outer;
    outer.kind = kEntity_Unused;
    outer.properties.push_back({"Instance", nested});
    EntityClient* o = Make(context, outer);
    // Setting the current entity returns the one before it, none here. The entity stays set so
    // that the end can show that the outer run put it back.
    EXPECT_EQ(Entity_SetCurrentEntity(e), nullptr);
    // The 42 comes from the inner entity; the 5 pushed first is only the native's argument.
    EXPECT_EQ(LevelScript_CallTyped(o, "Instance", 0, kSliInt), 42);
    EXPECT_EQ(g_seenBefore, o);
    EXPECT_EQ(g_seenAfter, o);
    EXPECT_EQ(Entity_CurrentEntity(), e);
    Entity_SetCurrentEntity(nullptr);
    LevelNatives_Install();
}

TEST_F(EntitySystem, MarkerTestRules) {
    EntityContext* context = MakeContext();
    static uint64_t g_ids[3];
    // Answers with a list instead of one number: the ids go into the current entity's collector,
    // and the return value with all 32 bits set says that they are there.
    ASSERT_TRUE(LevelNatives_Bind("SetMultiVal", [](sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
        EntityClient* e = Entity_CurrentEntity();
        for (uint64_t id : g_ids) EntityMarkerCollector_Append(e->collector, id, kSliInt);
        *result = ~0u; // the list
        return int32_t(kSliInt);
    }));
    auto entity = [&](Routine r) {
        EntitySpec spec;
        spec.kind = kEntity_Unused;
        spec.properties.push_back({"MarkerID", r});
        return Make(context, spec);
    };
    Routine list;
    Call(list, op::CallInt, "SetMultiVal", 0).end();
    // An id of 0 sets no condition: it matches any marker here, and even no marker at all.
    EntityClient* none = entity(Int(0));
    EntityClient* three = entity(Int(3));
    EntityClient* seven = entity(Int(7));
    EntityClient* negative = entity(Int(-5));
    EntityClient* many = entity(list);
    UIMarkerElement player{}, plain{}, high{};
    player.Init();
    plain.Init();
    high.Init();
    player.flags = kMarker_Player;
    player.markerId = kPlayerMarkerId;
    plain.markerId = 7;
    // Only the low half takes part in the comparison: 0xFFFFFFFB is -5 as a signed 32-bit number,
    // and the upper half is ignored.
    high.markerId = 0xABCD0000FFFFFFFBull; // low 32 bits: -5
    g_ids[0] = 11;
    g_ids[1] = 1;
    // The same low half under a different upper half, so the list must compare 32 bits as well.
    g_ids[2] = 0xFFFFFFFFFFFFFFFBull;
    struct Case {
        EntityClient* entity;
        const UIMarkerElement* marker;
        bool matches;
    } cases[] = {
        {none, nullptr, true},       {none, &plain, true},    {three, &player, true},   {three, &plain, false},
        {three, nullptr, false},     {seven, &plain, true},   {seven, &player, false},  {negative, &high, true},
        {negative, &plain, false},   {many, &player, true},   {many, &high, true},      {many, &plain, false},
        {many, nullptr, false},
    };
    // Besides the matches, the table covers the missing marker: only the entity with id 0 accepts
    // it, while a single id and a list both refuse.
    for (const Case& c : cases)
        EXPECT_EQ(EntityClient_MatchesMarker(c.entity, c.marker), c.matches)
            << "entity " << c.entity->name << " marker " << (c.marker != nullptr ? c.marker->markerId : 0);
    EXPECT_EQ(many->collector, nullptr) << "the collector is only lent";
    LevelNatives_Install();
}

// Code bytes are scanned without being run, once for the variables they read and once for a
// declaration, and must not be read past their length.
TEST_F(EntitySystem, CodeScansWatchListsAndDeclarationsStayInsideTheCode) {
    EntityContext* context = MakeContext();
    Routine enabled;
    // Reads one variable from each of the scopes 1, 2 and 3; the watch list is to keep the first
    // two and leave out the third.
    enabled.var(op::PushVarInt, 1, VarHash("doorOpen"))
        .var(op::PushVarBool, 2, VarHash("bossDead"))
        .var(op::PushVarInt, 3, VarHash("local"))
        .op(op::And)
        .end();
    EntitySpec sensor;
    sensor.kind = kEntity_VarChangeSensor;
    sensor.properties.push_back({"Enabled", enabled});
    EntityClient* s = Make(context, sensor);
    ASSERT_NE(s->kindData, nullptr);
    const auto* list = static_cast<const EntityVarWatch*>(s->kindData);
    EXPECT_EQ(list[0].scope, 1);
    EXPECT_EQ(list[0].nameHash, VarHash("doorOpen"));
    EXPECT_EQ(list[1].scope, 2);
    EXPECT_EQ(list[1].nameHash, VarHash("bossDead"));
    // Scope -1 ends the list. It stands at index 2, so the variable of scope 3 was not taken.
    EXPECT_EQ(list[2].scope, -1);

    struct Case {
        std::vector<uint8_t> code;
        bool declares;
    };
    Routine good;
    Declare(good, kSliFloat, 4, "speeds");
    std::vector<uint8_t> truncated = good.code;
    // Without its last byte the name has no end inside the code, so the declaration must be
    // refused although the rest of it is intact.
    truncated.pop_back(); // the name's NUL
    Routine badType;
    Declare(badType, 9, 1, "x");
    Routine badCount;
    Declare(badCount, kSliInt, 0, "x");
    // One valid declaration, then one reason for refusal at a time: a cut name, a bad type, a
    // count of 0, a cut instruction, an exit without a declaration, and no code.
    const Case cases[] = {
        {good.code, true},
        {truncated, false},
        {badType.code, false},
        {badCount.code, false},
        {{op::PushVarInt, 1, 2}, false}, // an instruction past the end
        {{op::Exit}, false},             // a plain exit
        {{}, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case and read only when the scan reports a declaration.
        EntityDeclaration d{};
        EXPECT_EQ(EntityCode_Scan(c.code.data(), uint32_t(c.code.size()), nullptr, nullptr, &d), c.declares);
        if (c.declares) {
            EXPECT_EQ(d.type, kSliFloat);
            EXPECT_EQ(d.count, 4);
            EXPECT_STREQ(d.name, "speeds");
        }
    }
}

// Both contexts hold an entity named "Gate", so the package argument has to decide each lookup.
TEST_F(EntitySystem, NamesAndLookupsSkipWadAndIgnoreCase) {
    EntityContext* level = MakeContext("WAD_Shrine");
    EntityContext* other = MakeContext("WAD_Other");
    EntitySpec spec;
    spec.kind = kEntity_Unused;
    spec.name = "Gate";
    EntityClient* gate = Make(level, spec);
    EntityClient* otherGate = Make(other, spec);
    EXPECT_EQ(Entity_FindByPlainName("GATE", "wad_shrine"), gate);
    // The package is given without its prefix and in another case, and still names the same
    // context.
    EXPECT_EQ(Entity_FindByPlainName("gate", "SHRINE"), gate);
    EXPECT_EQ(Entity_FindByPlainName("gate", "WAD_Other"), otherGate);
    EXPECT_EQ(Entity_FindById(gate->entitySubId, "Shrine"), gate);
    EXPECT_EQ(Entity_FindById(0xFFFF, nullptr), nullptr);
    // An unknown package finds nothing; the search does not fall back to the other contexts.
    EXPECT_EQ(Entity_FindByName("Gate", "Nowhere"), nullptr);
    EXPECT_EQ(Entity_FindByNameHash(StringHash64NoCase("gate"), "WAD_Shrine"), gate);
    EXPECT_EQ(gate->entityId, StringHash64NoCase("Gate"));
    EXPECT_STREQ(EntityClient_GetName(gate).text, "Gate");
}

// Links are added as text paths, stay unresolved at first, are then pointed at one target twice
// and thinned out, and finally fire through an event.
TEST_F(EntitySystem, DynamicLinksOfSensorKindsStayInTheirListAndFireEachTargetOnce) {
    EntityContext* context = MakeContext();
    EntitySpec data;
    data.kind = kEntity_LevelData;
    data.properties.push_back({"Var0", DeclareInt("hits", 0)});
    EntityClient* level = Make(context, data);
    EntitySpec target;
    target.kind = kEntity_EntrySensor;
    target.properties.push_back({"Execute", AddOne("hits")});
    EntityClient* gate = Make(context, target);
    EntitySpec source;
    source.kind = kEntity_EventSensor;
    source.subKind = 1;
    source.properties.push_back({"EventID", Int(600)});
    EntityClient* bell = Make(context, source);
    EntitySpec animator;
    animator.kind = kEntity_Animator;
    EntityClient* mover = Make(context, animator);
    ASSERT_TRUE(level != nullptr && gate != nullptr && bell != nullptr && mover != nullptr);
    // No package: the links stay unresolved until the test patches them as a package would.
    svrContextBase* package = context->ownerPackage;
    context->ownerPackage = nullptr;
    // The links form a ring around a head node that carries no link, so the count starts after the
    // head and stops on reaching it again.
    const auto links = [](const EntityClient* e) {
        int n = 0;
        for (const PooledListNode* node = e->dynamicLinks.head.next; node != &e->dynamicLinks.head;
             node = node->next)
            ++n;
        return n;
    };
    // Two paths, each closed by its own NUL; the length passed on also includes the one the
    // literal adds.
    static const char kTwo[] = "00000000-0000-0001-0000-000000000001\0"
                               "00000000-0000-0001-0000-000000000002\0";
    static const char kOpen[] = {'0', '0', '0', '1'}; // no terminator within its length
    struct Case {
        EntityClient* entity;
        const char* paths;
        uint32_t length;
        bool accepted;
        // The animator kind refuses links altogether. The unterminated text is accepted as a call
        // but adds nothing, and only the complete pair creates two links.
        int links;
    } cases[] = {
        {mover, kTwo, sizeof kTwo, false, 0},
        {bell, kOpen, sizeof kOpen, true, 0},
        {bell, kTwo, sizeof kTwo, true, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntityClient_AddLinks(c.entity, c.paths, c.length, nullptr), c.accepted);
        EXPECT_EQ(links(c.entity), c.links);
    }
    context->ownerPackage = package;
    EntityClient_RemoveDuplicateLinks(bell);
    EXPECT_EQ(links(bell), 2) << "unresolved links are no duplicates";
    // Converted to the base pointer before it is stored, which is the form a resolved link holds;
    // EntityClient_DynamicTarget below leads from it back to the entity.
    svrClient* patched = gate;
    for (PooledListNode* node = bell->dynamicLinks.head.next; node != &bell->dynamicLinks.head;
         node = node->next)
        node->value = patched;
    EntityClient_RemoveDuplicateLinks(bell);
    // Both links now name the same target, so one of them goes, while the two unresolved ones
    // before were left alone.
    ASSERT_EQ(links(bell), 1);
    EXPECT_EQ(EntityClient_DynamicTarget(bell->dynamicLinks.head.next->value), gate);
    Event_Post(600, 0, 0, 0, nullptr, -1, nullptr);
    Frames(3);
    // The event fires the bell, and the bell's one remaining link runs the gate's script a single
    // time.
    EXPECT_EQ(LevelInt(level, "hits"), 1);
}

} // namespace
