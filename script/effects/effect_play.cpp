/*
 * Turns a play record into a running effect: the record is copied, its resource looked up, a spawn
 * transform built, a monitor spawned and its handle kept in the play handle, and then the record's
 * sounds are posted. Target and monitor are held as typed handles and resolved again at each use,
 * so the steps cope with either being absent. Creatures, packages and listeners are reached
 * through one shared table, g_play, where a null member counts as no answer. A kFLeave effect also
 * gets a node on the creature, which ends it on a matching remove message or when that node stops.
 * Playing and stopping belong on the main thread.
 */
#include "script/effects/effect_play.h"

#include "core/math/quat.h"
#include "core/math/vec4.h"
#include "core/reflection/half_float.h"
#include "core/system/assert.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_script.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_nodes.h"
#include "script/script_registry.h"
#include "script/script_support.h"

#include <cmath>
#include <cstring>

namespace {

// The default resident lookup goes by hash alone and reports no package, so a resource found here
// spawns with a null package as the script context.
const svrClientParm* ResidentByLookup(uint64_t hash, wadContext** package) {
    *package = nullptr;
    return static_cast<const svrClientParm*>(wadLookupByHash(hash));
}

// The initialisers are positional, so a member inserted in EffectPlayServices moves the lookup to
// another slot. With creatureOf null, each target counts as a plain object: no creature sounds, no
// leave node and no animation driver.
constexpr EffectPlayServices kEngineServices{
    nullptr,           nullptr, nullptr, nullptr, nullptr, nullptr,
    &ResidentByLookup, nullptr, nullptr, nullptr, nullptr,
};
constinit EffectPlayServices g_play = kEngineServices;

// Hashed once, on first use. Spawn creates the leave node by this hash, so the class has to be
// registered under the same name.
uint64_t LeaveTypeHash() {
    static const uint64_t hash = StringHash64NoCase("SCR_LeaveEffectMonitor");
    return hash;
}

/// An ActionSound / ActionSoundWindow record: what is read of it.
struct SoundActionRecord {
    uint8_t head[8];
    uint64_t Name;
    uint8_t reserved0[8];
    const char* EmitterName;
    // The 26 bytes put the next field at 8 + 8 + 8 + 8 + 26 = 58.
    uint8_t reserved1[26];
    // Non-zero posts the sound on the spawned effect object, zero on the creature.
    uint8_t PlayOnChild;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Records are copied over this struct as raw bytes, so a shifted field would read other data
// without any error.
static_assert(offsetof(SoundActionRecord, Name) == 8 && offsetof(SoundActionRecord, EmitterName) == 24 &&
              offsetof(SoundActionRecord, PlayOnChild) == 58);
#pragma GCC diagnostic pop

PlayFX ReadRecord(const PlayFX* record) {
    return ActionRecord_As<PlayFX>(record);
}

// Null stands for both "no object" and "not a creature"; callers then fall back to treating the
// target as a plain object.
goSoldier* PlayCreatureOf(goGameObject* object) {
    return object != nullptr && g_play.creatureOf != nullptr ? g_play.creatureOf(object) : nullptr;
}

Mat44 Rotation(float x, float y, float z) {
    constexpr float kDegrees = 3.14159265358979f / 180.0f;
    return Mat44_RotationXYZ(x * kDegrees, y * kDegrees, z * kDegrees);
}

// Accepts a null package, so callers can pass on whatever a heap code resolved to.
const svrClientParm* LookInPackage(wadContext* package, uint64_t hash) {
    if (package == nullptr || g_play.findInPackage == nullptr) return nullptr;
    return g_play.findInPackage(package, hash);
}

// Searches in three steps, first match wins: the resident lookup, the package the record's heap
// code names, then the creature's own packages. On success through the last two, package is the
// one that held the resource; Spawn makes it the script context.
const svrClientParm* FindEffectResource(const fxPlayHandle* handle, const PlayFX& record, wadContext* given,
                                        wadContext** package) {
    *package = nullptr;
    const uint64_t hash = record.GOName;
    if (g_play.findResident != nullptr)
        if (const svrClientParm* found = g_play.findResident(hash, package)) return found;
    *package = nullptr;
    goGameObject* target = EffectPlay_TargetObject(handle->target);
    goSoldier* creature = PlayCreatureOf(target);
    // These two heap codes are relative to a creature. Without one the search ends here and the
    // given package is not tried.
    if ((record.Heap == kHeapCreaturePackage || record.Heap == kHeapCreatureParentPackage) &&
        creature == nullptr)
        return nullptr;
    // A code that names no package (negative, past the table) plays nothing; sounds still post.
    wadContext* byCode =
        g_play.resolveSpawnWad != nullptr ? g_play.resolveSpawnWad(record.Heap, creature, given) : given;
    if (const svrClientParm* found = LookInPackage(byCode, hash)) {
        *package = byCode;
        return found;
    }
    if (creature == nullptr || g_play.creaturePackages == nullptr) return nullptr;
    wadContext* packages[16];
    // The parent is passed along as well, so the list can depend on the weapon or attachment the
    // effect plays on and not just on the creature.
    const int32_t count =
        g_play.creaturePackages(creature, fxPlayHandle::ResolveParent(handle, record), packages, 16);
    // The second test keeps the reads inside the array should the reported count be above 16.
    for (int32_t i = 0; i < count && i < 16; ++i) {
        if (const svrClientParm* found = LookInPackage(packages[i], hash)) {
            *package = packages[i];
            return found;
        }
    }
    return nullptr;
}

// Fills the spawn placement in one of three ways: without a parent, the record's local transform
// on top of the caller's; attached, the local transform under a parent node; otherwise the local
// transform on top of the parent's current world matrix. Mat44::Mul takes its output as the middle
// argument.
void ComputeSpawnTransform(const fxPlayHandle* handle, const PlayFX& record, EffectSpawnDesc* desc,
                           const Mat44& transform) {
    const Mat44 local = PlayFX_LocalTransform(record);
    goGameObject* parent = fxPlayHandle::ResolveParent(handle, record);
    const bool attached = (record.Flags & kFAttached) != 0;
    if (parent == nullptr) {
        Mat44::Mul(local, desc->transform.local, transform);
        return;
    }
    uint16_t jointWord = 0xFFFF; // the object itself
    Mat44 at;
    if (record.JointName != 0) {
        // When attaching, the matrix fetched here goes unused; the call still matters because it
        // checks the joint and yields its index.
        int32_t joint = -1;
        // A joint the parent does not have leaves the placement at its initial state.
        if (!Go_GetJointTransform(parent, record.JointName, &at, &joint) || joint < 0) return;
        jointWord = uint16_t(joint);
    } else {
        parent->transform.GetWorldMatrix(&at);
    }
    if (attached) {
        // Only the local transform is stored, since the node supplies the joint or object. Storing
        // the world placement here would apply the parent twice.
        desc->transform.node.AttachToObject(parent, jointWord);
        desc->transform.local = local;
        desc->transform.node.Touch();
        return;
    }
    // The parent's placement is baked in once, so the effect stays behind when the parent moves
    // on.
    Mat44::Mul(local, desc->transform.local, at);
}

// Posts the sounds of both lists. It reads the monitor from the handle, so it has to run after
// Spawn; if nothing was spawned, sounds meant for the effect object are skipped while creature
// sounds still post.
void PostSounds(const fxPlayHandle* handle, const PlayFX& record) {
    EffectMonitor* monitor = EffectMonitor::Resolve(handle->monitor);
    goGameObject* effect = monitor != nullptr ? monitor->Object() : nullptr;
    goSoldier* creature = PlayCreatureOf(EffectPlay_TargetObject(handle->target));
    const PlayFXList* lists[2] = {&record.SoundAction, &record.SoundWindowAction};
    // The index is more than a loop counter: 0 is the sound list and 1 the window list, and it is
    // also passed to the post call and selects how the emitter is found.
    for (int32_t which = 0; which < 2; ++which) {
        const PlayFXList& list = *lists[which];
        if (list.items == nullptr || list.count == 0) continue;
        // The list is bounded by its count and by what the package holds.
        if (!ActionRecord_Readable(list.items, size_t(list.count) * sizeof(void*))) continue;
        for (uint32_t i = 0; i < list.count; ++i) {
            SoundActionRecord sound{};
            // An unreadable entry is skipped by itself; the rest of the list still plays.
            if (!ActionRecord_Read(list.items[i], &sound, sizeof sound)) continue;
            const char* name = sound.EmitterName != nullptr && EffectRecord_StringReadable(sound.EmitterName)
                                   ? sound.EmitterName
                                   : "";
            if (sound.PlayOnChild != 0) {
                if (effect == nullptr) continue;
                // The first list finds its emitter by name, the second by the case-insensitive
                // hash of the name.
                goClient* emitter = which == 0
                                        ? goGameObject_FindSoundClientByName(effect, name)
                                        : goGameObject_FindSoundClient(effect, StringHash64NoCase(name));
                if (emitter != nullptr) sndEmitter_PostEvent(emitter, sound.Name, which);
            } else if (creature != nullptr && g_play.postOnCreature != nullptr) {
                g_play.postOnCreature(creature, sound.Name, name, which);
            }
        }
    }
}

// The "Play Effects Anim Driver": a script client on the effect object that keeps the effect's
// animation at the creature's progress through its own. Its one word of state, the creature
// object's typed handle, is kept in the client's instance word.
TypedHandle DriverHandle(const goScript* client) {
    // The instance word holds a handle's value, not an address, so it must never be dereferenced.
    return TypedHandle(reinterpret_cast<uintptr_t>(client->instance));
}

// Maps the creature's progress onto the effect's own clip length. At time 0.6 of a 2.0 clip the
// ratio is 0.3, so an effect clip of 5.0 is set to 1.5. If the creature no longer resolves, the
// animation is left at its last time.
void AnimDriver_Sync(goScript* client) {
    goGameObject* effect = client->owner;
    goGameObject* body = EffectPlay_TargetObject(DriverHandle(client));
    goSoldier* creature = PlayCreatureOf(body);
    const EffectNodeServices& nodes = EffectNodes();
    const EffectClientHooks& clients = EffectClients();
    if (effect == nullptr || creature == nullptr || nodes.animationProgress == nullptr ||
        clients.maxClipLength == nullptr || clients.setAnimationTime == nullptr)
        return;
    float time = 0.0f, clip = 0.0f;
    if (!nodes.animationProgress(creature, &time, &clip)) return;
    // A zero clip length or a non-finite quotient gives 0, which holds the effect at its start
    // instead of passing a bad time on.
    const float ratio = clip > 0.0f && std::isfinite(time / clip) ? time / clip : 0.0f;
    goClient* animation = effect->FirstClient(kFxClientTypeAnimation);
    if (animation == nullptr) return;
    const float own = clients.maxClipLength(animation);
    if (std::isfinite(own)) clients.setAnimationTime(animation, own * ratio);
}

// AnimDriver_Release recognises drivers by the update function in this description, so Sync must
// stay in the onUpdate slot and not be shared with another script class.
constexpr goScriptDesc kAnimDriverClass = {nullptr, nullptr, "Play Effects Anim Driver", nullptr, nullptr,
                                           nullptr, nullptr, &AnimDriver_Sync,           nullptr, nullptr,
                                           nullptr, nullptr};

// Does nothing unless the record asks for a driven animation and the target is a creature. The
// target's handle is stored rather than the creature pointer, so each sync can find out whether it
// still exists.
void AttachAnimDriver(const fxPlayHandle* handle, const PlayFX& record, goGameObject* effect) {
    if ((record.Flags & kFDrivenAnim) == 0 || effect == nullptr) return;
    goGameObject* target = EffectPlay_TargetObject(handle->target);
    if (PlayCreatureOf(target) == nullptr) return;
    goScript* client =
        goScript::Create(&kAnimDriverClass, reinterpret_cast<void*>(uintptr_t(handle->target)));
    if (client == nullptr) return;
    goGameObject_AddClient(effect, client);
    if (svrServerBase* server = svrGetServer(kGoScriptServerId)) server->Activate(client);
}

// Leaves handle->monitor untouched when no resource is found or no monitor comes back; Play has
// zeroed it before, so zero means that nothing was spawned.
void Spawn(fxPlayHandle* handle, const PlayFX& record, const float colour[4], const Mat44& transform,
           wadContext* given) {
    wadContext* package = nullptr;
    const svrClientParm* resource = FindEffectResource(handle, record, given, &package);
    if (resource == nullptr) return;
    // Lasts to the end of the function, so both the monitor spawn and the creation of the leave
    // node run with the resource's package current.
    ScriptContextScope current(svrGetServer(kSvrWadServerId), package);
    EffectSpawnDesc desc;
    desc.templateRecord = resource;
    if ((record.Flags & kFHideInPhotoMode) != 0) desc.flags |= kEMF_HideInPhotoMode;
    if ((record.Flags & kFLooped) != 0) desc.flags |= kEMF_KeepAlive;
    ComputeSpawnTransform(handle, record, &desc, transform);
    EffectMonitor* monitor = SpawnEffectMonitor(&desc, true);
    if (monitor == nullptr) return;
    handle->monitor = monitor->GetHandle();
    monitor->SetIntensity(record.NumParticleScale);
    monitor->SetTint(colour);
    goGameObject* target = EffectPlay_TargetObject(handle->target);
    monitor->SetOwnerObject(target);
    goGameObject* object = monitor->Object();
    if (goSoldier* creature = PlayCreatureOf(target)) {
        // Only an effect on the player that inherits time moves to time group 2; other creatures'
        // effects keep the group they were spawned with.
        if ((record.Flags & kFInheritTime) != 0 && g_play.isPlayer != nullptr && g_play.isPlayer(creature))
            object->timeGroup = 2;
        if ((record.Flags & kFLeave) != 0) {
            ScriptNodeParams params;
            params.objectId = g_play.objectIdOf != nullptr ? g_play.objectIdOf(creature) : 0;
            params.typeHash = LeaveTypeHash();
            goScript* node = ms::script::Create(params, nullptr);
            // The node is made from a name hash, so its class is not known at compile time.
            // Comparing the create function proves the helper's type before the static casts; on a
            // mismatch the node is left unbound.
            if (node != nullptr &&
                node->desc.onCreate == &script_registry_detail::CreateHelper<LeaveEffectMonitor>)
                static_cast<LeaveEffectMonitor*>(
                    static_cast<ms::script::DetachedHelper*>(ScriptNode_Helper(node)))
                    ->Bind(handle->record, handle->monitor);
        }
    }
    // Applies with or without a creature: an effect that does not inherit time loses the
    // scaled-time flag.
    if ((record.Flags & kFInheritTime) == 0) object->flags &= ~kGoFlagScaledTime;
    AttachAnimDriver(handle, record, object);
}

} // namespace

// The table is copied, so the caller's struct may go away, but its functions must stay valid. Null
// restores the engine defaults, not an empty table.
void EffectPlay_Install(const EffectPlayServices* services) {
    g_play = services != nullptr ? *services : kEngineServices;
}
const EffectPlayServices& EffectPlay() {
    return g_play;
}

// A merely zeroed record would be unusable: zero scale collapses the matrix and zero tint
// multiplies the colour to nothing, hence the ones.
PlayFX PlayFX_Default() {
    PlayFX record{};
    record.NumParticleScale = 1.0f;
    for (uint16_t& half : record.FXTint) half = 0x3C00; // 1.0
    record.ScaleX = record.ScaleY = record.ScaleZ = 1.0f;
    record.Flags = kFInheritTime;
    return record;
}

// Builds the record's placement relative to its parent, for row vectors: rows 0 to 2 are the
// scaled rotation, row 3 the translation.
Mat44 PlayFX_LocalTransform(const PlayFX& record) {
    const Mat44 r = Rotation(record.RotateX, record.RotateY, record.RotateZ);
    const float s[3] = {record.ScaleX, record.ScaleY, record.ScaleZ};
    const float o[3] = {record.OffsetX, record.OffsetY, record.OffsetZ};
    Mat44 m = r;
    // Row i of (scale then rotate) is s_i times row i of R.
    for (int i = 0; i < 3; ++i) m.r[i] = Vec4_Scale(r.r[i], s[i]);
    // With scale 2, no rotation and offset (1, 0, 0), this order puts the effect at x = 1; the
    // other one scales the offset too and puts it at x = 2.
    if (record.OrderOfOperations == kFTranslationRotationScale) {
        m.r[3] = Vec4_Set(o[0], o[1], o[2], 1.0f);
    } else {
        // ((p + o) o S) x R: the offset goes through the scale and the rotation too.
        Vec4 t = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
        // Uses the rows already scaled above, so the loops cannot be swapped. Those rows add
        // nothing to w, which stays 1.
        for (int i = 0; i < 3; ++i) t = Vec4_Add(t, Vec4_Scale(m.r[i], o[i]));
        m.r[3] = t;
    }
    return m;
}

void PlayFX_Tint(const PlayFX& record, float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = HalfToFloatFast(record.FXTint[i]);
}

goGameObject* EffectPlay_TargetObject(TypedHandle target) {
    return target != 0 ? TypedHandle_GetOwner(target) : nullptr;
}

// Starts a fresh play: the handle's target must be set beforehand, while its old monitor is
// forgotten without being released. The record pointer is kept in the handle and in a leave node,
// so the record must outlive both.
void fxPlayHandle::Play(fxPlayHandle* handle, const Mat44& transform, const PlayFX* record,
                        wadContext* package, const float* tint) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effects are played on the main thread");
    handle->record = record;
    handle->monitor = 0;
    const PlayFX copy = ReadRecord(record);
    // A remove record spawns nothing. It is sent to the creature's listeners, where each leave
    // node compares it with its own record.
    if ((copy.Flags & kFRemove) != 0) {
        goSoldier* creature = PlayCreatureOf(EffectPlay_TargetObject(handle->target));
        msg::ListenerList* listeners =
            creature != nullptr && g_play.listeners != nullptr ? g_play.listeners(creature) : nullptr;
        if (listeners != nullptr) {
            LeaveEffectMonitorMessage message;
            message.record = record;
            (void)msg::Send(listeners, &message);
        } else {
            Stop(handle);
        }
        PostSounds(handle, copy);
        return;
    }
    float colour[4];
    PlayFX_Tint(copy, colour);
    // The caller's tint multiplies the record's, channel by channel: 0.5 on 0.5 gives 0.25.
    if (tint != nullptr)
        for (int i = 0; i < 4; ++i) colour[i] *= tint[i];
    Spawn(handle, copy, colour, transform, package);
    PostSounds(handle, copy);
}

// With a null object the target stays 0, and the identity transform makes the record's own offset
// the world position.
void fxPlayHandle::PlayOnGameObject(fxPlayHandle* handle, goGameObject* object, const PlayFX* record,
                                    wadContext* package, const float* tint) {
    handle->target = 0;
    if (object != nullptr) TypedHandle_FirstOfObject(&handle->target, object);
    Play(handle, Mat44_Identity(), record, package, tint);
}

// Without a target there is no creature, so creature heap codes find only resident resources,
// creature sounds are not posted and no leave node is made, even with kFLeave.
void fxPlayHandle::PlayDetached(fxPlayHandle* handle, const Mat44& transform, const PlayFX* record,
                                wadContext* package, const float* tint) {
    handle->target = 0;
    Play(handle, transform, record, package, tint);
}

// Clears target and monitor but keeps the record. A handle whose monitor is already gone passes
// through without a release.
void fxPlayHandle::Stop(fxPlayHandle* handle) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effects are stopped on the main thread");
    if (EffectMonitor* monitor = EffectMonitor::Resolve(handle->monitor)) monitor->Release(0.0f);
    handle->target = 0;
    handle->monitor = 0;
}

// Picks the object the effect hangs on. A plain object is its own parent; for a creature it may be
// a weapon or a named attachment, and null then means that this one was not found, with no
// fallback to the creature's body.
goGameObject* fxPlayHandle::ResolveParent(const fxPlayHandle* handle, const PlayFX& record) {
    goGameObject* target = EffectPlay_TargetObject(handle->target);
    if (target == nullptr) return nullptr;
    goSoldier* creature = PlayCreatureOf(target);
    if (creature == nullptr) return target;
    const bool weapon = (record.Flags & (kFLeftWeapon | kFRightWeapon)) != 0;
    if (!weapon && record.AttachName == 0) return target;
    if (g_play.attachmentObject == nullptr) return nullptr;
    // A side is used only when no attachment name is given: 1 for left, 2 for right, and left wins
    // if both flags are set. A name overrides the side.
    if (weapon && record.AttachName == 0)
        return g_play.attachmentObject(creature, 0, (record.Flags & kFLeftWeapon) != 0 ? 1 : 2);
    return g_play.attachmentObject(creature, record.AttachName, 0);
}

// The leave node

void LeaveEffectMonitor::Bind(const PlayFX* played, TypedHandle monitorHandle) {
    record = played;
    monitor = monitorHandle;
}

// Releases the effect before ending the node. OnStop skips a monitor that is already ending, so
// the two paths do not release it twice.
void LeaveEffectMonitor::End() {
    if (EffectMonitor* m = EffectMonitor::Resolve(monitor)) m->Release(0.0f);
    EndNode(this);
}

void LeaveEffectMonitor::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr || g_play.listeners == nullptr) return;
    // The check on list keeps a node that is already subscribed from joining a second time.
    if (msg::ListenerList* listeners = g_play.listeners(creature))
        if (list == nullptr) Subscribe(listeners);
}

void LeaveEffectMonitor::OnExecute(goSoldier* creature) {
    // Polled on each execute, so the node does not linger once its effect has finished by itself.
    if (creature == nullptr || EffectMonitor::Resolve(monitor) == nullptr) End();
}

void LeaveEffectMonitor::OnStop(goSoldier* creature) {
    EffectMonitor* m = EffectMonitor::Resolve(monitor);
    if (m == nullptr || m->TestFlags(kEMF_End) != 0) return;
    const PlayFX copy = ReadRecord(record);
    // Attached, it is left where it is now.
    if (creature != nullptr && (copy.Flags & kFAttached) != 0 && m->Object() != nullptr)
        m->Object()->DetachFromParent();
    m->Release(0.0f);
}

// Matches on effect name and joint name instead of the record's address, so a separate remove
// record can end the effect. Several nodes with the same pair all end. The result is true even
// without a match.
bool LeaveEffectMonitor::OnMessage(const LeaveEffectMonitorMessage& message) {
    const PlayFX sent = ReadRecord(message.record);
    const PlayFX own = ReadRecord(record);
    if (sent.GOName == own.GOName && sent.JointName == own.JointName) End();
    return true;
}

bool LeaveEffectMonitor_Register(const char* name) {
    return ScriptNodeType_Register<LeaveEffectMonitor>(name);
}

// For callers that keep a single word per effect: only the monitor handle survives. False means
// that no effect was spawned, though sounds may still have been posted.
bool fxPlayHandle_PlayIntoWord(uint64_t* word, goGameObject* object, const void* effect, wadContext* owner) {
    fxPlayHandle handle{};
    fxPlayHandle::PlayOnGameObject(&handle, object, static_cast<const PlayFX*>(effect), owner, nullptr);
    *word = handle.monitor;
    return handle.monitor != 0;
}

// A handle rebuilt from the monitor alone is enough, because Stop reads nothing else.
void fxPlayHandle_StopFromWord(uint64_t* word) {
    fxPlayHandle handle{};
    handle.monitor = *word;
    fxPlayHandle::Stop(&handle);
    *word = 0;
}

void EffectPlay_InstallHooks() {
    fxPlayHandle_InstallPlay(&fxPlayHandle_PlayIntoWord);
    fxPlayHandle_InstallStop(&fxPlayHandle_StopFromWord);
}

// Detaches the animation drivers, at most 8 per call, so the effect's animation no longer follows
// the creature.
void AnimDriver_Release(goGameObject* effect) {
    if (effect == nullptr) return;
    goScript* drivers[8];
    int32_t count = 0;
    // Drivers are gathered first because removing a client changes the list this loop walks.
    for (goClient* c = effect->FirstClient(kGoScriptServerId); c != nullptr && count < 8; c = c->objectLink)
        if (static_cast<goScript*>(c)->desc.onUpdate == &AnimDriver_Sync)
            drivers[count++] = static_cast<goScript*>(c);
    for (int32_t i = 0; i < count; ++i) {
        // Cleared first, so a sync that still runs before the queued destruction resolves no
        // creature and returns early.
        drivers[i]->instance = nullptr;
        goGameObject_RemoveClient(effect, drivers[i]);
        if (svrServerBase* server = svrGetServer(kGoScriptServerId)) server->QueueDestroy(drivers[i]);
    }
}

// Shared helpers

bool Go_GetJointTransform(goGameObject* object, uint64_t jointHash, Mat44* out, int32_t* index) {
    *out = Mat44_Identity();
    *index = -1;
    // True does not imply a joint: a null object gives identity and a zero hash gives the object's
    // world matrix, both with index -1. Callers that need a joint must test the index too.
    if (object == nullptr) return true;
    if (jointHash == 0) {
        object->transform.GetWorldMatrix(out);
        return true;
    }
    anmSkeleton* skeleton = object->skeleton;
    if (skeleton == nullptr) return false;
    const int32_t joint = anmSkeleton_FindJointByHash(skeleton, jointHash);
    if (joint < 0 || joint >= anmSkeleton_JointCount(skeleton)) return false;
    // The joint matrices are cached; without this refresh the result could be from an earlier
    // pose.
    if (!anmSkeleton_IsWorldCacheCurrent(skeleton)) anmSkeleton_UpdateWorldMatrices(skeleton, 0, -1);
    anmSkeleton_GetJointWorldMatrix(skeleton, joint, out);
    *index = joint;
    return true;
}

namespace {
Vec4 NormaliseOrKeep(const Vec4& v) {
    const float length2 = Vec4_GetX(Vec4_Dot3(v, v));
    // Written as a negated comparison so that NaN is also returned unchanged, along with vectors
    // too short to divide by.
    if (!(length2 > 1e-30f)) return v;
    // A reciprocal square root refined by one Newton step.
    float r = 1.0f / std::sqrt(length2);
    r = r * (1.5f - 0.5f * length2 * r * r);
    return Vec4_Scale(v, r);
}
} // namespace

// Builds axes with direction as the y row, not z. Direction (0, 1, 0) with reference (0, 0, 1)
// gives x = (1, 0, 0) and z = (0, 0, 1). Direction is not normalised here, so it must already have
// unit length.
void Mat_FromPositionForwardUp(Mat44* out, const Vec4& position, const Vec4& direction, const Vec4& reference,
                               const Vec4& fallback) {
    Vec4 x = NormaliseOrKeep(Vec4_Cross3(direction, reference));
    // After normalising, x has length 1 or practically 0, so 0.5 cleanly separates the two. Zero
    // means the reference is parallel to direction; the fallback must not be parallel as well, or
    // x and z both end up zero.
    if (Vec4_GetX(Vec4_Dot3(x, x)) < 0.5f) x = NormaliseOrKeep(Vec4_Cross3(direction, fallback));
    const Vec4 y = Vec4_Set(Vec4_GetX(direction), Vec4_GetY(direction), Vec4_GetZ(direction), 0.0f);
    const Vec4 z = NormaliseOrKeep(Vec4_Cross3(x, y));
    *out = Mat44_FromRows(Vec4_Set(Vec4_GetX(x), Vec4_GetY(x), Vec4_GetZ(x), 0.0f), y,
                          Vec4_Set(Vec4_GetX(z), Vec4_GetY(z), Vec4_GetZ(z), 0.0f),
                          Vec4_Set(Vec4_GetX(position), Vec4_GetY(position), Vec4_GetZ(position), 1.0f));
}

// The terminator must lie within the first limit bytes, so a text of exactly limit characters is
// refused.
bool EffectRecord_StringReadable(const char* text, size_t limit) {
    const char* readable = ActionRecord_Text(text);
    return readable != nullptr && strnlen(readable, limit) < limit;
}
