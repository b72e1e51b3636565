// Wave records in level saves: per package, a 5-bit node count, then each node's fixed fields
// and its elements' fields at fixed widths. The element count is not stored: reading fills the
// elements the node already has from the package's data. The spawner owns the nodes and lends
// them through a host.
//
//   WaveSave_SetHost(&host);
//   WaveSave_Write(out, packageId);   // at most 31 nodes; nodes that do not fit their widths are left out
//   if (!WaveSave_Read(in, packageId)) ...  // short stream or unknown entity
#pragma once

#include <cstdint>

class SaveBitWriter;
class SaveBitReader;

constexpr int32_t kWaveSaveMaxNodes = 31;
constexpr int32_t kWaveSaveMaxEntity = 4095;
constexpr int32_t kWaveElementFieldBits[5] = {10, 7, 10, 10, 2};

struct WaveSaveElement {
    int32_t fields[5];
    float rawFloat;
    uint32_t rawBits;
    float quantised; // over [0, 1000], step 0.1
    bool flag;
};

struct WaveSaveNode {
    uint64_t key;
    int32_t counter; // 7 bits
    bool flagOne;
    bool flagTwo;
    int32_t entityNumber; // 12 bits: the entity's number within its package
    uint32_t field;
    WaveSaveElement* elements;
    int32_t elementCount;
};

/// The spawner's side. `getNode` finds or makes the node of an entity and key (null: no such
/// entity); the node it answers stays valid until the read returns.
struct WaveSaveHost {
    int32_t (*nodeCount)(int32_t packageId, void* user);
    WaveSaveNode* (*nodeAt)(int32_t packageId, int32_t index, void* user);
    WaveSaveNode* (*getNode)(int32_t packageId, int32_t entityNumber, uint64_t key, void* user);
    void* user;
};

/// Null: no spawner (writes a count of 0; reads accept only a count of 0).
void WaveSave_SetHost(const WaveSaveHost* host);

/// Package id 0 writes nothing. False only when the stream has no room.
bool WaveSave_Write(SaveBitWriter& out, int32_t packageId);
/// Package id 0 reads nothing. False when the stream runs out or a node's entity is unknown.
bool WaveSave_Read(SaveBitReader& in, int32_t packageId);
