// The links of one chain draw call gathered for instancing: grouped by render state, each group's
// instance records reserved from the frame's shared instance counter with one atomic add and
// written there, never past the buffer's limit (a group that does not fit is skipped, with one
// diagnostic a frame naming the total it needed and the limit). The renderer's link sink keeps
// one batch per call. Any thread that records draw lists; the counter is shared.
//
//   ChainLinkBatch batch;
//   batch.Add(stateHash, matrix, previous, value);            // per link
//   batch.Flush(frame, [](const ChainLinkGroup& g) { ... });   // one draw per group
#pragma once

#include "core/math/mat44.h"

#include <atomic>
#include <cstdint>

constexpr int32_t kChainBatchCapacity = 300;
/// Instances the frame's buffer holds (the renderer's configured limit).
constexpr uint32_t kChainInstanceLimit = 81920;

/// One instance as the link shader reads it: the current and the last frame's matrix as three
/// rows of four (the translation in each row's w) and the two half-float parameters.
struct ChainInstanceRecord {
    float current[12];
    float previous[12];
    uint16_t params[2];
    uint32_t pad;
};
static_assert(sizeof(ChainInstanceRecord) == 104);

/// The frame's instance buffer: its records and the counter recorders share.
struct ChainInstanceFrame {
    ChainInstanceRecord* records;
    uint32_t limit;
    std::atomic<uint32_t>* counter;
    uint32_t frameNumber; // one diagnostic per frame
};

/// A written group: its state hash, where its records start and how many there are.
struct ChainLinkGroup {
    uint64_t stateHash;
    uint32_t firstInstance;
    uint32_t count;
};

class ChainLinkBatch {
public:
    /// False (the link is not kept) once 300 links are held.
    bool Add(uint64_t stateHash, const Mat44& matrix, const Mat44& previous, float value);
    /// Sorts by state hash, then per group reserves and writes its records and calls `draw`;
    /// empties the batch. Returns the groups drawn.
    template <class Draw> int32_t Flush(const ChainInstanceFrame& frame, Draw&& draw) {
        int32_t drawn = 0;
        SortByState();
        for (int32_t first = 0; first < count_;) {
            int32_t end = first + 1;
            while (end < count_ && items_[order_[end]].stateHash == items_[order_[first]].stateHash) ++end;
            ChainLinkGroup group{};
            if (Reserve(frame, first, end, &group)) {
                draw(static_cast<const ChainLinkGroup&>(group));
                ++drawn;
            }
            first = end;
        }
        count_ = 0;
        return drawn;
    }
    int32_t Count() const { return count_; }

    /// The two half floats of an instance: 1.0 and the value.
    static void Params(float value, uint16_t out[2]);

private:
    struct Item {
        uint64_t stateHash;
        Mat44 matrix, previous;
        float value;
    };
    void SortByState();
    bool Reserve(const ChainInstanceFrame& frame, int32_t first, int32_t end, ChainLinkGroup* out);

    Item items_[kChainBatchCapacity];
    int16_t order_[kChainBatchCapacity];
    int32_t count_ = 0;
};
