/*
 * Owns the emitters that belong to the sound server rather than to a package: the pooled ones
 * handed to Impacts() through hooks, the music emitter and the ambience beds. Each is built from a
 * record that starts as a copy of kDefaultSoundEmitter, and draws on one of two instance pools,
 * which must be made before its emitters and deleted after them. The default emitter is only
 * borrowed: callers set it, and the post and stop helpers do nothing while it is null.
 * FlushPendingEmitters works across the server's emitters and the user interface one.
 */
#include "sound/builtin_emitters.h"

#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "sound/banks.h"
#include "sound/emitter.h"
#include "sound/graph.h"
#include "sound/impact_emitters.h"
#include "sound/sound_server.h"

#include <cstddef>
#include <iterator>
#include <new>

namespace sound::wwise {

// Built at compile time, so it can be copied during any static initialiser. Fields not set here
// keep what e{} gives them. The parms below point at copies, never at this constant.
constinit const dc::tSoundEmitter kDefaultSoundEmitter = [] {
    dc::tSoundEmitter e{};
    e.Radius = 3.0f;
    e.ObstructionCasts = 3;
    e.ObstructionRate = 4.0f;
    e.ObstructionPriority = 8;
    e.SeperatedChannelsEmittersRadius = 3.0f;
    e.SeperatedChannelCollapseDistanceStart = 10.0f;
    e.SeperatedChannelCollapseDistanceEnd = 15.0f;
    e.CullRadius = 50.0f;
    return e;
}();
// These asserts stop the build when a change to the struct moves one of the named fields or alters
// the total size.
static_assert(sizeof(dc::tSoundEmitter) == 544 && alignof(dc::tSoundEmitter) == 8);
static_assert(offsetof(dc::tSoundEmitter, Radius) == 40 &&
              offsetof(dc::tSoundEmitter, ObstructionCasts) == 44);
static_assert(offsetof(dc::tSoundEmitter, ObstructionRate) == 48 &&
              offsetof(dc::tSoundEmitter, ObstructionPriority) == 52);
static_assert(offsetof(dc::tSoundEmitter, SeperatedChannelsEmittersRadius) == 108 &&
              offsetof(dc::tSoundEmitter, SeperatedChannelCollapseDistanceStart) == 112 &&
              offsetof(dc::tSoundEmitter, SeperatedChannelCollapseDistanceEnd) == 116);
static_assert(offsetof(dc::tSoundEmitter, CullRadius) == 540);

namespace {

// InitTypeParm is given the addresses of both record and parm, so the two sit together in static
// storage and are not moved.
struct BuiltinRecord {
    tSoundEmitter record{};
    dc::ClientBase::ClientParmBase parm;
    bool made = false;
};
BuiltinRecord g_builtin[5];

// Not owned: nothing here deletes it, so whoever set it must set null or another emitter before it
// goes.
WwiseEmitter* g_defaultEmitter = nullptr;

// The music emitter and the beds share one instance pool.
WwiseEmitter* g_music = nullptr;
WwiseEmitter* g_beds[kAmbienceBedEmitters] = {};
InstancePool* g_globalInstances = nullptr;

// Slots are filled by MakePooled and owned here; the active flag of the same index decides whether
// ForEachActivePooledEmitter visits one.
WwiseEmitter* g_pooled[kPooledEmitters] = {};
bool g_pooledActive[kPooledEmitters] = {};
InstancePool* g_pooledInstances = nullptr;

// Null and empty names both give 0, the hash goFindClientByHash answers with null.
uint64_t DefaultEventHash(const char* name) {
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

// Answers kPooledEmitters when the emitter is not in the pool, so callers must test the result
// before indexing with it.
uint32_t PooledIndexOf(const WwiseEmitter* emitter) {
    for (uint32_t i = 0; i < kPooledEmitters; ++i)
        if (g_pooled[i] == emitter) return i;
    return kPooledEmitters;
}

// The create hook. The slot is written only after the allocation succeeds, so a failure leaves it
// null, which the walkers and the destroy loop accept.
WwiseEmitter* MakePooled(void*, uint32_t index) {
    if (index >= kPooledEmitters) return nullptr;
    // Outside every heap: the emitters live as long as the server, not as a package.
    ScopedHeap outside(nullptr);
    auto* e = new (std::nothrow)
        WwiseEmitter(BuiltinEmitterParm(eBuiltinEmitter::kPooled), nullptr, g_pooledInstances);
    if (e == nullptr) return nullptr;
    e->neverCull = true;
    e->noObstruction = true;
    g_pooled[index] = e;
    return e;
}

void ActivatePooled(void*, WwiseEmitter* emitter) {
    const uint32_t i = PooledIndexOf(emitter);
    if (i < kPooledEmitters) g_pooledActive[i] = true;
}

// An inactive emitter is not walked when a graph goes: it keeps no zone of one.
void DeactivatePooled(void*, WwiseEmitter* emitter) {
    const uint32_t i = PooledIndexOf(emitter);
    if (i >= kPooledEmitters) return;
    g_pooledActive[i] = false;
    ResetZoneSearch(emitter);
    DropPortalPath(emitter);
}

// An emitter of the server itself: outside every heap, never culled, casting no rays.
WwiseEmitter* MakeGlobal(eBuiltinEmitter which) {
    ScopedHeap outside(nullptr);
    // Made with the first global emitter and shared by the later ones; after a failed allocation
    // the next call tries again.
    if (g_globalInstances == nullptr) g_globalInstances = new (std::nothrow) InstancePool;
    if (g_globalInstances == nullptr) return nullptr;
    auto* e = new (std::nothrow) WwiseEmitter(BuiltinEmitterParm(which), nullptr, g_globalInstances);
    if (e == nullptr) return nullptr;
    e->neverCull = true;
    e->noObstruction = true;
    return e;
}

// The instances form a ring through the sentinel, so a sentinel whose next is itself means an
// empty list.
bool HasInstances(const WwiseEmitter* e) {
    return e->sentinel.next != &e->sentinel;
}

// Indexed by eBuiltinEmitter, like g_builtin. The assert below compares only the lengths, so a new
// enumerator needs its name at the matching position.
constexpr const char* kBuiltinNames[] = {"default", "pooled", "music", "ambience bed", "static"};
static_assert(std::size(kBuiltinNames) == std::size(g_builtin));
constexpr char kBedVolume[] = "SND_Global_Amb_Bed_Volume_RTPC";

} // namespace

// Fills the entry on first use and again on each call until InitTypeParm succeeds. The parm's
// address is returned even when that fails, unlike DefaultSoundParm, which then answers null.
const dc::ClientBase::ClientParmBase* BuiltinEmitterParm(eBuiltinEmitter which) {
    BuiltinRecord& b = g_builtin[static_cast<uint32_t>(which)];
    if (!b.made) {
        b.record = kDefaultSoundEmitter;
        // The one field that differs from the record DefaultSoundParm uses.
        b.record.NeverCull = 1;
        const char* name = kBuiltinNames[static_cast<uint32_t>(which)];
        b.made = dc::InitTypeParm(&b.parm, uint32_t(kSoundServerId) | (2u << 16), name, &b.record,
                                  dc::TypeNumberOf<tSoundEmitter>::value);
        if (!b.made) tb::DebugPrintf("sound: the built-in emitter record '%s' has no schema type\n", name);
    }
    return &b.parm;
}

const dc::ClientBase::ClientParmBase* DefaultSoundParm() {
    static dc::tSoundEmitter record = kDefaultSoundEmitter;
    static dc::ClientBase::ClientParmBase parm;
    // Retried until the schema tables are there.
    static bool made = false;
    if (!made)
        made = dc::InitTypeParm(&parm, uint32_t(kSoundServerId) | (2u << 16), "default", &record,
                                dc::TypeNumberOf<tSoundEmitter>::value);
    return made ? &parm : nullptr;
}

WwiseEmitter* DefaultEmitter() {
    return g_defaultEmitter;
}

void SetDefaultEmitter(WwiseEmitter* emitter) {
    g_defaultEmitter = emitter;
}

EventInstance* PostOnDefaultEmitter(const SoundEventClient* client) {
    // A client of another kind is not an instance: the caller gets none.
    if (g_defaultEmitter == nullptr || client == nullptr || client->kind != 1) return nullptr;
    return g_defaultEmitter->PostEvent(client, false, 1, 0);
}

EventInstance* PostOnDefaultEmitterByName(const char* name) {
    return PostOnDefaultEmitterByHash(DefaultEventHash(name));
}

EventInstance* PostOnDefaultEmitterByHash(uint64_t hash) {
    if (g_defaultEmitter == nullptr) return nullptr;
    return PostOnDefaultEmitter(FindEventClient(hash, 1));
}

void StopOnDefaultEmitterByName(const char* name) {
    if (g_defaultEmitter == nullptr) return;
    // Looks up kind 1, the play record that posting uses, because StopEvent is given the event
    // that was started, not a stop event.
    if (const SoundEventClient* client = FindEventClient(DefaultEventHash(name), 1))
        g_defaultEmitter->StopEvent(client);
}

// Does nothing while the pool exists. The pool is made before Init receives the hooks, because
// MakePooled passes it to every emitter it builds.
void CreatePooledEmitters() {
    if (g_pooledInstances != nullptr) return;
    {
        ScopedHeap outside(nullptr);
        g_pooledInstances = new InstancePool;
    }
    ImpactEmitterHooks hooks;
    hooks.create = &MakePooled;
    hooks.activate = &ActivatePooled;
    hooks.deactivate = &DeactivatePooled;
    Impacts().Init(hooks);
}

void DestroyPooledEmitters() {
    if (g_pooledInstances == nullptr) return;
    // Reset runs while the emitters still exist; they are deleted next, and the pool they were
    // built with goes last.
    Impacts().Reset();
    ScopedHeap outside(nullptr);
    for (uint32_t i = 0; i < kPooledEmitters; ++i) {
        delete g_pooled[i];
        g_pooled[i] = nullptr;
        g_pooledActive[i] = false;
    }
    delete g_pooledInstances;
    // Null again, so CreatePooledEmitters can build a new set.
    g_pooledInstances = nullptr;
}

WwiseEmitter* PooledEmitter(uint32_t index) {
    return index < kPooledEmitters ? g_pooled[index] : nullptr;
}

bool PooledEmitterActive(uint32_t index) {
    return index < kPooledEmitters && g_pooledActive[index];
}

void ForEachActivePooledEmitter(void (*fn)(WwiseEmitter*, void*), void* user) {
    for (uint32_t i = 0; i < kPooledEmitters; ++i)
        if (g_pooledActive[i] && g_pooled[i] != nullptr) fn(g_pooled[i], user);
}

void CreateMusicEmitter() {
    if (g_music == nullptr) g_music = MakeGlobal(eBuiltinEmitter::kMusic);
}

WwiseEmitter* MusicEmitter() {
    return g_music;
}

bool WwiseEmitter::IsMusicEmitter() const {
    return this == g_music;
}

// Fills only the empty slots, so a repeated call keeps existing beds and retries those whose
// allocation failed.
void CreateAmbienceBedEmitters() {
    for (WwiseEmitter*& bed : g_beds)
        if (bed == nullptr) bed = MakeGlobal(eBuiltinEmitter::kAmbienceBed);
}

WwiseEmitter* AmbienceBedEmitter(uint32_t position) {
    return position < kAmbienceBedEmitters ? g_beds[position] : nullptr;
}

// Sets the volume of the bed that plays the event, or starts the event on the first idle bed. When
// every bed is busy with other events the call does nothing.
void SetAmbienceBedVolume(const SoundEventClient* event, float volume) {
    if (event == nullptr || g_beds[0] == nullptr) return;
    // This pass must cover all beds before the next one starts anything; otherwise an event
    // playing on a later bed would be posted a second time on an earlier idle one.
    for (WwiseEmitter* bed : g_beds) {
        if (bed == nullptr || !bed->IsEventPlaying(event)) continue;
        bed->keptAlive = true;
        bed->SetRTPCByName(kBedVolume, volume);
        return;
    }
    for (WwiseEmitter* bed : g_beds) {
        if (bed == nullptr || HasInstances(bed)) continue;
        (void)bed->PostEvent(event, false, 1, 0);
        // autoStop is set only when a bed is started here, while keptAlive is set again by each
        // later call that finds the event playing.
        bed->autoStop = bed->keptAlive = true;
        bed->SetRTPCByName(kBedVolume, volume);
        return;
    }
}

void StopAmbienceBeds() {
    for (WwiseEmitter* bed : g_beds)
        if (bed != nullptr && HasInstances(bed)) bed->StopAllEvents();
}

// Visits the music emitter and the beds whether or not they play; pooled emitters have their own
// walk.
void ForEachGlobalEmitter(void (*fn)(WwiseEmitter*, void*), void* user) {
    if (g_music != nullptr) fn(g_music, user);
    for (WwiseEmitter* bed : g_beds)
        if (bed != nullptr) fn(bed, user);
}

void DestroyGlobalEmitters() {
    // Same order as for the pooled set: emitters first, then their shared instance pool. The nulls
    // let the create functions start over.
    ScopedHeap outside(nullptr);
    delete g_music;
    g_music = nullptr;
    for (WwiseEmitter*& bed : g_beds) {
        delete bed;
        bed = nullptr;
    }
    delete g_globalInstances;
    g_globalInstances = nullptr;
}

// Answers how many emitters had a pending post, not how many events were posted: one emitter with
// three waiting events counts as 1.
uint32_t FlushPendingEmitters() {
    uint32_t flushed = 0;
    auto flush = [&flushed](WwiseEmitter* e) {
        if (!e->pendingPost) return;
        e->ProcessPendingEvents();
        ++flushed;
    };
    ForEachServerEmitter(GetServer(), [&flush](WwiseEmitter* e) { flush(e); });
    if (WwiseEmitter* ui = UserInterfaceEmitter()) flush(ui);
    return flushed;
}

} // namespace sound::wwise
