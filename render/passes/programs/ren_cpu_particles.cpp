// "particleSprite" in the headless layer: a plain form of the sprite draw stage pair. Each live
// particle is a flat-coloured quad facing the camera, its side the record's size. Left out: the
// material's textures and atlas frames, soft depth fade, rotation, the light table and shadow
// lighting, and velocity stretching.
#include "render/passes/programs/ren_cpu_particles.h"

#include "render/passes/programs/ren_cpu_programs.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/resources.h"

#include <cmath>
#include <cstring>

namespace {

// Record `index` of a structured view, or false outside the view's range.
bool SpriteRecord(const d3d11::ID3D11ShaderResourceView* view, uint64_t index, float out[8]) {
    if (view == nullptr || view->Resource() == nullptr) return false;
    const d3d11::ID3D11Resource* resource = view->Resource();
    if (resource->Shape().dimension != d3d11::D3D11_RESOURCE_DIMENSION_BUFFER || resource->Bytes() == nullptr)
        return false;
    const d3d11::ViewRange& range = view->Range();
    const uint64_t first = uint64_t{range.firstElement} * range.elementBytes;
    const uint64_t end = first + uint64_t{range.numElements} * range.elementBytes;
    const uint64_t at = index * kRenParticleSpriteBytes;
    if (end > resource->ByteSize() || at > end - first || kRenParticleSpriteBytes > end - first - at)
        return false;
    std::memcpy(out, resource->Bytes() + first + at, kRenParticleSpriteBytes);
    return true;
}

void SpriteVertex(const d3d11::VertexStageInput& in, d3d11::VertexStageOutput& out) {
    float sprite[8] = {};
    float block[kRenParticleSpriteBlockFloats] = {};
    const bool have =
        SpriteRecord(in.resources != nullptr ? in.resources[0] : nullptr, in.vertexId / 4, sprite);
    d3d11::ReadFloats(in.constantBuffers[0], block, kRenParticleSpriteBlockFloats);
    renParticleSpriteCorner(sprite, block, in.vertexId % 4, out.position);
    if (!have) out.position[0] = out.position[1] = out.position[2] = out.position[3] = 0.0f;
    out.varyings[0] = {{sprite[4], sprite[5], sprite[6], sprite[7]}};
}

bool SpritePixel(const d3d11::PixelStageInput& in, d3d11::PixelStageOutput& out) {
    out.targets[0] = in.varyings[0];
    return true;
}

} // namespace

void renParticleSpriteCorner(const float sprite[8], const float block[kRenParticleSpriteBlockFloats],
                             uint32_t corner, float clip[4]) {
    clip[0] = clip[1] = clip[2] = clip[3] = 0.0f;
    for (int k = 0; k < 8; ++k)
        if (!std::isfinite(sprite[k])) return;
    if (!(sprite[3] > 0.0f) || !(sprite[7] > 0.0f)) return;
    const float half = 0.5f * sprite[3];
    const float sx = (corner & 1u) != 0 ? half : -half;
    const float sy = (corner & 2u) != 0 ? half : -half;
    const float* right = block + 16;
    const float* up = block + 20;
    float world[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int k = 0; k < 3; ++k) world[k] = sprite[k] + sx * right[k] + sy * up[k];
    for (int r = 0; r < 4; ++r) {
        float sum = 0.0f;
        for (int c = 0; c < 4; ++c) sum += block[4 * r + c] * world[c];
        clip[r] = sum;
    }
}

void renRegisterCpuParticlePrograms() {
    d3d11::CpuStages sprite;
    sprite.vertex = &SpriteVertex;
    sprite.pixel = &SpritePixel;
    sprite.varyingCount = 1;
    d3d11::RegisterCpuStages(kRenCpuParticleSprite, sprite);
}
