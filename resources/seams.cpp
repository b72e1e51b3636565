#include "resources/seams.h"

bool renTextureStreamer_AddTextureRecord(svrClientParm*, bool, bool) {
    return true;
}
void renModel_PrepareWadData(svrClientParm*) {}
void renModel_ReleaseForWad(svrClientParm*, wadContext*) {}
void renStreamedLodManager_AttachPackage(wadContext*, const void*) {}
void renStreamedLodManager_DetachPackage(wadContext*) {}

void particle_System_RefreshWadParm(svrClientParm*) {}
void particle_System_ReleaseWadData(svrClientParm*) {}
void fxBlender_ReleaseWad(wadContext*) {}
void fxBlender_SetUpWad(wadContext*) {}

void anmContext_DropWadReferences(wadContext*, const void*) {}

bool camera_MainViewReady() {
    return false;
}

bool dcClient_BindDataAnimators(svrClient*, void*, uint16_t, uint16_t) {
    return false;
}

namespace {
constinit WadObjectHooks g_hooks{};
constinit WadTextureHooks g_textureHooks{};
constinit WadMaterialHooks g_materialHooks{};
} // namespace

void Wad_SetMaterialHooks(const WadMaterialHooks* hooks) {
    g_materialHooks = hooks != nullptr ? *hooks : WadMaterialHooks{};
}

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

void* renTextureServer_SharedTextureMemory(const WadChunkHeader* header, uint32_t length, uint64_t key) {
    return g_textureHooks.sharedTextureMemory != nullptr ? g_textureHooks.sharedTextureMemory(header, length, key)
                                                         : nullptr;
}

void renTextureServer_ReleaseTextureParm(svrClientParm* parm) {
    if (g_textureHooks.releaseTextureParm != nullptr) g_textureHooks.releaseTextureParm(parm);
}

void Wad_SetObjectHooks(const WadObjectHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : WadObjectHooks{};
}

const WadObjectHooks& Wad_GetObjectHooks() {
    return g_hooks;
}
