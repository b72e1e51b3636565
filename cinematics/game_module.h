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
class anmPlayerEndCallback;
class goGameObject;
class SaveBitWriter;
class SaveBitReader;

class GameModule final : public sliModule {
public:
    int32_t GetVariable(const sliContext* context, uint32_t nameHash, uint64_t* out, int32_t index) override;
    int32_t SetVariable(const sliContext* context, uint32_t nameHash, uint64_t value, int32_t index) override;
    /// Finds the native, takes the argument count from the top of the value stack, calls the
    /// native with a zeroed result, pops the arguments (releasing script strings) and answers
    /// the native's type code. 8, and the stack untouched, for a name it does not have or an
    /// argument count the stack cannot hold (logged).
    int32_t CallFunction(sliInterpreter* interp, uint32_t nameHash, uint64_t* result) override;
    int32_t QueryNetVar(sliInterpreter*, int32_t, uint32_t, int32_t*) override { return kSliNotHandled; }

    /// The fades and syncs of the level of that id, last in the level's checkpoint save: a
    /// 7-bit fade count, per fade its elapsed time, duration, start and target alpha, delay
    /// (quantised) and object reference; a 6-bit sync count, per sync its follower and leader
    /// references and quantised rate. A reference is its portable record's length - 1 in 5
    /// bits, then its bytes. Level id 0 writes nothing. False when a reference has no portable
    /// form or the writer fills.
    static bool WriteLevelState(SaveBitWriter& out, int32_t levelId);
    /// Reads the block back and adds its records to the level. Success as soon as a sync's
    /// follower is not an object of that level; false when the block ends early, a reference
    /// does not convert or a leader is not of the level (records added before stay). Fades and
    /// syncs beyond the tables' 64 and 32 are read and dropped, keeping the stream in step.
    static bool ReadLevelState(SaveBitReader& in, int32_t levelId);

    /// The one observer that the players of script animations report their events to
    /// (gameobjects/anm_player_events.h): its OnPlayerEvent records the end on the client's
    /// notification record and queues it for the update's delivery (script_anims.h).
    static anmPlayerEndCallback& AnimEndCallback();
};

/// The one instance.
GameModule& GameModule_Instance();

// The tables.

/// The native rows (sorted in place by the first reset). The four fade natives stand until the
/// level-script natives install their table.
void GameModule_InstallNatives(sliNativeEntry* rows, size_t count);
/// The four fade natives and `rows` as one table, copied (each row keeps its function): how a
/// system's natives stand beside the fades until the level-script natives install theirs.
void GameModule_InstallNativesWithFades(const sliNativeEntry* rows, size_t count);
/// The four fade natives' rows (their names, signatures and bodies), for a full table to bind.
const sliNativeEntry* GameModule_FadeNatives(size_t* count);
/// The game-variable rows, already sorted by their owner (app/game_variables).
void GameModule_InstallVariables(const sliVariableEntry* rows, size_t count);
/// Sorts the natives by name hash (computed from the names) and checks both tables: no two
/// rows may share a hash (asserted). A direct index over the sorted natives is built with it
/// (tables of up to 512 natives; larger ones are searched by halving).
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
/// Drops every service entry that points into the package's memory, alpha fades and transform
/// blends among them (level timers and the screen fades stay).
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

/// The quantised fields of the level block: a value in [min, max] with `steps` steps, written
/// as floor(clamp((v - min) / (max - min), 0, 1) × steps + 0.5) in the bit length of steps
/// (times multiply by 1/3600 instead of dividing). NaN is written as min.
struct LevelStateField {
    float min;
    float max;
    uint32_t steps;
    int32_t bits;
};
constexpr LevelStateField kLevelFadeTime = {0.0f, 3600.0f, 36000, 16};
constexpr LevelStateField kLevelFadeAlpha = {0.0f, 1.0f, 10, 4};
constexpr LevelStateField kLevelSyncRate = {-100.0f, 100.0f, 20000, 15};
uint32_t LevelState_Quantise(const LevelStateField& field, float value);
