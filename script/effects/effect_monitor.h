// The effect monitor: the detached script node ("SCR_EffectMonitor") that owns one spawned
// effect object. It keeps the object while something in it still plays, hides it in photo mode
// when asked, ends it when the joint it hangs from goes, fades it out when released and frees
// the object with its Effect Heap block when it ends. Holders keep only its typed handle
// (EffectMonitor_HandleType()); a monitor that ended no longer resolves. Every effect is
// spawned through SpawnEffectMonitor. Main thread.
//
//   EffectSpawnDesc desc;                       // placement, template, flags
//   desc.templateRecord = record;
//   EffectMonitor* monitor = SpawnEffectMonitor(&desc, false);   // null: refused
//   TypedHandle h = monitor != nullptr ? monitor->GetHandle() : 0;
//   if (EffectMonitor* m = EffectMonitor::Resolve(h)) m->Release(0.5f);
#pragma once

#include "core/system/assert.h"
#include "gameobjects/anm_player_events.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "script/script_node.h"
#include "script/script_object.h"

#include <cstdint>

class goClient;
class goGameObject;
struct svrClientParm;

// The monitor's flag word (spawn flags come from EffectSpawnDesc; the others are state).
constexpr uint32_t kEMF_KeepAlive = 0x1;
constexpr uint32_t kEMF_OwnClock = 0x2;
constexpr uint32_t kEMF_Ending = 0x4;
constexpr uint32_t kEMF_AutoFinish = 0x8;
constexpr uint32_t kEMF_ObjectLost = 0x10;
constexpr uint32_t kEMF_Monitored = 0x20;
constexpr uint32_t kEMF_PauseContext = 0x40;
constexpr uint32_t kEMF_PhotoHidden = 0x80;
constexpr uint32_t kEMF_HideInPhotoMode = 0x100;
constexpr uint32_t kEMF_End = 0x80000000u;

// Client types and kinds the monitor touches on an effect object.
constexpr int32_t kFxClientTypeAnimation = 2;
constexpr int32_t kFxClientTypeCollision = 4;
constexpr int32_t kFxClientTypeLight = 9;
constexpr int32_t kFxClientTypeModel = 12;
constexpr int32_t kFxClientTypeParticle = 13;
constexpr int32_t kFxKindEmitter = 0;
constexpr int32_t kFxKindParticleGroup = 3;
constexpr int32_t kFxKindLight = 7;
constexpr int32_t kFxKindModel = 2;
/// The hide-in-photo-mode bit of a particle group's state byte.
constexpr uint8_t kFxGroupHideInPhotoMode = 0x10;
/// The clock index an effect object runs on unless told otherwise.
constexpr uint32_t kEffectClock = 1;

/// An emitter (particle client, kind 0) as the monitor sees it: its template's loop count,
/// duration, period and one-shot flag by value, its instance's counters through pointers the
/// monitor writes (fade, seek, intensity). The hook fills it afresh on every ask.
struct fxEmitterView {
    int32_t loopCount = 0; // negative: endless
    float duration = 0.0f;
    float period = 0.0f;
    uint8_t oneShot = 0;
    int32_t* extraLoops = nullptr;
    int32_t* multiplier = nullptr;
    uint32_t* emissions = nullptr; // so far
    float* intensity = nullptr;
    float* remaining = nullptr; // of the current emission
};
/// A particle group (particle client, kind 3): its tint and state byte written through, its
/// live particles by value.
struct fxParticleGroupView {
    float* tint = nullptr; // four floats
    uint8_t* state = nullptr;
    uint32_t liveCount = 0;
};

/// The effect clients' state and the neighbours the monitor asks, reached through one table
/// until the particle, light, model, collision and animation clients hold these fields
/// themselves (`wyrmfall --seams`). Null members answer nothing (no such client state, not in
/// photo mode, no animation).
struct EffectClientHooks {
    /// False (nothing filled) for a client that is not one.
    bool (*emitter)(goClient* client, fxEmitterView* out);
    bool (*particleGroup)(goClient* client, fxParticleGroupView* out);
    /// An emitter back to its first emission (an orb's landing restarts its effect).
    void (*restartEmitter)(goClient* client);
    /// Whether any of the emitter clients still runs (effect_monitor_detail::EmitterRunning over
    /// their views): one call a frame for a monitor's kept emitters. Null: each is viewed alone.
    bool (*anyEmitterRunning)(goClient* const* clients, int32_t count);
    float* (*lightIntensity)(goClient* client);
    uint8_t* (*modelPhotoByte)(goClient* client);
    void (*setCollisionEnabled)(goClient* client, bool enabled);
    /// Starts the first animation of the client's set with blend -1 and flags 256 into `out`
    /// (at most `capacity` players); the longest clip among them in `clipLength`.
    int32_t (*startFirstAnimation)(goClient* animation, anmPlayer** out, int32_t capacity, float* clipLength);
    float (*maxClipLength)(goClient* animation);
    void (*setAnimationTime)(goClient* animation, float time);
    void (*tickAnimation)(goClient* animation, float frameTime);
    bool (*photoModeActive)();
    /// Photo mode's dynamic-effects switch ("SetDynamicFX").
    bool (*photoModeDynamicEffects)();
    bool (*photoModeObjectShown)(const goGameObject* object);
    /// kEMF_PauseContext: the object tree and the node into "CTX_SwitchPause_Particles".
    void (*moveToPauseContext)(goGameObject* object, goScript* node);
};
void EffectClients_Install(const EffectClientHooks* hooks);
const EffectClientHooks& EffectClients();

/// What a spawner fills: the placement (a transform whose node gives the parent object and
/// joint, whose local matrix the placement), the template, the spawn flags; `spawned` is the
/// answer.
struct EffectSpawnDesc {
    EffectSpawnDesc();
    ~EffectSpawnDesc();
    EffectSpawnDesc(const EffectSpawnDesc&) = delete;
    EffectSpawnDesc& operator=(const EffectSpawnDesc&) = delete;

    goTransform transform;
    const svrClientParm* templateRecord = nullptr;
    goGameObject* spawned = nullptr;
    uint32_t flags = 0;
};

/// How an effect object is made from its template and given back. The engine's makes it
/// through the game-object server and registers it in its package's pool; tests put their own
/// in. Both run with the effect's block scope active (create) or not (release).
struct EffectObjectFactory {
    goGameObject* (*create)(const svrClientParm* templateRecord);
    void (*release)(goGameObject* object);
};
void EffectObjects_Install(const EffectObjectFactory* factory);

class EffectMonitor : public ms::script::DetachedHelper,
                      public tScriptObject<EffectMonitor*>,
                      public anmPlayerEndCallback,
                      public goGameObjectController {
public:
    /// Everything zero; takes its typed handle.
    EffectMonitor();
    /// With the object still bound: Destroy. The handle goes when still valid.
    ~EffectMonitor() override;

    /// The monitor of a handle; null when stale, zero or of another class.
    static EffectMonitor* Resolve(TypedHandle handle);
    /// The monitor of an object's controller part (kind 4), or null.
    static EffectMonitor* OfController(goGameObjectController* controller);

    void Bind(EffectSpawnDesc* desc);
    void Release(float fadeTime);
    void Destroy();
    void SetIntensity(float x);
    void SetEmitterIntensity(float x);
    void SetLightIntensity(float x);
    void SetTint(const float tint[4]);
    void SeekTo(float x);
    void SetOwnerObject(const goGameObject* object);
    void Execute();

    void OnExecute(goSoldier* creature) override;
    void OnPlayerEvent(anmPlayer* player, int32_t event) override;
    void OnGameObjectDestroyed() override;
    void OnReset(bool full, bool recursive) override;

    goGameObject* Object() const { return gameObject; }

private:
    // The tree's emitter clients, found once and kept until a client list in the tree changes
    // or the hooks are installed again: every monitor reads them every frame, so they sit
    // first, beside the object pointer.
    static constexpr int32_t kCachedEmitters = 8;
    int32_t emitterCount = 0;
    uint32_t emitterTreeChanges = 0;
    uint32_t emitterHooks = 0;   // one behind the installs until they are found
    bool emittersBeyond = false; // more than fit: the rest are walked
    goClient* emitters[kCachedEmitters] = {};

public:
    float lifetime = 0.0f;
    float fadeElapsed = 0.0f;
    float fadeDuration = 0.0f;
    int32_t livePlayers = 0;
    uint64_t ownerObject = 0;

private:
    bool endQueued = false; // the node's end is asked for once
    [[gnu::noinline]] void FindEmitters();
    bool EmittersRunning();
    /// The emitters past the kept ones, walked.
    bool EmittersBeyondRunning() const;
    void ApplyPhotoMode(bool photo);
    /// Steps 2-5 once something acts: the chain lost, spent, fading or ended.
    [[gnu::noinline]] void FinishFrame(bool spent, bool visible);
    void Fade();
    void ComputeLifetime();
    void DetachPlayerCallbacks();
    void OnObjectReset();
};

// The frame's usual path, inline: every monitor runs it every frame, from the script server
// and from loops over many monitors alike.

namespace effect_monitor_detail {
extern constinit EffectClientHooks g_clients;
// Bumped at every install: pointers the old hooks handed out are not the new ones'.
extern constinit uint32_t g_clientHooksInstalls;

inline int64_t TotalCount(const fxEmitterView& e) {
    return (int64_t(e.loopCount) + *e.extraLoops) * int64_t(*e.multiplier);
}

inline bool EmitterRunning(const fxEmitterView& e) {
    const int64_t total = TotalCount(e);
    return e.oneShot == 0 && (e.loopCount < 0 || total < 0 || int64_t(*e.emissions) < total);
}

/// The client's view, or false; a view the hook leaves without its counters counts as none.
inline bool ViewEmitter(goClient* client, fxEmitterView* out) {
    return g_clients.emitter != nullptr && g_clients.emitter(client, out) && out->extraLoops != nullptr &&
           out->multiplier != nullptr && out->emissions != nullptr && out->intensity != nullptr &&
           out->remaining != nullptr;
}

/// goGameObject_IsAttachChainVisible with the links whose parent has no skeleton walked here:
/// effects mostly hang from plain objects. The first parent with a skeleton hands the rest of
/// the chain to the shared walk.
inline bool AttachChainVisible(const goGameObject* object) {
    for (const goGameObject* o = object; o != nullptr;) {
        const goTransformNode& node = o->transform.node;
        if (node.kind < kTransformParentObject || node.kind > kTransformParentRecord) return true;
        const goGameObject* parent = node.parent;
        if (parent == nullptr) return true;
        if (parent->skeleton != nullptr) return goGameObject_IsAttachChainVisible(o);
        o = parent;
    }
    return true;
}
} // namespace effect_monitor_detail

/// Whether an emitter of the object or its children still runs; stops at the first that does.
inline bool EffectMonitor::EmittersRunning() {
    using namespace effect_monitor_detail;
    if (emitterTreeChanges != gameObject->clientLists.changes || emitterHooks != g_clientHooksInstalls)
        [[unlikely]]
        FindEmitters();
    if (g_clients.anyEmitterRunning != nullptr) {
        if (g_clients.anyEmitterRunning(emitters, emitterCount)) return true;
    } else {
        for (int32_t i = 0; i < emitterCount; ++i) {
            fxEmitterView e;
            if (ViewEmitter(emitters[i], &e) && EmitterRunning(e)) return true;
        }
    }
    // More than were kept: the rest are walked (only while the kept ones are all spent).
    return emittersBeyond && EmittersBeyondRunning();
}

inline void EffectMonitor::Execute() {
    using namespace effect_monitor_detail;
    TB_ASSERT(ScriptNodes_OnMainThread(), "effect monitors run on the main thread");
    if (gameObject != nullptr) [[likely]] {
        // 1. Photo mode.
        const bool photo = g_clients.photoModeActive != nullptr && g_clients.photoModeActive();
        if (photo || TestFlags(kEMF_PhotoHidden) != 0) [[unlikely]]
            ApplyPhotoMode(photo);
        // 2. The joint it hangs from, or one further up, is gone. 3. Auto-finish once no
        // emitter runs. Both only read until they act, so their reads are made together.
        const bool spent =
            TestFlags(kEMF_AutoFinish | kEMF_KeepAlive) == kEMF_AutoFinish && !EmittersRunning();
        const bool visible = AttachChainVisible(gameObject);
        if (spent || !visible || TestFlags(kEMF_Ending | kEMF_End) != 0) [[unlikely]]
            FinishFrame(spent, visible);
        return;
    }
    FinishFrame(false, true);
}

/// Spawns an effect: refused (null) when not forced and the budget is spent, when no block is
/// free, when the template is missing or cannot be made, or when the node cannot be created.
EffectMonitor* SpawnEffectMonitor(EffectSpawnDesc* desc, bool forced);
/// The same at a world matrix, unparented.
EffectMonitor* SpawnEffectMonitorAt(const svrClientParm* templateRecord, const Mat44& world, uint32_t flags,
                                    bool forced);
/// Stores the object's GameObjectId as the monitor's creator (0 for none or an unpooled object).
void EffectMonitor_SetCreator(EffectMonitor* monitor, const goGameObject* object);
/// Frees an effect object: children that are effects of their own are released with no fade,
/// other children freed with it; then the object goes back with its block.
void Effect_FreeObjectTree(goGameObject* object);
/// The longest finite particle lifetime of the object and its children; -1 when none.
float Effect_MaxParticleLifetime(goGameObject* object);

/// Registers "SCR_EffectMonitor" (detached) and installs the release hooks of the
/// game-object code and the monitored effect list.
bool EffectMonitor_Register(const char* name);
/// The hooks alone (the registration installs them).
void EffectMonitor_InstallHooks();
