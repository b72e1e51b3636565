// The hero's axe touching something in the running game (the shared run "level"): the hero takes
// the axe as a throwable held in the hand ("ATT_HeroAxeThrowable", swapped in for the hand set),
// plays an attack move (the prop's walk with one window over the whole move that strikes no
// creature, its six events headed by 700), and the axe gets an attack sphere and one sweep
// segment along its own z. A free "goProp" carries a small box that the check lays across the
// segment, or takes away, frame by frame: on, on, off, on, off, off. The frame's combat pass
// takes the carried axe into the hero's record and its weapon pass answers, frame by frame: an
// impact (700, 525, 551), a scrape (700, 525, 550), nothing (a scrape that ends), an impact, the
// second impact of a one-frame touch (700, 525, 551, 525, 551) and nothing, every request from
// the axe to the prop. Last the hero gets its hand set back and the prop its place.
#include "app/boot/boot_packages.h"
#include "app/tests/app_test_support.h"
#include "app/tests/combat_clients.h"
#include "app/tests/sample_hero_axe.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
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

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace weapon_contact_boot {
namespace {

constexpr int kTurn = 121;
constexpr uint32_t kFramesOfTheTurn = 240;
constexpr uint32_t kUpdatesAllowed = 30;
constexpr int16_t kWindowEvent = 700;
constexpr uint8_t kBoxSurfaceId = 9;
// The box lies around the axe's origin, the segment runs 1.2 either side of it: the blade crosses
// the box though the hand moves a little between the box's placing and the pass.
constexpr float kBoxHalf = 0.3f;
constexpr float kSegmentReach = 1.2f;
// The box across the segment (1) or away (0) for each watched frame's pass.
constexpr int kPlan[] = {1, 1, 0, 1, 0, 0};
constexpr int kFramesWatched = int(sizeof kPlan / sizeof kPlan[0]);

struct FrameSeen {
    int requests;       // requests of the axe this frame
    int16_t events[10]; // the first one's
    uint16_t flags;
    uint16_t kind;
    bool fromAxeToProp;
    uint64_t material;
    float point[3];
    // After the pass: the axe's contact bytes (this, last, earlier), whether the swing still
    // played, and how far the axe's origin was from where the box was laid for the pass.
    uint8_t bytes[3];
    bool swinging, window;
    float axeFromBox;
};

struct WeaponContactRun {
    bool done;
    bool hero, swapped, built, throwable, walk, prop, clients, played;
    int32_t slotKind;
    uint32_t modeFlags;
    uint16_t status;
    int frames;
    FrameSeen seen[kFramesWatched];
    float boxAt[3]; // where the box lay for the first frame
    bool restored;
};
WeaponContactRun g_run{};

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
Vec4 g_boxLaid = Vec4_Zero(); // the axe's origin when the box was last laid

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
    seen.material = request.material;
    seen.point[0] = Vec4_GetX(request.vectors[0]);
    seen.point[1] = Vec4_GetY(request.vectors[0]);
    seen.point[2] = Vec4_GetZ(request.vectors[0]);
}

// The box across the axe's segment (a little along its z from its origin), or far above it.
void LayBox(bool across) {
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
    ContactEffects_InstallQueue(nullptr);
    if (g_hero != nullptr && g_hero->moveSystem != nullptr)
        (void)g_hero->moveSystem->StopMoveByName(g_swing.MoveName);
    DropClient(g_sphere, &g_sphereData);
    DropClient(g_box, &g_boxData);
    if (g_axe != nullptr && g_entryBefore != nullptr && g_system != nullptr && g_system->Holds(g_axe))
        g_axe->entry = g_entryBefore;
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
    g_hero = nullptr;
    g_system = nullptr;
    g_axe = nullptr;
    g_prop = nullptr;
    g_run.done = true;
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
    LayBox(kPlan[0] != 0);
    Mat44 at;
    g_prop->transform.GetWorldMatrix(&at);
    g_run.boxAt[0] = Vec4_GetX(at.r[3]);
    g_run.boxAt[1] = Vec4_GetY(at.r[3]);
    g_run.boxAt[2] = Vec4_GetZ(at.r[3]);
    g_phase = 2;
}

// After the frame's combat pass: its requests are in; the box laid for the next.
void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "DispatchRawInput") != 0 ||
        apptest::WaitingForTheLevel())
        return;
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
    if (++g_run.frames >= kFramesWatched) return End();
    LayBox(kPlan[g_run.frames] != 0);
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "weaponcontact", kTurn,
                            [] {
                                g_run = WeaponContactRun{};
                                g_phase = 0;
                                g_updates = 0;
                                g_handSet = nullptr;
                            },
                            &Observe,
                            [] {
                                if (!g_run.done && apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) End();
                                return g_run.done;
                            },
                            [](apptest::SampleRecord& record) {
                                if (!g_run.done) End();
                                record.Put("weaponcontact.run", g_run);
                            }});

std::vector<int16_t> Events(const FrameSeen& seen) {
    std::vector<int16_t> out;
    for (int16_t e : seen.events) {
        if (e == 0) break;
        out.push_back(e);
    }
    return out;
}

TEST(WeaponContactBoot, TheHerosAxeImpactsAndScrapesWhatItsBladeMeetsThroughTheCombatPass) {
    WYRM_SAMPLE_RUN(record, "level");
    const WeaponContactRun run = record.Get<WeaponContactRun>("weaponcontact.run");
    ASSERT_TRUE(run.hero) << "the player's creature with its attachments and moves";
    ASSERT_TRUE(run.swapped) << "\"ATT_HeroAxeThrowable\" pushed";
    ASSERT_TRUE(run.built && run.throwable) << "the set built, its one attachment the axe";
    ASSERT_TRUE(run.walk) << "\"CRT_Prop\"'s walk";
    ASSERT_TRUE(run.prop) << "a free \"goProp\" switched on, with an id";
    ASSERT_TRUE(run.clients) << "the axe's sphere and the prop's box in the world";
    ASSERT_TRUE(run.played) << "the swing plays on the hero";
    ASSERT_EQ(run.frames, kFramesWatched)
        << "slot kind " << run.slotKind << ", mode flags " << run.modeFlags << ", status " << run.status;
    const std::vector<std::vector<int16_t>> expected = {
        {kWindowEvent, 525, 551}, {kWindowEvent, 525, 550},           {},
        {kWindowEvent, 525, 551}, {kWindowEvent, 525, 551, 525, 551}, {}};
    for (int i = 0; i < kFramesWatched; ++i) {
        const FrameSeen& seen = run.seen[i];
        EXPECT_EQ(seen.requests, expected[size_t(i)].empty() ? 0 : 1)
            << "frame " << i << ": bytes " << int(seen.bytes[0]) << int(seen.bytes[1]) << int(seen.bytes[2])
            << (seen.swinging ? ", swinging" : ", not swinging")
            << (seen.window ? ", a window" : ", no window") << ", the axe " << seen.axeFromBox
            << " from where the box was laid";
        EXPECT_EQ(Events(seen), expected[size_t(i)]) << "frame " << i;
        if (seen.requests == 0) continue;
        EXPECT_TRUE(seen.fromAxeToProp) << "frame " << i;
        EXPECT_EQ(seen.kind, kContactKindWeapon) << "frame " << i;
        EXPECT_EQ(seen.material, kBoxSurfaceId) << "frame " << i;
        EXPECT_EQ((seen.flags & kContactImpact) != 0, i != 1)
            << "frame " << i << ": an impact but the scrape";
    }
    // The first contact lies on the box laid across the blade.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(run.seen[0].point[k], run.boxAt[k], kBoxHalf * 1.01f) << "axis " << k;
    EXPECT_TRUE(run.restored) << "the hand set back";
}

} // namespace
} // namespace weapon_contact_boot
