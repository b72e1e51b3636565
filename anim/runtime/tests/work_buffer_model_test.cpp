// Random sequences of allocations, frees, runs and merges against a plain model of the buffer's
// rules (scans everywhere, no shortcuts): after every step both halves of the index, both ends
// and the free list must agree with it. The buffer answers its common cases without scans; this
// is where those answers meet the slow ones.
#include "anim/runtime/work_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace CorvelAnim;

constexpr uint64_t kTop = kWorkBufferBytes;
// Stands for a null result; 0 cannot, since it is the offset of the first low block.
constexpr int64_t kFails = -1;

struct Rec {
    uint64_t offset, size, first, count, instance, kind;
    uint64_t End() const { return offset + size; }
};

// Both halves in ascending address order.
struct Model {
    std::vector<Rec> low, high;
    // lowEnd never passes highStart. While a half holds blocks, lowEnd is the end of the last low
    // one and highStart the offset of the first high one.
    uint64_t lowEnd = 0, highStart = kTop;

    // 17 gives 32 and 0 stays 0. Counts near the top of the type wrap to 0, which is why the
    // single allocations also test the raw count against kTop.
    static uint64_t Round(uint64_t bytes) { return (bytes + 15) & ~uint64_t(15); }
    bool Full() const { return low.size() + high.size() >= kWorkBufferRecords; }

    int64_t Low(uint64_t bytes, uint64_t kind, uint64_t first, uint64_t count) {
        const uint64_t size = Round(bytes);
        if (bytes > kTop || highStart - lowEnd < size || Full()) return kFails;
        low.push_back({lowEnd, size, first, count, 0, kind});
        lowEnd += size;
        return int64_t(low.back().offset);
    }
    int64_t High(uint64_t bytes, uint64_t kind, uint64_t count) {
        const uint64_t size = Round(bytes);
        if (bytes > kTop || highStart - lowEnd < size || Full()) return kFails;
        highStart -= size;
        high.insert(high.begin(), {highStart, size, 0, count, 0, kind});
        return int64_t(highStart);
    }
    // Where a placed block goes in `half`, or -1 when it overlaps.
    static int64_t Slot(const std::vector<Rec>& half, uint64_t o, uint64_t size) {
        size_t at = 0;
        // Ranges are half open, so blocks that touch do not overlap. With blocks 16..48 and
        // 64..96, 16 bytes at 48 pass the first, stop at the second and get slot 1; at 40 they
        // meet the first and get -1.
        for (; at < half.size(); ++at) {
            if (half[at].offset >= o + size) break;
            if (half[at].End() > o) return -1;
        }
        return int64_t(at);
    }
    int64_t LowAt(uint64_t o, uint64_t bytes, uint64_t first, uint64_t count) {
        const uint64_t size = Round(bytes);
        // Testing o first keeps highStart - o from wrapping.
        if (o > highStart || bytes > kTop || size > highStart - o || Full()) return kFails;
        const Rec r{o, size, first, count, 0, 0};
        if (o >= lowEnd) {
            low.push_back(r);
            lowEnd = o + size;
            return int64_t(o);
        }
        // lowEnd stays: the last low block ends there, beyond o, so a block that fits must stop at
        // or before one already in the list.
        const int64_t at = Slot(low, o, size);
        if (at < 0) return kFails;
        low.insert(low.begin() + at, r);
        return int64_t(o);
    }
    int64_t HighAt(uint64_t o, uint64_t bytes, uint64_t kind, uint64_t first, uint64_t count,
                   uint64_t instance) {
        const uint64_t size = Round(bytes);
        // The room is measured to kTop, not highStart, because a placed block may also go into a
        // gap between high blocks.
        if (o < lowEnd || o > kTop || bytes > kTop || size > kTop - o || Full()) return kFails;
        const Rec r{o, size, first, count, instance, kind};
        if (o + size <= highStart) {
            high.insert(high.begin(), r);
            highStart = o;
            return int64_t(o);
        }
        const int64_t at = Slot(high, o, size);
        if (at < 0) return kFails;
        high.insert(high.begin() + at, r);
        return int64_t(o);
    }
    int64_t Group(bool isLow, const std::vector<WorkBufferGroupRequest>& requests, uint32_t instances) {
        uint64_t total = 0;
        for (const WorkBufferGroupRequest& q : requests) total += Round(q.size);
        total *= instances;
        // Both limits are tested for the whole group before anything changes, so it is placed
        // complete or not at all. Zero instances pass with a total of 0: the start offset comes
        // back and no record is added.
        if (highStart - lowEnd < total ||
            low.size() + high.size() + requests.size() * instances > kWorkBufferRecords)
            return kFails;
        const uint64_t start = isLow ? lowEnd : highStart - total;
        std::vector<Rec> run;
        uint64_t running = start;
        for (uint32_t i = 0; i < instances; ++i) {
            for (const WorkBufferGroupRequest& q : requests) {
                run.push_back({running, Round(q.size), q.first, q.count, i, q.kind});
                running += Round(q.size);
            }
        }
        if (isLow) {
            low.insert(low.end(), run.begin(), run.end());
            lowEnd += total;
        } else {
            high.insert(high.begin(), run.begin(), run.end());
            highStart = start;
        }
        return int64_t(start);
    }
    // The block starting at `o`: its half and position, scanning as the rules say.
    bool Find(uint64_t o, bool* isLow, size_t* at) const {
        // A zero-byte block lying exactly at lowEnd is not found here until a later block raises
        // the end.
        if (o < lowEnd) {
            for (size_t i = 0; i < low.size() && low[i].offset <= o; ++i) {
                if (low[i].offset == o) return *isLow = true, *at = i, true;
            }
        } else if (o >= highStart) {
            // Runs from the top down, so of two high blocks with one offset the later entry wins,
            // where the low scan gives the earlier. Testing i before the decrement lets the loop
            // reach entry 0 without wrapping.
            for (size_t i = high.size(); i-- > 0 && high[i].offset >= o;) {
                if (high[i].offset == o) return *isLow = false, *at = i, true;
            }
        }
        return false;
    }
    bool FreeRun(uint64_t o, uint32_t n) {
        bool isLow = false;
        size_t at = 0;
        if (!Find(o, &isLow, &at) || n == 0) return false;
        std::vector<Rec>& half = isLow ? low : high;
        // In index order the high half runs from lower to higher addresses too.
        if (at + n > half.size()) return false;
        half.erase(half.begin() + at, half.begin() + at + n);
        // Only a run that reached the last low block moves the end, and it drops to the end of the
        // block left below, taking any hole between with it: with 0..32 and 64..96, freeing 64
        // gives 32.
        if (isLow && at == half.size()) lowEnd = at == 0 ? 0 : half[at - 1].End();
        if (!isLow && at == 0) highStart = half.empty() ? kTop : half[0].offset;
        return true;
    }
    uint64_t Coalesce(uint64_t o) {
        bool isLow = false;
        size_t at = 0;
        if (!Find(o, &isLow, &at)) return 0;
        std::vector<Rec>& half = isLow ? low : high;
        // The reference survives the loop because each erase starts behind this element.
        Rec& r = half[at];
        while (at + 1 < half.size()) {
            const Rec& next = half[at + 1];
            // A block with first 4 and count 4 takes in a neighbour only if that one has first 8;
            // count is then 8 and the next must have first 12. Neither end moves, since the merged
            // block keeps its offset and the run's last end.
            if (next.kind != r.kind || next.instance != r.instance || next.offset != r.End() ||
                next.first != r.first + r.count)
                break;
            r.size += next.size;
            r.count += next.count;
            half.erase(half.begin() + at + 1);
        }
        return r.size;
    }
};

// Everything the buffer shows against the model; false (with the reason) at the first mismatch.
testing::AssertionResult Agrees(const WorkBuffer& wb, const Model& m) {
    if (wb.lowEnd != m.lowEnd || wb.highStart != m.highStart)
        return testing::AssertionFailure()
               << "ends " << wb.lowEnd << "/" << wb.highStart << ", model " << m.lowEnd << "/" << m.highStart;
    if (wb.lowCount != m.low.size() || wb.highCount != m.high.size())
        return testing::AssertionFailure() << "counts " << wb.lowCount << "/" << wb.highCount;
    // Low records fill the index from entry 0 and high ones its last highCount entries; what lies
    // between must be null. The count check above keeps the model subscripts in range.
    const uint32_t begin = wb.capacity - wb.highCount;
    for (uint32_t i = 0; i < wb.capacity; ++i) {
        const Rec* want = i < wb.lowCount ? &m.low[i] : i >= begin ? &m.high[i - begin] : nullptr;
        const WorkBufferAllocation* got = wb.index[i];
        if (want == nullptr) {
            if (got != nullptr) return testing::AssertionFailure() << "entry " << i << " not cleared";
            continue;
        }
        if (got == nullptr || got->offset != want->offset || got->size != want->size ||
            got->first != want->first || got->count != want->count || got->instance != want->instance ||
            got->kind != want->kind)
            return testing::AssertionFailure() << "entry " << i << " differs";
    }
    uint32_t onList = 0;
    // The limit stops the walk if the list loops; the sum below is then above capacity and the
    // check fails.
    for (const WorkBufferAllocation* r = wb.freeList; r != nullptr && onList <= wb.capacity; r = r->link)
        ++onList;
    if (onList + wb.lowCount + wb.highCount != wb.capacity)
        return testing::AssertionFailure() << onList << " records on the free list";
    return testing::AssertionSuccess();
}

TEST(WorkBuffer, RandomSequencesFollowTheRules) {
    alignas(16) static uint8_t memory[kWorkBufferBytes];
    alignas(8) static uint8_t records[kWorkBufferRecordAreaBytes];
    // The fixed seed repeats the same steps on each run, so the round and step in a failure
    // message are enough to reach it again.
    std::mt19937 rng(12345);
    const auto pick = [&rng](uint32_t n) { return uint32_t(rng() % n); };
    // Three blocks of 0x9000 bytes fit in the buffer and a fourth does not, so refusals for space
    // come up too.
    const uint64_t sizes[] = {0, 1, 16, 40, 48, 100, 4096, 0x9000};

    for (int round = 0; round < 40; ++round) {
        WorkBuffer wb;
        CorvelAnim_WorkBufferInit(&wb, memory, records);
        Model m;
        const auto at = [&wb](const void* p) {
            return p == nullptr ? kFails : static_cast<const uint8_t*>(p) - wb.base;
        };
        // A live block's offset most of the time, else anything near one.
        const auto someOffset = [&]() -> uint64_t {
            const size_t live = m.low.size() + m.high.size();
            // The live == 0 test must come first, as pick(0) would divide by zero. The fallback
            // covers the lowest 64 steps of 16 bytes or the highest, kTop itself included.
            if (live == 0 || pick(8) == 0) return pick(2) ? 16 * pick(64) : kTop - 16 * pick(64);
            const size_t k = pick(uint32_t(live));
            const Rec& r = k < m.low.size() ? m.low[k] : m.high[k - m.low.size()];
            // One time in ten the offset moves 16 bytes on, which lands inside a longer block or
            // on the start of a neighbour.
            return r.offset + (pick(10) == 0 ? 16 : 0);
        };
        for (int step = 0; step < 300; ++step) {
            const uint64_t bytes = sizes[pick(8)], kind = pick(2), first = 4 * pick(4), count = 4;
            int64_t got = 0, want = 0;
            const uint32_t op = pick(9);
            if (op == 0) {
                got = at(CorvelAnim_WorkBufferAllocLow(&wb, bytes, kind, first, count));
                want = m.Low(bytes, kind, first, count);
            } else if (op == 1) {
                got = at(CorvelAnim_WorkBufferAllocHigh(&wb, bytes, kind, count));
                want = m.High(bytes, kind, count);
            } else if (op == 2) {
                const uint64_t o = 16 * pick(256);
                got = at(CorvelAnim_WorkBufferAllocLowAt(&wb, o, bytes, first, count));
                want = m.LowAt(o, bytes, first, count);
            } else if (op == 3) {
                const uint64_t o = kTop - 16 * pick(256), instance = pick(2);
                got = at(CorvelAnim_WorkBufferAllocHighAt(&wb, o, bytes, kind, first, count, instance));
                want = m.HighAt(o, bytes, kind, first, count, instance);
            } else if (op == 4) {
                std::vector<WorkBufferGroupRequest> requests(1 + pick(3));
                for (WorkBufferGroupRequest& q : requests)
                    q = {0, sizes[pick(6)], 4 * pick(3), 4, 0, pick(2)};
                // May be 0, the empty group that succeeds without adding records.
                const uint32_t instances = pick(4);
                const bool isLow = pick(2) == 0;
                const uint32_t r = uint32_t(requests.size());
                got = at(isLow ? CorvelAnim_WorkBufferAllocLowGroup(&wb, requests.data(), r, instances)
                               : CorvelAnim_WorkBufferAllocHighGroup(&wb, requests.data(), r, instances));
                want = m.Group(isLow, requests, instances);
            } else if (op <= 6) {
                const uint64_t o = someOffset();
                got = CorvelAnim_WorkBufferFree(&wb, o);
                want = m.FreeRun(o, 1);
            } else if (op == 7) {
                const uint64_t o = someOffset();
                // May be 0, which must be refused, or more than the half has left from that block
                // on.
                const uint32_t n = pick(5);
                got = CorvelAnim_WorkBufferFreeRun(&wb, o, n);
                want = m.FreeRun(o, n);
            } else {
                const uint64_t o = someOffset();
                // someOffset can give kTop or a little more; the remainder keeps the pointer
                // inside the memory, and the model gets the same value.
                got = int64_t(CorvelAnim_WorkBufferCoalesce(&wb, wb.base + o % kTop));
                want = int64_t(m.Coalesce(o % kTop));
            }
            // Stops at the first difference, since later steps would compare states that have
            // already parted. The full comparison follows refused calls as well, which must leave
            // everything as it was.
            ASSERT_EQ(got, want) << "round " << round << ", step " << step << ", op " << op;
            ASSERT_TRUE(Agrees(wb, m)) << "round " << round << ", step " << step << ", op " << op;
        }
    }
}

} // namespace
