/*
 * Sizes and fills a wind context's leaves tables and keeps their entries current.
 * WindContext_SetUpEntries gathers the packages that hold leaves records, builds the type table
 * from them, counts the clients to expect and then makes the entry arrays and their GPU buffers.
 * Types come first because the registry is initialised with their keys. Entries are split into c
 * dynamic ones followed by d static ones, and the two refresh functions each walk their own part.
 * WindContext_UploadEntries finally copies the whole entry array out when it is marked dirty.
 */
#include "render/ren/scene/ren_wind_entries.h"

#include "render/ren/scene/ren_wind_buffers.h"

#include "core/system/debug_output.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

bool Finite3(Vec4 v) {
    return std::isfinite(Vec4_GetX(v)) && std::isfinite(Vec4_GetY(v)) && std::isfinite(Vec4_GetZ(v));
}

// Sums a package and its nested ones, depth first, taking either leaves clients or records. The
// record count includes records of every kind, so it is an upper bound for what AddTypes keeps.
int64_t CountNested(const WindPackageView* p, int depth, bool clients) {
    if (p == nullptr) return 0;
    // The depth limit also ends the recursion for a package that nests itself.
    if (depth > kWindNestingLimit) {
        tb::DebugPrintf(
            "WindContext: package \"%s\" nests contexts deeper than %d; the rest is not counted\n",
            p->name != nullptr ? p->name : "", kWindNestingLimit);
        return 0;
    }
    int64_t n = std::max<int64_t>(clients ? p->leavesClients : p->recordCount, 0);
    for (int32_t i = 0; i < p->nestedCount && p->nested != nullptr; ++i)
        n = std::min(n + CountNested(p->nested[i], depth + 1, clients), tb::kWindEntryLimit + 1);
    return n;
}

// Kind-3 records first, then kind 5, over the package and its nested contexts.
void AddTypes(tb::WindContext* c, const WindPackageView* p, uint8_t kind, int depth) {
    if (p == nullptr || depth > kWindNestingLimit) return;
    for (int32_t i = 0; i < p->recordCount && p->records != nullptr; ++i) {
        const WindLeavesRecordRef& r = p->records[i];
        // One pass handles one kind, so the caller runs this twice per package. The resulting
        // order is the order of the type indices.
        if (r.kind != kind) continue;
        if (static_cast<int64_t>(c->types.size()) >= tb::kWindEntryLimit) return;
        if (kind == 3 && r.leaves == nullptr) continue;
        if (kind == 5 && r.bytes == nullptr) continue;
        // Type and key are pushed as a pair, because the registry's key position is the index into
        // types; a skipped record must add neither.
        c->types.push_back(kind == 3 ? WindLeavesType_FromLeaves(*r.leaves)
                                     : WindLeavesType_FromRecord(r.bytes));
        c->typeKeys.push_back(r.key);
    }
    for (int32_t i = 0; i < p->nestedCount && p->nested != nullptr; ++i)
        AddTypes(c, p->nested[i], kind, depth + 1);
}

// Names must match exactly, case included, and the first match wins. Only the first
// kWindPackageTable loaded packages are searched.
const WindPackageView* FindLoaded(const WindSetUpInput& in, const char* name) {
    const int32_t n = std::min(in.loadedCount, kWindPackageTable);
    for (int32_t i = 0; i < n && in.loaded != nullptr; ++i)
        if (in.loaded[i] != nullptr && in.loaded[i]->name != nullptr &&
            std::strcmp(in.loaded[i]->name, name) == 0)
            return in.loaded[i];
    return nullptr;
}

const WindPackageView* FindLoadedByHash(const WindSetUpInput& in, uint32_t hash) {
    const int32_t n = std::min(in.loadedCount, kWindPackageTable);
    for (int32_t i = 0; i < n && in.loaded != nullptr; ++i)
        if (in.loaded[i] != nullptr && in.loaded[i]->nameHash == hash) return in.loaded[i];
    return nullptr;
}

// Brings a count into 0 to kWindEntryLimit, so the callers can narrow it to 32 bits later. Only
// the upper cut is logged.
int64_t CapEntries(int64_t n, const char* what) {
    if (n <= tb::kWindEntryLimit) return std::max<int64_t>(n, 0);
    tb::DebugPrintf("WindContext: %lld %s is more than the %lld a context takes; capped\n",
                    static_cast<long long>(n), what, static_cast<long long>(tb::kWindEntryLimit));
    return tb::kWindEntryLimit;
}

} // namespace

// A kind-3 record supplies just the first four slots; the other twelve are fixed values, with 100
// in slot 13.
tb::WindLeavesType WindLeavesType_FromLeaves(const dc::tWindLeaves& r) {
    return {{r.HighSpeed, r.LowSpeedDensity, r.HighSpeedDensity, r.WeightScale, 1, 0, 0, 0, 1, 1, 0, 1, 1,
             100, 0, 0}};
}

// Rearranges a kind-5 record into the same sixteen slots. The bytes must hold at least 88, and
// memcpy is used because they need not be aligned for floats.
tb::WindLeavesType WindLeavesType_FromRecord(const uint8_t* bytes) {
    float w[22];
    std::memcpy(w, bytes, sizeof w);
    tb::WindLeavesType t{};
    t.v[0] = w[9];
    t.v[1] = w[7];
    t.v[2] = w[8];
    // Word 10 goes to slot 3 and word 20 to slot 13.
    for (int i = 3; i <= 13; ++i) t.v[i] = w[i + 7]; // w10 ... w20
    t.v[14] = w[21];
    t.v[15] = 0.0f;
    return t;
}

int64_t WindPackage_CountLeavesRecords(const WindPackageView* package) {
    return CountNested(package, 0, false);
}

int64_t WindContext_CountLeavesClients(const WindPackageView* package) {
    return CountNested(package, 0, true);
}

void WindContext_InitLeavesTypes(tb::WindContext* context, const WindPackageView* const* packages,
                                 int32_t packageCount) {
    context->types.clear();
    context->typeKeys.clear();
    try {
        for (int32_t i = 0; i < packageCount && packages != nullptr; ++i) {
            AddTypes(context, packages[i], 3, 0);
            AddTypes(context, packages[i], 5, 0);
        }
        if (static_cast<int64_t>(context->types.size()) >= tb::kWindEntryLimit)
            tb::DebugPrintf("WindContext: leaves types stop at %lld\n",
                            static_cast<long long>(tb::kWindEntryLimit));
        // Taken before the extra record is added, so it counts real types only: with 3 types the
        // table has 4 records, and index 3 is the zero one.
        context->typeCount = static_cast<int32_t>(context->types.size());
        context->types.push_back(tb::WindLeavesType{}); // what an unknown key's index reads
    } catch (const std::bad_alloc&) {
        tb::DebugPrintf("WindContext: no memory for the leaves types; every entry reads the zero type\n");
        // Types and keys are dropped together, since a push that failed halfway could leave them
        // with different lengths.
        context->types = {};
        context->typeKeys = {};
        context->typeCount = 0;
        context->types.resize(1); // one record fits where the table did not
    }
}

// Needs the type table to be ready, as the registry is given its keys and count. Entries 0 to c -
// 1 are dynamic and c to c + d - 1 static.
void WindContext_InitEntryBuffers(tb::WindContext* context, int32_t c, int32_t d) {
    c = std::max(c, 0);
    d = std::max(d, 0);
    const size_t n = static_cast<size_t>(c) + static_cast<size_t>(d);
    try {
        context->leaves.Init(c, d, context->typeKeys.data(), context->typeCount);
        context->entryExtra.assign(n * tb::kWindEntryExtraBytes, 0);
        for (std::vector<float>& state : context->entryStates) {
            state.assign(n * tb::kWindEntryStateFloats, 0.0f);
            for (size_t i = 0; i < n; ++i) {
                float* s = state.data() + i * tb::kWindEntryStateFloats;
                // Both state buffers start with these three non-zero floats in each entry, so
                // either can serve as the previous state in the first frame.
                s[3] = s[19] = 1.0f;
                s[23] = 100.0f;
            }
        }
        // Only dynamic entries derive a velocity, so the static ones get no slot here.
        context->previousPositions.assign(static_cast<size_t>(c), Vec4_Set(0.0f, 0.0f, 0.0f, 0.0f));
    } catch (const std::bad_alloc&) {
        // A context without its arrays has no entries: its leaves register as -1.
        tb::DebugPrintf("WindContext: no memory for %d leaves entries; the context has none\n", int(n));
        context->leaves.Init(0, 0);
        context->entryExtra = {};
        context->entryStates[0] = {};
        context->entryStates[1] = {};
        context->previousPositions = {};
    }
    context->currentState = 0;
}

void WindContext_SetUpEntries(tb::WindContext* context, const WindSetUpInput& in, const char* group) {
    if (context == nullptr) return;
    // Room for the context's own package plus a full table of others.
    const WindPackageView* remembered[kWindPackageTable + 1];
    int32_t rememberedCount = 0;
    int64_t a = CapEntries(WindPackage_CountLeavesRecords(in.own), "leaves records");
    if (a > 0) remembered[rememberedCount++] = in.own;
    if (in.resourceWads != nullptr) {
        // strtok_r writes into the text it splits, so it works on a copy; characters past
        // kWindResourceWadsChars are ignored.
        char text[kWindResourceWadsChars + 1];
        const size_t length = strnlen(in.resourceWads, kWindResourceWadsChars);
        std::memcpy(text, in.resourceWads, length);
        text[length] = '\0';
        char* rest = nullptr;
        for (char* token = strtok_r(text, " \r\n", &rest); token != nullptr;
             token = strtok_r(nullptr, " \r\n", &rest)) {
            const WindPackageView* p = FindLoaded(in, token);
            // The own package was counted above, so a list that names it must not add it again.
            if (p == nullptr || p == in.own) continue;
            bool seen = false;
            for (int32_t i = 0; i < rememberedCount; ++i) seen = seen || remembered[i] == p;
            const int64_t count = WindPackage_CountLeavesRecords(p);
            // A package listed twice counts once, and the last test keeps the write below inside
            // remembered.
            if (seen || count <= 0 || rememberedCount > kWindPackageTable) continue;
            remembered[rememberedCount++] = p;
            a = CapEntries(a + count, "leaves records");
        }
    }
    if (a > 0)
        WindContext_InitLeavesTypes(context, remembered, rememberedCount);
    else
        WindContext_InitLeavesTypes(context, nullptr, 0);

    const int64_t d = CapEntries(in.staticClients, "static leaves clients");
    int64_t c = std::max<int64_t>(in.dynamicClients, 0);
    // A null group falls back to the own package's name, while an empty one skips the pools
    // altogether. A group "Cave" looks for "WAD_Cave", ignoring case.
    if (group == nullptr || group[0] != '\0') {
        char name[96];
        const char* base =
            group != nullptr ? group : (in.own != nullptr && in.own->name != nullptr ? in.own->name : "");
        std::snprintf(name, sizeof name, "WAD_%s", base);
        for (int32_t i = 0; i < in.wadInfoCount && in.wadInfos != nullptr; ++i) {
            const WindWadInfo& info = in.wadInfos[i];
            if (info.name == nullptr || strcasecmp(info.name, name) != 0) continue;
            for (int32_t k = 0; k < info.poolCount && info.pools != nullptr; ++k) {
                const WindPoolEntry& pool = info.pools[k];
                const WindPackageView* p =
                    pool.named != nullptr ? pool.named : FindLoadedByHash(in, pool.nameHash);
                if (p == nullptr || pool.count <= 0) continue;
                // Each pooled instance needs its own entries: a package with 12 leaves clients and
                // a pool count of 5 adds 60.
                c = std::min(c + WindContext_CountLeavesClients(p) * int64_t{pool.count},
                             tb::kWindEntryLimit + 1);
            }
            // Only the first info with a matching name is used.
            break;
        }
    }
    // Static entries claim their share first and the dynamic ones get what is left, so c + d stays
    // within the limit.
    c = std::min(CapEntries(c, "dynamic leaves clients"), tb::kWindEntryLimit - d);
    if (c + d > 0) {
        WindContext_InitEntryBuffers(context, static_cast<int32_t>(c), static_cast<int32_t>(d));
        // Must follow the entry arrays, whose sizes and addresses it takes. Its result is ignored
        // because the CPU arrays also work without GPU buffers.
        WindContext_CreateLeavesBuffers(context);
    }
}

void WindContext_RefreshDynamicEntries(tb::WindContext* context, float dt) {
    if (context == nullptr) return;
    windLeavesRegistry& r = context->leaves;
    const int32_t c = std::min<int32_t>(r.First(), static_cast<int32_t>(context->previousPositions.size()));
    const bool counter = WindServer_CounterWind();
    for (int32_t i = 0; i < c; ++i) {
        auto* owner = static_cast<goGameObject*>(const_cast<void*>(r.Owner(i)));
        if (owner == nullptr) continue;
        const Vec4 p = goGameObject_GetModelAnchorPosition(owner);
        // Such an entry keeps its last position and velocity, and the bad value never becomes the
        // previous position.
        if (!Finite3(p)) continue;
        Vec4& previous = context->previousPositions[static_cast<size_t>(i)];
        // The velocity needs the old previous position, so this comes before the assignment below.
        // A dt of 0 or less gives no velocity instead of a division by zero.
        Vec4 v = dt > 0.0f ? Vec4_Scale(Vec4_Sub(p, previous), 1.0f / dt) : Vec4_Set(0.0f, 0.0f, 0.0f, 0.0f);
        previous = p;
        r.SetPosition(i, p);
        if (counter) {
            const float speed = std::sqrt(Vec4_GetX(Vec4_Dot3(v, v)));
            // Shortens fast motion and keeps its direction: 5 units in 0.02 s is a speed of 250,
            // scaled by 0.4 to 100. A speed of 40 gets the factor 1.
            if (speed > 0.0f && std::isfinite(speed)) v = Vec4_Scale(v, std::min(speed, 100.0f) / speed);
            if (!Finite3(v)) v = Vec4_Set(0.0f, 0.0f, 0.0f, 0.0f);
        } else {
            // Zero is written, not skipped, so that a velocity stored while counter wind was on
            // does not linger.
            v = Vec4_Set(0.0f, 0.0f, 0.0f, 0.0f);
        }
        r.SetVelocity(i, v);
    }
}

void WindContext_RefreshStaticEntries(tb::WindContext* context) {
    if (context == nullptr) return;
    windLeavesRegistry& r = context->leaves;
    // Static entries start right after the dynamic ones. They take a new position but no velocity.
    for (int32_t i = r.First(); i < r.First() + r.Second(); ++i) {
        auto* owner = static_cast<goGameObject*>(const_cast<void*>(r.Owner(i)));
        if (owner == nullptr) continue;
        const Vec4 p = goGameObject_GetModelAnchorPosition(owner);
        if (Finite3(p)) r.SetPosition(i, p);
    }
}

bool WindContext_UploadEntries(tb::WindContext* context, void* destination, uint32_t bytes) {
    if (context == nullptr || destination == nullptr) return false;
    windLeavesRegistry& r = context->leaves;
    const uint64_t need = uint64_t(r.First() + r.Second()) * sizeof(windLeavesRecord);
    // Tested before the dirty flag is touched, so a destination that is too small leaves the
    // entries marked for a later try.
    if (need == 0 || need > bytes) return false;
    // Clears the mark before copying, so one set during the copy survives to the next call. False
    // here means that nothing changed and the destination was not written.
    if (r.dirty.exchange(0, std::memory_order_acq_rel) == 0) return false;
    std::memcpy(destination, r.Record(0), need);
    return true;
}

bool WindServer_CounterWind() {
    return windLeaves_WindOn();
}
