// Camera clients: the data-component client of a `tCamera` record on a game object (client
// type 7, sub-kind 0), with its name hash, its field-of-view and ortho-width caches and its
// entry in the camera registry when the record asks for one; and the camera server's
// contexts, which make the clients of a package's camera records. Main thread.
//
//   camera::Server* server = camera::Server_Create();   // server 7
//   // a package's tCamera record with RegisterName set becomes a client and a registry entry:
//   goClient* found = CameraRegistry_FindCamera(StringHash64NoCase("CAM_Intro"), package);
#pragma once

#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

namespace camera {

constexpr uint8_t kServerId = 7;
/// Client kinds of a camera context: cameras, and the camera targets that templates carry
/// (camera_targets.h; no client is made from them here).
constexpr uint8_t kClientKindCamera = 0;
constexpr uint8_t kClientKindTarget = 1;

/// `eCameraType`.
enum eCameraType : uint8_t {
    kMinimalCamera = 0,
    kAnimatedCamera = 1,
    kDynamicCamera = 2,
    kTrackToFrameCamera = 3,
    kDebugCamera = 4,
    kCombatCamera = 5,
    kPlayerCamera = 6,
    kVehicleCamera = 7,
    kMaxCameraTypes = 8,
};
/// True when `type` is `base` or reaches it through its parents.
bool CameraType_DerivesFrom(int32_t type, int32_t base);
/// Makes the limit pairs of a dynamic camera consistent: each safe zone's bottom is at most its
/// top and its left at most its right, the player's safe zone lies inside the safe zone, and a
/// minimum distance above its maximum comes down to it. The control names are not resolved to
/// their records here.
void NormaliseDynamicLimits(dc::tDynamicCamera* record);

class Client : public dc::Client<dc::tCamera> {
public:
    /// Name hash from the client's name, the caches from the record (a client with data gets
    /// `AngleOfView` written back with its null flag cleared), then the registry entry when the
    /// record's `RegisterName` is set.
    Client(const ClientParmBase* parm, goGameObject* owner);
    /// Leaves the registry and the client stacks of the views in the view table.
    ~Client() override;

    /// `AngleOfView` while the client has data, else the cache.
    float GetFov() const;
    void SetFov(float degrees);
    float GetOrthoWidth() const;
    void SetOrthoWidth(float width);
    bool IsOrthographic() const { return data != nullptr && data->IsOrthographic != 0; }
    void SetOrthographic(bool on);
    bool IsOfType(int32_t type) const {
        return data != nullptr && CameraType_DerivesFrom(data->CameraType, type);
    }

    uint64_t nameHash = 0;
    float fovCache = 0.0f;
    float orthoWidthCache = 0.0f;
    /// Focal length, focus distance, f-stop, lens distortion; -1: none. Nothing finds the
    /// animated channels yet, so they stay -1.
    int16_t lensChannels[4] = {-1, -1, -1, -1};
    uint8_t flag = 1;
    uint8_t hasLensChannels = 0;

private:
    bool HasRecord() const { return (ownsData != 0 || boundToAnimators != 0) && data != nullptr; }
};

/// The context of a package, level or object: it makes a camera client for every camera
/// record. Clients come from the engine heap that is current when they are made.
class Context : public svrContext<svrListContainer> {
public:
    explicit Context(const svrMultiClientParm* parm) : svrContext<svrListContainer>(parm) {}

    void UpdateClient(svrClientList*, void*) override {}
    /// A parm for a `tCamera` record (or a record of a type derived from it) that holds the
    /// whole type; any other record gives none. A dynamic camera's limits are made consistent
    /// first.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    /// Kind 0 makes a camera client; other kinds none.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;
};

/// The camera server: contexts only (its frame update is not built).
class Server final : public svrMultiContext {
public:
    Server() : svrMultiContext(kServerId) {}
    /// Camera-target records (kind 1) that templates carry make no client: target clients are
    /// not built. Everything else as the multi-context server does.
    svrClient* Create(const svrClientParm* parm, void* owner) override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
};

svrServerBase* Server_Create();

} // namespace camera
