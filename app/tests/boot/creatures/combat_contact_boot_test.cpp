// A swing of the player's creature landing in the running game (the shared run "level",
// app/tests/sample_run.h): the hero plays an attack move (the prop's walk with one attack window
// over the whole move, its six events headed by 700) with an attack sphere on the walker's hand
// joint "PropHandle", and a soldier of "CRT_Prop" on a pooled "goProp" stands with a hurt sphere
// (surface id 7) around that hand. The frame's combat pass finds the contact and hands it through
// the hit pipeline: the prop loses the window's damage, reacts with its walk (the branch of the
// ordinary hit reaction) and the hit's material-effect request, 700 then 525 and 551 at the
// contact point, goes to the effect system.
#include "app/tests/app_test_support.h"
#include "app/tests/combat_clients.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_client_data.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/combat/contact_effects.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/move_system.h"
#include "render/fx/mfx/mfx_requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace combat_contact_boot {
namespace {

constexpr int kTurn = 80;
constexpr uint32_t kFramesOfTheTurn = 60;
constexpr int kFramesSwung = 20;
constexpr uint8_t kHurtSurfaceId = 7;
constexpr int16_t kWindowEvent = 700;

struct CombatContactRun {
    bool done;
    bool hero, handFound, victimBuilt, clients, played;
    int runningBefore;    // the hero's running moves when the swing starts
    bool playedAfterStop; // the swing took only once the hero's own moves were stopped
    int frames;
    int hits;          // hits the prop's hits-taken listeners heard
    bool hitByHero;    // the first one's attacker was the hero
    float hitPoint[3]; // and its contact point
    float healthBefore, healthAfter;
    uint64_t reactionMove; // the prop's primary move after the first hit
    uint32_t hitStateFlags;
    int effects;          // material-effect requests of the hit (source the hero, target the prop)
    int16_t events[10];   // the first one's events
    float effectPoint[3]; // and its position
    uint64_t effectMaterial;
    int heroHitsTaken; // the hero is never struck by its own swing
};
CombatContactRun g_run{};

goSoldier* g_hero = nullptr;
apptest::PropSoldier g_body;
std::unique_ptr<ms::MoveSystem> g_victimMoves;
dc::tCreature g_victimData;
Branch g_reaction;
dc::tBranch* g_victimRoot[1];
dc::tMove g_swing;
dc::tCollision g_window;
dc::tCollision* g_windows[1];
Branch g_swingBranch;
CollisionClientData g_heroData{}, g_victimDataRecord{};
CollisionClient* g_heroClient = nullptr;
CollisionClient* g_victimClient = nullptr;
int g_frame = 0;

Vec4 Position(const Mat44& m) {
    return Vec4_WithW(m.r[3], 1.0f);
}

// One sphere on a node, its surface record's first byte the id and its word at byte 4 the kind.
CollisionClient* SphereClient(CollisionClientData* data, goGameObject* object, int32_t node, float radius,
                              Vec4 offset, uint32_t kind, uint8_t id) {
    physicstest::RecordSpec spec;
    spec.node = uint16_t(node);
    spec.groundTypes = {kind};
    physicstest::ShapeSpec sphere = physicstest::Sphere(radius, 0);
    sphere.collidesWith = 0; // touches nothing in the physics world: only the combat pass reads it
    sphere.position[0] = Vec4_GetX(offset);
    sphere.position[1] = Vec4_GetY(offset);
    sphere.position[2] = Vec4_GetZ(offset);
    spec.shapes.push_back(sphere);
    return apptest::WorldClient(data, object, spec, id);
}

void OnHitTaken(const CombatHit* hit, const HitResult*, void*) {
    if (g_run.hits++ > 0) return;
    g_run.hitByHero = hit->attacker.creature == g_hero;
    g_run.hitPoint[0] = Vec4_GetX(hit->point);
    g_run.hitPoint[1] = Vec4_GetY(hit->point);
    g_run.hitPoint[2] = Vec4_GetZ(hit->point);
    g_run.healthAfter = g_body.soldier->GetHealth();
    const ms::MoveInstance* primary = g_victimMoves->GetPrimaryMove();
    g_run.reactionMove = primary != nullptr && primary->move != nullptr ? primary->move->MoveName : 0;
    g_run.hitStateFlags = g_victimMoves->hitStateFlags;
}
void OnHeroHit(const CombatHit*, const HitResult*, void*) {
    ++g_run.heroHitsTaken;
}

// A test double of the effect queue: what the hit asked for is kept, then filed as usual.
void RecordEffect(const mfxRequest& request) {
    mfx_QueueRequest(request);
    if (g_hero == nullptr || g_body.soldier == nullptr) return;
    if (request.source != GameObjectId_Of(g_hero->gameObject) ||
        request.target != GameObjectId_Of(g_body.soldier->gameObject))
        return;
    if (g_run.effects++ > 0) return;
    std::memcpy(g_run.events, request.switches, sizeof g_run.events);
    g_run.effectPoint[0] = Vec4_GetX(request.vectors[0]);
    g_run.effectPoint[1] = Vec4_GetY(request.vectors[0]);
    g_run.effectPoint[2] = Vec4_GetZ(request.vectors[0]);
    g_run.effectMaterial = request.material;
}

void DropClient(CollisionClient*& client, CollisionClientData* data) {
    if (client != nullptr) {
        client->RemoveFromWorld();
        CollisionClient::Destroy(client);
    }
    client = nullptr;
    data->Release();
}

void End() {
    ContactEffects_InstallQueue(nullptr);
    if (g_hero != nullptr) {
        if (g_hero->moveSystem != nullptr) (void)g_hero->moveSystem->StopMoveByName(g_swing.MoveName);
        g_hero->combatHitCallbacks.Remove(
            kCombatHitsTaken, reinterpret_cast<CombatHitCallbacks::Function>(&OnHeroHit), nullptr);
    }
    DropClient(g_heroClient, &g_heroData);
    DropClient(g_victimClient, &g_victimDataRecord);
    if (g_body.soldier != nullptr)
        g_body.soldier->combatHitCallbacks.Remove(
            kCombatHitsTaken, reinterpret_cast<CombatHitCallbacks::Function>(&OnHitTaken), nullptr);
    if (g_victimMoves != nullptr) {
        g_victimMoves->StopAllMoves();
        if (g_body.soldier != nullptr) g_body.soldier->moveSystem = nullptr;
        g_victimMoves.reset();
    }
    g_body.Destroy();
    g_hero = nullptr;
    g_run.done = true;
}

void Start() {
    goPlayer* player = goPlayer_Current();
    g_hero = player != nullptr ? player->creature : nullptr;
    g_run.hero = g_hero != nullptr && g_hero->gameObject != nullptr && g_hero->moveSystem != nullptr;
    if (!g_run.hero) return End();
    const anmSkeleton* skeleton = g_hero->gameObject->skeleton;
    const int32_t hand =
        skeleton != nullptr ? anmSkeleton_FindJointByHash(skeleton, StringHash64NoCase("PropHandle")) : -1;
    g_run.handFound = hand >= 0;
    if (!g_run.handFound) return End();
    if (!g_body.Build(false)) return End();
    g_run.victimBuilt = true;
    const dc::tBranch* walk =
        g_body.data->BranchList.Count() > 0 ? g_body.data->BranchList.Data()[0] : nullptr;
    if (walk == nullptr || walk->Move == nullptr) return End();

    // The prop stands so that a sphere on its root, at the hand's height, holds the hand.
    Mat44 heroWorld, handWorld;
    g_hero->gameObject->transform.GetWorldMatrix(&heroWorld);
    goGameObject_GetNodeWorldMatrix(g_hero->gameObject, hand, &handWorld);
    const Vec4 facing = Vec4_Neg(Vec4_WithW(heroWorld.r[2], 0.0f));
    const Vec4 handAt = Position(handWorld);
    const float height = Vec4_GetY(handAt) - Vec4_GetY(Position(heroWorld));
    Mat44 stand = heroWorld;
    stand.r[3] =
        Vec4_Add(Vec4_Set(Vec4_GetX(handAt), Vec4_GetY(Position(heroWorld)), Vec4_GetZ(handAt), 1.0f),
                 Vec4_Scale(facing, 0.2f));
    goSoldier* victim = g_body.soldier;
    victim->SetSpawnTransform(stand, false);
    victim->ResetToSpawn();
    goCreature::ResetMeters(victim->meters);
    victim->LoadBanterFacts(0);
    g_run.healthBefore = victim->GetHealth();
    // Its reaction: the walk on the ordinary hit reaction.
    g_reaction = Branch();
    g_reaction.Move = walk->Move;
    g_reaction.Flags = ms::kFAvailableOnGround;
    g_reaction.Event = ms::kEReaction;
    g_reaction.EventMod = ms::kEMNone;
    g_victimRoot[0] = &g_reaction;
    g_victimData = *g_body.data;
    g_victimData.BranchList.Set(g_victimRoot, 1);
    g_victimMoves = std::make_unique<ms::MoveSystem>(victim);
    victim->moveSystem = g_victimMoves.get();
    g_victimMoves->Reset();
    g_victimMoves->moveData = &g_victimData;

    g_heroClient =
        SphereClient(&g_heroData, g_hero->gameObject, hand, 0.25f, Vec4_Zero(), kCombatSurfaceAttack, 0);
    g_victimClient = SphereClient(&g_victimDataRecord, victim->gameObject, 0, 0.4f, Vec4_Set(0, height, 0, 0),
                                  kCombatSurfaceHurt, kHurtSurfaceId);
    g_run.clients = g_heroClient != nullptr && g_victimClient != nullptr;
    if (!g_run.clients) return End();
    (void)victim->combatHitCallbacks.Add(
        kCombatHitsTaken, reinterpret_cast<CombatHitCallbacks::Function>(&OnHitTaken), nullptr);
    (void)g_hero->combatHitCallbacks.Add(kCombatHitsTaken,
                                         reinterpret_cast<CombatHitCallbacks::Function>(&OnHeroHit), nullptr);
    ContactEffects_InstallQueue(&RecordEffect);

    // The swing: one window over the whole move, of the kinds an unlisted sphere has (3), that may
    // strike a friend and lets the victim react.
    g_window = dc::tCollision{};
    g_window.On.Set(0.0f);
    g_window.Off.Set(1.0f);
    g_window.Damage.Set(10.0f);
    g_window.PartFlags = 0x1;
    g_window.Flags = kFHitFriendly | kFHitFriendlyForceDamage;
    g_window.HitFlags = kHitDefault;
    g_window.AllowPlayHitReact = 1;
    g_window.MFXSwitches.SwitchList[0] = kWindowEvent;
    g_windows[0] = &g_window;
    apptest::MakeSwing(*walk->Move, g_windows, &g_swing, &g_swingBranch);
    g_run.runningBefore = g_hero->moveSystem->GetRunningMoveCount();
    // The swing's instance comes from the level's move pool (the hero's package keeps none).
    goPackageScope level(apptest::SampleLevel());
    g_run.played = g_hero->moveSystem->PlayMove(false, nullptr, &g_swingBranch, 0.0f, 0.0f, -1.0f, false);
    if (!g_run.played) {
        g_hero->moveSystem->StopAllMoves();
        g_run.played = g_run.playedAfterStop =
            g_hero->moveSystem->PlayMove(false, nullptr, &g_swingBranch, 0.0f, 0.0f, -1.0f, false);
    }
    if (!g_run.played) return End();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_frame++ == 0) return Start();
    // The spheres follow their nodes once a frame, before the pass reads them.
    g_heroClient->Update();
    g_victimClient->Update();
    if (++g_run.frames >= kFramesSwung || (g_run.hits > 0 && g_run.effects > 0)) End();
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) End();
    record.Put("combatcontact.run", g_run);
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "combatcontact", kTurn,
                            [] {
                                g_run = CombatContactRun{};
                                g_frame = 0;
                            },
                            &Observe,
                            [] {
                                if (!g_run.done && apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) End();
                                return g_run.done;
                            },
                            &Finish});

TEST(CombatContactBoot, TheHerosSwingStrikesThePropThroughThePipelineWithItsMaterialEffect) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const CombatContactRun run = record.Get<CombatContactRun>("combatcontact.run");
    ASSERT_TRUE(run.hero) << "the player's creature with its move system";
    ASSERT_TRUE(run.handFound) << "the walker's hand joint \"PropHandle\"";
    ASSERT_TRUE(run.victimBuilt) << "\"CRT_Prop\" on a pooled \"goProp\"";
    ASSERT_TRUE(run.clients) << "the two spheres in the collision world";
    ASSERT_TRUE(run.played) << "the swing plays on the hero's move system (" << run.runningBefore
                            << " moves running)";
    EXPECT_FALSE(run.playedAfterStop) << "it had to stop the hero's " << run.runningBefore << " moves first";
    ASSERT_GE(run.hits, 1) << "the combat pass found the contact within " << run.frames << " frames";
    EXPECT_TRUE(run.hitByHero);
    EXPECT_EQ(run.heroHitsTaken, 0);
    EXPECT_FLOAT_EQ(run.healthBefore - run.healthAfter, 10.0f) << "the window's damage";
    EXPECT_EQ(run.reactionMove, StringHash64NoCase("MOV_PropWalk")) << "the prop reacts";
    EXPECT_NE(run.hitStateFlags & kHitStateReactionStarted, 0u);
    ASSERT_GE(run.effects, 1) << "the hit's material effect";
    EXPECT_EQ(run.events[0], kWindowEvent);
    EXPECT_EQ(run.events[1], 525);
    EXPECT_EQ(run.events[2], 551);
    EXPECT_EQ(run.events[3], 0);
    EXPECT_EQ(run.effectMaterial, kHurtSurfaceId);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(run.effectPoint[i], run.hitPoint[i]) << "at the contact point";
}

} // namespace
} // namespace combat_contact_boot
