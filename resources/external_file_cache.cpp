/*
 * Keeps a fixed, process-wide table of payload pointers grouped by the hash of a file name. Adding
 * opens an entry for a new hash and appends later payloads to it; finding also checks the name
 * stored in the first payload; removing drops one pointer, and the entry once none remain. Live
 * entries stay packed below the count, which the linear searches rely on. Payload memory is never
 * freed here.
 */
#include "resources/external_file_cache.h"

#include "core/text/string_hash.h"

#include <cstring>
#include <strings.h>

namespace {

struct Cache {
    ExternalFileCacheEntry entries[kExternalFileCacheEntries];
    int32_t count;
};
constinit Cache g_cache{};

ExternalFileCacheEntry* EntryOfHash(uint64_t hash) {
    for (int32_t i = 0; i < g_cache.count; ++i)
        if (g_cache.entries[i].nameHash == hash) return &g_cache.entries[i];
    return nullptr;
}

} // namespace

uint64_t ExternalFileCache_Hash(const char* name) {
    return StringHash64(name);
}

void ExternalFileCache_Clear() {
    std::memset(static_cast<void*>(&g_cache), 0, sizeof g_cache);
}

bool ExternalFileCache_Add(const char* name, const WadChunkHeader& header, void* payload) {
    const uint64_t hash = ExternalFileCache_Hash(name);
    ExternalFileCacheEntry* entry = EntryOfHash(hash);
    if (entry == nullptr) {
        if (g_cache.count >= kExternalFileCacheEntries) return false;
        entry = &g_cache.entries[g_cache.count++];
        std::memset(static_cast<void*>(entry), 0, sizeof *entry);
        // The header is taken from the payload that opens the entry; later adds under the same
        // hash leave it unchanged.
        entry->header = header;
        entry->nameHash = hash;
    }
    if (entry->payloadCount < kExternalFileCachePayloads) entry->payloads[entry->payloadCount++] = payload;
    return true;
}

ExternalFileCacheEntry* ExternalFileCache_Find(const char* name) {
    const uint64_t hash = ExternalFileCache_Hash(name);
    const size_t length = std::strlen(name);
    for (int32_t i = 0; i < g_cache.count; ++i) {
        ExternalFileCacheEntry& entry = g_cache.entries[i];
        if (entry.nameHash != hash) continue;
        if (entry.payloadCount == 0 || entry.payloads[0] == nullptr) return nullptr;
        // The stored name must lie inside the payload the header describes.
        if (uint64_t(entry.header.length) < kExternalFileCacheNameOffset + length) return nullptr;
        // Reading the name needs the first payload's memory to be still alive, so a payload must
        // be removed before it is freed.
        const char* stored = static_cast<const char*>(entry.payloads[0]) + kExternalFileCacheNameOffset;
        return strncasecmp(stored, name, length) == 0 ? &entry : nullptr;
    }
    return nullptr;
}

void ExternalFileCache_Remove(uint64_t nameHash, const void* payload) {
    ExternalFileCacheEntry* entry = EntryOfHash(nameHash);
    if (entry == nullptr) return;
    for (uint32_t i = 0; i < entry->payloadCount; ++i) {
        if (entry->payloads[i] != payload) continue;
        // The last pointer fills the gap, so order is not kept: removing A from A, B, C leaves C,
        // B.
        entry->payloads[i] = entry->payloads[--entry->payloadCount];
        entry->payloads[entry->payloadCount] = nullptr;
        break;
    }
    if (entry->payloadCount != 0) return;
    ExternalFileCacheEntry* last = &g_cache.entries[--g_cache.count];
    // Moving the last entry into the hole changes what earlier entry pointers and indices refer
    // to: with four entries, removing index 1 puts index 3 there.
    if (entry != last) *entry = *last;
    std::memset(static_cast<void*>(last), 0, sizeof *last);
}

int32_t ExternalFileCache_EntryCount() {
    return g_cache.count;
}

ExternalFileCacheEntry* ExternalFileCache_Entry(int32_t index) {
    return index >= 0 && index < g_cache.count ? &g_cache.entries[index] : nullptr;
}
