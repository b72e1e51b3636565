// The external-file cache: payloads of external files (sound banks) that several wads share,
// found by the name hash of the file (no case folding) and checked against the name stored at
// byte 48 of the first payload. Up to 256 entries of up to 10 payloads. Main thread.
#pragma once

#include "resources/wad_chunk.h"

#include <cstdint>

constexpr int32_t kExternalFileCacheEntries = 256;
constexpr int32_t kExternalFileCachePayloads = 10;
/// Where a cached payload keeps its file name, and the words a replay rewrites.
constexpr uint32_t kExternalFileCacheNameOffset = 48;
constexpr uint32_t kExternalFileCacheReplayWord = 36;
constexpr uint32_t kExternalFileCacheReplayPointer = 40;

struct ExternalFileCacheEntry {
    WadChunkHeader header;
    uint64_t nameHash;
    void* payloads[kExternalFileCachePayloads];
    uint32_t payloadCount;
};

/// The name-hash step over the bytes without case folding.
uint64_t ExternalFileCache_Hash(const char* name);
/// Empties the cache (start-up, tests).
void ExternalFileCache_Clear();
/// Appends a payload to the entry of the name, making the entry (with a copy of the header)
/// when there is none. False when all 256 entries are in use.
bool ExternalFileCache_Add(const char* name, const WadChunkHeader& header, void* payload);
/// The first entry of the name's hash whose first payload names the file (compared without
/// regard to case over the name's length); null otherwise, and for payloads too short to hold
/// the name.
ExternalFileCacheEntry* ExternalFileCache_Find(const char* name);
/// The payload leaves the list of the entry with the hash (the last takes its place); an entry
/// left without payloads is replaced by the last entry.
void ExternalFileCache_Remove(uint64_t nameHash, const void* payload);
int32_t ExternalFileCache_EntryCount();
ExternalFileCacheEntry* ExternalFileCache_Entry(int32_t index);
