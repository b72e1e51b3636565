/*
 * Turns package records of four light-like kinds into clients, gives them GPU slots while they are
 * active, and takes them down again. A record passes through CreateClientParm, which checks its
 * schema type and size, then through CreateClient, whose constructors look up or request the
 * resources, and then through CanActivateClient. Teardown runs the other way: slots are freed in
 * CanDeactivateClient, then DestroyClient withdraws texture requests and returns the memory to
 * where it came from. Activation and deactivation share one dirty flag that tells the server its
 * lists are stale.
 */
#include "render/ren/lights/ren_light_clients.h"

#include "core/math/mat44.h"
#include "core/memory/global_operators.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"
#include "render/dx11/dx_device.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/lights/ren_light_records.h"
#include "render/ren/lights/ren_light_references.h"
#include "render/textures/texture_server.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace renlightclients {

// Starts set, so a reader that rebuilds on this flag does so once even before the first
// activation.
bool g_listsDirty = true;

// Null and empty names stop here with null, so callers can pass optional schema strings as they
// are.
const void* Lookup(const char* name) {
    return name && name[0] ? wadLookupByName(name) : nullptr;
}

template <class T> int32_t TypeOf() {
    return dc::TypeNumberOf<T>::value;
}

// Gives -1 for a kind outside the four. CreateClientParm uses the result as an index into the type
// table, so it must reject kind 0 before it gets that far.
int32_t TypeOfKind(uint8_t kind) {
    switch (kind) {
    case kRenLightKindFogDensityMap:
        return TypeOf<dc::tVolumetricFogDensityMap>();
    case kRenLightKindGIVolume:
        return TypeOf<dc::tGIVolume>();
    case kRenLightKindLight:
        return TypeOf<dc::tTbLight>();
    case kRenLightKindMirrorShadowRegion:
        return TypeOf<dc::tMirrorShadowRegion>();
    default:
        return -1;
    }
}

// A light's parm carries one more word, cleared.
struct LightParm : dc::ClientBase::ClientParmBase {
    uint64_t extra = 0;
};

} // namespace renlightclients

bool& renLightServer_ListsDirty() {
    return renlightclients::g_listsDirty;
}

// The range test relies on the four kind values being consecutive: 5 and 8 pass, 4 and 9 give 0.
// Null also gives 0, so callers can use this one result as both their null check and their kind
// check.
uint8_t renLightClientKind(const svrClientType* object) {
    if (!object) return 0;
    const uint8_t kind = object->Kind();
    return kind >= kRenLightKindFogDensityMap && kind <= kRenLightKindMirrorShadowRegion ? kind : 0;
}

// At most 8 hex digits, 3 suffix letters and the terminator are written, 12 bytes of the 16. A
// hash whose low half is 0x00AB12CD gives "AB12CDSH0" for `which` 1. An index outside 0 to 4 falls
// back to the "IND" name.
void renGIVolumeResourceName(char out[16], const Guid& guid, int32_t which) {
    char text[kGuidTextSize];
    guid.ToString(text);
    const auto hash = static_cast<uint32_t>(StringHash64NoCase(text));
    static const char* const kSuffix[5] = {"IND", "SH0", "SH1", "SH2", "SH3"};
    std::snprintf(out, 16, "%X%s", hash, kSuffix[which >= 0 && which < 5 ? which : 0]);
}

// The result points into the texture record itself, so it must not be kept longer than the record.
const DxTexture* renLightServer_TextureView(const void* resource) {
    const renTexture* record = renTexture_FromParm(static_cast<const svrClientParm*>(resource));
    return record ? &record->bound : nullptr;
}

void renLightClient_WorldMatrix(dc::ClientBase* client, float out[16]) {
    Mat44 world;
    client->transform.GetWorldMatrix(&world);
    std::memcpy(out, &world, 64);
}

// Mul takes its output as the middle argument and applies the left matrix first, so the chain
// grows from the client's own offset outward. Several calls write over their own left operand,
// which Mul has to allow.
void renLightClient_AttachmentMatrix(dc::ClientBase* client, float out[16]) {
    const goTransform& transform = client->transform;
    Mat44 m;
    Mat44::Mul(transform.local, m, transform.node.local);
    goGameObject* owner = client->owner;
    if (owner) {
        if (transform.node.kind == kTransformParentObject && transform.node.joint >= 0 && owner->skeleton) {
            // The joint matrix is in world space. Multiplying by the inverse of the owner's model
            // matrix removes the owner's placement, which the parent loop below then adds again in
            // local form.
            Mat44 joint, root, inverse, model;
            anmSkeleton_GetJointWorldMatrix(owner->skeleton, transform.node.joint, &joint);
            owner->GetModelWorldMatrix(&root, true);
            Mat44_InverseAffine(&inverse, root);
            Mat44::Mul(joint, model, inverse);
            Mat44::Mul(m, m, model);
        }
        // The loop ends at the object without a parent and leaves that one's placement out. For an
        // owner A under B under C, the matrices of A and then B are applied, but not those of C.
        for (goGameObject* o = owner; o->Parent(); o = o->Parent()) {
            Mat44 local;
            Mat44::Mul(o->transform.local, local, o->transform.node.local);
            Mat44::Mul(m, m, local);
        }
    }
    std::memcpy(out, &m, 64);
}

SmLightClient::SmLightClient(const ClientParmBase* parm, goGameObject* owner)
    : dc::Client<dc::tTbLight>(parm, owner) {
    const dc::tTbLight* d = data;
    // Without data the members keep their initial values: null pointers and false made flags,
    // which the destructor then reads.
    if (!d) return;
    if (d->StaticShadow) {
        // The two capture files are used as a pair: if either name is missing, neither is looked
        // up.
        if (d->CaptureFilenameTex && d->CaptureFilenameTex[0] && d->CaptureFilenameHtile &&
            d->CaptureFilenameHtile[0]) {
            captureTexture = renlightclients::Lookup(d->CaptureFilenameTex);
            captureTiles = renlightclients::Lookup(d->CaptureFilenameHtile);
        }
        // Package data sizes the buffers: a resolution outside 1..8192 gets none.
        const int32_t size = d->ShadowResolution;
        // The upper bound also keeps the later casts in range: 8192 fits the 16-bit width, and its
        // tile buffer of 1024 x 1024 x 4 bytes fits the 32-bit size.
        if (size > 0 && size <= 8192) {
            // The operands are widened before multiplying, as large sizes come near the 32-bit
            // limits. A resolution of 1024 gives 4,194,304 depth bytes and 128 x 128 x 4 = 65,536
            // tile bytes.
            const size_t depthBytes = size_t(size) * size_t(size) * 4;
            const size_t tileBytes = size_t(size / 8) * size_t(size / 8) * 4;
            depthBuffer = Mem_GlobalAlloc(depthBytes, 256);
            if (depthBuffer) std::memset(depthBuffer, 0, depthBytes);
            // A resolution of 1 to 7 divides down to zero tiles, so such a light has a depth
            // buffer but no tile buffer.
            if (tileBytes > 0) {
                tileBuffer = Mem_GlobalAlloc(tileBytes, 4);
                if (tileBuffer) std::memset(tileBuffer, 0, tileBytes);
            }
            // Without a device the CPU buffers still exist but the made flags stay false, so
            // StaticTexture() and StaticTiles() return null.
            if (DxIsInitialized()) {
                if (depthBuffer) {
                    staticTexture.dimension = 1;
                    staticTexture.format = kPixelR32f;
                    staticTexture.usage = kDxTexUsageGpu;
                    staticTexture.width = staticTexture.height = static_cast<uint16_t>(size);
                    staticTexture.arraySize = 1;
                    staticTexture.mipCount = 1;
                    staticTexture.flags = kDxTexUnorderedAccess;
                    staticTextureMade =
                        DxTexture::Create2D(&staticTexture, nullptr, 0, depthBuffer, depthBytes);
                }
                if (tileBuffer) {
                    staticTiles.source = tileBuffer;
                    staticTiles.size = static_cast<int32_t>(tileBytes);
                    staticTiles.stride = 4;
                    staticTiles.format = kPixelNone;
                    staticTiles.usage = kDxBufUsageGpu;
                    staticTiles.kind = kDxBufKindReadWrite;
                    staticTilesMade = DxBuffer::CreateAsync(&staticTiles, nullptr, 0);
                }
            }
        } else {
            tb::DebugPrintf(
                "SmLightClient '%s': static shadow resolution %d is outside 1..8192; no buffers\n",
                name ? name : "", size);
        }
    }
    // This runs for lights with and without a static shadow. The address of the member is handed
    // over and may stay registered until DestroyClient withdraws it, so the object must not be
    // moved or freed by another route.
    renLightServer_ResolveTextureName(&projectorTexture, d->ProjectorTextureFilename);
}

SmLightClient::~SmLightClient() {
    // The GPU objects were created from the two CPU blocks, so they are released before those
    // blocks are freed. The flags keep Release away from records that were not created.
    if (staticTextureMade) DxTexture::Release(&staticTexture);
    if (staticTilesMade) DxBuffer::Release(&staticTiles);
    Mem_GlobalFree(depthBuffer);
    Mem_GlobalFree(tileBuffer);
}

GIVolumeClient::GIVolumeClient(const ClientParmBase* parm, goGameObject* owner)
    : dc::Client<dc::tGIVolume>(parm, owner) {
    // The names come from the parm's GUID and not from the schema data, so the lookups work even
    // when `data` is null.
    char resource[16];
    renGIVolumeResourceName(resource, parm->guid, 0);
    index = renlightclients::Lookup(resource);
    for (int32_t i = 0; i < 4; ++i) {
        // Name index 0 is the index resource, so the coefficients are shifted by one: sh[0] takes
        // name 1, "SH0", and sh[3] takes name 4, "SH3".
        renGIVolumeResourceName(resource, parm->guid, i + 1);
        sh[i] = renlightclients::Lookup(resource);
    }
    // Missing data counts as compressed; only an explicit disableCompression clears the value.
    compressed = data && data->disableCompression ? 0 : 1;
}

MirrorShadowRegionClient::MirrorShadowRegionClient(const ClientParmBase* parm, goGameObject* owner)
    : dc::Client<dc::tMirrorShadowRegion>(parm, owner) {
    if (data) shadow = renlightclients::Lookup(data->Filename);
    // The matrix is taken once, from the transform the base constructor set up. It is computed
    // even without data, when `shadow` stays null.
    float world[16];
    renLightClient_WorldMatrix(this, world);
    renMirrorRegionWorldToBox(worldToBox, world);
}

VolumetricFogDensityMapClient::VolumetricFogDensityMapClient(const ClientParmBase* parm, goGameObject* owner)
    : dc::Client<dc::tVolumetricFogDensityMap>(parm, owner) {
    if (!data) return;
    renLightServer_ResolveTextureName(&density, data->Filename);
    // The flow map is optional: with a null or empty name nothing is requested and flowMap stays
    // null.
    if (data->FlowMapName && data->FlowMapName[0])
        renLightServer_ResolveTextureName(&flowMap, data->FlowMapName);
}

renLightServerContext::~renLightServerContext() = default;

// The pool is compared by address and not read, so the question can be asked about a pool that has
// already been destroyed. The loop's second bound covers a count larger than the local array.
bool renLightClientPool_Listed(const wadContext* package, const MemPool* pool) {
    if (!package || !pool) return false;
    constexpr int32_t kListed = 8;
    MemPool* listed[kListed];
    const int32_t count = package->TrackedPools(kRenLightServerId, listed, kListed);
    for (int32_t i = 0; i < count && i < kListed; ++i)
        if (listed[i] == pool) return true;
    return false;
}

// Takes the first listed pool whose blocks are large enough, so contexts of one package can share
// it. The size test matters because CreateClient constructs an SmLightClient straight into a
// block.
MemPool* renLightClientPool_ForPackage(wadContext* package) {
    if (!package) return nullptr;
    constexpr int32_t kListed = 8;
    MemPool* listed[kListed];
    const int32_t count = package->TrackedPools(kRenLightServerId, listed, kListed);
    for (int32_t i = 0; i < count && i < kListed; ++i)
        if (listed[i] && listed[i]->blockSize >= sizeof(SmLightClient)) return listed[i];
    return package->AllocTracked(kRenLightServerId, sizeof(SmLightClient), 16, 32);
}

svrClientParm* renLightServerContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    const uint8_t kind = renLightClientKind(record);
    if (kind == 0 || !chunkHeader) return nullptr;
    void* memory = Mem_GlobalAlloc(sizeof(renlightclients::LightParm), 16);
    if (!memory) return nullptr;
    auto* parm = new (memory) renlightclients::LightParm;
    const bool made = dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(chunkHeader), record);
    // The record must hold the kind's type, whole: the clients read every field.
    if (!made || int32_t(parm->typeIndex) != renlightclients::TypeOfKind(kind) || !parm->defaultData ||
        parm->dataSize < uint32_t(dc::g_TypeTable[renlightclients::TypeOfKind(kind)].size)) {
        if (made)
            tb::DebugPrintf("renLightServer: a kind-%u record holds schema type %u\n", kind, parm->typeIndex);
        // The parm's contents are released first, then the object is destroyed, then its memory is
        // freed. The destructor is called by hand because the object was placed in Mem_GlobalAlloc
        // memory, which a plain delete would not match.
        dc::ReleaseClientParm(parm);
        parm->renlightclients::LightParm::~LightParm();
        Mem_GlobalFree(parm);
        return nullptr;
    }
    return parm;
}

void renLightServerContext::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    // The kind test also guards the downcast: parms of these kinds are the ones CreateClientParm
    // built as LightParm.
    if (!clientParm || renLightClientKind(clientParm) == 0) return;
    auto* parm =
        static_cast<renlightclients::LightParm*>(static_cast<dc::ClientBase::ClientParmBase*>(clientParm));
    dc::ReleaseClientParm(parm);
    parm->renlightclients::LightParm::~LightParm();
    Mem_GlobalFree(parm);
}

svrClientList* renLightServerContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    const auto* parm = static_cast<const dc::ClientBase::ClientParmBase*>(clientParm);
    auto* object = static_cast<goGameObject*>(owner);
    const uint8_t kind = renLightClientKind(clientParm);
    // A null parm has kind 0, so the test order keeps the later reads of `parm` from running on
    // null.
    if (kind == 0 || int32_t(parm->typeIndex) != renlightclients::TypeOfKind(kind) || !parm->defaultData)
        return nullptr;
    switch (kind) {
    case kRenLightKindFogDensityMap:
        return new (std::nothrow) VolumetricFogDensityMapClient(parm, object);
    case kRenLightKindGIVolume:
        return new (std::nothrow) GIVolumeClient(parm, object);
    case kRenLightKindLight: {
        // An in-place unload destroys the package's pools but keeps this context: a pool the
        // package no longer lists is gone, and the package gives a new one.
        if (clientPool && !renLightClientPool_Listed(static_cast<wadContext*>(ownerPackage), clientPool))
            clientPool = renLightClientPool_ForPackage(static_cast<wadContext*>(ownerPackage));
        if (clientPool) {
            if (void* block = Mem_PoolAlloc(clientPool)) {
                auto* light = new (block) SmLightClient(parm, object);
                // Set after construction, because the member's initialiser would clear it. It
                // records the block's own pool, so DestroyClient returns it there even if the
                // context has since switched to another.
                light->pool = clientPool;
                return light;
            }
        }
        // Reached without a pool or when the pool has no block to give. `pool` stays null, which
        // makes DestroyClient use delete.
        return new (std::nothrow) SmLightClient(parm, object);
    }
    default:
        return new (std::nothrow) MirrorShadowRegionClient(parm, object);
    }
}

void renLightServerContext::DestroyClient(svrClientList* client) {
    if (!client) return;
    switch (renLightClientKind(client)) {
    case kRenLightKindFogDensityMap: {
        auto* fog = static_cast<VolumetricFogDensityMapClient*>(client);
        // Must come before the delete: a request still pending would otherwise write its result
        // into freed memory. The byte range covers both density and flowMap.
        renLightServer_RemoveCrtReferencesIn(fog, sizeof *fog);
        delete fog;
        return;
    }
    case kRenLightKindGIVolume:
        delete static_cast<GIVolumeClient*>(client);
        return;
    case kRenLightKindLight: {
        auto* light = static_cast<SmLightClient*>(client);
        renLightServer_RemoveCrtReferencesIn(light, sizeof *light);
        // The pool pointer is read out before the destructor ends the object's life, since the
        // free call still needs it.
        if (MemPool* pool = light->pool) {
            light->~SmLightClient();
            Mem_PoolFree(pool, light);
        } else {
            delete light;
        }
        return;
    }
    case kRenLightKindMirrorShadowRegion:
        delete static_cast<MirrorShadowRegionClient*>(client);
        return;
    default:
        return;
    }
}

// Despite its name this does the activation work, and it returns true in all cases. Fog maps and
// mirror regions take no slot but still mark the lists dirty.
bool renLightServerContext::CanActivateClient(svrClientList* client) {
    switch (renLightClientKind(client)) {
    case kRenLightKindGIVolume: {
        auto* volume = static_cast<GIVolumeClient*>(client);
        volume->primarySlot = renGpuSlotTable::AllocPrimarySlot();
        float world[16];
        renLightClient_WorldMatrix(volume, world);
        // The box is published under the slot just taken, so allocation has to come first. The
        // matrix is the one at activation time.
        renPublishGIVolumeBox(volume->primarySlot, world);
        break;
    }
    case kRenLightKindLight: {
        auto* light = static_cast<SmLightClient*>(client);
        light->secondarySlot = renGpuSlotTable::AllocSecondarySlot();
        light->primarySlot = renGpuSlotTable::AllocPrimarySlot();
        break;
    }
    default:
        break;
    }
    renlightclients::g_listsDirty = true;
    return true;
}

// Expects a client that CanActivateClient has served, since the slot numbers are freed as they
// stand.
bool renLightServerContext::CanDeactivateClient(svrClientList* client) {
    switch (renLightClientKind(client)) {
    case kRenLightKindGIVolume: {
        auto* volume = static_cast<GIVolumeClient*>(client);
        renGpuSlotTable::FreePrimarySlot(volume->primarySlot);
        volume->primarySlot = 0xFFFF;
        break;
    }
    case kRenLightKindLight: {
        auto* light = static_cast<SmLightClient*>(client);
        renGpuSlotTable::FreeSecondarySlot(light->secondarySlot);
        renGpuSlotTable::FreePrimarySlot(light->primarySlot);
        // Back to the initial "no slot" value, so a stale number cannot point at a slot since
        // given to another client.
        light->secondarySlot = light->primarySlot = 0xFFFF;
        break;
    }
    default:
        break;
    }
    renlightclients::g_listsDirty = true;
    return true;
}
