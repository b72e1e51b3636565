// The camera registry: one global array of named cameras, camera data and camera groups, keyed
// by the case-insensitive name hash and the package the entry belongs to. Appends come while
// packages load; the first lookup after a change sorts (descending by hash, then by package
// address, removed entries last) and rebuilds a hash index naming the first entry of each
// hash; lookups read the index and fall back to the package's dependencies.
// Main thread only.
//
//   CameraRegistry_Reset(); CameraRegistry_Allocate(512); CameraRegistry_Open();
//   CameraRegistry_AddNamedData("CAM_Intro", data);
//   const CameraRegistryEntry* e = CameraRegistry_Find(StringHash64NoCase("CAM_Intro"), package);
#pragma once

#include <cstdint>

class goClient;
class goGameObject;
class wadContext;

struct CameraRegistryEntry {
    uint64_t nameHash; // 0: removed
    goClient* camera;
    const void* cameraData;
    const void* group;
    const char* name;
    wadContext* package;
};
static_assert(sizeof(CameraRegistryEntry) == 48);

struct CameraRegistry {
    CameraRegistryEntry* entries;
    uint32_t count;
    uint32_t capacity;
    uint8_t sorted;
    uint8_t closed;
    uint32_t peak;
};

/// The global registry (tests read its fields).
const CameraRegistry& CameraRegistry_Get();

/// Empties the registry (its array is given back), sorted, closed.
void CameraRegistry_Reset();
/// An array of `capacity` entries, with their hash index behind them, from the calling thread's
/// current heap; nothing for 0.
void CameraRegistry_Allocate(uint32_t capacity);
void CameraRegistry_Open();
/// Refuses appends again (the registry starts closed).
void CameraRegistry_Close();

/// Appends; dropped when the registry is closed or full (logged for the first refusal until the
/// registry is reset, allocated or opened again).
void CameraRegistry_Add(const CameraRegistryEntry& entry);
/// {hash of the name, the data, the package server's current package}.
void CameraRegistry_AddNamedData(const char* name, const void* data);
/// {hash of the name, the group, the package server's current package}.
void CameraRegistry_AddGroup(const char* name, const void* group);
/// {the camera's stored name hash, the camera, its data record, no group, its name, the package
/// server's current package}. The camera module passes what its client stores.
void CameraRegistry_AddCamera(goClient* camera, uint64_t nameHash, const void* data, const char* name);

void CameraRegistryEntry_FromCamera(CameraRegistryEntry* out, goClient* camera, uint64_t nameHash,
                                    const void* data, const char* name, wadContext* package);
void CameraRegistryEntry_FromNameData(CameraRegistryEntry* out, const char* name, const void* data,
                                      wadContext* package);
void CameraRegistryEntry_FromGroup(CameraRegistryEntry* out, const char* name, const void* group,
                                   wadContext* package);
void CameraRegistryEntry_Make(CameraRegistryEntry* out, uint64_t key, wadContext* package);

void CameraRegistry_Sort();
/// Without a package: an entry of that hash. With one: the package's entry, else the first
/// found in its dependency packages (slot order, depth first). Null when none.
const CameraRegistryEntry* CameraRegistry_Find(uint64_t nameHash, wadContext* package);
goClient* CameraRegistry_FindCamera(uint64_t nameHash, wadContext* package);
const CameraRegistryEntry* CameraRegistry_FindByName(const char* name);

/// Every entry of the package is removed; the rest stay findable.
void CameraRegistry_RemovePackage(wadContext* package);
/// The first entry of the camera is removed, the order of the rest kept.
void CameraRegistry_RemoveCamera(const goClient* camera);

/// What the finds below read of a camera client. The game-object core cannot see the camera
/// module's client class, so the camera module installs these when its first client is made;
/// until then no client is a camera by name.
struct goCameraClientNames {
    uint64_t (*nameHash)(const goClient* camera);
    const char* (*name)(const goClient* camera);
};
/// Null takes them away.
void goCameraClientNames_Install(const goCameraClientNames* names);

/// The first client of type 6 or 7, sub-kind 0, whose name matches (case-insensitive): the
/// object's own clients first, then its child objects depth first. Null when none.
goClient* goGameObject_FindCameraByName(const goGameObject* object, const char* name);
/// The same by the client's stored name hash.
goClient* goGameObject_FindCameraByHash(const goGameObject* object, uint64_t nameHash);
