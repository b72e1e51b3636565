// The wind's world-region clients: a wind region (a box of simulation cells with the two
// buffers the wind server keeps per region), a wind motor (a source that pushes the wind, with
// this frame's and the last frame's world matrix) and a wind branch (a vegetation object's
// per-branch response, its array in the client's own allocation). The wind context makes them
// from package records; what the simulation does with them is the particle system's. Main
// thread.
//
//   tb::WindRegionClient region(parm, owner);
//   region.AllocateBuffers(region.CellCount() * 16);
//   windBranch::Client* branch = windBranch::Client::Create(parm, owner, 12);
//   windBranch::Client::Destroy(branch);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_client.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

namespace tb {

class WindRegionClient final : public dc::Client<dc::tWindRegion> {
public:
    WindRegionClient(const ClientParmBase* parm, goGameObject* owner)
        : dc::Client<dc::tWindRegion>(parm, owner) {}
    /// Its two buffers go first, then the data-component part.
    ~WindRegionClient() override;

    /// Width x height x depth divisions, each at least 1; 0 without data.
    int32_t CellCount() const;
    /// Two buffers of `bytesEach` bytes (16-byte aligned, zeroed) from the current heap, the old
    /// ones freed first; false (none held) without memory or for 0 bytes.
    bool AllocateBuffers(uint32_t bytesEach);
    void FreeBuffers();
    /// The region's per-frame step: the phase advances by the time step, kept in [0, 1).
    void Update(float timeStep);

    void* buffers[2] = {nullptr, nullptr};
    uint32_t bufferBytes = 0;
    float phase = 0.0f;
};

class WindMotorClient final : public dc::Client<dc::tWindMotor> {
public:
    WindMotorClient(const ClientParmBase* parm, goGameObject* owner)
        : dc::Client<dc::tWindMotor>(parm, owner) {}
    ~WindMotorClient() override = default;

    /// The last frame's matrix becomes the previous one, the owner's world matrix this frame's
    /// (both the same on the first update; identity without an owner).
    void Update();

    /// The record is usable: finite values, and a cylinder's height above 0 (logged once).
    bool RecordUsable();

    Mat44 world = Mat44_Identity();
    Mat44 previousWorld = Mat44_Identity();
    bool firstUpdate = true;
    bool refusalLogged = false;
};

} // namespace tb

namespace windBranch {

/// One allocation: the client (rounded up to 16 bytes), then n branches of four floats, zeroed.
/// Our goClient is larger than the 88 bytes that would fit a 128-byte header.
class Client final : public goClient {
public:
    /// Branch counts above this are refused (logged): the record bounds n.
    static constexpr uint32_t kMaxBranches = 65536;
    /// Null (logged) for a count past the limit or without memory.
    static Client* Create(const svrClientParm* parm, goGameObject* owner, uint32_t branchCount);
    /// Destroys the client; its array goes with the allocation.
    static void Destroy(Client* client);

    ~Client() override = default;

    uint64_t words[3] = {0, 0, 0};
    Vec4* branches = nullptr;
    uint32_t branchCount = 0;

private:
    Client(const svrClientParm* parm, goGameObject* owner) : goClient(parm, owner) {}
};

/// Where the branch array starts in the allocation.
inline constexpr uint32_t kBranchArrayOffset = (sizeof(Client) + 15) & ~uint32_t{15};

} // namespace windBranch
