// The data blocks the driven, selection, feather, additive, amplitude/frequency and controller
// nodes read from their node definitions, as stored (offsets from the block's start). Array
// fields are 64-bit addresses once the set is loaded; anmBlendNodeData_Check bounds every array
// and count when the set is checked, so the nodes read their blocks unchecked afterwards. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

/// A player's phase markers, in its entry's blind data: +0 the address of ascending f32 marker
/// times, +8 i32 their count (at most 254).
constexpr const char* kAnmPhaseMarkerBlock = "phaseMarkerBlindData";

/// The address an array field holds once the set is loaded.
template <class T> inline const T* anmNodeDataArray(uint64_t address) {
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(address));
}

struct anmSelectionFloatData {
    uint64_t driverHash;
    int32_t thresholdCount;
    float transitionTime; // seconds
    uint32_t flags;       // 0x1 latch the first value, 0x2 synchronise children, 0x10 nearest threshold
    uint32_t reserved20;
    uint64_t thresholds; // f32 × thresholdCount
};
static_assert(sizeof(anmSelectionFloatData) == 32 && offsetof(anmSelectionFloatData, thresholds) == 24);

struct anmSelectionIntData {
    uint64_t driverHash;
    int32_t valueCount;
    uint32_t reserved12;
    uint64_t values; // s32 × valueCount
    uint32_t reserved24;
    uint32_t flags; // 0x10 nearest value
};
static_assert(sizeof(anmSelectionIntData) == 32 && offsetof(anmSelectionIntData, flags) == 28);

struct anmSelectionEnumData {
    uint64_t reserved0;
    uint64_t driverHash;
    int32_t valueCount;
    uint32_t reserved20;
    uint64_t values; // s32 × valueCount
};
static_assert(sizeof(anmSelectionEnumData) == 32 && offsetof(anmSelectionEnumData, values) == 24);

struct anmDrivenCurvePoint {
    float input;
    float position; // child position
};

struct anmDrivenData {
    uint64_t driverHash;
    int32_t childCount; // of the default curve
    uint32_t reserved12;
    uint64_t points; // anmDrivenCurvePoint × pointCount
    int32_t pointCount;
    float inputMinimum;
    float inputMaximum;
    uint8_t flags; // 0x1 hold while inactive, 0x2 synchronise children
    uint8_t reserved37[3];
};
static_assert(sizeof(anmDrivenData) == 40 && offsetof(anmDrivenData, flags) == 36);

struct anmTwoDimensionalData {
    uint64_t driverHashX;
    uint64_t driverHashY;
    uint64_t reserved16;
    uint64_t positions; // (f32 x, f32 y) per child position index
    uint64_t reserved32;
    uint64_t triangles; // three s32 child position indices each
    int32_t triangleCount;
    uint32_t reserved52;
    uint64_t limits; // (f32 upper, f32 lower) degrees, × limitCount
    int32_t limitCount;
    uint8_t reserved68[16];
    uint8_t flags; // 0x1 hold while inactive, 0x2 synchronise children
    uint8_t reserved85[3];
};
static_assert(sizeof(anmTwoDimensionalData) == 88 && offsetof(anmTwoDimensionalData, flags) == 84);
static_assert(offsetof(anmTwoDimensionalData, limits) == 56 &&
              offsetof(anmTwoDimensionalData, limitCount) == 64);

struct anmDrivenChoiceRecord {
    uint64_t reserved0;
    float value;
    uint32_t reserved12;
};
static_assert(sizeof(anmDrivenChoiceRecord) == 16);

struct anmDrivenChoiceData {
    uint64_t driverHash;
    uint64_t reserved8;
    uint64_t records; // anmDrivenChoiceRecord × recordCount
    int32_t recordCount;
    uint32_t flags; // 0x1 latch the first value
};
static_assert(sizeof(anmDrivenChoiceData) == 32);

struct anmRandomSelectData {
    uint32_t reserved0;
    uint32_t repickOnLoop;
    uint64_t weights; // f32 × weightCount
    uint32_t weightCount;
    uint32_t reserved20;
};
static_assert(sizeof(anmRandomSelectData) == 24);

struct anmMoodItem {
    uint64_t moodHash;
    uint64_t reserved8;
};
static_assert(sizeof(anmMoodItem) == 16);

struct anmMoodSelectData {
    uint32_t reserved0;
    uint32_t selectionMode; // 0 every frame, else when the last child loops
    uint64_t reserved8;
    uint64_t items; // anmMoodItem × itemCount
    uint32_t itemCount;
    uint32_t reserved28;
};
static_assert(sizeof(anmMoodSelectData) == 32);

struct anmFeatherData {
    uint64_t items; // 8-byte channel items {u32 channel, f32}: the joints', then the floats'
    uint64_t reserved8;
    uint64_t driverHash; // "Driver": none
    int32_t jointItemCount;
    uint32_t floatItemCount;
    uint8_t flags; // 0x1 latch the first driver value (single state)
    uint8_t reserved33[7];
};
static_assert(sizeof(anmFeatherData) == 40 && offsetof(anmFeatherData, flags) == 32);

struct anmAdditiveData {
    uint64_t driverHash; // "None": none
};

struct anmSteeringData {
    uint64_t driverHash;
    float gain;
    uint32_t reserved12;
};
static_assert(sizeof(anmSteeringData) == 16);

/// "MotionWarpingOffsetControllerNodeData", 17 bytes: +0 and +8 the rotation and translation
/// drivers' 64-bit upper-case name hashes, +16 the flags.
constexpr uint32_t kAnmWarpOffsetDataBytes = 17;
constexpr uint8_t kAnmWarpDataYawOnly = 0x1;
constexpr uint8_t kAnmWarpDataNoClassification = 0x2;

struct anmCameraDeltaData {
    uint64_t driverHash;
    float turnTime; // seconds
    float windowStart;
    float windowEnd; // normalised play time
    uint32_t flags;  // 0x1 window alignment
};
static_assert(sizeof(anmCameraDeltaData) == 24);

struct anmSpeedScalingData {
    uint64_t driverHash;
    float maximum;
    float minimum;
    float reference; // 0: the player's natural speed
    uint32_t flags;  // 0x1 latch the first value
};
static_assert(sizeof(anmSpeedScalingData) == 24);

struct anmAmpFreqData {
    uint64_t amplitudeDriverHash;
    uint64_t frequencyDriverHash;
    uint64_t blendTimeDriverHash;
    int32_t entryCount; // the amplitude's range: 0 .. entryCount − 1
    uint32_t reserved28;
};
static_assert(sizeof(anmAmpFreqData) == 32);

/// A node-data directory record's check when the set is checked: a block of one of the names
/// above must lie inside the set with every array it points to (addresses, `base` being the
/// set's start). Blocks of other names pass. False with a short reason.
[[nodiscard]] bool anmBlendNodeData_Check(const uint8_t* base, uint64_t size, uint32_t nameHash,
                                          uint64_t block, const char** why);
/// The offsets of the address fields in a block of that name (at most 3); 0 for other names.
/// What turns stored offsets into addresses needs no layout of its own.
int32_t anmBlendNodeData_AddressFields(uint32_t nameHash, uint32_t fields[3]);
