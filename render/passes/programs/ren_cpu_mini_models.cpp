// "particleSimulation" variant 1 in the headless layer, the mini-model bucket's plain form: the
// block steps as the sprites' do, then each live particle places one instance of each mesh of
// its system and counts it into that mesh's draw record. Left out: the particles' orientation
// (an instance is only moved and scaled), the previous frame's placement (both matrices are the
// current one) and the decay meshes.
#include "render/passes/programs/ren_cpu_particles.h"

#include "core/math/mat44.h"
#include "render/passes/programs/ren_cpu_plane.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_instances.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/resources.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// The back end binds unordered-access views from slot 8.
constexpr uint32_t kMiniModelRecordView = 11, kDrawArgsBSlot = 8 + 15, kInstanceSlot = 8 + 17;
constexpr uint32_t kMeshRecordWords = 5;

} // namespace

void renParticleMiniModelGroup(const d3d11::ComputeGroup& group) {
    uint8_t sprites[kRenParticleBlockSlots * kRenParticleSpriteBytes];
    const uint64_t live = renParticleStepGroup(group, sprites);
    if (live == 0) return;
    const d3d11::StageResources& bound = group.bound;
    size_t recordWords = 0;
    const uint32_t* records = renCpuBufferWords(
        bound.resources != nullptr ? bound.resources[kMiniModelRecordView] : nullptr, &recordWords);
    const uint64_t at = uint64_t{group.groupId[0]} * (kRenParticleDispatchBytes / 4);
    if (records == nullptr || at + kRenParticleDispatchBytes / 4 > recordWords) return;
    const uint32_t* record = records + at;
    const uint64_t meshBase = record[5], instanceBase = record[6], meshes = record[7];
    const uint64_t share = uint64_t{record[8]} * kRenParticleBlockSlots; // instances a mesh has
    size_t argWords = 0, instanceWords = 0;
    uint32_t* args =
        renCpuBufferWords(bound.uavs != nullptr ? bound.uavs[kDrawArgsBSlot] : nullptr, &argWords);
    auto* instances = reinterpret_cast<uint8_t*>(
        renCpuBufferWords(bound.uavs != nullptr ? bound.uavs[kInstanceSlot] : nullptr, &instanceWords));
    if (args == nullptr || instances == nullptr) return;
    const uint64_t instanceRecords = instanceWords * 4 / kRenInstanceRecordBytes;
    static const renDrawItem kPlain{};
    for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) {
        if ((live >> p & 1) == 0) continue;
        float sprite[4];
        std::memcpy(sprite, sprites + size_t{p} * kRenParticleSpriteBytes, sizeof sprite);
        const float size = std::isfinite(sprite[3]) ? sprite[3] : 0.0f;
        const Mat44 world =
            Mat44_FromRows(Vec4_Set(size, 0, 0, 0), Vec4_Set(0, size, 0, 0), Vec4_Set(0, 0, size, 0),
                           Vec4_Set(sprite[0], sprite[1], sprite[2], 1));
        for (uint64_t k = 0; k < meshes; ++k) {
            const uint64_t countAt = (meshBase + k) * kMeshRecordWords + 1;
            if (countAt >= argWords) break;
            // Groups run apart: the count is each particle's slot among its mesh's instances.
            const uint32_t slot =
                std::atomic_ref<uint32_t>(args[countAt]).fetch_add(1, std::memory_order_relaxed);
            const uint64_t index = instanceBase + k * share + slot;
            if (slot >= share || index >= instanceRecords) {
                // Past the share the draw would read another mesh's instances: not counted.
                std::atomic_ref<uint32_t>(args[countAt]).fetch_sub(1, std::memory_order_relaxed);
                continue;
            }
            renWriteInstanceRecord(instances + index * kRenInstanceRecordBytes, kPlain, world, world);
        }
    }
}
