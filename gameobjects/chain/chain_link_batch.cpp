#include "gameobjects/chain/chain_link_batch.h"

#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"

#include <algorithm>

namespace {

/// The frame that last logged a batch that did not fit (one diagnostic a frame).
std::atomic<uint32_t> g_loggedFrame{UINT32_MAX};

void Rows(const Mat44& m, float out[12]) {
    // Three rows of four: row r holds column r of the upper 3x4 block and the translation's r.
    for (int r = 0; r < 3; ++r) {
        out[4 * r + 0] = Mat44_Get(m, 0, r);
        out[4 * r + 1] = Mat44_Get(m, 1, r);
        out[4 * r + 2] = Mat44_Get(m, 2, r);
        out[4 * r + 3] = Mat44_Get(m, 3, r);
    }
}

} // namespace

bool ChainLinkBatch::Add(uint64_t stateHash, const Mat44& matrix, const Mat44& previous, float value) {
    if (count_ >= kChainBatchCapacity) return false;
    items_[count_] = Item{stateHash, matrix, previous, value};
    order_[count_] = static_cast<int16_t>(count_);
    ++count_;
    return true;
}

void ChainLinkBatch::Params(float value, uint16_t out[2]) {
    out[0] = HalfFromFloat(1.0f);
    out[1] = HalfFromFloat(value);
}

void ChainLinkBatch::SortByState() {
    std::stable_sort(order_, order_ + count_,
                     [this](int16_t a, int16_t b) { return items_[a].stateHash < items_[b].stateHash; });
}

bool ChainLinkBatch::Reserve(const ChainInstanceFrame& frame, int32_t first, int32_t end,
                             ChainLinkGroup* out) {
    const uint32_t n = static_cast<uint32_t>(end - first);
    if (frame.counter == nullptr || frame.records == nullptr) return false;
    // Reserved only when it fits: the counter never passes the limit, whoever else records.
    uint32_t at = frame.counter->load(std::memory_order_relaxed);
    do {
        if (at > frame.limit || n > frame.limit - at) {
            if (g_loggedFrame.exchange(frame.frameNumber) != frame.frameNumber)
                tb::DebugPrintf(
                    "chain links: %u instances needed, the frame's buffer holds %u; the batch is skipped\n",
                    at + n, frame.limit);
            return false;
        }
    } while (!frame.counter->compare_exchange_weak(at, at + n, std::memory_order_relaxed));
    for (uint32_t i = 0; i < n; ++i) {
        const Item& item = items_[order_[first + static_cast<int32_t>(i)]];
        ChainInstanceRecord& record = frame.records[at + i];
        Rows(item.matrix, record.current);
        Rows(item.previous, record.previous);
        Params(item.value, record.params);
        record.pad = 0;
    }
    *out = ChainLinkGroup{items_[order_[first]].stateHash, at, n};
    return true;
}
