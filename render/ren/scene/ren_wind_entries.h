// A wind context's leaves entries: the set-up that sizes them from the package (the leaves types
// of the package and of the packages its "ResourceWads" text names, the dynamic range grown by
// the pooled objects of the package's "WAD_" record), the per-frame refreshes that follow the
// owners, and the hand-over of the entry array to the wind pass. The package loader describes
// the packages as views; nothing here walks package memory. Main thread.
//
//   WindSetUpInput input;                 // filled by the loader
//   input.own = &view; input.dynamicClients = 12;
//   WindContext_SetUpEntries(context, input, nullptr);
//   WindContext_RefreshDynamicEntries(context, dt);   // the wind server, every update
#pragma once

#include "render/ren/scene/ren_wind.h"

#include <cstdint>

/// One leaves parameter record: kind 3 carries its tWindLeaves data, kind 5 its 88 bytes.
struct WindLeavesRecordRef {
    uint8_t kind = 3;
    const dc::tWindLeaves* leaves = nullptr; // kind 3
    const uint8_t* bytes = nullptr;          // kind 5: 88 bytes, read as 22 words
    Guid key{};
};

/// A package (or a nested game-object context of one) as far as the leaves care: its leaves
/// records, its leaves clients (server 16, kinds 3 and 5) and the contexts nested in it.
struct WindPackageView {
    const char* name = "";
    uint32_t nameHash = 0; // what pool lists name it by
    const WindLeavesRecordRef* records = nullptr;
    int32_t recordCount = 0;
    int32_t leavesClients = 0;
    const WindPackageView* const* nested = nullptr;
    int32_t nestedCount = 0;
};

/// One entry of a `GOPool` list: a package by name hash and its pooled instance count.
struct WindPoolEntry {
    uint32_t nameHash = 0;
    int32_t count = 0;
    /// The pooled client as the loader found it; null: the loaded package of nameHash.
    const WindPackageView* named = nullptr;
};
/// A `tWadInfo` record by name with its `GOPool` list.
struct WindWadInfo {
    const char* name = "";
    const WindPoolEntry* pools = nullptr;
    int32_t poolCount = 0;
};

constexpr int32_t kWindPackageTable = 32; // loaded packages "ResourceWads" may name
constexpr int32_t kWindResourceWadsChars = 1023;
constexpr int32_t kWindNestingLimit = 16;

struct WindSetUpInput {
    const WindPackageView* own = nullptr;
    const char* resourceWads = nullptr; // the package's "ResourceWads" text; null: none
    const WindPackageView* const* loaded = nullptr;
    int32_t loadedCount = 0; // only the first kWindPackageTable are looked at
    const WindWadInfo* wadInfos = nullptr;
    int32_t wadInfoCount = 0;
    int32_t dynamicClients = 0; // the package's own leaves client counts
    int32_t staticClients = 0;
};

tb::WindLeavesType WindLeavesType_FromLeaves(const dc::tWindLeaves& leaves);
/// A kind-5 record: floats w9, w7, w8, w10 ... w20, w21, 0.
tb::WindLeavesType WindLeavesType_FromRecord(const uint8_t* bytes88);

/// Leaves records in the package and its nested contexts (depth at most kWindNestingLimit,
/// deeper ones logged and not counted).
int64_t WindPackage_CountLeavesRecords(const WindPackageView* package);
/// Leaves clients in the package and its nested contexts, with the same depth limit.
int64_t WindContext_CountLeavesClients(const WindPackageView* package);

/// Types from the packages in order: each package's kind-3 records, then its kind-5 records.
/// At most kWindEntryLimit types (logged past it).
void WindContext_InitLeavesTypes(tb::WindContext* context, const WindPackageView* const* packages,
                                 int32_t packageCount);
/// Entry arrays for c dynamic and d static entries, each range's slots handed out from its start.
void WindContext_InitEntryBuffers(tb::WindContext* context, int32_t dynamicCount, int32_t staticCount);
/// The whole set-up. `group`: null reads the pools of "WAD_" + the package's name, an empty
/// name reads none, else "WAD_" + group. Counts add in 64 bits and stop at kWindEntryLimit
/// entries (logged).
void WindContext_SetUpEntries(tb::WindContext* context, const WindSetUpInput& input, const char* group);

/// Dynamic entries follow their owners' model anchors; the velocity is the motion over dt,
/// its length held to 100 with the counter wind on, zero with it off.
void WindContext_RefreshDynamicEntries(tb::WindContext* context, float dt);
/// Static entries take their owners' model anchors.
void WindContext_RefreshStaticEntries(tb::WindContext* context);
/// Copies the entry array to `destination` (at least capacity x 32 bytes) and clears the dirty
/// flag when it was set; false (nothing copied) when it was clean or does not fit.
bool WindContext_UploadEntries(tb::WindContext* context, void* destination, uint32_t bytes);
/// The counter wind: velocities reach the entries only while it is on.
bool WindServer_CounterWind();
