// The player's spawn (the hero's creature from the hero row's type, hidden until OnRespawn), the
// hero set-up, the warp to a spawn entity, the "Player" entity and the sync partner query.
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/player/tests/player_test_support.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_spawn_pool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace playertest;

// Drives the player's spawn, warp and "Player" entity through replaceable hooks, and reads the
// result from the objects and from the ordered notes in Seen. SpawnSeen is the world those hooks
// answer from: a test fills in entities, placement or the made object, then calls the player code.
// The hooks cannot capture, so this state is static and SetUp resets it before installing them.
// TearDown destroys the player entity while the hooks are still there. Notes pile up within a
// test, so a test that compares the whole list clears it before each new pass.
struct SpawnSeen {
    std::vector<void*> entities;
    std::vector<bool> usable;
    bool restarting = false;
    bool placementFound = true;
    Mat44 placement = Mat44_Identity();
    goGameObject* made = nullptr;
    uint32_t markerFlags = 0;
    int32_t resetWord = 0;
    static SpawnSeen& Get() {
        static SpawnSeen s;
        return s;
    }
};

// Builds a pure translation: the position sits in row 3 of the matrix and the height is 0, so the
// focus test can read its height offset straight from y.
Mat44 At(float x, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, 0.0f, z, 1.0f);
    return m;
}

// Entities are opaque addresses, so their place in the list serves as their name in the notes: the
// second one used gives "used 1". An address not in the list gives -1, which is no valid index for
// the usable list, so the hooks must be asked about listed entities only.
int32_t EntityIndex(void* entity) {
    const auto& list = SpawnSeen::Get().entities;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == entity) return static_cast<int32_t>(i);
    return -1;
}

class PlayerSpawnTest : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        Pools({"goSoldier"}, 4);
        SpawnSeen::Get() = SpawnSeen{};
        PlayerSpawnHooks h{};
        h.clearAIIdle = [] { Seen::Note("ai idle cleared"); };
        h.setHudRefresh = [] { Seen::Note("hud refresh"); };
        h.restartingOrLoading = [] { return SpawnSeen::Get().restarting; };
        h.postWarpEvents = [](goGameObject*, bool) { Seen::Note("warp events"); };
        h.reassignPickups = [](goPlayer*) { Seen::Note("pickups"); };
        // Fills at most capacity pointers but returns the full number found, so the result can be
        // larger than what was written to out.
        h.entitiesWithId = [](uint32_t, void** out, int32_t capacity) {
            const auto& list = SpawnSeen::Get().entities;
            int32_t n = 0;
            for (; n < capacity && n < static_cast<int32_t>(list.size()); ++n) out[n] = list[size_t(n)];
            return static_cast<int32_t>(list.size());
        };
        h.entityUsable = [](void* e) -> bool { return SpawnSeen::Get().usable[size_t(EntityIndex(e))]; };
        h.entityUsed = [](void* e) { Seen::Note("used " + std::to_string(EntityIndex(e))); };
        h.spawnEntityPlacement = [](void*, Mat44* out, bool* snap, float*) {
            *out = SpawnSeen::Get().placement;
            *snap = true;
            return SpawnSeen::Get().placementFound;
        };
        h.scheduleSpawnEntity = [](void* e, void*) {
            Seen::Note("scheduled " + std::to_string(EntityIndex(e)));
        };
        // The marker handed out is the address of SpawnSeen's flag word, and the markerFlags hook
        // casts it back. That lets a test read and set the flags directly.
        h.createPlayerEntity = [](const dc::tCreature*, void** marker) {
            Seen::Note("entity made");
            *marker = &SpawnSeen::Get().markerFlags;
            return SpawnSeen::Get().made;
        };
        h.despawnPlayerEntity = [](goGameObject*) { Seen::Note("entity despawned"); };
        h.markerFlags = [](void* marker) { return static_cast<uint32_t*>(marker); };
        h.cameraResetWord = [] { return SpawnSeen::Get().resetWord; };
        PlayerSpawnHooks_Install(&h);
    }
    void TearDown() override {
        // The entity outlives a single test unless it is destroyed, and destroying it calls the
        // despawn hook, so this has to come before the hooks are removed.
        PlayerObject_Destroy();
        PlayerSpawnHooks_Install(nullptr);
        PlayerWorld::TearDown();
    }
};

TEST_F(PlayerSpawnTest, TheSpawnMakesTheHeroRowsCreatureHiddenUntilRespawn) {
    Seen::Get().creatureType = "Data";
    goGameObject* object = Make("HeroObject");
    {
        // The scope holds the package current for Setup alone; the checks below run after it has
        // ended.
        Current current(wad);
        player->Setup(object);
    }
    ASSERT_NE(player->creature, nullptr);
    // Setup must put a new creature in place of the fixture's hero, otherwise the checks on the
    // body would look at the wrong object.
    ASSERT_NE(player->creature, hero);
    goSoldier* body = player->creature;
    EXPECT_EQ(g_player, player.get());
    EXPECT_EQ(body->spawnRecord, PackageCreature()) << "\"CRT_\" + the row's type, asset type 850";
    EXPECT_EQ(body->brain, player.get());
    EXPECT_EQ(body->gameObject, object);
    EXPECT_EQ(body->movementFlags, kPlayerSpawnMovementFlags);
    EXPECT_EQ(player->playerFlags, kPlayerFlagHudResend) << "bit 3 alone";
    EXPECT_NE(body->stateWord & kCreatureStateHidden, 0u) << "disabled until OnRespawn";
    EXPECT_EQ(player->focusJointIndex, -1) << "no skeleton: no \"JOHead1\"";
    EXPECT_EQ(player->lockMarker, nullptr) << "no \"goTargetLK\" template";
    EXPECT_EQ(player->damageSources.top, -1);
    EXPECT_EQ(object->state, 2u);
    EXPECT_GE(Seen::Get().Count("ai idle cleared"), 1);
    player->OnRespawn();
    EXPECT_EQ(body->stateWord & kCreatureStateHidden, 0u);
    // The body is the case's to free: its motion record goes back to the shared pool.
    player->creature = nullptr;
    goBody_Destroy(body, kGoDestroyFree);
}

TEST_F(PlayerSpawnTest, TheHeroSetUpsVariationAndDamageConfiguration) {
    // Static because the captureless hook below takes its address; the same address is then
    // compared with the stored configuration.
    static const int kConfig = 7;
    struct Case {
        int8_t variation;
        int32_t expected;                  // the creature's variation afterwards
    } cases[] = {{3, 3}, {0, 1}, {-2, 1}}; // 0 or below: chosen (a single-variation kind takes 1)
    for (const Case& c : cases) {
        Seen::Get().variation = c.variation;
        PlayerSeamHooks h = PlayerSeams_Installed();
        h.heroSetup = [](PlayerHeroSetup* out) {
            out->variation = Seen::Get().variation;
            out->damageSourceConfig = &kConfig;
            return true;
        };
        PlayerSeams_Install(&h);
        // The variation and the top index start at values that no case expects, 0 and 4, so the
        // checks pass only if ApplyHeroSetup wrote both.
        hero->variation = 0;
        player->damageSources.top = 4;
        player->ApplyHeroSetup();
        EXPECT_EQ(hero->variation, c.expected) << int(c.variation);
        EXPECT_EQ(player->damageSources.config, &kConfig);
        EXPECT_EQ(player->damageSources.top, -1);
    }
}

TEST_F(PlayerSpawnTest, TheWarpChoosesAUsableEntityAmongThoseOfTheId) {
    // The integers only lend distinct addresses; their values are not used.
    int a = 0, b = 0, c = 0;
    SpawnSeen::Get().entities = {&a, &b, &c};
    SpawnSeen::Get().usable = {false, true, false};
    SpawnSeen::Get().placement = At(4.0f, 2.0f);
    // Repeated so that one fortunate pick cannot pass the test: with only index 1 usable, all five
    // rounds have to end on it. The full list is compared, which also fixes the order: events and
    // pickups come before the entity is marked used, and scheduling comes last.
    for (int round = 0; round < 5; ++round) {
        Seen::Get().calls.clear();
        player->WarpToSpawnMarker(9);
        EXPECT_EQ(Seen::Get().calls,
                  (std::vector<std::string>{"warp events", "pickups", "used 1", "scheduled 1"}));
    }
    Mat44 world = Mat44_Identity();
    hero->gameObject->transform.GetWorldMatrix(&world);
    EXPECT_FLOAT_EQ(Vec4_GetX(world.r[3]), 4.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(world.r[3]), 2.0f);

    // None usable: no entity is taken and the draws end.
    SpawnSeen::Get().usable = {false, false, false};
    Seen::Get().calls.clear();
    player->WarpToSpawnMarker(9);
    // Even with nothing to warp to, the events and the pickup step still run; only the entity's
    // own steps are left out.
    EXPECT_EQ(Seen::Get().calls, (std::vector<std::string>{"warp events", "pickups"}));
}

TEST_F(PlayerSpawnTest, TheWarpStopsWhileRestartingAndDoesNotTeleportARider) {
    int a = 0;
    SpawnSeen::Get().entities = {&a};
    SpawnSeen::Get().usable = {true};
    SpawnSeen::Get().restarting = true;
    player->WarpToSpawnMarker(1);
    // A restart ends the warp right after its events, so pickups are not reassigned and the usable
    // entity is not consumed.
    EXPECT_EQ(Seen::Get().calls, (std::vector<std::string>{"warp events"}));

    // Without a collision mode the creature answers every movement bit, riding among them.
    SpawnSeen::Get().restarting = false;
    SpawnSeen::Get().placement = At(9.0f, 0.0f);
    hero->collisionMode = 0;
    Seen::Get().calls.clear();
    player->WarpToSpawnMarker(1);
    // A rider still uses up the entity, but it is not scheduled and the hero stays at x 0 instead
    // of going to 9.
    EXPECT_EQ(Seen::Get().calls, (std::vector<std::string>{"warp events", "pickups", "used 0"}));
    Mat44 world = Mat44_Identity();
    hero->gameObject->transform.GetWorldMatrix(&world);
    EXPECT_FLOAT_EQ(Vec4_GetX(world.r[3]), 0.0f);
}

TEST_F(PlayerSpawnTest, ThePlayerEntityIsMadeOnceAndForgottenOnDestroy) {
    SpawnSeen::Get().made = Make("Player");
    PlayerObject_Create();
    // The second call must find the existing entity and do nothing, which the single "entity made"
    // note proves.
    PlayerObject_Create();
    EXPECT_EQ(Seen::Get().Count("entity made"), 1);
    EXPECT_EQ(PlayerObject_Get(), SpawnSeen::Get().made);
    EXPECT_NE(SpawnSeen::Get().markerFlags & (1u << 6), 0u) << "the marker is the player's";
    EXPECT_EQ(player->creature->ownerMarkerIndex, kPlayerOwnerMarkerIndex) << "no level marker owns the hero";
    // Bit 0 is set by hand so that the check after the destroy shows it being cleared, not merely
    // never set.
    SpawnSeen::Get().markerFlags |= 1u;
    SpawnSeen::Get().resetWord = 2;
    PlayerObject_Destroy();
    EXPECT_EQ(SpawnSeen::Get().markerFlags & 1u, 0u);
    EXPECT_EQ(Seen::Get().Count("entity despawned"), 1);
    EXPECT_EQ(Seen::Get().Count("camera reset 1"), 1);
    EXPECT_EQ(PlayerObject_Get(), nullptr);
    PlayerObject_Hide(); // nothing without the entity
    // The count is still 1 from the destroy, so hiding without an entity added no camera reset.
    EXPECT_EQ(Seen::Get().Count("camera reset 1"), 1);
}

TEST_F(PlayerSpawnTest, ThePlayersEndGivesItsLockMarkerBackBeforeTheRestOfItsTeardown) {
    // The callbacks below cannot capture, so they report through statics. These are set again at
    // the start of the body because statics keep their values if the test runs twice in one
    // process. The last flag starts true, so it can turn false only if the teardown hook ran and
    // found no marker.
    static goGameObject* released = nullptr;
    static int teardowns = 0;
    static bool markerKeptAtTeardown = true;
    released = nullptr;
    teardowns = 0;
    goGameObject* marker = Make("goTargetLK");
    // The listener takes the object back in place of a pool (the fixture owns it).
    ASSERT_TRUE(goGameObject_SetReleaseListener(
        marker->parameters, [](goGameObject* o, void*) { released = o; }, nullptr));
    const goCreatureSeamHooks saved = goCreatureSeams_Installed();
    goCreatureSeamHooks hooks = saved;
    hooks.playerTeardown = [](goPlayer* p) {
        ++teardowns;
        markerKeptAtTeardown = p->lockMarker != nullptr;
    };
    goCreatureSeams_Install(&hooks);

    player->lockMarker = marker;
    // With the creature and the control system cleared first, the destructor has only the marker
    // to give back.
    player->creature = nullptr;
    player->controlSystem = nullptr;
    player.reset();
    EXPECT_EQ(released, marker);
    EXPECT_EQ(teardowns, 1);
    EXPECT_FALSE(markerKeptAtTeardown) << "the rest of the teardown never sees a released marker";

    // Without a marker nothing is released.
    released = nullptr;
    // A new player has no marker; the second teardown count shows that its end still went through
    // the hook although nothing was released.
    player = std::make_unique<goPlayer>();
    player.reset();
    EXPECT_EQ(released, nullptr);
    EXPECT_EQ(teardowns, 2);

    // The saved seams return before the last player is made, so its end in the fixture does not
    // reach the counting hook.
    goCreatureSeams_Install(&saved);
    (void)goGameObject_SetReleaseListener(marker->parameters, nullptr, nullptr);
    player = std::make_unique<goPlayer>(); // the fixture's teardown ends it
}

TEST_F(PlayerSpawnTest, ObjectsOnThePlayerObjectAreLetGoWhereTheyStandAsItsPackageGoes) {
    goGameObject* body = Make("Player", At(2.0f, 3.0f));
    goGameObject* axe = Make("Axe", At(0.5f, 0.0f));
    // The node is only a temporary way to name the body as the target; the axe keeps the body as
    // its parent after the node is destroyed.
    goTransformNode node;
    node.Init();
    node.AttachToObject(body, 0xFFFF);
    axe->ReattachTo(node);
    node.Destroy();
    ASSERT_EQ(axe->Parent(), body);
    PlayerObject_DetachAttached(); // no "Player" object yet: nothing
    EXPECT_EQ(axe->Parent(), body);
    SpawnSeen::Get().made = body;
    PlayerObject_Create();
    Mat44 before, after;
    // Attached, the axe's own offset adds to the body's place: x is 2 + 0.5 = 2.5 and z is 3 + 0 =
    // 3. Detaching must keep this world position; keeping the local offset instead would drop the
    // axe back to x 0.5.
    axe->transform.GetWorldMatrix(&before);
    PlayerObject_DetachAttached();
    EXPECT_EQ(axe->Parent(), nullptr);
    axe->transform.GetWorldMatrix(&after);
    EXPECT_NEAR(Vec4_GetX(after.r[3]), Vec4_GetX(before.r[3]), 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(after.r[3]), Vec4_GetZ(before.r[3]), 1e-5f);
    EXPECT_NEAR(Vec4_GetX(after.r[3]), 2.5f, 1e-5f) << "the axe stood beside the body";
}

TEST_F(PlayerSpawnTest, NoSyncPartnerOutsideASynchronisedMove) {
    EXPECT_EQ(player->GetSyncPartnerOrVehicle(), nullptr);
    PlayerSeamHooks h = PlayerSeams_Installed();
    h.inSyncMove = [](goSoldier*) { return true; };
    PlayerSeams_Install(&h);
    EXPECT_EQ(player->GetSyncPartnerOrVehicle(), nullptr) << "no partner, no carrier";
    goSoldier* partner = Soldier("Partner");
    static goSoldier* s_partner = nullptr;
    s_partner = partner;
    // Copying the installed hooks keeps those of SetUp and adds just the partner query. The sync
    // move hook is still on from above, so the partner is the one thing that changes between the
    // last two checks.
    PlayerSpawnHooks sh = PlayerSpawnHooks_Installed();
    sh.syncPartner = [](goSoldier*) { return s_partner; };
    PlayerSpawnHooks_Install(&sh);
    EXPECT_EQ(player->GetSyncPartnerOrVehicle(), partner);
}

TEST_F(PlayerSpawnTest, TheFocusPointStandsAboveTheCreatureForTheAnchors) {
    // The local matrix is written directly, so the node has to be marked changed by hand for the
    // world position to follow. The creature stands at height 0, which makes the expected 1.5 the
    // whole offset of the focus point.
    hero->gameObject->transform.local = At(3.0f, -2.0f);
    hero->gameObject->transform.node.MarkChanged();
    Mat44 focus = Mat44_Identity();
    ASSERT_TRUE(goPlayer_GetFocusJointMatrix(&focus)) << "no skeleton: the creature's own position";
    EXPECT_FLOAT_EQ(Vec4_GetX(focus.r[3]), 3.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(focus.r[3]), 1.5f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(focus.r[3]), -2.0f);
    player->creature = nullptr;
    EXPECT_FALSE(goPlayer_GetFocusJointMatrix(&focus));
    // The creature is put back so that the last check fails on the missing move target and not on
    // a missing creature.
    player->creature = hero;
    player->lockActive = 1;
    EXPECT_FALSE(player->HasLockedTarget()) << "a lock without a move target";
}

} // namespace
