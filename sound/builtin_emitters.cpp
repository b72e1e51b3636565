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

#include <new>

namespace sound::wwise {
namespace {

struct BuiltinRecord {
    tSoundEmitter record{};
    dc::ClientBase::ClientParmBase parm;
    bool made = false;
};
BuiltinRecord g_builtin[2];

WwiseEmitter* g_defaultEmitter = nullptr;

WwiseEmitter* g_pooled[kPooledEmitters] = {};
bool g_pooledActive[kPooledEmitters] = {};
InstancePool* g_pooledInstances = nullptr;

uint64_t DefaultEventHash(const char* name) {
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

uint32_t PooledIndexOf(const WwiseEmitter* emitter) {
    for (uint32_t i = 0; i < kPooledEmitters; ++i)
        if (g_pooled[i] == emitter) return i;
    return kPooledEmitters;
}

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

} // namespace

const dc::ClientBase::ClientParmBase* BuiltinEmitterParm(eBuiltinEmitter which) {
    BuiltinRecord& b = g_builtin[which == eBuiltinEmitter::kPooled ? 1 : 0];
    if (!b.made) {
        b.record = tSoundEmitter{};
        b.record.NeverCull = 1;
        const char* name = which == eBuiltinEmitter::kPooled ? "pooled" : "default";
        b.made = dc::InitTypeParm(&b.parm, uint32_t(kSoundServerId) | (2u << 16), name, &b.record,
                                  dc::TypeNumberOf<tSoundEmitter>::value);
        if (!b.made) tb::DebugPrintf("sound: the built-in emitter record '%s' has no schema type\n", name);
    }
    return &b.parm;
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
    if (const SoundEventClient* client = FindEventClient(DefaultEventHash(name), 1))
        g_defaultEmitter->StopEvent(client);
}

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
    Impacts().Reset();
    ScopedHeap outside(nullptr);
    for (uint32_t i = 0; i < kPooledEmitters; ++i) {
        delete g_pooled[i];
        g_pooled[i] = nullptr;
        g_pooledActive[i] = false;
    }
    delete g_pooledInstances;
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

uint32_t FlushPendingEmitters() {
    uint32_t flushed = 0;
    ForEachServerEmitter(GetServer(), [&flushed](WwiseEmitter* e) {
        if (!e->pendingPost) return;
        e->ProcessPendingEvents();
        ++flushed;
    });
    return flushed;
}

} // namespace sound::wwise
