// The wind's world-region clients: a wind region (a box with two tables of random vectors and a
// phase for time-varying turbulence), a wind motor (a source that pushes the wind, with
// this frame's and the last frame's world matrix) and a wind branch (a vegetation object's
// per-branch response, its array in the client's own allocation). The wind context makes them
// from package records; what the simulation does with them is the particle system's. Main
// thread.
//
//   tb::WindRegionClient region(parm, owner);   // draws its tables
//   region.Update(dt);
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
    static constexpr int32_t kResolution = 20; // per axis; the record's divisions are not read
    static constexpr int32_t kCells = kResolution * kResolution * kResolution;
    static constexpr float kPhasePeriod = 2.0f; // seconds

    /// Copies the size and fills both noise tables from the program-wide generator: per cell
    /// A's three draws, then B's three, each 2u - 1. Without memory the tables stay null (logged).
    WindRegionClient(const ClientParmBase* parm, goGameObject* owner);
    /// Its two tables go first, then the data-component part.
    ~WindRegionClient() override;

    /// The region's per-frame step: the geometry from the owner's world matrix, then the phase
    /// advances by dt, kept in [0, 2).
    void Update(float dt);
    /// Axes, half extents and region-from-world from `world`; a matrix with a degenerate axis
    /// (zero or not finite) leaves the previous geometry.
    void UpdateGeometry(const Mat44& world);
    /// The turbulence at a world position: the noise cell of the 20 x 20 x 20 grid over the box
    /// that holds it, A turning into B over the phase's first second and back over its second.
    /// Zero outside the box or without tables.
    Vec4 Turbulence(Vec4 world) const;

    Vec4 axes[3] = {Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0)};
    Vec4 halfExtents = Vec4_Set(0, 0, 0, 0);
    Mat44 regionFromWorld = Mat44_Identity();
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    float size[3] = {};
    int32_t resolution[3] = {kResolution, kResolution, kResolution};
    Vec4* tables[2] = {nullptr, nullptr}; // A and B, kCells each
    float phase = 0.0f;
    int32_t phaseIndex = 0;
    float phaseFraction = 0.0f;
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
    /// Unbound, or bound to a joint of its owner's skeleton that is shown (a hidden skeleton
    /// or joint keeps the motor still: no update, no record for the pass).
    bool Visible() const;

    Mat44 world = Mat44_Identity();
    Mat44 previousWorld = Mat44_Identity();
    bool firstUpdate = true;
    bool refusalLogged = false;
    // The context's motor list.
    WindMotorClient* listNext = nullptr;
    WindMotorClient* listPrevious = nullptr;
    bool listed = false;
};

} // namespace tb

namespace windBranch {

/// The kind-4 parameter record: the parm header (word 3 the joint count n), then n stiffness
/// values. The context keeps a copy of 16 + 4n bytes.
struct BranchParm : svrClientParm {
    uint32_t JointCount() const { return static_cast<uint32_t>(reserved64 >> 32); }
    const float* Stiffness() const { return reinterpret_cast<const float*>(this + 1); }
};
static_assert(sizeof(BranchParm) == 16);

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
    Vec4* branches = nullptr;         // per joint its angular velocity (x, y, z), zeroed at creation
    uint32_t branchCount = 0;         // the record's joint count n
    const float* stiffness = nullptr; // n values of the parameter record: 0 follows, 1 stands
    float phase = 0.0f;               // the gust noise's argument
    bool jointsLogged = false;
    // The context's branch list.
    Client* listNext = nullptr;
    Client* listPrevious = nullptr;
    bool listed = false;

private:
    Client(const svrClientParm* parm, goGameObject* owner) : goClient(parm, owner) {}
};

/// Where the branch array starts in the allocation.
inline constexpr uint32_t kBranchArrayOffset = (sizeof(Client) + 15) & ~uint32_t{15};

} // namespace windBranch
