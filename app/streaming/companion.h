// Spawn-package codes and the companion: the hero's computer-controlled partner lives in its own
// forced resource package ("Son00", file "R_Son00"), is spawned dormant when that package has
// loaded, placed by the game flow, and saved and restored with its pickup slots. Main thread.
#pragma once

#include "core/math/mat44.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
class goSoldier;
class wadContext;

// Spawn-package codes; 0..1025 are pickup ids.
constexpr int32_t kSpawnWadLastPickup = 1025;
constexpr int32_t kSpawnWadGiven = 1026;
constexpr int32_t kSpawnWadPermanent = 1027;
constexpr int32_t kSpawnWadObject = 1028;
constexpr int32_t kSpawnWadCreature = 1029;
constexpr int32_t kSpawnWadPartner = 1030;
constexpr int32_t kSpawnWadPrimaryWeapon = 1031;
constexpr int32_t kSpawnWadSecondaryWeapon = 1032;

/// The package a spawn request names by its code, or null.
wadContext* ResolveSpawnWad(int32_t code, const void* creature, wadContext* package);

constexpr char kCompanionTweak[] = "CRT_Son00";
constexpr char kCompanionPackageName[] = "Son00";
constexpr int32_t kCompanionSpawnKind = 5;
/// The soldier's dormant flag (kSoldierFlagDormant).
constexpr uint32_t kSoldierDormant = 0x1000000;
constexpr uint32_t kMarkerVisible = 0x1;
constexpr uint32_t kEntityIsCompanion = 0x10;
constexpr size_t kCompanionPickupRecordBytes = 9;
/// The largest saved companion record: an enemy record with a full script state.
constexpr uint32_t kCompanionSavedRecordMaxBytes = 440 + 8192;

void Companion_Init();
/// Once: instanced from the tweak in the companion package, dormant, its Lua clients attached.
void Companion_Spawn();
void Companion_SpawnAt(const Mat44& matrix);
void Companion_MakeDormant();
void Companion_Wake();
void Companion_Despawn();
/// Whether the object is the tracked companion creature's.
bool Companion_IsObject(const goGameObject* object);
bool Companion_GetMatrix(Mat44* out);
bool Companion_IsPackageLoaded();
void Companion_ForcePackage();
void Companion_UnforcePackage();
/// The entity's flag word may be null; the found companion entity gets kEntityIsCompanion.
void Companion_OnEntityFound(void* entity, uint32_t* entityFlags);
void Companion_OnEntityGone(void* entity);
/// The pickup image {i32 count, count x {i32 index, i32 stage, u8 activated}}; its size, 0 when
/// there is no companion, no slot table or no room.
uint32_t Companion_SavePickups(uint8_t* out, size_t outSize);
/// Whether the image holds its whole count (1 to `pickupIds`) of records, each with a pickup id
/// below `pickupIds`, a stage of 0 or more and an activated byte of 0 or 1; the count.
bool Companion_CheckPickupImage(const uint8_t* image, size_t size, int32_t pickupIds, uint32_t* count);
/// Ignored unless the image passes the check.
void Companion_RestorePickups(const uint8_t* image, size_t size);
uint32_t Companion_Save(uint8_t* out, size_t outSize);
/// Respawns the saved creature (at least the item's size, at most
/// kCompanionSavedRecordMaxBytes) as the dormant companion; read before the companion package
/// has loaded, it is kept and respawned by Companion_Spawn in place of a fresh one.
void Companion_Restore(const uint8_t* data, size_t size);
goSoldier* Companion_Creature();
void* Companion_Marker();
void* Companion_ScriptEntity();
