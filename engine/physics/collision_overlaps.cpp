// Attribute gathering: the point query's hit callback remaps, dedupes, combines and walks chains.
#include "engine/physics/collision_overlaps.h"

#include "engine/physics/collision_client.h"
#include "engine/physics/collision_point_queries.h"

#include "core/system/debug_output.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace collision {

namespace {

// Once-only log switches: exchange(true) returns the old value, so the first caller prints and
// later ones, from whatever thread, stay silent.
std::atomic<bool> g_saidBadChain{false};
std::atomic<bool> g_saidShortRecord{false};

// Copies instead of casting the pointer, because a record's byte stride need not keep its 4- and
// 8-byte fields aligned.
template <class T> T Read(const uint8_t* record, uint32_t at) {
    T v;
    std::memcpy(&v, record + at, sizeof v);
    return v;
}

// Null when the client, the server or the context is absent. Combine compares this value too, so
// clients that resolve to null match each other on it.
const void* ContextOwnerOf(const CollisionClient* client) {
    if (client == nullptr) return nullptr;
    auto* server = static_cast<svrMultiContext*>(svrGetServer(kCollisionServerId));
    const svrContextBase* context = server != nullptr ? server->ContextAtSlot(client->ownerIndex) : nullptr;
    return context != nullptr ? context->ownerPackage : nullptr;
}

// 108 bytes is the end of the last float of the curve (92 + 16), the furthest field the gathering
// reads.
bool CoversGathering(const CollisionClient* client) {
    if (client->Data()->surfaceStride >= kAttributeGatherBytes) return true;
    if (!g_saidShortRecord.exchange(true))
        tb::DebugPrintf("physics: surface records of %u bytes carry no attributes to gather; skipped\n",
                        client->Data()->surfaceStride);
    return false;
}

} // namespace

// The two early returns clamp, and they also keep the division sound: a value that gets past both
// lies strictly between the input ends, so inHigh - inLow is above 0 even for a curve whose ends
// coincide. With the curve 0, 2 to 10, 20, v = 0.5 gives 10 + 0.25 * 10 = 12.5.
float RemapAttributeDepth(const uint8_t* a, float v) {
    const float inLow = Read<float>(a, kAttributeCurveOffset),
                inHigh = Read<float>(a, kAttributeCurveOffset + 4);
    const float outLow = Read<float>(a, kAttributeCurveOffset + 8),
                outHigh = Read<float>(a, kAttributeCurveOffset + 12);
    if (v <= inLow) return outLow;
    if (v >= inHigh) return outHigh;
    return outLow + (v - inLow) / (inHigh - inLow) * (outHigh - outLow);
}

// Linear search over the filled entries; with dedupe off each call appends a new one. A reused
// entry keeps the client, shape, word and mode of the hit that made it.
void OverlapCollector::Combine(const QueryHit* hit, const uint8_t* a, float v) {
    const uint64_t key = Read<uint64_t>(a, 0);
    goGameObject* object = hit->client != nullptr ? hit->client->owner : nullptr;
    const void* owner = ContextOwnerOf(hit->client);
    OverlapEntry* e = nullptr;
    if (dedupe != 0)
        for (uint32_t i = 0; i < count && e == nullptr; ++i)
            if (entries[i].key == key && entries[i].contextOwner == owner && entries[i].object == object)
                e = &entries[i];
    if (e == nullptr) {
        if (count == kCapacity) return; // full: only existing entries still combine
        e = &entries[count++];
        *e = OverlapEntry{hit->client,
                          owner,
                          object,
                          key,
                          Read<uint64_t>(a, kAttributeWordOffset),
                          0.0f,
                          1.0f,
                          0.0f,
                          a[kAttributeModeOffset],
                          hit->shapeIndex,
                          a[kAttributeCopiedByteOffset]};
    }
    // The mode comes from the current record, not from the entry. Two mode 2 records of one key
    // with 0.25 and 0.5 leave sum 0.75; in mode 0 they leave maximum 0.5. A mode above 2 makes an
    // entry but changes no total.
    switch (a[kAttributeModeOffset]) {
    case 0:
        e->maximum = std::max(e->maximum, v);
        break;
    case 1:
        e->product *= v;
        break;
    case 2:
        e->sum += v;
        break;
    default:
        break;
    }
}

void OverlapCollector::Add(const QueryHit* hit) {
    if (hit->attributes == nullptr || hit->client == nullptr || !CoversGathering(hit->client)) return;
    Combine(hit, hit->attributes, hit->fraction);
}

uint32_t WalkAttributeChain(const CollisionClientData& data, const uint8_t* a, AttributeVisit visit,
                            void* user) {
    if (a == nullptr || data.surfaceStride < kAttributeGatherBytes) return 0;
    // Chains come from package data: stay inside the records and take at most one step each.
    for (uint32_t steps = 0;; ++steps) {
        visit(a, user);
        const int32_t next = Read<int32_t>(a, kAttributeNextOffset);
        // A negative link is the normal end of a chain.
        if (next < 0) return steps + 1;
        // Only the low byte of the link names a record, so a chain can reach records 0 to 255.
        const uint32_t index = static_cast<uint32_t>(next) & 0xFF;
        // The step limit is what stops a loop: with 3 records the walk follows at most 3 links, so
        // it visits at most 4 times, repeats included.
        if (index >= data.surfaceCount || steps + 1 > data.surfaceCount) {
            if (!g_saidBadChain.exchange(true))
                tb::DebugPrintf("physics: a surface chain leaves its %u records or loops; its walk ends\n",
                                data.surfaceCount);
            return steps + 1;
        }
        a = data.surfaces + size_t{index} * data.surfaceStride;
    }
}

namespace {

// State for the visitor, which is a plain function pointer and so cannot capture. v holds the
// depth from before the walk.
struct Gather {
    OverlapCollector* collector;
    QueryHit* hit;
    float v;
};

} // namespace

int CollectOverlapAttributes(const QueryFilter* filter, QueryHit* hit, int, const QueryFilter*) {
    if (hit->attributes == nullptr || hit->client == nullptr || !CoversGathering(hit->client)) return 1;
    // The depth must be copied before the walk, because the visitor overwrites hit->fraction with
    // each remapped value.
    Gather g = {static_cast<OverlapCollector*>(filter->userData), hit, hit->fraction};
    // Every record of the chain from the shape's own depth, not from the last one's remap.
    WalkAttributeChain(
        *hit->client->Data(), hit->attributes,
        [](const uint8_t* a, void* user) {
            auto* g = static_cast<Gather*>(user);
            const float remapped = RemapAttributeDepth(a, g->v);
            g->hit->attributes = a;
            g->hit->fraction = remapped;
            g->collector->Combine(g->hit, a, remapped);
        },
        &g);
    return 1;
}

void InitOverlapFilter(int32_t world, int32_t, OverlapCollector* collector, QueryFilter* filter) {
    // Must come first: it zeroes the fields not named below, and the masks and group ids set
    // afterwards are not zero.
    std::memset(filter, 0, sizeof *filter);
    filter->EntityType = filter->CollidesWith = filter->controllerIncludeMask = filter->motionKindMask = ~0u;
    filter->AcceptMaterialFlags = ~uint64_t{0};
    filter->groupIds[0] = filter->groupIds[1] = -1;
    filter->hitCallback = &CollectOverlapAttributes;
    filter->userData = collector;
    filter->GeometrySet = world;
    // Asks the point query for the depth, which the callback then finds in hit->fraction.
    filter->wantDepth = kQueryWantDepth;
}

uint32_t GatherOverlaps(int32_t world, int32_t ignored, const float point[4], bool dedupe,
                        OverlapCollector* collector) {
    collector->count = 0;
    collector->dedupe = dedupe ? 1 : 0;
    QueryFilter filter;
    InitOverlapFilter(world, ignored, collector, &filter);
    // Only satisfies the query's signature. The callback has already put everything into the
    // collector, so the collector's count is returned and not the query's.
    QueryHit result;
    QueryPointInShapes(point, &filter, &result);
    return collector->count;
}

} // namespace collision
