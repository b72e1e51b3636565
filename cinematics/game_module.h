// The game module: the level-script interpreter's module of game services. It publishes the
// natives and the game variables to the interpreter (binary searches over tables sorted once by
// the unsigned 32-bit name hash), and owns the time-based services staged sequences use: the
// movie, the fades, timers and delayed show/hide, alpha fades and blends, animation ends and
// syncs, advanced by one update in a fixed order; the reset at game start and restart; the
// purge when a package's memory goes; its block in the game save. Main thread only.
//
//   GameModule_InstallVariables(rows, count);   // the game variables (app/game_variables)
//   GameModule_Reset(true);                     // game start-up: sorts, registers, makes the pool
//   GameModule_Update();                        // once a frame, after the game flow's update
#pragma once

#include "cinematics/cine_neighbours.h"
#include "cinematics/sli_module.h"

#include <cstddef>
#include <cstdint>

struct MemPool;
class goGameObject;

class GameModule final : public sliModule {
public:
    int32_t GetVariable(const sliContext* context, uint32_t nameHash, uint64_t* out, int32_t index) override;
    int32_t SetVariable(const sliContext* context, uint32_t nameHash, uint64_t value, int32_t index) override;
    /// Finds the native, takes the argument count from the top of the value stack, calls the
    /// native with a zeroed result, pops the arguments (releasing script strings) and answers
    /// the native's type code. 8, and the stack untouched, for a name it does not have or an
    /// argument count the stack cannot hold (logged).
    int32_t CallFunction(sliInterpreter* interp, uint32_t nameHash, uint64_t* result) override;
    int32_t ReservedQuery() override { return kSliNotHandled; }
};

/// The one instance.
GameModule& GameModule_Instance();

// The tables.

/// The native rows (sorted in place by the first reset). The four fade natives stand until the
/// level-script natives install their table.
void GameModule_InstallNatives(sliNativeEntry* rows, size_t count);
/// The game-variable rows, already sorted by their owner (app/game_variables).
void GameModule_InstallVariables(const sliVariableEntry* rows, size_t count);
/// Sorts the natives by name hash (computed from the names) and checks both tables: no two
/// rows may share a hash (asserted).
void GameModule_SortTables();
const sliNativeEntry* GameModule_FindNative(uint32_t nameHash);
const sliVariableEntry* GameModule_FindVariable(uint32_t nameHash);
/// Reads a game variable by name (hashed without case); 8 when it is not one.
int32_t GameModule_GetVariableByName(const char* name, uint64_t* out, int32_t index);

// Lifecycle.

/// First time (game start-up): module 0 of both interpreter module lists, the tables sorted,
/// the notification pool made; then, every time, the services' per-level state cleared.
void GameModule_Reset(bool firstTime);
/// Shutdown: the notification pool goes back to its heap, every table is emptied.
void GameModule_Shutdown();
/// The thirteen steps in order; a table's step runs only while the table has entries.
void GameModule_Update();
/// Drops every service entry that points into the package's memory (level timers, fades and
/// transform blends stay).
void Wad_PurgePendingReferences(const WadMemoryRange& range);
/// The pool of animation-end notification records (512 blocks of 112 bytes, alignment 8).
MemPool* GameModule_NotificationPool();
constexpr uint32_t kAnimEndRecordBytes = 112;
constexpr uint32_t kAnimEndRecordCount = 512;

/// The steps of the update, in order (tests observe them).
enum class eGameModuleStep : uint8_t {
    kMovie,
    kStoreCallbacks,
    kAchievementSync,
    kFades,
    kAlphaFades,
    kTransformBlends,
    kAnimSyncs,
    kPadAnimations,
    kLifecycleSyncs,
    kDelayedShow,
    kEntityTimers,
    kAnimEnds,
    kLevelTimers,
    kCount
};
/// Called before each step that runs; null: none.
void GameModule_SetStepObserver(void (*observer)(eGameModuleStep step));

// Script events.

/// (In game or streaming levels) with a level loaded and the game not paused.
bool ScriptEventGate();
/// Posts a script event: not when the sender's package is being unloaded; the sender's
/// package id (-1 without one) goes with it.
void GameModule_PostEvent(int32_t id, uint64_t a, uint64_t b, uint64_t c, goGameObject* sender);

// The save block: screen fade colour, current and end frame, state; 50 achievement progress
// counters; 16 level timers of 17 bytes. Little-endian, no padding.

constexpr uint32_t kGameModuleSaveBytes = 396;
void GameModule_EncodeSaveBlock(uint8_t out[kGameModuleSaveBytes]);
/// Applies a block read from a save; values a save cannot hold (a fade state outside 0-2,
/// frames outside 0..kFadeMaxFrames, a float that is not finite) are cleared and logged.
void GameModule_DecodeSaveBlock(const uint8_t block[kGameModuleSaveBytes]);
/// Through the save stream (save/save_stream.h); false when the stream's error is set (it stays
/// set for the rest of a save or a load: a load already failing reads nothing, changes nothing).
bool GameModule_SaveState();
bool GameModule_LoadState();

/// The level save's fades and syncs of one level, through the level save's bit writer and
/// reader.
bool GameModule_WriteLevelEffects(void* bitWriter, int32_t levelPackageId);
bool GameModule_ReadLevelEffects(void* bitReader, int32_t levelPackageId);
