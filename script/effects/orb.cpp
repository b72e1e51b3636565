/*
 * Flies the orbs that an emitter throws out and pays their points into the receiver's meter.
 * `OrbEmitter::Emit` picks a receiver, a count and a ring of start and landing points, and
 * `Orb_Spawn` makes for each orb an effect, an `odbOrb` and a script client that ticks it.
 * `odbOrb::UpdateFlight` then moves the orb through its flags: spawning, seeking, attracted, done,
 * remove. The client owns the orb and the orb's destructor releases the effect, so an orb is ended
 * by queueing its client for destruction. `Orbs_Install` supplies the answers about creatures,
 * sound and meters; with a member left null the matching step is skipped or takes a default.
 */
#include "script/effects/orb.h"

#include "core/math/ranmar.h"
#include "core/reflection/half_float.h"
#include "core/system/assert.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "resources/wad_context.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_play.h"
#include "script/script_node.h"
#include "script/script_support.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr float kTwoPi = 6.2831855f;
constinit OrbServices g_orbs{};
// Raised by the constructor and lowered by the destructor; `Orb_Spawn` tests it against
// `kMaxLiveOrbs`, and the handle arrays at the end are sized from the same limit.
constinit int32_t g_liveOrbs = 0;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The orb and emitter records are read straight from package data, so their offsets are pinned at
// build time.
static_assert(sizeof(dc::tOrb) == 72 && offsetof(dc::tOrb, PickupSnd) == 48 &&
              offsetof(dc::tOrb, GOName) == 56 && offsetof(dc::tOrb, OrbType) == 64);
static_assert(offsetof(dc::tOrbEmitter, EmitterJoint) == 8 &&
              offsetof(dc::tOrbEmitter, EmitterRadius) == 16 &&
              offsetof(dc::tOrbEmitter, TargetJoint) == 24 && offsetof(dc::tOrbEmitter, TargetRadius) == 40 &&
              offsetof(dc::tOrbEmitter, AttractJoint) == 48 &&
              offsetof(dc::tOrbEmitter, NormalHealth) == 64 &&
              offsetof(dc::tOrbEmitter, HealthThreshold) == 68 && offsetof(dc::tOrbEmitter, LowHealth) == 72);
#pragma GCC diagnostic pop

// A count of seconds from data: a non-finite or negative one is 0 (the orb is then done at once).
float Seconds(float value) {
    return std::isfinite(value) && value > 0.0f ? value : 0.0f;
}

// The pointer comes from data, so it is checked to end in readable memory before use; null stands
// for both missing and unreadable.
const char* ReadableString(const char* text) {
    return text != nullptr && EffectRecord_StringReadable(text) ? text : nullptr;
}

// 0 stands for no name, and callers must test for it before a lookup.
uint64_t NameHash(const char* text) {
    const char* name = ReadableString(text);
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

goGameObject* OrbObjectOf(goSoldier* creature) {
    return creature != nullptr && g_orbs.objectOf != nullptr ? g_orbs.objectOf(creature) : nullptr;
}

// Gives -1 for a missing object, skeleton, name or joint, which `JointWorld` accepts as "use the
// object itself".
int32_t FindJoint(goGameObject* object, const char* name) {
    const uint64_t hash = NameHash(name);
    if (object == nullptr || object->skeleton == nullptr || hash == 0) return -1;
    return anmSkeleton_FindJointByHash(object->skeleton, hash);
}

// The object must not be null. A joint that is -1 or past the skeleton's count gives the object's
// own world matrix, so callers need no separate case for a missing joint.
Mat44 JointWorld(goGameObject* object, int32_t joint) {
    Mat44 m;
    if (joint < 0 || object->skeleton == nullptr || joint >= anmSkeleton_JointCount(object->skeleton)) {
        object->transform.GetWorldMatrix(&m);
        return m;
    }
    // Cached joint matrices are used only while they are current; otherwise this one joint is
    // computed, so the orb does not chase an old pose.
    if (anmSkeleton_IsWorldCacheCurrent(object->skeleton))
        anmSkeleton_GetJointWorldMatrix(object->skeleton, joint, &m);
    else
        anmSkeleton_ComputeJointWorldMatrix(object->skeleton, &m, joint);
    return m;
}

// Frees memory only: the caller must have run the destructor already. It has to match the way
// `Orb_Spawn` took the block.
void FreeBlock(void* block, wadContext* package) {
    if (block == nullptr) return;
    if (g_orbs.freeBlock != nullptr)
        g_orbs.freeBlock(block);
    else
        odbOrb::operator delete(block, package);
}

void DestroyOrb(odbOrb* orb) {
    orb->~odbOrb();
    if (g_orbs.freeBlock != nullptr)
        g_orbs.freeBlock(orb);
    else
        odbOrb::operator delete(orb);
}

// The orb's script client.
void Orb_OnTick(goScript* client) {
    if (auto* orb = static_cast<odbOrb*>(client->instance)) orb->UpdateFlight();
}
void Orb_OnStart(goScript* client, svrClient*, uintptr_t, uintptr_t) {
    // The first tick at once, unless the client is already on its way out.
    if (client->IsActive() && (client->flags & kGoScriptSkipUpdates) == 0) Orb_OnTick(client);
}
// Both links are cut before the orb is destroyed, so that neither side can reach the other while
// the destructor runs.
void Orb_OnRelease(goScript* client) {
    if (auto* orb = static_cast<odbOrb*>(client->instance)) {
        client->instance = nullptr;
        orb->client = nullptr;
        DestroyOrb(orb);
    }
}

// The descriptor carries the tick and the release but not the start function, which `Orb_Spawn`
// calls by hand.
constexpr goScriptDesc kOrbClass = {nullptr, nullptr,     "Orb",   nullptr, nullptr,        nullptr,
                                    nullptr, &Orb_OnTick, nullptr, nullptr, &Orb_OnRelease, nullptr};

// Queues the destruction and does not carry it out here, because `UpdateFlight` calls this from
// inside the orb's own tick and still needs the object.
void ReleaseClient(goScript* client) {
    if (svrServerBase* server = svrGetServer(kGoScriptServerId)) server->QueueDestroy(client);
}

} // namespace

void Orbs_Install(const OrbServices* services) {
    g_orbs = services != nullptr ? *services : OrbServices{};
}
const OrbServices& Orbs() {
    return g_orbs;
}
int32_t Orb_LiveCount() {
    return g_liveOrbs;
}

odbOrb::odbOrb(const dc::tOrb* data, const Vec4& startPoint, const Vec4& landing, TypedHandle monitorHandle,
               TypedHandle receiverHandle, int32_t joint, float offsetY, float offsetZ)
    : current(startPoint), shown(startPoint), destination(landing), start(startPoint), monitor(monitorHandle),
      receiver(receiverHandle), orb(data), receiverJoint(joint), homingY(offsetY), homingZ(offsetZ) {
    // Registration puts the orb under its class tag, through which `Orb_GrantPending` and
    // `Orb_ReleaseAll` find it.
    RegisterScriptObject(this);
    tScriptObjectBase::flags = kOrbSpawning;
    ++g_liveOrbs;
    const dc::tOrb record = ActionRecord_As<dc::tOrb>(data);
    // Three draws, in this order: the phase, the flight time, the lifetime.
    phase = Ranmar_Uniform() * kTwoPi;
    // The variance is a fraction of the base time: a `SpawnTime` of 2 with a variance of 0.25
    // gives 1.5 to 2.5 seconds. A variance above 1 can turn the product negative, which `Seconds`
    // makes 0.
    phaseTime =
        Seconds(record.SpawnTime * (1.0f + record.SpawnTimeVariance * Ranmar_RandomRange(-1.0f, 1.0f)));
    lifetime = Seconds(record.LifeTime * (1.0f + record.LifeTimeVariance * Ranmar_RandomRange(-1.0f, 1.0f)));
    phaseElapsed = 0.0f;
    age = 0.0f;
}

odbOrb::~odbOrb() {
    --g_liveOrbs;
    TB_ASSERT(g_liveOrbs >= 0, "more orbs destroyed than made");
    if (g_liveOrbs < 0) g_liveOrbs = 0;
    // The effect may have ended by itself, so it is reached through its handle and released, with
    // a zero fade time, only if it still resolves.
    if (EffectMonitor* m = EffectMonitor::Resolve(monitor)) m->Release(0.0f);
    ReleaseHandle();
}

// One frame of the orb. The order of steps carries meaning: time and movement come first, then the
// receiver is looked up, then the flags may change, and the fade and removal are settled last from
// the result. Several changes can happen in one frame, as when an orb lands within reach of its
// receiver.
void odbOrb::UpdateFlight() {
    TB_ASSERT(ScriptNodes_OnMainThread(), "orbs fly on the main thread");
    EffectMonitor* monitorOf = EffectMonitor::Resolve(monitor);
    goGameObject* object = monitorOf != nullptr ? monitorOf->Object() : nullptr;
    const dc::tOrb record = ActionRecord_As<dc::tOrb>(orb);
    // Without the effect object there is no clock and nothing to move, so the remaining steps are
    // skipped. After this test `monitorOf` is known to be non-null.
    if (object == nullptr) {
        // Its effect is gone: nothing to fly, and it must not stay for ever.
        SetFlags(kOrbDone | kOrbRemove);
        if (client != nullptr) ReleaseClient(client);
        return;
    }
    // 1-2. The object's clock through the scales it inherits.
    const float dt = goGameObject_GetDeltaTime(object);
    phaseElapsed += dt;
    age += dt;
    // Written as a negation so that a NaN age also ends the orb. This holds in each phase: an orb
    // whose lifetime runs out while it is being drawn in is marked done here, and step 9 then
    // grants nothing.
    if (!(age <= lifetime)) SetFlags(kOrbDone);
    // 3. The arc.
    float remaining = phaseTime - phaseElapsed;
    // Guards both divisions below. A `phaseTime` of 0 never gets in, and the orb simply stays
    // where it is.
    if (remaining > kOrbEpsilon) {
        // The fraction still to go, from 1 down to 0. With start x 0, destination x 4 and a
        // quarter of the time gone, f is 0.75 and x is 4 - 4 * 0.75 = 1.
        const float f = remaining / phaseTime;
        const float x = Vec4_GetX(destination) - (Vec4_GetX(destination) - Vec4_GetX(start)) * f;
        const float z = Vec4_GetZ(destination) - (Vec4_GetZ(destination) - Vec4_GetZ(start)) * f;
        float y = Vec4_GetY(current);
        // Height is stepped from its current value, unlike x and z. The second term is the speed
        // that would just reach the destination in the time left; the first adds lift that shrinks
        // to nothing on arrival. With 0.5 s left, `Gravity` 10, 1 unit to climb and a step of 0.1
        // s: (2.5 + 2) * 0.1 = 0.45 up.
        y += (remaining * record.Gravity * 0.5f + (Vec4_GetY(destination) - y) / remaining) * dt;
        current = Vec4_Set(x, y, z, 1.0f);
    }
    // 4. The bob, shown through the effect object.
    phase += dt * record.OscillateFreq * kTwoPi;
    if (phase > kTwoPi) phase -= kTwoPi;
    // The bob goes into `shown` alone. `current` stays free of it, so it affects neither the arc
    // nor the distance test in step 8.
    shown = Vec4_Set(Vec4_GetX(current),
                     Vec4_GetY(current) + std::sin(phase) * record.OscillateAmpl + record.OscillateYOffset,
                     Vec4_GetZ(current), 1.0f);
    object->transform.local.r[3] = shown;
    object->transform.node.Touch();
    // 5.
    if (restartEffects != 0) {
        if (g_orbs.restartEffects != nullptr) g_orbs.restartEffects(object);
        restartEffects = 0;
    }
    // 6. The receiver.
    goSoldier* creature =
        g_orbs.resolveReceiver != nullptr && receiver != 0 ? g_orbs.resolveReceiver(receiver) : nullptr;
    goGameObject* creatureObject = OrbObjectOf(creature);
    Mat44 target;
    // A receiver that is gone, dead or dying ends the orb without a grant: clearing both phase
    // flags shuts steps 8 and 9. The target falls back to the orb's own object so that the matrix
    // is still defined.
    if (creature == nullptr || creatureObject == nullptr ||
        (g_orbs.isDeadOrDying != nullptr && g_orbs.isDeadOrDying(creature))) {
        object->transform.GetWorldMatrix(&target);
        SetFlags(kOrbDone);
        ClearFlags(kOrbSeeking | kOrbAttracted);
        creature = nullptr;
    } else {
        target = JointWorld(creatureObject, receiverJoint);
    }
    // 7.
    if (TestFlags(kOrbSpawning) != 0 && remaining < kOrbEpsilon) {
        ClearFlags(kOrbSpawning);
        SetFlags(kOrbSeeking);
    }
    // 8. Hovering until the receiver is near enough.
    if (TestFlags(kOrbSeeking) != 0) {
        const Vec4 d = Vec4_Sub(current, target.r[3]);
        const float distance2 = Vec4_GetX(Vec4_Dot3(d, d));
        // Squares are compared to save the root: with an `AttractRadius` of 3 the limit is 9, and
        // an offset of (1, 0, 2) gives 5, which is near enough.
        if (creature != nullptr && distance2 < record.AttractRadius * record.AttractRadius) {
            ClearFlags(kOrbSeeking);
            SetFlags(kOrbAttracted);
            // The phase clock starts again for the second flight, so the arc code in step 3 serves
            // both the throw and the attraction.
            phaseTime = Seconds(record.AttractTime);
            phaseElapsed = 0.0f;
            // Settles the orb exactly on its landing point, since the stepped height can end a
            // little off, and starts the new arc there.
            start = current = destination;
            Mat44 root;
            creatureObject->transform.GetWorldMatrix(&root);
            // The receiver's root is a first value; step 9 replaces it in this same frame with the
            // joint and its offsets.
            destination = root.r[3];
            restartEffects = 1;
            if (g_orbs.postSound != nullptr)
                if (const char* sound = ReadableString(record.PickupSnd)) g_orbs.postSound(creature, sound);
        } else {
            // While the orb waits, its last second fades it out: with 0.4 s left the intensity is
            // 0.4, and with more than a second left it is 1.
            fade = std::clamp(lifetime - age, 0.0f, 1.0f);
        }
    }
    // 9. Homing; one grant, on the frame the attraction time ends.
    if (TestFlags(kOrbAttracted) != 0 && creature != nullptr) {
        // Set again each frame, so the arc bends after a moving receiver. The offsets run along
        // the joint's own y and z axes and so turn with it.
        destination = Vec4_Add(target.r[3],
                               Vec4_Add(Vec4_Scale(target.r[1], homingY), Vec4_Scale(target.r[2], homingZ)));
        // Computed afresh because step 8 may just have restarted the clock. An `AttractTime` of 0
        // therefore grants in the very frame the orb is attracted.
        remaining = phaseTime - phaseElapsed;
        // The done flag is both the test and the lock: it is set right after the grant, so later
        // ticks before the client is destroyed do not pay again.
        if (remaining < kOrbEpsilon && TestFlags(kOrbDone) == 0) {
            if (g_orbs.modifyMeter != nullptr) g_orbs.modifyMeter(creature, record.OrbType, record.Points);
            SetFlags(kOrbDone);
        }
    }
    // 10-12.
    if (TestFlags(kOrbDone) != 0) {
        fade = 0.0f;
        SetFlags(kOrbRemove);
    }
    monitorOf->SetEmitterIntensity(fade);
    monitorOf->SetLightIntensity(fade);
    if (TestFlags(kOrbRemove) != 0 && client != nullptr) ReleaseClient(client);
}

// For a range of 2 to 5 the answer is 0 when the chance fails, else 2 plus a draw that is capped
// at 3. A reversed range gives 0 without drawing, and a NaN probability fails the negated test.
// The number of draws thus varies with the outcome: none, one or two.
int32_t OrbEmitter_PickCount(uint16_t probabilityHalf, uint8_t min, uint8_t max) {
    if (min > max) return 0;
    const float probability = HalfToFloatFast(probabilityHalf);
    if (!(Ranmar_Uniform() < probability)) return 0;
    return int32_t(min) + std::min(Ranmar_RandomInt(int32_t(max) - int32_t(min) + 1), int32_t(max - min));
}

// The two given points are defaults: a named joint found on the source replaces each of them. An
// emitter without an orb record, or with no receiver to be found, emits nothing and makes no
// random draws.
void OrbEmitter::Emit(const dc::tOrbEmitter* emitter, goGameObject* source, const Vec4& emitPoint,
                      const Vec4& landingPoint) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "orbs are emitted on the main thread");
    if (emitter == nullptr || source == nullptr) return;
    const dc::tOrbEmitter e = ActionRecord_As<dc::tOrbEmitter>(emitter);
    if (e.Orb == nullptr) return;
    const dc::tOrb orb = ActionRecord_As<dc::tOrb>(e.Orb);
    // 1. The receiver: the first attract feature of the orb's type, else the player.
    goSoldier* receiver = g_orbs.attractReceiver != nullptr ? g_orbs.attractReceiver(orb.OrbType) : nullptr;
    if (receiver == nullptr && g_orbs.player != nullptr) receiver = g_orbs.player();
    if (receiver == nullptr) return;
    // 2-3. Joints.
    const int32_t receiverJoint = FindJoint(OrbObjectOf(receiver), e.AttractJoint);
    Vec4 a = emitPoint;
    Vec4 b = landingPoint;
    if (source->skeleton != nullptr) {
        const int32_t emitJoint = FindJoint(source, e.EmitterJoint);
        if (emitJoint >= 0) a = JointWorld(source, emitJoint).r[3];
        const int32_t targetJoint = FindJoint(source, e.TargetJoint);
        if (targetJoint >= 0) {
            const Mat44 m = JointWorld(source, targetJoint);
            b = Vec4_Add(m.r[3],
                         Vec4_Add(Vec4_Scale(m.r[1], e.TargetYOffset), Vec4_Scale(m.r[2], e.TargetZOffset)));
        }
    }
    // 4. The source's package while spawning.
    ScriptContextScope current(svrGetServer(kSvrWadServerId), goGameObject_GetPackageContext(source));
    // 5. The count.
    const float health = g_orbs.health != nullptr ? g_orbs.health(receiver) : 0.0f;
    // The threshold itself counts as normal: with a threshold of 30, health 25 uses `LowHealth`
    // and health 30 uses `NormalHealth`. With no health service the value is 0, so any positive
    // threshold picks `LowHealth`.
    const dc::tOrbEmitter_tRandomizer& table = e.HealthThreshold > health ? e.LowHealth : e.NormalHealth;
    uint16_t probability;
    std::memcpy(&probability, &table.Probability, sizeof probability);
    const int32_t count = OrbEmitter_PickCount(probability, uint8_t(table.Min), uint8_t(table.Max));
    // 6.
    const TypedHandle receiverHandle = g_orbs.receiverHandle != nullptr ? g_orbs.receiverHandle(receiver) : 0;
    // 7. The ring: four draws an orb (the fourth decides nothing).
    const float step = count >= 2 ? kTwoPi / float(count) : 0.0f;
    for (int32_t k = 0; k < count; ++k) {
        const float theta = float(k) * step;
        const float s = std::sin(theta), c = std::cos(theta);
        // The draws are separate initialisers, so their order is fixed. Together with the unused
        // one below they keep the count at four for each orb, and dropping any would shift the
        // random values of everything that follows.
        const float u1 = Ranmar_Uniform(), u2 = Ranmar_Uniform(), u3 = Ranmar_Uniform();
        (void)Ranmar_Uniform();
        // Landing and start share the angle, so an orb leaves and lands on the same side of the
        // ring. Each distance is a random part of its radius, and the landing point keeps the
        // height of `b`.
        const Vec4 landing =
            Vec4_Add(b, Vec4_Set(u1 * e.TargetRadius * s, 0.0f, u1 * e.TargetRadius * c, 0.0f));
        // Here the height varies as well: u3 of 0.75 gives (1.5 - 1) = 0.5 of `EmitterRadius`
        // upward, and below 0.5 it goes downward.
        const Vec4 startPoint =
            Vec4_Add(a, Vec4_Set(u2 * e.EmitterRadius * s, (2.0f * u3 - 1.0f) * e.EmitterRadius,
                                 u2 * e.EmitterRadius * c, 0.0f));
        Orb_Spawn(e.Orb, startPoint, landing, receiverHandle, receiverJoint, e.AttractYOffset,
                  e.AttractZOffset);
    }
}

// Throws from half the creature's height and lands at its root: a height of 1.8 starts 0.9 up.
// Without a height service both points are the root.
void OrbEmitter::EmitFromCreature(const dc::tOrbEmitter* emitter, goSoldier* creature) {
    goGameObject* object = OrbObjectOf(creature);
    if (object == nullptr) return;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    const float half = g_orbs.height != nullptr ? 0.5f * g_orbs.height(creature) : 0.0f;
    Emit(emitter, object, Vec4_Add(world.r[3], Vec4_Set(0.0f, half, 0.0f, 0.0f)), world.r[3]);
}

void OrbEmitter_EmitByName(goSoldier* creature, uint64_t emitterHash) {
    if (creature == nullptr || g_orbs.findEmitter == nullptr) return;
    if (const dc::tOrbEmitter* emitter = g_orbs.findEmitter(creature, emitterHash))
        OrbEmitter::EmitFromCreature(emitter, creature);
}

// Builds effect, memory, orb and client in that order, and each failure undoes what was made
// before it. At the limit of live orbs the request is dropped silently, so an emitter may yield
// fewer orbs than it counted.
void Orb_Spawn(const dc::tOrb* orb, const Vec4& startPoint, const Vec4& landing, TypedHandle receiver,
               int32_t joint, float homingY, float homingZ) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "orbs are spawned on the main thread");
    if (g_liveOrbs >= kMaxLiveOrbs || orb == nullptr) return;
    const dc::tOrb record = ActionRecord_As<dc::tOrb>(orb);
    wadContext* perm = g_orbs.permanentPackage != nullptr ? g_orbs.permanentPackage() : nullptr;
    const uint64_t hash = NameHash(record.GOName);
    const svrClientParm* resource =
        g_orbs.findResource != nullptr && hash != 0 ? g_orbs.findResource(perm, hash) : nullptr;
    // The orb and its effect are made with the permanent package current, even when `Emit` has set
    // the source's package; the scope covers the rest of this function.
    ScriptContextScope current(svrGetServer(kSvrWadServerId), perm);
    EffectSpawnDesc desc;
    desc.templateRecord = resource;
    EffectMonitor* monitor = SpawnEffectMonitor(&desc, true);
    if (monitor == nullptr) return;
    void* block =
        g_orbs.takeBlock != nullptr ? g_orbs.takeBlock(perm) : odbOrb::operator new(sizeof(odbOrb), perm);
    // No orb exists yet to release the effect in its destructor, so the effect has to be ended
    // here by hand.
    if (block == nullptr) {
        ScriptNode_Deactivate(monitor->node, kScriptNodeDestroyNow); // the effect goes with its node
        return;
    }
    auto* made = ::new (block)
        odbOrb(orb, startPoint, landing, monitor->GetHandle(), receiver, joint, homingY, homingZ);
    goGameObject* object = monitor->Object();
    object->timeGroup = 2;
    object->flags |= 0x2;
    made->client = goScript::Create(&kOrbClass, made);
    // From construction on the orb is responsible for the effect: running its destructor releases
    // the effect and lowers the live count, and then the bare memory is returned.
    if (made->client == nullptr) {
        made->~odbOrb();
        FreeBlock(block, perm);
        return;
    }
    goScript* client = made->client;
    if (svrServerBase* server = svrGetServer(kGoScriptServerId)) server->Activate(client);
    // Called after activation, because the start function ticks only a client that is active. The
    // orb is thus placed and shown within the spawning call.
    Orb_OnStart(client, nullptr, 0, 0);
}

// Pays the player at once for orbs that are on their way to them or within reach. It changes
// neither the flags nor the clients of the orbs; taking them away is the work of `Orb_ReleaseAll`.
void Orb_GrantPending() {
    if (tScriptObject<odbOrb*>::s_classTag == 0 || g_orbs.player == nullptr || g_orbs.modifyMeter == nullptr)
        return;
    goSoldier* player = g_orbs.player();
    goGameObject* playerObject = OrbObjectOf(player);
    if (player == nullptr || playerObject == nullptr || g_orbs.resolveReceiver == nullptr) return;
    Mat44 world;
    playerObject->transform.GetWorldMatrix(&world);
    // The live count is capped at `kMaxLiveOrbs`, so the array has room for all orbs with two
    // entries to spare.
    TypedHandle handles[kMaxLiveOrbs + 2];
    const int32_t count =
        TypedHandle_CollectOfTag(tScriptObject<odbOrb*>::s_classTag, handles, kMaxLiveOrbs + 2);
    for (int32_t i = 0; i < count; ++i) {
        auto* orb = static_cast<odbOrb*>(TypedHandle_Resolve(handles[i]));
        // An orb bound for another receiver is passed over, so its points do not go to the player.
        if (orb == nullptr || g_orbs.resolveReceiver(orb->receiver) != player) continue;
        const dc::tOrb record = ActionRecord_As<dc::tOrb>(orb->orb);
        const Vec4 d = Vec4_Sub(orb->current, world.r[3]);
        const bool near = Vec4_GetX(Vec4_Dot3(d, d)) < record.AttractRadius * record.AttractRadius;
        // An attracted orb counts at any distance, since it has already been drawn in; the others
        // must be within `AttractRadius` of the player's root.
        if (orb->TestFlags(kOrbAttracted) != 0 || near)
            g_orbs.modifyMeter(player, record.OrbType, record.Points);
    }
}

// The handles are gathered first and resolved one by one, so an orb that has gone in the meantime
// is skipped. Destruction is queued through the client, which leads to `Orb_OnRelease` and from
// there to the effect's release.
void Orb_ReleaseAll() {
    const uint32_t tag = tScriptObject<odbOrb*>::s_classTag;
    if (tag == 0) return;
    TypedHandle handles[kMaxLiveOrbs + 2];
    const int32_t count = TypedHandle_CollectOfTag(tag, handles, kMaxLiveOrbs + 2);
    for (int32_t i = 0; i < count; ++i)
        if (auto* orb = static_cast<odbOrb*>(TypedHandle_Resolve(handles[i])))
            if (orb->client != nullptr) ReleaseClient(orb->client);
}

void Orbs_InstallHooks() {
    OrbEmitter_InstallEmit(&OrbEmitter::Emit);
}
