// The marker pass: zone entries and exits through the occupants, elements made while loading,
// the zone handlers' events, the 25th zone, removed markers with destruction sensors and
// "ReSpawn", on-screen events, region reports, variable-change delivery and the
// transient-message stack.
#include "script/entity/tests/entity_marker_fixture.h"
#include "script/entity/entity_actions.h"

#include "cinematics/cine_neighbours.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_zone_flags.h"
#include "gameobjects/go_records.h"
#include "gameobjects/typed_handle.h"

#include <gtest/gtest.h>

namespace {

using namespace entity_test;

// Drives the marker pass frame by frame and checks what it leaves behind. A test sets its inputs
// in the shared State() record (overlap hits, view position, the player), runs Frame() or
// Frames(), then reads the outcome from that record, from marker flags or from level integers that
// sensor routines raise by one. Counters persist within a test, so later expectations build on
// earlier frames and the order of steps matters. Tests that remove or find markers by object first
// clear the context's ownerPackage, and tests that change the neighbour hooks first save the
// table; both are put back at the end.
TEST_F(EntityZones, AMarkerEntersOnceStaysAndLeavesWithTheZoneValueOfItsHits) {
    goGameObject* volume = Object();
    goGameObject* box = Object();
    ASSERT_NE(Sensor(volume, kEntity_EntrySensor, "entries"), nullptr);
    ASSERT_NE(Sensor(volume, kEntity_ExitSensor, "exits"), nullptr);
    // This sensor sits on zone 1 but raises the same "entries" counter. If sensors were matched by
    // owner alone, the first hit on zone 0 would count 2 instead of the expected 1.
    ASSERT_NE(Sensor(volume, kEntity_EntrySensor, "entries", 1), nullptr) << "another zone of the owner";
    UIMarkerElement* marker = MarkerOn(box);
    ASSERT_NE(marker, nullptr);

    // {hits, entries, exits, zone value} after each frame.
    struct Step {
        std::vector<collision::OverlapEntry> hits;
        int32_t entries, exits;
        float value;
    };
    // The counters are running totals, not per-row amounts. The value 1.5 agrees with taking the
    // hits in order: 0.5, plus 0.25 for the hit with argument 2, times 2.0 for the hit with
    // argument 1. Hits with a null owner take part in the value yet raise neither counter.
    const Step steps[] = {
        {{}, 0, 0, 0.0f},
        {{Hit(volume, 0, 0, 0.5f), Hit(nullptr, 9, 2, 0.25f), Hit(nullptr, 9, 1, 2.0f)}, 1, 0, 1.5f},
        {{Hit(volume, 0, 0, 0.5f)}, 1, 0, 0.5f}, // stays: no second entry
        {{}, 1, 1, 0.0f},                        // the first update without it exits
        {{Hit(volume, 0)}, 2, 1, 0.0f},
    };
    for (const Step& step : steps) {
        State().zones = step.hits;
        Frame();
        EXPECT_EQ(LevelInt(level, "entries"), step.entries);
        EXPECT_EQ(LevelInt(level, "exits"), step.exits);
        EXPECT_FLOAT_EQ(marker->zoneValue, step.value);
    }
    // The last row left the marker inside zone 0. The steps below depend on that open occupancy,
    // since its exit is the one they hold back.
    EXPECT_TRUE(Zone_HasOccupant(marker, volume, 0));
    EXPECT_FALSE(Zone_HasOccupant(marker, volume, 1)) << "zone 1 was never hit";

    // Without a marker id or zone detection there is no zone update; nor while the game stops.
    State().zones.clear();
    // The hit list is already empty, so a zone update would exit right away. Id 0 suppresses the
    // update and "exits" stays at 1.
    marker->markerId = 0;
    Frame();
    EXPECT_EQ(LevelInt(level, "exits"), 1);
    marker->markerId = 7;
    // With the id restored, the stopped game is the one thing still holding the exit back, and the
    // occupant record survives the frame.
    State().running = false;
    Frame();
    EXPECT_TRUE(Zone_HasOccupant(marker, volume, 0));
    // The exit was postponed, not lost: the first running frame finds the old occupant without a
    // hit and raises "exits" from 1 to 2.
    State().running = true;
    Frame();
    EXPECT_EQ(LevelInt(level, "exits"), 2);
}

// A marker that is loading when it is found in a zone gets its occupant record silently. That
// record is what makes the later exit fire, so the totals end at 0 entries and 1 exit: a script
// must not assume that the two balance.
TEST_F(EntityZones, AMarkerMadeWhileLoadingIsRecordedWithoutEntryAndStillExits) {
    goGameObject* volume = Object();
    ASSERT_NE(Sensor(volume, kEntity_EntrySensor, "entries"), nullptr);
    ASSERT_NE(Sensor(volume, kEntity_ExitSensor, "exits"), nullptr);
    UIMarkerElement* marker = MarkerOn(Object(), 7, true);
    State().zones = {Hit(volume, 0)};
    Frame();
    EXPECT_EQ(LevelInt(level, "entries"), 0);
    EXPECT_TRUE(Zone_HasOccupant(marker, volume, 0));
    // The pass itself drops the loading flag, so the silent treatment covers the first frame and
    // the later exit is reported normally.
    EXPECT_EQ(marker->flags & kMarker_Loading, 0u);
    State().zones.clear();
    Frame();
    EXPECT_EQ(LevelInt(level, "exits"), 1);
    // The counting add takes an entry even while loading; the plain one does not.
    marker->flags |= kMarker_Loading;
    // Zones 3 and 4 have not been used in this test, so neither result can come from an occupant
    // record that already exists.
    EXPECT_FALSE(Zone_AddOccupant(marker, volume, 3));
    EXPECT_TRUE(Zone_AddOccupantCounted(marker, volume, 4));
}

TEST_F(EntityZones, ZoneHandlersHearEachMarkerOnceAndATwentyFifthZoneIsIgnored) {
    goGameObject* volume = Object();
    // This state bit makes the owner's zone events arrive in State().zoneEvents. No sensor is made
    // here, so the recorded events are the evidence.
    volume->state |= kGoStateZoneCallbacks;
    goGameObject* a = Object();
    goGameObject* b = Object();
    MarkerOn(a, 7);
    MarkerOn(b, 8);
    State().zones = {Hit(volume, 0)};
    // The second frame repeats the same hit and must add nothing. The events come in the order the
    // markers were made, a before b.
    Frames(2);
    ASSERT_EQ(State().zoneEvents.size(), 2u) << "two markers, one entry each";
    EXPECT_EQ(State().zoneEvents[0].marker, a);
    EXPECT_EQ(State().zoneEvents[1].marker, b);
    EXPECT_EQ(State().zoneEvents[1].id, 8u);
    EXPECT_TRUE(State().zoneEvents[0].enter);
    State().zones.clear();
    Frame();
    ASSERT_EQ(State().zoneEvents.size(), 4u);
    EXPECT_FALSE(State().zoneEvents[2].enter);

    // 25 zones at once: 24 entries; the last is neither entered nor later left.
    State().zoneEvents.clear();
    // Zone indices run from 0 to 24 and two markers are hit, so the limit gives 2 * 24 = 48
    // entries. If zone 24 were announced without being recorded, the count would be 50.
    for (uint64_t z = 0; z < 25; ++z) State().zones.push_back(Hit(volume, z));
    Frame();
    EXPECT_EQ(State().zoneEvents.size(), 48u);
    State().zones.clear();
    Frame();
    // The event list is not cleared between the two frames, so the 48 exits add to the 48 entries.
    // An exit for the refused zone would push the total above 96.
    EXPECT_EQ(State().zoneEvents.size(), 96u);
}

// Removal is spread over several passes: Marker_MarkRemoved marks the element, the next frame runs
// the destruction sensor and sets kMarker_Dead, and a later pass frees it. The creator's new
// firing runs on its own delay beside that.
TEST_F(EntityZones, ARemovedMarkerFiresDestructionSensorsThenIsFreedAndItsCreatorCreatesAgain) {
    EntitySpec destroyed;
    destroyed.kind = kEntity_DestructionSensor;
    destroyed.subKind = 3;
    destroyed.properties.push_back({"Execute", AddOne("destroyed")});
    ASSERT_NE(Make(context, destroyed), nullptr);
    EntitySpec creator;
    creator.kind = kEntity_ObjectCreator;
    creator.properties.push_back({"ReSpawn", Bool(true)});
    creator.properties.push_back({"ResponseDelay", Float(0.1f)});
    creator.properties.push_back({"GOName", Text("Prop")});
    EntityClient* maker = Make(context, creator);
    ASSERT_NE(maker, nullptr);
    // Passing maker as the creator is what ties this marker's removal to the "ReSpawn" property.
    // The destruction sensor needs no such link, since it was made separately in the same context.
    UIMarkerElement* marker = Marker_Create(Object(), 0, 7, maker, context);
    ASSERT_NE(marker, nullptr);
    Marker_MarkRemoved(marker, true);
    Frame();
    EXPECT_EQ(LevelInt(level, "destroyed"), 1);
    // The element can still be read here because a dead marker stays allocated until a later pass.
    // After the Frames call below the pointer must not be used.
    EXPECT_NE(marker->flags & kMarker_Dead, 0u);
    EXPECT_EQ(maker->fireCount, 0u) << "not before its delay";
    // One frame does not use up the 0.1 delay, and four more do. A count of exactly 1 also shows
    // that the creator does not fire again in the frames that remain.
    Frames(4);
    EXPECT_EQ(maker->fireCount, 1u) << "the creator made its object again (once)";
    EXPECT_EQ(context->markers, nullptr) << "freed a pass later";
}

// An excluded element names an id, and the call takes the entity-owned elements with that id on
// the same object, then does likewise for its children. The parent's id 5 takes two elements and
// the child's id 8 takes itself. Id 6 stays because no excluded element names it, and the
// unrelated object stays because it is outside the tree.
TEST_F(EntityZones, ARecycledTreeLosesTheEntityMarkersNamedByItsExcludedElements) {
    // Stand-in objects lie in no package: the context of no package is theirs.
    svrContextBase* package = context->ownerPackage;
    context->ownerPackage = nullptr;
    goGameObject* parent = Object();
    goGameObject* child = Object(parent);
    goGameObject* other = Object();
    // Passes a failed creation on as null instead of touching its flags, so the single assertion
    // below covers the five elements at once.
    const auto owned = [&](goGameObject* object, uint64_t id, uint32_t extra) {
        UIMarkerElement* m = Marker_Create(object, 0, id, nullptr, context);
        if (m != nullptr) m->flags |= kMarker_EntityOwned | extra;
        return m;
    };
    UIMarkerElement* named = owned(parent, 5, kMarker_Excluded);
    UIMarkerElement* sameId = owned(parent, 5, 0);
    UIMarkerElement* otherId = owned(parent, 6, 0);
    UIMarkerElement* onChild = owned(child, 8, kMarker_Excluded);
    UIMarkerElement* elsewhere = owned(other, 5, kMarker_Excluded);
    ASSERT_TRUE(named && sameId && otherId && onChild && elsewhere);
    EntityMarker_RemoveFromGameObjectTree(parent);
    // No frame runs in this test, so the removed elements are still allocated and their flags and
    // cleared object pointers can be read.
    for (UIMarkerElement* m : {named, sameId, onChild}) {
        EXPECT_NE(m->flags & kMarker_Removed, 0u);
        EXPECT_EQ(m->object, nullptr);
    }
    for (UIMarkerElement* m : {otherId, elsewhere}) EXPECT_EQ(m->flags & kMarker_Removed, 0u);
    EXPECT_EQ(otherId->object, parent);
    child->DetachFromParent();
    context->ownerPackage = package;
}

// Element 3 matches id 5 at attach index 1 but is not entity-owned, so it has to survive each row:
// no expected mask contains 0x8. Element 1 is the one that tells the skipping variants from the
// others.
TEST_F(EntityZones, RemovalVariantsTakeTheFirstOrEveryMatchingEntityOwnedElement) {
    svrContextBase* package = context->ownerPackage;
    context->ownerPackage = nullptr; // the stand-in objects' context
    // Elements in list order: {id, attach index, entity-owned, 0x100}.
    struct Element {
        uint64_t id;
        int16_t attach;
        bool owned;
        bool excluded;
    };
    const Element elements[] = {
        {5, 0, true, false}, {5, 1, true, true}, {6, 1, true, false}, {5, 1, false, false}};
    enum Op { kFirstSkipping, kFirst, kCallback };
    struct Case {
        Op op;
        uint64_t id;
        int32_t attach;
        // A limit of 2 stops after elements 0 and 1 and gives 0x3. With -1 the walk is not cut
        // short, and the filters alone decide.
        int32_t limit;    // the callback's
        uint32_t removed; // bit i: element i
    } cases[] = {
        {kFirstSkipping, 5, 1, 0, 0x0}, // the one match carries 0x100; the other is no entity's
        {kFirst, 5, 1, 0, 0x2},         // the first with id 5 at attach index 1
        {kFirst, 0, -1, 0, 0x1},        // any id, any attach index: the first
        {kCallback, 0, -1, 2, 0x3},     // stops at its limit
        {kCallback, 0, 1, -1, 0x4},     // attach 1, skipping 0x100
    };
    for (const Case& c : cases) {
        // Every row builds its four elements on a new object, so elements already removed by an
        // earlier row cannot match or shift the order.
        goGameObject* object = Object();
        UIMarkerElement* made[4];
        for (int i = 0; i < 4; ++i) {
            made[i] = Marker_Create(object, elements[i].attach, elements[i].id, nullptr, context);
            ASSERT_NE(made[i], nullptr);
            if (elements[i].owned) made[i]->flags |= kMarker_EntityOwned;
            if (elements[i].excluded) made[i]->flags |= kMarker_Excluded;
        }
        if (c.op == kCallback) {
            // The skip bit follows the attach index. The row with -1 runs without it and may take
            // the excluded element 1; the row with attach index 1 sets it, passes over element 1
            // and takes element 2, which gives 0x4.
            MarkerRemoveQuery query{c.attach, c.id, c.limit, c.attach >= 0 ? kMarkerRemoveSkipExcluded : 0u,
                                    0};
            Marker_ForEachOfGameObject(object, &EntityMarker_RemoveCallback, &query);
        } else {
            // The result tells whether something was removed. In the first row the sole
            // entity-owned match is excluded, so the call returns false and the mask stays 0.
            EXPECT_EQ(EntityMarker_RemoveFirstFromGameObject(object, c.id, c.attach, c.op == kFirstSkipping),
                      c.removed != 0);
        }
        uint32_t removed = 0;
        // An element counts as removed when it has both the flag and a cleared object pointer; one
        // without the other leaves its bit at 0 and fails the row.
        for (int i = 0; i < 4; ++i)
            if ((made[i]->flags & kMarker_Removed) != 0 && made[i]->object == nullptr) removed |= 1u << i;
        EXPECT_EQ(removed, c.removed) << "case " << (&c - cases);
    }
    context->ownerPackage = package;
}

TEST_F(EntityZones, TheTrackedCompanionIsDespawnedWhenItsPrimaryMarkerIsRemovedOrItsObjectReleased) {
    EntitySpec creator;
    creator.kind = kEntity_ObjectCreator;
    EntityClient* maker = Make(context, creator);
    ASSERT_NE(maker, nullptr);
    goGameObject* companion = Object();
    goGameObject* other = Object();
    State().companion = companion;
    // {object, primary, despawns after the pass}
    struct Row {
        goGameObject* object;
        bool primary;
        int despawns;
    };
    // The rows separate the two conditions: a primary marker on another object does nothing, a
    // plain marker on the companion does nothing, and the two together give one despawn.
    for (const Row& row : {Row{other, true, 0}, Row{companion, false, 0}, Row{companion, true, 1}}) {
        State().companionDespawns = 0;
        UIMarkerElement* marker = Marker_Create(row.object, 0, 7, maker, context);
        ASSERT_NE(marker, nullptr);
        if (row.primary) marker->flags |= kMarker_Primary;
        Marker_MarkRemoved(marker, true);
        Frames(2); // removed, then freed
        EXPECT_EQ(State().companionDespawns, row.despawns) << (row.object == companion) << row.primary;
        // The marker list has to be empty before the next row, so that each despawn count belongs
        // to a single marker.
        EXPECT_EQ(context->markers, nullptr);
    }
    // A deferred despawn of its object goes through the game flow first.
    State().companionDespawns = 0;
    // No marker is involved here. Two objects are queued, but the count of 1 shows that just the
    // companion's own despawn takes the extra path.
    Entity_QueueDespawn(server, companion);
    Entity_QueueDespawn(server, other);
    Frame();
    EXPECT_EQ(State().companionDespawns, 1);
}

// The level counters "entries" and "exits" are reused for visible and hidden events. The marker's
// previous state decides whether an event is due, so the rows must run in order.
TEST_F(EntityZones, VisibilityPostsOneEventPerChange) {
    EntitySpec shown;
    shown.kind = kEntity_EventSensor;
    shown.subKind = 1;
    shown.properties.push_back({"EventID", Int(kEventMarkerVisible)});
    shown.properties.push_back({"Execute", AddOne("entries")});
    ASSERT_NE(Make(context, shown), nullptr);
    // The copy keeps the kind and subKind of the first sensor; the property list is then replaced
    // whole, which swaps both the event and the counter.
    EntitySpec hidden = shown;
    hidden.properties = {{"EventID", Int(kEventMarkerHidden)}, {"Execute", AddOne("exits")}};
    ASSERT_NE(Make(context, hidden), nullptr);
    // Objects' level events need a game with a level.
    const CineNeighbourHooks saved = CineNeighbours();
    CineNeighbourHooks hooks = saved;
    hooks.inGame = [] { return true; };
    hooks.loadedLevelCount = [] { return 1; };
    CineNeighbours_Install(&hooks);
    UIMarkerElement* marker = MarkerOn(Object());
    marker->visibilityRadius = 0.5f;
    State().view = true;
    struct Step {
        float x, y;
        bool culled, clear;
        int32_t shownEvents, hiddenEvents;
    };
    // The radius is 0.5 around the screen centre. (0.2, -0.3) lies about 0.36 out and stays
    // visible, 0.6 is outside and 0.49 is back inside. The culled row sits at the centre, so
    // culling alone keeps it hidden, and being hidden already it posts nothing.
    const Step steps[] = {
        {0.1f, 0.1f, false, true, 1, 0},  {0.2f, -0.3f, false, true, 1, 0}, // stays visible
        {0.6f, 0.0f, false, true, 1, 1},  {0.0f, 0.0f, true, true, 1, 1},   // culled: still hidden
        {0.0f, 0.49f, false, true, 2, 1}, {0.0f, 0.0f, false, true, 2, 1},
    };
    for (const Step& s : steps) {
        State().ndc[0] = s.x;
        State().ndc[1] = s.y;
        State().culled = s.culled;
        State().clearSight = s.clear;
        Frame();
        EXPECT_EQ(LevelInt(level, "entries"), s.shownEvents) << s.x << "," << s.y;
        EXPECT_EQ(LevelInt(level, "exits"), s.hiddenEvents) << s.x << "," << s.y;
    }
    // The events named their sender, an object that held no handle before, by the reference
    // handle they gave it: its sensors can match its marker.
    TypedHandle sender = 0;
    TypedHandle_FirstOfObject(&sender, marker->object);
    EXPECT_EQ(TypedHandle_GetOwner(sender), marker->object);
    // The line-of-sight test hides a marker a ray cannot reach; the ray leaves the marker's own
    // object out.
    marker->flags |= kMarker_LineOfSight;
    // The last row left the marker visible at the centre and not culled, so the blocked ray is the
    // one cause of the second hidden event.
    State().clearSight = false;
    Frame();
    EXPECT_EQ(LevelInt(level, "exits"), 2);
    EXPECT_EQ(State().sightObject, marker->object);
    CineNeighbours_Install(&saved);
}

TEST_F(EntityZones, RegionHitsOfThePlayersMarkerGoToLevelStreamingAndAddNothing) {
    goGameObject* volume = Object();
    // With this bit set, a region hit wrongly treated as a zone would be recorded as an event.
    // Without it the check for an empty list below would prove little.
    volume->state |= kGoStateZoneCallbacks;
    goGameObject* player = Object();
    State().player = player;
    UIMarkerElement* own = MarkerOn(player, kPlayerMarkerId);
    own->flags |= kMarker_Player;
    // The player's marker flag on an object that is not the player, and a plain marker.
    UIMarkerElement* stray = MarkerOn(Object(), kPlayerMarkerId);
    // This marker has the flag but not the player's object. It reports no region, and its value
    // stays 0 as well: the flag keeps region hits out of the value, and the object decides who
    // reports.
    stray->flags |= kMarker_Player;
    UIMarkerElement* plain = MarkerOn(Object(), 9);
    const uint64_t region = 0x4f2a11c0ffeeull;
    State().zones = {Hit(volume, kEntityRegionZone, 2, 5.0f), Hit(volume, region, 2, 5.0f)};
    Frame();
    ASSERT_EQ(State().regions.size(), 2u) << "only the player's own object reports, every region hit";
    EXPECT_EQ(State().regions[0].object, player);
    EXPECT_EQ(State().regions[0].zone, kEntityRegionZone);
    EXPECT_EQ(State().regions[1].zone, region);
    EXPECT_FLOAT_EQ(own->zoneValue, 0.0f);
    EXPECT_FLOAT_EQ(stray->zoneValue, 0.0f);
    EXPECT_TRUE(State().zoneEvents.empty()) << "a region is no zone of its owner";
    // On any other marker the hits blend like zones, though their indices name no occupant.
    EXPECT_FLOAT_EQ(plain->zoneValue, 10.0f);
}

// The sensor reacts to the variables that its "Enabled" routine reads. doorA and doorB occur
// there, lamp does not, so a change of lamp leaves the count alone.
TEST_F(EntityZones, AVariableChangeReachesTheWatchingSensorsOfItsPackageOnce) {
    EntitySpec watcher;
    watcher.kind = kEntity_VarChangeSensor;
    Routine enabled;
    // Builds the condition doorA + doorB >= 0. What matters to the test is that the two names
    // occur in it, since they become the watched variables.
    enabled.var(op::PushVarInt, 1, VarHash("doorA")).var(op::PushVarInt, 1, VarHash("doorB")).op(op::AddInt).i(0);
    enabled.op(op::GreaterThanEqInt);
    watcher.properties.push_back({"Enabled", enabled.end()});
    watcher.properties.push_back({"Execute", AddOne("changes")});
    EntityClient* sensor = Make(context, watcher);
    ASSERT_NE(sensor, nullptr);
    ASSERT_NE(sensor->kindData, nullptr);
    wadContext* own = Entity_GetWadContext(sensor);
    // An address that merely differs from the sensor's own package. It serves for comparison and
    // must not be read through.
    auto* other = reinterpret_cast<wadContext*>(uintptr_t(0x99000));
    struct Change {
        int32_t scope;
        const char* name;
        wadContext* package;
        int32_t changes;
    };
    // The expected counts are running totals. Name, scope and package must all match: doorA counts
    // for the sensor's own package, but not for another package or in scope 2.
    const Change changes[] = {
        {1, "doorA", own, 1}, {1, "doorB", own, 2}, {1, "doorA", other, 2}, // another package's variable
        {2, "doorA", nullptr, 2},                                             // a global of that name
        {1, "lamp", own, 2},
    };
    for (const Change& c : changes) {
        Event_PostVarChange(c.scope, VarHash(c.name), c.package);
        Frame();
        EXPECT_EQ(LevelInt(level, "changes"), c.changes) << c.name;
    }

    // By name from engine code: reads within the element count, a write of the same value posts
    // nothing, another value posts one change.
    const CineNeighbourHooks saved = CineNeighbours();
    CineNeighbourHooks hooks = saved;
    hooks.variableChanged = &Event_PostVarChange; // the modules' change queue
    CineNeighbours_Install(&hooks);
    // 77 marks an output that was not written. The unknown name and the column past the end both
    // leave it in place, although the second call still returns the variable's type.
    uint64_t value = 77;
    EXPECT_EQ(LevelData_GetVariable("nothing", &value, 0), kSliNotHandled);
    EXPECT_EQ(LevelData_GetVariable("EXITS", &value, 3), kSliInt);
    EXPECT_EQ(value, 77u) << "column past the count";
    // Unlike column 3, the negative column is accepted: the call overwrites 77 with the stored
    // value 0.
    EXPECT_EQ(LevelData_GetVariable("exits", &value, -4), kSliInt);
    EXPECT_EQ(value, 0u);
    // The write of the same value comes first, while the change queue is empty. In the other order
    // the change to 5 would hide whether this one posted anything.
    LevelData_SetVariable("exits", 0);
    EXPECT_EQ(server->changeFirst, nullptr);
    LevelData_SetVariable("exits", 5);
    ASSERT_NE(server->changeFirst, nullptr);
    EXPECT_EQ(server->changeFirst->kind, 1);
    EXPECT_EQ(LevelData_GetVariableByHash(VarHash("exits"), &value), kSliInt);
    EXPECT_EQ(value, 5u);
    CineNeighbours_Install(&saved);
}

TEST_F(EntityZones, TransientMessagesStackShowTheTopAndResetWhenOneShot) {
    goGameObject* player = Object();
    UIMarkerElement* marker = MarkerOn(player, kPlayerMarkerId);
    marker->flags |= kMarker_Player;
    EntitySpec message;
    message.kind = kEntity_EventSensor;
    message.properties.push_back({"EventID", Int(kEventTransientMessage)});
    message.properties.push_back({"TransientMessageID", Int(4)});
    EntityClient* a = Make(context, message);
    EntityClient* b = Make(context, message);
    // Added after a and b were made, so these two remain repeatable. The negative period makes the
    // third client one-shot, which is what sets the pending state further down.
    message.properties.push_back({"RefractoryPeriod", Float(-1.0f)});
    EntityClient* once = Make(context, message);
    ASSERT_NE(once, nullptr);
    EXPECT_NE(a->flags & kEntityFlag_TransientMessage, 0u);

    // The stack goes [a], [a, b], back to [a] when b leaves, [a, b] again, then [b] when a leaves
    // from underneath. The prompt follows the top entry throughout. Both clients have message id
    // 4, so entries are told apart by client and not by id.
    TransientMessage_Switch(a, marker, true);
    TransientMessage_Switch(b, marker, true);
    EXPECT_EQ(State().prompt, b);
    TransientMessage_Switch(b, marker, false);
    EXPECT_EQ(State().prompt, a) << "leaving B shows A again";
    EXPECT_EQ(State().playerByte, 0);
    TransientMessage_Switch(b, marker, true);
    TransientMessage_Switch(a, marker, false);
    EXPECT_EQ(State().prompt, b) << "leaving A under B keeps B";
    TransientMessage_Switch(a, nullptr, true);
    EntityClient* stack[kTransientMessageCapacity];
    EXPECT_EQ(TransientMessage_Stack(stack, kTransientMessageCapacity), 1) << "not the player's marker";

    TransientMessage_Switch(once, marker, true);
    EXPECT_TRUE(TransientMessage_Pending());
    EXPECT_EQ(State().playerByte, 1);
    // The reset empties the whole stack, so b, which was still lying under the one-shot message,
    // goes too and the prompt becomes null.
    TransientMessage_ResetIfPending();
    EXPECT_EQ(TransientMessage_Stack(stack, kTransientMessageCapacity), 0);
    EXPECT_EQ(State().prompt, nullptr);

    // A 17th message drops the bottom one.
    std::vector<EntityClient*> many;
    // The specification still has the negative period, so these clients are one-shot too, yet they
    // stack normally until a reset is called. Dropping many[0] leaves many[1] at the bottom and
    // the newest client on top.
    for (int i = 0; i < kTransientMessageCapacity + 1; ++i) {
        many.push_back(Make(context, message));
        TransientMessage_Switch(many.back(), marker, true);
    }
    ASSERT_EQ(TransientMessage_Stack(stack, kTransientMessageCapacity), kTransientMessageCapacity);
    EXPECT_EQ(stack[0], many[1]);
    EXPECT_EQ(stack[kTransientMessageCapacity - 1], many.back());
    TransientMessage_Reset();
    EXPECT_EQ(State().prompt, nullptr);
}

} // namespace

// Uses a plain TEST without the fixture, because the first check needs a state in which no server
// exists.
TEST(EntitySmallOperations, ThePlayerMarkerAndTheEventGateFollowTheServerAndTheGameFlow) {
    // Without a server there is no player marker.
    EXPECT_EQ(Entity_GetPlayerMarker(), nullptr);
    const CineNeighbourHooks saved = CineNeighbours();
    struct Case {
        bool inGame, paused;
        int32_t levels;
        bool enabled;
    };
    // The first row meets all the conditions, and each later row breaks exactly one of them:
    // paused, no loaded level, not in game.
    const Case cases[] = {{true, false, 1, true}, {true, true, 1, false}, {true, false, 0, false}, {false, false, 1, false}};
    // Static, so that the hook lambdas can read the current row without capturing anything.
    static Case current;
    for (const Case& c : cases) {
        current = c;
        CineNeighbourHooks hooks = saved;
        hooks.inGame = [] { return current.inGame; };
        hooks.levelStreaming = [] { return false; };
        hooks.gamePaused = [] { return current.paused; };
        hooks.loadedLevelCount = [] { return current.levels; };
        CineNeighbours_Install(&hooks);
        EXPECT_EQ(Entity_EventsEnabled(), c.enabled) << c.inGame << c.paused << c.levels;
        // Pausing or having no level switches events off but does not end the game in progress;
        // that answer follows inGame alone.
        EXPECT_EQ(Entity_IsGameInProgress(), c.inGame);
    }
    CineNeighbours_Install(&saved);
}

TEST_F(EntityZones, FindsOfAnObjectReadItsOwnElementsInItsPackagesContextOnly) {
    svrContextBase* package = context->ownerPackage;
    context->ownerPackage = nullptr; // the stand-in objects' context
    EntitySpec spec;
    spec.kind = kEntity_ObjectCreator;
    EntityClient* maker = Make(context, spec);
    ASSERT_NE(maker, nullptr);
    goGameObject* bare = Object();
    goGameObject* made = Object();  // one element by the creator
    goGameObject* owned = Object(); // the same, but the entity's own
    goGameObject* both = Object();  // a later primary element wins over the first
    goGameObject* away = Object();  // its element lies in another package's context
    ASSERT_NE(Marker_Create(made, 2, 9, maker, context), nullptr);
    UIMarkerElement* own = Marker_Create(owned, 0, 4, maker, context);
    ASSERT_NE(own, nullptr);
    // Hides the creator from the entity lookup: the row for this object expects a null entity
    // although maker was passed, while its id 4 is still reported.
    own->flags |= kMarker_EntityOwned;
    ASSERT_NE(Marker_Create(both, 0, 5, maker, context), nullptr);
    UIMarkerElement* primary = Marker_Create(both, 1, 6, nullptr, context);
    ASSERT_NE(primary, nullptr);
    // The entity and id lookups prefer the primary element, so this object reports id 6 and no
    // creator. A search by id still reaches the first element with id 5.
    primary->flags |= kMarker_Primary;
    ASSERT_NE(Marker_Create(away, 0, 8, maker, MakeContext("WAD_Other")), nullptr);
    struct Case {
        goGameObject* object;
        EntityClient* entity;
        // -1 stands for an object without an element in the context that is searched. It is signed
        // for that reason, while the id searched for is unsigned.
        int64_t id;
        uint64_t findId;
        bool found;
        int16_t attach;
        bool exists;
    } cases[] = {
        {nullptr, nullptr, -1, 9, false, 0, false},
        {bare, nullptr, -1, 9, false, 0, false},
        {made, maker, 9, 9, true, 2, true},
        {made, maker, 9, 9, true, 0, false}, // its element sits at attach index 2 only
        {owned, nullptr, 4, 4, true, 0, true},
        {both, nullptr, 6, 5, true, 0, true}, // the primary's creator and id; the first still found
        {both, nullptr, 6, 5, true, 1, false},
        {away, nullptr, -1, 8, false, 0, false},
    };
    for (const Case& c : cases) {
        const auto row = &c - cases;
        EXPECT_EQ(Marker_GetEntityOfGameObject(c.object), c.entity) << "case " << row;
        EXPECT_EQ(Marker_GetIdOfGameObject(c.object), c.id) << "case " << row;
        const UIMarkerElement* found = Marker_FindByGameObjectAndId(c.object, c.findId);
        EXPECT_EQ(found != nullptr, c.found) << "case " << row;
        if (found != nullptr) EXPECT_EQ(found->object, c.object) << "case " << row;
        EXPECT_EQ(Marker_Exists(c.object, c.attach, c.findId), c.exists) << "case " << row;
    }
    context->ownerPackage = package;
}

TEST_F(EntityZones, ThePlayerMarkerIsTheElementWithThePlayerFlag) {
    goGameObject* other = Object();
    (void)MarkerOn(other, 7);
    // A marker with an ordinary id and no player flag must not be returned, even when it is the
    // only one in the list.
    EXPECT_EQ(Entity_GetPlayerMarker(), nullptr);
    goGameObject* player = Object();
    UIMarkerElement* marker = MarkerOn(player, kPlayerMarkerId);
    marker->flags |= kMarker_Player;
    EXPECT_EQ(Entity_GetPlayerMarker(), marker);
}
