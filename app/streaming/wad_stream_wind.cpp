/*
 * Counts the wind leaves a package can bring into play and sizes its wind contexts from the
 * result. Counting goes from placed instance records to their templates and on through the
 * instances nested in those; totals stop at one past tb::kWindEntryLimit, which keeps "too many"
 * distinct from "exactly full". The set-up call collects the contexts, gathers the package's own
 * view, the loaded packages and the pools, then passes one shared input to each context it sizes.
 * That input is a web of raw pointers into locals of the call, so those containers must stay put
 * until the last context is done.
 */
#include "app/streaming/wad_stream_wind.h"

#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/wad_stream_tables.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_records.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/scene/ren_wind_entries.h"
#include "resources/dc/dc_client.h"
#include "resources/wad_context.h"
#include "resources/wad_resource_index.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <strings.h>
#include <vector>

namespace {

constexpr uint8_t kWindServer = tb::WindServer::kServerId;
constexpr uint8_t kGoServer = 1;
constexpr int32_t kPoolEntries = 256;

// The same two kinds that FillView gathers, so the client counts and the record list agree on what
// leaves are.
bool IsLeaves(const svrClientParm* parm) {
    return parm != nullptr && parm->ServerId() == kWindServer && (parm->Kind() == 3 || parm->Kind() == 5);
}

// A pool's template as the spawn pools find it: by its name's hash in the package's scope. The
// name may stand for a client of another server (a motor is kind 1 too): only server 1's count.
const goTemplateRecord* TemplateByName(wadContext* package, uint64_t nameHash) {
    const auto* parm = static_cast<const svrClientParm*>(wadContext::LookupByHash(package, nameHash));
    if (parm == nullptr || parm->ServerId() != kGoServer || parm->IsContext()) return nullptr;
    return goRecord_TemplateOf(parm);
}

// Leaves components of a template and of the objects hanging in it (a broken package could nest
// them without end: the depth is held).
int64_t CountTemplateLeaves(const goTemplateRecord* t, int depth) {
    // The depth starts at 0 and grows by one per nested instance. Past the limit a branch adds 0,
    // which ends the walk even for a template that contains itself.
    if (t == nullptr || depth > kWindNestingLimit) return 0;
    // A nested template counts again at each place it hangs: 2 leaves of its own plus two
    // instances of a template with 3 give 2 + 3 + 3 = 8.
    int64_t n = 0;
    goTemplate_ForEachComponent(t, [&](const svrClientParm* record) {
        if (IsLeaves(record))
            ++n;
        else if (record->ServerId() == kGoServer && record->Kind() == kGoRecordInstance)
            n += CountTemplateLeaves(goRecord_TemplateOf(record), depth + 1);
        return n <= tb::kWindEntryLimit;
    });
    // A nested call can add up to the limit plus one in a single step, so n may overshoot; this
    // folds any overshoot into the one "too many" value.
    return std::min(n, tb::kWindEntryLimit + 1);
}

// A package as the set-up reads it: its leaves records and the leaves clients of its objects.
struct PackageView {
    // `view` points into `records` and `name` of the same object, so a filled PackageView must not
    // be copied, moved or given more records.
    std::vector<WindLeavesRecordRef> records;
    WindPackageView view;
    char name[kWadNameSize + 1] = {};
};

// Expects a fresh `out`, because records are appended without clearing. The prefix is dropped in
// any letter case: "WAD_Foo" becomes "Foo", and a package without a chunk name gets an empty one.
void FillView(wadContext* package, PackageView* out) {
    const char* chunk = package->ChunkName() != nullptr ? package->ChunkName() : "";
    const char* base = strncasecmp(chunk, "WAD_", 4) == 0 ? chunk + 4 : chunk;
    std::snprintf(out->name, sizeof out->name, "%s", base);
    for (uint8_t kind : {uint8_t{3}, uint8_t{5}}) {
        wadResourceIter it(&package->ResourceIndex(), kWindServer, kind);
        Guid key{};
        while (const svrClientParm* parm = it.Next(&key)) {
            const auto* dcParm = static_cast<const dc::ClientBase::ClientParmBase*>(parm);
            WindLeavesRecordRef r;
            r.kind = kind;
            r.key = dcParm->guid;
            // A kind-3 record's data is a whole tWindLeaves block (its parm was refused otherwise);
            // a kind-5 record without its 88 bytes gives no type.
            if (kind == 3 && dcParm->defaultData != nullptr && dcParm->dataSize >= sizeof(dc::tWindLeaves))
                r.leaves = static_cast<const dc::tWindLeaves*>(dcParm->defaultData);
            else if (kind == 5 && dcParm->defaultData != nullptr && dcParm->dataSize >= 88)
                r.bytes = static_cast<const uint8_t*>(dcParm->defaultData);
            else
                continue;
            out->records.push_back(r);
            // Leaves the inner loop alone. If kind 3 has filled the list to the limit, kind 5 can
            // still add one record, so the size may reach the limit plus one.
            if (static_cast<int64_t>(out->records.size()) >= tb::kWindEntryLimit) break;
        }
    }
    int64_t counts[2] = {};
    WadStream_CountWindLeaves(package, counts);
    out->view.name = out->name;
    // Taken after the last push_back, since growth may move the records and leave an earlier
    // pointer dangling.
    out->view.records = out->records.data();
    out->view.recordCount = static_cast<int32_t>(out->records.size());
    // Both counts may already stand at the limit plus one, so their sum is clamped again before it
    // is narrowed to 32 bits.
    out->view.leavesClients = static_cast<int32_t>(std::min(counts[0] + counts[1], tb::kWindEntryLimit + 1));
}

struct LoadedTable {
    std::deque<PackageView> views; // stable addresses
    // Each points at the `view` inside an element of `views`; a deque keeps its elements in place
    // when it grows at the end, a vector would not.
    std::vector<const WindPackageView*> pointers;
};

bool AddLoaded(wadContext* wad, void* user) {
    auto* table = static_cast<LoadedTable*>(user);
    // A full table answers false, and further packages are left out.
    if (static_cast<int32_t>(table->views.size()) >= kWindPackageTable) return false;
    table->views.emplace_back();
    FillView(wad, &table->views.back());
    table->pointers.push_back(&table->views.back().view);
    return true;
}

struct WindContexts {
    std::vector<tb::WindContext*> list;
};

void AddWindContext(svrClient* client, void* user) {
    // These tests have to come before the casts below, as static_cast checks nothing at run time.
    if (client == nullptr || !client->IsContext() || client->ServerId() != kWindServer) return;
    auto* contexts = static_cast<WindContexts*>(user);
    contexts->list.push_back(static_cast<tb::WindContext*>(static_cast<svrContextBase*>(client)));
}

// The "ResourceWads" text of the package itself (not of its dependencies), or null.
const char* ResourceWadsText(wadContext* package, char* text, size_t size) {
    const auto* parm = static_cast<const svrClientParm*>(wadContext::LookupByName(package, "ResourceWads"));
    if (parm == nullptr || !parm->IsDataComponent()) return nullptr;
    const auto* record = static_cast<const dc::ClientBase::ClientParmBase*>(parm);
    if (record->defaultData == nullptr) return nullptr;
    // Bounded by the record's length, the buffer less its terminator and the text limit; `size`
    // must be at least 1, or size - 1 wraps. The copy also ends at the first zero byte. An empty
    // text still answers a pointer, and null is kept for "no such record".
    const size_t length = std::min<size_t>({record->defaultLength, size - 1, kWindResourceWadsChars});
    const char* from = static_cast<const char*>(record->defaultData);
    size_t n = 0;
    while (n < length && from[n] != '\0') ++n;
    std::memcpy(text, from, n);
    text[n] = '\0';
    return text;
}

} // namespace

// The flags of the placed instance choose the range for its whole template tree; the flags of
// instances nested inside are not looked at. A null package gives two zeros.
void WadStream_CountWindLeaves(wadContext* package, int64_t counts[2]) {
    counts[0] = counts[1] = 0;
    if (package == nullptr) return;
    wadResourceIter it(&package->ResourceIndex(), kGoServer, kGoRecordInstance);
    while (const svrClientParm* parm = it.Next()) {
        const goInstanceRecord* instance = goRecord_AsInstance(parm);
        if (instance == nullptr) continue;
        const int64_t n = CountTemplateLeaves(instance->templateRecord, 0);
        int64_t& into = counts[(instance->flags & kWindSecondRangeFlag) != 0 ? 1 : 0];
        into = std::min(into + n, tb::kWindEntryLimit + 1);
    }
}

int32_t WadStream_SetUpWind(wadContext* package, const char* group) {
    if (package == nullptr) return 0;
    WindContexts contexts;
    // Contexts are looked for first, so a package without any skips the counting.
    wadServer::ForEachClientOf(package, kWindServer, &AddWindContext, &contexts);
    if (contexts.list.empty()) return 0;

    PackageView own;
    FillView(package, &own);
    int64_t counts[2] = {};
    WadStream_CountWindLeaves(package, counts);

    WindSetUpInput in;
    in.own = &own.view;
    in.dynamicClients = static_cast<int32_t>(std::min(counts[0], tb::kWindEntryLimit + 1));
    in.staticClients = static_cast<int32_t>(std::min(counts[1], tb::kWindEntryLimit + 1));
    char text[kWindResourceWadsChars + 1];
    in.resourceWads = ResourceWadsText(package, text, sizeof text);
    LoadedTable loaded;
    // The loaded packages matter just for resolving the names in the text, so without a text the
    // table stays empty.
    if (in.resourceWads != nullptr)
        if (wadServer* wads = wadServer_Get()) wads->ForEachContext(&AddLoaded, &loaded);
    in.loaded = loaded.pointers.data();
    in.loadedCount = static_cast<int32_t>(loaded.pointers.size());

    // The pooled objects of the "WAD_" record, each a template of this package counted for its
    // leaves components.
    char infoName[kWadNameSize + 8];
    const char* base = group != nullptr ? group : own.name;
    // own.name has lost its prefix, which is put back here: "WAD_Foo" went to "Foo" and returns to
    // "WAD_Foo", while the group "R_Hero" gives "WAD_R_Hero".
    std::snprintf(infoName, sizeof infoName, "WAD_%s", base);
    // A deque again, because each pool entry keeps a pointer to its view while more are added.
    std::deque<WindPackageView> pooledViews;
    std::vector<WindPoolEntry> pools;
    WindWadInfo info;
    if (group == nullptr || group[0] != '\0') {
        if (const dc::tWadInfo* wadInfo = WadStream_FindWadInfo(package, base)) {
            WadPoolCount entries[kPoolEntries];
            const int32_t n = WadTables_GoPools(wadInfo, WadData_ViewOf(wadInfo), entries, kPoolEntries);
            for (int32_t i = 0; i < n; ++i) {
                const int64_t leaves = CountTemplateLeaves(TemplateByName(package, entries[i].nameHash), 0);
                // A name that finds no template counts 0 and is dropped here along with empty
                // pools.
                if (leaves <= 0 || entries[i].count == 0) continue;
                WindPackageView& v = pooledViews.emplace_back();
                v.name = "";
                v.leavesClients = static_cast<int32_t>(leaves);
                WindPoolEntry& e = pools.emplace_back();
                // Clamped before the cast: 0x80000000 would turn negative as an int32_t. The view
                // holds the leaves of one pooled object, and this says how many objects there are.
                e.count = static_cast<int32_t>(std::min<uint32_t>(entries[i].count, 0x7FFFFFFF));
                e.named = &v;
            }
            info.name = infoName;
            // Read after the loop for the same reason as the records: `pools` may move while it
            // grows.
            info.pools = pools.data();
            info.poolCount = static_cast<int32_t>(pools.size());
            in.wadInfos = &info;
            in.wadInfoCount = 1;
        }
    }
    int32_t setUp = 0;
    for (tb::WindContext* context : contexts.list) {
        // Sizing again under clients that hold entries would hand their slots out twice.
        if (context->leavesClients[0] + context->leavesClients[1] > 0) {
            WadStream_Log("WadStream: a wind context of '%s' has leaves clients; it keeps its entries",
                          package->ChunkName());
            continue;
        }
        WindContext_SetUpEntries(context, in, group);
        context->packageName = package->ChunkName();
        WadStream_Log("WadStream: a wind context of '%s' set up: %d leaves types, %d dynamic and %d static "
                      "entries",
                      package->ChunkName(), context->typeCount, context->leaves.First(),
                      context->leaves.Second());
        ++setUp;
    }
    return setUp;
}
