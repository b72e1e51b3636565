/*
 * Computes fight positions for a group of soldiers on a hex grid around a focus point, using two
 * frame buffers in turn. Kick copies the caller's data into the buffer not being read, builds the
 * soldier tables there and starts a job, or runs the work at once when there are no workers.
 * WaitAndSwap ends the job and makes that buffer current, and the lookups read only a current,
 * valid frame. Each frame's tables come from a stack behind its header; one failed allocation
 * marks the frame as overflowed, and it is then never swapped in. The previous frame stays
 * untouched meanwhile, as the new one reads it.
 */
#include "gameplay/ai/fight_knowledge/fight_knowledge.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/threads/job.h"
#include "core/threads/scheduler.h"
#include "gameplay/pickups/pure/hex_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

constinit const FightKnowledgeSettings kFightKnowledgeSettings = {1.0f, 2.0f, 16, 10, 5};

namespace {

// Optional replacements for the navigation queries. While one is set it answers alone, and null
// brings back the navigation library's own search.
FightKnowledgeNearestFn g_nearest = nullptr;
FightKnowledgePathFn g_path = nullptr;

// Script values: no NaN or infinity reaches the solver, and no square overflows.
constexpr float kFkLargest = 1.0e6f;
float Sane(float v, float fallback) {
    return std::isfinite(v) ? std::clamp(v, -kFkLargest, kFkLargest) : fallback;
}
// One bad component discards the whole point and moves it to the origin, since the remaining
// coordinates would name an unrelated place. The w component is forced to 1 either way.
void SanePoint(float* p) {
    if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))) p[0] = p[1] = p[2] = 0.0f;
    for (int i = 0; i < 3; ++i) p[i] = std::clamp(p[i], -kFkLargest, kFkLargest);
    p[3] = 1.0f;
}
// Leaves the fourth component alone; FlatUnit clears it afterwards.
void SaneForward(float* d) {
    if (!(std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2])))
        d[0] = d[1] = 0.0f, d[2] = -1.0f;
    for (int i = 0; i < 3; ++i) d[i] = std::clamp(d[i], -kFkLargest, kFkLargest);
}

FightKnowledgeFrame* FrameAt(uint8_t* buffer) {
    return reinterpret_cast<FightKnowledgeFrame*>(buffer);
}
const FightKnowledgeFrame* FrameAt(const uint8_t* buffer) {
    return reinterpret_cast<const FightKnowledgeFrame*>(buffer);
}

// Slack a table's block may lose to its 64-byte start.
constexpr size_t kTableSlack = 64;
// Mirrors what FightKnowledge_NewMap asks for, including the block for at least one entry, and
// adds room for the alignment padding. If the two drift apart, admission lets in soldiers whose
// tables do not fit.
size_t MapNeed(uint32_t valueSize, int32_t capacity) {
    return SortedIntMap_BlockSize(valueSize, std::max(capacity, 1)) + kTableSlack;
}
size_t SetNeed(int32_t capacity) {
    return SortedIntSet_BlockSize(std::max(capacity, 1)) + kTableSlack;
}

// Drops the height and scales the rest to length 1: (3, 5, 4) becomes (0.6, 0, 0.8). A direction
// that is almost vertical keeps its tiny x and z, which avoids dividing by zero.
void FlatUnit(float* forward) {
    const float x = forward[0], z = forward[2];
    const float s = x * x + z * z;
    if (s > 1e-30f) {
        const float inv = 1.0f / std::sqrt(s);
        forward[0] = x * inv, forward[2] = z * inv;
    }
    forward[1] = 0.0f, forward[3] = 0.0f;
}
// Moves x and z to the centre of the hex cell that holds the point and keeps the height, so all
// points within one cell give the same position.
void SnapToCell(float* position, float cellSize) {
    HexCell cell;
    HexGrid_CellFromPoint(&cell, Vec4_Load(position), cellSize);
    Vec4 centre;
    HexGrid_CellCentre(&centre, cell, cellSize, position[1]);
    position[0] = Vec4_GetX(centre), position[2] = Vec4_GetZ(centre);
}

wypNavQueryFilter NavFilterOf(const goAINavFilter& f) {
    wypNavQueryFilter out(f.includeFlags, f.excludeFlags, f.identityMask, f.extra);
    for (int32_t i = 0; i < 64; ++i) out.setAreaCost(i, f.areaCost[i]);
    return out;
}

void DefaultFilter(goAINavFilter* f) {
    std::memset(f, 0, sizeof *f);
    for (float& cost : f->areaCost) cost = 1.0f;
    f->includeFlags = 0x8077;
    f->identityMask = 0x00FE;
}

// The soldier table, admitted in key order while the area holds what they need (an estimate of
// every table a soldier adds, with a full cell list per zone).
void BuildSoldierTable(FightKnowledgeFrame* f, const FightKnowledgeKick& kick, int32_t gridCells) {
    const int32_t offered = std::max(kick.soldierCount, 0);
    f->offered = offered;
    f->soldiers = FightKnowledge_NewMap(f, sizeof(uint64_t), offered);
    if (f->soldiers == nullptr) return;
    for (int32_t i = 0; i < offered; ++i) {
        const FightKnowledgeSoldier& s = kick.soldiers[i];
        // A soldier passed over here enters none of the frame's tables, so lookups for it find
        // nothing once this frame is current.
        if (s.input == nullptr || (s.input->flags & kFkGeneratePosition) == 0) continue;
        const int32_t key = FightKnowledge_SoldierKey(s.id);
        if (SortedIntMap::Find(f->soldiers, key) >= 0) {
            // Two soldiers with one key would break the joins: the later one sits this frame out.
            tb::DebugPrintf(
                "FightKnowledge: soldier %016llx shares its key %d with another; skipped this frame\n",
                static_cast<unsigned long long>(s.id), key);
            continue;
        }
        if (void* v = SortedIntMap::Insert(f->soldiers, key)) std::memcpy(v, &s.id, sizeof s.id);
    }
    // Measured after the random state and the soldier table are already taken, though AreaNeed
    // counts both again, so the estimate errs on the high side.
    const size_t room = f->stack.capacity - uint32_t(f->stack.offset);
    int32_t zones = 0, admitted = 0;
    for (; admitted < f->soldiers->count; ++admitted) {
        const uint64_t id = *static_cast<const uint64_t*>(SortedIntMap::ValueAt(f->soldiers, admitted));
        int32_t z = 0;
        for (int32_t i = 0; i < offered; ++i)
            if (kick.soldiers[i].id == id) z = std::clamp(kick.soldiers[i].input->zoneCount, 0, kFightZones);
        // Stops at the first soldier that does not fit, without trying later ones that need fewer
        // zones. As the table is sorted, those left out are the ones with the highest keys, not
        // the last offered.
        if (FightKnowledge_AreaNeed(admitted + 1, zones + z, gridCells) > room) break;
        zones += z;
    }
    if (admitted < f->soldiers->count)
        tb::DebugPrintf("FightKnowledge: room for %d of %d soldiers this frame\n", admitted,
                        f->soldiers->count);
    // Lowering the count cuts off the tail of the sorted table; the keys that remain are still in
    // order and searchable.
    f->soldiers->count = admitted;
    f->admitted = admitted;
}

const FightKnowledgeSoldier* SoldierOf(const FightKnowledgeKick& kick, uint64_t id) {
    for (int32_t i = 0; i < kick.soldierCount; ++i)
        if (kick.soldiers[i].id == id) return &kick.soldiers[i];
    return nullptr;
}

// Fills four tables that share the soldier table's keys, so a soldier's input, flags, sight query
// and position can be joined by key. Everything needed is copied out of the kick, because the job
// is handed only the frame.
void GatherSoldiers(FightKnowledgeFrame* f, const FightKnowledgeKick& kick) {
    const int32_t n = f->soldiers->count;
    f->inputs = FightKnowledge_NewMap(f, sizeof(FightKnowledgeInput), n);
    f->flags = FightKnowledge_NewMap(f, 2, n);
    f->sightQueries = FightKnowledge_NewMap(f, sizeof(FkSightQueryRecord), n);
    f->positions = FightKnowledge_NewMap(f, sizeof(FkPositionRecord), n);
    // One test covers all four tables: after a failed allocation the later ones fail as well.
    if (f->overflow != 0) return;
    const float s = f->settings.CellSize;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t key = SortedIntMap::KeyAt(f->soldiers, i);
        const uint64_t id = *static_cast<const uint64_t*>(SortedIntMap::ValueAt(f->soldiers, i));
        const FightKnowledgeSoldier* soldier = SoldierOf(kick, id);
        if (soldier == nullptr) continue;
        auto* input = static_cast<FightKnowledgeInput*>(SortedIntMap::Insert(f->inputs, key));
        FightKnowledge_PrepareInput(input, *soldier->input, s);

        auto* flags = static_cast<uint8_t*>(SortedIntMap::Insert(f->flags, key));
        flags[0] = soldier->notWaiting != 0 ? 1 : 0;
        // The second flag is set only along with the first, so a waiting soldier never has its
        // obstruction ignored.
        flags[1] = flags[0] != 0 && soldier->obstructionIgnored != 0 ? 1 : 0;

        auto* sight = static_cast<FkSightQueryRecord*>(SortedIntMap::Insert(f->sightQueries, key));
        // Kick clears just the frame's header, so the table area still holds bytes of an older
        // frame until they are overwritten.
        std::memset(sight, 0, sizeof *sight);
        sight->targetId = soldier->targetId;
        sight->targetHead = soldier->targetId != 0 ? soldier->targetHead : Vec4_Zero();
        sight->ignore = soldier->self;
        sight->head = soldier->head;

        auto* position = static_cast<FkPositionRecord*>(SortedIntMap::Insert(f->positions, key));
        std::memset(position, 0, sizeof *position);
        position->position = soldier->position;
        position->cellKey = HexGrid_KeyFromPoint(soldier->position, s);
        // The quadrant is assigned first and masked to its own bits; the flags are then added with
        // OR, so this line has to come before them.
        position->flags = uint8_t(Quadrant_Of(f->focusPosition, soldier->position) & kFkQuadrantMask);
        if (soldier->companion != 0) position->flags |= kFkCompanion;
        if (flags[0] != 0) position->flags |= kFkNotWaiting;
        if (soldier->reseed != 0) position->flags |= kFkReseed;
    }
}

struct RefreshOrder {
    int32_t key;
    uint32_t frame;
    uint8_t pending;
};

// Picks which cells of the previous grid to refresh this frame, up to the budget, and carries the
// state of every cell forward. Without a previous grid the tables are made empty and nothing is
// scheduled.
void ScheduleRefresh(FightKnowledgeFrame* f) {
    const FightKnowledgeFrame* p = f->previous;
    const SortedIntMap* grid = p != nullptr ? p->grid : nullptr;
    const int32_t n = grid != nullptr ? grid->count : 0;
    // Limited to the number of cells, since the loop below takes the first budget entries of
    // order.
    const int32_t budget = std::clamp(f->settings.RefreshBudget, 0, std::max(n, 0));
    f->refreshState = FightKnowledge_NewMap(f, sizeof(FkRefreshState), n);
    f->refreshList = FightKnowledge_NewSet(f, std::max(budget, 1));
    if (f->overflow != 0 || n == 0) return;
    // Taken after the two tables are allocated, so restoring it frees the sort scratch alone and
    // keeps them.
    FrameStackBookmark mark = FrameStackBookmark_Take(&f->stack);
    auto* order = static_cast<RefreshOrder*>(FightKnowledge_Alloc(f, sizeof(RefreshOrder) * size_t(n), 8));
    if (order == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t key = SortedIntMap::KeyAt(grid, i);
        // A cell with no earlier state counts as pending since frame 0, which puts it ahead of all
        // cells already refreshed.
        FkRefreshState state{0, 1};
        const int32_t at = p->refreshState != nullptr ? SortedIntMap::Find(p->refreshState, key) : -1;
        if (at >= 0) std::memcpy(&state, SortedIntMap::ValueAt(p->refreshState, at), sizeof state);
        // The frame is compared as unsigned, so 0x80000000 still sorts after 0x7FFFFFFF although
        // it is stored as a signed number.
        order[i] = {key, uint32_t(state.frame), state.pending};
        auto* slot = static_cast<FkRefreshState*>(SortedIntMap::Insert(f->refreshState, key));
        *slot = state;
    }
    // Pending first, then the oldest; equal cells by key so that runs repeat.
    std::stable_sort(order, order + n, [](const RefreshOrder& a, const RefreshOrder& b) {
        if (a.pending != b.pending) return a.pending > b.pending;
        return a.frame < b.frame;
    });
    for (int32_t i = 0; i < budget; ++i) {
        SortedIntSet::Insert(f->refreshList, order[i].key);
        auto* state = static_cast<FkRefreshState*>(
            SortedIntMap::ValueAt(f->refreshState, SortedIntMap::Find(f->refreshState, order[i].key)));
        // Stamping the chosen cells sends them to the back of the queue. With 100 cells, none
        // pending, and a budget of 10, each has its turn once in ten frames.
        state->frame = int32_t(f->frameNumber);
        state->pending = 0;
    }
    FrameStackBookmark_Restore(&mark);
}

void RunJob(tb::Scheduler::JobParams*, uint64_t frame, uint64_t) {
    FightKnowledge_Run(reinterpret_cast<FightKnowledgeFrame*>(frame));
}

} // namespace

FightKnowledge::FightKnowledge() {
    uint8_t* base = storage;
    // Rounds up to the next multiple of 64: an address ending in 0x10 moves to one ending in 0x40.
    // The storage therefore needs up to 63 bytes beyond the two buffers.
    base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + 63) & ~uintptr_t{63});
    buffers[0] = base;
    buffers[1] = base + kFightKnowledgeBufferBytes;
    // Zeroed headers read as neither kicked nor valid, so the first Kick waits for nothing and
    // lookups answer nothing until a frame has been swapped in.
    std::memset(buffers[0], 0, kFightKnowledgeBufferBytes);
    std::memset(buffers[1], 0, kFightKnowledgeBufferBytes);
    bufferSize = int32_t(kFightKnowledgeBufferBytes);
    current = 0;
}

void FightKnowledge_SetNearestPoint(FightKnowledgeNearestFn fn) {
    g_nearest = fn;
}
void FightKnowledge_SetPathQuery(FightKnowledgePathFn fn) {
    g_path = fn;
}

bool FightKnowledge_PathReaches(const NavMeshLocation& from, const NavMeshLocation& focus,
                                const wypNavQueryFilter& filter) {
    NavMeshLocation corners[16];
    // A search may return corners that stop short of the goal, so a path counts only when its last
    // corner lies in the focus polygon. The range test keeps the index inside the array for an
    // empty or failed result.
    auto reaches = [&](int32_t n) { return n > 0 && n <= 16 && corners[n - 1].polygon == focus.polygon; };
    if (g_path != nullptr) return reaches(g_path(from, focus, filter, corners, 16));
    // The search within one mesh is tried only when both ends share a graph; if it does not
    // arrive, the general search still gets its chance.
    if (from.graph == focus.graph && reaches(wypNav_FindPathOnMesh(from, focus, filter, corners, 16)))
        return true;
    return reaches(wypNav_FindPath(from, focus, filter, corners, 16, nullptr));
}

NavMeshLocation FightKnowledge_NearestPoint(Vec4 at, Vec4 halfExtents, const wypNavQueryFilter& filter) {
    if (g_nearest != nullptr) return g_nearest(at, halfExtents, filter);
    wypNavQuery query;
    return query.FindNearestPoint(at, halfExtents, filter);
}

// Folds a 64-bit id into a non-negative 31-bit key. Different ids can collide: any id whose two
// halves are equal gives 0, as 0x0000000100000001 and 0x0000000200000002 do. Code that looks up by
// key therefore compares the full id too.
int32_t FightKnowledge_SoldierKey(uint64_t id) {
    const uint32_t lo = uint32_t(id) * 0x9E3779B1u, hi = uint32_t(id >> 32) * 0x9E3779B1u;
    return int32_t((lo ^ hi) & 0x7FFFFFFFu);
}
int32_t FightKnowledge_CellKey(int32_t r, int32_t q) {
    return int32_t(HexGrid_CellKey(0, HexCell{r, q}));
}
// Cells in a hexagon of n rings, counting the centre as the first: ring k adds 6 * (k - 1) cells,
// so n = 2 gives 7 and n = 3 gives 19.
int32_t FightKnowledge_CellCount(int32_t n) {
    return n <= 0 ? 0 : n == 1 ? 1 : 3 * n * (n - 1) + 1;
}

// Checks for room before taking memory from the frame's stack. The first request that does not fit
// sets overflow, and from then on every request answers null, so callers may make several and test
// once.
void* FightKnowledge_Alloc(FightKnowledgeFrame* f, size_t size, uint32_t alignment) {
    if (f->overflow != 0) return nullptr;
    // Rounds the absolute address, not the offset. With a base of 4096, an offset of 70 and an
    // alignment of 64, the block starts at 4224, which is offset 128, so the padding counts
    // against the capacity too.
    const uint64_t at =
        (f->stack.base + uint32_t(f->stack.offset) + alignment - 1) & ~(uint64_t(alignment) - 1);
    // The size is tested by itself first, so the sum in the second test cannot wrap.
    if (size > f->stack.capacity || at + size - f->stack.base > f->stack.capacity) {
        f->overflow = 1;
        tb::DebugPrintf(
            "FightKnowledge: the frame's %u-byte area is full (%d soldiers); the frame is dropped\n",
            f->stack.capacity, f->admitted);
        return nullptr;
    }
    return FrameStack_Alloc(&f->stack, uint32_t(size), alignment);
}
// The block has room for at least one entry even when the capacity is 0, so an empty table is
// still a real one and null always means overflow.
SortedIntMap* FightKnowledge_NewMap(FightKnowledgeFrame* f, uint32_t valueSize, int32_t capacity) {
    capacity = std::max(capacity, 0);
    void* block = FightKnowledge_Alloc(f, SortedIntMap_BlockSize(valueSize, std::max(capacity, 1)), 64);
    return block != nullptr ? SortedIntMap::Init(block, valueSize, capacity) : nullptr;
}
SortedIntSet* FightKnowledge_NewSet(FightKnowledgeFrame* f, int32_t capacity) {
    capacity = std::max(capacity, 0);
    void* block = FightKnowledge_Alloc(f, SortedIntSet_BlockSize(std::max(capacity, 1)), 64);
    return block != nullptr ? SortedIntSet::Init(block, capacity) : nullptr;
}

// An upper estimate of the bytes one frame takes, to be kept in step with the tables the frame
// allocates: a new table for each soldier, zone or cell needs its term here, or admission promises
// room that is not there.
size_t FightKnowledge_AreaNeed(int32_t soldiers, int32_t zones, int32_t gridCells) {
    size_t need = sizeof(RanmarState) + 64;
    need += MapNeed(sizeof(uint64_t), soldiers) + MapNeed(sizeof(FightKnowledgeInput), soldiers) +
            MapNeed(2, soldiers) + MapNeed(sizeof(FkSightQueryRecord), soldiers) +
            MapNeed(sizeof(FkPositionRecord), soldiers) + MapNeed(sizeof(FkZoneResults), soldiers) +
            MapNeed(sizeof(FkFightPosition), soldiers) + MapNeed(sizeof(FkSightRecord), soldiers) +
            MapNeed(sizeof(FightKnowledgeEntry), soldiers);
    need += size_t(std::max(zones, 0)) * SetNeed(gridCells);
    // The grid's tables, the refresh list and the scratch of the grid build and the schedule.
    need += MapNeed(sizeof(FkGridRecord), gridCells) + MapNeed(sizeof(FkRefreshState), gridCells) +
            MapNeed(sizeof(FkCellRecord), gridCells) + MapNeed(sizeof(FkReachRecord), gridCells) +
            SetNeed(gridCells) + size_t(gridCells) * 16 + kTableSlack;
    return need;
}

// Copies one soldier's input and makes it fit for the solver. Counts are clamped first because
// they bound the loops below. In each record the values are cleaned before the position is snapped
// and the direction flattened, as both calculate with them.
void FightKnowledge_PrepareInput(FightKnowledgeInput* out, const FightKnowledgeInput& in, float cellSize) {
    *out = in;
    out->zoneCount = std::clamp(out->zoneCount, 0, kFightZones);
    out->separationCount = std::clamp(out->separationCount, 0, kFightSeparations);
    out->mass = Sane(out->mass, 1.0f);
    for (int32_t z = 0; z < out->zoneCount; ++z) {
        FightZone& zone = out->zones[z];
        zone.constraintCount = std::clamp(zone.constraintCount, 0, kFightConstraints);
        zone.minimumAvailableRadius = Sane(zone.minimumAvailableRadius, 0.0f);
        zone.heightWeightModifier = Sane(zone.heightWeightModifier, 2.0f);
        for (int32_t c = 0; c < zone.constraintCount; ++c) {
            FightConstraint& k = zone.constraints[c];
            SanePoint(k.position);
            SaneForward(k.forward);
            k.min = Sane(k.min, 0.0f);
            k.max = Sane(k.max, 0.0f);
            SnapToCell(k.position, cellSize);
            FlatUnit(k.forward);
        }
    }
    for (int32_t e = 0; e < out->separationCount; ++e) {
        SeparationValue& v = out->separations[e];
        SanePoint(v.position);
        SaneForward(v.forward);
        v.value = Sane(v.value, 0.0f);
        SnapToCell(v.position, cellSize);
        FlatUnit(v.forward);
    }
}

// Starts the next frame. False means the holder or the fight system is null and nothing was
// touched; true means a frame was started, which may still overflow, as WaitAndSwap finds out. The
// frame gets its own copies of the filter, tuning and soldier data.
bool FightKnowledge_Kick(FightKnowledge* holder, const FightKnowledgeKick& kick) {
    if (holder == nullptr || kick.fightSystem == nullptr) return false;
    goAINavFilter source;
    if (kick.filter != nullptr)
        source = *kick.filter;
    else
        DefaultFilter(&source);
    const NavMeshLocation focusNav =
        FightKnowledge_NearestPoint(kick.focusPosition, Vec4_Set(10, 10, 10, 0), NavFilterOf(source));

    // A frame kicked but never waited for may still be running: it ends before its buffer is reused.
    FightKnowledgeFrame* stale = FightKnowledge_GetNext(holder);
    if (stale->kicked != 0 && stale->ranInline == 0 && stale->groupPointer != nullptr)
        stale->group.Wait(true);
    uint8_t* buffer = holder->buffers[(holder->current + 1) & 1];
    // Clears the old frame's flags and table pointers, so this must follow the wait above: a job
    // still running would lose them midway.
    std::memset(buffer, 0, kFightKnowledgeHeaderBytes);
    auto* f = new (buffer) FightKnowledgeFrame;
    FrameStack_Init(&f->stack, buffer + kFightKnowledgeHeaderBytes,
                    uint32_t(holder->bufferSize) - kFightKnowledgeHeaderBytes);
    f->stackPointer = &f->stack;
    f->settings = kFightKnowledgeSettings;
    std::memcpy(f->tuning, kick.tuning, sizeof f->tuning);
    f->focusPosition = kick.focusPosition;
    f->focusNav = focusNav;
    f->filter = source;
    f->dt = kick.dt;
    f->frameNumber = kick.frameNumber;
    f->castRay = kick.castRay;
    FightKnowledgeFrame* current = FrameAt(holder->buffers[holder->current & 1]);
    // Only a frame that was swapped in is used as history. It lies in the other buffer, which
    // nothing here writes, so the job can read it while lookups do the same.
    f->previous = current->valid != 0 ? current : nullptr;

    // The job draws from a stream of its own: the program-wide generator is the main thread's.
    f->random = static_cast<RanmarState*>(FightKnowledge_Alloc(f, sizeof(RanmarState), 64));
    // One draw from the main generator seeds the frame's own, so the results follow from that draw
    // and do not depend on when the job runs.
    if (f->random != nullptr) Ranmar_SeedFromInt(f->random, uint32_t(Ranmar_Uniform() * 16777216.0f));
    BuildSoldierTable(f, kick, FightKnowledge_CellCount(f->settings.GridRadius));
    if (f->soldiers != nullptr) GatherSoldiers(f, kick);
    ScheduleRefresh(f);

    f->kicked = 1;
    if (!Scheduler_IsRunning() || FrameRegion_Current() == nullptr) {
        // No workers: the frame is computed here and waited for at once.
        f->ranInline = 1;
        FightKnowledge_Run(f);
        return true;
    }
    JobGroup_Construct(&f->group, JobGroup_FrameMemory(), 0, 1, 1, false, "Job counter");
    f->groupPointer = &f->group;
    uint64_t entry;
    JobEntry_Make(&entry, &RunJob, 0);
    // A negative answer means the job was not queued. The work is then done here, so the caller
    // sees a finished frame either way.
    if (f->group.AppendJob(entry, reinterpret_cast<uint64_t>(f), 0, nullptr) < 0) {
        f->ranInline = 1;
        FightKnowledge_Run(f);
        return true;
    }
    f->group.Kick();
    return true;
}

// Call it once for each Kick, before reading the new results. Without a kicked frame it does
// nothing, so a second call cannot swap back to the older buffer.
void FightKnowledge_WaitAndSwap(FightKnowledge* holder) {
    FightKnowledgeFrame* next = FightKnowledge_GetNext(holder);
    if (next->kicked == 0) return;
    if (next->ranInline == 0 && next->groupPointer != nullptr) next->group.Wait(true);
    next->kicked = 0;
    if (next->overflow != 0) return; // the last completed frame stays readable
    FightKnowledge_MarkNextValid(holder);
}

// The frame is marked before the index flips, since GetNext works from that index; the other way
// round, the older frame would get the mark.
void FightKnowledge_MarkNextValid(FightKnowledge* holder) {
    FightKnowledge_GetNext(holder)->valid = 1;
    holder->current = (holder->current + 1) & 1;
}

FightKnowledgeFrame* FightKnowledge_GetCurrent(FightKnowledge* holder) {
    return FrameAt(holder->buffers[holder->current & 1]);
}
FightKnowledgeFrame* FightKnowledge_GetNext(FightKnowledge* holder) {
    return FrameAt(holder->buffers[(holder->current + 1) & 1]);
}
// Null until the first successful swap. Later a dropped frame leaves the index alone, so the
// answer is then the last completed frame, which may be several frames old.
const FightKnowledgeFrame* FightKnowledge_GetCurrentIfValid(const FightKnowledge* holder) {
    const FightKnowledgeFrame* f = FrameAt(static_cast<const uint8_t*>(holder->buffers[holder->current & 1]));
    return f->valid != 0 ? f : nullptr;
}

namespace {
// Goes through the soldier table first to confirm the full id, then finds the same key in the
// wanted table. The answer is an index into that table, or -1 when there is no frame, table or
// matching soldier.
int32_t IndexOf(const FightKnowledgeFrame* f, const SortedIntMap* table, uint64_t id) {
    if (f == nullptr || table == nullptr || f->soldiers == nullptr) return -1;
    const int32_t key = FightKnowledge_SoldierKey(id);
    const int32_t s = SortedIntMap::Find(f->soldiers, key);
    // A soldier skipped for sharing its key must not read the other's record.
    if (s < 0 || *static_cast<const uint64_t*>(SortedIntMap::ValueAt(f->soldiers, s)) != id) return -1;
    return SortedIntMap::Find(table, key);
}
} // namespace

// The pointer leads into the current buffer. It goes stale at the first Kick after the next swap,
// which reuses that buffer, so it should not be kept across frames.
const FightKnowledgeEntry* FightKnowledge_Find(const FightKnowledge* holder, uint64_t id) {
    const FightKnowledgeFrame* f = holder != nullptr ? FightKnowledge_GetCurrentIfValid(holder) : nullptr;
    const int32_t at = IndexOf(f, f != nullptr ? f->entries : nullptr, id);
    return at >= 0 ? static_cast<const FightKnowledgeEntry*>(SortedIntMap::ValueAt(f->entries, at)) : nullptr;
}

// An unknown soldier gives the origin, which looks the same as a soldier standing there. Callers
// that must tell them apart can ask FightKnowledge_Find first.
Vec4 FightKnowledge_GetSoldierPosition(const FightKnowledge* holder, uint64_t id) {
    const FightKnowledgeFrame* f = holder != nullptr ? FightKnowledge_GetCurrentIfValid(holder) : nullptr;
    const int32_t at = IndexOf(f, f != nullptr ? f->positions : nullptr, id);
    if (at < 0) return Vec4_Set(0, 0, 0, 1);
    return static_cast<const FkPositionRecord*>(SortedIntMap::ValueAt(f->positions, at))->position;
}

// The whole computation of a frame, as a fixed sequence of stages on the job's thread or, without
// workers, inside Kick. It works on the frame passed in and takes nothing from the holder.
void FightKnowledge_Run(FightKnowledgeFrame* f) {
    if (f->overflow != 0 || f->soldiers == nullptr) {
        // Also set when only the soldier table is absent, so that WaitAndSwap does not make a
        // frame without results current.
        f->overflow = 1;
        return;
    }
    // Paths: no flying polygons, no off-mesh connections.
    wypNavQueryFilter path(0x8057, f->filter.excludeFlags, 0, 0x00FE);
    FightKnowledge_BuildGrid(f);
    FightKnowledge_ProjectCells(f);
    FightKnowledge_TestReachability(f, path);
    FightKnowledge_EvaluateZones(f);
    FightKnowledge_ResolvePositions(f);
    FightKnowledge_CheckLineOfSight(f);
    FightKnowledge_Publish(f);
}

// A fingerprint for comparing the results of two runs. Each byte is mixed by the FNV-1a step, xor
// and then multiply, so the order of tables and entries counts as well as their contents.
uint64_t FightKnowledge_OutputHash(const FightKnowledgeFrame* f) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    for (const SortedIntMap* t : {f->entries, f->fightPositions, f->cells, f->reach}) {
        if (t == nullptr) continue;
        // The count goes in ahead of the keys and values, so entries that move from one table to
        // the next change the hash. Just the used entries are read, since the spare capacity may
        // hold leftover bytes.
        mix(&t->count, sizeof t->count);
        mix(t->keys, sizeof(int32_t) * size_t(t->count));
        if (t == f->cells) {
            // The graph pointer is an address: hash the position and polygon only.
            for (int32_t i = 0; i < t->count; ++i) mix(SortedIntMap::ValueAt(t, i), 24);
        } else {
            mix(t->values, size_t(t->valueSize) * size_t(t->count));
        }
    }
    return h;
}
