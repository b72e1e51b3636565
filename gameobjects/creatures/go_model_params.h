// Model parameter sets: animation-driven effects on a creature set a group of its model's
// effect parameters at once, fade them over a time, or switch the model's switch flag for a
// time, on the object itself and on the weapons its creature holds. Every model instance has 8
// blocks of 32 parameters, written only in [0, 1]. Timed changes wait in two global tables for
// the creature code's per-frame step, which advances and ends them. An object without a model
// client is left alone. Main thread; the tables take no lock.
//
//   const ModelParamSet glow{0.8f, 0x7, 2};   // parameters 0-2 of block 2
//   ModelParamTarget{object, 1, kModelParamWeaponsHeld, 0}.ApplySet(glow);
#pragma once

#include "gameobjects/typed_handle.h"

#include <cstdint>

class goGameObject;

constexpr int32_t kModelParamBlocks = 8;
constexpr int32_t kModelParamsPerBlock = 32;
constexpr int32_t kModelParamBlendCapacity = 32;
constexpr int32_t kModelParamStartValues = 31;
constexpr int32_t kModelToggleCapacity = 8;

/// A value for the parameters of a block that the mask names (bit i: parameter i).
struct ModelParamSet {
    float value;
    uint32_t mask;
    uint8_t block; // 1-7; anything else block 0

    /// value clamped to [0, 1] into each masked parameter of the block, lowest bit first.
    void Apply(goGameObject* object) const;
};

/// Where block b starts in a model's table, in floats: b × 32 for 1-7, else 0.
int32_t ModelParamSet_BlockOffset(uint8_t block);

struct ModelParamBlend {
    const ModelParamSet* set;
    float duration;

    /// A blend-table entry with the masked parameters' current values (bits 0-30), when the
    /// table has room.
    void Start(goGameObject* object) const;
};

/// A toggle record: its first byte says whether the switch flag is to be cleared.
struct ModelToggleRecord {
    uint8_t clear;
};

struct ModelToggle {
    const ModelToggleRecord* record;
    float duration;

    /// The switch flag becomes !record->clear; with a positive duration a toggle-table entry
    /// (when there is room) lets the per-frame step restore it.
    void Apply(goGameObject* object) const;
};

// Which held weapons a target reaches.
constexpr uint8_t kModelParamWeaponsNone = 0;
constexpr uint8_t kModelParamWeaponsHeld = 1;
constexpr uint8_t kModelParamWeaponsFlagged = 2; // state flag 0x2000
constexpr uint8_t kModelParamWeaponsKeyed = 3;   // data id or descriptor id = key
constexpr uint32_t kWeaponStateModelParams = 0x2000;

struct ModelParamTarget {
    goGameObject* object;
    uint8_t applyToObject;
    uint8_t weaponMode;
    uint64_t key;

    /// The operation on the object when applyToObject is set, then, for a creature's object,
    /// on each held weapon that the weapon mode lets through, in the attachment system's order.
    void ApplySet(const ModelParamSet& set) const;
    void StartBlend(const ModelParamBlend& blend) const;
    void ApplyToggle(const ModelToggle& toggle) const;
};

struct ModelParamBlendEntry {
    TypedHandle object; // its first typed handle
    const ModelParamSet* set;
    float elapsed;
    float duration;
    float start[kModelParamStartValues];
};

struct ModelParamBlendTable {
    ModelParamBlendEntry entries[kModelParamBlendCapacity];
    int32_t count;
};

struct ModelToggleEntry {
    TypedHandle object; // 0 when the object has none
    const ModelToggleRecord* record;
    uint8_t previous; // the switch flag before the change
};

struct ModelToggleTable {
    ModelToggleEntry entries[kModelToggleCapacity];
    int32_t count;
};

/// The two global tables (the creature code's per-frame step finishes their entries).
ModelParamBlendTable& ModelParamBlendTable_Get();
ModelToggleTable& ModelToggleTable_Get();
