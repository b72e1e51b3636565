// Load finishing: the deferred GUID-path references a package records while it loads, and the
// process-wide collection of named objects that becomes the package's named-object map.
// Main thread (or the loader's fiber).
#pragma once

#include <cstdint>

class wadContext;
struct svrClient;

constexpr uint32_t kWadDeferredRefMax = 6144;
constexpr uint8_t kWadDeferredRunMax = 255;
constexpr uint32_t kWadCollectionCapacity = 34999;

/// A reference to patch once the package has loaded.
struct WadDeferredRef {
    svrClient* owner;         // the client that holds the reference
    const char* relativePath; // GUID path text relative to the owner's game object (not copied)
    char* prefixPath;         // a copy of an explicit prefix path, or null
    void* patchAddress;       // the first of `run` pointer slots
    uint8_t hasPrefix;
    uint8_t run; // 1..255
};

/// Starts collecting for a package (the loader does at each type-19 chunk); null stops.
/// Either way the collection list is emptied.
void wadSetCollectingWad(wadContext* wad);
wadContext* wadGetCollectingWad();
uint32_t wadCollectedCount();
/// Appends (object, key) while ctx is the collecting package; at most 34,999 per load.
void wadCollectNamedObjectKey(wadContext* ctx, void* object, uint64_t key);
/// As above, with key = the case-insensitive hash of the object's name from its third character.
void wadCollectNamedObject(wadContext* ctx, void* object);
/// Frees the collection storage (shutdown, tests).
void wadReleaseCollection();
