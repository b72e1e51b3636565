/*
 * Keeps running sums of calls, wall time and CPU time in one process-wide set of counters, overall
 * and per work key. The outermost WorkScope on a thread takes start readings, and its destructor
 * adds the differences, including the helper CPU time that AddHelperCpu received in between.
 * NotePresent copies the sums into a small ring that TakePresentedWork empties, and WorkDifference
 * turns two copies into the work between them. The counters are relaxed atomics; the ring and the
 * program names each have their own mutex.
 */
#include "shim/d3d11/work_profile.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace d3d11 {
namespace {

struct AtomicRow {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> wallNs{0};
    std::atomic<uint64_t> cpuNs{0};
    std::atomic<uint64_t> capacityNs{0};
};

constexpr size_t kNoted = 16;
constexpr size_t kNameBytes = 80;

struct Profile {
    std::atomic<uint64_t> wallNs{0};
    std::atomic<uint64_t> cpuNs{0};
    std::atomic<uint64_t> capacityNs{0};
    // Not reported by itself: a WorkScope reads it at both ends and adds the growth to its own CPU
    // time, so a helper must add its time before the scope ends to be counted there.
    std::atomic<uint64_t> helperCpuNs{0};
    std::atomic<uint64_t> presents{0};
    AtomicRow rows[kWorkKeyCount];
    std::mutex notedLock;
    WorkTotals noted[kNoted];
    // Index of the oldest note; the next free slot is (notedFirst + notedCount) % kNoted. Both
    // change only under notedLock.
    size_t notedFirst = 0;
    size_t notedCount = 0;
    std::mutex namesLock;
    char names[256][kNameBytes] = {};
};

Profile& Get() {
    static Profile profile;
    return profile;
}

uint64_t SteadyNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

thread_local int t_depth = 0;

} // namespace

// The fields are unsigned, so swapped arguments wrap to huge values instead of going negative.
WorkTotals WorkDifference(const WorkTotals& later, const WorkTotals& earlier) {
    WorkTotals d;
    d.present = later.present - earlier.present;
    d.atNs = later.atNs - earlier.atNs;
    d.wallNs = later.wallNs - earlier.wallNs;
    d.cpuNs = later.cpuNs - earlier.cpuNs;
    d.capacityNs = later.capacityNs - earlier.capacityNs;
    for (UINT i = 0; i < kWorkKeyCount; ++i) {
        d.rows[i].calls = later.rows[i].calls - earlier.rows[i].calls;
        d.rows[i].wallNs = later.rows[i].wallNs - earlier.rows[i].wallNs;
        d.rows[i].cpuNs = later.rows[i].cpuNs - earlier.rows[i].cpuNs;
        d.rows[i].capacityNs = later.rows[i].capacityNs - earlier.rows[i].capacityNs;
    }
    return d;
}

// Each counter is loaded on its own, so a scope ending on another thread meanwhile may be only
// partly included.
void ReadWorkTotals(WorkTotals* out) {
    Profile& p = Get();
    out->present = p.presents.load(std::memory_order_relaxed);
    out->atNs = SteadyNs();
    out->wallNs = p.wallNs.load(std::memory_order_relaxed);
    out->cpuNs = p.cpuNs.load(std::memory_order_relaxed);
    out->capacityNs = p.capacityNs.load(std::memory_order_relaxed);
    for (UINT i = 0; i < kWorkKeyCount; ++i) {
        out->rows[i].calls = p.rows[i].calls.load(std::memory_order_relaxed);
        out->rows[i].wallNs = p.rows[i].wallNs.load(std::memory_order_relaxed);
        out->rows[i].cpuNs = p.rows[i].cpuNs.load(std::memory_order_relaxed);
        out->rows[i].capacityNs = p.rows[i].capacityNs.load(std::memory_order_relaxed);
    }
}

bool TakePresentedWork(WorkTotals* out) {
    Profile& p = Get();
    std::lock_guard guard(p.notedLock);
    if (p.notedCount == 0) return false;
    *out = p.noted[p.notedFirst];
    p.notedFirst = (p.notedFirst + 1) % kNoted;
    --p.notedCount;
    return true;
}

void NameCpuProgram(UINT id, const char* name) {
    if (id >= 256) return;
    Profile& p = Get();
    std::lock_guard guard(p.namesLock);
    // Null is stored as an empty name, which WorkKeyName treats as no name.
    std::snprintf(p.names[id], kNameBytes, "%s", name != nullptr ? name : "");
}

void WorkKeyName(UINT key, char* out, size_t capacity) {
    if (capacity == 0) return;
    static constexpr const char* kKinds[] = {"draws and dispatches without a program",
                                             "render-target clears",
                                             "depth clears",
                                             "unordered-access clears",
                                             "copies",
                                             "updates"};
    // kKinds must stay in the order of the WorkKey enumerators: key 258 (kWorkClearDepth) picks
    // index 2, "depth clears".
    if (key >= kWorkDrawNoProgram && key < kWorkKeyCount) {
        std::snprintf(out, capacity, "%s", kKinds[key - kWorkDrawNoProgram]);
        return;
    }
    Profile& p = Get();
    std::lock_guard guard(p.namesLock);
    if (key < 256 && p.names[key][0] != '\0')
        std::snprintf(out, capacity, "%s", p.names[key]);
    else
        std::snprintf(out, capacity, "program %u", key);
}

namespace detail {

uint64_t ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void AddHelperCpu(uint64_t ns) {
    Get().helperCpuNs.fetch_add(ns, std::memory_order_relaxed);
}

void NotePresent(uint64_t present) {
    Profile& p = Get();
    // Stored before ReadWorkTotals, which copies this number into the note.
    p.presents.store(present, std::memory_order_relaxed);
    WorkTotals totals;
    ReadWorkTotals(&totals);
    std::lock_guard guard(p.notedLock);
    // A full ring gives up its oldest note: with notedFirst 3 and 16 notes, notedFirst becomes 4
    // and the new note goes to (4 + 15) % 16 = 3, the slot just freed.
    if (p.notedCount == kNoted) {
        p.notedFirst = (p.notedFirst + 1) % kNoted;
        --p.notedCount;
    }
    p.noted[(p.notedFirst + p.notedCount) % kNoted] = totals;
    ++p.notedCount;
}

WorkScope::WorkScope(UINT key, UINT threads) : key_(key), threads_(threads), outer_(t_depth++ == 0) {
    if (!outer_) return;
    wallStart_ = SteadyNs();
    cpuStart_ = ThreadCpuNs();
    helpersStart_ = Get().helperCpuNs.load(std::memory_order_relaxed);
}

WorkScope::~WorkScope() {
    // Nested scopes must lower the depth too, so this comes before the early return; otherwise no
    // later scope on the thread would be outermost.
    --t_depth;
    if (!outer_) return;
    Profile& p = Get();
    const uint64_t wall = SteadyNs() - wallStart_;
    const uint64_t cpu =
        (ThreadCpuNs() - cpuStart_) + (p.helperCpuNs.load(std::memory_order_relaxed) - helpersStart_);
    // Read only now, so SetKey works until the scope ends. A key out of range is counted as
    // kWorkDrawNoProgram, which keeps the index inside rows.
    const UINT key = key_ < kWorkKeyCount ? key_ : UINT{kWorkDrawNoProgram};
    p.wallNs.fetch_add(wall, std::memory_order_relaxed);
    p.cpuNs.fetch_add(cpu, std::memory_order_relaxed);
    // Zero threads count as one. With 4 threads, 2 ms of wall time give 8 ms of capacity; 6 ms of
    // CPU time then make a BusyShare of 0.75.
    const uint64_t capacity = wall * (threads_ != 0 ? threads_ : 1);
    p.capacityNs.fetch_add(capacity, std::memory_order_relaxed);
    p.rows[key].calls.fetch_add(1, std::memory_order_relaxed);
    p.rows[key].wallNs.fetch_add(wall, std::memory_order_relaxed);
    p.rows[key].cpuNs.fetch_add(cpu, std::memory_order_relaxed);
    p.rows[key].capacityNs.fetch_add(capacity, std::memory_order_relaxed);
}

} // namespace detail
} // namespace d3d11
