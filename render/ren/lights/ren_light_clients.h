// The light server's clients: one per light-like component of a package (client kinds 5-8:
// fog density map, GI volume, light, mirror shadow region), each the data-component client of
// its schema type, and the context that makes them. Activation takes a light's or a GI
// volume's GPU slots and deactivation frees them; a re-activated client gets new ones. Main
// thread.
//
//   svrClientParm* parm = context->CreateClientParm(header, record);   // null: not kinds 5-8
//   svrClientList* client = context->AddClientToContext(parm, owner);
#pragma once

#include "framework/schema/schema_types.h"
#include "framework/server/svr_context.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_texture.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

struct MemPool;

enum eRenLightClientKind : uint8_t {
    kRenLightKindFogDensityMap = 5,
    kRenLightKindGIVolume = 6,
    kRenLightKindLight = 7,
    kRenLightKindMirrorShadowRegion = 8,
};
constexpr uint8_t kRenLightServerId = 9;

/// The kind of a client parm or client the light server handles, or 0.
uint8_t renLightClientKind(const svrClientType* object);

class SmLightClient : public dc::Client<dc::tTbLight> {
public:
    SmLightClient(const ClientParmBase* parm, goGameObject* owner);
    ~SmLightClient() override;

    uint16_t secondarySlot = 0xFFFF;
    uint16_t primarySlot = 0xFFFF;
    float intensityScale = 1.0f;
    const void* projectorTexture = nullptr;
    uint8_t captureRequested = 0;
    uint8_t capturedOnce = 0;
    const void* captureTexture = nullptr; // the CaptureFilenameTex and CaptureFilenameHtile resources
    const void* captureTiles = nullptr;
    void* depthBuffer = nullptr; // ShadowResolution^2 x 4 bytes, zeroed
    void* tileBuffer = nullptr;  // (ShadowResolution / 8)^2 x 4 bytes, zeroed
    // The static shadow: an R32f texture over the depth buffer and a buffer of 4-byte tiles,
    // each with shader-resource and unordered-access views, so one record serves as both the
    // sampled and the writable form. Made only with a device.
    DxTexture staticTexture{};
    DxBuffer staticTiles{};
    bool staticTextureMade = false;
    bool staticTilesMade = false;

    MemPool* pool = nullptr; // the context's pool the client was carved from; null: the heap

    const DxTexture* StaticTexture() const { return staticTextureMade ? &staticTexture : nullptr; }
    const DxBuffer* StaticTiles() const { return staticTilesMade ? &staticTiles : nullptr; }
};

class GIVolumeClient : public dc::Client<dc::tGIVolume> {
public:
    GIVolumeClient(const ClientParmBase* parm, goGameObject* owner);

    uint16_t primarySlot = 0xFFFF;
    uint16_t compressed = 1;
    const void* index = nullptr;
    const void* sh[4] = {};
};

class MirrorShadowRegionClient : public dc::Client<dc::tMirrorShadowRegion> {
public:
    MirrorShadowRegionClient(const ClientParmBase* parm, goGameObject* owner);

    float worldToBox[16] = {};
    const void* shadow = nullptr;
};

class VolumetricFogDensityMapClient : public dc::Client<dc::tVolumetricFogDensityMap> {
public:
    VolumetricFogDensityMapClient(const ClientParmBase* parm, goGameObject* owner);

    float phase = 0.0f;
    const void* density = nullptr;
    const void* flowMap = nullptr;
};

/// The GI volume's resource names from its GUID: the low 32 bits of the case-insensitive
/// 64-bit name hash of the GUID's text, in upper-case hex without leading zeros, then "IND" or
/// "SH0".."SH3" (`which` 0 index, 1-4 the coefficients). `out` holds 16 bytes.
void renGIVolumeResourceName(char out[16], const Guid& guid, int32_t which);

/// The GPU texture drawing uses for a texture resource handle (its record's bound texture);
/// null for null or what is not a texture record.
const DxTexture* renLightServer_TextureView(const void* resource);

/// The client's world matrix (16 floats) from its transform node.
void renLightClient_WorldMatrix(dc::ClientBase* client, float out[16]);
/// The client's attachment matrix (16 floats): its own offset (its local and node matrices),
/// then the model-space matrix of the owner's joint it hangs from, then the local placements
/// up the owner's parent chain (none for an owner without a parent).
void renLightClient_AttachmentMatrix(dc::ClientBase* client, float out[16]);

class renLightServerContext final : public svrContext<svrListContainer> {
public:
    explicit renLightServerContext(const svrMultiClientParm* parm) : svrContext<svrListContainer>(parm) {}
    ~renLightServerContext() override;

    void UpdateClient(svrClientList*, void*) override {}
    /// Kinds 5-8 through the data components' record reading; other kinds null.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    bool CanDeactivateClient(svrClientList* client) override;
    bool CanActivateClient(svrClientList* client) override;
    /// Lights come from the context's pool while it has one, else from the heap; a pool its
    /// package no longer lists (an in-place unload destroyed it) is taken again from the package.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    /// Withdraws the client's pending texture references, then destroys it.
    void DestroyClient(svrClientList* client) override;

    /// The package's pool of light-client blocks (32 a chunk, listed under server 9); null
    /// until the server's InitContext finds or makes it, or without a package.
    MemPool* clientPool = nullptr;
};

/// The light-client pool of `package`: the one it lists under server 9 with blocks that hold a
/// light, else a new one of 32 blocks a chunk in its heap; null without a package or memory.
MemPool* renLightClientPool_ForPackage(wadContext* package);
/// Whether `package` still lists `pool` under server 9.
bool renLightClientPool_Listed(const wadContext* package, const MemPool* pool);

/// Set by every activation and deactivation of a light client; the server's next update
/// rebuilds its lists and clears it.
bool& renLightServer_ListsDirty();
