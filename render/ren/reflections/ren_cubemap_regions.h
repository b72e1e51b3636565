// The cubemap-region server (server 20): a context per package and level, and a client per
// `tCubemapRegion` record. While a region is active it holds one slot of the GPU slot table:
// a box in the primary list, a sphere in the secondary list, and writes its world volume there
// each update. The reflection candidates are
// collected from the active regions by category. Main thread.
//
//   svrServerBase* server = cubemapRegion_CreateServer();   // registered under id 20
//   int32_t n = kCapacity;
//   cubemapRegion_Collect(context, &n, clients, renCubemapCategoryMask(0));
#pragma once

#include "core/math/mat44.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

namespace cubemapRegion {

constexpr uint8_t kServerId = 20;
constexpr int16_t kNoSlot = -1;
/// Deleting-form flags: bit 0 frees the object, bit 2 asks for a sized release.
constexpr uint32_t kDestroyFree = 0x1;
constexpr uint32_t kDestroySized = 0x4;

/// A region's parameters: the data component's, and the entry its index selects.
struct ClientParm : dc::ClientBase::ClientParmBase {
    const uint32_t* selectedEntry = nullptr;
};
/// Points the parm at entry [index] of `entries`; null when the index is past the array.
void SelectEntry(ClientParm* parm, const uint32_t* entries, uint32_t entryCount, uint32_t index);

class Client final : public dc::Client<dc::tCubemapRegion> {
public:
    Client(const ClientParmBase* parm, goGameObject* owner);

    /// The influence volume in the owner's frame: a scale by half `InfluenceScale` (the volume
    /// is a unit cube or sphere of radius 1 before it), then the rotation of `InfluenceRotation`
    /// (degrees, about x, then y, then z), at `InfluencePosition`. Identity without data.
    Mat44 GetInfluenceMatrix() const;
    /// The same times the owner's world matrix (the local form without an owner).
    Mat44 GetWorldInfluenceMatrix() const;
    /// The geometry proxy volume in the same forms, from the `GeometryProxy` fields.
    Mat44 GetGeometryProxyMatrix() const;
    Mat44 GetWorldGeometryProxyMatrix() const;
    /// The influence sphere in world space: centre (x, y, z) and radius (w), the radius half
    /// `InfluenceScale`.X times the length of the owner's first axis.
    Vec4 GetInfluenceSphere() const;
    /// The client the creating context gave the region (null: none).
    void* GetCompanion() const { return companion; }
    void SetCompanion(void* client) { companion = client; }

    const void* texture = nullptr; // the cubemap, found by name in the package; null when not
    void* companion = nullptr;
    uint8_t flag = 0;
    int16_t slot = kNoSlot;
    bool sphereSlot = false; // the list the slot came from: the shape may change after
};

/// A volume's matrix: scale by half of `scale`, rotation of `degrees` (x, then y, then z), at
/// `position`.
Mat44 VolumeMatrix(const float position[3], const float scale[3], const float degrees[3]);

/// What a region asks of the texture streaming as it becomes active: its cubemap at full
/// resolution. The streamer installs it; without one nothing is asked.
using TextureRequestFn = void (*)(const void* texture);
void SetTextureRequest(TextureRequestFn request);

/// Takes a slot for the client (box: primary, sphere: secondary) unless it holds one, and asks
/// for its cubemap's full resolution.
void ActivateClient(Client* client);
/// Writes the region's world volume into its slot (box: the three scaled axes and the position;
/// sphere: centre and radius); the slot turns dirty only when the volume moved. Nothing for a
/// client without a slot or whose table was full.
void Publish(Client* client);
/// Gives the slot back (a slot of 0xFFFE is not pushed); the client then holds none.
void DeactivateClient(Client* client);
/// The category bit of a region (0 -> 0x1, 1 -> 0x4, others none).
uint32_t CategoryBit(const Client* client);

class Context final : public svrContext<svrListContainer> {
public:
    Context(const svrMultiClientParm* parm, bool levelFlag)
        : svrContext<svrListContainer>(parm), levelFlag(levelFlag) {}

    /// Every update publishes the region's volume.
    void UpdateClient(svrClientList* client, void*) override;
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    bool CanDeactivateClient(svrClientList* client) override;
    bool CanActivateClient(svrClientList* client) override;
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;

    /// The deleting form: destroys the context (its block chain goes with the base), then frees
    /// it when bit 0 of `flags` is set.
    static void Destroy(Context* context, uint32_t flags);

    bool levelFlag;
};

class Server final : public svrMultiContext {
public:
    Server() : svrMultiContext(kServerId) {}
    /// `owner`: the level record when the context is a level's (bit 2 of its first flags word
    /// sets the level flag), else null.
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    /// After the base, every client's slot is released.
    bool OnContextDeactivate(svrContextBase* context) override;
    /// After the base, every active client takes its slot.
    bool OnContextActivate(svrContextBase* context) override;

    /// The deleting form, as the context's.
    static void Destroy(Server* server, uint32_t flags);
};

} // namespace cubemapRegion

svrServerBase* cubemapRegion_CreateServer();
/// The active region clients of a context.
int32_t cubemapRegion_CountActive(cubemapRegion::Context* context);
/// Lists up to *count active clients whose category bit is in `mask`; *count becomes the number listed.
void cubemapRegion_Collect(cubemapRegion::Context* context, int32_t* count, cubemapRegion::Client** out,
                           uint32_t mask);
