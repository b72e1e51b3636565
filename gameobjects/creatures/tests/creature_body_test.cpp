// Creature bodies: the soldier's defaults and small overrides, the creature defaults, tags,
// the destructor chain and its flags, and the wildlife list.
#include "gameobjects/creatures/go_creature.h"

#include "gameobjects/creatures/go_character_fx.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/object_seams.h"

namespace {

using namespace gotest;

// Supplies soldiers built in plain memory instead of a package pool, so most tests need no pool
// setup. Such a body has to be destroyed with kGoDestroyInPlace, because its block belongs to the
// fixture; kGoDestroyFree is for bodies made by MakeSoldier or by a class's own new.
class CreatureBodyTest : public CreatureWorld {
protected:
    // Builds the soldier by placement new in a fresh block, on a new game object of the given
    // name. The fixture later frees the bytes without running the destructor, so a test that wants
    // the teardown calls goBody_Destroy itself.
    goSoldier* Soldier(const char* name, const dc::tCreature* spawn = nullptr) {
        blocks_.push_back(std::make_unique<Block>());
        return new (blocks_.back()->bytes) goSoldier(Make(name), spawn);
    }
    // Raw bytes with the size and alignment of goSoldier. Freeing a block therefore does not touch
    // the soldier that was built in it.
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    // Blocks are held by pointer so that growing the vector leaves them where they are; soldiers
    // returned earlier keep their addresses.
    std::vector<std::unique_ptr<Block>> blocks_;
};

// A soldier made without a spawn record still needs a usable stance, so these defaults are what
// the capsule and the navigation start from. The capsule getters return the stance's own height
// and radius here, 2.2 and 0.6.
TEST_F(CreatureBodyTest, ASoldierStartsBoundWithTheDefaultStance) {
    goSoldier* s = Soldier("Guard");
    EXPECT_EQ(s->gameObject->controller, s);
    EXPECT_EQ(s->kind, kGoControllerCreature);
    EXPECT_EQ(s->flags, 0u);
    ExpectNear(s->localTransform, Mat44_Identity(), 0.0f);
    EXPECT_EQ(s->scale, 1.0f);
    EXPECT_EQ(s->baseRef, nullptr);
    EXPECT_EQ(s->stance.kind, 1);
    EXPECT_EQ(s->stance.radius, 0.6f);
    EXPECT_EQ(s->stance.height, 2.2f);
    EXPECT_EQ(s->stance.mpIconOverrideHeight, -1.0f);
    EXPECT_EQ(s->stance.wallPenetrationThreshold, 0.01f);
    EXPECT_EQ(s->stance.baseGravity, 50.0f);
    EXPECT_EQ(s->stance.minCombatDistance, -1.0f);
    EXPECT_EQ(s->stance.pathingCutOutRadius, 0.6f);
    EXPECT_EQ(s->stance.navFlags, 0u);
    EXPECT_EQ(s->stance.headTrackJoint, nullptr);
    EXPECT_EQ(s->GetCapsuleHeight(), 2.2f);
    EXPECT_EQ(s->GetCapsuleRadius(), 0.6f);
    EXPECT_EQ(s->GetMaxHealthPercent(), 100.0f);
    EXPECT_TRUE(s->IsAutoAimEnabled());
    // Both bits go into the same word at once, so each query has to test its own bit. The failed
    // bit turns auto-aim off, while the other bit makes IsDeathPrevented true.
    s->statusFlags = kSoldierStatusAutoAimFailed | kSoldierStatusDeathPrevented;
    EXPECT_FALSE(s->IsAutoAimEnabled());
    EXPECT_TRUE(s->IsDeathPrevented());
    EXPECT_EQ(s->GetControlSystem(), nullptr) << "no brain";
    EXPECT_EQ(s->EmptyQuery(), nullptr);

    // Starts at 99 so that the 0 below proves a write: without a record the id is set to 0 and not
    // left as it was.
    uintptr_t id = 99;
    s->GetDataId(&id);
    EXPECT_EQ(id, 0u) << "no tCreature record";
    dc::tCombat combat{};
    combat.ID = 0x1234;
    dc::tCreature record{};
    record.Combat = &combat;
    // The id comes from the record's combat data, followed through the pointer at each call, so
    // hanging a record on a finished soldier is enough to change the answer.
    s->spawnRecord = &record;
    s->GetDataId(&id);
    EXPECT_EQ(id, 0x1234u);
    // Taken off again so that the destructor runs as it does for a soldier built without a record.
    s->spawnRecord = nullptr;
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureBodyTest, AttachInfoScaleVelocityAndLinkedObjects) {
    goSoldier* s = Soldier("Guard");
    goAttachInfo info{};
    s->GetAttachInfo(&info);
    // Without an attachment the value falls back to (0, 1, 0, 0), the upward axis, and the
    // pointers to null, so callers get a defined answer in every state.
    EXPECT_EQ(std::vector<float>(info.value, info.value + 4), (std::vector<float>{0, 1, 0, 0}));
    EXPECT_EQ(info.record, nullptr);
    EXPECT_EQ(info.target, nullptr);
    EXPECT_EQ(info.carrier, nullptr);
    int marker = 0;
    goGameObject* boat = Make("Boat");
    // State 2 counts as attached, so the fields below are handed out as they stand. They are
    // filled by hand, and the later switch to state 3 hides them without clearing them.
    s->attachState = 2;
    s->attachValue[0] = 5.0f;
    s->attachRecord = &marker;
    s->carrier = boat;
    s->GetAttachInfo(&info);
    EXPECT_EQ(info.value[0], 5.0f);
    EXPECT_EQ(info.record, &marker);
    EXPECT_EQ(info.carrier, boat);
    s->attachState = 3;
    s->GetAttachInfo(&info);
    EXPECT_EQ(info.carrier, nullptr) << "only states 1 and 2 are attached";

    // The last component scales the other three: (1, 2, 3) times 0.5 gives (0.5, 1, 1.5), and the
    // result's own last component is 0.
    s->scaleVector = Vec4_Set(1, 2, 3, 0.5f);
    Vec4 scale;
    s->GetScaleVector(&scale);
    EXPECT_EQ(Vec4_GetX(scale), 0.5f);
    EXPECT_EQ(Vec4_GetY(scale), 1.0f);
    EXPECT_EQ(Vec4_GetZ(scale), 1.5f);
    EXPECT_EQ(Vec4_GetW(scale), 0.0f);
    EXPECT_EQ(s->GetUniformScale(), 0.5f);

    s->velocity = Vec4_Set(1, 2, 3, 0);
    float v[4];
    s->GetVelocity(v);
    EXPECT_EQ(v[2], 3.0f);
    s->StopMotion();
    s->GetVelocity(v);
    EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0.0f);

    goGameObject* linked = Make("Lever");
    // An entry counts as active when it names the object and its state is 1. The same entry with
    // state 2, and an object with no entry, both answer false. Index 11 checks that the search
    // runs as far as the twelfth place.
    s->linkedObjects[11] = {linked, 1};
    EXPECT_TRUE(s->IsLinkedObjectActive(linked)) << "the twelfth entry counts";
    s->linkedObjects[11].state = 2;
    EXPECT_FALSE(s->IsLinkedObjectActive(linked));
    EXPECT_FALSE(s->IsLinkedObjectActive(boat));
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureBodyTest, TheGroundContactDecidesTheDataContextAndGoesWithItsPackage) {
    // Only the addresses of the ground packages are read.
    alignas(wadContext) static unsigned char groundBytes[2][sizeof(wadContext)];
    // The bytes are never built into real contexts. They give two distinct addresses to compare,
    // and reading through either pointer would be meaningless.
    auto* groundA = reinterpret_cast<wadContext*>(groundBytes[0]);
    auto* groundB = reinterpret_cast<wadContext*>(groundBytes[1]);
    svrContextBase* slot = nullptr;
    // The package's context may sit in either array, so both are searched. Its slot index is what
    // an object stores to name its owning package.
    for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            if (array->entries[i]->ownerPackage == wad) slot = array->entries[i];
    ASSERT_NE(slot, nullptr);

    goSoldier* s = Soldier("Guard");
    // Kept so that both objects can be given this index again before the soldier is destroyed.
    const auto ownerIndex = s->gameObject->ownerIndex;
    s->gameObject->ownerIndex = slot->slotIndex;
    EXPECT_EQ(s->GetDataContext(), wad) << "no contact: its own package";
    int surface = 0;
    s->SetContact(&surface, groundA, 7, Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f), 3);
    EXPECT_EQ(s->lastGroundContext, groundA);
    struct Case {
        int32_t state;
        uint32_t flag;
        wadContext* expected;
        const char* what;
    };
    // The ground's package is used in contact states 1 and 2, or in any state while the flag is
    // set; otherwise the soldier's own package is. State 3 is tried with and without the flag, so
    // the second try differs in that alone.
    for (const Case& c :
         {Case{0, 0, wad, "no contact state: its own package"}, Case{1, 0, groundA, "standing: the ground's"},
          Case{2, 0, groundA, "walking: the ground's"}, Case{3, 0, wad, "state 3: its own package"},
          Case{3, 1, groundA, "the flag: the ground's in any state"}}) {
        s->attachState = c.state;
        s->groundContextFlag = c.flag;
        EXPECT_EQ(s->GetDataContext(), c.expected) << c.what;
    }
    s->groundContextFlag = 0;
    s->attachState = 1;
    goAttachInfo info{};
    s->GetAttachInfo(&info);
    EXPECT_EQ(info.value[2], 1.0f);
    EXPECT_EQ(info.record, &surface);

    // A parent's package wins over the ground; the soldier's object then needs none of its own.
    goGameObject* carrier = Make("Carrier");
    carrier->ownerIndex = slot->slotIndex;
    s->gameObject->ownerIndex = 4000; // a slot no context holds
    s->gameObject->transform.node.parent = carrier;
    // The contact still stands at state 1 on groundA, so getting wad shows that the parent is
    // asked before the ground.
    EXPECT_EQ(s->GetDataContext(), wad);
    s->gameObject->transform.node.parent = nullptr;
    s->attachState = 0;
    // Nothing is left to answer here: no parent, contact state 0, the flag clear and an owner
    // index that no context holds. Callers must expect null in this case.
    EXPECT_EQ(s->GetDataContext(), nullptr) << "off the ground without a package";
    s->gameObject->ownerIndex = slot->slotIndex;

    // A contact without a ground package keeps the last one; another package going keeps the
    // contact but forgets it as the last ground.
    s->SetContact(&surface, nullptr, 1, Vec4_UnitY(), 0);
    EXPECT_EQ(s->lastGroundContext, groundA);
    s->SetContact(&surface, groundB, 1, Vec4_UnitY(), 0);
    // Written by hand so that the current and the last ground differ. Dropping groundA can then be
    // seen to clear the one pointer that names it and to leave the contact on groundB alone.
    s->lastGroundContext = groundA;
    AttachmentSystem_DropPackage(groundA);
    EXPECT_EQ(s->groundContext, groundB);
    EXPECT_EQ(s->lastGroundContext, nullptr);
    // Its own ground going clears the contact.
    s->attachState = 2;
    // Gives the contact a state and a target, so that the checks below show them being cleared
    // together with the ground pointer. A contact left half cleared would keep naming data of a
    // package that is gone.
    s->attachTarget = carrier;
    AttachmentSystem_DropPackage(groundB);
    EXPECT_EQ(s->groundContext, nullptr);
    EXPECT_EQ(s->lastGroundContext, nullptr);
    EXPECT_EQ(s->attachState, 0);
    EXPECT_EQ(s->attachRecord, nullptr);
    EXPECT_EQ(s->attachTarget, nullptr);
    EXPECT_EQ(s->contactWord, 0u);
    EXPECT_EQ(std::vector<float>(s->attachValue, s->attachValue + 4), (std::vector<float>{0, 1, 0, 0}));
    EXPECT_EQ(s->GetDataContext(), wad);

    // A collision reset clears the contact and keeps the last ground.
    s->SetContact(&surface, groundA, 9, Vec4_UnitY(), 5);
    // Unlike a dropped package, a reset leaves groundA loaded, so the last ground may still name
    // it while the current contact is cleared.
    s->ResetCollision(0);
    EXPECT_EQ(s->groundContext, nullptr);
    EXPECT_EQ(s->contactFlags, 0u);
    EXPECT_EQ(s->lastGroundContext, groundA);
    s->gameObject->ownerIndex = ownerIndex;
    carrier->ownerIndex = ownerIndex;
    goBody_Destroy(s, kGoDestroyInPlace);
}

// Covers two yes-or-no rules, each by a table of cases run on a single soldier. Every row writes
// all the fields its rule depends on, so the rows do not rely on their order.
TEST_F(CreatureBodyTest, LayerMasksAndSolidity) {
    goSoldier* s = Soldier("Guard");
    struct Layer {
        uint8_t override, defaultLayer;
        uint32_t mask;
        bool in;
    };
    // Override 255 means none, and the default layer is used. The layer is then taken modulo 32 to
    // pick the mask bit: override 33 tests bit 1 and default layer 40 tests bit 8.
    const Layer layers[] = {
        {255, 3, 1u << 3, true}, {255, 3, 1u << 4, false},   {4, 3, 1u << 4, true},
        {33, 0, 1u << 1, true},  {33, 0, ~(1u << 1), false}, {255, 40, 1u << 8, true},
    };
    for (const Layer& l : layers) {
        s->layerOverride = l.override;
        s->defaultLayer = l.defaultLayer;
        EXPECT_EQ(s->IsInLayerMask(l.mask), l.in) << int(l.override) << " " << int(l.defaultLayer);
    }

    struct Solid {
        uint32_t state;
        int32_t death;
        uint32_t life;
        bool solid;
    };
    // The death state matters only while the top state bit is set: then 1 and 3 are not solid,
    // whereas 0 and 4 are. State 2 stays solid with kSoldierFlagStaySolidDead, or with the top bit
    // clear.
    const Solid solids[] = {
        {kCreatureStateTopBit, 1, 0, false},
        {kCreatureStateTopBit, 3, 0, false},
        {kCreatureStateTopBit, 0, 0, true},
        {kCreatureStateTopBit, 2, kSoldierFlagStaySolidDead, true},
        {0, 2, 0, true},
        {kCreatureStateTopBit, 4, 0, true},
    };
    for (const Solid& row : solids) {
        s->stateWord = row.state;
        s->deathState = row.death;
        s->soldierFlags = row.life;
        EXPECT_EQ(s->IsSolid(), row.solid) << row.state << " " << row.death << " " << row.life;
    }
    goBody_Destroy(s, kGoDestroyInPlace);
}

// A tag is a key whose table entry holds a bit mask, and a creature has the tag if its own mask
// shares a bit with that entry. Mask 0x2 meets 0x6 of key 10 but not 0x1 of key 20.
TEST_F(CreatureBodyTest, TagsAreLookedUpInTheBreadthFirstTagTable) {
    // Keys 20 (root), 10 and 30 (its children), then an empty place under 10.
    doubles().tags = {{0x1, 20}, {0x6, 10}, {0x8, 30}, {0, ~uint64_t{0}}};
    goSoldier* s = Soldier("Guard");
    s->tagMask = 0x2;
    EXPECT_TRUE(s->HasTag(10));
    EXPECT_FALSE(s->HasTag(20)) << "known, but no shared bit";
    // Key 5 goes left from 20 to 10 and left again to index 3, the empty place. Key 31 goes right
    // from 20 to 30 and right again, to index 6, past the four entries. Both end as not found.
    EXPECT_FALSE(s->HasTag(5)) << "a tag the table does not list";
    EXPECT_FALSE(s->HasTag(31));
    EXPECT_EQ(BreadthFirstTable_Find(doubles().tags.data(), 30, 4), 2);
    EXPECT_EQ(BreadthFirstTable_Find(doubles().tags.data(), 5, 4), -1) << "stops at the empty key";
    // With a count of 0 not even the root may be read, although the table behind the pointer has
    // entries.
    EXPECT_EQ(BreadthFirstTable_Find(doubles().tags.data(), 20, 0), -1);
    doubles().tags.clear();
    EXPECT_FALSE(s->HasTag(10));
    goBody_Destroy(s, kGoDestroyInPlace);
}

// The local controller and listener write notes into the doubles, so one list shows both what was
// called and in which order. OnRegistered(0) reaches the brain as a spawn and OnRegistered(1) as a
// restore; in each update the listener comes after the creature's own step.
TEST_F(CreatureBodyTest, RegistrationReachesTheBrainAndTheUpdateItsListeners) {
    struct Brain : goCreatureController {
        void OnSpawned(bool restored) override { CreatureDoubles::Note(restored ? "restored" : "spawned"); }
    } brain;
    struct Listener : goEventListener {
        void Update() override { CreatureDoubles::Note("listener"); }
    } listener;
    brain.listeners.Append(&listener);
    goSoldier* s = Soldier("Guard");
    brain.Possess(s);
    EXPECT_EQ(s->controlKind, kCreatureControlDefault) << "neither player nor AI";
    s->OnRegistered(0);
    s->OnRegistered(1);
    s->Update();
    s->Update();
    EXPECT_EQ(doubles().calls,
              (std::vector<std::string>{"spawned", "restored", "update", "listener", "update", "listener"}));
    // The brain outlives the body, which is destroyed in the next line. Clearing the pointer keeps
    // the brain's destructor from finding a creature that no longer exists.
    brain.creature = nullptr;
    goBody_Destroy(s, kGoDestroyInPlace);
}

// A stance with the fly flag makes the soldier acquire a tFlyingSystem from the package's pool,
// and destroying the soldier has to hand it back. The flag also reaches the soldier's own
// navFlags.
TEST_F(CreatureBodyTest, AStanceBringsItsNavigationFlagsAndTheFlyingSystem) {
    Pools({"tFlyingSystem"}, 1);
    goSoldier* s = MakeSoldier("Bat");
    // The first Pools call leaves out the soldier's class, so the allocation yields null instead
    // of a body. The second call adds the pool and the same request succeeds.
    ASSERT_EQ(s, nullptr) << "no soldier pool in the package";
    Pools({"goSoldier"}, 1);
    s = MakeSoldier("Bat");
    ASSERT_NE(s, nullptr);
    dc::tSoldierStance flying{};
    flying.Class = 1;
    flying.Radius = 0.3f;
    flying.Height = 1.0f;
    flying.NavFlags = kNavFlagFly;
    {
        // The flying system is created inside SetSoldierStance, so the package that owns its pool
        // has to be current during the call.
        Current current(wad);
        s->SetSoldierStance(&flying);
    }
    EXPECT_EQ(s->GetCapsuleRadius(), 0.3f);
    EXPECT_EQ(s->navFlags, kNavFlagFly);
    ASSERT_NE(s->flyingSystem, nullptr);
    EXPECT_TRUE(Mem_PoolOwns(PoolOf(tFlyingSystem::s_kind), s->flyingSystem));
    goBody_Destroy(s, kGoDestroyFree);
    Current current(wad);
    auto* flyingAgain = new tFlyingSystem;
    EXPECT_NE(flyingAgain, nullptr) << "the soldier gave its flying system back";
    delete flyingAgain;
}

// Destruction runs the destructor chain in either case; the flags decide what becomes of the
// memory. Pool blocks are reused, so comparing the addresses of later bodies shows whether a block
// was given back.
TEST_F(CreatureBodyTest, DestructorFlagsFreeIntoTheClassPoolOrNothing) {
    Pools({"goSoldier", "goWildlife"}, 2);
    goSoldier* first = MakeSoldier("A");
    ASSERT_NE(first, nullptr);
    goGameObject* object = first->gameObject;
    // Both flags are passed at once, and in-place wins: the destructor runs but the block is not
    // returned, so the next soldier must get a different address.
    goBody_Destroy(first, kGoDestroyFree | kGoDestroyInPlace);
    EXPECT_EQ(object->controller, nullptr) << "the chain ran and unbound the body";
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"spawn marker removed"}));
    goSoldier* second = MakeSoldier("B");
    EXPECT_NE(second, first) << "destroyed in place: its block stays taken";
    goBody_Destroy(second, kGoDestroyFree);
    EXPECT_EQ(MakeSoldier("C"), second) << "freed into the pool it came from";

    Current current(wad);
    auto* w1 = new goWildlife(Make("Deer"));
    auto* w2 = new goWildlife(Make("Hare"));
    auto* w3 = new goWildlife(Make("Owl"));
    ASSERT_NE(w3, nullptr);
    EXPECT_EQ(WildlifeList_Count(), 3);
    EXPECT_EQ(WildlifeList_First(), w1);
    EXPECT_EQ(WildlifeList_Next(w1), w2);
    EXPECT_EQ(w1->gameObject->controller, w1);
    EXPECT_EQ(w1->kind, kGoControllerWildlife);
    goGameObject* hare = w2->gameObject;
    // This animal is in the middle of the list, so its removal has to join the first to the third.
    // The destructor does the unlinking, and it does so for an in-place destruction too, as the
    // next one shows.
    goBody_Destroy(w2, kGoDestroyFree);
    EXPECT_EQ(hare->controller, nullptr);
    EXPECT_EQ(WildlifeList_Count(), 2);
    EXPECT_EQ(WildlifeList_Next(w1), w3);
    goBody_Destroy(w3, kGoDestroyInPlace);
    EXPECT_EQ(WildlifeList_Count(), 1);
    EXPECT_EQ(WildlifeList_Next(w1), nullptr);
    EXPECT_EQ(new goWildlife(Make("Fox")), w2) << "the freed block again, not the one destroyed in place";
    // The new animal was appended behind the first, so it is found as its successor. That makes it
    // possible to destroy it without having kept the pointer.
    goBody_Destroy(WildlifeList_Next(w1), kGoDestroyFree);
    goBody_Destroy(w1, kGoDestroyFree);
    EXPECT_EQ(WildlifeList_First(), nullptr);
    EXPECT_EQ(WildlifeList_Count(), 0);
}

// An animal not yet shown, or invulnerable, survives being killed; any other is marked for its
// despawn, its other flags kept.
TEST_F(CreatureBodyTest, AnAnimalIsKilledOnlyOnceShownAndWhileNotInvulnerable) {
    Pools({"goWildlife"}, 1);
    Current current(wad);
    auto* animal = new goWildlife(Make("Crab"));
    ASSERT_NE(animal, nullptr);
    EXPECT_EQ(animal->stateFlags, kWF_Active | kWF_Idle);
    EXPECT_EQ(animal->moveFlags, kWF2_FirstShowPending);
    // The flags before the kill and the state flags expected after it. The move flags have no such
    // column because a kill must leave them as they were.
    struct Row {
        uint8_t state, move, after;
    };
    // The kill is refused if the first show is pending or the invulnerable bit is set. Otherwise
    // the killed and despawn bits are added to what is there: an alerted animal stays alerted, and
    // kWF2_MoveChanged does not protect it.
    const Row rows[] = {
        {kWF_Active | kWF_Idle, kWF2_FirstShowPending, kWF_Active | kWF_Idle},
        {kWF_Active, 0, kWF_Active | kWF_Killed | kWF_Despawn},
        {kWF_Active | kWF_Invulnerable, 0, kWF_Active | kWF_Invulnerable},
        {kWF_Active | kWF_Invulnerable, kWF2_FirstShowPending, kWF_Active | kWF_Invulnerable},
        {kWF_Alerted, kWF2_MoveChanged, kWF_Alerted | kWF_Killed | kWF_Despawn},
    };
    for (const Row& row : rows) {
        animal->stateFlags = row.state;
        animal->moveFlags = row.move;
        animal->Kill();
        EXPECT_EQ(animal->stateFlags, row.after) << int(row.state) << " / " << int(row.move);
        EXPECT_EQ(animal->moveFlags, row.move);
    }
    goBody_Destroy(animal, kGoDestroyFree);
}

} // namespace

namespace {

// Three small parts of the creature on one body: the lookup in its meter records, the history of
// its collision modes, and the class name it shows to Lua.
TEST_F(CreatureBodyTest, MetersCollisionModesAndTheLuaClass) {
    goSoldier* s = Soldier("Guard");
    // The creature's own 16 records, the health record first and alone in the active ring.
    ms::CreatureMeter* ring = s->meterRecords;
    EXPECT_EQ(s->meters, &ring[0]);
    EXPECT_EQ(ring[0].next, &ring[0]);
    EXPECT_EQ(ring[15].owner, s);
    // A record without a definition ends the search and is itself the result. With all 16 still
    // empty, every key would end at record 0.
    EXPECT_EQ(s->FindMeter(103), &ring[0]) << "record 0 has no definition yet";
    // Definitions that start with their keys 100..115.
    alignas(8) uint64_t keys[kCreatureMeterCount][4] = {};
    for (int32_t i = 0; i < kCreatureMeterCount; ++i) {
        // The lookup compares the first 64 bits of a definition, so a row that starts with its key
        // is enough. Record i gets key 100 + i, which puts key 103 in record 3.
        keys[i][0] = 100 + uint64_t(i);
        ring[i].definition = reinterpret_cast<const dc::tMeterBase*>(keys[i]);
    }
    EXPECT_EQ(s->FindMeter(103), &ring[3]);
    EXPECT_EQ(s->FindMeter(7), nullptr) << "16 others";
    ring[5].definition = nullptr;
    EXPECT_EQ(s->FindMeter(7), &ring[5]) << "the first empty record ends the search";
    // Key 110 belongs to record 10, but the search now stops at the emptied record 5. Records
    // therefore have to be filled without gaps, or those behind a gap cannot be found.
    EXPECT_EQ(s->FindMeter(110), &ring[5]);
    // The definitions are bare key rows and not real meter data, so they are taken off before the
    // destructor runs.
    for (ms::CreatureMeter& meter : s->meterRecords) meter.definition = nullptr;

    EXPECT_EQ(s->collisionMode, 1);
    s->SetCollisionMode(6);
    EXPECT_EQ(s->previousCollisionMode, 1);
    EXPECT_EQ(s->savedCollisionMode, 1);
    // The saved mode takes the old mode when a call changes it. Going 1, 6, 4 leaves 6 saved; the
    // next call repeats 4, which brings the previous mode up to 4 but must not replace the saved
    // 6.
    s->SetCollisionMode(4);
    EXPECT_EQ(s->savedCollisionMode, 6);
    s->SetCollisionMode(4);
    EXPECT_EQ(s->previousCollisionMode, 4) << "copied always";
    EXPECT_EQ(s->savedCollisionMode, 6) << "kept without a change";
    s->ResetCollisionMode();
    // Each of the three is back at 1, the starting mode, which adds up to 3.
    EXPECT_EQ(s->collisionMode + s->previousCollisionMode + s->savedCollisionMode, 3);

    EXPECT_STREQ(s->LuaClassName(), "Creature");
    goPlayer player;
    // The brain is set directly, without SetController, because the name depends on the kind of
    // controller alone. It is cleared again before the body is destroyed, since the player is a
    // local that holds no claim on it.
    s->brain = &player;
    EXPECT_STREQ(s->LuaClassName(), "Player");
    s->brain = nullptr;
    goBody_Destroy(s, kGoDestroyInPlace);
}

// The call returns 1 if the object was given a new parent and 0 if it already hung there. The mode
// then decides which of two transforms the matrix sets, the object's or the creature's own on top
// of it, and whether as local or as world placement.
TEST_F(CreatureBodyTest, SetTransformFromPartsReparentsOnceAndPlacesByItsMode) {
    goSoldier* s = Soldier("Rider");
    goGameObject* object = s->gameObject;
    goGameObject* boat = Make("Boat", Translation(5.0f, 0.0f, 0.0f));
    goGameObject* cart = Make("Cart", Translation(0.0f, 0.0f, 7.0f));
    // These nodes describe the wanted parents and are passed as arguments. The soldier's object
    // gets its parent from what a node hangs on; the node itself stays separate.
    goTransformNode onBoat, onCart;
    onBoat.Init();
    onBoat.AttachToObject(boat, 0x8000);
    onCart.Init();
    onCart.AttachToObject(cart, 0x8000);
    const Mat44 seat = Placement(0.5f, 0.0f, 1.0f, 0.0f);

    // Mode 16: object local and controller transform both the matrix, the object now on the boat.
    EXPECT_EQ(s->SetTransformFromParts(onBoat, 16, seat), 1);
    EXPECT_EQ(object->Parent(), boat);
    ExpectNear(object->transform.local, seat, 0.0f);
    ExpectNear(s->localTransform, seat, 0.0f);
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    // The seat is local to the boat at x = 5, so its offset (0, 1, 0) ends up at (5, 1, 0) in the
    // world with the same turn of 0.5.
    ExpectNear(world, Placement(0.5f, 5.0f, 1.0f, 0.0f));
    // Hanging there already: no second re-parenting. Mode 17 moves the creature alone.
    const Mat44 aft = Translation(0.0f, 1.0f, -2.0f);
    EXPECT_EQ(s->SetTransformFromParts(onBoat, 17, aft), 0);
    ExpectNear(s->localTransform, aft, 0.0f);
    ExpectNear(object->transform.local, seat, 0.0f);
    // Another joint of the same parent is another parent.
    goTransformNode onJoint;
    onJoint.Init();
    onJoint.AttachToObject(boat, 0);
    EXPECT_EQ(s->SetTransformFromParts(onJoint, 16, seat), 1);
    EXPECT_EQ(object->transform.node.kind, kTransformParentObject);

    // Mode 0 keeps both world placements across the move to the cart.
    Mat44 creatureBefore, objectBefore, after;
    // Taken before the move, since mode 0 must keep both placements although the new parent stands
    // elsewhere. The matrix passed with it is the seat, which would show up in these checks if it
    // were applied.
    s->GetWorldMatrix(&creatureBefore);
    object->transform.GetWorldMatrix(&objectBefore);
    EXPECT_EQ(s->SetTransformFromParts(onCart, 0, seat), 1);
    EXPECT_EQ(object->Parent(), cart);
    s->GetWorldMatrix(&after);
    ExpectNear(after, creatureBefore);
    object->transform.GetWorldMatrix(&after);
    ExpectNear(after, objectBefore);
    // 33 sets the creature's world alone; 32 both; 18 the controller transform and keeps the
    // object's world.
    const Mat44 spot = Placement(0.25f, 1.0f, 2.0f, 3.0f);
    // The parent stays the cart from here on, so these calls return 0 and differ in their modes
    // alone. Each check builds on the placement the call before it left behind.
    EXPECT_EQ(s->SetTransformFromParts(onCart, 33, spot), 0);
    s->GetWorldMatrix(&after);
    ExpectNear(after, spot);
    object->transform.GetWorldMatrix(&after);
    ExpectNear(after, objectBefore);
    EXPECT_EQ(s->SetTransformFromParts(onCart, 32, spot), 0);
    object->transform.GetWorldMatrix(&after);
    ExpectNear(after, spot);
    EXPECT_EQ(s->SetTransformFromParts(onCart, 18, seat), 0);
    ExpectNear(s->localTransform, seat, 0.0f);
    object->transform.GetWorldMatrix(&after);
    ExpectNear(after, spot);
    // 34 the creature's world and the object's kept world.
    EXPECT_EQ(s->SetTransformFromParts(onCart, 34, seat), 0);
    s->GetWorldMatrix(&after);
    ExpectNear(after, seat);
    object->transform.GetWorldMatrix(&after);
    ExpectNear(after, spot);

    // The nodes have explicit Init and Destroy calls, so they have to be taken off the boat, the
    // cart and the joint by hand before these locals go out of scope.
    onBoat.Destroy();
    onCart.Destroy();
    onJoint.Destroy();
    object->DetachFromParent();
}

} // namespace

// The start values of the creature's plain fields.
TEST_F(CreatureBodyTest, ACreatureStartsWithItsTabledValues) {
    // The body is built without a spawn record or a skeleton, so what is read here comes from the
    // constructor alone and not from creature data.
    goSoldier* s = Soldier("Guard");
    for (float v : s->frameValues) EXPECT_EQ(v, -1.0f);
    for (float v : s->fadeFactors) EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(s->controlKind, kCreatureControlDefault);
    EXPECT_EQ(s->cameraTargetMask, ~0u);
    EXPECT_EQ(s->currentWeaponId, StringHash64NoCase("bare"));
    // Both ids start out equal, as if the creature had already been bare-handed before, so that
    // the previous id holds a valid hash from the start.
    EXPECT_EQ(s->previousWeaponId, s->currentWeaponId);
    EXPECT_EQ(s->jointVisibilitySet, -1);
    EXPECT_EQ(s->minCombatDistance, -1.0f);
    EXPECT_EQ(s->faceImpulseRedirect.percent, -1.0f);
    EXPECT_EQ(s->faceImpulseRedirect.randomRange, -1.0f);
    EXPECT_EQ(s->faceImpulseRedirect.victimResist, -1);
    EXPECT_EQ(s->canBouncePendulum, -1);
    EXPECT_EQ(s->canHitPendulum, -1);
    const CreatureProximityZones& z = s->proximityZones;
    EXPECT_EQ(z.coneHalfAngle, 45.0f);
    EXPECT_EQ(z.coneRadius, 5.0f);
    EXPECT_EQ(z.coneFalloff, 1);
    EXPECT_EQ(z.sphereRadius, 2.0f);
    EXPECT_EQ(z.sphereFalloff, 1);
    EXPECT_EQ(z.coneEnabled + z.sphereEnabled, 0);
    // The four handles are joined by OR, so the result is 0 only if none of them refers to a
    // creature.
    EXPECT_EQ(s->trackedCreature | s->secondaryCreature | s->carrierCreature | s->damageOwner, 0u);
    EXPECT_NE(s->gameObject->flags & kGoFlagCreature, 0u) << "the object is marked";
    EXPECT_EQ(s->cameraJoint, -1) << "no skeleton";
    EXPECT_EQ(s->upperArmValid, 0);
    goBody_Destroy(s, kGoDestroyInPlace);
}

// The constructor's joints by skeleton: the upper arms only as a pair, the camera joint falling
// back to "zeroJoint".
TEST_F(CreatureBodyTest, TheUpperArmAndCameraJointsComeFromTheSkeleton) {
    // The joint hook captures nothing, so the names of the current row reach it through this
    // static.
    static std::vector<uint64_t> s_names;
    goObjectSeamHooks objectHooks{};
    objectHooks.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t after) {
        // The search begins behind the given index, so -1 starts at the first joint and a joint
        // already found can be passed in to look for the next of the same name.
        for (size_t i = size_t(after + 1); i < s_names.size(); ++i)
            if (s_names[i] == hash) return int32_t(i);
        return -1;
    };
    goObjectSeams_Install(&objectHooks);
    struct Row {
        std::vector<const char*> joints;
        int16_t left, right, camera;
        uint8_t valid;
    };
    // Names match without regard to case, as the second row's left arm at index 2 shows. It has no
    // right arm, so the pair is not valid although the left index is kept, and the camera falls
    // back to zeroJoint at 1. The third row has neither camera name and gets -1.
    const Row rows[] = {
        {{"root", "JOLeftUpperArm1", "JORightUpperArm1", "camJoint", "zeroJoint"}, 1, 2, 3, 1},
        {{"root", "zeroJoint", "joleftupperarm1"}, 2, -1, 1, 0},
        {{"root", "JORightUpperArm1"}, -1, 1, -1, 0},
    };
    for (const Row& row : rows) {
        s_names.clear();
        for (const char* name : row.joints) s_names.push_back(StringHash64NoCase(name));
        goGameObject* object = Make("Guard");
        anmSkeleton skeleton;
        skeleton.object = object;
        object->skeleton = &skeleton; // the joint double reads the names
        blocks_.push_back(std::make_unique<Block>());
        // The joints are looked up in the constructor, so the skeleton has to hang on the object
        // before this line. The Soldier helper makes its own object and leaves no room for that.
        goSoldier* s = new (blocks_.back()->bytes) goSoldier(object, nullptr);
        EXPECT_EQ(s->upperArmJoints[0], row.left) << row.joints.size();
        EXPECT_EQ(s->upperArmJoints[1], row.right) << row.joints.size();
        EXPECT_EQ(s->upperArmValid, row.valid) << row.joints.size();
        EXPECT_EQ(s->cameraJoint, row.camera) << row.joints.size();
        goBody_Destroy(s, kGoDestroyInPlace);
        // The skeleton is local to the loop body, whereas the object lives on; the pointer must
        // not stay behind.
        object->skeleton = nullptr;
    }
    goObjectSeams_Install(nullptr);
}

// SetController: the control kind by controller, the debug name from the creature's handle, and
// the handle fields stored as handles and resolved on every read.
TEST_F(CreatureBodyTest, ControllersDebugNamesAndHandleFields) {
    goSoldier* wolf = Soldier("Wolf");
    goSoldier* hero = Soldier("Hero");
    goAI ai;
    goPlayer player;
    // Setting a controller also fixes the control kind and rebuilds the debug name. The name shows
    // the slot of the creature's handle, and 0 stands there until InitForPlay has given it one.
    wolf->SetController(&ai);
    EXPECT_EQ(wolf->controlKind, kCreatureControlAI);
    EXPECT_EQ(wolf->GetController(), &ai);
    EXPECT_STREQ(wolf->debugName, "Wolf (0)") << "no handle yet";
    wolf->InitForPlay(7);
    TypedHandle own = 0;
    wolf->GetControllerHandle(&own);
    ASSERT_NE(own, 0u);
    EXPECT_EQ(own, wolf->handle);
    // InitForPlay issued the handle after the controller was set, so the name has to be rebuilt
    // there too, or it would go on showing slot 0.
    EXPECT_EQ(wolf->debugName, "Wolf (" + std::to_string(TypedHandle_Slot(own)) + ")");
    hero->SetController(&player);
    hero->InitForPlay(8);
    EXPECT_EQ(hero->controlKind, kCreatureControlPlayer);
    EXPECT_STREQ(hero->debugName, "Player");
    goCreatureController plain;
    wolf->SetController(&plain);
    EXPECT_EQ(wolf->controlKind, kCreatureControlAI) << "a plain controller keeps the kind";
    // A null controller takes the brain away, after which HasNoController answers true. The handle
    // is not affected and still serves the fields below.
    wolf->SetController(nullptr);
    EXPECT_TRUE(wolf->HasNoController());

    hero->SetTrackedCreature(wolf);
    hero->SetDamageOwner(wolf);
    hero->SetCarrier(wolf);
    hero->SetSecondaryCreature(nullptr);
    // The fields hold a number and not a pointer, so a creature may be destroyed while others
    // still refer to it. The getters turn the number back into a creature at each call.
    EXPECT_EQ(hero->trackedCreature, wolf->handle) << "stored as the handle";
    EXPECT_EQ(hero->GetTrackedCreature(), wolf);
    EXPECT_EQ(hero->GetDamageOwner(), wolf);
    EXPECT_EQ(hero->GetCarrier(), wolf);
    EXPECT_EQ(hero->GetSecondaryCreature(), nullptr);
    goSoldier* bare = Soldier("Bare");
    hero->SetSecondaryCreature(bare);
    EXPECT_EQ(hero->secondaryCreature, 0u) << "a creature without a handle stores 0";
    goBody_Destroy(bare, kGoDestroyInPlace);
    // The handle is still live through the soldier and collision teardowns and gone after.
    static TypedHandle s_wolf;
    static std::vector<bool> s_live;
    s_wolf = wolf->handle;
    s_live.clear();
    goCreatureSeamHooks hooks = CreatureDoubles::Hooks();
    // One probe sits in the soldier's own teardown and the other in the removal of the marker.
    // Each notes whether the handle still resolves at that moment, so two true values mean that
    // code run by either step can still look the creature up.
    hooks.soldierStep = [](goSoldier*, const char* step, int32_t) {
        if (std::string(step) == "locomotion free") s_live.push_back(TypedHandle_Resolve(s_wolf) != nullptr);
    };
    hooks.markerRemove = [](goGameObject*, uint64_t) {
        s_live.push_back(TypedHandle_Resolve(s_wolf) != nullptr);
    };
    goCreatureSeams_Install(&hooks);
    goBody_Destroy(wolf, kGoDestroyInPlace);
    EXPECT_EQ(s_live, (std::vector<bool>{true, true}));
    EXPECT_EQ(TypedHandle_Resolve(s_wolf), nullptr);
    // The field still holds the old number. It resolves to null now, so nothing has to go through
    // other creatures and clear their references.
    EXPECT_EQ(hero->GetTrackedCreature(), nullptr) << "resolved again: gone";
    EXPECT_EQ(hero->GetDamageOwner(), nullptr);
    hero->brain = nullptr;
    goBody_Destroy(hero, kGoDestroyInPlace);
}

// Compares the four components exactly, without a tolerance, so it suits vectors that are copied
// or set to constants but not computed ones.
static void ExpectVec(Vec4 got, Vec4 want) {
    EXPECT_EQ(Vec4_GetX(got), Vec4_GetX(want));
    EXPECT_EQ(Vec4_GetY(got), Vec4_GetY(want));
    EXPECT_EQ(Vec4_GetZ(got), Vec4_GetZ(want));
    EXPECT_EQ(Vec4_GetW(got), Vec4_GetW(want));
}

// ResetToSpawn: back to the spawn placement with its seams called in order, and every value it
// resets put back.
TEST_F(CreatureBodyTest, ResetToSpawnPlacesAtTheSpawnAndClearsInOrder) {
    // The extra hooks only leave notes, so the order of the outside calls can be compared as one
    // list.
    goCreatureSeamHooks hooks = CreatureDoubles::Hooks();
    hooks.flushPlayerSounds = [](goCreature*) { CreatureDoubles::Note("flush"); };
    hooks.setHealthToMaximum = [](goCreature*) { CreatureDoubles::Note("meters"); };
    hooks.setSpawnTransform = [](goCreature*, const Mat44&, bool) { CreatureDoubles::Note("saved"); };
    goCreatureSeams_Install(&hooks);
    CharacterFx_InstallSeverReset([](goSoldier*) { CreatureDoubles::Note("severed"); });
    goSoldier* s = Soldier("Guard");
    goPlayer player;
    s->SetController(&player);
    Mat44 spawn = Mat44_Identity();
    spawn.r[3] = Vec4_Set(3.0f, 0.0f, -2.0f, 1.0f);
    s->SetSpawnTransform(spawn, false);
    ExpectNear(s->spawnTransform, spawn, 0.0f);
    // From here on the fields get values that differ from their reset values; a field that
    // ResetToSpawn left out would keep its value and fail its check below.
    s->velocity = s->rootDelta = s->moveStateVector = Vec4_Set(1.0f, 1.0f, 1.0f, 0.0f);
    s->bodyExtents = Vec4_Set(2.0f, 3.0f, 2.0f, 1.0f);
    s->stateWord = kCreatureStateTopBit | 4u;
    s->interactionFlags = kCreatureInteractionByte2Bit2;
    s->hideCounter = 5;
    s->moodMask = 9;
    s->healthThreshold = 3;
    s->circleIcon = 2;
    s->hitPause.active = 1;
    s->hitPause.scale = 0.01f;
    s->timeScaleFactors[3] = 0.5f;
    s->fadeFactors[2] = 0.25f;
    s->combatFlags2 = 3;
    s->combatWord = 7;
    s->minCombatDistance = 4.0f;
    s->ledgeProbeFlag = s->approachedFlag = 1;
    // Setting the controller and the spawn may have left notes of their own. Dropping them limits
    // the list to what ResetToSpawn calls.
    doubles().calls.clear();
    // Cleared so that the value read afterwards must have been written to the object during the
    // reset, and not left over from its construction.
    s->gameObject->factors[0] = 0;
    s->ResetToSpawn();
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"severed", "flush", "meters"}))
        << "the parts a cut revealed hidden again";
    EXPECT_EQ(s->gameObject->factors[0], 0x3C00) << "the fade of factors 1, 1, 1, 1 on the object";
    Mat44 world;
    s->GetWorldMatrix(&world);
    ExpectNear(world, spawn, 1e-6f);
    ExpectNear(s->gameObject->transform.local, spawn, 1e-6f);
    // The last root position jumps to the spawn point with the body, here (3, 0, -2). Left at the
    // old place, it would make the reset look like a long step.
    ExpectVec(s->lastRootPosition, spawn.r[3]);
    ExpectVec(s->velocity, Vec4_Zero());
    ExpectVec(s->rootDelta, Vec4_Zero());
    ExpectVec(s->moveStateVector, Vec4_Zero());
    ExpectVec(s->bodyExtents, Vec4_Set(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(s->rootHeight, 1.0f);
    EXPECT_EQ(s->stateWord, 4u) << "only the top bit cleared";
    EXPECT_EQ(s->interactionFlags, kCreatureInteractionReset);
    EXPECT_EQ(s->hideCounter + s->moodMask + s->healthThreshold + s->circleIcon, 0u);
    EXPECT_EQ(s->hitPause.active, 0);
    EXPECT_EQ(s->hitPause.scale, 1.0f);
    EXPECT_EQ(s->timeScaleFactors[3], 1.0f);
    EXPECT_EQ(s->fadeFactors[2], 1.0f);
    // 3 becomes 2: the lowest bit is cleared and the one above it survives. This word is not
    // simply zeroed like combatWord.
    EXPECT_EQ(s->combatFlags2, 2u);
    EXPECT_EQ(s->combatWord, 0u);
    EXPECT_EQ(s->minCombatDistance, -1.0f);
    EXPECT_EQ(s->ledgeProbeFlag + s->approachedFlag, 0);

    // Without the player's controller nothing is flushed; a stored spawn reaches the saved record.
    s->SetController(nullptr);
    doubles().calls.clear();
    s->SetSpawnTransform(spawn, true);
    s->ResetToSpawn();
    // The save comes from SetSpawnTransform with its second argument true, before the reset
    // begins. The cut parts and the meters follow as before, and the sound flush is missing
    // because no player drives the body.
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"saved", "severed", "meters"}));
    goBody_Destroy(s, kGoDestroyInPlace);
    CharacterFx_InstallSeverReset(nullptr);
}

// The capsule follows the stance and the size factor; the flying bit switches the collision
// mode and the saved-state flag both ways, with the flying system.
TEST_F(CreatureBodyTest, CapsuleOfTheSizeFactorAndTheFlyingSwitch) {
    Pools({"goSoldier", "tFlyingSystem"}, 1);
    goSoldier* s = MakeSoldier("Bat");
    ASSERT_NE(s, nullptr);
    // Doubling the scale doubles the default height of 2.2 to 4.4 and the capsule radius of 0.4 to
    // 0.8. The segment's top lies one radius below the full height, at 3.6.
    s->scale = 2.0f;
    EXPECT_FLOAT_EQ(s->RecomputeCapsule(), 0.8f);
    EXPECT_FLOAT_EQ(Vec4_GetX(s->capsule.extents), 2.4f);
    EXPECT_FLOAT_EQ(Vec4_GetY(s->capsule.extents), 4.4f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(s->capsule.extents), 2.4f);
    EXPECT_EQ(Vec4_GetW(s->capsule.extents), 0.0f);
    EXPECT_FLOAT_EQ(s->capsule.radius, 0.8f) << "0.4 s whatever the stance radius";
    EXPECT_FLOAT_EQ(s->capsule.segmentTop, 4.4f - 0.8f);

    dc::tSoldierStance stance{};
    stance.Class = 1;
    stance.Radius = 0.5f;
    stance.Height = 1.0f;
    stance.NavFlags = kNavFlagFly;
    // Stays current to the end of the test, since the stance calls below both create a flying
    // system and give it back.
    Current current(wad);
    s->SetCollisionMode(1);
    s->SetSoldierStance(&stance);
    // Taking off goes through the same history as SetCollisionMode: the mode was 1, so 1 becomes
    // both the previous and the saved mode.
    EXPECT_EQ(s->collisionMode, kCollisionModeFlying);
    EXPECT_EQ(s->previousCollisionMode, 1);
    EXPECT_EQ(s->savedCollisionMode, 1);
    EXPECT_EQ(s->savedStateFlags, kSoldierSavedFlying);
    EXPECT_NE(s->flyingSystem, nullptr);
    // The stance height 1.0 times the scale of 2. Setting a stance therefore has to recompute the
    // capsule by itself, with no extra call.
    EXPECT_FLOAT_EQ(Vec4_GetY(s->capsule.extents), 2.0f) << "recomputed from the new stance";
    s->SetSoldierStance(&stance);
    EXPECT_EQ(s->savedCollisionMode, 1) << "already flying: the saved mode stays";
    stance.NavFlags = 0;
    s->SetSoldierStance(&stance);
    // Landing does not return to the saved mode 1 but goes to the reset mode, and the flying mode
    // moves into both history fields. The flying system is given up in the same call.
    EXPECT_EQ(s->collisionMode, kCollisionModeReset);
    EXPECT_EQ(s->previousCollisionMode, kCollisionModeFlying);
    EXPECT_EQ(s->savedCollisionMode, kCollisionModeFlying);
    EXPECT_EQ(s->savedStateFlags, 0);
    EXPECT_EQ(s->flyingSystem, nullptr);
    s->SetCollisionMode(8);
    s->SetSoldierStance(&stance);
    EXPECT_EQ(s->collisionMode, 8) << "not flying: another mode is left alone";
    goBody_Destroy(s, kGoDestroyFree);
}

// Zero has no top bit and gives 32, one past the highest real index, so callers can tell it from
// bit 0. Lower bits do not matter: 8 and 9 both give 3.
TEST(HighestBitIndex, IndexOfTheTopBit) {
    const std::pair<uint32_t, uint32_t> rows[] = {{0, 32},           {1, 0},   {2, 1}, {8, 3}, {9, 3},
                                                  {0x80000000u, 31}, {~0u, 31}};
    for (const auto& [value, index] : rows) EXPECT_EQ(HighestBitIndex(value), index) << value;
}

// The data's markers on their joints with the point-test flag, then the spawn marker; all of
// them removed again by the destructor; skipMarkers and no data make none.
TEST_F(CreatureBodyTest, MarkersFromTheDataListAndTheSpawnMarker) {
    goCreatureSeamHooks hooks = CreatureDoubles::Hooks();
    // Its address is the handle that the hook returns for every marker, so the check on
    // spawnMarker can recognise it.
    static int s_marker;
    hooks.markerCreate = [](goGameObject*, int32_t joint, uint64_t id, uint32_t flags) -> void* {
        CreatureDoubles::Note("marker " + std::to_string(id) + " on " + std::to_string(joint) + " flags " +
                              std::to_string(flags));
        return &s_marker;
    };
    hooks.markerRemove = [](goGameObject*, uint64_t id) {
        CreatureDoubles::Note("remove " + std::to_string(id));
    };
    goCreatureSeams_Install(&hooks);
    goObjectSeamHooks objectHooks{};
    // Knows a single joint, hand at index 4. The tail comes out as -1, which tests a marker whose
    // joint the skeleton lacks.
    objectHooks.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t) {
        return hash == StringHash64NoCase("hand") ? 4 : -1;
    };
    goObjectSeams_Install(&objectHooks);
    dc::tCreatureMarker entries[2] = {};
    entries[0].JointName = StringHash64NoCase("hand");
    entries[0].MarkerID = 7;
    entries[0].PointTest = 1;
    entries[1].JointName = StringHash64NoCase("tail");
    entries[1].MarkerID = 8;
    dc::tCreature record{};
    record.Markers.Set(entries, 2);
    goGameObject* object = Make("Guard");
    anmSkeleton skeleton;
    skeleton.object = object;
    object->skeleton = &skeleton;
    doubles().calls.clear();
    blocks_.push_back(std::make_unique<Block>());
    // The constructor makes the markers, so hooks, record and skeleton all have to be in place
    // before this line. The destructor reads the ids for removal again, so the record also has to
    // live until then.
    goSoldier* s = new (blocks_.back()->bytes) goSoldier(object, &record);
    EXPECT_EQ(s->spawnMarker, &s_marker);
    EXPECT_EQ(s->spawnRecord, &record);
    goBody_Destroy(s, kGoDestroyInPlace);
    // Every marker carries flag 128, and the point test adds 2048, which makes 2176 for the hand.
    // A joint that was not found does not suppress its marker. The spawn marker comes last on
    // joint 0, and the removals follow the order of creation.
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{
                                   "marker 7 on 4 flags 2176", "marker 8 on -1 flags 128",
                                   "marker 65335 on 0 flags 128", "remove 7", "remove 8", "remove 65335"}));

    doubles().calls.clear();
    record.Markers.Set(nullptr, 5); // a count without entries reads none
    blocks_.push_back(std::make_unique<Block>());
    s = new (blocks_.back()->bytes) goSoldier(object, &record);
    goBody_Destroy(s, kGoDestroyInPlace);
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"marker 65335 on 0 flags 128", "remove 65335"}));
    doubles().calls.clear();
    blocks_.push_back(std::make_unique<Block>());
    s = new (blocks_.back()->bytes) goSoldier(object, nullptr);
    EXPECT_EQ(s->spawnMarker, nullptr) << "no data: no markers";
    goBody_Destroy(s, kGoDestroyInPlace);
    // The destructor asks for the spawn marker's removal even though none was made, so a
    // markerRemove hook must accept an id it does not know.
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"remove 65335"}));
    object->skeleton = nullptr;
    goObjectSeams_Install(nullptr);
}

// A scripted generator: the draws in order, then the last again.
struct Draws {
    std::vector<uint32_t> values;
    // Counts the draws asked for, including those past the end of the list, so a test can also
    // check how often the generator was called.
    size_t next = 0;
    static uint32_t Next(void* context) {
        auto* d = static_cast<Draws*>(context);
        // The index is held at the last value once the list runs out. The list needs at least one
        // value: with none, size() - 1 wraps around and at() throws.
        const uint32_t v = d->values.at(std::min(d->next, d->values.size() - 1));
        ++d->next;
        return v;
    }
};

// A draw modulo the number of variations gives the index, and the mask has a bit for each index in
// use. The draw count is checked too, because needless draws would shift the random sequence for
// whoever draws next.
TEST(CreatureVariations, ChoiceSpreadsOverTheKindsVariations) {
    struct Row {
        int32_t n;
        uint16_t mask;
        std::vector<uint32_t> draws;
        int32_t v;
        size_t drawn;
    };
    // Draw 6 of 4 variations gives index 2. With mask 0x5, indexes 0 and 2 are taken, so the draws
    // 0 and 2 are rejected and 1 is kept. The search ends after one draw and six more; with mask
    // 0x3 the fallback is then index 2. Draw 17 of the capped 16 gives 1.
    const Row rows[] = {
        {1, 0, {5}, 0, 0},                     // one variation: no draw
        {4, 0, {6}, 2, 1},                     // a free draw is kept
        {4, 0xF, {7}, 3, 1},                   // all in use: the first draw stands
        {4, 0x5, {0, 2, 1}, 1, 3},             // drawn again until a free one
        {4, 0x3, {0, 1, 0, 1, 0, 1, 0}, 2, 7}, // the sixth extra draw in use: the lowest clear bit
        {4, 0x3, {0, 1, 0, 1, 0, 1, 3}, 3, 7}, // ... or the sixth extra draw when free
        {20, 0, {17}, 1, 1},                   // capped at 16
    };
    for (const Row& row : rows) {
        Draws d{row.draws};
        EXPECT_EQ(ChooseVariationIndex(row.n, row.mask, &Draws::Next, &d), row.v) << row.n << " " << row.mask;
        EXPECT_EQ(d.next, row.drawn) << row.n << " " << row.mask;
    }
}

TEST(CreatureVariations, TheUsageTableRecordsUntilFull) {
    // The table is shared by the whole process, so it is emptied before and after the test;
    // entries left by others would change the counts.
    CreatureVariations_Reset();
    EXPECT_EQ(CreatureVariations_Mask(42), 0);
    EXPECT_TRUE(CreatureVariations_Use(42, 3));
    EXPECT_TRUE(CreatureVariations_Use(42, 0));
    // Indexes 3 and 0 set bits 0x8 and 0x1, which makes 0x9. Releasing index 3 leaves 0x1.
    EXPECT_EQ(CreatureVariations_Mask(42), 0x9);
    EXPECT_FALSE(CreatureVariations_Use(0, 1)) << "id 0 marks an empty entry";
    EXPECT_FALSE(CreatureVariations_Use(kCreatureVariationDeleted, 1));
    EXPECT_FALSE(CreatureVariations_Use(42, 16)) << "outside the mask";
    CreatureVariations_Release(42, 3);
    EXPECT_EQ(CreatureVariations_Mask(42), 0x1);
    // One entry is already taken by kind 42, so the loop runs on the table's own count and stops
    // when the capacity is reached.
    for (uint64_t id = 1000; CreatureVariations_Count() < kCreatureVariationTableCapacity; ++id)
        ASSERT_TRUE(CreatureVariations_Use(id, 1));
    EXPECT_FALSE(CreatureVariations_Use(7, 1)) << "full: nothing recorded";
    EXPECT_FALSE(CreatureVariations_Use(8, 1));
    EXPECT_EQ(CreatureVariations_Mask(7), 0);
    // A full table refuses new kinds, but this one needs no new entry, just another bit in its
    // mask.
    EXPECT_TRUE(CreatureVariations_Use(42, 5)) << "a kind already listed still records";
    CreatureVariations_Reset();
}

// Ties the choice to the soldier: it reads the number of variations from its data, marks the
// chosen index as used for its kind and stores the index plus one, which is also the number in the
// sound state.
TEST_F(CreatureBodyTest, ASoldierTakesAVariationAndSetsItsSoundSwitch) {
    CreatureVariations_Reset();
    goCreatureSeamHooks hooks = CreatureDoubles::Hooks();
    hooks.setSoundSwitch = [](goCreature*, const char* group, const char* state) {
        CreatureDoubles::Note(std::string(group) + " " + state);
    };
    goCreatureSeams_Install(&hooks);
    dc::tSoldier soldierData{};
    soldierData.AudioVariations = 3;
    dc::tCreature record{};
    record.Soldier = &soldierData;
    goSoldier* a = Soldier("A", &record);
    goSoldier* b = Soldier("B", &record);
    doubles().calls.clear();
    // The one value is repeated for as long as draws are asked for. The first soldier gets index
    // 1, variation 2. The second meets the same index in use at every draw and ends at the lowest
    // clear bit, index 0, variation 1.
    Draws same{{1}};
    a->ChooseVariation(&Draws::Next, &same);
    same.next = 0;
    b->ChooseVariation(&Draws::Next, &same);
    EXPECT_EQ(a->variation, 2);
    EXPECT_EQ(b->variation, 1) << "the same draws fall back to the lowest free variation";
    EXPECT_EQ(doubles().calls,
              (std::vector<std::string>{"CHR_Variation CHR_Variation_02", "CHR_Variation CHR_Variation_01"}));
    // The data is changed in place, and the next call already follows it: the count is read at
    // each choice and not kept from construction.
    soldierData.AudioVariations = 1;
    doubles().calls.clear();
    a->ChooseVariation(&Draws::Next, &same);
    EXPECT_EQ(a->variation, 1);
    EXPECT_TRUE(doubles().calls.empty()) << "one variation: nothing recorded or switched";
    soldierData.AudioVariations = 20;
    // 19 lies outside the 16 indexes that the usage mask can hold, so both the count and the draw
    // have to be brought into that range before a bit is set.
    Draws high{{19}};
    a->ChooseVariation(&Draws::Next, &high);
    EXPECT_EQ(a->variation, 4) << "20 is capped at 16: 19 % 16 + 1";
    goBody_Destroy(a, kGoDestroyInPlace);
    goBody_Destroy(b, kGoDestroyInPlace);
    CreatureVariations_Reset();
}
