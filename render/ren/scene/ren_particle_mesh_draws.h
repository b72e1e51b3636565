// Mini-model draws: each drawn mesh part of a mini-model system's render models becomes one
// instanced draw per view, its arguments taken from a 20-byte mesh draw record the GPU
// completes (the instance count) and its instances from the frame's mini-model instance buffer,
// blocks x 64 instances a part.
//
//   particle::SetMiniModelParts(&AppParts);                      // the app, once
//   particle::WriteMiniModelDraws(parm, frame, params);          // the simulate stage, per system
#pragma once

#include "render/ren/draw/ren_draw_item.h"

#include <cstdint>

struct svrClientParm;

namespace particle {

struct FrameData;
struct ViewEntry;
struct SystemClientParm;

/// One mesh part of a mini model as the app's render models lend it. `part.flags` bit 8 hides
/// it unless bit 0x10 is set too; material flag 4 draws it in the world passes, else pass 3.
struct MiniModelPart {
    renPartRecord part;
    renDrawMaterial material;
    const renPartDrawSlot* slot; // shaders, index buffer, index count and start (null: none)
    const void* materialData;
    const void* drawRecord;
};
using MiniModelPartFn = void (*)(void* user, const MiniModelPart& part);
/// Visits the parts of a render-model parm in the order the mesh count was taken in.
using MiniModelPartsFn = void (*)(const svrClientParm* model, MiniModelPartFn fn, void* user);
/// Installed by the app (the render models are a module above this one); null: nothing draws.
void SetMiniModelParts(MiniModelPartsFn parts);

/// What a mini-model system's draws share this frame.
struct MeshDrawParams {
    float centre[3];
    float radius;
    uint64_t viewMask;
    uint32_t meshBase;     // the system's first mesh draw record
    uint32_t instanceBase; // its first instance
    uint32_t blocks;
    uint32_t item;
};

/// One mesh part in one view: fills mesh draw record `mesh` {index count, 0, start index, 0,
/// instance base}, takes a draw item from ring 0 (null when it is spent, logged once) and, when
/// the view has a draw bucket, submits it with blocks x 64 instances.
renDrawItem* MakeMeshDraw(FrameData* frame, const ViewEntry& view, const MiniModelPart& part, uint32_t mesh,
                          uint32_t instanceBase, uint32_t blocks, const MeshDrawParams& p);

/// Every drawn part of every mini model of the parm in each view of its pass sharing the
/// system's mask; each part (drawn or not) advances the instance base by blocks x 64. The draw
/// items made.
uint32_t WriteMiniModelDraws(const SystemClientParm* parm, FrameData* frame, const MeshDrawParams& p);

/// Parts whose material has flag 4 admit through 4096, the others through 2049.
constexpr uint32_t kMeshDrawListFlagsWorld = 4096;
constexpr uint32_t kMeshDrawListFlagsOther = 2049;

} // namespace particle
