// The contact trail of the hero's axe in the running game (the shared run "level"): the sample's
// throwable axe names its trail effect ("FX_SampleShrineGlow") in its record. The hero takes it
// in the hand, plays an attack move with one window over the whole move, the axe gets an attack
// sphere and one sweep segment, and a small box on a free "goProp" is laid across the blade or
// away, frame by frame: off, on, on, off. The frame's weapon pass plays the trail while the
// blade strikes nothing and keeps it dark, moves it to the impact point the effect request
// carries, lights it on the scrape's frame and darkens it again when the blade leaves the box.
#include "app/boot/boot_packages.h"
#include "app/tests/app_test_support.h"
#include "app/tests/combat_clients.h"
#include "app/tests/sample_hero_axe.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_client_data.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_pair.h"
#include "gameobjects/creatures/combat/contact_effects.h"
#include "gameobjects/creatures/combat/weapon_contacts.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/weapons/throwable.h"
#include "render/fx/mfx/mfx_requests.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_play.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace contact_trail_boot {
namespace {

constexpr int kTurn = 134;
constexpr uint32_t kFramesOfTheTurn = 240;
constexpr uint32_t kUpdatesAllowed = 30;
constexpr int16_t kWindowEvent = 700;
constexpr uint8_t kBoxSurfaceId = 9;
// The box lies around the axe's origin, the segment runs 1.2 either side of it: the blade crosses
// the box though the hand moves a little between the box's placing and the pass.
constexpr float kBoxHalf = 0.3f;
constexpr float kSegmentReach = 1.2f;
// The held axe above the hero's head for the turn: the box laid across it is a solid the hero's
// own motion meets (his sweeps take every category), so laid inside his body it lifts him onto
// itself between its laying and the pass, and the blade misses it.
constexpr float kLift = 2.5f;
// The box across the segment (1) or away (0) for each watched frame's pass.
constexpr int kPlan[] = {0, 1, 1, 0};
constexpr int kFramesWatched = int(sizeof kPlan / sizeof kPlan[0]);

struct FrameSeen {
    int requests;       // requests of the axe this frame
    int16_t events[10]; // the first one's
    uint16_t flags;
    uint16_t kind;
    bool fromAxeToProp;
    uint64_t target;
    uint64_t material;
    float point[3];
    // After the pass: the axe's contact bytes (this, last, earlier), whether the swing still
    // played, and how far the axe's origin was from where the box was laid for the pass.
    uint8_t bytes[3];
    bool swinging, window;
    float axeFromBox;
    // The trail's ops of the pass: the last intensity set (-1 none), where it was placed, and
    // the effect after the pass: whether it plays and where its object is.
    float intensity;
    bool placed;
    float placedAt[3];
    bool trailPlays;
    float trailAt[3];
};

struct ContactTrailRun {
    bool done;
    bool hero, swapped, built, throwable, walk, prop, clients, played;
    int32_t slotKind;
    uint32_t modeFlags;
    uint16_t status;
    int frames;
    FrameSeen seen[kFramesWatched];
    bool restored;
    bool handBack;   // the hand set built again before the next turn
    bool namesTrail; // the record's CollisionFX names the sample's effect
};
ContactTrailRun g_run{};

goSoldier* g_hero = nullptr;
attachment::AttachmentSystem* g_system = nullptr;
attachment::tThrowable* g_axe = nullptr;
const dc::tAttachments_tHand* g_entryBefore = nullptr;
dc::tAttachments_tThrowable g_entry{};
dc::tAttachments_tHand_tWeaponRayCastData g_segment{};
const char* g_handSet = nullptr;
goGameObject* g_prop = nullptr;
Mat44 g_propLocal = Mat44_Identity();
bool g_propActivated = false;
bool g_propRegistered = false; // registered here: a free prop has no id of its own
dc::tMove g_swing;
dc::tCollision g_window;
dc::tCollision* g_windows[1];
Branch g_swingBranch;
CollisionClientData g_sphereData{}, g_boxData{};
CollisionClient* g_sphere = nullptr;
CollisionClient* g_box = nullptr;
int g_phase = 0;
uint32_t g_updates = 0;
uint64_t g_axeId = 0, g_propId = 0;
Vec4 g_boxLaid = Vec4_Zero();        // the axe's origin when the box was last laid
Mat44 g_axeLocal = Mat44_Identity(); // where the hand holds it
bool g_lifted = false;
// The hand set given back, watched until it is built again: the next turn finds the hero's hand.
attachment::AttachmentSystem* g_settling = nullptr;
uint32_t g_settleFrames = 0;

void DropClient(CollisionClient*& client, CollisionClientData* data) {
    if (client != nullptr) {
        client->RemoveFromWorld();
        CollisionClient::Destroy(client);
        data->Release();
    }
    client = nullptr;
}

// The axe's requests of the frame, kept; all of them go on to the effect system as usual.
void RecordEffect(const mfxRequest& request) {
    mfx_QueueRequest(request);
    if (g_phase != 2 || g_run.frames >= kFramesWatched || request.source != g_axeId) return;
    FrameSeen& seen = g_run.seen[g_run.frames];
    if (seen.requests++ > 0) return;
    std::memcpy(seen.events, request.switches, sizeof seen.events);
    seen.flags = request.values[0];
    seen.kind = request.values[1];
    seen.fromAxeToProp = request.target == g_propId;
    seen.target = request.target;
    seen.material = request.material;
    seen.point[0] = Vec4_GetX(request.vectors[0]);
    seen.point[1] = Vec4_GetY(request.vectors[0]);
    seen.point[2] = Vec4_GetZ(request.vectors[0]);
}

// The trail's ops as the effect monitor's own, watched.
WeaponTrailOps g_engineTrail{};
FrameSeen* Watching() {
    return g_phase == 2 && g_run.frames < kFramesWatched ? &g_run.seen[g_run.frames] : nullptr;
}
const WeaponTrailOps kWatchedTrail{
    [](fxPlayHandle* trail, const void* effect) { return g_engineTrail.ensure(trail, effect); },
    [](fxPlayHandle* trail, float value) {
        if (FrameSeen* seen = Watching()) seen->intensity = value;
        g_engineTrail.setIntensity(trail, value);
    },
    [](fxPlayHandle* trail, const Mat44& world) {
        if (FrameSeen* seen = Watching()) {
            seen->placed = true;
            for (int k = 0; k < 3; ++k) seen->placedAt[k] = Vec4_GetLane(world.r[3], k);
        }
        g_engineTrail.place(trail, world);
    },
};

// The axe lifted clear of the hero's start pad and body (kLift): the sample walker's hand joint
// is at its feet, so the held blade's segment would otherwise graze the pad's top and meet its
// far face (the pad's body, surface 0) before the box. Placed anew from its held local every
// frame.
void LiftAxe() {
    goGameObject* object = g_axe->object;
    object->transform.local = g_axeLocal;
    object->transform.node.Touch();
    Mat44 world, joint, local;
    object->transform.GetWorldMatrix(&world);
    Mat44::Mul(Mat44_Inverse(g_axeLocal), joint, world);
    world.r[3] = Vec4_Add(world.r[3], Vec4_Set(0, kLift, 0, 0));
    Mat44::Mul(world, local, Mat44_Inverse(joint));
    object->transform.local = local;
    object->transform.node.Touch();
}

// The box across the axe's segment (a little along its z from its origin), or far above it.
void LayBox(bool across) {
    LiftAxe();
    Mat44 axe;
    g_axe->object->transform.GetWorldMatrix(&axe);
    Mat44 at = Mat44_Identity();
    at.r[3] =
        across ? Vec4_WithW(axe.r[3], 1.0f) : Vec4_Add(Vec4_WithW(axe.r[3], 1.0f), Vec4_Set(0, 50, 0, 0));
    g_boxLaid = Vec4_WithW(axe.r[3], 1.0f);
    g_prop->transform.SetWorldMatrix(at);
    g_box->Update();
    g_sphere->Update();
}

void End() {
    if (g_settling != nullptr) { // out of frames while the hand set builds
        g_settling = nullptr;
        g_run.done = true;
        return;
    }
    ContactEffects_InstallQueue(nullptr);
    WeaponContacts_InstallTrailOps(nullptr);
    if (g_hero != nullptr && g_hero->moveSystem != nullptr)
        (void)g_hero->moveSystem->StopMoveByName(g_swing.MoveName);
    DropClient(g_sphere, &g_sphereData);
    DropClient(g_box, &g_boxData);
    if (g_axe != nullptr && g_entryBefore != nullptr && g_system != nullptr && g_system->Holds(g_axe)) {
        g_axe->entry = g_entryBefore;
        if (g_lifted) {
            g_axe->object->transform.local = g_axeLocal;
            g_axe->object->transform.node.Touch();
        }
    }
    g_lifted = false;
    if (g_prop != nullptr) {
        if (g_propActivated) apptest::DeactivateNow(g_prop);
        if (g_propRegistered) GameObjectPool_Unregister(g_prop);
        g_propRegistered = false;
        g_prop->transform.local = g_propLocal;
        TransformGeneration_Advance();
        g_prop->transform.node.MarkChanged();
    }
    if (g_system != nullptr && g_run.swapped)
        g_run.restored = apptest::RestoreHeroHandSet(g_system, g_handSet);
    g_settling = g_run.restored && g_handSet != nullptr ? g_system : nullptr;
    if (g_run.restored && g_handSet == nullptr) g_run.handBack = true; // none to build
    g_settleFrames = 0;
    g_hero = nullptr;
    g_system = nullptr;
    g_axe = nullptr;
    g_prop = nullptr;
    g_run.done = g_settling == nullptr;
}

void Start() {
    goPlayer* player = goPlayer_Current();
    g_hero = player != nullptr ? player->creature : nullptr;
    g_system = attachment::AttachmentSystem_Of(g_hero);
    g_run.hero = g_system != nullptr && g_hero->gameObject != nullptr && g_hero->moveSystem != nullptr;
    if (!g_run.hero) return End();
    g_run.swapped = apptest::SwapInHeroAxeThrowable(g_system, &g_handSet);
    if (!g_run.swapped) return End();
    g_phase = 1;
    g_updates = 0;
}

void SetUp() {
    g_run.built = true;
    g_axe = apptest::OnlyThrowable(g_system);
    g_run.throwable = g_axe != nullptr && g_axe->object != nullptr && g_axe->entry != nullptr;
    if (!g_run.throwable) return End();
    g_run.slotKind = g_axe->CurrentMode() != nullptr ? int32_t(g_axe->CurrentModeType()) : -1;
    g_run.modeFlags = g_axe->modeFlags;
    g_run.status = g_axe->GetStatus();

    wadContext* level = apptest::SampleLevel();
    const auto* prop = static_cast<const dc::tCreature*>(
        level != nullptr ? BootPackages_FindAsset(level, "CRT_Prop", 850, sizeof(dc::tCreature)) : nullptr);
    const dc::tBranch* walk =
        prop != nullptr && prop->BranchList.Count() > 0 ? prop->BranchList.Data()[0] : nullptr;
    g_run.walk = walk != nullptr && walk->Move != nullptr;
    if (!g_run.walk) return End();
    g_prop = apptest::SampleOldestFreeProp(level);
    g_run.prop = g_prop != nullptr;
    if (!g_run.prop) return End();
    g_propLocal = g_prop->transform.local;
    {
        svrImmediateScope immediate;
        svrServerBase* server = svrGetServer(g_prop->ServerId());
        g_propActivated = server != nullptr && server->Activate(g_prop) && g_prop->IsActive();
    }
    // What the blade strikes is named by its id: the free prop gets one for the turn.
    if (GameObjectId_Of(g_prop) == 0)
        g_propRegistered = GameObjectPool_RegisterInPackagePool(g_prop, nullptr);
    g_run.prop = g_propActivated && GameObjectId_Of(g_prop) != 0;
    if (!g_run.prop) return End();

    // The axe's blade: one segment along its own z, and an attack sphere the combat pass sees.
    g_entryBefore = g_axe->entry;
    g_entry = *g_axe->ThrowableData();
    const auto* trail = reinterpret_cast<const PlayFX*>(g_entry.CollisionFX);
    g_run.namesTrail = trail != nullptr && trail->GOName == StringHash64NoCase("FX_SampleShrineGlow");
    if (!g_run.namesTrail) return End();
    g_segment = {0, kSegmentReach, kSegmentReach};
    g_entry.WeaponRayCastList.Set(&g_segment, 1);
    g_axe->entry = &g_entry;
    physicstest::RecordSpec sphere;
    sphere.groundTypes = {kCombatSurfaceAttack};
    physicstest::ShapeSpec ball = physicstest::Sphere(0.1f, 0);
    ball.collidesWith = 0; // touches nothing in the physics world: only the combat pass reads it
    sphere.shapes = {ball};
    g_sphere = apptest::WorldClient(&g_sphereData, g_axe->object, sphere, 0);
    // The box the blade meets: seen by the segment cast, touching nothing that moves.
    physicstest::RecordSpec box;
    physicstest::ShapeSpec cube = physicstest::Box(kBoxHalf, kBoxHalf, kBoxHalf);
    cube.category = 0x10000;
    cube.collidesWith = 0x800;
    box.shapes = {cube};
    g_box = apptest::WorldClient(&g_boxData, g_prop, box, kBoxSurfaceId);
    g_run.clients = g_sphere != nullptr && g_box != nullptr;
    if (!g_run.clients) return End();
    g_axeId = GameObjectId_Of(g_axe->object);
    g_propId = GameObjectId_Of(g_prop);

    // The swing: one window over the whole move that strikes no creature.
    g_window = dc::tCollision{};
    g_window.On.Set(0.0f);
    g_window.Off.Set(1.0f);
    g_window.PartFlags = 0x1;
    g_window.Flags = kFIgnoreHostile;
    g_window.HitFlags = kHitDefault;
    g_window.MFXSwitches.SwitchList[0] = kWindowEvent;
    g_windows[0] = &g_window;
    apptest::MakeSwing(*walk->Move, g_windows, &g_swing, &g_swingBranch);
    {
        // The swing's instance comes from the level's move pool (the hero's package keeps none).
        goPackageScope scope(level);
        g_run.played = g_hero->moveSystem->PlayMove(false, nullptr, &g_swingBranch, 0.0f, 0.0f, -1.0f, false);
        if (!g_run.played) {
            g_hero->moveSystem->StopAllMoves();
            g_run.played =
                g_hero->moveSystem->PlayMove(false, nullptr, &g_swingBranch, 0.0f, 0.0f, -1.0f, false);
        }
    }
    if (!g_run.played) return End();
    ContactEffects_InstallQueue(&RecordEffect);
    g_engineTrail = WeaponContacts_EffectTrailOps();
    WeaponContacts_InstallTrailOps(&kWatchedTrail);
    for (FrameSeen& seen : g_run.seen) seen.intensity = -1.0f;
    g_axeLocal = g_axe->object->transform.local;
    g_lifted = true;
    LayBox(kPlan[0] != 0);
    g_phase = 2;
}

// After the frame's combat pass: its requests are in; the box laid for the next.
void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "DispatchRawInput") != 0 ||
        apptest::WaitingForTheLevel())
        return;
    if (g_settling != nullptr) {
        g_run.handBack = (g_settling->flags & attachment::kAttachmentSystemBuilt) != 0 &&
                         apptest::OnlyAttachment<attachment::tHand>(g_settling) != nullptr;
        if (g_run.handBack || ++g_settleFrames >= kUpdatesAllowed) {
            g_settling = nullptr;
            g_run.done = true;
        }
        return;
    }
    if (g_phase == 0) return Start();
    if (g_phase == 1) {
        ++g_updates;
        if ((g_system->flags & attachment::kAttachmentSystemBuilt) != 0 &&
            apptest::OnlyThrowable(g_system) != nullptr)
            return SetUp();
        if (g_updates >= kUpdatesAllowed) End();
        return;
    }
    if (g_axe == nullptr || !g_system->Holds(g_axe)) return End();
    FrameSeen& seen = g_run.seen[g_run.frames];
    seen.bytes[0] = g_axe->contactState.contact;
    seen.bytes[1] = g_axe->contactState.lastContact;
    seen.bytes[2] = g_axe->contactState.earlier;
    seen.swinging = g_hero->moveSystem->IsPlayingMove(g_swing.MoveName);
    int16_t events[6];
    seen.window = MoveSystem_FindWindowEffects(g_hero->moveSystem, 0x1, 1.0f / 60.0f, events, nullptr);
    Mat44 axe;
    g_axe->object->transform.GetWorldMatrix(&axe);
    seen.axeFromBox = apptest::Distance3(axe.r[3], g_boxLaid);
    EffectMonitor* monitor = EffectMonitor::Resolve(g_axe->contactState.trail.monitor);
    seen.trailPlays = monitor != nullptr && monitor->Object() != nullptr;
    if (seen.trailPlays) {
        Mat44 at;
        monitor->Object()->transform.GetWorldMatrix(&at);
        for (int k = 0; k < 3; ++k) seen.trailAt[k] = Vec4_GetLane(at.r[3], k);
    }
    if (++g_run.frames >= kFramesWatched) return End();
    LayBox(kPlan[g_run.frames] != 0);
}

[[maybe_unused]] const bool kJoined =
    apptest::JoinSampleRun({"level", "contacttrail", kTurn,
                            [] {
                                g_run = ContactTrailRun{};
                                g_phase = 0;
                                g_updates = 0;
                                g_handSet = nullptr;
                                g_settling = nullptr;
                            },
                            &Observe,
                            [] {
                                if (!g_run.done && apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) End();
                                return g_run.done;
                            },
                            [](apptest::SampleRecord& record) {
                                if (!g_run.done) End();
                                record.Put("contacttrail.run", g_run);
                            }});

std::vector<int16_t> Events(const FrameSeen& seen) {
    std::vector<int16_t> out;
    for (int16_t e : seen.events) {
        if (e == 0) break;
        out.push_back(e);
    }
    return out;
}

TEST(ContactTrailBoot, TheAxesTrailPlaysDarkMovesToTheImpactAndLightsOnTheScrape) {
    WYRM_SAMPLE_RUN(record, "level");
    const ContactTrailRun run = record.Get<ContactTrailRun>("contacttrail.run");
    ASSERT_TRUE(run.hero) << "the player's creature with its attachments and moves";
    ASSERT_TRUE(run.swapped) << "\"ATT_HeroAxeThrowable\" pushed";
    ASSERT_TRUE(run.built && run.throwable) << "the set built, its one attachment the axe";
    ASSERT_TRUE(run.namesTrail) << "the axe's record names \"FX_SampleShrineGlow\" as its CollisionFX";
    ASSERT_TRUE(run.walk) << "\"CRT_Prop\"'s walk";
    ASSERT_TRUE(run.prop) << "a free \"goProp\" switched on, with an id";
    ASSERT_TRUE(run.clients) << "the axe's sphere and the prop's box in the world";
    ASSERT_TRUE(run.played) << "the swing plays on the hero";
    ASSERT_EQ(run.frames, kFramesWatched)
        << "slot kind " << run.slotKind << ", mode flags " << run.modeFlags << ", status " << run.status;
    // Nothing met: the trail plays and is dark.
    const FrameSeen& none = run.seen[0];
    EXPECT_EQ(none.requests, 0);
    EXPECT_TRUE(none.trailPlays) << "the sample's effect plays as the trail";
    EXPECT_EQ(none.intensity, 0.0f);
    EXPECT_FALSE(none.placed);
    // The impact: the request and the trail at one point; its first frame leaves it dark.
    const FrameSeen& impact = run.seen[1];
    ASSERT_EQ(impact.requests, 1) << "bytes " << int(impact.bytes[0]) << int(impact.bytes[1]) << ", "
                                  << (impact.window ? "a window" : "no window") << ", the axe "
                                  << impact.axeFromBox << " from the box";
    EXPECT_EQ(Events(impact), (std::vector<int16_t>{kWindowEvent, 525, 551}));
    // What the blade met is turn 121's check; here only where.
    if (!impact.fromAxeToProp)
        std::printf("contact trail: struck %llu (material %llu), not the prop\n",
                    static_cast<unsigned long long>(impact.target),
                    static_cast<unsigned long long>(impact.material));
    EXPECT_EQ(impact.intensity, -1.0f) << "a first contact leaves the trail's intensity";
    ASSERT_TRUE(impact.placed && impact.trailPlays);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(impact.placedAt[k], impact.point[k], 1e-4f) << "axis " << k;
        EXPECT_NEAR(impact.trailAt[k], impact.point[k], 1e-3f) << "the effect's object, axis " << k;
    }
    // The scrape lights it where the blade now meets the box; leaving the box darkens it.
    const FrameSeen& scrape = run.seen[2];
    EXPECT_EQ(Events(scrape), (std::vector<int16_t>{kWindowEvent, 525, 550}));
    EXPECT_EQ(scrape.intensity, 1.0f);
    ASSERT_TRUE(scrape.placed && scrape.trailPlays);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(scrape.trailAt[k], scrape.point[k], 1e-3f) << "axis " << k;
    const FrameSeen& after = run.seen[3];
    EXPECT_EQ(after.requests, 0) << "a contact of two frames ends without a second impact";
    EXPECT_EQ(after.intensity, 0.0f);
    EXPECT_TRUE(after.trailPlays);
    EXPECT_TRUE(run.restored) << "the hand set back";
    EXPECT_TRUE(run.handBack) << "and built again before the next turn";
}

} // namespace
} // namespace contact_trail_boot
