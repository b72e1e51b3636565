// The hero's held axe striking a prop in the running game (the shared run "level"), heard by the
// scripts on both ends of the weapon: the hero takes the axe as a throwable held in the hand
// ("ATT_HeroAxeThrowable", swapped in for the hand set) and, for the turn, the level's scripts
// "level.hero" on its object and "level.axe" on the axe's. A free "goProp" with a small box stands
// beside the hand; a weapon ray from the hand joint strikes the box and the strike is reported as
// the throwable reports its hits: the hero's script hears "OnWeaponHitGameObject" (itself, the axe,
// the prop) and the axe's "OnHitGameObject" (itself, the hero, the prop), each with the hit table
// (not a creature, the part flags given, blocked, not precise, a head shot, no throw name nor
// collision words without a throw mode). Last the scripts go, the prop gets its place back and the
// hero its hand set.
#include "app/tests/app_test_support.h"
#include "app/tests/combat_clients.h"
#include "app/tests/sample_hero_axe.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_client_data.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/weapons/throwable.h"
#include "gameplay/weapons/weapon_hits.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_context.h"
#include "lua/lua_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace held_axe_hit_boot {
namespace {

constexpr int kTurn = 129;
constexpr uint32_t kFramesOfTheTurn = 240;
constexpr uint32_t kUpdatesAllowed = 30;
constexpr uint8_t kBoxSurfaceId = 9;
constexpr float kBoxHalf = 0.3f;
constexpr uint32_t kPartFlag = 0x1;

struct HeldAxeHitRun {
    bool done;
    bool hero, swapped, built, throwable, scripts, prop, clients;
    bool struck;       // the ray from the hand hit something
    bool struckProp;   // and it was the prop's box
    uint64_t struckId; // what it hit
    uint32_t headMask; // the game data's head-shot part mask
    char heroName[48], axeName[48], propName[48];
    char heard[1024]; // the level's weaponHitsHeard, a line each
    bool restored;
};
HeldAxeHitRun g_run{};

goSoldier* g_hero = nullptr;
attachment::AttachmentSystem* g_system = nullptr;
attachment::tThrowable* g_axe = nullptr;
const char* g_handSet = nullptr;
goGameObject* g_prop = nullptr;
Mat44 g_propLocal = Mat44_Identity();
bool g_propActivated = false;
bool g_propRegistered = false;
CollisionClientData g_boxData{};
CollisionClient* g_box = nullptr;
svrClientList* g_heroScript = nullptr;
svrClientList* g_axeScript = nullptr;
int g_phase = 0;
uint32_t g_updates = 0;

// Sub-object records naming the level's scripts, as a package would hold them.
alignas(16) const unsigned char kHeroScriptRecord[32] = {
    0x13, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 'l', 'e', 'v', 'e', 'l', '.', 'h', 'e', 'r', 'o', 0};
alignas(16) const unsigned char kAxeScriptRecord[32] = {
    0x13, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 'l', 'e', 'v', 'e', 'l', '.', 'a', 'x', 'e', 0};

// The script joins the object through the level's Lua context, active at once.
svrClientList* AttachScript(const unsigned char* record, goGameObject* object) {
    wadContext* level = apptest::SampleLevel();
    auto* context = level != nullptr ? dynamic_cast<LuaContext*>(level->luaContext) : nullptr;
    LuaServer* lua = LuaServer_Get();
    if (context == nullptr || lua == nullptr) return nullptr;
    svrImmediateScope immediate;
    svrClientList* client =
        context->AddClientToContext(reinterpret_cast<const svrClientParm*>(record), object);
    if (client != nullptr) lua->Activate(client);
    return client;
}

void DetachScript(svrClientList*& client) {
    if (client == nullptr) return;
    svrImmediateScope immediate;
    static_cast<LuaSubObjectClient*>(static_cast<goClient*>(client))->Teardown();
    if (LuaServer* lua = LuaServer_Get()) {
        if (client->IsActive()) lua->Deactivate(client);
        lua->Destroy(client);
    }
    client = nullptr;
}

void CopyName(char* out, size_t size, const goGameObject* object) {
    std::snprintf(out, size, "%s", object != nullptr ? object->GetName() : "");
}

void End() {
    DetachScript(g_heroScript);
    DetachScript(g_axeScript);
    if (g_box != nullptr) {
        g_box->RemoveFromWorld();
        CollisionClient::Destroy(g_box);
        g_boxData.Release();
        g_box = nullptr;
    }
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
    g_run.hero = g_system != nullptr && g_hero->gameObject != nullptr;
    if (!g_run.hero) return End();
    g_run.swapped = apptest::SwapInHeroAxeThrowable(g_system, &g_handSet);
    if (!g_run.swapped) return End();
    g_phase = 1;
    g_updates = 0;
}

// The built throwable, the scripts on the hero and the axe, and the prop's box beside the hand.
void SetUp() {
    g_run.built = true;
    g_axe = apptest::OnlyThrowable(g_system);
    g_run.throwable = g_axe != nullptr && g_axe->object != nullptr && GameObjectId_Of(g_axe->object) != 0;
    if (!g_run.throwable) return End();
    g_heroScript = AttachScript(kHeroScriptRecord, g_hero->gameObject);
    g_axeScript = AttachScript(kAxeScriptRecord, g_axe->object);
    g_run.scripts = g_heroScript != nullptr && g_axeScript != nullptr;
    if (!g_run.scripts) return End();

    wadContext* level = apptest::SampleLevel();
    g_prop = apptest::SampleOldestFreeProp(level);
    g_run.prop = g_prop != nullptr;
    if (!g_run.prop) return End();
    g_propLocal = g_prop->transform.local;
    {
        svrImmediateScope immediate;
        svrServerBase* server = svrGetServer(g_prop->ServerId());
        g_propActivated = server != nullptr && server->Activate(g_prop) && g_prop->IsActive();
    }
    // The hooks name the prop by its id: the free prop gets one for the turn.
    if (GameObjectId_Of(g_prop) == 0)
        g_propRegistered = GameObjectPool_RegisterInPackagePool(g_prop, nullptr);
    g_run.prop = g_propActivated && GameObjectId_Of(g_prop) != 0;
    if (!g_run.prop) return End();
    physicstest::RecordSpec box;
    physicstest::ShapeSpec cube = physicstest::Box(kBoxHalf, kBoxHalf, kBoxHalf);
    // Seen by a weapon ray (its entity type holds 0x10000, its collides-with word 4 and 8).
    cube.category = 0x10000;
    cube.collidesWith = 0x800 | 0xC;
    box.shapes = {cube};
    g_box = apptest::WorldClient(&g_boxData, g_prop, box, kBoxSurfaceId);
    g_run.clients = g_box != nullptr;
    if (!g_run.clients) return End();
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Add(Vec4_WithW(g_axe->GetHandJointPosition(), 1.0f), Vec4_Set(1.5f, 0.5f, 0.0f, 0.0f));
    g_prop->transform.SetWorldMatrix(at);
    g_box->Update();
    CopyName(g_run.heroName, sizeof g_run.heroName, g_hero->gameObject);
    CopyName(g_run.axeName, sizeof g_run.axeName, g_axe->object);
    CopyName(g_run.propName, sizeof g_run.propName, g_prop);
    apptest::ClearSampleLevelList("weaponHitsHeard");
    g_phase = 2;
}

// The hand's ray at the box, the strike reported as the throwable reports one.
void Strike() {
    Mat44 box;
    g_prop->transform.GetWorldMatrix(&box);
    WeaponRayHit hit{};
    g_run.struck =
        WeaponRayCast(g_axe->GetHandJointPosition(), box.r[3], g_hero, g_axe->object, true, &hit, g_axe);
    g_run.struckId = hit.object;
    g_run.struckProp = g_run.struck && hit.object == GameObjectId_Of(g_prop);
    if (g_run.struckProp) {
        const dc::tGlobal* global = PickupDb_Global();
        g_run.headMask = global != nullptr ? static_cast<uint32_t>(global->HeadPartFlag) : 0;
        const WeaponStrike strike{1, 0};
        ReportWeaponHit(g_axe, GameObjectId_ResolveWhole(hit.object), &strike, kPartFlag | g_run.headMask);
        apptest::ReadSampleLevelList("weaponHitsHeard", g_run.heard, sizeof g_run.heard);
    }
    End();
}

// Right after the creature pass, so each call follows one attachment update.
void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "ScriptsCameraBeams") != 0 ||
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
    Strike();
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "heldaxehit", kTurn,
                            [] {
                                g_run = HeldAxeHitRun{};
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
                                record.Put("heldaxehit.run", g_run);
                            }});

std::string Quoted(const char* name) {
    return "'" + std::string(name) + "'";
}

TEST(HeldAxeHitBoot, TheHerosAndTheAxesScriptsHearTheAxeStrikeAProp) {
    WYRM_SAMPLE_RUN(record, "level");
    const HeldAxeHitRun run = record.Get<HeldAxeHitRun>("heldaxehit.run");
    ASSERT_TRUE(run.hero) << "the player's creature with its attachments";
    ASSERT_TRUE(run.swapped) << "\"ATT_HeroAxeThrowable\" pushed";
    ASSERT_TRUE(run.built && run.throwable) << "the set built, its one attachment the axe, with an id";
    ASSERT_TRUE(run.scripts) << "\"level.hero\" on the hero, \"level.axe\" on the axe";
    ASSERT_TRUE(run.prop && run.clients) << "a free \"goProp\" switched on, with an id and a box";
    ASSERT_TRUE(run.struckProp) << "the hand's ray " << (run.struck ? "hit " : "hit nothing ")
                                << run.struckId;
    const std::string table = std::string(" HitCreature=0 PartFlags=") +
                              std::to_string(kPartFlag | run.headMask) + " IsPrecision=0 IsBlocked=1" +
                              " IsHeadShot=" + (run.headMask != 0 ? "1" : "0") +
                              " ThrowName=nil HitFlags=nil";
    const std::string hero = Quoted(run.heroName), axe = Quoted(run.axeName), prop = Quoted(run.propName);
    const std::string expected = "OnWeaponHitGameObject " + hero + " " + axe + " " + prop + table + "\n" +
                                 "OnHitGameObject " + axe + " " + hero + " " + prop + table + "\n";
    EXPECT_EQ(std::string(run.heard), expected);
    EXPECT_TRUE(run.restored) << "the hand set back";
}

} // namespace
} // namespace held_axe_hit_boot
