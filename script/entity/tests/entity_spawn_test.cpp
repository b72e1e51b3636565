// Entity-spawned objects: the marker element and creation sensors by marker id and the
// no-sensors flag, the hook, despawns now and deferred, an object a Marker entity holds, the
// hook's message, the choice of player locators and the "Player" entity.
#include "script/entity/tests/entity_marker_fixture.h"

#include "core/memory/global_operators.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/creatures/hfsm.h"
#include "gameobjects/go_saved_placement.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/seams.h"
#include "render/ren/scene/ren_entity_data.h"
#include "script/entity/entity_spawn.h"

#include <gtest/gtest.h>

namespace {

using namespace entity_test;

// A creator of a given instance-data size that makes no machine.
class SizedCreator final : public HFSMCreatorBase {
public:
    // Keeps the name pointer without copying the text, so the string must outlive the creator; the
    // tests pass literals.
    SizedCreator(const char* name, uint32_t size) : name_(name), size_(size) {}
    // No machine is needed: the tests look at instance data, creator indexes and parameter
    // records, which depend on the name and the size alone.
    hfsMachine* CreateMachine(goGameObject*) override { return nullptr; }
    const char* GetName() const override { return name_; }
    uint32_t GetInstanceDataSize() const override { return size_; }
    uint32_t GetMachineNameCount() const override { return 0; }
    void GetMachineName(uint64_t*, uint32_t) const override {}

private:
    const char* name_;
    uint32_t size_;
};

// Adds an object creator to the zone fixture. The tests pass it to Entity_AdoptSpawnedObject, and
// the marker elements of the adopted objects then appear in the ring of its context, where
// Linked() looks for them.
class EntitySpawn : public EntityZones {
protected:
    void SetUp() override {
        EntityZones::SetUp();
        EntitySpec spec;
        spec.kind = kEntity_ObjectCreator;
        creator = Make(context, spec, false); // its context is where the elements go
        ASSERT_NE(creator, nullptr);
    }
    void TearDown() override {
        // The locator test installs a team source that outlives its body, so it is taken out here
        // before the next test runs.
        Entity_SetPlayerTeamSource(nullptr);
        EntityZones::TearDown();
    }
    // Counts the despawn records in the unbuilt list. Nothing here empties that list, so the tests
    // compare running totals: 1, 2, 2, 2, 3 in the despawn test.
    size_t Despawns() const {
        size_t n = 0;
        for (eEntityUnbuilt u : State().unbuilt) n += u == eEntityUnbuilt::kDespawn ? 1 : 0;
        return n;
    }
    /// Whether an element of the creator's context still stands for the object.
    bool Linked(const goGameObject* object) const {
        // The elements form a ring, so the walk ends on coming back to the first one; the null
        // check also ends it on an open list.
        const UIMarkerElement* m = context->markers;
        // The loop below reads an element before it tests anything, so an empty context has to
        // leave here.
        if (m == nullptr) return false;
        do {
            if (m->object == object) return true;
            m = m->next;
        } while (m != nullptr && m != context->markers);
        return false;
    }
    EntityClient* creator = nullptr;
};

// Four rounds share one creation sensor and one counter. The "created" column is what a round
// adds, so the expected totals run 0, 0, 1, 1.
TEST_F(EntitySpawn, TheMarkerAndCreationSensorsFollowTheMarkerIdAndTheNoSensorsFlag) {
    struct Case {
        uint64_t markerId;
        uint8_t noSensors;
        bool element;
        uint32_t flags; // of the element
        int32_t created;
    };
    // An element appears if either the marker id or the no-sensors flag is set. Zone detection
    // needs the marker id, and the creation sensor fires only with a marker id and the flag clear,
    // which is the third row alone.
    const Case cases[] = {
        {0, 0, false, 0, 0},
        {0, 1, true, kMarker_Primary, 0},
        {7, 0, true, kMarker_Primary | kMarker_ZoneDetection, 1},
        {7, 1, true, kMarker_Primary | kMarker_ZoneDetection, 0},
    };
    goGameObject* owner = Object();
    ASSERT_NE(Sensor(owner, kEntity_CreationSensor, "entries", 0, 3), nullptr);
    int32_t created = 0;
    for (const Case& c : cases) {
        // A fresh object in each round, so the element of an earlier case cannot answer for this
        // one.
        goGameObject* object = Object();
        const Mat44 place = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(5.0f, 0.0f, 0.0f, 1.0f));
        Entity_AdoptSpawnedObject(creator, object, place, c.markerId, c.noSensors, 0, nullptr);
        // The sensor's count is read only after a frame has run; the adoption call by itself is
        // not expected to have raised it.
        Frame();
        created += c.created;
        SCOPED_TRACE(testing::Message() << "marker id " << c.markerId << ", no sensors " << int(c.noSensors));
        EXPECT_TRUE(Go_IsLevelEntity(object));
        UIMarkerElement* element = Go_LevelEntityMarker(object);
        EXPECT_EQ(element != nullptr, c.element);
        if (element != nullptr) EXPECT_EQ(element->object, object);
        // Only these two bits are compared; the element may carry others.
        if (element != nullptr) EXPECT_EQ(element->flags & (kMarker_Primary | kMarker_ZoneDetection), c.flags);
        EXPECT_EQ(LevelInt(level, "entries"), created);
        // Row 3 of the matrix is the translation, so this is the x of 5 given in the placement.
        EXPECT_FLOAT_EQ(Mat44_Get(object->transform.local, 3, 0), 5.0f);
    }
}

TEST_F(EntitySpawn, DespawnsNowDeferredAndOfAnObjectAMarkerEntityHolds) {
    goGameObject* plain = Object();
    EXPECT_FALSE(Go_DespawnLevelEntity(plain, true)) << "not spawned by an entity";

    // Deferred without an element: a despawn record for the next update.
    goGameObject* bare = Object();
    Entity_AdoptSpawnedObject(creator, bare, Mat44_Identity(), 0, 0, 0, nullptr);
    // False asks for the deferred way. The object stops being a level entity within the call, but
    // the despawn record shows up only after the next frame, hence the count of 0 and then 1.
    EXPECT_TRUE(Go_DespawnLevelEntity(bare, false));
    EXPECT_FALSE(Go_IsLevelEntity(bare));
    EXPECT_EQ(Despawns(), 0u);
    Frame();
    EXPECT_EQ(Despawns(), 1u);

    // Deferred with an element: its destruction sensors fire, then the pass frees it and the
    // object goes.
    goGameObject* marked = Object();
    ASSERT_NE(Sensor(marked, kEntity_DestructionSensor, "destroyed", 0, 3), nullptr);
    Entity_AdoptSpawnedObject(creator, marked, Mat44_Identity(), 7, 1, 0, nullptr);
    UIMarkerElement* element = Go_LevelEntityMarker(marked);
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(Go_DespawnLevelEntity(marked, false));
    // The request travels on the element as a flag; the object itself is handed back later, by the
    // pass that frees the element.
    EXPECT_NE(element->flags & kMarker_DespawnObject, 0u);
    // Several frames, because the sensor has to see the dead marker before the element is freed
    // and the object despawned.
    Frames(3);
    EXPECT_EQ(LevelInt(level, "destroyed"), 1);
    EXPECT_FALSE(Linked(marked)) << "the element went back to the pool";
    EXPECT_EQ(Despawns(), 2u);

    // The hook's message 109 (the object being released) undoes the spawn at once and leaves the
    // object to its server; other messages do nothing.
    goGameObject* hooked = Object();
    Entity_AdoptSpawnedObject(creator, hooked, Mat44_Identity(), 7, 1, 0, nullptr);
    bhvrEvent other{};
    other.number = 108;
    // Called through the object's own callback and context, the way a message from outside would
    // arrive, to test the hook that the adoption put there.
    hooked->eventCallback(hooked, other, hooked->eventContext);
    EXPECT_TRUE(Go_IsLevelEntity(hooked));
    bhvrEvent despawn{};
    despawn.number = kLevelEntityDespawnMessage;
    hooked->eventCallback(hooked, despawn, hooked->eventContext);
    EXPECT_FALSE(Go_IsLevelEntity(hooked));
    EXPECT_FALSE(Linked(hooked)) << "freed now";
    EXPECT_EQ(Despawns(), 2u) << "not handed back: its server is releasing it";

    // A Marker entity's element: only flagged dead, the object stays.
    goGameObject* held = Object();
    Entity_AdoptSpawnedObject(creator, held, Mat44_Identity(), 7, 1, 0, nullptr);
    UIMarkerElement* owned = Go_LevelEntityMarker(held);
    ASSERT_NE(owned, nullptr);
    // Set by hand so that the element counts as one held by a Marker entity.
    owned->flags |= kMarker_EntityOwned;
    // Refused even though "now" is asked for: the element is marked dead, but no despawn flag is
    // set, and the total stays at 2 after two more frames.
    EXPECT_FALSE(Go_DespawnLevelEntity(held, true));
    EXPECT_NE(owned->flags & kMarker_Dead, 0u);
    EXPECT_EQ(owned->flags & kMarker_DespawnObject, 0u);
    Frames(2);
    EXPECT_EQ(Despawns(), 2u) << "the object is kept";

    // Now with a live element: freed at once, its destruction sensors told before it goes.
    goGameObject* gone = Object();
    Entity_AdoptSpawnedObject(creator, gone, Mat44_Identity(), 7, 1, 0, nullptr);
    ASSERT_NE(Go_LevelEntityMarker(gone), nullptr);
    // The counter already holds earlier destructions, so this part measures the difference and not
    // an absolute value.
    const int32_t before = LevelInt(level, "destroyed");
    EXPECT_TRUE(Go_DespawnLevelEntity(gone, true));
    EXPECT_FALSE(Linked(gone));
    EXPECT_EQ(Despawns(), 3u);
    // The element is already gone from the ring, yet the sensor's count rises only in this frame:
    // what the sensor needs was queued before the element was freed.
    Frame();
    EXPECT_EQ(LevelInt(level, "destroyed"), before + 1);
}

// Takes one creator exactly at the limit and one a byte above it, then two names that no
// registered SizedCreator carries, and checks that each block made is given back.
TEST_F(EntitySpawn, OverrideBlocksHoldTheCreatorsDataUpTo480Bytes) {
    // Static, since the registry is handed their addresses and the test does not take them out
    // again.
    static SizedCreator fits("SpawnFits480", 480), tooBig("SpawnTooBig481", 481);
    ASSERT_NE(HFTB_AddCreator(&fits), kHftbNone);
    ASSERT_NE(HFTB_AddCreator(&tooBig), kHftbNone);
    // Larger than either creator's size, so even a copy of 481 bytes would stay inside the source.
    uint8_t data[512];
    // Neighbouring bytes differ, so a shifted or shortened copy fails the comparison below.
    for (size_t i = 0; i < sizeof data; ++i) data[i] = uint8_t(i);
    struct Case {
        const char* name;
        bool made;
        uint8_t kind;
        int32_t parmKind;
    };
    // 480 bytes fit and 481 give no block at all. "LuaUI" and an unknown name still give a block,
    // told apart by the creator kind, with creator index 0.
    const Case cases[] = {
        {"SpawnFits480", true, kOverrideCreatorKnown, kBhvrKindHFSM},
        {"SpawnTooBig481", false, 0, 0},
        {"LuaUI", true, kOverrideCreatorLuaUI, kBhvrKindLuaUI},
        {"NoSuchMachine", true, kOverrideCreatorUnknown, kBhvrKindHFSM},
    };
    // The baseline for the leak check at the end: taking and freeing blocks must leave this count
    // where it was.
    const int32_t taken = bhvrClientParm_TakenCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentOverrideBlock* block = Entity_NewOverrideBlock(c.name, data);
        ASSERT_EQ(block != nullptr, c.made);
        // For the creator that is too big there is no block to inspect or free.
        if (block == nullptr) continue;
        EXPECT_EQ(block->creatorKind, c.kind);
        EXPECT_EQ(block->parm->kind, c.parmKind);
        EXPECT_EQ(block->parm->data, block->instanceData) << "the record reads the block's copy";
        if (c.kind == kOverrideCreatorKnown) {
            EXPECT_EQ(block->creatorIndex, HFTB_FindCreator(c.name));
            EXPECT_EQ(std::memcmp(block->instanceData, data, 480), 0);
        } else {
            EXPECT_EQ(block->creatorIndex, 0);
        }
        // Also returns the parameter record that the block took; the count after the loop depends
        // on it.
        Entity_FreeOverrideBlock(block);
    }
    EXPECT_EQ(bhvrClientParm_TakenCount(), taken) << "every record given back";
}

// Follows one state-machine client through an override and back: its own record is set aside, the
// block's record takes its place, and the end of the machine swaps them again and lets the object
// go.
TEST_F(EntitySpawn, AnOverrideRestartsTheObjectsMachineAndItsEndDespawnsTheObject) {
    static SizedCreator machine("SpawnMachine16", 16);
    const uint8_t index = HFTB_AddCreator(&machine);
    ASSERT_NE(index, kHftbNone);
    goGameObject* object = Object();
    // Stands in for the client's own record. It starts with selector 0, so the change to the
    // registered index is visible, and its address is what the block must remember and later
    // restore.
    bhvrClientParm own{};
    own.typeWord = kBhvrServerId;
    own.selector = 0;
    // Allocated from the global heap and built in place, so the end of the test has to run the
    // destructor and free the memory by hand; a plain delete would not match.
    void* memory = Mem_GlobalAlloc(sizeof(bhvrHFSMClient), 16);
    auto* client = new (memory) bhvrHFSMClient(&own, nullptr);
    client->owner = object;
    // The lists are indexed from zero while server ids start at one, hence the minus one. The
    // client is linked by hand so that the adoption finds it as the object's own.
    object->clientLists.lists[kBhvrServerId - 1] = client;
    const int32_t taken = bhvrClientParm_TakenCount();

    const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const EntityStateMachineOverride overrides[] = {{"SpawnMachine16", data}};
    // Marker id 7 with sensors off, and a count of one override.
    Entity_AdoptSpawnedObject(creator, object, Mat44_Identity(), 7, 1, 1, overrides);
    ComponentOverrideBlock* block = Entity_OverrideBlockOf(client);
    ASSERT_NE(block, nullptr) << "the object's own client takes the first override";
    // The record's selector is a signed byte while the registry index is unsigned, so the index is
    // cast before comparing.
    EXPECT_EQ(client->Parm()->selector, int8_t(index));
    EXPECT_EQ(std::memcmp(client->InstanceData(), data, sizeof data), 0);
    EXPECT_EQ(block->previous, &own);

    // The machine ends: its block goes, its own record comes back, and with no block left the
    // object goes at a later update.
    EXPECT_TRUE(Go_TryDespawnLevelEntity(client));
    // The block and its record go within the call, and so does the entity mark on the object; the
    // despawn itself is counted only after the frames below.
    EXPECT_EQ(Entity_OverrideBlockOf(client), nullptr);
    EXPECT_EQ(client->parameters, &own);
    EXPECT_EQ(bhvrClientParm_TakenCount(), taken);
    EXPECT_FALSE(Go_IsLevelEntity(object));
    Frames(3);
    EXPECT_EQ(Despawns(), 1u);
    EXPECT_FALSE(Go_TryDespawnLevelEntity(client)) << "no longer an entity's object";

    // Unlinked first: the object outlives the client here and must not keep a pointer into memory
    // that is about to be freed.
    object->clientLists.lists[kBhvrServerId - 1] = nullptr;
    client->~bhvrHFSMClient();
    Mem_GlobalFree(memory);
}

// Checks the choice in three steps: no locators at all, a mixed set in which one wins, and nine
// equals against an output of eight.
TEST_F(EntitySpawn, PlayerLocatorsByScoreThenTheOldestFireTimes) {
    // Makes 9 the player's team, so locators of team 9 match and the one of team 3 does not.
    Entity_SetPlayerTeamSource([] { return 9; });
    // Makes a locator and then writes its last fire time directly, so that the age of each is
    // known without running any frames.
    auto locator = [&](int32_t team, int32_t markerId, float fired, bool enabled = true, uint8_t subKind = 0) {
        EntitySpec spec;
        spec.kind = kEntity_PlayerLocator;
        spec.subKind = subKind;
        spec.properties.push_back({"Team", Int(team)});
        spec.properties.push_back({"MarkerID", Int(markerId)});
        spec.properties.push_back({"Enabled", Bool(enabled)});
        EntityClient* made = Make(context, spec);
        if (made != nullptr) made->lastFireTime = fired;
        return made;
    };
    EntityClient* out[kPlayerLocatorsOut] = {};
    EXPECT_EQ(Entity_SelectPlayerLocators(-1, out), 0);

    locator(-1, 2, 0.0f);                 // marker id 2: never
    locator(3, 0, 0.0f);                  // another team
    locator(9, 0, 0.0f, false);           // disabled
    EntityClient* newer = locator(9, 1, 5.0f);
    EntityClient* older = locator(9, 3, 2.0f);
    locator(-1, 0, 0.0f);                 // scores 2, below 4
    // Two locators share the best score, but only the older is returned: 2.0 beats 5.0, and the
    // newer one does not follow as a second choice.
    EXPECT_EQ(Entity_SelectPlayerLocators(-1, out), 1);
    EXPECT_EQ(out[0], older) << "equal scores: the one that fired longer ago";
    (void)newer;

    // Sub-kind 1 adds 3: nine equally old ones, the first eight are returned.
    EntityClient* nine[9];
    // Each scores 2 + 3 = 5, which passes the threshold of 4 that kept the plain team -1 locator
    // out.
    for (EntityClient*& l : nine) l = locator(-1, 0, 1.0f, true, 1);
    // The two team 9 locators still exist, yet neither is among the eight; equal locators come out
    // in the order they were made.
    EXPECT_EQ(Entity_SelectPlayerLocators(-1, out), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], nine[i]) << i;
}

// The zones' fixture alone: its level data is the context's entity 0.
// The renderer's lookups walk the server's own contexts: owner, serial and id must all match,
// a package narrows the walk, and a deactivated context is still searched after the active ones.
TEST_F(EntitySpawn, RendererLookupsFindTheServersClientsByOwnerSerialAndId) {
    // Hides the fixture's member of the same name for this test: here it is a context and not the
    // level-data entity.
    EntityContext* level = MakeContext("WAD_Shrine");
    EntityContext* other = MakeContext("WAD_Other");
    goGameObject* owner = Object();
    EntitySpec spec;
    spec.kind = kEntity_Unused;
    spec.name = "Gate";
    EntityClient* first = Make(level, spec);
    // Same name and same context as the one before, so both have the same id; only the serial and
    // the owner tell them apart.
    EntityClient* gate = Make(level, spec, true, owner);
    EntityClient* otherGate = Make(other, spec, true, owner);
    ASSERT_NE(gate->entitySubId, first->entitySubId);
    // Lower case on purpose: the hash ignores case, so it equals the id of "Gate".
    const uint64_t id = StringHash64NoCase("gate");
    struct Case {
        const svrContextBase* package;
        uint16_t subId;
        goGameObject* object;
        EntityClientBase* expected;
    };
    // The third row has a serial and an id that exist, but asks for no owner, so nothing may be
    // found. The last row gives no package, and serial, owner and id still lead to the one entity.
    const Case cases[] = {
        {level->ownerPackage, gate->entitySubId, owner, gate},
        {level->ownerPackage, first->entitySubId, nullptr, first},
        {level->ownerPackage, gate->entitySubId, nullptr, nullptr}, // the owner differs
        {other->ownerPackage, otherGate->entitySubId, owner, otherGate},
        {nullptr, gate->entitySubId, owner, gate},
    };
    for (const Case& c : cases) {
        // Reset for each lookup, because the query writes through this pointer and a stale result
        // could pass for a hit.
        EntityClientBase* found = nullptr;
        Entity_FindClient(c.package, {&found, c.subId, c.object, id});
        EXPECT_EQ(found, c.expected) << c.subId;
    }
    EntityClientBase* found = nullptr;
    Entity_FindClientById(other->ownerPackage, {&found, id, owner});
    // Without a serial both gates match by id and owner; the package is what decides.
    EXPECT_EQ(found, otherGate);
    found = nullptr;
    EXPECT_TRUE(Entity_FindClientInContext(level, {&found, first->entitySubId, nullptr, id}));
    EXPECT_EQ(found, first);

    // Both match by id and owner; the one made first is no longer active.
    ASSERT_TRUE(server->Deactivate(level));
    // While both contexts are active the walk could meet either one; with the first made inactive,
    // its gate must come second although it is older.
    found = nullptr;
    Entity_FindClientById(nullptr, {&found, id, owner});
    EXPECT_EQ(found, otherGate) << "active contexts first";
    found = nullptr;
    // Naming the package leaves only the inactive context, which shows that it is searched and not
    // skipped.
    Entity_FindClientById(level->ownerPackage, {&found, id, owner});
    EXPECT_EQ(found, gate) << "an inactive context is still walked";
}

// The teardown of a queued spawn takes only the spawn's own entity-owned elements of the object.
TEST_F(EntitySpawn, ASpawnedObjectsTeardownRemovesOnlyItsSpawnMarkers) {
    // Stand-in objects lie in no package: the context of no package is theirs.
    svrContextBase* package = context->ownerPackage;
    // Cleared for the length of the test and put back at its end, before the fixture's teardown.
    context->ownerPackage = nullptr;
    goGameObject* object = Object();
    goGameObject* other = Object();
    // A marker on the given object with the entity-owned flag added, which is one of the
    // conditions for removal.
    auto owned = [&](goGameObject* on, uint64_t id) {
        UIMarkerElement* element = MarkerOn(on, id);
        if (element != nullptr) element->flags |= kMarker_EntityOwned;
        return element;
    };
    // These meet every condition: on this object, entity-owned, and with one of the two spawn
    // marker ids.
    UIMarkerElement* gone[] = {owned(object, kSpawnedAIMarkerId), owned(object, kSpawnedVehicleMarkerId)};
    // Each of these fails exactly one condition: another id, no entity-owned flag, or another
    // object.
    UIMarkerElement* kept[] = {owned(object, 7), MarkerOn(object, kSpawnedAIMarkerId),
                               owned(other, kSpawnedAIMarkerId)};
    for (UIMarkerElement* e : gone) ASSERT_NE(e, nullptr);
    for (UIMarkerElement* e : kept) ASSERT_NE(e, nullptr);

    EXPECT_TRUE(Entity_RemoveSpawnMarkers(object));
    for (UIMarkerElement* e : gone) {
        // Removal shows as a flag and a cleared object pointer. No frame runs in between, so the
        // elements can still be read here.
        EXPECT_NE(e->flags & kMarker_Removed, 0u) << e->markerId;
        EXPECT_EQ(e->object, nullptr);
    }
    for (UIMarkerElement* e : kept) {
        EXPECT_EQ(e->flags & kMarker_Removed, 0u) << e->markerId;
        EXPECT_NE(e->object, nullptr);
    }
    EXPECT_FALSE(Entity_RemoveSpawnMarkers(object)) << "nothing left to take";
    EXPECT_FALSE(Entity_RemoveSpawnMarkers(nullptr));
    context->ownerPackage = package;
}

// A placement saved against an entity hangs on the entity's pooled object at the record's joint;
// an entity without an object, and no entity, leave it in the world.
TEST_F(EntitySpawn, APlacementParentsToTheEntitysObjectAtItsJoint) {
    goGameObject* tower = Object();
    // Set by hand so that the tower passes for a registered object; the placement is expected to
    // name it.
    tower->state |= kGoStateRegistered;
    EntitySpec spec;
    spec.kind = kEntity_Unused;
    spec.joint = 4;
    EntityClient* onTower = Make(context, spec, true, tower);
    EntityClient* unowned = Make(context, spec);
    goTransformNode node;
    node.Init();

    const SavedPlacementEntity placement = Entity_SavedPlacement(onTower);
    // The placement carries the owner and the joint from the entity's record, 4 here, and the node
    // must take over both.
    EXPECT_EQ(placement.object, tower);
    EXPECT_EQ(placement.jointWord, 4);
    goTransformNode_ParentToEntity(&node, &placement);
    EXPECT_EQ(node.parent, tower);
    EXPECT_EQ(node.kind, kTransformParentObject);
    EXPECT_EQ(node.joint, 4);

    const EntityClient* const withoutObject[] = {unowned, nullptr};
    for (const EntityClient* none : withoutObject) {
        // Attached to the tower again in each round, so the world parent checked below can come
        // only from the call and not from the round before.
        node.AttachToObject(tower, 4);
        const SavedPlacementEntity loose = Entity_SavedPlacement(none);
        EXPECT_EQ(loose.object, nullptr);
        goTransformNode_ParentToEntity(&node, &loose);
        EXPECT_EQ(node.kind, kTransformParentWorld);
        EXPECT_EQ(node.parent, nullptr);
        // No joint is -1 and not 0, since 0 could be read as a real joint index.
        EXPECT_EQ(node.joint, -1);
    }
    // The node was set up by hand with Init, so it is also taken down by hand while the objects
    // still exist.
    node.Destroy();
}

// Adds nothing to the zone fixture. The creator that EntitySpawn makes would take a serial in the
// context and shift the ids these tests count on.
class EntityPlayerSpawn : public EntityZones {};

TEST_F(EntityPlayerSpawn, ASpawnIdNamesTheLiveEntitiesOfThatIdWhoseOwnersPlaceThePlayer) {
    // The locator here is entity 1.
    goGameObject* here = Object();
    here->transform.local =
        Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(2.0f, 0.0f, 5.0f, 1.0f));
    here->transform.node.Touch();
    EntitySpec plain;
    plain.kind = kEntity_PlayerLocator;
    EntityClient* first = Make(context, plain, true, here);
    // Serial 0 of this context went to the fixture's level data, so the first locator gets 1.
    ASSERT_EQ(first->entitySubId, 1);
    // Another package: entity 0 inactive, entity 1 with its own answers, entity 2 without an owner.
    EntityContext* other = MakeContext("WAD_Other");
    goGameObject* there = Object();
    there->transform.local =
        Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(7.0f, 1.0f, -3.0f, 1.0f));
    there->transform.node.Touch();
    (void)Make(other, plain, false, there);
    // Overrides both answers with values that differ from the defaults, true and 0, so a default
    // cannot pass for a read property.
    EntitySpec answering = plain;
    answering.properties = {{"SnapRotation", Bool(false)}, {"ResponseDelay", Float(0.25f)}};
    EntityClient* second = Make(other, answering, true, there);
    EntityClient* unplaced = Make(other, plain);
    // The inactive entity made before it took serial 0, so this one shares id 1 with the locator
    // of the first context.
    ASSERT_EQ(second->entitySubId, 1);

    void* found[4] = {};
    // One id can name an entity in each package; the results follow the order in which the
    // contexts were made.
    EXPECT_EQ(EntityPlayer_EntitiesWithId(1, found, 4), 2);
    EXPECT_EQ(found[0], first);
    EXPECT_EQ(found[1], second);
    EXPECT_EQ(EntityPlayer_EntitiesWithId(1, found, 1), 1) << "never past the capacity";
    EXPECT_EQ(EntityPlayer_EntitiesWithId(0, found, 4), 1) << "the inactive entity 0 is not among them";
    // Serial 0 exists in both contexts, but only the first context's level data is live.
    EXPECT_EQ(found[0], level);
    EXPECT_EQ(EntityPlayer_EntitiesWithId(0xFFFF, found, 4), 0) << "no entity id";
    EXPECT_EQ(EntityPlayer_EntitiesWithId(9, found, 4), 0);
    EXPECT_FALSE(EntityPlayer_EntityUsable(nullptr));
    EXPECT_TRUE(EntityPlayer_EntityUsable(second));

    struct Case {
        EntityClient* entity;
        bool placed;
        float x, z;
        bool snap;
        float delay;
    };
    const Case cases[] = {
        {first, true, 2.0f, 5.0f, true, 0.0f},     // the defaults
        {second, true, 7.0f, -3.0f, false, 0.25f}, // looked up again in its own package
        {unplaced, false, 0.0f, 0.0f, true, 0.0f}, // nowhere to put the player
    };
    for (const Case& c : cases) {
        Mat44 world = Mat44_Identity();
        bool snap = true;
        // Starts at a value no row expects, so the 0 of the first row must have been written by
        // the call.
        float delay = -1.0f;
        ASSERT_EQ(EntityPlayer_SpawnPlacement(c.entity, &world, &snap, &delay), c.placed) << c.x;
        // Without an owner there is no placement, and the outputs are not looked at.
        if (!c.placed) continue;
        EXPECT_FLOAT_EQ(Mat44_Get(world, 3, 0), c.x);
        EXPECT_FLOAT_EQ(Mat44_Get(world, 3, 2), c.z);
        EXPECT_EQ(snap, c.snap);
        EXPECT_FLOAT_EQ(delay, c.delay);
    }

    // Scheduled at the current clock with the player's marker, whatever its delay.
    UIMarkerElement* player = MarkerOn(Object(), kPlayerMarkerId);
    server->clock32 = 3.0f;
    EntityPlayer_Schedule(second, player);
    ASSERT_NE(server->delayedFirst, nullptr);
    EXPECT_EQ(server->delayedFirst->entity, second);
    EXPECT_EQ(server->delayedFirst->instigator, player);
    // The entity's own delay of 0.25 is left out: due is the clock of 3.0 and not 3.25.
    EXPECT_FLOAT_EQ(server->delayedFirst->due, 3.0f);
    ASSERT_NE(EntityPlayer_MarkerFlags(player), nullptr);
    // The address of the marker's own flags, so a caller can change them in place; no marker gives
    // null.
    EXPECT_EQ(EntityPlayer_MarkerFlags(player), &player->flags);
    EXPECT_EQ(EntityPlayer_MarkerFlags(nullptr), nullptr);
}

// The "Player" entity the player's code makes and undoes through its hooks, made here as the
// streaming's hooks make it: the hero's object spawned in place with the player's marker.
class PlayerEntity : public EntityZones {
protected:
    // The hooks are lambdas without captures, so they reach the running fixture through the static
    // pointer. It has to be set before anything can create the player.
    void SetUp() override {
        EntityZones::SetUp();
        self = this;
        PlayerSpawnHooks h{};
        h.createPlayerEntity = [](const dc::tCreature*, void** marker) {
            ++self->made;
            goGameObject* object = self->Object();
            *marker = EntityPlayer_MakePlayerEntity(object, self->context);
            return object;
        };
        h.despawnPlayerEntity = [](goGameObject* object) {
            // Adds up the results of the despawn call, so the test can tell one real removal from
            // a repeated one.
            self->undone += EntityPlayer_DespawnPlayerEntity(object);
        };
        h.markerFlags = &EntityPlayer_MarkerFlags;
        PlayerSpawnHooks_Install(&h);
    }
    void TearDown() override {
        // Comes first, while the hooks, the static pointer and the context are still there:
        // destroying a leftover player calls back into all three.
        PlayerObject_Destroy();
        const PlayerSpawnHooks none{};
        PlayerSpawnHooks_Install(&none);
        self = nullptr;
        EntityZones::TearDown();
    }
    // Compares addresses only and never reads the element asked about, so it may be called for one
    // that has already been freed.
    bool Linked(const UIMarkerElement* element) const {
        const UIMarkerElement* m = context->markers;
        if (m == nullptr) return false;
        do {
            if (m == element) return true;
            m = m->next;
        } while (m != nullptr && m != context->markers);
        return false;
    }
    static inline PlayerEntity* self = nullptr;
    int32_t made = 0;
    int32_t undone = 0;
};

TEST_F(PlayerEntity, CreatedOnceWithThePlayersMarkerAndDespawnedWithIt) {
    // Sensors that select the player's marker by its id.
    EntitySpec created;
    created.kind = kEntity_CreationSensor;
    created.subKind = 3;
    created.properties = {{"MarkerID", Int(3)}, {"Execute", AddOne("entries")}};
    ASSERT_NE(Make(context, created, true, Object()), nullptr);
    // Copies the creation sensor and changes the kind and the counter, so both select the same
    // marker.
    EntitySpec destroyed = created;
    destroyed.kind = kEntity_DestructionSensor;
    destroyed.properties = {{"MarkerID", Int(3)}, {"Execute", AddOne("destroyed")}};
    ASSERT_NE(Make(context, destroyed, true, Object()), nullptr);

    PlayerObject_Create();
    // The second call must find the existing player and leave the hook alone.
    PlayerObject_Create();
    EXPECT_EQ(made, 1) << "one \"Player\" entity";
    goGameObject* object = PlayerObject_Get();
    ASSERT_NE(object, nullptr);
    auto* marker = static_cast<UIMarkerElement*>(PlayerObject_GetMarker());
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(Go_IsLevelEntity(object));
    EXPECT_EQ(Go_LevelEntityMarker(object), marker);
    EXPECT_EQ(marker->object, object);
    EXPECT_EQ(marker->markerId, kPlayerMarkerId);
    const uint32_t wanted = kMarker_Alive | kMarker_Primary | kMarker_Player | kMarker_ZoneDetection;
    // The mask also holds the entity-owned and removed bits, so equality demands that the four
    // wanted bits are set and those two are clear.
    EXPECT_EQ(marker->flags & (wanted | kMarker_EntityOwned | kMarker_Removed), wanted);
    EXPECT_TRUE(Linked(marker));
    EXPECT_FLOAT_EQ(Mat44_Get(object->transform.local, 3, 0), 0.0f) << "identity placement";
    EXPECT_FLOAT_EQ(Mat44_Get(object->transform.local, 0, 0), 1.0f);
    Frame();
    EXPECT_EQ(LevelInt(level, "entries"), 1);

    PlayerObject_Destroy();
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(PlayerObject_Get(), nullptr);
    EXPECT_EQ(PlayerObject_GetMarker(), nullptr);
    EXPECT_FALSE(Go_IsLevelEntity(object));
    EXPECT_FALSE(Linked(marker)) << "the marker went back to the pool now";
    Frame();
    EXPECT_EQ(LevelInt(level, "destroyed"), 0) << "its marker was no longer alive: leaving is no death";
    // With the object already gone the despawn hook adds nothing, and the count stays at 1.
    PlayerObject_Destroy();
    EXPECT_EQ(undone, 1) << "nothing left to undo";

    // A new level start makes a new one.
    PlayerObject_Create();
    // Destroying cleared the state completely, so creating again reaches the hook a second time.
    EXPECT_EQ(made, 2);
    EXPECT_NE(PlayerObject_GetMarker(), nullptr);
}

} // namespace
