// The renderer's side of the wind: the leaves registry foliage registers with (two ranges, the
// second for objects whose data flags have bit 28), the two leaves clients a wind context makes
// from package records, the wind grid's inverse size, and the wind server (id 16) shell with its
// contexts and the per-frame step that refreshes object-bound volume positions. The wind
// simulation itself (the server's update, motors, regions, the field) is the particle system's.
//
//   windLeavesRegistry registry;
//   registry.Init(1024, 256);
//   int32_t index = registry.Register(owner, id);   // -1 when the owner's range is full
#pragma once

#include "core/math/mat44.h"
#include "core/math/perlin.h"
#include "core/math/ranmar.h"
#include "core/math/vec4.h"
#include "core/text/guid.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/go_client.h"
#include "resources/dc/dc_client.h"

#include <atomic>
#include <cstdint>
#include <vector>

class goGameObject;
class wadContext;
struct DxBuffer;
struct renWindSource;

constexpr uint32_t kWindSecondRangeFlag = 0x10000000u; // the owner's data flags
constexpr int32_t kWindLeavesNone = -1;

/// One registry record: two vectors; the u32 at 12 is the identifier's index, the float at 28
/// the value.
struct alignas(16) windLeavesRecord {
    uint8_t bytes[32];
};
static_assert(sizeof(windLeavesRecord) == 32);

class windLeavesRegistry {
public:
    /// Ranges [0, first) and [first, first + second); the identifier table is the package's.
    void Init(int32_t first, int32_t second, const Guid* ids = nullptr, int32_t idCount = 0);
    /// The next index of the owner's range, or -1 (nothing recorded) when that range is full:
    /// each range has its own limit, so a full first range never hands out a second-range index.
    int32_t Register(const goGameObject* owner, const Guid& id);
    int32_t RegisterInRange(bool second, const void* owner, const Guid& id);
    /// The identifier's position in the table; the table's count when absent.
    int32_t FindId(const Guid& id) const;
    /// The second vector is stored as zero unless the wind is on. Indices outside the ranges
    /// are ignored.
    void SetVectorA(int32_t index, Vec4 value);
    void SetVectorB(int32_t index, Vec4 value);
    void SetValue(int32_t index, float value);
    /// x, y, z of the first or the second vector only (the type index and the scale stay).
    void SetPosition(int32_t index, Vec4 position);
    void SetVelocity(int32_t index, Vec4 velocity);
    /// The entry's owner is gone: its refreshes skip it from now on.
    void ClearOwner(int32_t index);
    void ResetCounters();

    int32_t First() const { return first_; }
    int32_t Second() const { return second_; }
    int32_t FillCount(bool second) const { return second ? next_[1] - first_ : next_[0]; }
    const windLeavesRecord* Record(int32_t index) const;
    Vec4 Position(int32_t index) const;
    Vec4 Velocity(int32_t index) const;
    const void* Owner(int32_t index) const;
    /// Set by every change; the wind pass clears it when it has uploaded the records.
    std::atomic<uint8_t> dirty{0};

private:
    bool Valid(int32_t index) const { return index >= 0 && index < first_ + second_; }

    std::vector<windLeavesRecord> records_;
    std::vector<const void*> owners_;
    const Guid* ids_ = nullptr;
    int32_t idCount_ = 0;
    int32_t first_ = 0;
    int32_t second_ = 0;
    int32_t next_[2] = {};
};

/// The global wind switch SetVectorB reads.
void windLeaves_SetWindOn(bool on);
bool windLeaves_WindOn();

/// (1/x, 1/y, 1/z, 1) of the grid's cell counts; returns z. A zero count is taken as 1 (logged
/// once) instead of dividing by it.
float windGridInverseSize_Recompute(const uint16_t dims[3]);
const Vec4* windGridInverseSize_Get();
/// min(x, 100).
float windClamp100(float x);

namespace windLeaves {

/// Kind 3: a data-component client over a tWindLeaves block, animatable.
class Client final : public dc::Client<dc::tWindLeaves> {
public:
    Client(const ClientParmBase* parm, goGameObject* owner, int32_t index)
        : dc::Client<dc::tWindLeaves>(parm, owner), registryIndex(index) {}
    int32_t registryIndex;
};

/// Kind 5: a plain client; its data is the owner's name and its id the record's.
class ClientNew final : public goClient {
public:
    ClientNew(const svrClientParm* parm, goGameObject* owner, int32_t index, const Guid& id);
    int32_t registryIndex;
    const void* data;
};

} // namespace windLeaves

namespace windBranch {
class Client;
}

namespace tb {

class WindMotorClient;

/// A leaves type as the wind pass reads it (16 floats).
struct WindLeavesType {
    float v[16];
};
static_assert(sizeof(WindLeavesType) == 64);

constexpr uint32_t kWindEntryExtraBytes = 96;
constexpr uint32_t kWindEntryStateFloats = 40; // 160 bytes
/// The most leaves entries (and types) one context sets up: package counts add up past this
/// only in a broken package.
constexpr int64_t kWindEntryLimit = 65536;

/// A motor as this frame's update left it: what the wind pass turns into a motor record.
struct WindMotorState {
    uint8_t shape = 0; // 0 sphere, 1 cylinder
    uint8_t type = 0;  // directional, vortex, omni, moving, pressure
    bool projected = false;
    bool hasPrevious = false; // false on the first update after activation
    float radius = 0.0f, strength = 0.0f, height = 0.0f, radiusOther = 0.0f;
    Mat44 world = Mat44_Identity();
    Mat44 previousWorld = Mat44_Identity();
};

/// A wind volume's 16-byte position record.
struct alignas(16) WindVolumePosition {
    float xyz[3];
    float w;
};

class WindContext final : public svrContext<svrListContainer> {
public:
    explicit WindContext(const svrMultiClientParm* parm) : svrContext<svrListContainer>(parm) {}
    ~WindContext() override;

    /// The active motors in activation order, then the active branches.
    void UpdateClients(void* updateArg) override;
    /// Motors follow their owners and record their state; regions take their geometry and
    /// advance their phase.
    void UpdateClient(svrClientList* client, void*) override;
    /// Motors and branches join their lists; leaves count and write their entry's position.
    bool CanActivateClient(svrClientList* client) override;
    bool CanDeactivateClient(svrClientList* client) override;
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;

    /// Static volumes first, then the object-bound ones; `objects` holds one object per bound
    /// volume.
    void SetVolumes(int32_t staticCount, int32_t boundCount, goGameObject* const* objects);

    int32_t staticVolumes = 0;
    int32_t boundVolumes = 0;
    std::vector<WindVolumePosition> buffers[2]; // swapped once a frame
    int32_t currentBuffer = 0;
    std::vector<goGameObject*> boundObjects;
    std::vector<WindVolumePosition> positions;
    bool positionsDirty = false;
    int32_t volumeCounts[2] = {};
    int32_t otherCounts[2] = {};
    int32_t leavesClients[2] = {}; // kind 3, kind 5
    windLeavesRegistry leaves;
    const char* packageName = "";
    // The pass's leaves bindings: types, previous state, current state, entries (the
    // registry's records); set from leavesGpu by WindContext_BindLeavesBuffers.
    const DxBuffer* leavesBuffers[4] = {};
    DxBuffer* leavesGpu = nullptr; // the five buffers the set-up made, or null
    // The context's motors and regions (the wind simulation's clients fill them).
    const renWindSource* sources = nullptr;
    int32_t sourceCount = 0;
    // Refilled by each server update from the active motors, in update order.
    std::vector<WindMotorState> motorStates;
    int32_t motorClients = 0;

    // Active motors and branches, in activation order (links inside the clients).
    WindMotorClient* motorHead = nullptr;
    WindMotorClient* motorTail = nullptr;
    windBranch::Client* branchHead = nullptr;
    windBranch::Client* branchTail = nullptr;
    int32_t activeLeaves[2] = {}; // kind 3, kind 5
    /// The context whose entries this context's leaves register in (itself unless set).
    WindContext* root = this;
    /// Branch records read where the package keeps them (its loader handed the payload over):
    /// the package frees them, never ReleaseClientParm.
    std::vector<const svrClientParm*> inPlaceBranchParms;

    // Set up by WindContext_SetUpEntries: the types (one extra all-zero record at typeCount, so
    // an entry whose key is unknown still reads a record), their keys, and per entry the extra
    // record and two state records (current and previous, swapped once a frame).
    std::vector<WindLeavesType> types;
    std::vector<Guid> typeKeys;
    int32_t typeCount = 0;
    std::vector<uint8_t> entryExtra;
    std::vector<float> entryStates[2];
    int32_t currentState = 0;
    std::vector<Vec4> previousPositions; // the dynamic range's
};

class WindServer final : public svrMultiContext {
public:
    static constexpr int32_t kServerId = 16;
    static constexpr int32_t kCapacity = 256;
    static constexpr uint32_t kArrayRecordBytes = 28;

    static constexpr int32_t kNoiseSize = 256;
    static constexpr uint16_t kNoiseVolumeCells = 32; // the renderer's wind-noise volume, per axis

    WindServer();
    ~WindServer() override;

    /// Takes slot 16 and the noise volume's reciprocal dimensions.
    void Register() override;
    /// Renews the turbulence, scrolls the noise with the ambient wind, updates every context's
    /// clients and refreshes their entries; `updateArg` is unused.
    void Update(void* updateArg) override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    /// The frame step Update uses (seconds; the frame's step until told otherwise).
    void SetFrameStep(float dt) { frameStep_ = dt; }

    int32_t capacity = kCapacity;
    void* arrays = nullptr; // (2 x capacity + 2) x 28 bytes: the server's four parallel arrays
    PerlinTable noise{};    // B = 256; null pointers when memory was short
    RanmarState random{};
    float randomVector[4] = {};
    float windTime = 0.0f;
    float noiseOffset[4] = {};
    float lastUpdateMs = 0.0f;

private:
    float frameStep_ = -1.0f;
};

} // namespace tb

/// The wind context of the same package that holds leaves types (the first found), else the
/// context itself: whose entries the context's leaves register in.
tb::WindContext* WindContext_FindRoot(tb::WindContext* context);
/// Lua's two wind switches: entry velocities (the counter wind) and one rewrite of every static
/// entry's position at the next server update.
void WindServer_SetCounterWind(bool on);
void WindServer_RequestStaticRefresh();

/// The wind server's refresh flag for object-bound volumes (its update clears it afterwards).
void WindServer_SetBoundRefresh(bool on);
/// The per-frame step of one context: swap the volume buffers when there are volumes, then,
/// while the refresh flag is set, take each bound object's model anchor into its position.
void WindContext_StepVolumes(tb::WindContext* context);
/// UpdateClients(0) of every active context of the server.
void WindServer_UpdateContextClients(tb::WindServer* server);
/// Adds each active context's two volume counters to the totals.
void WindServer_CountVolumes(tb::WindServer* server, int32_t* first, int32_t* second);
void WindContext_AddCounts(const tb::WindContext* context, int32_t* first, int32_t* second);
/// The package asset "WindVolumeGlobals" (type 285); null when absent.
const void* WindVolumeGlobals_Find(wadContext* package, bool* found = nullptr);
constexpr int32_t kWindVolumeGlobalsType = 285;

svrServerBase* WindServer_Create();
/// The ambient wind the server scrolls the noise by: direction (half floats), strength and gust
/// factor. The defaults (no wind, strength 1, gust 0.8) hold until the effect layer sets them.
struct WindAmbient {
    uint16_t direction[3] = {};
    float strength = 1.0f;
    float gustFactor = 0.8f;
};
void WindServer_SetAmbient(const WindAmbient& ambient);
WindAmbient WindServer_Ambient();
/// The game thread's step before the server's update: the primary view's blended ambient wind.
void WindServer_TakeAmbientFromEffects();
/// noiseOffset -= D x s x (g + 1) x dt, each axis then wrapped by fmod into (-period, period)
/// with period = cells / 0.15.
void WindServer_ScrollNoise(float offset[4], const WindAmbient& ambient, float dt, const Vec4& inverseDims);
/// The active wind contexts of the server (null: the registered one), for the wind pass.
int32_t WindServer_Contexts(tb::WindContext** out, int32_t capacity);
