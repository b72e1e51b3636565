// The particle shaders in the headless layer, as plain forms.
// "particleSprite", the sprite draw stage pair: each live particle is a flat-coloured quad facing
// the camera, its side the record's size, turned and stretched by its record, its colour lit at
// its centre by the view block's light table (directional, point and spot lights' diffuse share,
// a wrap share from behind unless the normal-map intensity makes it a surface). Left out: the
// material's textures and atlas frames, soft depth fade, shadows, fill lights, the ambient
// lighting constants, light source radii and inverse-square falloff, specular and per-pixel
// normals from a normal map.
// "particleSimulation" variant 0: age, lifespan, gravity and turbulence by their intensities,
// drag, the wind field's velocity (read back on the CPU) scaled by the wind influence over life,
// and a two-point colour (the constant colour, or the colour ramp row over life, with its random
// part and its blend over the texture's colour) into the sprite vertices and the block results,
// reading the system record's time step, gravity, wind influence, size and colour, and opacity,
// size and drag over life (their groups and jitter, opacity and size times ramp slots 0 and 1),
// the rotation and twist (slot 2), the stretch along the velocity (slot 3), the normal-map
// intensity and opacity-texture exponent, emissive (slot 5) and distortion (slot 6) into the
// sprite records. The jitter takes each particle's random numbers from a seed the emission writes
// in state buffer 5. Left out: fields, collisions, flipbooks, the colour's modulate,
// decay counters and the dispatch records' group vertex counts; the ribbon, decal and fog
// buckets (the mini-model bucket is variant 1's, ren_cpu_mini_models.cpp); the twist's
// directional modes read the velocity's world x, not the screen's.
// "particleEmission": spawn records (shape 0), the omni shape (1, a direction spread by the
// particle's slot instead of the emitter's random numbers) and the directional shape (2) into
// the state buffers, the lifespan from the system record with its random part and lifetime ramp
// (slot 4), and each particle's seed. Left out: the volume shapes (4-8), decay (3), spread, the
// speed's random part, moving emitters' positions and ribbons.
// The sprite draw ignores the opacity-exponent, emissive and distortion halves: it is untextured
// and has no distortion pass.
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
bool SpriteRecord(const d3d11::ID3D11ShaderResourceView* view, uint64_t index,
                  float out[kRenParticleSpriteFloats]) {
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
    std::memcpy(out, resource->Bytes() + first + at, kRenParticleSpriteFloats * sizeof(float));
    return true;
}

void SpriteVertex(const d3d11::VertexStageInput& in, d3d11::VertexStageOutput& out) {
    float sprite[kRenParticleSpriteFloats] = {};
    float block[kRenParticleSpriteBlockFloats] = {};
    d3d11::ReadFloats(in.constantBuffers[0], block, kRenParticleSpriteBlockFloats);
    uint32_t first = 0;
    std::memcpy(&first, &block[19], 4);
    const bool have = SpriteRecord(in.resources != nullptr ? in.resources[0] : nullptr,
                                   uint64_t{first} + in.vertexId / 4, sprite);
    renParticleSpriteCorner(sprite, block, in.vertexId % 4, out.position);
    if (!have) out.position[0] = out.position[1] = out.position[2] = out.position[3] = 0.0f;
    out.varyings[0] = {{sprite[4], sprite[5], sprite[6], sprite[7]}};
    // Lit at its centre: the quad is flat and faces the camera, so its corners light alike.
    const d3d11::ID3D11Buffer* view = in.constantBuffers[1];
    constexpr uint64_t kTableEnd =
        kRenParticleSpriteLightsAt + kRenParticleSpriteLights * kRenParticleSpriteLightBytes;
    if (!have || view == nullptr || view->Bytes() == nullptr || view->ByteSize() < kTableEnd) return;
    float camera[16];
    std::memcpy(camera, view->Bytes() + kRenParticleSpriteCameraAt, sizeof camera);
    float toCamera[3] = {camera[12] - sprite[0], camera[13] - sprite[1], camera[14] - sprite[2]};
    const float length =
        std::sqrt(toCamera[0] * toCamera[0] + toCamera[1] * toCamera[1] + toCamera[2] * toCamera[2]);
    if (length > 1e-6f && std::isfinite(length)) {
        for (float& c : toCamera) c /= length;
    } else {
        for (int k = 0; k < 3; ++k) toCamera[k] = camera[8 + k]; // at the eye: its back axis
    }
    uint16_t normalMap = 0;
    std::memcpy(&normalMap, reinterpret_cast<const uint8_t*>(sprite) + kRenParticleSpriteNormalMapAt, 2);
    float lit[3];
    renParticleSpriteLight(sprite, toCamera, renParticleUnpackHalf(normalMap),
                           view->Bytes() + kRenParticleSpriteLightsAt, &sprite[4], lit);
    out.varyings[0] = {{lit[0], lit[1], lit[2], sprite[7]}};
}

float Clamped(float v, float high) {
    return v > 0.0f ? std::min(v, high) : 0.0f; // a NaN fails the test: 0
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
constexpr uint32_t kPositionUav = 0, kAgeUav = 1, kVelocityUav = 2, kLifespanUav = 4, kSeedUav = 5,
                   kSpriteUav = 7, kResultUav = 11;
constexpr uint32_t kBatchCountAt = 12, kLifespanAt = 304, kColourRowAt = 1036, kFlagsAt = 300;
constexpr uint32_t kScalarRampWordsAt = 1004, kScalarRampPackedAt = 1052;
constexpr uint32_t kOpacityGroupAt = 448, kSizeGroupAt = 488, kDragGroupAt = 552;
constexpr int32_t kTwistSlot = 2, kVelocityRateSlot = 3, kLifetimeSlot = 4, kEmissiveSlot = 5,
                  kDistortionSlot = 6;
// Each particle's random numbers, by use.
constexpr uint32_t kRandomLifespan = 0, kRandomLifetimeRamp = 1, kRandomOpacity = 2, kRandomSize = 3,
                   kRandomDrag = 4, kRandomTwistSign = 5, kRandomTwistStart = 6, kRandomColour = 7,
                   kRandomColourBlend = 8, kRandomNormalMap = 9, kRandomOpacityExponent = 10,
                   kRandomGravity = 11, kRandomTurbulence = 12, kRandomWind = 13;
constexpr uint32_t kColourRandomAt = 388, kColourBlendGroupAt = 392, kNormalMapGroupAt = 428,
                   kOpacityExponentGroupAt = 468, kGravityGroupAt = 584, kWindGroupAt = 604,
                   kTurbulenceAt = 632, kTurbulenceGroupAt = 680, kTimeAt = 316;
constexpr uint32_t kRandomInitialTwistBit = 1u << 3, kLifetimeRampBit = 1u << 19;

// An integer mix whose every input bit reaches every output bit.
uint32_t SeedMix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

uint32_t FloatBits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

float FiniteOr0(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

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
    (void)renParticleStepGroup(group, nullptr);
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
    renParticleEmitLife life;
    if (system == nullptr || !renParticleEmitLifeFromRecord(system, kRenParticleSystemBytes, &life)) return;
    ScalarRow(bound, &life.ramp);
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
    size_t seedWords = 0;
    uint32_t* seeds = renCpuBufferWords(Uav(bound, kSeedUav), &seedWords);
    renParticleEmitBatch(batch, records,
                         records != nullptr ? recordWords * 4 / kRenParticleSpawnRecordBytes : 0, life,
                         position, age, velocity, lifespans, seedWords >= slots ? seeds : nullptr, slots);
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

float renParticleRandom(uint32_t seed, uint32_t which) {
    return float(SeedMix(seed ^ SeedMix(which + 0x9E3779B9u)) >> 8) * (1.0f / 16777216.0f);
}

bool renParticleEmitLifeFromRecord(const uint8_t* record, uint64_t bytes, renParticleEmitLife* out) {
    *out = renParticleEmitLife{};
    if (record == nullptr || bytes < kRenParticleSystemBytes) return false;
    uint32_t flags = 0, emitterSeed = 0, time = 0, word = 0, packed = 0;
    std::memcpy(&out->lifespan, record + kLifespanAt, 4);
    std::memcpy(&out->random, record + kLifespanAt + 4, 4);
    std::memcpy(&flags, record + kFlagsAt, 4);
    std::memcpy(&time, record + 316, 4);
    std::memcpy(&emitterSeed, record + 320, 4);
    std::memcpy(&word, record + kScalarRampWordsAt + 4 * kLifetimeSlot, 4);
    std::memcpy(&packed, record + kScalarRampPackedAt + 4 * kLifetimeSlot, 4);
    out->useRamp = (flags & kLifetimeRampBit) != 0;
    out->ramp.rampMode = word;
    out->ramp.rampLow = renParticleUnpackHalf(uint16_t(packed));
    out->ramp.rampHigh = renParticleUnpackHalf(uint16_t(packed >> 16));
    // The system's time moves each frame: particles emitted later into the same slot differ.
    out->seed = SeedMix(emitterSeed ^ SeedMix(time));
    return true;
}

uint32_t renParticleEmitBatch(const uint8_t* batch, const uint8_t* records, uint64_t recordCount,
                              const renParticleEmitLife& life, float* position, float* age, float* velocity,
                              float* lifespans, uint32_t* seeds, uint64_t slots) {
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
    float fixedPosition[3], direction[3], speed = 0.0f, startTime = 0.0f;
    std::memcpy(&startTime, batch + 28, 4);
    const uint32_t batchSeed = SeedMix(life.seed ^ FloatBits(startTime));
    const float random = std::isfinite(life.random) ? std::clamp(life.random, 0.0f, 0.999f) : 0.0f;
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
        const uint32_t seed = SeedMix(batchSeed ^ uint32_t(at) ^ uint32_t(at >> 32));
        float span = life.lifespan * (1.0f - random * renParticleRandom(seed, kRandomLifespan));
        if (life.useRamp)
            span *= renParticleLifeCurveAt(life.ramp, renParticleRandom(seed, kRandomLifetimeRamp));
        age[at] = 0.0f;
        lifespans[at] = FiniteOr0(span);
        if (seeds != nullptr) seeds[at] = seed;
    }
    return count;
}

uint16_t renParticlePackHalf(float v) {
    if (!std::isfinite(v)) return 0;
    const uint32_t sign = v < 0.0f ? 0x8000u : 0u;
    const float scaled = std::min(std::fabs(v), 65504.0f) * 1.925929944387236e-34f; // 2^-112
    return uint16_t(sign | (FloatBits(scaled) >> 13));
}

float renParticleUnpackHalf(uint16_t half) {
    // The packing's inverse: the 15 low bits are the float's pattern >> 13 of v x 2^-112.
    const uint32_t bits = uint32_t(half & 0x7FFFu) << 13;
    float v;
    std::memcpy(&v, &bits, 4);
    v *= 5.192296858534828e33f; // 2^112
    return (half & 0x8000u) != 0 ? -v : v;
}

float renParticleLifeCurveAt(const renParticleLifeCurve& curve, float t, float u) {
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
    if (curve.jitter != 0.0f && std::isfinite(curve.jitter) && std::isfinite(u))
        value *= 1.0f + curve.jitter * (2.0f * std::clamp(u, 0.0f, 1.0f) - 1.0f);
    if (curve.rampMode == kConstantRow) {
        value *= curve.rampLow;
    } else if (curve.rampMode == kTwoPointRow) {
        value *= curve.rampLow + (curve.rampHigh - curve.rampLow) * t;
    } else if (curve.rampMode != kNoRow && curve.rampRow != nullptr) {
        value *= curve.rampMinimum + curve.rampRange * float(curve.rampRow[RampSample(t)]) / 255.0f;
    }
    return std::isfinite(value) ? value : 0.0f;
}

float renParticleTwistTurned(const renParticleLifeCurve& twist, float t, float lifespan) {
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    float speedTimesLife = t; // the integral of the speed over life fractions 0..t
    if (twist.rampMode == kConstantRow) {
        speedTimesLife = twist.rampLow * t;
    } else if (twist.rampMode == kTwoPointRow) {
        speedTimesLife = twist.rampLow * t + 0.5f * (twist.rampHigh - twist.rampLow) * t * t;
    } else if (twist.rampMode != kNoRow && twist.rampRow != nullptr) {
        // The bake spreads the running sums over 0..255 with a range of their span / 256.
        speedTimesLife = twist.rampRange * float(twist.rampRow[RampSample(t)]) / 255.0f;
    }
    return FiniteOr0(speedTimesLife * lifespan);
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
    const auto ramp = [&](int32_t slot, renParticleLifeCurve* c) {
        c->rampMode = u(kScalarRampWordsAt + 4 * uint32_t(slot));
        const uint32_t packed = u(kScalarRampPackedAt + 4 * uint32_t(slot));
        c->rampLow = renParticleUnpackHalf(uint16_t(packed));
        c->rampHigh = renParticleUnpackHalf(uint16_t(packed >> 16));
    };
    // An over-life group: start, end, type, alpha, jitter; with a ramp slot.
    const auto curve = [&](uint32_t at, int32_t slot, renParticleLifeCurve* c) {
        c->start = f(at), c->end = f(at + 4), c->type = int32_t(u(at + 8)), c->alpha = f(at + 12);
        c->jitter = f(at + 16);
        if (slot >= 0) ramp(slot, c);
    };
    out->dt = f(296);
    out->drag = 1.0f;                    // the drag group over life carries the rate
    curve(kWindGroupAt, -1, &out->wind); // its type, alpha and random part follow the two values
    for (int k = 0; k < 3; ++k) out->gravity[k] = f(572 + 4 * uint32_t(k));
    curve(kGravityGroupAt, -1, &out->gravityIntensity);
    for (uint32_t k = 0; k < 12; ++k) out->turbulence[k] = f(kTurbulenceAt + 4 * k);
    curve(kTurbulenceGroupAt, -1, &out->turbulenceIntensity);
    out->time = f(kTimeAt);
    out->colourRandom = f(kColourRandomAt);
    curve(kColourBlendGroupAt, -1, &out->colourBlend);
    curve(kNormalMapGroupAt, -1, &out->normalMapIntensity);
    curve(kOpacityExponentGroupAt, -1, &out->opacityExponent);
    out->size = f(244); // the sprite's width
    for (int k = 0; k < 3; ++k) out->colourStart[k] = out->colourEnd[k] = f(1084 + 4 * uint32_t(k));
    out->colourStart[3] = out->colourEnd[3] = 1.0f;
    curve(kOpacityGroupAt, 0, &out->opacity);
    curve(kSizeGroupAt, 1, &out->sizeCurve);
    curve(kDragGroupAt, -1, &out->dragCurve);
    out->rotation = f(360);
    out->staticTwist = f(368);
    out->twistSpeed = f(372);
    out->twistDirection = int32_t(u(376));
    out->randomInitialTwist = (u(kFlagsAt) & kRandomInitialTwistBit) != 0;
    out->velocityScale = f(348);
    out->velocityScaleClamp = f(352);
    // The slots without a group of their own: the ramp alone.
    ramp(kTwistSlot, &out->twist);
    ramp(kVelocityRateSlot, &out->velocityRate);
    ramp(kEmissiveSlot, &out->emissive);
    ramp(kDistortionSlot, &out->distortion);
    return true;
}

namespace {

// The sprite's angle at life t: its own and the static twist, a random start with the flag, and
// the turn so far at TwistSpeed, signed by the direction.
float SpriteAngle(const renParticleSimConstants& c, float t, float lifespan, float velocityX,
                  float signRandom, float startRandom) {
    float sign = 1.0f;
    switch (c.twistDirection) {
    case 0:
        sign = signRandom < 0.5f ? -1.0f : 1.0f;
        break;
    case 1:
        sign = -1.0f; // clockwise: a negative angle on screen
        break;
    case 3:
        sign = velocityX >= 0.0f ? -1.0f : 1.0f; // rolls the way it travels
        break;
    case 4:
        sign = velocityX >= 0.0f ? 1.0f : -1.0f;
        break;
    default:
        break; // counter-clockwise, and directions the enumeration does not name
    }
    float angle = FiniteOr0(c.rotation) + FiniteOr0(c.staticTwist);
    if (c.randomInitialTwist) angle += 6.2831853f * startRandom;
    if (c.twistSpeed != 0.0f)
        angle += sign * FiniteOr0(c.twistSpeed) * renParticleTwistTurned(c.twist, t, lifespan);
    return FiniteOr0(angle);
}

// The extra length along the velocity: the sprite's side x scale x rate over life x the clamped
// speed (the system's bounding radius allows for as much).
void SpriteStretch(const renParticleSimConstants& c, float t, float size, const float velocity[3],
                   float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if (!(c.velocityScale > 0.0f) || !std::isfinite(c.velocityScale)) return;
    const float speed =
        std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    if (!(speed > 1e-6f) || !std::isfinite(speed)) return;
    const float clamp =
        c.velocityScaleClamp > 0.0f && std::isfinite(c.velocityScaleClamp) ? c.velocityScaleClamp : 10.0f;
    const float length =
        size * c.velocityScale * renParticleLifeCurveAt(c.velocityRate, t) * std::min(speed, clamp);
    if (!std::isfinite(length)) return;
    for (int k = 0; k < 3; ++k) out[k] = velocity[k] / speed * length;
}

// The turbulence's acceleration at `pos`: per axis a sine over the next axis's position, the
// phase moving with the system's time.
void Turbulence(const renParticleSimConstants& c, const float pos[3], float t, float u, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    const float* frequency = c.turbulence;
    const float* amplitude = c.turbulence + 3;
    const float* phase = c.turbulence + 6;
    const float* scroll = c.turbulence + 9;
    if (amplitude[0] == 0.0f && amplitude[1] == 0.0f && amplitude[2] == 0.0f) return;
    const float intensity = renParticleLifeCurveAt(c.turbulenceIntensity, t, u);
    if (intensity == 0.0f) return;
    for (int k = 0; k < 3; ++k) {
        const float angle = frequency[k] * pos[(k + 1) % 3] + phase[k] + scroll[k] * c.time;
        out[k] = std::isfinite(angle) ? FiniteOr0(amplitude[k] * std::sin(angle) * intensity) : 0.0f;
    }
}

// The colour's random part and its blend over the texture's colour (white in the plain draw).
void ColourBlend(const renParticleSimConstants& c, float t, float colourU, float blendU, float rgb[3]) {
    float factor = 1.0f;
    if (c.colourRandom != 0.0f && std::isfinite(c.colourRandom))
        factor = std::max(0.0f, 1.0f + c.colourRandom * (2.0f * colourU - 1.0f));
    const float blend = renParticleLifeCurveAt(c.colourBlend, t, blendU);
    for (int k = 0; k < 3; ++k) {
        const float own = rgb[k] * factor;
        rgb[k] = std::max(0.0f, FiniteOr0(blend == 1.0f ? own : 1.0f + (own - 1.0f) * blend));
    }
}

} // namespace

uint32_t renParticleSimulateBlock(const renParticleSimConstants& constants, float* position, float* age,
                                  float* velocity, float* lifespan, uint8_t* sprites, uint8_t* result,
                                  const renParticleColourRow* row, renParticleWindSampler wind,
                                  const uint32_t* seeds) {
    const float dt = std::isfinite(constants.dt) && constants.dt >= 0.0f ? constants.dt : 0.0f;
    const float drag = std::isfinite(constants.drag) ? constants.drag : 0.0f;
    uint32_t live = 0;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) {
        float* pos = position + 3 * p;
        float* vel = velocity + 3 * p;
        const auto random = [&](uint32_t which) {
            return seeds != nullptr ? renParticleRandom(seeds[p], which) : 0.5f;
        };
        float sprite[kRenParticleSpriteBytes / 4] = {};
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
                const float share =
                    std::clamp(renParticleLifeCurveAt(constants.wind, t, random(kRandomWind)), 0.0f, 1.0f);
                if (share != 0.0f) {
                    wind(pos, push);
                    for (float& w : push) w = std::isfinite(w) ? w * share : 0.0f;
                }
            }
            // Drag, gravity and turbulence at the particle's age before the step.
            const float t = std::clamp((age[p] - dt) / span, 0.0f, 1.0f);
            // A jitter past 1 can take the rate below 0: drag never speeds a particle up.
            const float rate =
                std::max(0.0f, renParticleLifeCurveAt(constants.dragCurve, t, random(kRandomDrag)));
            const float keep = std::max(0.0f, 1.0f - drag * rate * dt);
            const float gravity =
                renParticleLifeCurveAt(constants.gravityIntensity, t, random(kRandomGravity));
            float turbulence[3];
            Turbulence(constants, pos, t, random(kRandomTurbulence), turbulence);
            for (int k = 0; k < 3; ++k) {
                const float pull = FiniteOr0(constants.gravity[k] * gravity);
                vel[k] = (vel[k] + (pull + turbulence[k] + push[k]) * dt) * keep;
            }
            for (int k = 0; k < 3; ++k) pos[k] += vel[k] * dt;
            for (int k = 0; k < 3; ++k) alive = alive && std::isfinite(pos[k]);
        }
        if (alive) {
            const float t = std::clamp(age[p] / span, 0.0f, 1.0f);
            for (int k = 0; k < 3; ++k) sprite[k] = pos[k];
            sprite[3] = constants.size * renParticleLifeCurveAt(constants.sizeCurve, t, random(kRandomSize));
            for (int k = 0; k < 4; ++k)
                sprite[4 + k] =
                    constants.colourStart[k] + (constants.colourEnd[k] - constants.colourStart[k]) * t;
            if (row != nullptr) {
                const uint8_t* texel = row->texels + 4 * RampSample(t);
                for (int k = 0; k < 3; ++k)
                    sprite[4 + k] = row->low[k] + row->range[k] * float(texel[k]) / 255.0f;
            }
            ColourBlend(constants, t, random(kRandomColour), random(kRandomColourBlend), &sprite[4]);
            sprite[7] *= renParticleLifeCurveAt(constants.opacity, t, random(kRandomOpacity));
            sprite[8] =
                SpriteAngle(constants, t, span, vel[0], random(kRandomTwistSign), random(kRandomTwistStart));
            float stretch[3];
            SpriteStretch(constants, t, sprite[3], vel, stretch);
            const float halves[] = {
                stretch[0],
                stretch[1],
                stretch[2],
                renParticleLifeCurveAt(constants.normalMapIntensity, t, random(kRandomNormalMap)),
                renParticleLifeCurveAt(constants.opacityExponent, t, random(kRandomOpacityExponent)),
                0.0f,
                renParticleLifeCurveAt(constants.emissive, t),
                renParticleLifeCurveAt(constants.distortion, t),
            };
            auto* bytes = reinterpret_cast<uint8_t*>(sprite);
            for (uint32_t k = 0; k < 8; ++k) {
                const uint16_t half = renParticlePackHalf(halves[k]);
                std::memcpy(bytes + kRenParticleSpriteStretchAt + 2 * k, &half, 2);
            }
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

void renParticleSpriteLight(const float position[3], const float toCamera[3], float normalMapIntensity,
                            const uint8_t* lights, const float colour[3], float out[3]) {
    constexpr float kHigh = 65504.0f; // what a half-float target holds
    const float m = Clamped(normalMapIntensity, 1.0f);
    const float wrap = (1.0f - m) * kRenParticleSpriteWrap;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; lights != nullptr && i < kRenParticleSpriteLights; ++i) {
        // The kind first: most of the table's slots are empty, and every vertex walks all of them.
        uint32_t packed;
        std::memcpy(&packed, lights + i * kRenParticleSpriteLightBytes + 12, 4);
        const uint32_t kind = packed >> 30;
        if (kind == 0) continue;
        float light[kRenParticleSpriteLightBytes / 4];
        std::memcpy(light, lights + i * kRenParticleSpriteLightBytes, sizeof light);
        const float rgb[3] = {Clamped(light[0], kHigh), Clamped(light[1], kHigh), Clamped(light[2], kHigh)};
        if (rgb[0] == 0.0f && rgb[1] == 0.0f && rgb[2] == 0.0f) continue;
        float l[3];
        float falloff = 1.0f;
        if (kind == 2) {
            for (int k = 0; k < 3; ++k) l[k] = light[12 + k];
        } else {
            for (int k = 0; k < 3; ++k) l[k] = light[4 + k] - position[k];
            const float d2 = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
            const float window = 1.0f - d2 * d2 * light[8];
            falloff = window > 0.0f ? window * window : 0.0f;
            if (kind == 3) {
                // The spot shines along -z: the cosine between -z and the way from the light.
                const float d = std::sqrt(d2);
                const float cosine =
                    d > 0.0f ? (l[0] * light[12] + l[1] * light[13] + l[2] * light[14]) / d : 1.0f;
                const float cone = (cosine - light[10]) * light[9];
                falloff *= cone > 0.0f ? std::min(cone, 1.0f) : 0.0f;
            }
        }
        const float ll = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        if (!(ll > 0.0f) || !std::isfinite(ll) || !(falloff > 0.0f)) continue;
        const float facing = (toCamera[0] * l[0] + toCamera[1] * l[1] + toCamera[2] * l[2]) / ll;
        const float share = wrap + (1.0f - wrap) * (facing > 0.0f ? std::min(facing, 1.0f) : 0.0f);
        for (int k = 0; k < 3; ++k) sum[k] += rgb[k] * std::min(falloff, 1.0f) * share;
    }
    for (int k = 0; k < 3; ++k) out[k] = Clamped(Clamped(colour[k], kHigh) * sum[k], kHigh);
}

void renParticleSpriteCorner(const float sprite[kRenParticleSpriteFloats],
                             const float block[kRenParticleSpriteBlockFloats], uint32_t corner,
                             float clip[4]) {
    clip[0] = clip[1] = clip[2] = clip[3] = 0.0f;
    for (uint32_t k = 0; k < kRenParticleSpriteStretchAt / 4; ++k)
        if (!std::isfinite(sprite[k])) return;
    if (!(sprite[3] > 0.0f) || !(sprite[7] > 0.0f)) return;
    const float half = 0.5f * sprite[3];
    const float sx = (corner & 1u) != 0 ? 1.0f : -1.0f;
    const float sy = (corner & 2u) != 0 ? 1.0f : -1.0f;
    const float* right = block + 16;
    const float* up = block + 20;
    // The quad's axes in the camera's plane (as right and up components): turned by the
    // rotation, or along the stretch where it shows, which then lengthens the quad.
    float stretch[3]; // halves: always finite
    for (uint32_t k = 0; k < 3; ++k) {
        uint16_t packed;
        std::memcpy(&packed, reinterpret_cast<const uint8_t*>(sprite) + kRenParticleSpriteStretchAt + 2 * k,
                    2);
        stretch[k] = renParticleUnpackHalf(packed);
    }
    float along[2] = {0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) along[0] += stretch[k] * right[k], along[1] += stretch[k] * up[k];
    const float seen = std::sqrt(along[0] * along[0] + along[1] * along[1]);
    float xAxis[2], yAxis[2], halfY = half;
    if (seen > 1e-6f) {
        yAxis[0] = along[0] / seen, yAxis[1] = along[1] / seen;
        xAxis[0] = yAxis[1], xAxis[1] = -yAxis[0];
        halfY = half + 0.5f * seen;
    } else {
        const float c = std::cos(sprite[8]), s = std::sin(sprite[8]);
        xAxis[0] = c, xAxis[1] = s;
        yAxis[0] = -s, yAxis[1] = c;
    }
    const float a = sx * half * xAxis[0] + sy * halfY * yAxis[0]; // along right
    const float b = sx * half * xAxis[1] + sy * halfY * yAxis[1]; // along up
    float world[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int k = 0; k < 3; ++k) world[k] = sprite[k] + a * right[k] + b * up[k];
    for (int r = 0; r < 4; ++r) {
        float sum = 0.0f;
        for (int c = 0; c < 4; ++c) sum += block[4 * r + c] * world[c];
        clip[r] = sum;
    }
}

uint64_t renParticleStepGroup(const d3d11::ComputeGroup& group, uint8_t* scratch) {
    const d3d11::StageResources& bound = group.bound;
    const uint32_t* record =
        ElementWords(Resource(bound, kSimulationInput), group.groupId[0], kRenParticleDispatchBytes / 4);
    if (record == nullptr) return 0;
    const uint64_t block = record[1];
    const auto* system = reinterpret_cast<const uint8_t*>(
        ElementWords(Resource(bound, kSystemView), record[2], kRenParticleSystemBytes / 4));
    renParticleSimConstants constants{};
    if (system == nullptr || !renParticleSimConstantsFromRecord(system, kRenParticleSystemBytes, &constants))
        return 0;
    for (renParticleLifeCurve* curve : {&constants.opacity, &constants.sizeCurve, &constants.twist,
                                        &constants.velocityRate, &constants.emissive, &constants.distortion})
        ScalarRow(bound, curve);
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
    if (scratch != nullptr) sprites = scratch;
    auto* result = reinterpret_cast<uint8_t*>(
        ElementWords(Uav(bound, kResultUav), block, kRenParticleBlockResultBytes / 4));
    // A block past any of its buffers is not stepped, as a bounds-checked shader load gives.
    if (position == nullptr || age == nullptr || velocity == nullptr || lifespan == nullptr ||
        sprites == nullptr || result == nullptr)
        return 0;
    renParticleColourRow row{};
    const bool ramp = ColourRow(bound, system, &row);
    // Without the seeds every particle takes the middle of its spreads.
    const auto* seeds =
        reinterpret_cast<const uint32_t*>(ElementWords(Uav(bound, kSeedUav), block, kRenParticleBlockSlots));
    renParticleSimulateBlock(constants, position, age, velocity, lifespan, sprites, result,
                             ramp ? &row : nullptr, &SampleWindField, seeds);
    uint64_t live = 0;
    for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) {
        bool alive = lifespan[p] > 0.0f && age[p] < lifespan[p];
        for (int k = 0; k < 3; ++k) alive = alive && std::isfinite(position[3 * p + k]);
        if (alive) live |= uint64_t{1} << p;
    }
    return live;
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
    d3d11::CpuStages miniModels;
    miniModels.compute = &renParticleMiniModelGroup;
    miniModels.groupsApart = true; // the instance slots are counted atomically
    d3d11::RegisterCpuStages(kRenCpuParticleMiniModels, miniModels);
    d3d11::CpuStages emission;
    emission.compute = &EmissionGroup; // in order: two batches may name one block
    d3d11::RegisterCpuStages(kRenCpuParticleEmission, emission);
}
