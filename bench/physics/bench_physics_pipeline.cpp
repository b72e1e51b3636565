// The physics library's step front against Bullet and oneTBB, same inputs for both: islands over
// 30,000 pairs of 10,000 bodies against btUnionFind (unite, then sort into islands); pair
// refinement of 20,000 pairs with 10 % new and 10 % gone per step against
// btHashedOverlappingPairCache fed the same additions and removals; and a task-manager round at
// 4 workers (4 tasks per worker, a barrier, 4 more, the wait) against a task_group running the
// same two waves.
#include "core/memory/frame_allocator.h"
#include "core/memory/huge_pages.h"
#include "core/memory/mem_align.h"
#include "core/threads/kdx_sequence.h"
#include "core/threads/scheduler.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_refinement.h"
#include "external/kinemotion2.0/src/low_level/collision/knm_simulation_island.h"

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btUnionFind.h>
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

namespace {

// ---- Islands: 10,000 bodies (one in ten fixed), 30,000 random contact pairs ----

constexpr uint32_t kIslandBodies = 10000;
constexpr uint32_t kIslandPairs = 30000;

// The generator has a fixed seed and `Islands` builds this once, so both island rows walk the same
// pair list. Draws are independent, so a pair can occur more than once; the loops make no attempt
// to remove repeats.
struct IslandInputs {
    std::vector<uint8_t> types;
    std::vector<KnmConstraintPair> pairs;
    IslandInputs() : types(kIslandBodies) {
        std::mt19937 rng(7);
        for (uint8_t& t : types) t = rng() % 10 == 0 ? kKnmMotionTypeFixed : kKnmMotionTypeActive;
        // Mostly near neighbours, as contacts are: many islands rather than one.
        for (uint32_t i = 0; i < kIslandPairs; ++i) {
            // The offset is 1 to 3, so a body is never paired with itself, and the modulo wraps
            // the last ids round to the first. With a = 9999 and a draw of 2, b = 12002 % 10000...
            // that is (9999 + 1 + 2) % 10000 = 2, stored as the pair (2, 9999).
            const uint32_t a = rng() % kIslandBodies;
            const uint32_t b = (a + 1 + rng() % 3) % kIslandBodies;
            KnmConstraintPair p = {};
            p.m_flags = kKnmPairActive;
            // The smaller id goes first. Ids are narrowed to 16 bits, which holds while
            // kIslandBodies stays at or below 65,536.
            p.m_rigidBodyIdA = static_cast<uint16_t>(std::min(a, b));
            p.m_rigidBodyIdB = static_cast<uint16_t>(std::max(a, b));
            p.m_packedTypeA = types[p.m_rigidBodyIdA];
            p.m_packedTypeB = types[p.m_rigidBodyIdB];
            pairs.push_back(p);
        }
    }
};

const IslandInputs& Islands() {
    static const IslandInputs inputs;
    return inputs;
}

void IslandBuild_Ours(benchmark::State& state) {
    const IslandInputs& in = Islands();
    // Storage in 16-byte units gives the buffer 16-byte alignment; the added unit covers the
    // remainder that the division drops.
    std::vector<__int128> buffer(KnmSimulationIslands_QueryBytes(kIslandBodies) / 16 + 1);
    KnmSimulationIsland islands;
    KnmSimulationIslands_Init(&islands, kIslandBodies, buffer.data(),
                              static_cast<uint32_t>(buffer.size() * 16));
    for (auto _ : state) {
        // The reset is part of the timed work, as `find.reset` is in the Bullet row.
        islands.Reset();
        islands.AddPairs(in.pairs.data(), kIslandPairs);
        benchmark::DoNotOptimize(islands.m_numIslands);
    }
    state.counters["islands"] = islands.m_numIslands;
}

void IslandBuild_Bullet(benchmark::State& state) {
    const IslandInputs& in = Islands();
    btUnionFind find;
    for (auto _ : state) {
        find.reset(kIslandBodies);
        // Pairs with a fixed body are left out: union-find would otherwise join everything that
        // rests on the same fixed body into one island. If bodies 1 and 3 both touch fixed body 2,
        // they must not be united through it.
        for (const KnmConstraintPair& p : in.pairs)
            if (p.m_packedTypeA != kKnmMotionTypeFixed && p.m_packedTypeB != kKnmMotionTypeFixed)
                find.unite(p.m_rigidBodyIdA, p.m_rigidBodyIdB);
        // This replaces each element's parent link with its root's id and sorts the elements by
        // it, so members of one island end up next to each other. Without it the row would time
        // only the unions.
        find.sortIslands();
        benchmark::DoNotOptimize(find.getElement(0).m_id);
    }
}

// ---- Refinement: 20,000 pairs; each step 2,000 pairs end and 2,000 begin, and back ----

constexpr uint32_t kRefineBodies = 12000;
// Pairs alive after each step: 18,000 common ones and the 2,000 that belong to one set only. Both
// sets together hold 22,000 different pairs, which is why arrays below are sized by kRefinePairs +
// kRefineChanged.
constexpr uint32_t kRefinePairs = 20000;
constexpr uint32_t kRefineChanged = 2000;

// The larger id goes in the upper half, so the order of the arguments doesn't matter: (3, 11) and
// (11, 3) both give 11 << 16 | 3 = 720899. Ids must fit in 16 bits or the halves would overlap.
uint32_t KeyOf(uint32_t a, uint32_t b) {
    return std::max(a, b) << 16 | std::min(a, b);
}

// Inverse of `KeyOf`: the lower half, the smaller id, becomes body A and the upper half body B.
// Both bodies are marked active, and `m_index` stays zero until someone assigns a manifold.
KnmConstraintPair PairOf(uint32_t key) {
    KnmConstraintPair p = {};
    p.m_flags = kKnmPairActive;
    p.m_packedTypeA = p.m_packedTypeB = kKnmMotionTypeActive;
    p.m_rigidBodyIdA = static_cast<uint16_t>(key & 0xFFFF);
    p.m_rigidBodyIdB = static_cast<uint16_t>(key >> 16);
    return p;
}

// Two pair sets that differ by 2,000 pairs each way. One body in ten moves (its proxy changed):
// the pairs that begin and end are pairs of a moving body, and the pair search reports every
// pair of a moving body.
struct RefineInputs {
    // Three disjoint key lists: the first set is `common` plus `onlyFirst`, the second `common`
    // plus `onlySecond`. The found lists are not these sets; they hold just the pairs that have a
    // moving body.
    std::vector<uint32_t> common, onlyFirst, onlySecond;
    std::vector<bool> moved;
    // Sorted, as the world's step sorts them before it refines (sorting is not refinement's).
    std::vector<KnmConstraintPair> foundFirst, foundSecond;
    RefineInputs() : moved(kRefineBodies) {
        std::mt19937 rng(11);
        for (uint32_t i = 0; i < kRefineBodies; i += 10) moved[i] = true;
        // The offset is 1 to 8, so a body is never its own neighbour. From body 11995 a draw of 7
        // gives 12003 % 12000 = 3.
        auto neighbour = [&](uint32_t a) { return (a + 1 + rng() % 8) % kRefineBodies; };
        std::set<uint32_t> changing;
        // The set drops repeated keys, so the loop ends at exactly 4,000 distinct pairs: 2,000 for
        // each side.
        while (changing.size() < 2 * kRefineChanged) {
            // Always a multiple of 10, hence a body marked in `moved`. A changing pair needs one,
            // because a pair of two still bodies that is missing from the found list counts as
            // kept, not ended.
            const uint32_t a = (rng() % (kRefineBodies / 10)) * 10;
            changing.insert(KeyOf(a, neighbour(a)));
        }
        std::set<uint32_t> all = changing;
        // Tops the set up one key at a time from 4,000 to exactly 22,000. Every key added here
        // ends up in `common`, even one with a moving body.
        while (all.size() < kRefinePairs + kRefineChanged) {
            const uint32_t a = rng() % kRefineBodies;
            all.insert(KeyOf(a, neighbour(a)));
        }
        // The set yields keys in ascending order. Split without a shuffle, one side would get all
        // the low keys and the other all the high ones, and the merge would meet its additions and
        // removals in two separate runs.
        std::vector<uint32_t> shuffled(changing.begin(), changing.end());
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        onlyFirst.assign(shuffled.begin(), shuffled.begin() + kRefineChanged);
        onlySecond.assign(shuffled.begin() + kRefineChanged, shuffled.end());
        for (uint32_t key : all)
            if (changing.count(key) == 0) common.push_back(key);
        // Common pairs of a moving body must be in both found lists, or refinement would take them
        // for ended. Pairs of still bodies are in neither and have to survive without being
        // reported.
        for (uint32_t key : common)
            if (moved[key & 0xFFFF] || moved[key >> 16]) {
                foundFirst.push_back(PairOf(key));
                foundSecond.push_back(PairOf(key));
            }
        for (uint32_t key : onlyFirst) foundFirst.push_back(PairOf(key));
        for (uint32_t key : onlySecond) foundSecond.push_back(PairOf(key));
        auto byKey = [](const KnmConstraintPair& x, const KnmConstraintPair& y) { return x.Key() < y.Key(); };
        std::sort(foundFirst.begin(), foundFirst.end(), byKey);
        std::sort(foundSecond.begin(), foundSecond.end(), byKey);
    }
};

const RefineInputs& Refine() {
    static const RefineInputs inputs;
    return inputs;
}

// Views the storage as an array of T. The 16-byte elements set the alignment T can rely on, and
// the pointer is good only until the vector is resized or destroyed.
template <class T> T* Aligned(std::vector<__int128>& storage) {
    return reinterpret_cast<T*>(storage.data());
}

// A block in 2 MiB pages where the system gives them, as the world's contact store takes: 2 MiB
// aligned and advised before anything touches it.
struct HugePageBlock {
    // Must stay declared before `data`: members are initialised in declaration order, and the
    // allocation reads the rounded-up size.
    size_t bytes;
    void* data;
    explicit HugePageBlock(size_t n)
        : bytes(Mem_AlignUp(n, kMemHugePageBytes)), data(std::aligned_alloc(kMemHugePageBytes, bytes)) {
        if (data == nullptr) std::abort();
        Mem_AdviseHugePages(data, bytes);
    }
    // Releases the memory only; no destructor runs for objects that callers placed in the block.
    ~HugePageBlock() { std::free(data); }
    // A copy would free the same block a second time.
    HugePageBlock(const HugePageBlock&) = delete;
    HugePageBlock& operator=(const HugePageBlock&) = delete;
};

// Two lists take turns: each step reads its old pairs from one and leaves the refined pairs in the
// other, where the next step finds them. `count` carries the length between steps.
void Refinement_Ours(benchmark::State& state) {
    const RefineInputs& in = Refine();
    HugePageBlock stateBlock(kRefineBodies * sizeof(KnmRigidState));
    KnmRigidState* states = new (stateBlock.data) KnmRigidState[kRefineBodies]();
    for (uint32_t i = 0; i < kRefineBodies; ++i) {
        states[i].m_motionType = kKnmMotionTypeActive;
        states[i].m_orientation = KnmQuat_Identity();
        if (in.moved[i]) states[i].m_flags = kKnmStateFlagProxyChanged;
    }
    // Room for both sets' pairs at once, 22,000, so additions fit even when they are met before
    // the removals that make up for them.
    const uint32_t capacity = kRefinePairs + kRefineChanged;
    HugePageBlock storeBlock(KnmContactPool_QueryBytes(capacity, 0));
    KnmContactStore store;
    KnmContactPool_Init(&store, capacity, storeBlock.data, static_cast<uint32_t>(storeBlock.bytes));
    std::vector<__int128> scratch(capacity * 8);
    KnmPipelineContext context;
    const KnmPipelineContextParam param = {0, 0, 0, 0, 0, nullptr};
    KnmPipelineContext::Initialize(&context, param, scratch.data(),
                                   static_cast<uint32_t>(scratch.size() * 16));
    // One 16-byte slot per pair; a KnmConstraintPair that outgrew 16 bytes would need larger
    // lists.
    std::vector<__int128> lists[2] = {std::vector<__int128>(capacity), std::vector<__int128>(capacity)};
    uint32_t count = 0;
    // Only the refinement is timed: in the world the search writes its pairs straight into the
    // output array, so the copy that stands in for it here runs with the clock stopped.
    auto step = [&](int from, const std::vector<KnmConstraintPair>& found) {
        KnmConstraintPair* out = Aligned<KnmConstraintPair>(lists[1 - from]);
        std::copy(found.begin(), found.end(), out);
        const auto start = std::chrono::steady_clock::now();
        // The clock is already running, so filling in the parameters is timed too; it is
        // negligible next to 20,000 pairs.
        KnmRefinePairsParam refine = {};
        refine.m_capacity = capacity;
        refine.m_states = states;
        refine.m_oldPairs = Aligned<KnmConstraintPair>(lists[from]);
        // `count` is passed by value here and by address in the call below, so it goes in as the
        // old length and comes back as the new one.
        refine.m_numOldPairs = count;
        refine.m_newPairs = out;
        refine.m_numNewPairs = static_cast<int32_t>(found.size());
        refine.m_contacts = &store;
        const KnmStatus status = KnmBroadphase_RefinePairs(&context, &refine, &count);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (status != KNM_OK) state.SkipWithError("refinement failed");
        return took.count();
    };
    // The first set, then steps back and forth.
    std::vector<KnmConstraintPair> first;
    // The full first set is needed here, not `foundFirst`: with no old pairs yet, still bodies'
    // pairs would have nothing to be kept from.
    for (uint32_t key : in.common) first.push_back(PairOf(key));
    for (uint32_t key : in.onlyFirst) first.push_back(PairOf(key));
    std::sort(first.begin(), first.end(), [](const auto& a, const auto& b) { return a.Key() < b.Key(); });
    // With `count` at zero the old list is empty, so this fills lists[0] with all 20,000 pairs.
    // The returned time is dropped, which leaves the initial fill out of the results.
    step(1, first);
    for (auto _ : state) state.SetIterationTime(step(0, in.foundSecond) + step(1, in.foundFirst));
    if (count != kRefinePairs) state.SkipWithError("unexpected pair count");
    // One iteration is two refinements, there and back, so items are single steps.
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["store_huge_kb"] =
        static_cast<double>(Mem_HugePageKilobytes(storeBlock.data, storeBlock.bytes));
    KnmPipelineContext::Finalize(&context, 0, 0, 0);
}

void Refinement_Bullet(benchmark::State& state) {
    const RefineInputs& in = Refine();
    // The cache keeps pointers to these proxies, so the vector must not grow once pairs are added.
    // The index doubles as the unique id that the cache hashes.
    std::vector<btBroadphaseProxy> proxies(kRefineBodies);
    for (uint32_t i = 0; i < kRefineBodies; ++i) {
        proxies[i].m_uniqueId = static_cast<int>(i);
        // Group 1 against a mask with all bits set passes the cache's default filter in both
        // directions, so no addition is rejected.
        proxies[i].m_collisionFilterGroup = 1;
        proxies[i].m_collisionFilterMask = -1;
    }
    btHashedOverlappingPairCache cache;
    auto add = [&](uint32_t key) { cache.addOverlappingPair(&proxies[key & 0xFFFF], &proxies[key >> 16]); };
    auto remove = [&](uint32_t key) {
        // No dispatcher is needed, since nothing attaches a collision algorithm to these pairs
        // that would have to be freed.
        cache.removeOverlappingPair(&proxies[key & 0xFFFF], &proxies[key >> 16], nullptr);
    };
    for (uint32_t key : in.common) add(key);
    for (uint32_t key : in.onlyFirst) add(key);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Bullet is fed only the changes, 8,000 operations per iteration, and never sees the pairs
        // that stay. The second half undoes the first, so each iteration starts from the first set
        // again.
        for (uint32_t key : in.onlyFirst) remove(key);
        for (uint32_t key : in.onlySecond) add(key);
        for (uint32_t key : in.onlySecond) remove(key);
        for (uint32_t key : in.onlyFirst) add(key);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (cache.getNumOverlappingPairs() != static_cast<int>(kRefinePairs))
        state.SkipWithError("unexpected pair count");
    state.SetItemsProcessed(state.iterations() * 2);
}

// The least the refinement's algorithm costs with these inputs: the merge of the old list with
// the new one already sorted, a moved flag per body from a byte table, the output written, and
// the two lines every kept manifold's ageing writes. No sort, no store, no wake-up, no event.
void Refinement_Floor(benchmark::State& state) {
    const RefineInputs& in = Refine();
    std::vector<uint8_t> moved(kRefineBodies);
    for (uint32_t i = 0; i < kRefineBodies; ++i) moved[i] = in.moved[i] ? 1 : 0;
    auto sortedKeys = [](const std::vector<KnmConstraintPair>& pairs) {
        std::vector<uint32_t> keys;
        for (const auto& p : pairs) keys.push_back(p.Key());
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    // Indexed by the list a step starts from: leaving lists[0], which holds the first set, the
    // search finds the second set's pairs, and the other way round.
    const std::vector<uint32_t> found[2] = {sortedKeys(in.foundSecond), sortedKeys(in.foundFirst)};
    // In 2 MiB pages, as ours takes its store.
    HugePageBlock manifoldBlock((kRefinePairs + kRefineChanged) * sizeof(KnmContactManifold));
    KnmContactManifold* manifolds =
        new (manifoldBlock.data) KnmContactManifold[kRefinePairs + kRefineChanged]();
    std::vector<KnmConstraintPair> lists[2];
    for (uint32_t key : in.common) lists[0].push_back(PairOf(key));
    for (uint32_t key : in.onlyFirst) lists[0].push_back(PairOf(key));
    std::sort(lists[0].begin(), lists[0].end(),
              [](const auto& a, const auto& b) { return a.Key() < b.Key(); });
    // The first set takes manifolds 0 to 19,999; the remaining 2,000 ids go on the free list.
    uint32_t next = 0;
    for (auto& p : lists[0]) p.m_index = next++;
    std::vector<uint32_t> freeIds;
    for (uint32_t id = next; id < kRefinePairs + kRefineChanged; ++id) freeIds.push_back(id);
    auto step = [&](int from) {
        const std::vector<KnmConstraintPair>& old = lists[from];
        std::vector<KnmConstraintPair>& out = lists[1 - from];
        const std::vector<uint32_t>& keys = found[from];
        // Clearing keeps the capacity, so once both lists have grown the steps no longer allocate
        // for them.
        out.clear();
        size_t i = 0, j = 0;
        while (i < old.size() || j < keys.size()) {
            // An exhausted list reads as the largest key, so the other side wins each comparison
            // until it ends as well. Both can't be exhausted here, since the loop condition would
            // have stopped.
            const uint32_t oldKey = i < old.size() ? old[i].Key() : 0xFFFFFFFF;
            const uint32_t newKey = j < keys.size() ? keys[j] : 0xFFFFFFFF;
            if (oldKey == newKey) {
                // Copying the old entry keeps its `m_index`, so the pair stays with the same
                // manifold.
                out.push_back(old[i++]);
                ++j;
            } else if (oldKey < newKey) {
                // An old pair that wasn't found has ended only if one of its bodies moved. Missing
                // pair (20, 23) is dropped and its manifold id returned, as body 20 moves; missing
                // pair (11, 14) is kept, as the search doesn't report pairs of still bodies.
                if (moved[old[i].m_rigidBodyIdA] | moved[old[i].m_rigidBodyIdB])
                    freeIds.push_back(old[i].m_index);
                else
                    out.push_back(old[i]);
                ++i;
            } else {
                KnmConstraintPair p = PairOf(keys[j++]);
                // The list can't run dry: a step begins with 2,000 free ids and adds 2,000 pairs,
                // so even if every addition came before the first removal there would be just
                // enough. The removals then bring it back to 2,000.
                p.m_index = freeIds.back();
                freeIds.pop_back();
                out.push_back(p);
            }
        }
        // Visits manifolds in key order, not in memory order, as reused ids scatter them over the
        // block.
        for (const KnmConstraintPair& p : out) {
            KnmContactManifold& m = manifolds[p.m_index];
            m.m_numClosestPoints = 0;
            m.m_closestPoints = nullptr;
        }
    };
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step(0);
        step(1);
        benchmark::DoNotOptimize(manifolds);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // An iteration ends with a step back into lists[0], so it must hold the first set's 20,000
    // pairs again.
    if (lists[0].size() != kRefinePairs) state.SkipWithError("unexpected pair count");
    state.SetItemsProcessed(state.iterations() * 2);
}

// ---- A task-manager round at 4 workers ----

constexpr int kWorkers = 4;
// Sixteen tasks, four for each worker; this also sizes the result arrays, one float per task.
constexpr uint32_t kTasksPerWave = 4 * kWorkers;

// About 20 microseconds of arithmetic.
void Work(uint32_t index, float* out) {
    // Each root depends on the one before, so the loop can't be split into parallel lanes, and the
    // index gives each task its own starting value.
    float x = 1.0f + static_cast<float>(index);
    for (int i = 0; i < 2500; ++i) x = std::sqrt(x + static_cast<float>(i));
    *out = x;
}

// Starts the scheduler first, then sets up the frame range and the small heap, and last the
// manager that uses the heap and the factory. The manager is given pointers to members, so the
// object has to stay where it is; `GetEngine` keeps it as a static.
struct Engine {
    BumpRange frame;
    tb::Scheduler::KDXSequenceFactory factory;
    std::vector<__int128> pool;
    KnmHeapManager heap;
    kdx::Kinemotion::KnmTaskManagerKdxJob manager;
    // 64 units of 16 bytes: the manager's heap has 1,024 bytes.
    Engine() : pool(64) {
        Scheduler_SetThreadSlot(0);
        if (!Scheduler_Start(kWorkers, std::aligned_alloc(16384, Scheduler_MemorySize(kWorkers)))) {
            std::fprintf(stderr, "the scheduler could not start\n");
            std::abort();
        }
        const uint64_t bytes = 16u << 20;
        BumpRange_Init(&frame, reinterpret_cast<uint64_t>(std::aligned_alloc(128, bytes)), bytes);
        heap.Initialize(pool.data(), static_cast<uint32_t>(pool.size() * 16));
        manager.initializeWithSequenceFactory(&factory, &heap);
    }
};

// Built on the first call, so a run that leaves out the task-manager row doesn't start the
// scheduler here.
Engine& GetEngine() {
    static Engine engine;
    return engine;
}

// Job k writes float k of its wave's array, job 5 to results[w][5], so jobs share no element and
// need no lock.
void WaveTask(kdx::Kinemotion::KnmTaskArgs* args, uint32_t job) {
    Work(job, static_cast<float*>(args->perJob) + job);
}

void TaskRound_Ours(benchmark::State& state) {
    Engine& engine = GetEngine();
    auto* sequence = static_cast<tb::Scheduler::KDXSequence*>(engine.manager.m_sequence);
    float results[2][kTasksPerWave];
    kdx::Kinemotion::KnmTaskEntry waves[2] = {};
    // Both entries are set up once and reused in every round; only the array they point to
    // differs.
    for (int w = 0; w < 2; ++w) {
        waves[w].routine = WaveTask;
        waves[w].args.perJob = results[w];
        waves[w].args.perJobSize = sizeof(float);
        waves[w].jobCount = kTasksPerWave;
    }
    for (auto _ : state) {
        AtomicPair::Exchange(&engine.frame);
        if (!KDXSequence_Begin(sequence, &engine.frame)) state.SkipWithError("no sequence stage");
        engine.manager.setTaskEntry(waves[0]);
        engine.manager.dispatchTasks();
        // Holds the second wave back until the first has finished, while the calling thread goes
        // on to queue it. Only `waitTasks` blocks the caller, and it must return before the
        // results are read or this stack frame goes away.
        engine.manager.barrier();
        engine.manager.setTaskEntry(waves[1]);
        engine.manager.dispatchTasks();
        engine.manager.waitTasks();
        KDXSequence_Finish(sequence);
        benchmark::DoNotOptimize(results);
    }
}

void TaskRound_Tbb(benchmark::State& state) {
    // Static, so the arena is set up once and not in every run of the case.
    static tbb::task_arena arena(kWorkers + 1); // the workers and the waiting thread, as ours
    float results[2][kTasksPerWave];
    for (auto _ : state) {
        arena.execute([&] {
            for (auto& wave : results) {
                tbb::task_group group;
                // `i` is captured by value because the loop changes it before the task may run;
                // `wave` can be a reference, as the wait below keeps it alive.
                for (uint32_t i = 0; i < kTasksPerWave; ++i) group.run([&wave, i] { Work(i, &wave[i]); });
                // Stands in for both the barrier and the final wait: the next wave's tasks aren't
                // even submitted until this one is done.
                group.wait();
            }
        });
        benchmark::DoNotOptimize(results);
    }
}

} // namespace

BENCHMARK(IslandBuild_Ours)->Name("Islands30kPairs/ours");
BENCHMARK(IslandBuild_Bullet)->Name("Islands30kPairs/peer:bullet_union_find");
// Manual time makes the library use the durations the row reports, which leaves the copying of
// found pairs out.
BENCHMARK(Refinement_Ours)->Name("RefinePairs20k/ours")->UseManualTime();
BENCHMARK(Refinement_Floor)->Name("RefinePairs20k/floor:merge_and_age")->UseManualTime();
BENCHMARK(Refinement_Bullet)->Name("RefinePairs20k/peer:bullet_hashed_pair_cache")->UseManualTime();
// Wall time, because the workers do the work: the calling thread's own processor time would miss
// most of it.
BENCHMARK(TaskRound_Ours)->Name("TaskManagerRound4Workers/ours")->UseRealTime();
BENCHMARK(TaskRound_Tbb)->Name("TaskManagerRound4Workers/peer:tbb_task_group")->UseRealTime();
