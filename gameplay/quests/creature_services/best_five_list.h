// The five best-scored candidates of a ranking (the lowest scores win), kept in a fixed array by
// whoever ranks: the theater-of-operations job ranks its tiles with one. Entries 0 .. count - 1 are
// in descending score, the worst kept first and the best last, so the winner is entry count - 1.
// An insertion is a binary search and one block move. The list belongs to one job: no locks.
//
//   BestFiveList best;                       // cleared again when the job's scope ends
//   for (tile ...) best.Insert(tile.id, tile.score);
//   if (best.count > 0) Use(best.entries[best.count - 1].id);
#pragma once

#include <cstdint>
#include <cstring>

struct BestFiveEntry {
    int32_t id;
    float score;
};

class BestFiveList {
public:
    static constexpr int32_t kCapacity = 5;

    BestFiveList() = default;
    /// The owner's scope ending (also by unwinding) clears the list.
    ~BestFiveList() { Clear(); }
    BestFiveList(const BestFiveList&) = default;
    BestFiveList& operator=(const BestFiveList&) = default;

    /// Offers a candidate. A score equal to kept ones ranks after them (toward the best end); a
    /// full list ignores a score at or above its worst. A score that ranks nowhere (NaN) is ignored
    /// by a full list and kept worst by one that has room.
    void Insert(int32_t id, float score) {
        if (count >= kCapacity) {
            if (score >= entries[0].score) return;
            const int32_t p = Position(score, kCapacity);
            // p = 0 would be a score above the worst after all (NaN); it has no place.
            if (p == 0) return;
            std::memmove(&entries[0], &entries[1], sizeof(BestFiveEntry) * static_cast<size_t>(p - 1));
            entries[p - 1] = {id, score};
            return;
        }
        const int32_t p = count > 0 ? Position(score, count) : 0;
        std::memmove(&entries[p + 1], &entries[p], sizeof(BestFiveEntry) * static_cast<size_t>(count - p));
        entries[p] = {id, score};
        ++count;
    }
    /// Zeroes the kept entries; count 0.
    void Clear() {
        std::memset(entries, 0, sizeof entries);
        count = 0;
    }

    BestFiveEntry entries[kCapacity] = {};
    int32_t count = 0;

private:
    // The number of the first n entries whose score is at or above the given one.
    int32_t Position(float score, int32_t n) const {
        int32_t low = 0, high = n;
        while (low < high) {
            const int32_t middle = (low + high) / 2;
            if (entries[middle].score >= score)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }
};

/// Clears a list held outside a scope when the scope ends, normally or by unwinding.
class BestFiveListScope {
public:
    explicit BestFiveListScope(BestFiveList& list) : list_(list) {}
    ~BestFiveListScope() { list_.Clear(); }
    BestFiveListScope(const BestFiveListScope&) = delete;
    BestFiveListScope& operator=(const BestFiveListScope&) = delete;

private:
    BestFiveList& list_;
};
