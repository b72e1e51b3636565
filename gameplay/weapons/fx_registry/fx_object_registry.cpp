/*
 * Keeps up to 64 objects that spawn particles and splits a fixed particle budget among those seen
 * on the screen. Objects enter by a direct add, or through a lock-free pending list that other
 * threads fill and the main thread merges. The frame update drops dead entries, merges that list,
 * measures each entry through the installed hooks and turns the measures into counts, offsets and
 * scales. Publishing copies the result for the render side, so it has to follow the update;
 * lookups can read either copy.
 */
#include "gameplay/weapons/fx_registry/fx_object_registry.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

FxObjectWorld g_world;
FxObjectRegistry g_registry;
FxObjectRegistry g_render;

// The pending list: producers reserve a slot by raising the count in the head word (epoch in
// the high half, count in the low) and publish it by storing epoch + 1 in its ready word after
// the handle. The merge takes only slots that are ready in the current epoch; the count goes
// back to 0 (a new epoch) only once every reserved slot was taken, so no producer still writes
// into a slot the list has given up.
std::atomic<uint64_t> g_head{0};
std::atomic<uint64_t> g_pendingHandle[kFxObjectPendingCapacity];
// Zero never marks a slot as ready in epoch 0, because producers store 1 there.
std::atomic<uint32_t> g_pendingReady[kFxObjectPendingCapacity];
bool g_pendingTaken[kFxObjectPendingCapacity]; // main thread: consumed in this epoch

std::atomic<bool> g_loggedFull{false}, g_loggedPendingFull{false};

uint32_t EpochOf(uint64_t head) {
    return uint32_t(head >> 32);
}
int32_t CountOf(uint64_t head) {
    return int32_t(head & 0xFFFFFFFFu);
}

// The exchange lets one of several racing callers see false, which matters because the pending
// list can fill up on several threads at once.
void LogOnce(std::atomic<bool>& flag, const char* text) {
    if (!flag.exchange(true, std::memory_order_relaxed)) tb::DebugPrintf("%s", text);
}

// Searches both ids of each entry. Zero is turned away first, since an entry without a second
// object holds 0 there and would match.
int32_t IndexOf(const FxObjectEntry* entries, int32_t count, uint64_t object) {
    if (object == 0) return -1;
    for (int32_t i = 0; i < count && i < kFxObjectRegistryCapacity; ++i)
        if (entries[i].object == object || entries[i].second == object) return i;
    return -1;
}

// Refuses when either id is already in an entry, as first or second, so a lookup finds at most one
// entry. A second of 0 never counts as a duplicate.
void Register(uint64_t object, uint64_t second) {
    if (object == 0 || IndexOf(g_registry.entries, g_registry.count, object) >= 0 ||
        IndexOf(g_registry.entries, g_registry.count, second) >= 0)
        return;
    // Tested after the duplicates, so adding a known object to a full registry logs nothing.
    if (g_registry.count >= kFxObjectRegistryCapacity) {
        LogOnce(g_loggedFull,
                "FxObjectRegistry: 64 objects spawn from their mesh already; more get no budget\n");
        return;
    }
    FxObjectEntry& e = g_registry.entries[g_registry.count++];
    e = FxObjectEntry{};
    e.object = object;
    e.second = second;
}

bool Alive(uint64_t object) {
    return g_world.alive == nullptr || g_world.alive(object);
}

// Each slot ready in this epoch is handed to `take` once; the list empties into a new epoch
// when nothing reserved is left unwritten.
template <class Take> void DrainPending(Take&& take) {
    const uint64_t head = g_head.load(std::memory_order_acquire);
    const uint32_t ready = EpochOf(head) + 1;
    const int32_t count = CountOf(head);
    bool all = true;
    for (int32_t i = 0; i < count; ++i) {
        // Taken by an earlier drain of this epoch: it is not handed out again and does not keep
        // the list from emptying.
        if (g_pendingTaken[i]) continue;
        if (g_pendingReady[i].load(std::memory_order_acquire) != ready) {
            all = false; // reserved, still being written
            continue;
        }
        // The acquire on the ready word makes the relaxed read see the handle stored before it.
        // When `take` returns false the slot waits for a later drain.
        g_pendingTaken[i] = take(g_pendingHandle[i].load(std::memory_order_relaxed));
        if (!g_pendingTaken[i]) all = false;
    }
    if (!all) return;
    // The exchange fails when a producer reserved a slot after the load above. The list then keeps
    // its epoch, and the taken flags stop the next drain from handing out the old slots again.
    uint64_t expected = head;
    if (g_head.compare_exchange_strong(expected, uint64_t(EpochOf(head) + 1) << 32,
                                       std::memory_order_acq_rel))
        for (int32_t i = 0; i < count; ++i) g_pendingTaken[i] = false;
}

float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
Vec4 Along(Vec4 p, Vec4 axis, float t) {
    return Vec4_Set(Vec4_GetX(p) + Vec4_GetX(axis) * t, Vec4_GetY(p) + Vec4_GetY(axis) * t,
                    Vec4_GetZ(p) + Vec4_GetZ(axis) * t, 1.0f);
}

// The point's normalised device x and y; false behind the eye (w not above 0).
bool Project(const Mat44& viewProjection, Vec4 p, float* x, float* y) {
    const Vec4 clip =
        Mat44_Transform(Vec4_Set(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p), 1.0f), viewProjection);
    const float w = Vec4_GetW(clip);
    // The negated test also turns away a NaN w, and it must come before the divisions.
    if (!(w > 0.0f)) return false;
    *x = Vec4_GetX(clip) / w;
    *y = Vec4_GetY(clip) / w;
    return std::isfinite(*x) && std::isfinite(*y);
}

float Clamp01(float v) {
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; // NaN: 0
}

// The entry's size on the screen in whole pixels; 0 when it is not seen.
uint32_t Measure(const FxObjectEntry& e, const FxObjectView& view) {
    FxObjectModel model;
    const uint64_t measured = e.second != 0 ? e.second : e.object;
    if (g_world.model == nullptr || !g_world.model(measured, &model) || !model.shown) return 0;
    const float radius = model.radius;
    // Negative, NaN and infinite radii all end here, before they reach the pixel arithmetic.
    if (!(radius >= 0.0f) || !std::isfinite(radius)) return 0;
    Vec4 centre = Vec4_Set(Vec4_GetX(model.centre), Vec4_GetY(model.centre), Vec4_GetZ(model.centre), 1.0f);
    // The bounding sphere is dropped only when it lies wholly outside a plane, that is, more than
    // a radius behind it.
    for (int32_t i = 0; i < view.planeCount && i < 6; ++i)
        if (!(Dot3(view.planes[i], centre) + Vec4_GetW(view.planes[i]) >= -radius)) return 0;
    const float depth = Dot3(Vec4_Sub(centre, view.position), view.axis);
    // A centre behind or almost at the eye is moved forward so that it can be projected: depth -3
    // moves by 3.15 to 0.15, depth 0.1 moves by 0.25 to 0.35.
    if (depth < 0.15f) centre = Along(centre, view.axis, std::fabs(depth) + 0.15f);
    float cx, cy, ex, ey;
    if (!Project(view.viewProjection, centre, &cx, &cy) ||
        !Project(view.viewProjection, Along(centre, view.right, radius), &ex, &ey))
        return 0;
    const float dx = ex - cx, dy = ey - cy;
    const float qx = 0.5f * dx + 0.5f, qy = 0.5f * dy + 0.5f, s = 0.5f * dx;
    const float left = Clamp01(qx - s), right = Clamp01(qx + s);
    const float bottom = Clamp01(qy - s), top = Clamp01(qy + s);
    const int64_t w = std::max<int64_t>(view.width, 0), h = std::max<int64_t>(view.height, 0);
    // Each edge is cut to a whole pixel before subtracting, so an object thinner than a pixel can
    // measure 0 and get no particles.
    const int64_t across = int64_t(right * float(w)) - int64_t(left * float(w));
    const int64_t up = int64_t(top * float(h)) - int64_t(bottom * float(h));
    if (across <= 0 || up <= 0 || !model.spawnPoints) return 0;
    const int64_t pixels = across * up;
    return pixels > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(pixels);
}

} // namespace

// The hooks are copied, so the caller's struct may go away afterwards. Entries already registered
// stay.
void FxObjectRegistry_InstallWorld(const FxObjectWorld* world) {
    g_world = world != nullptr ? *world : FxObjectWorld{};
}

void FxObjectRegistry_Add(uint64_t object, uint64_t second) {
    Register(object, second);
}

void FxObjectRegistry_AddObject(uint64_t object) {
    Register(object, 0);
}

int32_t FxObjectRegistry_QueueObject(uint64_t object) {
    uint64_t head = g_head.load(std::memory_order_relaxed);
    // A failed exchange reloads head, so the capacity is checked again on each try and the count
    // never passes it.
    do {
        if (CountOf(head) >= kFxObjectPendingCapacity) {
            LogOnce(g_loggedPendingFull, "FxObjectRegistry: 192 objects wait already; more are not queued\n");
            return -1;
        }
    } while (
        !g_head.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    // After the successful exchange head still holds the old value, whose count is the index of
    // the reserved slot.
    const int32_t slot = CountOf(head);
    g_pendingHandle[slot].store(object, std::memory_order_relaxed);
    // Must come after the handle: the release store is what lets the merge read it.
    g_pendingReady[slot].store(EpochOf(head) + 1, std::memory_order_release);
    return slot;
}

void FxObjectRegistry_Remove(uint64_t object) {
    if (object == 0) return;
    const int32_t index = IndexOf(g_registry.entries, g_registry.count, object);
    if (index >= 0) FxObjectRegistry_RemoveAt(index);
    // Handles of the object are taken without registering; the others stay.
    DrainPending([object](uint64_t handle) { return handle == object; });
}

// The last entry fills the gap, so order is not kept and an index held by a caller may then name
// another object.
void FxObjectRegistry_RemoveAt(int32_t index) {
    if (index < 0 || index >= g_registry.count) return;
    g_registry.entries[index] = g_registry.entries[g_registry.count - 1];
    g_registry.entries[--g_registry.count] = FxObjectEntry{};
}

void FxObjectRegistry_UpdateBudget() {
    for (int32_t i = 0; i < g_registry.count;) {
        if (Alive(g_registry.entries[i].object))
            ++i;
        else
            FxObjectRegistry_RemoveAt(i); // the last one takes its place: look again here
    }
    // Dead entries went first, so their places are free for queued objects. Returning true uses up
    // every handle, including dead, duplicate and refused ones; none is tried again.
    DrainPending([](uint64_t handle) {
        if (handle != 0 && Alive(handle)) Register(handle, 0);
        return true;
    });
    if (g_registry.count == 0) return;
    FxObjectView view;
    const bool seen = g_world.view != nullptr && g_world.view(&view);
    uint64_t total = 0;
    for (int32_t i = 0; i < g_registry.count; ++i) {
        FxObjectEntry& e = g_registry.entries[i];
        e.count = seen ? Measure(e, view) : 0;
        e.offset = 0;
        e.scale = 0;
        total += e.count;
    }
    // The loop above has cleared every share, so nothing of the last frame remains when no object
    // is seen.
    if (total == 0) return;
    uint32_t offset = 0;
    for (int32_t i = 0; i < g_registry.count; ++i) {
        FxObjectEntry& e = g_registry.entries[i];
        if (e.count == 0) continue;
        const double measure = double(e.count);
        // Replaces the pixel measure by the share, rounded down so that the sum stays within the
        // budget. With measures 10000 and 40000 the shares are 26214 and 104857, one particle
        // short of 131072.
        e.count = uint32_t(std::floor(measure / double(total) * double(kFxParticleBudget)));
        e.offset = offset;
        offset += e.count;
        // Particles per measured pixel, at most 1: 10000 pixels with the whole budget give 13.1,
        // which is cut to 1.
        const double r = std::fmin(std::fmax(double(e.count) / measure, 0.0), 1.0);
        e.scale = float(r * std::sqrt(r));
    }
}

// A plain copy without a lock, so the caller must keep render reads apart from it.
void FxObjectRegistry_Publish() {
    g_render = g_registry;
}

const FxObjectRegistry& FxObjectRegistry_Get(bool render) {
    return render ? g_render : g_registry;
}

int32_t FxObjectRegistry_PendingCount() {
    return CountOf(g_head.load(std::memory_order_acquire));
}

// The index is written even on failure, as -1, while `out` is left untouched. Null entries count
// as not found.
bool FxObjectRegistry_FindBudgetIn(const FxObjectEntry* entries, int32_t count, uint64_t object,
                                   FxObjectEntry* out, int32_t* index) {
    const int32_t found = entries != nullptr ? IndexOf(entries, count, object) : -1;
    if (index != nullptr) *index = found;
    if (found < 0) return false;
    if (out != nullptr) *out = entries[found];
    return true;
}

bool FxObjectRegistry_FindBudget(uint64_t object, bool render, FxObjectEntry* out, int32_t* index) {
    const FxObjectRegistry& r = render ? g_render : g_registry;
    return FxObjectRegistry_FindBudgetIn(r.entries, r.count, object, out, index);
}

// No producer may be queueing meanwhile. The ready words must be cleared along with the head:
// epoch 0 starts again, and an old 1 would pass a reserved slot off as written. The installed
// hooks stay.
void FxObjectRegistry_Reset() {
    g_registry = FxObjectRegistry{};
    g_render = FxObjectRegistry{};
    g_head.store(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < kFxObjectPendingCapacity; ++i) {
        g_pendingHandle[i].store(0, std::memory_order_relaxed);
        g_pendingReady[i].store(0, std::memory_order_relaxed);
        g_pendingTaken[i] = false;
    }
    g_loggedFull.store(false, std::memory_order_relaxed);
    g_loggedPendingFull.store(false, std::memory_order_relaxed);
}

uint64_t FxObjectRegistry_ReferenceHash() {
    static const uint64_t hash = StringHash64NoCase("$material.cst_ParticleSpawnReference");
    return hash;
}

uint64_t FxObjectRegistry_RangeHash() {
    static const uint64_t hash = StringHash64NoCase("$material.cst_ParticleSpawnReferenceRange");
    return hash;
}

void SetParticleSpawnParameters(uint64_t object, float reference, float range, bool immediate) {
    if (g_world.setMaterialFloat == nullptr) return;
    // Only the exact marker value skips the write; other negative values, such as -1, are written.
    if (reference != kFxSpawnParameterUnchanged)
        (void)g_world.setMaterialFloat(object, FxObjectRegistry_ReferenceHash(),
                                       immediate ? reference : reference * 255.0f, immediate);
    if (range != kFxSpawnParameterUnchanged)
        (void)g_world.setMaterialFloat(object, FxObjectRegistry_RangeHash(), range * 255.0f, immediate);
}
