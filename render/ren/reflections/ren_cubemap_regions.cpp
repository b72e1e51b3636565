/*
 * Turns cubemap region records into clients that hold a GPU slot while they are active. A context
 * checks a record and builds a parm, then a client from it; activation takes a slot and writes the
 * influence volume there, updates rewrite it, and deactivation gives the slot back. Spheres use
 * the secondary slots and other shapes the primary ones. The client's slot field is the shared
 * state: it tells every step whether there is anything to write or free, so repeated calls do no
 * harm.
 */
#include "render/ren/reflections/ren_cubemap_regions.h"

#include "core/math/quat.h"
#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/reflections/ren_reflection.h"
#include "resources/wad_chunk.h"
#include "resources/wad_lookup.h"

#include <cmath>
#include <cstring>
#include <new>

namespace cubemapRegion {

namespace {

constexpr uint32_t kLevelFlagBit = 0x4;
constexpr uint8_t kShapeSphere = 1;

// While this is null, activation skips the texture request and does not repeat it later, so a
// region that is already active when the hook is set must be activated again to ask for its
// texture.
constinit TextureRequestFn g_textureRequest = nullptr;

// The cast is unchecked, so the lists may hold only clients made by Context::CreateClient.
Client* AsRegion(svrClientList* client) {
    return static_cast<Client*>(client);
}

} // namespace

void SetTextureRequest(TextureRequestFn request) {
    g_textureRequest = request;
}

// The parm keeps a pointer into the caller's array, which must outlive that use. With three
// entries, index 2 selects the last and index 3 gives null.
void SelectEntry(ClientParm* parm, const uint32_t* entries, uint32_t entryCount, uint32_t index) {
    // An index past the array selects nothing rather than reading beyond it.
    parm->selectedEntry = entries != nullptr && index < entryCount ? entries + index : nullptr;
}

// Only looks the texture up; the request for it waits until ActivateClient. A missing or empty
// file name skips the lookup.
Client::Client(const ClientParmBase* parm, goGameObject* owner)
    : dc::Client<dc::tCubemapRegion>(parm, owner) {
    if (data != nullptr && data->Filename != nullptr && data->Filename[0] != '\0')
        texture = wadLookupByName(data->Filename);
}

// Maps the cube from -1 to 1 onto the volume. Scale is the full width, hence the half: a scale of
// 4 on X gives a row of length 2, reaching 2 units each side of the position. Angles are in
// degrees.
Mat44 VolumeMatrix(const float position[3], const float scale[3], const float degrees[3]) {
    constexpr float kRadians = 0.017453292f;
    Mat44 rotation = Mat44_RotationX(degrees[0] * kRadians);
    Mat44::Mul(rotation, rotation, Mat44_RotationY(degrees[1] * kRadians));
    Mat44::Mul(rotation, rotation, Mat44_RotationZ(degrees[2] * kRadians));
    Mat44 out;
    for (int row = 0; row < 3; ++row) out.r[row] = Vec4_Scale(rotation.r[row], 0.5f * scale[row]);
    out.r[3] = Vec4_Set(position[0], position[1], position[2], 1.0f);
    return out;
}

namespace {

// Mul writes its result to the middle argument. Without an owner the local matrix is already the
// world one.
Mat44 InOwnerFrame(const Mat44& local, goGameObject* owner) {
    if (owner == nullptr) return local;
    Mat44 world, out;
    owner->transform.GetWorldMatrix(&world);
    Mat44::Mul(local, out, world);
    return out;
}

} // namespace

Mat44 Client::GetInfluenceMatrix() const {
    if (data == nullptr) return Mat44_Identity();
    return VolumeMatrix(&data->InfluencePosition.X, &data->InfluenceScale.X, &data->InfluenceRotation.X);
}

Mat44 Client::GetWorldInfluenceMatrix() const {
    return InOwnerFrame(GetInfluenceMatrix(), owner);
}

Mat44 Client::GetGeometryProxyMatrix() const {
    if (data == nullptr) return Mat44_Identity();
    return VolumeMatrix(&data->GeometryProxyPosition.X, &data->GeometryProxyScale.X,
                        &data->GeometryProxyRotation.X);
}

Mat44 Client::GetWorldGeometryProxyMatrix() const {
    return InOwnerFrame(GetGeometryProxyMatrix(), owner);
}

// The radius comes from the X scale alone, stretched by the length of the owner's X axis: a scale
// of 4 under an owner scaled by 3 gives 4 * 0.5 * 3 = 6. Without data the radius is 0.
Vec4 Client::GetInfluenceSphere() const {
    if (data == nullptr) return Vec4_Set(0.0f, 0.0f, 0.0f, 0.0f);
    Mat44 world = Mat44_Identity();
    if (owner != nullptr) owner->transform.GetWorldMatrix(&world);
    const dc::tVector3F& at = data->InfluencePosition;
    const Vec4 centre = Mat44_Transform(Vec4_Set(at.X, at.Y, at.Z, 1.0f), world);
    const Vec4 x = Mat44_Row(world, 0);
    const float radius = data->InfluenceScale.X * 0.5f * std::sqrt(Vec4_GetX(Vec4_Dot3(x, x)));
    return Vec4_Set(Vec4_GetX(centre), Vec4_GetY(centre), Vec4_GetZ(centre), radius);
}

void Publish(Client* client) {
    const auto slot = static_cast<uint16_t>(client->slot);
    // A failed allocation leaves the none value in the slot, and it must not be used as an index
    // into the table.
    if (client->data == nullptr || slot >= kRenGpuSlotNone) return;
    static constexpr uint8_t kNoParameters[16] = {};
    if (client->sphereSlot) {
        alignas(16) float sphere[4];
        const Vec4 s = client->GetInfluenceSphere();
        std::memcpy(sphere, &s, sizeof sphere);
        renGpuSlotTable::SetSecondaryBounds(slot, sphere, kNoParameters);
        return;
    }
    const Mat44 box = client->GetWorldInfluenceMatrix();
    float rows[12];
    // Packs four rows of three, dropping the fourth column. The translation row lands last, so its
    // Y is at 3 * 3 + 1 = 10.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) rows[row * 3 + column] = Mat44_Get(box, row, column);
    renGpuSlotTable::SetTransform(slot, rows, kNoParameters);
}

void ActivateClient(Client* client) {
    if (client->slot != kNoSlot || client->data == nullptr) return;
    // Remembered on the client because DeactivateClient must free the slot to the same pool it
    // came from, without reading the record's shape again.
    client->sphereSlot = client->data->Shape == kShapeSphere;
    const uint16_t slot =
        client->sphereSlot ? renGpuSlotTable::AllocSecondarySlot() : renGpuSlotTable::AllocPrimarySlot();
    client->slot = static_cast<int16_t>(slot);
    Publish(client);
    if (client->texture != nullptr && g_textureRequest != nullptr) g_textureRequest(client->texture);
}

// Clearing the slot at the end makes a second call return early, so a slot is never freed twice.
void DeactivateClient(Client* client) {
    if (client->slot == kNoSlot) return;
    const auto slot = static_cast<uint16_t>(client->slot);
    if (slot != kRenGpuSlotNone) {
        if (client->sphereSlot)
            renGpuSlotTable::FreeSecondarySlot(slot);
        else
            renGpuSlotTable::FreePrimarySlot(slot);
    }
    client->slot = kNoSlot;
}

// A region without data has no bits set, so no mask in cubemapRegion_Collect can match it.
uint32_t CategoryBit(const Client* client) {
    return client->data != nullptr ? renCubemapCategoryMask(client->data->Layer) : 0u;
}

svrClientParm* Context::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr) return nullptr;
    void* memory = Mem_GlobalAlloc(sizeof(ClientParm), 16);
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) ClientParm;
    // From here the parm is constructed, so a rejected record must be released, destroyed and
    // freed by hand, in that order.
    const bool made = dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(chunkHeader), record);
    const auto type = dc::TypeNumberOf<dc::tCubemapRegion>::value;
    // The client reads the whole record: anything shorter or of another type makes no client.
    if (!made || int32_t(parm->typeIndex) != type || parm->defaultData == nullptr ||
        parm->dataSize < uint32_t(dc::g_TypeTable[type].size)) {
        if (made) tb::DebugPrintf("cubemapRegion: a record holds schema type %u\n", parm->typeIndex);
        dc::ReleaseClientParm(parm);
        parm->~ClientParm();
        Mem_GlobalFree(parm);
        return nullptr;
    }
    return parm;
}

void Context::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr) return;
    auto* parm = static_cast<ClientParm*>(static_cast<dc::ClientBase::ClientParmBase*>(clientParm));
    dc::ReleaseClientParm(parm);
    parm->~ClientParm();
    Mem_GlobalFree(parm);
}

svrClientList* Context::CreateClient(const svrClientParm* clientParm, void* owner) {
    const auto* parm = static_cast<const dc::ClientBase::ClientParmBase*>(clientParm);
    if (parm == nullptr || parm->defaultData == nullptr) return nullptr;
    return new (std::nothrow) Client(parm, static_cast<goGameObject*>(owner));
}

// Deactivating first returns the slot of a client destroyed while still active; otherwise the slot
// would stay taken.
void Context::DestroyClient(svrClientList* client) {
    if (client == nullptr) return;
    Client* region = AsRegion(client);
    DeactivateClient(region);
    delete region;
}

// Rewrites the volume from the owner's current transform, so a region follows an owner that moves.
void Context::UpdateClient(svrClientList* client, void*) {
    if (client != nullptr) Publish(AsRegion(client));
}

// In an inactive context the client gets no slot yet; Server::OnContextActivate hands slots to the
// active list later. The client must not be null here.
bool Context::CanActivateClient(svrClientList* client) {
    if (IsActive()) ActivateClient(AsRegion(client));
    return true;
}

bool Context::CanDeactivateClient(svrClientList* client) {
    if (IsActive()) DeactivateClient(AsRegion(client));
    return true;
}

svrContextBase* Server::NewContext(const svrMultiClientParm* parm, void* owner) {
    uint32_t flags = 0;
    // Reads the first four bytes behind owner as flags, so owner must point to at least that many.
    // A value of 6 has the 0x4 bit set and passes true, 3 passes false.
    if (owner != nullptr) std::memcpy(&flags, owner, sizeof flags);
    return new (std::nothrow) Context(parm, (flags & kLevelFlagBit) != 0);
}

void Server::DeleteContext(svrContextBase* context) {
    Context::Destroy(static_cast<Context*>(context), kDestroyFree);
}

// Both kinds of release end in the global release, which finds the heap that owns the block:
// bit 2 changes nothing here.
void Context::Destroy(Context* context, uint32_t flags) {
    if (context == nullptr) return;
    context->~Context();
    if ((flags & kDestroyFree) != 0) Mem_GlobalFree(context);
}

void Server::Destroy(Server* server, uint32_t flags) {
    if (server == nullptr) return;
    server->~Server();
    if ((flags & kDestroyFree) != 0) Mem_GlobalFree(server);
}

bool Server::OnContextDeactivate(svrContextBase* context) {
    const bool done = svrMultiContext::OnContextDeactivate(context);
    auto* regions = static_cast<Context*>(context);
    svrContainer_ForEach(regions->active, [](svrClientList* client) { DeactivateClient(AsRegion(client)); });
    // The inactive list is walked too, so a client already moved there still gives up its slot.
    for (svrClientList* c = regions->inactive.head; c != nullptr; c = c->next) DeactivateClient(AsRegion(c));
    return done;
}

bool Server::OnContextActivate(svrContextBase* context) {
    const bool done = svrMultiContext::OnContextActivate(context);
    auto* regions = static_cast<Context*>(context);
    // Clients that already hold a slot are skipped inside ActivateClient.
    svrContainer_ForEach(regions->active, [](svrClientList* client) { ActivateClient(AsRegion(client)); });
    return done;
}

} // namespace cubemapRegion

svrServerBase* cubemapRegion_CreateServer() {
    return new (std::nothrow) cubemapRegion::Server;
}

int32_t cubemapRegion_CountActive(cubemapRegion::Context* context) {
    int32_t count = 0;
    if (context != nullptr) svrContainer_ForEach(context->active, [&](svrClientList*) { ++count; });
    return count;
}

// On entry count holds the capacity of out, on return the number written. With a capacity of 2 and
// three matches, the third is dropped without notice. A null context gives 0, but count itself
// must be valid.
void cubemapRegion_Collect(cubemapRegion::Context* context, int32_t* count, cubemapRegion::Client** out,
                           uint32_t mask) {
    const int32_t capacity = *count;
    int32_t listed = 0;
    if (context != nullptr)
        svrContainer_ForEach(context->active, [&](svrClientList* client) {
            auto* region = cubemapRegion::AsRegion(client);
            if (listed < capacity && (cubemapRegion::CategoryBit(region) & mask) != 0) out[listed++] = region;
        });
    *count = listed;
}
