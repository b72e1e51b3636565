// `tParticleSystem` (808 bytes, type 114): a package record read field by field at its offsets.
// Enumerations are one byte; a ramp is a 16-byte array reference (entries pointer, count); names
// are references to strings or arrays of them. The reader bounds every ramp array by the bytes
// of the package resource that holds it, so a fuzzed count never reads past them.
//
//   particle::SystemRecord record{bytes, size};
//   if (record.Valid()) particle::SystemRecord_Ramps(record, begin, end, &parm.ramps);
#pragma once

#include "render/fx/particles/particle_ramps.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace particle {

constexpr uint32_t kSystemRecordBytes = 808;
constexpr int32_t kSystemRecordType = 114;

enum class eRenderType : uint8_t { kSprite = 0, kMiniModel = 1, kRibbon = 2, kDecal = 3, kVolumetricFog = 4 };
enum class eSortMode : uint8_t { kDepth = 0, kSpawnTime = 1 };
enum class eViewID : uint8_t { kWorld = 0, kWorldUI = 1 };
enum class eBlendMode : uint8_t { kNormal = 0, kAdditive = 1, kNone = 2, kPremultiplied = 3 };

/// Offsets of the fields the particle code reads.
namespace system_offsets {
constexpr uint32_t maxCount = 0, lifespan = 4, LifespanRandom = 8, smLifeTime = 16, RenderType = 32,
                   AlignMode = 33, SecondaryAlignMode = 34, SortMode = 35, ViewID = 36, smColour1 = 48,
                   smEmissiveIntensity = 72, smDistortion = 88, smOpacity1 = 168, Size = 204, smScale = 224,
                   IgnoreScale = 256, smVelocityScaleRate = 272, smTwist = 288, Layer = 320, LocalLayer = 324,
                   BlendMode = 330, SpeedModulate = 528, MFXCollisionProbability = 640, Identifier = 744,
                   Emitters = 752, Fields = 768, MiniModels = 784, MayaPath = 800;
// The values the system client, its emitters and its constant block read.
constexpr uint32_t PerParticleLifeSpan = 12, UseLifeTimeRamp = 13, AngleFade = 37, AngleFadeRate = 40,
                   FogDensityStrength = 44, Colour1Random = 64, Colour1Modulate = 68, NormalMapIntensityType = 104,
                   NormalMapIntensityStart = 108, ParticleColorBlendStart = 124, ParticleColorBlendType = 132,
                   OpacityStart = 144, OpacityEnd = 148, OpacityType = 152, OpacityAlpha = 156,
                   Opacity1Random = 160, OpacityTexturesExponentType = 184, OpacityTexturesExponent = 188,
                   OpacityTexturesExponentEnd = 192, ScaleEnd = 208, ScaleType = 212, ScaleAlpha = 216,
                   ScaleRandom = 220, CameraScaleStartDistance = 240, CameraScaleStartValue = 244,
                   CameraScaleEndDistance = 248, CameraScaleEndValue = 252, VelocityScale = 260,
                   VelocityScaleClamp = 264, TwistSpeed = 304, RandomInitialTwist = 308, StaticTwist = 312,
                   TwistDirection = 316, UseColorization = 331, RibbonOpacityRemap = 333,
                   ParticlesFollowSystem = 334, InheritEmitterVelocity = 335, ParticlesInCameraSpace = 336,
                   CameraOffsetX = 340, FlipbookCycle = 352, FlipbookRandomStart = 356, NearCull = 360,
                   NearCullFalloff = 364, FarCull = 368, FarCullFalloff = 372, GravityX = 376,
                   GravityIntensityStart = 388, GravityIntensityType = 396, TurbulenceFrequencyX = 408,
                   TurbulenceIntensityStart = 456, TurbulenceIntensityType = 464, Drag = 476, DragEnd = 480,
                   DragType = 484, DragAlpha = 488, WindInfluenceStart = 496, WindInfluenceEnd = 500,
                   WindInfluenceType = 504, ConstrainMinDistance = 516, ConstrainMaxDistance = 520,
                   SynchToAnimationSpeed = 524, SpriteCenterX = 532, SpriteCenterY = 536, SpriteCenterZ = 540,
                   SpriteWidth = 544, SpriteHeight = 548, SpriteDepth = 552, SpriteWidthRandom = 556,
                   SpriteHeightRandom = 560, SpriteDepthRandom = 564, SpriteCameraOffset = 568,
                   SpriteRotation = 572, RandomUVFlipU = 576, RandomUVFlipV = 577, UVScaleU = 580,
                   RibbonUVMode = 604, TessellateRibbonWidth = 605, SoftDistance = 608,
                   MFXCollideWithEnvironment = 644, MFXCollideWithCharacters = 645, CollisionBounciness = 704,
                   DepthCollisionAgeThreshold = 716, DepthCollisionThreshold = 720, PlaneCollision = 724,
                   PlaneCollisionHeight = 728, CancelVelocityX = 732, ParticlesWrapAround = 735,
                   ModulateEmissionByFXBlender = 736, ModulateAlphaByFXBlender = 737, HasDecayMesh = 738;
} // namespace system_offsets

enum class eAlignMode : uint8_t { kPartYNeighborsX = 5, kPartYNeighborsZ = 6 };
enum class eRibbonUVMode : uint8_t { kEmitterDistance = 2 };

/// The ramp offsets by slot: smOpacity1, smScale, smTwist, smVelocityScaleRate, smLifeTime,
/// smEmissiveIntensity, smDistortion.
constexpr uint32_t kScalarRampOffsets[kScalarRampSlots] = {
    system_offsets::smOpacity1,          system_offsets::smScale,    system_offsets::smTwist,
    system_offsets::smVelocityScaleRate, system_offsets::smLifeTime, system_offsets::smEmissiveIntensity,
    system_offsets::smDistortion};

/// An array reference of the record: pointer and 32-bit count.
struct RecordArray {
    const void* data;
    uint32_t count;
};

struct SystemRecord {
    const uint8_t* bytes;
    size_t size;

    bool Valid() const { return bytes != nullptr && size >= kSystemRecordBytes; }
    template <class T> T Read(uint32_t offset) const {
        T value{};
        if (bytes != nullptr && offset + sizeof(T) <= size) std::memcpy(&value, bytes + offset, sizeof(T));
        return value;
    }
    RecordArray Array(uint32_t offset) const {
        return {Read<const void*>(offset), Read<uint32_t>(offset + 8)};
    }
    float f32(uint32_t offset) const { return Read<float>(offset); }
    int32_t i32(uint32_t offset) const { return Read<int32_t>(offset); }
    bool flag(uint32_t offset) const { return Read<uint8_t>(offset) != 0; }
    uint8_t AlignMode() const { return Read<uint8_t>(system_offsets::AlignMode); }
    uint8_t SecondaryAlignMode() const { return Read<uint8_t>(system_offsets::SecondaryAlignMode); }
    uint8_t RibbonUVMode() const { return Read<uint8_t>(system_offsets::RibbonUVMode); }
    bool IsRibbon() const { return RenderType() == eRenderType::kRibbon; }
    bool RibbonByEmitterDistance() const {
        return IsRibbon() && RibbonUVMode() == uint8_t(eRibbonUVMode::kEmitterDistance);
    }
    int32_t maxCount() const { return Read<int32_t>(system_offsets::maxCount); }
    float lifespan() const { return Read<float>(system_offsets::lifespan); }
    eRenderType RenderType() const { return Read<eRenderType>(system_offsets::RenderType); }
    eSortMode SortMode() const { return Read<eSortMode>(system_offsets::SortMode); }
    eViewID ViewID() const { return Read<eViewID>(system_offsets::ViewID); }
    eBlendMode BlendMode() const { return Read<eBlendMode>(system_offsets::BlendMode); }
    int32_t Layer() const { return Read<int32_t>(system_offsets::Layer); }
    int32_t LocalLayer() const { return Read<int32_t>(system_offsets::LocalLayer); }
    float SpeedModulate() const { return Read<float>(system_offsets::SpeedModulate); }
    const char* Identifier() const { return Read<const char*>(system_offsets::Identifier); }
    const char* MayaPath() const { return Read<const char*>(system_offsets::MayaPath); }
    RecordArray Emitters() const { return Array(system_offsets::Emitters); }
    RecordArray Fields() const { return Array(system_offsets::Fields); }
    RecordArray MiniModels() const { return Array(system_offsets::MiniModels); }
};

/// The eight ramps of the record; an array that does not lie wholly inside [begin, end) (the
/// resource's bytes) reads as empty and is logged. False when the record is too short.
bool SystemRecord_Ramps(const SystemRecord& record, const void* begin, const void* end, SystemRamps* ramps);

/// A record's parm: its ramps read and baked. Release with RampParm_Release.
bool SystemRecord_BakeRamps(const SystemRecord& record, const void* begin, const void* end, RampParm* parm);

} // namespace particle
