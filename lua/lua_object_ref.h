// Serialized object references: a GameObjectId written as a position-independent record that
// survives a save and a reload (pickles of script state). Packed little-endian, unaligned:
//   byte 0      flags: 1 valid, 2 addressed by slot index, 4 has a sub-object
//   bytes 1-8   package key: 0 and 1 the global packages, else the owning streamed package's
//               name hash, or the bare pool id when no streamed package owns the pool
//   bytes 9-16  object key: slot index (flag 2), else the object's identifier-path hash
//   bytes 17-20 sub-object: kind in bits 0-5, index in bits 6-31
// Only the present fields are written or read: 1, 17 or 21 bytes. Main thread.
//
//   uint8_t record[kObjectRefMaxSize]; uint32_t length;
//   if (GameObjectId_Serialize(id, record, sizeof record, &length)) ...
//   GameObjectId_Deserialize(record, length, &id, &length);   // id 0: nothing to name
#pragma once

#include <cstdint>

constexpr uint32_t kObjectRefMaxSize = 21;
constexpr uint8_t kObjectRefValid = 1;
constexpr uint8_t kObjectRefBySlot = 2;
constexpr uint8_t kObjectRefSubObject = 4;

/// The package-side lookups a reference needs. Null hooks (as now: streamed packages do not
/// exist yet) make every key the bare pool id.
struct ObjectRefPackageHooks {
    /// The key of the streamed package that owns the pool; false: none owns it.
    bool (*keyOfPool)(uint16_t poolId, uint64_t* key);
    /// The pool of a streamed or loaded package with that key; false: no such package.
    bool (*poolOfKey)(uint64_t key, uint16_t* poolId);
};
/// Installs the lookups (null clears them). Main thread, at start-up or in tests.
void ObjectRef_SetPackageHooks(const ObjectRefPackageHooks* hooks);

/// The record length the flags byte asks for.
uint32_t ObjectRef_Length(uint8_t flags);
/// Writes the record of an id: false when it does not fit (nothing written).
bool GameObjectId_Serialize(uint64_t id, void* buffer, uint32_t size, uint32_t* length);
/// Reads a record: false when shorter than its flags ask for; else true with the id, 0 when
/// the package or the object cannot be found.
bool GameObjectId_Deserialize(const void* record, uint32_t size, uint64_t* id, uint32_t* length);
