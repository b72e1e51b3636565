// The particle shaders in the headless layer, as plain forms.
// "particleSprite", the sprite draw stage pair: each live particle is a flat-coloured quad facing
// the camera, its side the record's size. Left out: the material's textures and atlas frames,
// soft depth fade, rotation, the light table and shadow lighting, and velocity stretching.
// "particleSimulation" variant 0: age, lifespan, gravity, drag, the wind field's velocity (read
// back on the CPU) scaled by the wind influence over life, and a two-point colour (the constant
// colour, or the colour ramp row over life) into the sprite vertices and the block results,
// reading the system record's time step, gravity, wind influence, size and colour, and opacity,
// size and drag over life (their groups, opacity and size times ramp slots 0 and 1). Left out:
// the groups' jitter, the other five ramp slots, fields, collisions, rotation, flipbooks, decay
// counters and the dispatch records' group vertex counts; the ribbon, decal, mini-model and fog
// buckets.
// "particleEmission": spawn records (shape 0), the omni shape (1, a direction spread by the
// particle's slot instead of the emitter's random numbers) and the directional shape (2) into
// the state buffers, the lifespan from the system record. Left out: the volume shapes (4-8),
// decay (3), spread, the speed's random part, moving emitters' positions and ribbons.
#include "render/passes/programs/ren_cpu_particles.h"

#include "render/passes/programs/ren_cpu_plane.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/ren/wind/wind_field.h"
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
    d3d11::ReadFloats(in.constantBuffers[0], block, kRenParticleSpriteBlockFloats);
    uint32_t first = 0;
    std::memcpy(&first, &block[19], 4);
    const bool have = SpriteRecord(in.resources != nullptr ? in.resources[0] : nullptr,
                                   uint64_t{first} + in.vertexId / 4, sprite);
    renParticleSpriteCorner(sprite, block, in.vertexId % 4, out.position);
    if (!have) out.position[0] = out.position[1] = out.position[2] = out.position[3] = 0.0f;
    out.varyings[0] = {{sprite[4], sprite[5], sprite[6], sprite[7]}};
}

bool SpritePixel(const d3d11::PixelStageInput& in, d3d11::PixelStageOutput& out) {
    out.targets[0] = in.varyings[0];
    return true;
}

// The sample of a ramp row at life t (0..1): sample k was baked at t = k / 256.
uint32_t RampSample(float t) {
    return std::min(255u, uint32_t(t * 256.0f));
}

constexpr uint32_t kUav = 8; // the back end binds unordered-access views from slot 8
// The data block's views (its layout: render/ren/scene/ren_particle_data.h).
constexpr uint32_t kSpawnRecordView = 1, kSystemView = 2, kScalarRowView = 3, kColourRowView = 4,
                   kScalarAtlasView = 5, kColourAtlasView = 6;
constexpr uint32_t kSimulationInput = 11, kEmissionInput = 22;
constexpr uint32_t kPositionUav = 0, kAgeUav = 1, kVelocityUav = 2, kLifespanUav = 4, kSpriteUav = 7,
                   kResultUav = 11;
constexpr uint32_t kBatchCountAt = 12, kLifespanAt = 304, kColourRowAt = 1036;
constexpr uint32_t kScalarRampWordsAt = 1004, kScalarRampPackedAt = 1052;
constexpr uint32_t kOpacityGroupAt = 448, kSizeGroupAt = 488, kDragGroupAt = 552;
constexpr uint32_t kNoRow = 0xFFFFFFFFu, kConstantRow = 0xFFFFFFFEu, kTwoPointRow = 0xFFFFFFFDu;

// The words of element `index` (wordsPerElement long) of a buffer view, or null past the view.
uint32_t* ElementWords(const d3d11::ID3D11View* view, uint64_t index, uint64_t wordsPerElement) {
    size_t words = 0;
    uint32_t* base = renCpuBufferWords(view, &words);
    if (base == nullptr || index >= words / wordsPerElement) return nullptr;
    return base + index * wordsPerElement;
}

const d3d11::ID3D11ShaderResourceView* Resource(const d3d11::StageResources& bound, uint32_t slot) {
    return bound.resources != nullptr ? bound.resources[slot] : nullptr;
}

const d3d11::ID3D11UnorderedAccessView* Uav(const d3d11::StageResources& bound, uint32_t index) {
    return bound.uavs != nullptr ? bound.uavs[kUav + index] : nullptr;
}

// The system's colour row, when it names one that the row table and the atlas hold.
bool ColourRow(const d3d11::StageResources& bound, const uint8_t* system, renParticleColourRow* row) {
    uint32_t index = 0;
    std::memcpy(&index, system + kColourRowAt, 4);
    if (index == kConstantRow) return false;
    const uint32_t* descriptor = ElementWords(Resource(bound, kColourRowView), index, 6);
    const renCpuPlane atlas(Resource(bound, kColourAtlasView));
    if (descriptor == nullptr || !atlas.Valid() || atlas.bytes != 4 || atlas.width < 256 ||
        index >= atlas.height)
        return false;
    std::memcpy(row->range, descriptor, 12);
    std::memcpy(row->low, descriptor + 3, 12);
    row->texels = atlas.At(0, index);
    return true;
}

// The field's last read-back frame: what the velocity volume the shader samples holds.
void SampleWindField(const float p[3], float v[3]) {
    const Vec4 w = WindField_Sample(Vec4_Set(p[0], p[1], p[2], 1.0f));
    v[0] = Vec4_GetX(w), v[1] = Vec4_GetY(w), v[2] = Vec4_GetZ(w);
}

// A curve's row, when it names one that the scalar row table and the atlas hold; else the
// curve keeps to its group.
void ScalarRow(const d3d11::StageResources& bound, renParticleLifeCurve* curve) {
    if (curve->rampMode >= kTwoPointRow) return;
    const uint32_t* descriptor = ElementWords(Resource(bound, kScalarRowView), curve->rampMode, 2);
    const renCpuPlane atlas(Resource(bound, kScalarAtlasView));
    if (descriptor == nullptr || !atlas.Valid() || atlas.bytes != 1 || atlas.width < 256 ||
        curve->rampMode >= atlas.height) {
        curve->rampMode = kNoRow;
        return;
    }
    std::memcpy(&curve->rampRange, descriptor, 4);
    std::memcpy(&curve->rampMinimum, descriptor + 1, 4);
    curve->rampRow = atlas.At(0, curve->rampMode);
}

void SimulationGroup(const d3d11::ComputeGroup& group) {
    const d3d11::StageResources& bound = group.bound;
    const uint32_t* record =
        ElementWords(Resource(bound, kSimulationInput), group.groupId[0], kRenParticleDispatchBytes / 4);
    if (record == nullptr) return;
    const uint64_t block = record[1];
    const auto* system = reinterpret_cast<const uint8_t*>(
        ElementWords(Resource(bound, kSystemView), record[2], kRenParticleSystemBytes / 4));
    renParticleSimConstants constants{};
    if (system == nullptr || !renParticleSimConstantsFromRecord(system, kRenParticleSystemBytes, &constants))
        return;
    ScalarRow(bound, &constants.opacity);
    ScalarRow(bound, &constants.sizeCurve);
    const uint64_t firstSprite = uint64_t{record[6]} + uint64_t{record[10]} * kRenParticleBlockSlots;
    auto* position =
        reinterpret_cast<float*>(ElementWords(Uav(bound, kPositionUav), block, 3 * kRenParticleBlockSlots));
    auto* age = reinterpret_cast<float*>(ElementWords(Uav(bound, kAgeUav), block, kRenParticleBlockSlots));
    auto* velocity =
        reinterpret_cast<float*>(ElementWords(Uav(bound, kVelocityUav), block, 3 * kRenParticleBlockSlots));
    auto* lifespan =
        reinterpret_cast<float*>(ElementWords(Uav(bound, kLifespanUav), block, kRenParticleBlockSlots));
    // The block's sprites are 64 records from its first: all of them inside the view.
    size_t spriteWords = 0;
    auto* spriteBase = reinterpret_cast<uint8_t*>(renCpuBufferWords(Uav(bound, kSpriteUav), &spriteWords));
    const uint64_t spriteRecords = spriteWords * 4 / kRenParticleSpriteBytes;
    uint8_t* sprites = spriteBase != nullptr && firstSprite + kRenParticleBlockSlots <= spriteRecords
                           ? spriteBase + firstSprite * kRenParticleSpriteBytes
                           : nullptr;
    auto* result = reinterpret_cast<uint8_t*>(
        ElementWords(Uav(bound, kResultUav), block, kRenParticleBlockResultBytes / 4));
    // A block past any of its buffers is not stepped, as a bounds-checked shader load gives.
    if (position == nullptr || age == nullptr || velocity == nullptr || lifespan == nullptr ||
        sprites == nullptr || result == nullptr)
        return;
    renParticleColourRow row{};
    const bool ramp = ColourRow(bound, system, &row);
    renParticleSimulateBlock(constants, position, age, velocity, lifespan, sprites, result,
                             ramp ? &row : nullptr, &SampleWindField);
}

void EmissionGroup(const d3d11::ComputeGroup& group) {
    const d3d11::StageResources& bound = group.bound;
    uint32_t batchCount = 0;
    float head[4] = {};
    d3d11::ReadFloats(bound.constantBuffers[0], head, 4);
    std::memcpy(&batchCount, &head[kBatchCountAt / 4], 4);
    if (group.groupId[0] >= batchCount) return;
    const auto* batch = reinterpret_cast<const uint8_t*>(
        ElementWords(Resource(bound, kEmissionInput), group.groupId[0], kRenParticleBatchBytes / 4));
    if (batch == nullptr) return;
    uint32_t systemSlot = 0;
    std::memcpy(&systemSlot, batch + 4, 4);
    const auto* system = reinterpret_cast<const uint8_t*>(
        ElementWords(Resource(bound, kSystemView), systemSlot, kRenParticleSystemBytes / 4));
    if (system == nullptr) return;
    float lifespan = 0.0f;
    std::memcpy(&lifespan, system + kLifespanAt, 4);
    size_t recordWords = 0;
    const auto* records =
        reinterpret_cast<const uint8_t*>(renCpuBufferWords(Resource(bound, kSpawnRecordView), &recordWords));
    size_t words[4] = {};
    auto* position = reinterpret_cast<float*>(renCpuBufferWords(Uav(bound, kPositionUav), &words[0]));
    auto* age = reinterpret_cast<float*>(renCpuBufferWords(Uav(bound, kAgeUav), &words[1]));
    auto* velocity = reinterpret_cast<float*>(renCpuBufferWords(Uav(bound, kVelocityUav), &words[2]));
    auto* lifespans = reinterpret_cast<float*>(renCpuBufferWords(Uav(bound, kLifespanUav), &words[3]));
    if (position == nullptr || age == nullptr || velocity == nullptr || lifespans == nullptr) return;
    const uint64_t slots = std::min({words[0] / 3, uint64_t{words[1]}, words[2] / 3, uint64_t{words[3]}});
    renParticleEmitBatch(batch, records,
                         records != nullptr ? recordWords * 4 / kRenParticleSpawnRecordBytes : 0, lifespan,
                         position, age, velocity, lifespans, slots);
}

// A direction on the unit sphere for slot `at`: the golden-angle spiral over a block's 64
// slots, so a block's particles leave evenly in every direction. Slots fill in emission order:
// an odd stride through the spiral's points sends the particles of any short stretch of time up
// and down alike, not in a band that sweeps from the top of the sphere to the bottom once a block.
void OmniDirection(uint64_t at, float out[3]) {
    const float i = float((at * 37) % kRenParticleBlockSlots) + 0.5f;
    const float z = 1.0f - 2.0f * i / float(kRenParticleBlockSlots);
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const float turn = 2.3999632f * i;
    out[0] = r * std::cos(turn);
    out[1] = z;
    out[2] = r * std::sin(turn);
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
    if (shape > 2) return 0;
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
            float d[3] = {direction[0], direction[1], direction[2]};
            if (shape == 1) OmniDirection(at, d);
            for (int k = 0; k < 3; ++k) p[k] = fixedPosition[k], v[k] = d[k] * speed;
        }
        std::memcpy(position + 3 * at, p, 12);
        std::memcpy(velocity + 3 * at, v, 12);
        age[at] = 0.0f;
        lifespans[at] = lifespan;
    }
    return count;
}

float renParticleUnpackHalf(uint16_t half) {
    // The packing's inverse: the 15 low bits are the float's pattern >> 13 of v x 2^-112.
    const uint32_t bits = uint32_t(half & 0x7FFFu) << 13;
    float v;
    std::memcpy(&v, &bits, 4);
    v *= 5.192296858534828e33f; // 2^112
    return (half & 0x8000u) != 0 ? -v : v;
}

float renParticleLifeCurveAt(const renParticleLifeCurve& curve, float t) {
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    float blend = 0.0f;
    switch (curve.type) {
    case 1:
        blend = t;
        break;
    case 2: {
        // A bad exponent keeps the line: pow of a non-positive or non-finite alpha is no curve.
        const float alpha = std::isfinite(curve.alpha) && curve.alpha > 0.0f ? curve.alpha : 1.0f;
        blend = std::pow(t, alpha);
        break;
    }
    case 3:
        blend = t * t * (3.0f - 2.0f * t);
        break;
    default:
        break; // constant, and types the record's enumeration does not name
    }
    float value = curve.start + (curve.end - curve.start) * blend;
    if (curve.rampMode == kConstantRow) {
        value *= curve.rampLow;
    } else if (curve.rampMode == kTwoPointRow) {
        value *= curve.rampLow + (curve.rampHigh - curve.rampLow) * t;
    } else if (curve.rampMode != kNoRow && curve.rampRow != nullptr) {
        value *= curve.rampMinimum + curve.rampRange * float(curve.rampRow[RampSample(t)]) / 255.0f;
    }
    return std::isfinite(value) ? value : 0.0f;
}

bool renParticleSimConstantsFromRecord(const uint8_t* record, uint64_t bytes, renParticleSimConstants* out) {
    *out = renParticleSimConstants{};
    if (record == nullptr || bytes < kRenParticleSystemBytes) return false;
    const auto f = [&](uint32_t at) {
        float v;
        std::memcpy(&v, record + at, 4);
        return v;
    };
    const auto u = [&](uint32_t at) {
        uint32_t v;
        std::memcpy(&v, record + at, 4);
        return v;
    };
    // An over-life group: start, end, type, alpha (the jitter is left out); with a ramp slot.
    const auto curve = [&](uint32_t at, int32_t slot, renParticleLifeCurve* c) {
        c->start = f(at), c->end = f(at + 4), c->type = int32_t(u(at + 8)), c->alpha = f(at + 12);
        if (slot < 0) return;
        c->rampMode = u(kScalarRampWordsAt + 4 * uint32_t(slot));
        const uint32_t packed = u(kScalarRampPackedAt + 4 * uint32_t(slot));
        c->rampLow = renParticleUnpackHalf(uint16_t(packed));
        c->rampHigh = renParticleUnpackHalf(uint16_t(packed >> 16));
    };
    out->dt = f(296);
    out->drag = 1.0f; // the drag group over life carries the rate
    out->windStart = f(604);
    out->windEnd = f(608);
    for (int k = 0; k < 3; ++k) out->gravity[k] = f(572 + 4 * uint32_t(k));
    out->size = f(244); // the sprite's width
    for (int k = 0; k < 3; ++k) out->colourStart[k] = out->colourEnd[k] = f(1084 + 4 * uint32_t(k));
    out->colourStart[3] = out->colourEnd[3] = 1.0f;
    curve(kOpacityGroupAt, 0, &out->opacity);
    curve(kSizeGroupAt, 1, &out->sizeCurve);
    curve(kDragGroupAt, -1, &out->dragCurve);
    return true;
}

uint32_t renParticleSimulateBlock(const renParticleSimConstants& constants, float* position, float* age,
                                  float* velocity, float* lifespan, uint8_t* sprites, uint8_t* result,
                                  const renParticleColourRow* row, renParticleWindSampler wind) {
    const float dt = std::isfinite(constants.dt) && constants.dt >= 0.0f ? constants.dt : 0.0f;
    const float drag = std::isfinite(constants.drag) ? constants.drag : 0.0f;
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
            float push[3] = {0.0f, 0.0f, 0.0f};
            if (wind != nullptr) {
                const float t = std::clamp(age[p] / span, 0.0f, 1.0f);
                const float share = constants.windStart + (constants.windEnd - constants.windStart) * t;
                if (std::isfinite(share) && share != 0.0f) {
                    wind(pos, push);
                    for (float& w : push) w = std::isfinite(w) ? w * share : 0.0f;
                }
            }
            // Drag at the particle's age before the step.
            const float t = std::clamp((age[p] - dt) / span, 0.0f, 1.0f);
            const float keep =
                std::max(0.0f, 1.0f - drag * renParticleLifeCurveAt(constants.dragCurve, t) * dt);
            for (int k = 0; k < 3; ++k) {
                vel[k] = (vel[k] + (constants.gravity[k] + push[k]) * dt) * keep;
                pos[k] += vel[k] * dt;
            }
            for (int k = 0; k < 3; ++k) alive = alive && std::isfinite(pos[k]);
        }
        if (alive) {
            const float t = std::clamp(age[p] / span, 0.0f, 1.0f);
            for (int k = 0; k < 3; ++k) sprite[k] = pos[k];
            sprite[3] = constants.size * renParticleLifeCurveAt(constants.sizeCurve, t);
            for (int k = 0; k < 4; ++k)
                sprite[4 + k] =
                    constants.colourStart[k] + (constants.colourEnd[k] - constants.colourStart[k]) * t;
            if (row != nullptr) {
                const uint8_t* texel = row->texels + 4 * RampSample(t);
                for (int k = 0; k < 3; ++k)
                    sprite[4 + k] = row->low[k] + row->range[k] * float(texel[k]) / 255.0f;
            }
            sprite[7] *= renParticleLifeCurveAt(constants.opacity, t);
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
