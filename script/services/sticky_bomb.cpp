/*
 * Plants a bomb on a creature, burns its fuse and sets off its concussion. Attaching finds a spawn
 * wad, takes a block, builds the bomb in it and hands it to a script client; from then on the
 * client's update burns the fuse and its destroy callback runs the destructor and returns the
 * block. Creatures and the effect are held as handles and resolved again at each use, since any of
 * them can vanish between ticks. The small helpers first ask the installed services table and fall
 * back to the engine where a member is null.
 */
#include "script/services/sticky_bomb.h"

#include "core/math/ranmar.h"
#include "core/system/assert.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script.h"
#include "gameplay/pickups/concussion.h"
#include "resources/wad_context.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_play.h"
#include "script/script_node.h"
#include "script/script_support.h"

#include <cmath>
#include <new>

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// ReadRecord copies the schema record's bytes straight into StickyBombRecord, so a field that
// moves in either type has to stop the build here instead of turning into a wrong fuse or pointer.
static_assert(sizeof(dc::tStickyBomb) == sizeof(StickyBombRecord) &&
              offsetof(dc::tStickyBomb, MaxFuse) == 4 && offsetof(dc::tStickyBomb, EffectName) == 8 &&
              offsetof(dc::tStickyBomb, Concussion) == 16 && offsetof(dc::tStickyBomb, Heap) == 24);
#pragma GCC diagnostic pop

constinit StickyBombServices g_bombs{};
// Raised by the constructor and lowered by the destructor, so a bomb whose client could not be
// made is counted only briefly.
constinit int32_t g_liveBombs = 0;

StickyBombRecord ReadRecord(const dc::tStickyBomb* record) {
    StickyBombRecord r{};
    // A record that leaves its package reads as all zero: no effect, no concussion, no fuse.
    if (record == nullptr || !ActionRecord_Read(record, &r, sizeof r)) return StickyBombRecord{};
    return r;
}

goGameObject* ObjectOf(goSoldier* creature) {
    if (creature == nullptr) return nullptr;
    if (g_bombs.objectOf != nullptr) return g_bombs.objectOf(creature);
    return creature->gameObject;
}

TypedHandle HandleOf(goSoldier* creature) {
    if (creature == nullptr) return 0;
    return g_bombs.controllerHandle != nullptr ? g_bombs.controllerHandle(creature)
                                               : goCreature::HandleOf(creature);
}

goSoldier* CreatureOf(TypedHandle handle) {
    if (handle == 0) return nullptr;
    if (g_bombs.resolveCreature != nullptr) return g_bombs.resolveCreature(handle);
    return static_cast<goSoldier*>(goCreature::Resolve(handle));
}

wadContext* SpawnWadOf(int32_t code, goSoldier* attacker) {
    if (g_bombs.resolveSpawnWad != nullptr) return g_bombs.resolveSpawnWad(code, attacker);
    goGameObject* object = ObjectOf(attacker);
    wadContext* package = object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
    const goSpawnWadResolver resolve = goAttachmentSet_SpawnWadResolver();
    return resolve != nullptr ? resolve(code, attacker, package) : nullptr;
}

// Without a service, a negative chosenJoint means that no joint was found. `chosen` is written in
// that case too, so callers must go by the result.
bool AimPointOf(goSoldier* target, goSoldier* attacker, int16_t preference, Mat44* out, int32_t* chosen) {
    if (g_bombs.aimPoint != nullptr) return g_bombs.aimPoint(target, attacker, preference, out, chosen);
    AimRequest request;
    request.target = target;
    request.aimer = attacker;
    request.aimIndex = preference;
    Creature_GetAimPoint(out, &request);
    *chosen = request.chosenJoint;
    return request.chosenJoint >= 0;
}

// The nothrow form gives null when memory runs out, which Attach tests for. The alignment passed
// here has to match the one in FreeBlock's delete.
void* TakeBlock(wadContext* context) {
    if (g_bombs.takeBlock != nullptr) return g_bombs.takeBlock(context);
    return ::operator new(sizeof(StickyBomb), std::align_val_t(alignof(StickyBomb)), std::nothrow);
}

void FreeBlock(void* block, wadContext* context) {
    if (block == nullptr) return;
    if (g_bombs.freeBlock != nullptr)
        g_bombs.freeBlock(block, context);
    else
        ::operator delete(block, std::align_val_t(alignof(StickyBomb)));
}

// The script client's callbacks.
void Bomb_OnUpdate(goScript* client) {
    if (auto* bomb = static_cast<StickyBomb*>(client->instance)) StickyBomb::Update(bomb, client);
}
void Bomb_OnDestroy(goScript* client) {
    auto* bomb = static_cast<StickyBomb*>(client->instance);
    if (bomb == nullptr) return;
    // The link is cut on both sides before the bomb goes, so a later update of this client finds
    // no instance and does nothing.
    client->instance = nullptr;
    bomb->client = nullptr;
    // Copied out first, because the member can't be read once the destructor has run.
    wadContext* home = bomb->home;
    bomb->~StickyBomb();
    // Back to the pool the block came from, whatever context is current now.
    FreeBlock(bomb, home);
}

constexpr goScriptDesc kBombClass = {nullptr, nullptr, "StickyBomb",    nullptr,
                                     nullptr, nullptr, nullptr,         &Bomb_OnUpdate,
                                     nullptr, nullptr, &Bomb_OnDestroy, nullptr};

// Leaves the bomb itself alone: its memory goes back in Bomb_OnDestroy, when the server destroys
// the client.
void EndClient(goScript* client) {
    if (client == nullptr) return;
    if (svrServerBase* server = svrGetServer(kGoScriptServerId)) server->QueueDestroy(client);
}

} // namespace

// The table is copied, so the caller's need not outlive the call. Blocks are freed through
// whatever table is installed at that time, so keep the same take and free pair while bombs are
// alive.
void StickyBomb_Install(const StickyBombServices* services) {
    g_bombs = services != nullptr ? *services : StickyBombServices{};
}

int32_t StickyBomb_LiveCount() {
    return g_liveBombs;
}

uint64_t StickyBomb_NameKey(const char* name) {
    if (name == nullptr || !EffectRecord_StringReadable(name)) return 0;
    return StringHash64NoCase(name);
}

// A range of 1 to 3 draws a value between them, 2 to 2 gives 2 without using up a random number,
// and 3 to 1 or a NaN gives 0. A fuse of 0 goes off in the first update with a time step above 0.
float StickyBomb_ChooseFuse(float minFuse, float maxFuse) {
    // Fuses from data that are not finite or reversed burn out at once.
    if (!(std::isfinite(minFuse) && std::isfinite(maxFuse) && minFuse <= maxFuse)) return 0.0f;
    if (!(minFuse < maxFuse)) return minFuse;
    const float fuse = Ranmar_RandomRange(minFuse, maxFuse);
    // A range too wide for a float's difference draws within it anyway.
    return std::isfinite(fuse) && fuse >= minFuse && fuse <= maxFuse ? fuse : minFuse;
}

StickyBomb::StickyBomb(const dc::tStickyBomb* record, goSoldier* attackerCreature, goSoldier* targetCreature,
                       int32_t joint)
    : description(record) {
    RegisterScriptObject(this);
    ++g_liveBombs;
    target = HandleOf(targetCreature);
    attacker = HandleOf(attackerCreature);
    const StickyBombRecord r = ReadRecord(record);
    // Narrowed before the sign test, so a joint of 65535 becomes -1 and no aim point is asked for.
    const auto preference = int16_t(joint);
    Mat44 at = Mat44_Identity();
    int32_t chosen = -1;
    // A bomb is complete even when this block makes no effect: the handle then stays 0, and a bomb
    // whose effect doesn't resolve is ended by its first update without a concussion.
    if (preference >= 0 && AimPointOf(targetCreature, attackerCreature, preference, &at, &chosen) &&
        chosen >= 0) {
        const uint64_t key = StickyBomb_NameKey(r.EffectName);
        wadContext* holder = nullptr;
        const svrClientParm* effectTemplate =
            key != 0 && g_bombs.findEffect != nullptr ? g_bombs.findEffect(key, &holder) : nullptr;
        goGameObject* targetObject = ObjectOf(targetCreature);
        if (effectTemplate != nullptr && targetObject != nullptr) {
            // The effect is made in the package that holds its template.
            ScriptContextScope templateScope(svrGetServer(kSvrWadServerId), holder);
            // The spawn node follows the chosen joint, so the effect keeps its place on it.
            EffectSpawnDesc desc;
            desc.templateRecord = effectTemplate;
            // Only the low 15 bits name the joint: 0x4003 stays as it is, while 0x8003 would
            // become 3.
            desc.transform.node.AttachToObject(targetObject, uint16_t(chosen & 0x7FFF));
            desc.transform.SetWorldMatrix(at);
            if (EffectMonitor* monitor = SpawnEffectMonitor(&desc, true)) effect = monitor->GetHandle();
            // The node lives in the local desc, so its link to the target must end before desc
            // goes out of scope, whether or not an effect was made.
            desc.transform.node.UnlinkFromParent();
        }
    }
    fuse = StickyBomb_ChooseFuse(r.MinFuse, r.MaxFuse);
}

StickyBomb::~StickyBomb() {
    --g_liveBombs;
    TB_ASSERT(g_liveBombs >= 0, "more sticky bombs destroyed than made");
    // Brings the count back to 0 where the assert doesn't stop the program.
    if (g_liveBombs < 0) g_liveBombs = 0;
    if (EffectMonitor* m = EffectMonitor::Resolve(effect)) m->Release(kStickyBombFadeSeconds);
    ReleaseHandle();
}

void StickyBomb::Update(StickyBomb* bomb, goScript* node) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "sticky bombs burn on the main thread");
    if (bomb == nullptr) return;
    EffectMonitor* monitor = EffectMonitor::Resolve(bomb->effect);
    goSoldier* creature = CreatureOf(bomb->target);
    goGameObject* object = ObjectOf(creature);
    // The effect, the target and its object are all needed to go on burning; if one has gone, the
    // bomb ends quietly without detonating.
    if (monitor != nullptr && object != nullptr && bomb->TestFlags(kStickyBombDetonated) == 0) {
        bomb->fuse -= goGameObject_GetDeltaTime(object);
        // With steps of 1/60 s a fuse of 0.02 falls to about 0.003 and then to -0.013, so it goes
        // off on the second tick. The detonated bit set there lets the same tick run on to
        // EndClient.
        if (bomb->fuse < 0.0f) Detonate(bomb);
        if (bomb->TestFlags(kStickyBombDetonated) == 0) return;
    }
    EndClient(node);
}

void StickyBomb::Detonate(StickyBomb* bomb) {
    if (bomb == nullptr || bomb->TestFlags(kStickyBombDetonated) != 0) return;
    // Set before any of the early returns, so a bomb that finds no concussion or effect still
    // counts as gone off and can't try again.
    bomb->SetFlags(kStickyBombDetonated);
    // Read anew, not kept from the constructor: if the record can't be read by now, Concussion is
    // null and nothing is spawned.
    const StickyBombRecord r = ReadRecord(bomb->description);
    EffectMonitor* monitor = EffectMonitor::Resolve(bomb->effect);
    if (r.Concussion == nullptr || monitor == nullptr) return;
    ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
    spawn.source = 0;
    // If the attacker has gone, source stays 0 and the concussion is still spawned.
    if (goGameObject* attackerObject = ObjectOf(CreatureOf(bomb->attacker)))
        TypedHandle_FirstOfObject(&spawn.source, attackerObject);
    if (goGameObject* effectObject = monitor->Object())
        spawn.package = goGameObject_GetPackageContext(effectObject);
    spawn.concussion = static_cast<const dc::tConcussionBase*>(r.Concussion);
    spawn.joint = -1;
    if (g_bombs.spawnConcussion != nullptr)
        g_bombs.spawnConcussion(spawn);
    else
        ConcussionScript_Spawn(spawn);
}

void StickyBomb::AttachToCreature(const dc::tStickyBomb* record, goSoldier* attackerCreature,
                                  goSoldier* targetCreature, int32_t joint) {
    StickyBombDesc::Attach(record, attackerCreature, targetCreature, joint);
}

void StickyBombDesc::Attach(const dc::tStickyBomb* record, goSoldier* attackerCreature,
                            goSoldier* targetCreature, int32_t joint) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "sticky bombs are attached on the main thread");
    if (record == nullptr || attackerCreature == nullptr || targetCreature == nullptr) return;
    const StickyBombRecord r = ReadRecord(record);
    wadContext* wad = SpawnWadOf(r.Heap, attackerCreature);
    if (wad == nullptr) return;
    // Stays current while the bomb and its client are made; the constructor switches to the
    // template's package only around the effect.
    ScriptContextScope current(svrGetServer(kSvrWadServerId), wad);
    void* block = TakeBlock(wad);
    if (block == nullptr) return;
    auto* bomb = ::new (block) StickyBomb(record, attackerCreature, targetCreature, joint);
    // Must be set before the client exists, since the destroy callback returns the block to this
    // context.
    bomb->home = wad;
    if (StickyBomb_CreateScriptClient(bomb) == nullptr) {
        // The block goes back to the pool it came from.
        bomb->~StickyBomb();
        FreeBlock(block, wad);
    }
}

// Null means that no client took the bomb, so the caller still owns the block. After any other
// result the client owns it, even if the first update has already asked for its end.
goScript* StickyBomb_CreateScriptClient(StickyBomb* bomb) {
    if (bomb == nullptr) return nullptr;
    goScript* client = goScript::Create(&kBombClass, bomb);
    if (client == nullptr) return nullptr;
    bomb->client = client;
    if (svrServerBase* server = svrGetServer(kGoScriptServerId)) server->Activate(client);
    // The first tick at once, unless the client is already on its way out.
    if (client->IsActive() && (client->flags & kGoScriptSkipUpdates) == 0) StickyBomb::Update(bomb, client);
    return client;
}
