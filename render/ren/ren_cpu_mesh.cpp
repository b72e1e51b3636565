/*
 * Runs the vertex stage of instanced meshes on the CPU. Registration hands the shim a callback
 * that passes each vertex's position, instance id and bound block to the clip-position function.
 * That function finds the instance's record through the view, applies its world rows and then the
 * block's view-projection matrix. Nothing is kept between calls, and missing or short input yields
 * a zero position instead of an error.
 */
#include "render/ren/ren_cpu_mesh.h"

#include "render/ren/ren_draw_bindings.h"
#include "render/ren/ren_instances.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/resources.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr size_t kFirstRecordAt = offsetof(renObjectConstants, perDraw) + 20; // the block's instanceValue

// The 48 world bytes (three rows of four floats) of record `index`, or false outside the view.
bool WorldRows(const d3d11::ID3D11ShaderResourceView* view, uint64_t index, float rows[12]) {
    if (view == nullptr || view->Resource() == nullptr) return false;
    const d3d11::ID3D11Resource* resource = view->Resource();
    if (resource->Shape().dimension != d3d11::D3D11_RESOURCE_DIMENSION_BUFFER || resource->Bytes() == nullptr)
        return false;
    const d3d11::ViewRange& range = view->Range();
    // Widened before multiplying, so a large view cannot wrap 32 bits and slip past the range
    // check.
    const uint64_t first = uint64_t{range.firstElement} * range.elementBytes;
    const uint64_t end = first + uint64_t{range.numElements} * range.elementBytes;
    const uint64_t at = first + index * kRenInstanceRecordBytes;
    // The view must fit the buffer and the whole record must fit the view, though only its first
    // 48 bytes are copied.
    if (end > resource->ByteSize() || at + kRenInstanceRecordBytes > end) return false;
    std::memcpy(rows, resource->Bytes() + at, 48);
    return true;
}

void TransformInstanced(const d3d11::VertexStageInput& in, d3d11::VertexStageOutput& out) {
    const d3d11::ID3D11Buffer* constants = in.constantBuffers[0];
    const d3d11::ID3D11Resource* block = constants;
    const float position[3] = {in.inputs[0].v[0], in.inputs[0].v[1], in.inputs[0].v[2]};
    renInstancedClipPosition(
        block != nullptr ? block->Bytes() : nullptr, block != nullptr ? block->ByteSize() : 0,
        in.resources != nullptr ? in.resources[0] : nullptr, in.instanceId, position, out.position);
    out.varyings[0] = {{in.inputs[1].v[0], in.inputs[1].v[1], 0.0f, 0.0f}};
}

} // namespace

void renInstancedClipPosition(const uint8_t* objectBlock, uint64_t blockBytes,
                              const d3d11::ID3D11ShaderResourceView* instances, uint32_t instanceId,
                              const float position[3], float clip[4]) {
    // Zeroed first, so every early return leaves a defined result with w = 0.
    for (int r = 0; r < 4; ++r) clip[r] = 0.0f;
    if (objectBlock == nullptr || blockBytes < sizeof(renObjectConstants)) return;
    uint32_t first = 0;
    std::memcpy(&first, objectBlock + kFirstRecordAt, 4);
    float rows[12];
    // Instance ids count from the draw's first record: first 100 and instance 3 read record 103.
    // The 64-bit sum cannot wrap back to a low record.
    if (!WorldRows(instances, uint64_t{first} + instanceId, rows)) return;
    float world[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Each row's fourth float is its translation; world[3] stays 1 so the projection's fourth
    // column applies in full.
    for (int r = 0; r < 3; ++r)
        world[r] = rows[4 * r] * position[0] + rows[4 * r + 1] * position[1] + rows[4 * r + 2] * position[2] +
                   rows[4 * r + 3];
    float viewProjection[16];
    std::memcpy(viewProjection, objectBlock + offsetof(renObjectConstants, viewProjection),
                sizeof viewProjection);
    // Matrix rows lie contiguously: clip[0] is floats 0-3 dotted with world, clip[3] floats 12-15.
    for (int r = 0; r < 4; ++r) {
        float sum = 0.0f;
        for (int c = 0; c < 4; ++c) sum += viewProjection[4 * r + c] * world[c];
        clip[r] = sum;
    }
}

void renRegisterCpuMeshPrograms() {
    d3d11::CpuStages stages;
    stages.vertex = &TransformInstanced;
    // Matches the single varying that TransformInstanced writes; change both together.
    stages.varyingCount = 1;
    d3d11::RegisterCpuStages(kRenCpuInstancedMesh, stages);
}
