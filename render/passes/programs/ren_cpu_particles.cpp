// The particle shaders in the headless layer, as plain forms.
// "particleSprite", the sprite draw stage pair: each live particle is a flat-coloured quad facing
// the camera, its side the record's size. Left out: the material's textures and atlas frames,
// soft depth fade, rotation, the light table and shadow lighting, and velocity stretching.
// "particleSimulation" variant 0: age, lifespan, gravity, drag and a two-point colour (the
// constant form as equal points) into the sprite vertices and the block results. Left out: the
// system's 1,100-byte constant block (the step reads its own 64-byte form), the ramp rows and
// atlases, fields, collisions, size over life, rotation, flipbooks, decay counters and the
// dispatch records' group vertex counts; the ribbon, decal, mini-model and fog buckets.
// "particleEmission": spawn records (shape 0) and the directional shape (2) into the state
// buffers. Left out: the omni and volume shapes (1, 4-8, which take random numbers), decay (3),
// spread, the speed's random part, moving emitters' positions, ribbons and the system's own
// lifespan, colour and size values (one lifespan from the constants).
#include "render/passes/programs/ren_cpu_particles.h"

#include "render/passes/programs/ren_cpu_plane.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/resources.h"

#include <algorithm>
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
    std::memcpy(out, resource->Bytes() + first + at, 8 * sizeof(float));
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

constexpr uint32_t kUav = 8; // the back end binds unordered-access views from slot 8

// The words of a block's slice of a buffer view, or null when the view is shorter.
uint32_t* BlockWords(const d3d11::ID3D11View* view, uint64_t block, uint64_t wordsPerBlock) {
    size_t words = 0;
    uint32_t* base = renCpuBufferWords(view, &words);
    if (base == nullptr || (block + 1) * wordsPerBlock > words) return nullptr;
    return base + block * wordsPerBlock;
}

void SimulationGroup(const d3d11::ComputeGroup& group) {
    renParticleSimConstants constants{};
    d3d11::ReadFloats(group.bound.constantBuffers[0], reinterpret_cast<float*>(&constants), 16);
    const uint64_t block = uint64_t{constants.firstBlock} + group.groupId[0];
    const d3d11::ID3D11UnorderedAccessView* const* uavs = group.bound.uavs;
    auto* position = reinterpret_cast<float*>(BlockWords(uavs[kUav + 0], block, 3 * kRenParticleBlockSlots));
    auto* age = reinterpret_cast<float*>(BlockWords(uavs[kUav + 1], block, kRenParticleBlockSlots));
    auto* velocity = reinterpret_cast<float*>(BlockWords(uavs[kUav + 2], block, 3 * kRenParticleBlockSlots));
    auto* lifespan = reinterpret_cast<float*>(BlockWords(uavs[kUav + 3], block, kRenParticleBlockSlots));
    auto* sprites = reinterpret_cast<uint8_t*>(
        BlockWords(uavs[kUav + 4], block, kRenParticleSpriteBytes / 4 * kRenParticleBlockSlots));
    auto* result =
        reinterpret_cast<uint8_t*>(BlockWords(uavs[kUav + 5], block, kRenParticleBlockResultBytes / 4));
    // A block past any of its buffers is not stepped, as a bounds-checked shader load gives.
    if (position == nullptr || age == nullptr || velocity == nullptr || lifespan == nullptr ||
        sprites == nullptr || result == nullptr)
        return;
    renParticleSimulateBlock(constants, position, age, velocity, lifespan, sprites, result);
}

void EmissionGroup(const d3d11::ComputeGroup& group) {
    uint32_t header[2] = {};
    d3d11::ReadFloats(group.bound.constantBuffers[0], reinterpret_cast<float*>(header), 2);
    float lifespan = 0.0f;
    std::memcpy(&lifespan, &header[1], 4);
    if (group.groupId[0] >= header[0] || group.bound.resources == nullptr) return;
    const auto* batches = reinterpret_cast<const uint8_t*>(
        BlockWords(group.bound.resources[0], group.groupId[0], kRenParticleBatchBytes / 4));
    if (batches == nullptr) return;
    size_t recordWords = 0;
    const auto* records =
        reinterpret_cast<const uint8_t*>(renCpuBufferWords(group.bound.resources[1], &recordWords));
    size_t words[4] = {};
    const d3d11::ID3D11UnorderedAccessView* const* uavs = group.bound.uavs;
    auto* position = reinterpret_cast<float*>(renCpuBufferWords(uavs[kUav + 0], &words[0]));
    auto* age = reinterpret_cast<float*>(renCpuBufferWords(uavs[kUav + 1], &words[1]));
    auto* velocity = reinterpret_cast<float*>(renCpuBufferWords(uavs[kUav + 2], &words[2]));
    auto* lifespans = reinterpret_cast<float*>(renCpuBufferWords(uavs[kUav + 3], &words[3]));
    if (position == nullptr || age == nullptr || velocity == nullptr || lifespans == nullptr) return;
    const uint64_t slots = std::min({words[0] / 3, uint64_t{words[1]}, words[2] / 3, uint64_t{words[3]}});
    renParticleEmitBatch(batches, records,
                         records != nullptr ? recordWords * 4 / kRenParticleSpawnRecordBytes : 0, lifespan,
                         position, age, velocity, lifespans, slots);
}

} // namespace

uint32_t renParticleEmitBatch(const uint8_t* batch, const uint8_t* records, uint64_t recordCount,
                              float lifespan, float* position, float* age, float* velocity, float* lifespans,
                              uint64_t slots) {
    uint32_t block = 0, count = 0, firstSlot = 0, firstRecord = 0, shape = 0;
    std::memcpy(&block, batch + 0, 4);
    std::memcpy(&count, batch + 8, 4);
    std::memcpy(&firstSlot, batch + 12, 4);
    std::memcpy(&firstRecord, batch + 16, 4);
    std::memcpy(&shape, batch + 20, 4);
    if (shape != 0 && shape != 2) return 0;
    // All in 64-bit: huge counts or slots cannot wrap past the checks.
    if (uint64_t{firstSlot} + count > kRenParticleBlockSlots) return 0;
    const uint64_t first = uint64_t{block} * kRenParticleBlockSlots + firstSlot;
    if (first + count > slots) return 0;
    if (shape == 0 && (records == nullptr || uint64_t{firstRecord} + count > recordCount)) return 0;
    float fixedPosition[3], direction[3], speed = 0.0f;
    std::memcpy(fixedPosition, batch + 160, 12);
    std::memcpy(direction, batch + 92, 12);
    std::memcpy(&speed, batch + 104, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = first + i;
        float p[3], v[3];
        if (shape == 0) {
            const uint8_t* record = records + (uint64_t{firstRecord} + i) * kRenParticleSpawnRecordBytes;
            std::memcpy(p, record, 12);
            std::memcpy(v, record + 12, 12);
        } else {
            for (int k = 0; k < 3; ++k) p[k] = fixedPosition[k], v[k] = direction[k] * speed;
        }
        std::memcpy(position + 3 * at, p, 12);
        std::memcpy(velocity + 3 * at, v, 12);
        age[at] = 0.0f;
        lifespans[at] = lifespan;
    }
    return count;
}

uint32_t renParticleSimulateBlock(const renParticleSimConstants& constants, float* position, float* age,
                                  float* velocity, float* lifespan, uint8_t* sprites, uint8_t* result) {
    const float dt = std::isfinite(constants.dt) && constants.dt >= 0.0f ? constants.dt : 0.0f;
    const float drag = std::isfinite(constants.drag) ? constants.drag : 0.0f;
    const float keep = std::max(0.0f, 1.0f - drag * dt);
    uint32_t live = 0;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) {
        float* pos = position + 3 * p;
        float* vel = velocity + 3 * p;
        float sprite[8] = {};
        const float span = lifespan[p];
        bool alive = std::isfinite(span) && span > 0.0f && std::isfinite(age[p]);
        if (alive) {
            age[p] += dt;
            if (age[p] >= span) {
                alive = false;
                lifespan[p] = 0.0f; // the slot is free from now on
            }
        }
        if (alive) {
            for (int k = 0; k < 3; ++k) {
                vel[k] = (vel[k] + constants.gravity[k] * dt) * keep;
                pos[k] += vel[k] * dt;
            }
            for (int k = 0; k < 3; ++k) alive = alive && std::isfinite(pos[k]);
        }
        if (alive) {
            const float t = std::clamp(age[p] / span, 0.0f, 1.0f);
            for (int k = 0; k < 3; ++k) sprite[k] = pos[k];
            sprite[3] = constants.size;
            for (int k = 0; k < 4; ++k)
                sprite[4 + k] =
                    constants.colourStart[k] + (constants.colourEnd[k] - constants.colourStart[k]) * t;
            for (int k = 0; k < 3; ++k) {
                lo[k] = live == 0 ? pos[k] : std::min(lo[k], pos[k]);
                hi[k] = live == 0 ? pos[k] : std::max(hi[k], pos[k]);
            }
            ++live;
        }
        std::memcpy(sprites + size_t{p} * kRenParticleSpriteBytes, sprite, sizeof sprite);
    }
    std::memcpy(result, &live, 4);
    std::memcpy(result + 4, lo, 12);
    std::memcpy(result + 16, hi, 12);
    return live;
}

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
    d3d11::CpuStages simulation;
    simulation.compute = &SimulationGroup;
    simulation.groupsApart = true; // each group steps its own block
    d3d11::RegisterCpuStages(kRenCpuParticleSimulation, simulation);
    d3d11::CpuStages emission;
    emission.compute = &EmissionGroup; // in order: two batches may name one block
    d3d11::RegisterCpuStages(kRenCpuParticleEmission, emission);
}
