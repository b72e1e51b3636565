// The physics server (id 15) and its contexts. Once a frame, after the collision server, it
// runs the rigid bodies' pre-step work, steps world 0 in substeps of at most 1/28 s (one by
// default; time past that is reported as left over), brings worlds 1 to 7 up to date without
// simulating them, and writes the simulated bodies back into their skeletons, parents first.
// The custom clients of the update groups hear each phase: 0 before world 0's step, 1 after
// it, 2 with the time left over. A context makes a package's custom clients (kind 1, from
// their registered type), rigid body clients (kind 2) and plain data records (kind 3).
// Main thread; the pre-step work and the joint writes run on jobs.
//
//   physics::Server* server = new physics::Server;   // start-up, registered as id 15
//   server->Update(nullptr);                          // once a frame
#pragma once

#include "engine/physics/rigid_body_client.h"

#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"

#include <cstdint>

struct anmSkeleton;

namespace physics {

constexpr float kStepTime = 0.035714287f; // 1/28 s
constexpr uint32_t kRigidBodyCapacity = 5000;
constexpr uint32_t kDataClientCapacity = 1024;

/// How a frame's time is simulated.
struct StepTiming {
    float frameTime;
    float simulatedTime;
    float substepTime;
    uint8_t substeps;
    bool leftover; // frame time / substeps is more than the longest substep
};

/// n = ceil(frame time / step time) kept in 1..255 before it is stored in a byte (a long hitch
/// would otherwise wrap it to 0), substeps = min(n, maxSubsteps) (at least 1).
StepTiming ComputeStepTiming(float frameTime, float stepTime, float maxSubstepTime, uint8_t maxSubsteps);

/// One body's transform for its skeleton joint, with the depth of its object's attachment chain.
struct JointWriteRecord {
    anmSkeleton* skeleton;
    float axes[12]; // x, y, z axes, then the translation
    uint16_t joint;
    uint16_t depth;
    uint32_t reserved;
};
static_assert(sizeof(JointWriteRecord) == 64);

/// Depth ascending, then skeleton address, then joint.
void SortJointWrites(JointWriteRecord* records, uint32_t count);
/// Writes the sorted records into their skeletons; each skeleton is stamped once, after its
/// last joint. Answers how many skeletons were stamped.
uint32_t ApplyJointWrites(const JointWriteRecord* records, uint32_t count);

/// A plain data client (kind 3): a record that holds its parm.
struct DataClient : svrClientList {
    uint32_t word = 0xFFFF0000u;
    uint64_t zero[2] = {0, 0};
    const svrClientParm* parm = nullptr;
};

struct ClientArrays {
    RigidBodyClient** rigidBodies = nullptr;
    uint32_t rigidBodyCount = 0;
    uint32_t rigidBodyCapacity = kRigidBodyCapacity;
    DataClient** dataClients = nullptr;
    uint32_t dataClientCount = 0;
    uint32_t dataClientCapacity = kDataClientCapacity;

    /// False (logged once) when the array is full.
    bool AddRigidBody(RigidBodyClient* client);
    void RemoveRigidBody(RigidBodyClient* client);
    bool AddDataClient(DataClient* client);
    void RemoveDataClient(DataClient* client);
};

class Context : public svrContext<svrListContainer> {
public:
    Context(const svrMultiClientParm* parm, ClientArrays* arrays);
    ~Context() override;
    void UpdateClient(svrClientList*, void*) override {}
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    bool CanDeactivateClient(svrClientList* client) override;
    bool CanActivateClient(svrClientList* client) override;
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;

    ClientArrays* arrays;
};

class Server : public svrMultiContext {
public:
    Server();
    ~Server() override;
    void Update(void* updateArg) override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    bool OnContextDeactivate(svrContextBase* context) override;
    bool OnContextActivate(svrContextBase* context) override;

    /// The pre-step work, world 0's step (or its update when the time is not fresh) and the
    /// joint writes for a frame of `frameTime` (0: the last frame's, not fresh).
    StepTiming Step(float frameTime);
    ClientArrays& Arrays() { return arrays_; }
    float LastFrameTime() const { return lastFrameTime_; }
    /// Phases the last Step reported (bit 0, 1, 2).
    uint32_t PhasesSent() const { return phases_; }

    /// The paused frame: the last frame time kept, every world updated in index order without
    /// simulating it. What Update does while `isPaused` answers true.
    void UpdatePaused(float frameTime);

    float stepTime = kStepTime;
    float maxSubstepTime = kStepTime;
    uint8_t maxSubsteps = 1;
    /// The game's pause state (the app's); null: never paused.
    bool (*isPaused)() = nullptr;

private:
    void PostStep();
    ClientArrays arrays_;
    float lastFrameTime_ = 1.0f;
    uint32_t phases_ = 0;
};

} // namespace physics
