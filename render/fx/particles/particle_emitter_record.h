// `tParticleEmitter` (224 bytes, type 108): a package record read field by field at its
// offsets. Enumerations are one byte and validated once (an unknown value reads as the first
// one: `kDirectional`, `kNone`, `kContinuous`, `kNoInterpolation`, logged by the caller); names are
// 8-byte references to zero-terminated strings.
//
//   particle::EmitterRecord record{bytes, size};
//   float rate = record.f32(particle::emitter_offsets::rate);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace particle {

constexpr uint32_t kEmitterRecordBytes = 224;

enum class eEmitterType : uint8_t { kDirectional = 0, kOmni = 1, kSurface = 2, kCurve = 3, kVolume = 4 };
enum class eEmitterCustomType : uint8_t {
    kNone = 0,
    kSkeleton = 1,
    kDecay = 2,
    kScripted_EmitFromLastPoint = 3,
    kScripted_EmitFromEntireLine = 4,
    kScripted_FollowAndEmitFromPoint = 5,
    kScripted_FollowAndEmitFromLine = 6,
};
enum class eVolumeType : uint8_t { kCube = 0, kSphere = 1, kCylinder = 2, kCone = 3, kTorus = 4 };
enum class eRateMode : uint8_t { kContinuous = 0, kBurst = 1 };
enum class eSubFrameInterpolation : uint8_t { kNoInterpolation = 0, kPositionOnly = 1, kFullTransform = 2 };

namespace emitter_offsets {
constexpr uint32_t emitterType = 0, CustomType = 1, volumeShape = 2, RateMode = 3, BurstCount = 4,
                   BurstStart = 8, BurstMinParticleCount = 12, BurstMaxParticleCount = 16, BurstInterval = 20,
                   BurstIntervalRandom = 24, SubFrameInterpolation = 28, SmoothPosition = 32,
                   SmoothOrientation = 36, directionX = 40, directionY = 44, directionZ = 48, spread = 52,
                   SpreadRandom = 56, speed = 60, speedRandom = 64, minDistance = 68, maxDistance = 72,
                   rate = 76, tangentSpeed = 80, normalSpeed = 84, directionalSpeed = 88, volumeOffsetX = 92,
                   volumeOffsetY = 96, volumeOffsetZ = 100, volumeSweep = 104, sectionRadius = 108,
                   awayFromCenter = 112, awayFromAxis = 116, alongAxis = 120, aroundAxis = 124,
                   randomDirection = 128, EmitFromSurface = 132, UseDecayColor = 133,
                   DecayColorFromEmissive = 134, EmissionModulationStartDistance = 136,
                   EmissionModulationStartValue = 140, EmissionModulationEndDistance = 144,
                   EmissionModulationEndValue = 148, InheritVelocityAmt = 152, InheritVelocityClamp = 156,
                   RateModulate = 160, RateRandom = 164, ScaleRateBySpeed = 168, ScaleRateBySize = 172,
                   ScaleRateByDistance = 176, ScaleRateOffset = 180, EmitBySpeedThreshold = 184,
                   EmitByDistanceThreshold = 188, EmitBySpeedInverseThreshold = 192, EmissionCap = 196,
                   ScriptedSpeed = 200, Mute = 204, Geometry = 208, MayaPath = 216;
} // namespace emitter_offsets

struct EmitterRecord {
    const uint8_t* bytes;
    size_t size;

    bool Valid() const { return bytes != nullptr && size >= kEmitterRecordBytes; }
    template <class T> T Read(uint32_t offset) const {
        T value{};
        if (bytes != nullptr && offset + sizeof(T) <= size) [[likely]]
            std::memcpy(&value, bytes + offset, sizeof(T));
        return value;
    }
    float f32(uint32_t offset) const { return Read<float>(offset); }
    int32_t i32(uint32_t offset) const { return Read<int32_t>(offset); }
    bool flag(uint32_t offset) const { return Read<uint8_t>(offset) != 0; }

    // Enumerations, validated: a byte past the last value reads as the first one.
    eEmitterType emitterType() const {
        const auto v = Read<uint8_t>(emitter_offsets::emitterType);
        return v <= 4 ? eEmitterType(v) : eEmitterType::kDirectional;
    }
    eEmitterCustomType CustomType() const {
        const auto v = Read<uint8_t>(emitter_offsets::CustomType);
        return v <= 6 ? eEmitterCustomType(v) : eEmitterCustomType::kNone;
    }
    /// The raw shape byte: a value past 4 makes a volume emitter directional.
    uint8_t volumeShape() const { return Read<uint8_t>(emitter_offsets::volumeShape); }
    eRateMode RateMode() const {
        const auto v = Read<uint8_t>(emitter_offsets::RateMode);
        return v <= 1 ? eRateMode(v) : eRateMode::kContinuous;
    }
    eSubFrameInterpolation SubFrameInterpolation() const {
        const auto v = Read<uint8_t>(emitter_offsets::SubFrameInterpolation);
        return v <= 2 ? eSubFrameInterpolation(v) : eSubFrameInterpolation::kNoInterpolation;
    }
    /// True when any enumeration byte is out of range (the caller logs it once per record).
    bool HasUnknownEnums() const {
        return Read<uint8_t>(emitter_offsets::emitterType) > 4 || Read<uint8_t>(emitter_offsets::CustomType) > 6 ||
               Read<uint8_t>(emitter_offsets::RateMode) > 1 ||
               Read<uint8_t>(emitter_offsets::SubFrameInterpolation) > 2;
    }
    const char* Geometry() const { return Read<const char*>(emitter_offsets::Geometry); }
    const char* MayaPath() const { return Read<const char*>(emitter_offsets::MayaPath); }
};

} // namespace particle
