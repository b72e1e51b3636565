/*
 * Forwards calls to functions that other code installs at run time, so the callers need not link
 * against the subsystems behind them. Each setter fills a file-local slot, and the matching call
 * tests the slot before using it. While a slot is empty the call does nothing or gives a fixed
 * answer, which differs from call to call. Hook tables are copied in whole. The slots are plain
 * globals without a lock.
 */
#include "resources/seams.h"

namespace {
using AddTextureRecordHook = bool (*)(svrClientParm*, bool, bool);
// Being constinit, the slot is null before any dynamic initialization runs, so a setter called
// from a static constructor is not overwritten later.
constinit AddTextureRecordHook g_addTextureRecord = nullptr;
} // namespace

void Wad_SetTextureStreamerHook(bool (*addTextureRecord)(svrClientParm*, bool, bool)) {
    g_addTextureRecord = addTextureRecord;
}

// Without a hook the answer is true, so a caller sees success although nothing was recorded.
bool renTextureStreamer_AddTextureRecord(svrClientParm* record, bool character, bool raised) {
    return g_addTextureRecord != nullptr ? g_addTextureRecord(record, character, raised) : true;
}

namespace {
constinit WadModelHooks g_modelHooks{};
} // namespace

void Wad_SetModelHooks(const WadModelHooks* hooks) {
    // The table is copied, so the caller's may go away afterwards. Null puts the empty table back.
    g_modelHooks = hooks != nullptr ? *hooks : WadModelHooks{};
}
void renModel_PrepareWadData(svrClientParm* parm) {
    if (g_modelHooks.prepareWadData != nullptr) g_modelHooks.prepareWadData(parm);
}
void renModel_ReleaseForWad(svrClientParm* parm, wadContext* wad) {
    if (g_modelHooks.releaseForWad != nullptr) g_modelHooks.releaseForWad(parm, wad);
}

// Has no hook slot; the call has no effect.
void particle_System_RefreshWadParm(svrClientParm*) {}

namespace {
using ParticleReleaseHook = void (*)(wadContext*);
constinit ParticleReleaseHook g_particleRelease = nullptr;
} // namespace

// Null takes the hook out again, and particle_ReleaseWadParms then does nothing.
void Wad_SetParticleReleaseHook(void (*release)(wadContext* wad)) {
    g_particleRelease = release;
}

void particle_ReleaseWadParms(wadContext* wad) {
    if (g_particleRelease != nullptr) g_particleRelease(wad);
}

namespace {
using DropAnimationReferences = void (*)(wadContext*, const void*);
constinit DropAnimationReferences g_dropAnimationReferences = nullptr;
} // namespace

void Wad_SetAnimationReferenceHook(void (*drop)(wadContext*, const void*)) {
    g_dropAnimationReferences = drop;
}

// Both arguments are passed on unread; heap is only an address here.
void anmContext_DropWadReferences(wadContext* wad, const void* heap) {
    if (g_dropAnimationReferences != nullptr) g_dropAnimationReferences(wad, heap);
}

// A constant answer: no setter changes it, so code that waits for true does not go on.
bool camera_MainViewReady() {
    return false;
}

namespace {
constinit dcDataAnimatorBinder g_dataAnimatorBinder = nullptr;
} // namespace

void dcClient_SetDataAnimatorBinder(dcDataAnimatorBinder binder) {
    g_dataAnimatorBinder = binder;
}

bool dcClient_BindDataAnimators(void* owner, uint16_t channelFirst, uint16_t channelCount, void* values,
                                uint32_t bytes) {
    // False means either that no binder is set or that the binder refused; the caller cannot tell
    // which.
    return g_dataAnimatorBinder != nullptr &&
           g_dataAnimatorBinder(owner, channelFirst, channelCount, values, bytes);
}

namespace {
// One table per subsystem, so setting or clearing one leaves the others as they are.
constinit WadObjectHooks g_hooks{};
constinit WadTextureHooks g_textureHooks{};
constinit WadBlenderHooks g_blenderHooks{};
constinit WadLodHooks g_lodHooks{};
constinit WadMaterialHooks g_materialHooks{};
} // namespace

void Wad_SetBlenderHooks(const WadBlenderHooks* hooks) {
    // Replaces the whole table and merges nothing. If the new one fills only releaseWad, an
    // earlier setUpWad is gone and fxBlender_SetUpWad does nothing.
    g_blenderHooks = hooks != nullptr ? *hooks : WadBlenderHooks{};
}

void fxBlender_ReleaseWad(wadContext* wad) {
    if (g_blenderHooks.releaseWad != nullptr) g_blenderHooks.releaseWad(wad);
}

void fxBlender_SetUpWad(wadContext* wad) {
    if (g_blenderHooks.setUpWad != nullptr) g_blenderHooks.setUpWad(wad);
}

void Wad_SetLodHooks(const WadLodHooks* hooks) {
    g_lodHooks = hooks != nullptr ? *hooks : WadLodHooks{};
}

// Null when no hook is set. A pointer from the hook is not kept here; the caller holds it and
// hands it to renStreamedLodManager_DetachPackage.
void* renStreamedLodManager_AttachPackage(wadContext* wad, const uint8_t* index, uint32_t indexSize,
                                          uint32_t bindings) {
    return g_lodHooks.attachPackage != nullptr ? g_lodHooks.attachPackage(wad, index, indexSize, bindings)
                                               : nullptr;
}

// Bindings are not checked, so a null from an attach without a hook reaches a detach hook
// installed since.
void renStreamedLodManager_DetachPackage(wadContext* wad, void* bindings) {
    if (g_lodHooks.detachPackage != nullptr) g_lodHooks.detachPackage(wad, bindings);
}

void Wad_SetMaterialHooks(const WadMaterialHooks* hooks) {
    g_materialHooks = hooks != nullptr ? *hooks : WadMaterialHooks{};
}

// Without a hook there is no material context and the caller gets null.
svrContextBase* renMaterialServer_NewWadContext(wadContext* wad, const char* baseName) {
    return g_materialHooks.newWadContext != nullptr ? g_materialHooks.newWadContext(wad, baseName) : nullptr;
}

void renMaterialServer_DestroyWadContext(wadContext* wad, svrContextBase* materialContext) {
    if (g_materialHooks.destroyWadContext != nullptr) g_materialHooks.destroyWadContext(wad, materialContext);
}

void renMaterialServer_ReleaseWadHandles(wadContext* wad) {
    if (g_materialHooks.releaseWadHandles != nullptr) g_materialHooks.releaseWadHandles(wad);
}

void Wad_SetTextureHooks(const WadTextureHooks* hooks) {
    g_textureHooks = hooks != nullptr ? *hooks : WadTextureHooks{};
}

// Null without a hook, so a caller must be ready to get no shared memory.
void* renTextureServer_SharedTextureMemory(const WadChunkHeader* header, uint32_t length, uint64_t key) {
    return g_textureHooks.sharedTextureMemory != nullptr
               ? g_textureHooks.sharedTextureMemory(header, length, key)
               : nullptr;
}

void renTextureServer_ReleaseTextureParm(svrClientParm* parm) {
    if (g_textureHooks.releaseTextureParm != nullptr) g_textureHooks.releaseTextureParm(parm);
}

void Wad_SetObjectHooks(const WadObjectHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : WadObjectHooks{};
}

// Hands out the live table instead of forwarding, so the caller has to test each hook for null
// itself. A later Wad_SetObjectHooks shows through a reference already held.
const WadObjectHooks& Wad_GetObjectHooks() {
    return g_hooks;
}
