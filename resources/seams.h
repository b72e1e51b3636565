// Services of other subsystems that the package server, the loader and the chunk handlers call
// and that do not exist yet. Each is a clearly named stand-in that does nothing and answers the
// neutral value; the owning subsystem replaces it. Listed in resources/README.md.
#pragma once

#include "core/text/guid.h"

#include <cstdint>

class svrContextBase;
class wadContext;
struct svrClient;
struct svrClientParm;
struct WadChunkHeader;

// Renderer: textures, models, level of detail.
/// Offers a streamable texture record to the texture streamer; false: the record stays on its
/// base mips (the caller clears its streamable flag). True (unchanged) while no streamer is installed.
bool renTextureStreamer_AddTextureRecord(svrClientParm* record, bool character, bool raised);
/// Installs the streamer's side (null clears it). Main thread.
void Wad_SetTextureStreamerHook(bool (*addTextureRecord)(svrClientParm* record, bool character, bool raised));
/// What the package layer asks of the model server: a loaded package's model parm prepares
/// its render data (static mesh sets), and a package that goes (or unloads in place) has each
/// of its model parms of kinds 2 and 5 that still exist give back what it holds of the package
/// (a resolved model's buffers; once: the resolved flag goes with them). Null until the server
/// installs them (then nothing).
struct WadModelHooks {
    void (*prepareWadData)(svrClientParm* parm);
    void (*releaseForWad)(svrClientParm* parm, wadContext* wad);
};
/// Installs the hooks (null clears them). Main thread.
void Wad_SetModelHooks(const WadModelHooks* hooks);
/// Through the installed hooks.
void renModel_PrepareWadData(svrClientParm* parm);
void renModel_ReleaseForWad(svrClientParm* parm, wadContext* wad);

// Effects: particles.
void particle_System_RefreshWadParm(svrClientParm* parm);
/// A package that goes has its particle parms give back what they hold outside its heap (their
/// ramp rows among it) and free themselves, through the hook the particle server installs while
/// it exists (then nothing). Called before the package's other renderer records are released.
void particle_ReleaseWadParms(wadContext* wad);
/// Installs the hook (null clears it). Main thread.
void Wad_SetParticleReleaseHook(void (*release)(wadContext* wad));

// Animation: every animation context drops its nodes' references into a package that is being
// deleted (the package's heap zone); nothing until the animation server installs its hook.
void anmContext_DropWadReferences(wadContext* wad, const void* heap);
void Wad_SetAnimationReferenceHook(void (*drop)(wadContext* wad, const void* heap));

// Camera: whether the main view exists and is marked ready; false (no camera).
bool camera_MainViewReady();

// Animation: binds the owner's data animators in the client's channel range to the client's
// values (`bytes` of them) through the binder the animation server installs; false (nothing
// bound) without one.
using dcDataAnimatorBinder = bool (*)(void* owner, uint16_t channelFirst, uint16_t channelCount, void* values,
                                      uint32_t bytes);
void dcClient_SetDataAnimatorBinder(dcDataAnimatorBinder binder);
bool dcClient_BindDataAnimators(void* owner, uint16_t channelFirst, uint16_t channelCount, void* values,
                                uint32_t bytes);

/// What the package layer asks of the texture server: a shared block for a small texture's
/// data (null: the loader takes its heap) and the release of a texture resource's record when
/// its package goes. Null until the server installs them (then none and nothing).
struct WadTextureHooks {
    void* (*sharedTextureMemory)(const WadChunkHeader* header, uint32_t length, uint64_t key);
    void (*releaseTextureParm)(svrClientParm* parm);
};
/// Installs the hooks (null clears them). Main thread.
void Wad_SetTextureHooks(const WadTextureHooks* hooks);
/// Through the installed hooks.
void* renTextureServer_SharedTextureMemory(const WadChunkHeader* header, uint32_t length, uint64_t key);
void renTextureServer_ReleaseTextureParm(svrClientParm* parm);

/// What the package layer asks of level-of-detail streaming: a package whose parm carries an
/// embedded index with bindings is attached to the pack tables while its context is built (the
/// answer, the package's binding table, is kept in the context) and detached when it goes.
/// Null until the renderer installs them (then no table and nothing).
struct WadLodHooks {
    void* (*attachPackage)(wadContext* wad, const uint8_t* index, uint32_t indexSize, uint32_t bindings);
    void (*detachPackage)(wadContext* wad, void* bindings);
};
/// Installs the hooks (null clears them). Main thread, at start-up.
void Wad_SetLodHooks(const WadLodHooks* hooks);
/// Through the installed hooks.
void* renStreamedLodManager_AttachPackage(wadContext* wad, const uint8_t* index, uint32_t indexSize,
                                          uint32_t bindings);
void renStreamedLodManager_DetachPackage(wadContext* wad, void* bindings);

/// What the package layer asks of the post-effect blenders: a package's requests go when it is
/// destroyed or unloaded in place, and the blenders hear when it is set up again. Null until
/// the blenders install them (then nothing).
struct WadBlenderHooks {
    void (*releaseWad)(wadContext* wad);
    void (*setUpWad)(wadContext* wad);
};
/// Installs the hooks (null clears them). Main thread, at start-up.
void Wad_SetBlenderHooks(const WadBlenderHooks* hooks);
/// Through the installed hooks.
void fxBlender_ReleaseWad(wadContext* wad);
void fxBlender_SetUpWad(wadContext* wad);
/// What the package layer asks of the material server: a package's material context (its
/// shared material set), that context's destruction, and the release of the shared instances
/// its material definitions hold. Null until the server installs them (then no context and
/// nothing).
struct WadMaterialHooks {
    svrContextBase* (*newWadContext)(wadContext* wad, const char* baseName);
    void (*destroyWadContext)(wadContext* wad, svrContextBase* materialContext);
    void (*releaseWadHandles)(wadContext* wad);
};
/// Installs the hooks (null clears them). Main thread.
void Wad_SetMaterialHooks(const WadMaterialHooks* hooks);
/// Through the installed hooks.
svrContextBase* renMaterialServer_NewWadContext(wadContext* wad, const char* baseName);
void renMaterialServer_DestroyWadContext(wadContext* wad, svrContextBase* materialContext);
void renMaterialServer_ReleaseWadHandles(wadContext* wad);

/// What the package layer asks of the game-object and physics modules when it finishes a load
/// and answers GUID-path lookups. Every hook is null until its owner installs it; a null hook
/// answers "none" (no path, no object, nothing found).
struct WadObjectHooks {
    /// goClient::GetIdPath: the client's full GUID path.
    bool (*clientIdPath)(svrClient* client, GuidList* out);
    /// The game object that owns a client, or null.
    void* (*clientGameObject)(svrClient* client);
    /// goGameObject::GetGuidPath.
    bool (*objectGuidPath)(void* object, GuidList* out);
    /// The object's flags word (bit 0 active).
    uint32_t (*objectFlags)(void* object);
    /// The object's name (its third character on is hashed for the named-object map).
    const char* (*objectName)(void* object);
    /// goServer_FindObjectsByGuidPath: the package's objects whose GUID path equals `path`;
    /// writes at most `capacity` of them (none with a null `out`) and answers how many there are.
    int32_t (*findObjectsByGuidPath)(wadContext* wad, const GuidList& path, void** out, int32_t capacity);
    /// The collision client sets its linked-shape mask from the wad link dictionaries.
    void (*markLinkedShapes)(void* collisionClient);
    /// The game-object pool of the package's pool id: made when the package context is
    /// initialised, released (or with the in-place flag kept, cursors reset) with it.
    void (*poolCreate)(wadContext* wad);
    void (*poolRelease)(wadContext* wad);
    /// The package's spawn pools drain and go (before its contexts are released).
    void (*spawnPoolsClear)(wadContext* wad);
};
/// Installs the hooks (null clears them). Main thread, at start-up.
void Wad_SetObjectHooks(const WadObjectHooks* hooks);
const WadObjectHooks& Wad_GetObjectHooks();
