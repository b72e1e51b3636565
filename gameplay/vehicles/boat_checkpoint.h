// The boat a checkpoint was saved in: an 80-byte block {u64 home package name hash (0: no boat),
// u64 spawn reference, Mat44 world matrix}, written while the hero rides, read back with a load,
// and on the restart the boat spawned again in its package and the hero's boarding move played
// at it. The neighbours come through BoatCheckpointHooks; an unset hook answers "none". Main
// thread.
//
//   services.main[16] = {&BoatCheckpoint_Write, &BoatCheckpoint_Read};
//   BoatCheckpoint_Respawn(); // the load's vehicle step, once the levels are built
//   BoatCheckpoint_Board();   // the restart is done
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goGameObject;
class goSoldier;
class wadContext;

constexpr uint32_t kBoatCheckpointBlockSize = 80;

struct BoatCheckpointHooks {
    /// The vehicle creature the player rides (null: on foot or no player).
    goSoldier* (*riddenVehicle)();
    /// The vehicle's spawn reference and home package hash; false when it has no spawn record.
    bool (*spawnRecord)(goSoldier* vehicle, uint64_t* reference, uint64_t* packageHash);
    /// The vehicle object's world matrix.
    Mat44 (*worldMatrix)(goSoldier* vehicle);
    /// The package streamed and loaded under the hash (null: none).
    wadContext* (*loadedPackage)(uint64_t packageHash);
    /// A boat spawned from the reference at the matrix in the package, no owner, blend -1.
    goGameObject* (*spawnBoat)(wadContext* package, uint64_t reference, const Mat44& matrix);
    /// The player's move system aimed at the boat and its boarding move played (false: no player).
    bool (*board)(goGameObject* boat, const char* move, float blend);
};
void BoatCheckpoint_InstallHooks(const BoatCheckpointHooks* hooks);

/// The block while the player rides a vehicle with a spawn record: 80 (more than `capacity`:
/// nothing written); 0 otherwise.
uint32_t BoatCheckpoint_Write(uint8_t* out, uint32_t capacity);
/// The boarding flag cleared; an 80-byte block with a non-zero hash and a finite matrix is kept
/// and marks the boat pending and available; any other block clears both.
void BoatCheckpoint_Read(const uint8_t* bytes, uint32_t length);
bool BoatCheckpoint_IsPending();
/// The kept matrix (identity before any block).
void BoatCheckpoint_GetMatrix(Mat44* out);
/// When a boat is available: spawns it in its package when that is streamed and loaded, and
/// marks the boarding pending; a package gone leaves the hero on foot.
void BoatCheckpoint_Respawn();
/// When the boarding is pending: plays "BRA_BoatEnterCheckpointRestart" at the boat, then forgets
/// the boat and the block's flags.
void BoatCheckpoint_Board();
/// The boat the respawn made (null: none or boarded).
goGameObject* BoatCheckpoint_SpawnedBoat();
/// Forgets every flag and the boat (a new game).
void BoatCheckpoint_Reset();
