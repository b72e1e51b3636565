// The level-script data modules: module 1 (`LevelDataModule`) keeps the variables of up to 16
// loaded levels, 256 each, filled from the level's data asset when its first entity client
// comes and emptied when its last one goes; module 2 (`GlobalDataModule`) keeps the game-wide
// variables of "GBL_Global" and their block in the save. Scripts name variables by the 32-bit
// case-insensitive name hash; a change a script makes is reported to the entity system's change
// queue (kind 1 level, 2 global) unless the module is loading. Main thread; calls must not
// overlap.
//
//   LevelDataModule::AttachLevel(level);                  // an entity client of the level came
//   sliContext context{0, level};
//   uint64_t value;
//   LevelDataModule_Instance().GetVariable(&context, StringHash32NoCase("doorOpen"), &value, 0);
//   const uint32_t bytes = GlobalDataModule::Save(buffer, capacity);
//   GlobalDataModule::Restore(buffer, bytes, saveVersion);
#pragma once

#include "cinematics/sli_module.h"

#include <cstdint>

class wadContext;

/// One named variable: `count` value words (1 for a plain variable, the length of an array).
struct sliVariable {
    const char* name; // not owned: it lives in the asset or the handler's byte code
    uint64_t* values; // owned, 16-byte aligned
    uint32_t nameHash;
    int32_t count;
    int32_t type; // eSliType 0-3
};

constexpr int32_t kLevelDataSlots = 16;
constexpr int32_t kLevelDataVariables = 256;
/// The most elements one variable may declare; handler byte code asking for more is refused.
constexpr int32_t kSliMaxElements = 65536;
/// Change kinds of the entity system's variable-change queue.
constexpr int32_t kVariableChangeLevel = 1;
constexpr int32_t kVariableChangeGlobal = 2;
/// Asset kinds of the level data assets and of "GBL_Global".
constexpr int32_t kLevelDataAssetKind = 271;
constexpr int32_t kGlobalDataAssetKind = 237;

struct LevelDataSlot {
    wadContext* owner; // null: free
    sliVariable variables[kLevelDataVariables];
    int32_t variableCount;
    int32_t referenceCount; // live entity clients of the level
};

/// The layout both data assets share: four (entries, count) lists of integers, booleans, floats
/// and strings, at these offsets in the asset.
struct sliDataAssetLayout {
    uint32_t listOffset[4];
};
constexpr sliDataAssetLayout kLevelDataAssetLayout = {{80, 96, 112, 128}};
constexpr sliDataAssetLayout kGlobalDataAssetLayout = {{2768, 2784, 2800, 2816}};

/// Where the modules find their assets. The defaults look the level's own name, then
/// "WAD_Default", up in the level and its dependencies, and "GBL_Global" in the current package;
/// tests hand in their own records. Null members keep the defaults.
struct sliDataAssetFinders {
    const void* (*levelAsset)(wadContext* level);
    const void* (*globalAsset)();
};
void sliDataModules_SetAssetFinders(const sliDataAssetFinders* finders);

class LevelDataModule final : public sliModule {
public:
    /// Searches only the script's level when it owns a slot, else every slot in order; the
    /// first record of that hash answers its type, writing element `index` (negative: 0) when
    /// it has one. 8 when no record answers.
    int32_t GetVariable(const sliContext* context, uint32_t nameHash, uint64_t* out, int32_t index) override;
    /// The same search; a different value is reported (kind 1, unless loading) and stored.
    int32_t SetVariable(const sliContext* context, uint32_t nameHash, uint64_t value, int32_t index) override;
    int32_t CallFunction(sliInterpreter*, uint32_t, uint64_t*) override { return kSliNotHandled; }
    int32_t QueryNetVar(sliInterpreter*, int32_t, uint32_t, int32_t*) override { return kSliNotHandled; }

    /// An entity client of the level was created: a slot the level owns counts one more;
    /// otherwise the first free slot becomes the level's and takes its data asset's variables.
    /// A 17th level is refused (logged): false.
    static bool AttachLevel(wadContext* level);
    /// An entity client of the level was removed: the slot empties when its count reaches 0.
    static void DetachLevel(wadContext* level);
    /// Adds a variable to the level's slot unless it holds one of that name (hash and name
    /// without case). False, logged, without a slot, past 256 variables, or for a count outside
    /// 0..kSliMaxElements or a type outside 0-3; true when added or already there.
    static bool AddVariable(wadContext* level, const char* name, int32_t count, int32_t type,
                            uint64_t initial);
    static LevelDataSlot* FindLevelSlot(const wadContext* level);
    static void SetLoading(bool loading);
    /// Empties every slot and clears the loading flag (program start, the entity system's reset).
    static void FreeAll();
    static const LevelDataSlot& Slot(int32_t index);
};
LevelDataModule& LevelDataModule_Instance();

class GlobalDataModule final : public sliModule {
public:
    /// The first record of the hash answers; an index above 0 reads or writes nothing (every
    /// global has one element) but the type still answers. Changes report kind 2.
    int32_t GetVariable(const sliContext* context, uint32_t nameHash, uint64_t* out, int32_t index) override;
    int32_t SetVariable(const sliContext* context, uint32_t nameHash, uint64_t value, int32_t index) override;
    int32_t CallFunction(sliInterpreter*, uint32_t, uint64_t*) override { return kSliNotHandled; }
    int32_t QueryNetVar(sliInterpreter*, int32_t, uint32_t, int32_t*) override { return kSliNotHandled; }

    /// Free, then one record per entry of "GBL_Global" in list order; an entry whose name an
    /// earlier record holds leaves its position empty.
    static void Load();
    static void Free();
    static void SetLoading(bool loading);
    static int32_t RecordCount();
    static const sliVariable* Records();

    /// The block's size: a 32-bit count, then 8 bytes per value word.
    static uint32_t SaveSize();
    /// Writes the block (little-endian); answers its size, or 0 (logged, nothing written) when
    /// the capacity is smaller.
    static uint32_t Save(void* out, uint32_t capacity);
    /// Reads a block Save wrote; a version-0 save has no count and holds the current number of
    /// records. Globals added since keep their values, extra stored ones are skipped a word
    /// each. The whole block is checked against `length` first: false (logged, nothing
    /// changed) for a negative count or a block that does not hold what it counts.
    static bool Restore(const void* block, uint32_t length, int32_t saveVersion);
};
GlobalDataModule& GlobalDataModule_Instance();

/// The start-up rows: both modules empty, and modules 1 and 2 of both level-script module lists.
void LevelDataModule_StartUp();
void GlobalDataModule_StartUp();
