#include "gameplay/camera/camera_client.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_targets.h"
#include "gameplay/camera/camera_view.h"
#include "resources/wad_chunk.h"

#include <algorithm>
#include <new>

namespace camera {

namespace {

constexpr int8_t kCameraTypeParent[kMaxCameraTypes + 1] = {-1, 0, 1, 2, 2, 0, 0, 0, 0};

const Client* AsCamera(const goClient* client) {
    // Only the camera server's own clients are camera clients.
    if (client == nullptr || client->ClientType() != kServerId || client->SubKind() != kClientKindCamera)
        return nullptr;
    return static_cast<const Client*>(client);
}

const goCameraClientNames kNames{
    [](const goClient* c) -> uint64_t {
        const Client* camera = AsCamera(c);
        return camera != nullptr ? camera->nameHash : 0;
    },
    [](const goClient* c) -> const char* {
        const Client* camera = AsCamera(c);
        return camera != nullptr ? camera->name : nullptr;
    },
};

// `base` or a type whose base chain reaches it.
bool RecordTypeDerivesFrom(int32_t type, int32_t base) {
    for (int32_t depth = 0; type >= 0 && type < int32_t(dc::kTypeCount) && depth < 16; ++depth) {
        if (type == base) return true;
        type = dc::g_TypeTable[type].baseType;
    }
    return false;
}

} // namespace

void NormaliseDynamicLimits(dc::tDynamicCamera* record) {
    const auto order = [](dc::tScreenBounds& zone) {
        if (zone.Top < zone.Bottom) zone.Bottom = zone.Top;
        if (zone.Right < zone.Left) zone.Left = zone.Right;
    };
    dc::tScreenBounds& safe = record->SafeZone;
    dc::tScreenBounds& player = record->PlayerSafeZone;
    order(safe);
    order(player);
    player.Bottom = std::clamp(player.Bottom, safe.Bottom, safe.Top);
    player.Top = std::clamp(player.Top, safe.Bottom, safe.Top);
    player.Left = std::clamp(player.Left, safe.Left, safe.Right);
    player.Right = std::clamp(player.Right, safe.Left, safe.Right);
    if (record->MaxDistanceToDolly < record->MinDistanceToDolly)
        record->MinDistanceToDolly = record->MaxDistanceToDolly;
    if (record->MaxDistanceToTarget < record->MinDistanceToTarget)
        record->MinDistanceToTarget = record->MaxDistanceToTarget;
}

bool CameraType_DerivesFrom(int32_t type, int32_t base) {
    // Parents have smaller values, so the walk ends within the table.
    while (type >= 0 && type <= kMaxCameraTypes) {
        if (type == base) return true;
        type = kCameraTypeParent[type];
    }
    return false;
}

Client::Client(const ClientParmBase* parm, goGameObject* owner) : dc::Client<dc::tCamera>(parm, owner) {
    // Finds by name read clients through these; installing them with the first client leaves
    // nothing to find before.
    goCameraClientNames_Install(&kNames);
    nameHash = name != nullptr ? StringHash64NoCase(name) : 0;
    if (data != nullptr) {
        fovCache = data->AngleOfView;
        if (HasRecord()) data->AngleOfView_IsNull = 0;
        orthoWidthCache = data->OrthoWidth;
        if (data->RegisterName != 0) CameraRegistry_AddCamera(this, nameHash, data, name);
    }
}

Client::~Client() {
    CameraRegistry_RemoveCamera(this);
    // A view of the table must not go on reading a client that is gone.
    for (int32_t i = 0; i < kViewTableSize; ++i)
        if (View* view = GetView(i)) view->RemoveClient(this);
}

float Client::GetFov() const {
    return HasRecord() ? data->AngleOfView : fovCache;
}

void Client::SetFov(float degrees) {
    if (HasRecord()) {
        data->AngleOfView = degrees;
        data->AngleOfView_IsNull = 0;
    }
    fovCache = degrees;
}

float Client::GetOrthoWidth() const {
    return HasRecord() ? data->OrthoWidth : orthoWidthCache;
}

void Client::SetOrthoWidth(float width) {
    if (HasRecord()) {
        data->OrthoWidth = width;
        data->OrthoWidth_IsNull = 0;
    }
    orthoWidthCache = width;
}

void Client::SetOrthographic(bool on) {
    // The package's own record is not written: only a client with its own data changes.
    if (!HasRecord()) return;
    data->IsOrthographic = on ? 1 : 0;
    data->IsOrthographic_IsNull = 0;
}

svrClientParm* Context::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    if (record->Kind() != kClientKindCamera) return nullptr; // camera targets are not made here
    void* memory = Mem_GlobalAlloc(sizeof(dc::ClientBase::ClientParmBase), 16);
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) dc::ClientBase::ClientParmBase;
    const bool made = dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(chunkHeader), record);
    // The client reads the whole tCamera part of the record: anything shorter or of another
    // type makes no client.
    if (!made || !RecordTypeDerivesFrom(int32_t(parm->typeIndex), dc::TypeNumberOf<dc::tCamera>::value) ||
        parm->defaultData == nullptr || parm->dataSize < uint32_t(sizeof(dc::tCamera))) {
        if (made)
            tb::DebugPrintf("camera::Context: a record of schema type %u and %u bytes is no camera\n",
                            parm->typeIndex, parm->dataSize);
        dc::ReleaseClientParm(parm);
        parm->~ClientParmBase();
        Mem_GlobalFree(parm);
        return nullptr;
    }
    const auto* cameraRecord = static_cast<const dc::tCamera*>(parm->defaultData);
    constexpr int32_t kDynamicRecord = dc::TypeNumberOf<dc::tDynamicCamera>::value;
    if (CameraType_DerivesFrom(cameraRecord->CameraType, kDynamicCamera) &&
        RecordTypeDerivesFrom(int32_t(parm->typeIndex), kDynamicRecord) &&
        parm->dataSize >= uint32_t(sizeof(dc::tDynamicCamera)))
        NormaliseDynamicLimits(static_cast<dc::tDynamicCamera*>(parm->defaultData));
    return parm;
}

void Context::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr) return;
    auto* parm = static_cast<dc::ClientBase::ClientParmBase*>(clientParm);
    dc::ReleaseClientParm(parm);
    parm->~ClientParmBase();
    Mem_GlobalFree(parm);
}

svrClientList* Context::CreateClient(const svrClientParm* clientParm, void* owner) {
    const auto* parm = static_cast<const dc::ClientBase::ClientParmBase*>(clientParm);
    if (parm == nullptr || parm->Kind() != kClientKindCamera || parm->defaultData == nullptr) return nullptr;
    return new (std::nothrow) Client(parm, static_cast<goGameObject*>(owner));
}

void Context::DestroyClient(svrClientList* client) {
    delete static_cast<Client*>(client);
}

svrClient* Server::Create(const svrClientParm* parm, void* owner) {
    if (parm != nullptr && !parm->IsContext() && parm->Kind() == kClientKindTarget) return nullptr;
    return svrMultiContext::Create(parm, owner);
}

svrContextBase* Server::NewContext(const svrMultiClientParm* parm, void*) {
    return new (std::nothrow) Context(parm);
}

void Server::DeleteContext(svrContextBase* context) {
    delete context;
}

svrServerBase* Server_Create() {
    // Templates take their camera targets from here on.
    Targets_Install();
    return new (std::nothrow) Server;
}

} // namespace camera
