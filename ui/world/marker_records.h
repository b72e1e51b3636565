// The package records of the world markers and the world map: the icon definition `tMPIcon` with
// its driven animations and texts, laid out byte for byte as the packages hold them, and the map
// camera `tMapCamera` (the schema's). Arrays are an 8-byte reference and a 32-bit count. Records
// from a package are read only after `MPIcon_Check` / `MapCamera_Check` found every array and
// string inside the package block. Any thread (plain data).
//
//   MarkerRecordBlock block{data, size};
//   if (MPIcon_Check(record, block)) ... MPIcon_Half(record->FixedScreenspacePosition[0]);
#pragma once

#include "framework/schema/schema_types.h"

#include <cstddef>
#include <cstdint>

// The record enums, in a namespace of their own: their names are the data's, and other
// modules use some of them (kBoth, kOnScreen).
namespace mpicon {

/// `eAnimBhvr`.
enum eAnimBhvr : uint8_t {
    kFreeRun = 0,
    kSetTime = 1,
    kMeterDriven = 2,
    kMeterDelayDriven = 3,
    kMeterDelayFullDriven = 4,
    kMeterShadowDriven = 5,
    kMeterMaxDriven = 6,
    kPickupRemainingTimeDriven = 7,
    kAttributeDriven = 8,
    kStatComparisonDriven = 9,
    kStatComparisonDrivenHealthBarVariant = 10,
    kSpecialRageGrabText = 11,
};
/// `eScaleOptions` bits.
enum eScaleOptions : uint8_t {
    kWorldSpaceOffset = 1,
    kWithDistToPlayer = 2,
    kWithDistToCamera = 4,
    kAlphaWithDistToPlayer = 8,
    kConstantWorldSize = 16,
};
/// `eWhereVis`.
enum eWhereVis : uint8_t { kOnScreen = 0, kOffScreen = 1, kBoth = 2, kBothArrowOffScreen = 3 };
/// `eSettingsFade`.
enum eSettingsFade : uint8_t {
    kSettingsNone = 0,
    kBossHealthBar = 1,
    kCombatHUD = 2,
    kRageGrabAccessibility = 3
};
/// `eOffscreenOptions` bits.
enum eOffscreenOptions : uint8_t {
    kIgnoreTopPosition = 1,
    kIgnoreBottomPosition = 2,
    kIgnoreLeftPosition = 4,
    kIgnoreRightPosition = 8,
    kIgnoreVerticalPosition = 3,
    kIgnoreHorizontalPosition = 12,
    kDontRescale = 16,
};

} // namespace mpicon

/// The pad button of no prompt (`ePadControl`'s kPadNone).
constexpr uint8_t kMPIconNoButton = 32;

struct tMPIconAnim {
    uint64_t AnimName;
    uint8_t AnimBhvr;
    uint8_t pad0[3];
    float AnimTime;
    uint64_t ResourceName;
    float MeterGranularity;
    float Scale;
    float AttributeOffset;
    uint8_t MeterZeroWhenImmune;
    uint8_t pad1[3];
    uint64_t StatA;
    uint64_t StatB;
    float StatMin, StatMax;
    float AnimTimeMin, AnimTimeMax;
};
static_assert(sizeof(tMPIconAnim) == 72);

struct tMPIconTextObjectText {
    const char* Text;
    int32_t LamsId;
    uint32_t pad;
};
static_assert(sizeof(tMPIconTextObjectText) == 16);

struct tMPIconTextObject {
    const char* TextObjectName;
    tMPIconAnim Driver;
    const tMPIconTextObjectText* Values;
    uint32_t ValuesCount;
    uint32_t pad;
};
static_assert(sizeof(tMPIconTextObject) == 96);

struct tMPIcon {
    uint64_t IconName;
    uint64_t ArrowName;
    const char* GoName;
    uint8_t AddSoldierHeightToOffset;
    uint8_t pad0[3];
    float WorldSpaceOffset;
    float WorldSpaceOffsetThreshold;
    float ScreenSpaceOffset;
    float DistanceThreshold;
    float BaseScale, MinScale, MaxScale;
    uint8_t ScaleOptions;
    uint8_t SetAtFixedScreenspacePosition;
    uint16_t FixedScreenspacePosition[2];
    uint8_t WhereVis;
    uint8_t NeverHide;
    uint8_t UserDisplaySetting;
    uint8_t UseScreenRangeSettings;
    uint8_t Button;
    uint8_t IsMashButton;
    uint8_t pad1[4];
    uint64_t MashToHoldIconName;
    uint8_t OffscreenOptions;
    uint8_t pad2;
    uint16_t OffscreenSafetyBounds[2];
    uint8_t pad3[2];
    const tMPIconAnim* Anims;
    uint32_t AnimsCount;
    uint32_t pad4;
    const tMPIconTextObject* TextObjects;
    uint32_t TextObjectsCount;
    uint8_t SupportsSubIcons;
    uint8_t pad5[3];
    int32_t SubIconSortIndex;
    uint16_t SubIconsStartOffset[2];
    uint16_t SubIconsExpandDirection[2];
    float SubIconScale;
    float FadeRate;
    uint8_t AvailableInPhotoMode;
    uint8_t pad6[3];
};
static_assert(sizeof(tMPIcon) == 144);
static_assert(offsetof(tMPIcon, MashToHoldIconName) == 72 && offsetof(tMPIcon, OffscreenSafetyBounds) == 82 &&
              offsetof(tMPIcon, Anims) == 88 && offsetof(tMPIcon, TextObjects) == 104 &&
              offsetof(tMPIcon, SupportsSubIcons) == 116 && offsetof(tMPIcon, SubIconsStartOffset) == 124 &&
              offsetof(tMPIcon, FadeRate) == 136 && offsetof(tMPIcon, AvailableInPhotoMode) == 140);

// The map camera is the schema's record.
using tMapCamera = dc::tMapCamera;
static_assert(sizeof(tMapCamera) == 168);
static_assert(offsetof(tMapCamera, OnSkillTree) == 88 && offsetof(tMapCamera, CursorSpeed) == 92 &&
              offsetof(tMapCamera, CursorSnap_Enabled) == 120 &&
              offsetof(tMapCamera, ScaleMapCursorBasedOnZoom) == 136 &&
              offsetof(tMapCamera, CursorGOName) == 152 && offsetof(tMapCamera, CollisionRoot) == 160);

/// The package's half floats: the 15 low bits shifted up by 13, the sign to bit 31, × 2^112 (no
/// special values).
float MPIcon_Half(uint16_t half);

/// The bytes a record was loaded in.
struct MarkerRecordBlock {
    const void* data;
    size_t size;
};
/// The record, each array (count × element size) and every string (its terminator) lie inside
/// the block; records and arrays are 8-byte aligned and arrays hold at most 4096 elements. False (logged once
/// per call) otherwise.
bool MPIcon_Check(const tMPIcon* record, const MarkerRecordBlock& block);
bool MapCamera_Check(const tMapCamera* record, const MarkerRecordBlock& block);
