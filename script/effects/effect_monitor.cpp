/*
 * Spawns effect objects from the effect heap and runs each one through a script node until it has
 * faded and been freed. A spawn takes a block, builds the object inside it, creates the node and
 * binds the two. Release only starts the fade of a live object, and FinishFrame then advances it
 * and ends the node; an object that is not live is destroyed at once. Particles, lights, animation
 * and collision are reached through a shared hook table, where a null hook turns its step off. All
 * of it belongs on the main thread.
 */
#include "script/effects/effect_monitor.h"

#include "core/math/mat44.h"
#include "core/memory/block_region.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature_support.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "save/monitored_effect_list.h"
#include "script/effects/effect_heap.h"
#include "script/effects/effect_play.h"
#include "script/effects/orb.h"
#include "script/script_registry.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace effect_monitor_detail {
constinit EffectClientHooks g_clients{};
// Grows with each install. A monitor notes the value under which it collected its emitters, so a
// different value means its list was made with other hooks.
constinit uint32_t g_clientHooksInstalls = 0;
} // namespace effect_monitor_detail

namespace {

using effect_monitor_detail::EmitterRunning;
using effect_monitor_detail::g_clientHooksInstalls;
using effect_monitor_detail::g_clients;
using effect_monitor_detail::TotalCount;
using effect_monitor_detail::ViewEmitter;

// Null at any step means no object. Registration in the package pool comes before activation.
goGameObject* CreateFromServer(const svrClientParm* record) {
    goServer* server = goServer_Get();
    if (server == nullptr || record == nullptr) return nullptr;
    goGameObject* object = goServer_ObjectOf(server->Create(record, nullptr));
    if (object == nullptr) return nullptr;
    (void)GameObjectPool_RegisterInPackagePool(object, nullptr);
    server->Activate(object);
    return object;
}

// Create and release are swapped as a pair, so an object goes back through the counterpart of what
// made it.
constinit EffectObjectFactory g_factory{&CreateFromServer, &goGameObject_Release};

// Without `tree` only the object's own emitters are visited, not those of its children. Emitters
// that the hooks cannot view are passed over.
template <class Fn> void ForEachEmitter(goGameObject* object, bool tree, Fn&& fn) {
    auto visit = [&](goGameObject* o) {
        goGameObject_ForEachClient(o, kFxClientTypeParticle, kFxKindEmitter, [&](goClient* c) {
            fxEmitterView e;
            if (ViewEmitter(c, &e)) fn(e);
        });
    };
    if (tree)
        goGameObject_ForEachInTree(object, visit);
    else
        visit(object);
}

/// Hands each emitter client of the object and its children that the hooks know to `fn`, own
/// ones first, until `fn` answers true; whether it did.
template <class Fn> bool VisitEmitters(const goGameObject* object, Fn&& fn) {
    // Without the emitter hook nothing can be viewed, so the walk through the tree is spared.
    if (g_clients.emitter == nullptr) return false;
    for (goClient* c = object->FirstClient(kFxClientTypeParticle); c != nullptr; c = c->objectLink) {
        if (c->SubKind() != kFxKindEmitter) continue;
        fxEmitterView e;
        if (ViewEmitter(c, &e))
            if (fn(c, e)) return true;
    }
    for (goClient* child = object->clientLists[0]; child != nullptr; child = child->objectLink)
        if (VisitEmitters(static_cast<const goGameObject*>(child), fn)) return true;
    return false;
}

// Finite, not one-shot emitters: one emission cycle's span; 0 for the others.
double EmitterLife(const fxEmitterView& e) {
    const int64_t n = TotalCount(e);
    if (n == 0 || e.loopCount < 0 || e.oneShot != 0) return 0.0;
    // The last emission adds its duration, not a whole period: 3 emissions with period 2 and
    // duration 1 last 2 * 2 + 1 = 5.
    return double(n >= 2 ? n - 1 : 0) * e.period + e.duration;
}

// The object's own animation client wins, then the first one found on a direct child; deeper
// descendants are not searched.
goClient* FindAnimationClient(goGameObject* object) {
    if (object == nullptr) return nullptr;
    if (goClient* own = object->FirstClient(kFxClientTypeAnimation)) return own;
    for (goClient* c = object->clientLists[0]; c != nullptr; c = c->objectLink)
        if (goClient* child = static_cast<goGameObject*>(c)->FirstClient(kFxClientTypeAnimation))
            return child;
    return nullptr;
}

void SetCollisionRecursive(goGameObject* object, bool enabled) {
    if (g_clients.setCollisionEnabled == nullptr) return;
    goGameObject_ForEachInTree(object, [&](goGameObject* o) {
        goGameObject_ForEachClient(o, kFxClientTypeCollision, -1,
                                   [&](goClient* c) { g_clients.setCollisionEnabled(c, enabled); });
    });
}

// An object that is still active but already asked to deactivate or be destroyed counts as not
// live, so Release does not start a fade that could not finish.
bool ObjectIsLive(const goGameObject* object) {
    const uint8_t request = object->PendingRequest();
    return object->IsActive() && request != kSvrRequestDeactivate && request != kSvrRequestDestroy;
}

// Players are asked for on the stack: 512 pointers, the 4 KiB a bookmark scratch would hold.
constexpr int32_t kMaxAnimationPlayers = 512;

// The pointer must be the controller part, not the monitor's own address: with several base
// classes the two can differ, and the cast back starts from the controller.
void ReleaseHook(void* monitor, float fadeTime) {
    if (EffectMonitor* m = EffectMonitor::OfController(static_cast<goGameObjectController*>(monitor)))
        m->Release(fadeTime);
}
void MonitoredRelease(void* monitor) {
    ReleaseHook(monitor, 0.0f);
}
// Clears the flag without touching the list, so a later Destroy does not try to remove the entry
// again.
void MonitoredClear(void* monitor) {
    if (EffectMonitor* m = EffectMonitor::OfController(static_cast<goGameObjectController*>(monitor)))
        m->ClearFlags(kEMF_Monitored);
}

// Hashed once, at the first spawn. The monitor type has to be registered under this name, because
// spawning asks for the node by this hash.
uint64_t MonitorTypeHash() {
    static const uint64_t hash = StringHash64NoCase("SCR_EffectMonitor");
    return hash;
}

} // namespace

// Null empties the table. That counts as an install as well, so emitter lists collected before it
// are seen as outdated.
void EffectClients_Install(const EffectClientHooks* hooks) {
    g_clients = hooks != nullptr ? *hooks : EffectClientHooks{};
    ++g_clientHooksInstalls;
}
const EffectClientHooks& EffectClients() {
    return g_clients;
}

// Null brings back the server-based pair.
void EffectObjects_Install(const EffectObjectFactory* factory) {
    g_factory = factory != nullptr ? *factory : EffectObjectFactory{&CreateFromServer, &goGameObject_Release};
}

EffectSpawnDesc::EffectSpawnDesc() {
    transform.Init();
}
EffectSpawnDesc::~EffectSpawnDesc() {
    transform.node.Destroy();
}

// The monitor

EffectMonitor::EffectMonitor() {
    // The handle names the controller part: the game-object code, which sees only that part
    // (kind 4 objects), and the holders of the handle reach the monitor the same way.
    RegisterHandle(static_cast<goGameObjectController*>(this), EffectMonitor_HandleType());
}

// Destroy needs the handle to take the monitor off the monitored list, so the handle is released
// last.
EffectMonitor::~EffectMonitor() {
    if (gameObject != nullptr) Destroy();
    Unbind();
    ReleaseHandle();
}

// The tag is compared before resolving, so a handle of another type is never cast to a monitor.
// The cast passes through the controller part because that is the address the constructor
// registered.
EffectMonitor* EffectMonitor::Resolve(TypedHandle handle) {
    const uint32_t tag = *EffectMonitor_HandleType();
    if (handle == 0 || tag == 0 || TypedHandle_Tag(handle) != tag) return nullptr;
    void* object = TypedHandle_Resolve(handle);
    return object != nullptr ? static_cast<EffectMonitor*>(static_cast<goGameObjectController*>(object))
                             : nullptr;
}

EffectMonitor* EffectMonitor::OfController(goGameObjectController* controller) {
    if (controller == nullptr) return nullptr;
    // Only monitors make handles of the monitor tag; a bound one also has kind 4.
    return static_cast<EffectMonitor*>(controller);
}

// Expects `desc->spawned` to be set and the placement to be already combined with the template's
// matrix, as SpawnEffectMonitor does. The base Bind comes first, since the lifetime is computed
// from the bound object.
void EffectMonitor::Bind(EffectSpawnDesc* desc) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effect monitors run on the main thread");
    goGameObject* object = desc->spawned;
    goGameObjectController::Bind(object, kGoControllerEffect);
    // One less than the current count can never equal it, even when it wraps at 0, so the first
    // check finds the list outdated.
    emitterHooks = g_clientHooksInstalls - 1; // none found yet
    // Overwrites all flags, so it must come before ComputeLifetime, which may add kEMF_AutoFinish.
    tScriptObjectBase::flags = desc->flags;
    ownerObject = 0;
    object->timeGroup = kEffectClock;
    if ((desc->flags & kEMF_OwnClock) != 0)
        object->flags &= ~kGoFlagScaledTime;
    else
        object->flags |= kGoFlagScaledTime;
    if ((desc->flags & kEMF_HideInPhotoMode) != 0 && g_clients.particleGroup != nullptr) {
        goGameObject_ForEachInTree(object, [](goGameObject* o) {
            goGameObject_ForEachClient(o, kFxClientTypeParticle, kFxKindParticleGroup, [](goClient* c) {
                fxParticleGroupView g;
                if (g_clients.particleGroup(c, &g) && g.state != nullptr) *g.state |= kFxGroupHideInPhotoMode;
            });
        });
    }
    ComputeLifetime();
    // Reparenting keeps the world placement, but the next line replaces the local matrix, so the
    // object ends up where the description puts it relative to that node.
    object->transform.ReparentKeepWorld(desc->transform.node);
    object->transform.local = desc->transform.local;
    object->transform.node.Touch();
    if ((desc->flags & kEMF_PauseContext) != 0 && g_clients.moveToPauseContext != nullptr)
        g_clients.moveToPauseContext(object, node);
}

void EffectMonitor::ComputeLifetime() {
    livePlayers = 0;
    goGameObject* object = gameObject;
    goClient* animation = FindAnimationClient(object);
    lifetime = Effect_MaxParticleLifetime(object);
    // -1 is the answer when no emitter has a finite life; a one-shot emitter gives 0 and still
    // counts as finite.
    bool finite = lifetime > -1.0f;
    if (animation != nullptr && g_clients.startFirstAnimation != nullptr) {
        anmPlayer* players[kMaxAnimationPlayers];
        float clip = 0.0f;
        // The hook's count is clamped to the array, so the loops over `players` stay inside it
        // whatever it returns.
        const int32_t count =
            std::clamp(g_clients.startFirstAnimation(animation, players, kMaxAnimationPlayers, &clip), 0,
                       kMaxAnimationPlayers);
        // With no finite emitter the lifetime is -1, so even a clip length of 0 is taken here and
        // the animation decides the end.
        if (clip > lifetime) {
            lifetime = clip;
            for (int32_t i = 0; i < count; ++i) anmPlayer_SetEndCallback(players[i], this);
            livePlayers = count;
            finite = false; // the animation's end decides
        }
        if (g_clients.setAnimationTime != nullptr) g_clients.setAnimationTime(animation, 0.0f);
        if (g_clients.tickAnimation != nullptr) g_clients.tickAnimation(animation, 0.0f);
    }
    if (finite) SetFlags(kEMF_AutoFinish);
}

void EffectMonitor::OnExecute(goSoldier*) {
    Execute();
}

// Walks the whole tree and stops at the first running emitter, for effects with more emitters than
// the cached list holds.
bool EffectMonitor::EmittersBeyondRunning() const {
    return VisitEmitters(gameObject, [](goClient*, const fxEmitterView& e) { return EmitterRunning(e); });
}

// An invisible effect ends without a fade. A spent one is released first, so a live object gets
// its first Fade step in the same call.
void EffectMonitor::FinishFrame(bool spent, bool visible) {
    if (!visible) SetFlags(kEMF_End);
    if (spent) Release(0.0f);
    // 4. Fading (Release may have destroyed the object just now).
    if (TestFlags(kEMF_Ending) != 0 && gameObject != nullptr) Fade();
    // 5. The node ends; its release destroys the helper, which frees the object.
    if (TestFlags(kEMF_End) != 0 && !endQueued) {
        endQueued = true;
        EndNode(this);
    }
}

// In photo mode the models stay visible only if both the global setting and the object's own
// answer say so; a missing hook counts as no. Outside photo mode they are always shown.
void EffectMonitor::ApplyPhotoMode(bool photo) {
    goGameObject* object = gameObject;
    uint8_t shown = 1;
    if (photo) {
        const bool dynamic =
            g_clients.photoModeDynamicEffects != nullptr && g_clients.photoModeDynamicEffects();
        const bool own = g_clients.photoModeObjectShown != nullptr && g_clients.photoModeObjectShown(object);
        shown = dynamic && own ? 1 : 0;
    }
    if (g_clients.modelPhotoByte != nullptr) {
        goGameObject_ForEachInTree(object, [&](goGameObject* o) {
            goGameObject_ForEachClient(o, kFxClientTypeModel, kFxKindModel, [&](goClient* c) {
                if (uint8_t* byte = g_clients.modelPhotoByte(c)) *byte = shown;
            });
        });
    }
    // The flag records that photo mode has been applied, even when the models remain shown.
    if (photo)
        SetFlags(kEMF_PhotoHidden);
    else
        ClearFlags(kEMF_PhotoHidden);
}

// One step of the ending effect: lights dim over the fade duration, emitters are silenced, and the
// node ends once the lights are dark and no particle group has live particles left.
void EffectMonitor::Fade() {
    goGameObject* object = gameObject;
    bool lightsDone = true;
    if (object->FirstClient(kFxClientTypeLight) != nullptr) {
        // With a duration of 2 and 0.5 elapsed the level is 0.75. A duration of 0 goes straight to
        // dark and avoids the division.
        const float level = fadeDuration != 0.0f ? 1.0f - fadeElapsed / fadeDuration : 0.0f;
        SetLightIntensity(level);
        lightsDone = !(level > 0.0f);
    }
    bool particlesDone = true;
    goGameObject_ForEachInTree(object, [&](goGameObject* o) {
        goGameObject_ForEachClient(o, kFxClientTypeParticle, -1, [&](goClient* c) {
            // Emitters are zeroed on every step, so nothing new is emitted while the existing
            // particles run out.
            if (c->SubKind() == kFxKindEmitter) {
                fxEmitterView e;
                if (ViewEmitter(c, &e)) {
                    *e.multiplier = 0;
                    *e.intensity = 0.0f;
                }
            } else if (c->SubKind() == kFxKindParticleGroup && g_clients.particleGroup != nullptr) {
                fxParticleGroupView g;
                // Live particles hold the object back even when the fade time is over; freeing it
                // now would cut them off.
                if (g_clients.particleGroup(c, &g) && g.liveCount != 0) particlesDone = false;
            }
        });
    });
    // The object's clock times the time scales it inherits.
    fadeElapsed = std::min(fadeDuration, fadeElapsed + goGameObject_GetDeltaTime(object));
    if (lightsDone && particlesDone) {
        // The players may outlast this step, and their end must no longer count against a monitor
        // that is finishing.
        DetachPlayerCallbacks();
        SetFlags(kEMF_End);
    }
}

// Collects the first kCachedEmitters emitters of the tree and notes the child-list and hook counts
// they were found under. `emittersBeyond` becomes true only when one more turns up than fits; an
// exactly full list leaves it false.
[[gnu::noinline]] void EffectMonitor::FindEmitters() {
    const goGameObject* object = gameObject;
    emitterTreeChanges = object->clientLists.changes;
    emitterHooks = g_clientHooksInstalls;
    emitterCount = 0;
    emittersBeyond = VisitEmitters(object, [&](goClient* c, const fxEmitterView&) {
        if (emitterCount == kCachedEmitters) return true;
        emitters[emitterCount++] = c;
        return false;
    });
}

// For a live object this only begins the ending: models, collision and sounds go off now, while
// lights and particles are left to Fade. The object stays bound, and a second call restarts the
// fade with the new time.
void EffectMonitor::Release(float fadeTime) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effect monitors run on the main thread");
    goGameObject* object = gameObject;
    if (object != nullptr && ObjectIsLive(object)) {
        SetFlags(kEMF_Ending);
        goGameObject_ClearModelFlagRecursive(object);
        SetCollisionRecursive(object, false);
        goGameObject_StopSounds(object);
        // NaN, infinite, zero and negative times all become 0, which means no gradual dimming.
        fadeDuration = std::isfinite(fadeTime) && fadeTime > 0.0f ? fadeTime : 0.0f;
        fadeElapsed = 0.0f;
        return;
    }
    // Also reached with no object left: Destroy then returns early, and the node is still ended.
    Destroy();
    if (!endQueued && node != nullptr) {
        endQueued = true;
        EndNode(this);
    }
}

// The order matters: the list entry goes while the handle is valid, and the callbacks go while the
// object can still be reached. The object is kept in a local because it is freed after the monitor
// has let go of it.
void EffectMonitor::Destroy() {
    if (TestFlags(kEMF_Monitored) != 0) {
        ClearFlags(kEMF_Monitored);
        (void)MonitoredEffectList_RemoveByHandle(GetHandle());
    }
    goGameObject* object = gameObject;
    if (object == nullptr) return;
    DetachPlayerCallbacks();
    AnimDriver_Release(object);
    object->DetachFromParent();
    Unbind();
    Effect_FreeObjectTree(object);
}

// Afterwards no player of this animation client reports its end to the monitor, so OnPlayerEvent
// cannot start a release on an effect being taken down.
void EffectMonitor::DetachPlayerCallbacks() {
    goClient* animation = FindAnimationClient(gameObject);
    if (animation == nullptr) return;
    anmPlayer* players[kMaxAnimationPlayers];
    const int32_t count =
        std::clamp(anmClient_ListPlayers(animation, players, kMaxAnimationPlayers), 0, kMaxAnimationPlayers);
    for (int32_t i = 0; i < count; ++i) anmPlayer_SetEndCallback(players[i], nullptr);
    livePlayers = 0;
}

// Models and collision are switched only at exactly 0 and 1; a value such as 0.5 changes emitters
// and lights and leaves the rest as it was.
void EffectMonitor::SetIntensity(float x) {
    SetEmitterIntensity(x);
    SetLightIntensity(x);
    goGameObject* object = gameObject;
    if (object == nullptr) return;
    if (x == 0.0f) {
        goGameObject_ClearModelFlagRecursive(object);
        SetCollisionRecursive(object, false);
    } else if (x == 1.0f) {
        goGameObject_SetModelFlagRecursive(object);
        SetCollisionRecursive(object, true);
    }
}

// Reaches the object's own emitters only, whereas Fade and SeekTo go through the whole tree.
void EffectMonitor::SetEmitterIntensity(float x) {
    ForEachEmitter(gameObject, false, [&](const fxEmitterView& e) { *e.intensity = x; });
}

void EffectMonitor::SetLightIntensity(float x) {
    if (g_clients.lightIntensity == nullptr) return;
    goGameObject_ForEachClient(gameObject, kFxClientTypeLight, kFxKindLight, [&](goClient* c) {
        if (float* level = g_clients.lightIntensity(c)) *level = x;
    });
}

// Tints the object's own particle groups, not those of its children.
void EffectMonitor::SetTint(const float tint[4]) {
    if (g_clients.particleGroup == nullptr || tint == nullptr) return;
    goGameObject_ForEachClient(gameObject, kFxClientTypeParticle, kFxKindParticleGroup, [&](goClient* c) {
        fxParticleGroupView g;
        if (g_clients.particleGroup(c, &g) && g.tint != nullptr)
            for (int i = 0; i < 4; ++i) g.tint[i] = tint[i];
    });
}

// `x` is a fraction of the whole effect's lifetime. Clips and emitters shorter than that are moved
// to the same moment in seconds, or held at their end if it has already passed.
void EffectMonitor::SeekTo(float x) {
    const float total = lifetime;
    goClient* animation = FindAnimationClient(gameObject);
    if (animation != nullptr && g_clients.maxClipLength != nullptr && g_clients.setAnimationTime != nullptr) {
        const float clip = g_clients.maxClipLength(animation);
        if (clip > 0.0f) { // a clip of no length has no place to seek to
            // With a lifetime of 4 and a clip of 2, x = 0.25 gives t = 0.5, which is second 1 of
            // both; x = 0.75 is clamped to 1, the clip's end.
            const float t = clip < total ? std::clamp(x * total / clip, 0.0f, 1.0f) : x;
            g_clients.setAnimationTime(animation, t * clip);
        }
    }
    ForEachEmitter(gameObject, true, [&](const fxEmitterView& e) {
        const float life = float(EmitterLife(e));
        // Endless and one-shot emitters have a life of 0 here and keep their state.
        if (!(life > 0.0f) || !std::isfinite(life)) return;
        const float t = life >= total ? x : std::clamp(x * total / life, 0.0f, 1.0f);
        const float at = t * life;
        // Still inside the first emission: none completed, and the rest of its duration remains.
        if (at <= e.duration) {
            *e.emissions = 0;
            *e.remaining = e.duration - at;
            return;
        }
        if (!(e.period > 0.0f)) return; // a burst with no period is spent past its duration
        float w = at - e.duration;
        if (w > e.period) {
            // With duration 1, period 2 and a life of 5, seeking to 4.5 leaves w = 3.5: one whole
            // period is counted, w becomes 1.5 and 0.5 remains. The cap is the largest float below
            // 2^31, so the cast to an integer stays in range.
            const float k = std::floor(w / e.period);
            *e.emissions = uint32_t(std::min(k, 2147483520.0f));
            w -= k * e.period;
        }
        *e.remaining = e.period - w;
    });
}

// Keeps the object's id instead of a pointer, with 0 for no owner.
void EffectMonitor::SetOwnerObject(const goGameObject* object) {
    ownerObject = object != nullptr ? GameObjectId_Of(object) : 0;
}

void EffectMonitor_SetCreator(EffectMonitor* monitor, const goGameObject* object) {
    if (monitor != nullptr) monitor->SetOwnerObject(object);
}

void EffectMonitor::OnPlayerEvent(anmPlayer* player, int32_t event) {
    if (event != kPlayerEventPassedEnd && event != kPlayerEventPassedStart) return;
    // Cleared first: the release below may end the object and its players with it.
    anmPlayer_SetEndCallback(player, nullptr);
    // Only the last running player releases the effect: with 3 players, the first two ends just
    // count down. Each one counts once because its callback was cleared above.
    const int32_t before = livePlayers--;
    if (before != 1 || TestFlags(kEMF_KeepAlive) != 0) return;
    // This runs inside the animation client's own tick: an object that cannot fade ends on the
    // node's next tick instead of being freed under its client.
    if (gameObject != nullptr && !ObjectIsLive(gameObject))
        SetFlags(kEMF_End);
    else
        Release(0.0f);
}

void EffectMonitor::OnGameObjectDestroyed() {
    // Nothing may touch the object after this: it is on its way out.
    SetFlags(kEMF_ObjectLost | kEMF_End);
    // The list is searched by handle, so this has to come before ReleaseHandle.
    if (TestFlags(kEMF_Monitored) != 0) {
        ClearFlags(kEMF_Monitored);
        (void)MonitoredEffectList_RemoveByHandle(GetHandle());
    }
    ReleaseHandle();
    gameObject = nullptr;
}

void EffectMonitor::OnReset(bool, bool) {
    OnObjectReset();
}

// Detaches before releasing, so an effect that still has to fade does so on its own, away from its
// former parent.
void EffectMonitor::OnObjectReset() {
    if (gameObject != nullptr) gameObject->DetachFromParent();
    Release(0.0f);
}

// Spawning

float Effect_MaxParticleLifetime(goGameObject* object) {
    // Starting below 0 lets callers tell "no finite emitter" from a life of 0.
    double longest = -1.0;
    ForEachEmitter(object, true, [&](const fxEmitterView& e) {
        const int64_t n = TotalCount(e);
        if (n == 0 || (e.loopCount < 0 && e.oneShot == 0)) return;
        const double life = e.oneShot != 0 ? 0.0 : double(n >= 2 ? n - 1 : 0) * e.period + e.duration;
        if (life > longest) longest = life;
    });
    return float(longest);
}

void Effect_FreeObjectTree(goGameObject* object) {
    if (object == nullptr) return;
    // The children are collected first: freeing one changes the list.
    constexpr int32_t kMaxChildren = 64;
    goGameObject* children[kMaxChildren];
    int32_t count = 0;
    for (goClient* c = object->clientLists[0]; c != nullptr && count < kMaxChildren; c = c->objectLink)
        children[count++] = static_cast<goGameObject*>(c);
    for (int32_t i = 0; i < count; ++i) {
        goGameObject* child = children[i];
        // A child with its own effect monitor is detached and released, so it can fade instead of
        // vanishing with its parent.
        if (child->controller != nullptr && child->controller->kind == kGoControllerEffect) {
            // An effect of its own finishes by its own rules.
            child->DetachFromParent();
            if (EffectMonitor* monitor = EffectMonitor::OfController(child->controller))
                monitor->Release(0.0f);
        } else {
            Effect_FreeObjectTree(child);
        }
    }
    // The object itself goes after its children have been dealt with.
    if (g_factory.release != nullptr) g_factory.release(object);
}

// Null means nothing was spawned: no template, no factory, no budget, no free block, or a failed
// object or node. On success the description has been changed too: its local matrix now includes
// the template's, so using it for a second spawn would apply the template's matrix twice.
EffectMonitor* SpawnEffectMonitor(EffectSpawnDesc* desc, bool forced) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effects are spawned on the main thread");
    if (desc == nullptr) return nullptr;
    desc->spawned = nullptr;
    if (desc->templateRecord == nullptr || g_factory.create == nullptr || !EffectHeap_AllowsSpawn(forced))
        return nullptr;
    BlockRegion* heap = EffectHeap_Get();
    void* block = BlockRegion_TakeBlock(heap);
    if (block == nullptr) return nullptr;
    BlockRegionScope scope;
    BlockRegionScope_Begin(&scope, heap, block);
    goGameObject* object = nullptr;
    // Caught here so that the scope below is always closed when the block runs out.
    try {
        object = g_factory.create(desc->templateRecord);
    } catch (const std::bad_alloc&) {
        // What the template made before its block ran out stays in the block: logged, not freed.
        tb::DebugPrintf("SpawnEffectMonitor: the effect does not fit a block of the \"Effect Heap\"\n");
        object = nullptr;
    }
    BlockRegionScope_End(&scope); // an untouched block goes back
    if (object == nullptr) return nullptr;
    // The template's own matrix, then the description's placement.
    Mat44 placed;
    // The product goes to a separate matrix because the description's own is one of its factors.
    Mat44::Mul(object->transform.local, placed, desc->transform.local);
    desc->transform.local = placed;

    ScriptNodeParams params;
    params.typeHash = MonitorTypeHash();
    goScript* node = ms::script::Create(params, nullptr);
    auto* monitor =
        node != nullptr
            ? static_cast<EffectMonitor*>(static_cast<ms::script::DetachedHelper*>(ScriptNode_Helper(node)))
            : nullptr;
    // The pointer is used only after the node's create function proves that its helper really is
    // an EffectMonitor. Otherwise the node and the finished object are both taken down, since
    // nothing owns the object yet.
    if (monitor == nullptr || node->desc.onCreate != &script_registry_detail::CreateHelper<EffectMonitor>) {
        if (node != nullptr) ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        Effect_FreeObjectTree(object);
        return nullptr;
    }
    // Bind takes the object from the description, so this must be set first.
    desc->spawned = object;
    monitor->Bind(desc);
    return monitor;
}

EffectMonitor* SpawnEffectMonitorAt(const svrClientParm* templateRecord, const Mat44& world, uint32_t flags,
                                    bool forced) {
    EffectSpawnDesc desc;
    desc.templateRecord = templateRecord;
    desc.transform.local = world;
    desc.flags = flags;
    return SpawnEffectMonitor(&desc, forced);
}

// Registration

void EffectMonitor_InstallHooks() {
    EffectMonitor_InstallRelease(&ReleaseHook);
    EffectPlay_InstallHooks();
    Orbs_InstallHooks();
    // Static, so the table handed over by address outlives this call.
    static constexpr MonitoredEffectHooks kHooks{&MonitoredRelease, &MonitoredClear};
    MonitoredEffectList_InstallHooks(&kHooks);
}

// Installs the hooks along with the type, so they are in place before a monitor node can be
// created by its name.
bool EffectMonitor_Register(const char* name) {
    EffectMonitor_InstallHooks();
    return ScriptNodeType_Register<EffectMonitor>(name);
}
