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
} // namespace system_offsets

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
