// Instance overrides: the table an instance record carries (its registered record, a relocated
// package record) of per-placement changes to the sub-objects of its template: poses,
// component parameters, entity names, model variants, renderer name lists and level-of-detail
// entries, each addressed by an identifier path under the object. Applied when the object is
// reset; parameter overrides whose target is not in the object's package fall back to the boot
// package "WAD_R_System". Main thread (or the loader's fiber).
//
//   goGameObject_ApplyInstanceOverrides(object, true);   // step 8 of goGameObject::Reset
#pragma once

#include "core/text/guid.h"

#include <cstdint>

class goGameObject;
class wadContext;
struct svrClient;
struct svrClientParm;

constexpr uint32_t kGoOverrideHeaderBytes = 24;
constexpr uint32_t kGoOverrideGroupBytes = 24;
constexpr uint32_t kGoOverrideEntryBytes = 24;
constexpr uint32_t kGoOverridePoseBytes = 64;

enum eGoOverrideType : int32_t {
    kGoOverridePose = 1,
    kGoOverrideParameters = 4,
    kGoOverrideEntityNames = 5,
    kGoOverrideModelVariant = 6,
    kGoOverrideRenderNames = 7,
    kGoOverrideLodEntry = 8,
};

/// The table as the relocated copy lays it out (goServer_CopyRelocatedRecord): every offset is
/// a pointer into the copy, whose length is kept at byte 4.
struct goOverrideEntry {
    const uint8_t* data;
    const char* path; // GUID texts
    uint32_t key;     // model key (type 6)
    int32_t type;
};
struct goOverrideGroup {
    int32_t entryCount;
    int32_t reserved;
    const char* path;
    const goOverrideEntry* entries;
};
struct goOverrideTable {
    uint32_t typeWord;
    uint32_t length; // bytes of the copy
    uint8_t reserved[6];
    uint16_t groupCount; // 14
    const char* path;    // 16: the identifier path the table was registered for
    // groups follow at 24
    const goOverrideGroup* Groups() const {
        return reinterpret_cast<const goOverrideGroup*>(reinterpret_cast<const uint8_t*>(this) +
                                                        kGoOverrideHeaderBytes);
    }
};
static_assert(sizeof(goOverrideEntry) == kGoOverrideEntryBytes &&
              sizeof(goOverrideGroup) == kGoOverrideGroupBytes);
static_assert(sizeof(goOverrideTable) == kGoOverrideHeaderBytes);

/// The record's registered table, or null when it has none or it does not hold what it
/// announces (counts, texts and data checked against its length; logged).
const goOverrideTable* goInstanceRecord_Overrides(const svrClientParm* record);
/// The table's own identifier path (empty when it has none or the text is bad).
GuidList goOverrideTable_Path(const goOverrideTable* table);
/// Whether every group, entry, text and fixed-size datum lies inside the table.
bool goOverrideTable_Check(const goOverrideTable* table);

/// Applies the object's table: types 1 and 7 always, 4-6 and 8 only when full; type 8 entries
/// (at most 32, more are capped with a log) become the object's own LOD group.
void goGameObject_ApplyInstanceOverrides(goGameObject* object, bool full);

/// Where targets are looked up: calls visit for every client under the key in the package (the
/// boot package on the fallback pass) until it answers false. Tests and the fuzz target install
/// their own; null restores the packages' id trees.
using goOverrideVisit = bool (*)(svrClient* client, void* user);
using goOverrideLookup = void (*)(wadContext* wad, bool bootPackage, uint64_t key, goOverrideVisit visit,
                                  void* user);
void goOverrides_SetLookup(goOverrideLookup lookup);
