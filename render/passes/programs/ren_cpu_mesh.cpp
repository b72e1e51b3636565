/*
 * Places mesh vertices on the CPU: an instance record's three world rows, or a weighted blend of
 * joint rows, take a position to the world, and the object block's view-projection takes it on to
 * clip space. The block gives the first record's index and the draw's instance id is added to it.
 * Where the block or a record can't be read, the position comes out as all zeros. The registered
 * vertex stage also hands the block's opacity to the depth pixel stage, which drops pixels by an
 * ordered pattern.
 */
#include "render/passes/programs/ren_cpu_mesh.h"

#include "render/ren/draw/ren_draw_bindings.h"
#include "render/ren/draw/ren_instances.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/resources.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// offsetof follows changes ahead of perDraw, but the 20 and 44 are fixed byte offsets inside it
// and must be kept in step with its layout by hand.
constexpr size_t kFirstRecordAt = offsetof(renObjectConstants, perDraw) + 20; // the block's instanceValue
constexpr size_t kOpacityAt = offsetof(renObjectConstants, perDraw) + 44;

// `bytes` bytes at `offset` within the view's range, or false outside it.
bool ViewBytes(const d3d11::ID3D11ShaderResourceView* view, uint64_t offset, uint64_t bytes, void* out) {
    if (view == nullptr || view->Resource() == nullptr) return false;
    const d3d11::ID3D11Resource* resource = view->Resource();
    if (resource->Shape().dimension != d3d11::D3D11_RESOURCE_DIMENSION_BUFFER || resource->Bytes() == nullptr)
        return false;
    const d3d11::ViewRange& range = view->Range();
    const uint64_t first = uint64_t{range.firstElement} * range.elementBytes;
    const uint64_t end = first + uint64_t{range.numElements} * range.elementBytes;
    // The order keeps the subtractions from wrapping: each one is reached only after the test
    // before it has shown it can't go below zero. In a 100-byte range, offset 96 with 4 bytes
    // passes, while offset 97 leaves 3 and fails.
    if (end > resource->ByteSize() || offset > end - first || bytes > end - first - offset) return false;
    std::memcpy(out, resource->Bytes() + first + offset, bytes);
    return true;
}

// The 48 world bytes (three rows of four floats) of record `index`, or false outside the view.
bool WorldRows(const d3d11::ID3D11ShaderResourceView* view, uint64_t index, float rows[12]) {
    float record[kRenInstanceRecordBytes / 4];
    // The whole record must lie in the view although only its first 48 bytes are used, so a record
    // cut off by the view's end is refused.
    if (!ViewBytes(view, index * kRenInstanceRecordBytes, kRenInstanceRecordBytes, record)) return false;
    std::memcpy(rows, record, 48);
    return true;
}

// Adds to world[0..2] instead of setting them, so that joints can be blended; the caller zeroes
// them first and sets world[3] itself. A row (1, 0, 0, 5) with p = (2, 0, 0) and weight 0.5 adds
// 3.5.
void Apply(const float rows[12], const float p[3], float weight, float world[4]) {
    for (int r = 0; r < 3; ++r)
        world[r] +=
            weight * (rows[4 * r] * p[0] + rows[4 * r + 1] * p[1] + rows[4 * r + 2] * p[2] + rows[4 * r + 3]);
}

// Reads the block without a size check, so callers test blockBytes first. world[3] must already be
// 1, or the matrix's translation column is lost.
void ToClip(const uint8_t* objectBlock, const float world[4], float clip[4]) {
    float viewProjection[16];
    std::memcpy(viewProjection, objectBlock + offsetof(renObjectConstants, viewProjection),
                sizeof viewProjection);
    for (int r = 0; r < 4; ++r) {
        float sum = 0.0f;
        for (int c = 0; c < 4; ++c) sum += viewProjection[4 * r + c] * world[c];
        clip[r] = sum;
    }
}

void TransformInstanced(const d3d11::VertexStageInput& in, d3d11::VertexStageOutput& out) {
    const d3d11::ID3D11Buffer* constants = in.constantBuffers[0];
    const d3d11::ID3D11Resource* block = constants;
    const float position[3] = {in.inputs[0].v[0], in.inputs[0].v[1], in.inputs[0].v[2]};
    renInstancedClipPosition(
        block != nullptr ? block->Bytes() : nullptr, block != nullptr ? block->ByteSize() : 0,
        in.resources != nullptr ? in.resources[0] : nullptr, in.instanceId, position, out.position);
    out.varyings[0] = {{in.inputs[1].v[0], in.inputs[1].v[1], 0.0f, 0.0f}};
    // The opacity where the G-buffer programs hand it on too.
    out.varyings[1] = out.varyings[2] = {{0.0f, 0.0f, 0.0f, 0.0f}};
    // ScreenDoorDepth reads the opacity from this slot, so the two must change together.
    out.varyings[3] = {{renObjectOpacity(block != nullptr ? block->Bytes() : nullptr,
                                         block != nullptr ? block->ByteSize() : 0),
                        0.0f, 0.0f, 0.0f}};
}

// Returns true to keep the pixel. The count is tested before varying 3 is read, and a vertex stage
// that hands on fewer than four leaves every pixel in.
bool ScreenDoorDepth(const d3d11::PixelStageInput& in, d3d11::PixelStageOutput&) {
    return in.varyingCount < 4 ||
           renScreenDoorKeeps(in.varyings[3].v[0], static_cast<uint32_t>(in.position[0]),
                              static_cast<uint32_t>(in.position[1]));
}

// The instance's world rows and the placed vertex; false (all zeros) where there is no record.
bool PlaceByRecord(const uint8_t* objectBlock, uint64_t blockBytes,
                   const d3d11::ID3D11ShaderResourceView* instances, uint32_t instanceId,
                   const float position[3], float world[4], float clip[4], float rows[12]) {
    for (int r = 0; r < 4; ++r) clip[r] = world[r] = 0.0f;
    if (objectBlock == nullptr || blockBytes < sizeof(renObjectConstants)) return false;
    uint32_t first = 0;
    std::memcpy(&first, objectBlock + kFirstRecordAt, 4);
    // The sum is made in 64 bits: a first index of 0xFFFFFFFF plus instance 1 falls outside the
    // view instead of wrapping round to record 0.
    if (!WorldRows(instances, uint64_t{first} + instanceId, rows)) return false;
    world[3] = 1.0f;
    Apply(rows, position, 1.0f, world);
    ToClip(objectBlock, world, clip);
    return true;
}

} // namespace

// The result can be dropped because a failure shows in the outputs: world[3] is 1 for a placed
// vertex and 0 otherwise.
void renInstancedPlace(const uint8_t* objectBlock, uint64_t blockBytes,
                       const d3d11::ID3D11ShaderResourceView* instances, uint32_t instanceId,
                       const float position[3], float world[4], float clip[4]) {
    float rows[12];
    (void)PlaceByRecord(objectBlock, blockBytes, instances, instanceId, position, world, clip, rows);
}

void renInstancedPlaceLit(const uint8_t* objectBlock, uint64_t blockBytes,
                          const d3d11::ID3D11ShaderResourceView* instances, uint32_t instanceId,
                          const float position[3], const float normal[3], float world[4], float clip[4],
                          float worldNormal[3]) {
    for (int r = 0; r < 3; ++r) worldNormal[r] = 0.0f;
    float rows[12];
    if (!PlaceByRecord(objectBlock, blockBytes, instances, instanceId, position, world, clip, rows)) return;
    // The inverse transpose of the rows' 3 x 3 up to its scale: row k is the cross product of
    // the other two rows (a stretched instance keeps its normals at right angles to the surface).
    auto row = [&](int r, int c) { return rows[4 * r + c]; };
    float n[3];
    // For rows scaled by (2, 1, 1), the normal (1, 1, 0) becomes (1, 2, 0). The surface direction
    // (1, -1, 0) becomes (2, -1, 0), and their dot product is still 0.
    for (int k = 0; k < 3; ++k) {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        const float cross[3] = {row(a, 1) * row(b, 2) - row(a, 2) * row(b, 1),
                                row(a, 2) * row(b, 0) - row(a, 0) * row(b, 2),
                                row(a, 0) * row(b, 1) - row(a, 1) * row(b, 0)};
        n[k] = cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2];
    }
    const float det = row(0, 0) * (row(1, 1) * row(2, 2) - row(1, 2) * row(2, 1)) -
                      row(0, 1) * (row(1, 0) * row(2, 2) - row(1, 2) * row(2, 0)) +
                      row(0, 2) * (row(1, 0) * row(2, 1) - row(1, 1) * row(2, 0));
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The negated comparison also catches NaN. A flattened instance has no usable sign, so its
    // normal stays zero while world and clip keep their placed values.
    if (!(length > 0.0f) || !std::isfinite(length) || det == 0.0f) return;
    // Cross products carry the determinant's sign, so a mirrored instance would turn its normals
    // inwards: rows scaled by (-1, 1, 1) send (0, 1, 0) to (0, -1, 0), and the sign turns it back.
    const float scale = (det < 0.0f ? -1.0f : 1.0f) / length;
    for (int r = 0; r < 3; ++r) worldNormal[r] = n[r] * scale;
}

void renSkinnedPlace(const uint8_t* objectBlock, uint64_t blockBytes,
                     const d3d11::ID3D11ShaderResourceView* instances, uint32_t instanceId,
                     const float position[3], const float indices[4], const float weights[4], float world[4],
                     float clip[4]) {
    for (int r = 0; r < 4; ++r) clip[r] = world[r] = 0.0f;
    if (objectBlock == nullptr || blockBytes < sizeof(renObjectConstants)) return;
    uint32_t first = 0;
    std::memcpy(&first, objectBlock + kFirstRecordAt, 4);
    uint32_t palette = 0;
    if (!ViewBytes(instances, (uint64_t{first} + instanceId) * kRenInstanceRecordBytes + 96, 4, &palette))
        return;
    // The blend is gathered apart from world, so a joint outside the view can return midway and
    // still leave all zeros.
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    for (int k = 0; k < 4; ++k) {
        // The negated tests also skip a NaN index, and the range makes the cast to an integer
        // below well defined.
        if (!(weights[k] != 0.0f) || !(indices[k] >= 0.0f) || !(indices[k] < 65536.0f)) continue;
        float rows[12];
        const uint64_t joint = static_cast<uint64_t>(indices[k]);
        // The palette start counts four-byte units and a joint takes 48 bytes: palette 300 and
        // joint 2 read from byte 1200 + 96 = 1296.
        if (!ViewBytes(instances, uint64_t{palette} * 4 + joint * 48, 48, rows)) return;
        Apply(rows, position, weights[k], sum);
        total += weights[k];
    }
    // The total only tells whether a joint counted. The sum isn't divided by it, so the weights
    // are expected to add up to 1.
    if (total == 0.0f) return;
    for (int r = 0; r < 3; ++r) world[r] = sum[r];
    world[3] = 1.0f;
    ToClip(objectBlock, world, clip);
}

void renInstancedClipPosition(const uint8_t* objectBlock, uint64_t blockBytes,
                              const d3d11::ID3D11ShaderResourceView* instances, uint32_t instanceId,
                              const float position[3], float clip[4]) {
    float world[4];
    renInstancedPlace(objectBlock, blockBytes, instances, instanceId, position, world, clip);
}

void renRegisterCpuMeshPrograms() {
    d3d11::CpuStages stages;
    stages.vertex = &TransformInstanced;
    // Covers varyings 0 to 3 as TransformInstanced writes them; with fewer, the opacity would not
    // reach the pixel stage.
    stages.varyingCount = 4;
    d3d11::RegisterCpuStages(kRenCpuInstancedMesh, stages);
    d3d11::CpuStages depth;
    depth.pixel = &ScreenDoorDepth;
    d3d11::RegisterCpuStages(kRenCpuDepthModelAlpha, depth);
}

float renObjectOpacity(const uint8_t* objectBlock, uint64_t blockBytes) {
    if (objectBlock == nullptr || blockBytes < kOpacityAt + 4) return 1.0f;
    float opacity;
    std::memcpy(&opacity, objectBlock + kOpacityAt, 4);
    // NaN is tested first because clamp would pass it through.
    return std::isnan(opacity) ? 1.0f : std::clamp(opacity, 0.0f, 1.0f);
}

bool renScreenDoorKeeps(float opacity, uint32_t x, uint32_t y) {
    if (opacity >= 1.0f) return true;
    // The ordered 4 x 4 pattern: each step of opacity adds the pixel farthest from those before.
    static constexpr uint8_t kOrder[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // Snapped to whole sixteenths: the interpolated opacity wobbles in its last bits.
    const float covered = std::ceil(opacity * 16.0f - 1e-3f);
    // Opacity 0.5 gives 8, which keeps the orders 0 to 7, half of each 4 x 4 tile; 0.50001 still
    // gives 8. Opacity 0 keeps none.
    return static_cast<float>(kOrder[y & 3][x & 3]) < covered;
}
