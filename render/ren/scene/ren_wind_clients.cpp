/*
 * Keeps the per-object state of the wind's regions, motors and branches. A region's Update takes
 * its box from the owner's matrix and moves a two-second phase on; Turbulence then reads both, so
 * it reflects the last Update. A motor's Update keeps two successive matrices, while Visible and
 * RecordUsable tell whether the motor should take part. A branch client shares one allocation with
 * its array, so it has to be made by Create and ended by Destroy.
 */
#include "render/ren/scene/ren_wind_clients.h"

#include "core/math/ranmar.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"

#include <cmath>
#include <cstring>
#include <new>

namespace tb {

WindRegionClient::WindRegionClient(const ClientParmBase* parm, goGameObject* owner)
    : dc::Client<dc::tWindRegion>(parm, owner) {
    if (data != nullptr) {
        size[0] = data->Width;
        size[1] = data->Height;
        size[2] = data->Depth;
    }
    for (Vec4*& table : tables) {
        table = static_cast<Vec4*>(Mem_Alloc(sizeof(Vec4) * kCells, 16));
        if (table == nullptr) {
            tb::DebugPrintf("WindRegion: no memory for its noise tables; the region has none\n");
            // Drops a first table that did succeed, so the region has both tables or neither. This
            // path also takes no draws from the shared generator.
            for (Vec4*& t : tables) {
                if (t != nullptr) Mem_Free(t);
                t = nullptr;
            }
            return;
        }
    }
    RanmarState* random = Ranmar_Global();
    const auto draw = [random] { return 2.0f * Ranmar::Next(random) - 1.0f; };
    for (int32_t i = 0; i < kCells; ++i)
        for (Vec4* table : tables) {
            // Separate declarators fix the order of the draws as x, y, z; as arguments of one call
            // their order would be unspecified.
            const float x = draw(), y = draw(), z = draw();
            table[i] = Vec4_Set(x, y, z, 0.0f);
        }
}

WindRegionClient::~WindRegionClient() {
    for (Vec4*& table : tables) {
        if (table != nullptr) Mem_Free(table);
        table = nullptr;
    }
}

void WindRegionClient::UpdateGeometry(const Mat44& m) {
    float lengths[3];
    // All checks come before the first write, so a refused matrix leaves the old geometry whole
    // and not half replaced.
    for (int a = 0; a < 3; ++a) {
        const Vec4 axis = Mat44_Row(m, a);
        lengths[a] = std::sqrt(Vec4_GetX(Vec4_Dot3(axis, axis)));
        // A flattened or broken placement has no inverse: the region stays where it was.
        if (!(lengths[a] > 1e-20f) || !std::isfinite(lengths[a])) return;
    }
    if (!std::isfinite(Vec4_GetX(Mat44_Row(m, 3))) || !std::isfinite(Vec4_GetY(Mat44_Row(m, 3))) ||
        !std::isfinite(Vec4_GetZ(Mat44_Row(m, 3))))
        return;
    for (int a = 0; a < 3; ++a) axes[a] = Vec4_Scale(Mat44_Row(m, a), 1.0f / lengths[a]);
    // The scale goes into the extents because the axes are normalised: a size of 10 under a scale
    // of 2 gives a half extent of 10.
    halfExtents =
        Vec4_Set(size[0] * lengths[0] * 0.5f, size[1] * lengths[1] * 0.5f, size[2] * lengths[2] * 0.5f, 0.0f);
    regionFromWorld = Mat44_Inverse(m);
    position = Mat44_Row(m, 3);
}

Vec4 WindRegionClient::Turbulence(Vec4 world) const {
    const Vec4 zero = Vec4_Set(0.0f, 0.0f, 0.0f, 0.0f);
    if (tables[0] == nullptr || tables[1] == nullptr) return zero;
    const Vec4 local = Mat44_Transform(Vec4_Set(Vec4_GetX(world), Vec4_GetY(world), Vec4_GetZ(world), 1.0f),
                                       regionFromWorld);
    int32_t cell[3];
    for (int a = 0; a < 3; ++a) {
        // In the box's own units the box spans [-size / 2, size / 2) on each axis.
        const float u = size[a] > 0.0f ? Vec4_GetLane(local, a) / size[a] + 0.5f : -1.0f;
        // Written as a negated range so that a NaN coordinate also counts as outside.
        if (!(u >= 0.0f && u < 1.0f)) return zero;
        // For a size of 10, a local coordinate of 2.5 gives u = 0.75 and cell 15. The min keeps
        // the index at 19 or below however the product rounds.
        cell[a] = std::min(static_cast<int32_t>(u * static_cast<float>(kResolution)), kResolution - 1);
    }
    // x runs fastest: cell (1, 2, 3) is 1 + 20 * (2 + 20 * 3) = 1241.
    const int32_t i = cell[0] + kResolution * (cell[1] + kResolution * cell[2]);
    // The tables swap roles at phase 1, where the blend has just reached B, so the value does not
    // jump there or at the wrap. Phase 1.25 gives B moved a quarter of the way to A.
    const Vec4 from = tables[phaseIndex == 0 ? 0 : 1][i], to = tables[phaseIndex == 0 ? 1 : 0][i];
    return Vec4_Add(from, Vec4_Scale(Vec4_Sub(to, from), phaseFraction));
}

void WindRegionClient::Update(float dt) {
    Mat44 world = Mat44_Identity();
    if (owner != nullptr) owner->transform.GetWorldMatrix(&world);
    UpdateGeometry(world);
    if (!std::isfinite(dt)) return;
    phase += dt;
    if (phase >= kPhasePeriod) phase -= kPhasePeriod;
    // A long step or a negative one still leaves the phase inside its period.
    if (!(phase >= 0.0f && phase < kPhasePeriod)) {
        // fmod keeps the sign: a phase of 5.5 becomes 1.5, and -0.25 stays negative until the
        // period is added, giving 1.75.
        phase = std::fmod(phase, kPhasePeriod);
        if (phase < 0.0f) phase += kPhasePeriod;
        // A tiny negative phase plus 2 can round to exactly 2, which would make phaseIndex 2.
        if (!(phase < kPhasePeriod)) phase = 0.0f;
    }
    phaseIndex = static_cast<int32_t>(phase);
    phaseFraction = phase - static_cast<float>(phaseIndex);
}

void WindMotorClient::Update() {
    Mat44 now = Mat44_Identity();
    if (owner != nullptr) owner->transform.GetWorldMatrix(&now);
    // Must run before world is overwritten. Using the same matrix twice on the first update keeps
    // a new motor from appearing to have jumped from the identity.
    previousWorld = firstUpdate ? now : world;
    world = now;
    firstUpdate = false;
}

bool WindMotorClient::Visible() const {
    const goTransformNode& node = transform.node;
    if (node.kind != kTransformParentObject || node.joint < 0) return true;
    // A motor bound to a joint but without an owner counts as hidden.
    return owner != nullptr && anmSkeleton_IsJointShown(owner->skeleton, node.joint);
}

bool WindMotorClient::RecordUsable() {
    const dc::tWindMotor* m = data;
    bool usable = m != nullptr;
    if (usable) {
        for (float v : {m->Radius, m->Strength, m->Height, m->RadiusOther})
            usable = usable && std::isfinite(v);
        // A cylinder's axis runs over its height; with none it has no ends to place.
        if (m->Shape == 1 && !(m->Height > 0.0f)) usable = false;
    }
    // The flag silences only the message; the record itself is tested again on each call.
    if (!usable && !refusalLogged) {
        tb::DebugPrintf("WindMotor: a motor record with a non-finite value or a cylinder height of 0 or less "
                        "is skipped\n");
        refusalLogged = true;
    }
    return usable;
}

} // namespace tb

namespace windBranch {

Client* Client::Create(const svrClientParm* parm, goGameObject* owner, uint32_t branchCount) {
    if (branchCount > kMaxBranches) {
        tb::DebugPrintf("windBranch: %u branches is more than the %u a record may hold; no client\n",
                        branchCount, kMaxBranches);
        return nullptr;
    }
    // The limit above keeps this far inside 32 bits: 65536 branches take 1,048,576 bytes plus the
    // offset.
    const uint32_t bytes = kBranchArrayOffset + branchCount * 16;
    void* block = Mem_Alloc(bytes, 16);
    if (block == nullptr) {
        tb::DebugPrintf("windBranch: no memory for %u branches\n", branchCount);
        return nullptr;
    }
    // Has to come before the constructor, since clearing afterwards would wipe the client's
    // members. It is also what zeroes the branch array.
    std::memset(block, 0, bytes);
    auto* client = new (block) Client(parm, owner);
    client->branches = reinterpret_cast<Vec4*>(static_cast<uint8_t*>(block) + kBranchArrayOffset);
    client->branchCount = branchCount;
    return client;
}

void Client::Destroy(Client* client) {
    if (client == nullptr) return;
    // The client sits at the start of its block, so its address frees the array too. A plain
    // delete would not match Mem_Alloc.
    client->~Client();
    Mem_Free(client);
}

} // namespace windBranch
