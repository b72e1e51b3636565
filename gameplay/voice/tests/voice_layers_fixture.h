// A layer record "AudioArbitrator" laid out in one block as a package would hold it (entries in
// breadth-first order of their name hashes, real pointers), served through the arbitrator's
// host. Tests.
#pragma once

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/voice/audio_arbitrator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace voicetest {

// One layer to lay out. The constructor hashes the name into the entry's key and each interrupts
// string into that layer's hash list, so the strings are needed only while it runs.
struct LayerSpec {
    const char* name;
    std::vector<const char*> interrupts;
};

// Owns the block that its stored pointers point into. A copy would still point into the first
// object's block, so copying is deleted.
class LayerRecord {
public:
    explicit LayerRecord(const std::vector<LayerSpec>& layers) {
        // Raw hands out bytes without running constructors, so whatever is never set reads as
        // zero.
        std::memset(block_, 0, sizeof block_);
        record_ = New<dc::tArbitrator>();
        std::vector<std::pair<uint64_t, const LayerSpec*>> sorted;
        for (const LayerSpec& layer : layers) sorted.emplace_back(StringHash64NoCase(layer.name), &layer);
        // Pairs order by hash first, which makes the layout independent of the order the caller
        // lists the layers in.
        std::sort(sorted.begin(), sorted.end());
        const auto n = static_cast<uint32_t>(sorted.size());
        // An entry is 16 bytes: the layer pointer at offset 0, the name hash at offset 8.
        auto* entries = static_cast<unsigned char*>(Raw(size_t(n) * 16));
        size_t next = 0;
        Place(entries, sorted, 0, n, &next);
        record_->Layers.Set(entries, n);
    }
    LayerRecord(const LayerRecord&) = delete;
    LayerRecord& operator=(const LayerRecord&) = delete;

    /// Serves this record as "AudioArbitrator" and rebuilds the one arbitrator from it.
    void Install() {
        // The hooks capture nothing and find the record through Current(), so installing a second
        // record replaces the first.
        Current() = this;
        AudioArbitratorHost& host = AudioArbitrator_Host();
        host.findAsset = [](uint64_t hash, int32_t type) -> const void* {
            return hash == StringHash64NoCase(kAudioArbitratorAsset) && type == kAudioArbitratorType &&
                           Current() != nullptr
                       ? Current()->record_
                       : nullptr;
        };
        host.viewOf = [](const void*) {
            return Current() != nullptr ? WadDataView{Current()->block_, Current()->block_ + sizeof block_}
                                        : WadDataView{nullptr, nullptr};
        };
        AudioArbitrator_Get()->Build(StringHash64NoCase(kAudioArbitratorAsset));
    }
    // The hooks stay in place and then answer null and an empty view. Call this before the record
    // is destroyed.
    static void Uninstall() { Current() = nullptr; }

    dc::tArbitrator* record() { return record_; }
    /// The layer record stored at entry i.
    dc::tArbitrator_tArbitratorLayer* LayerAt(uint32_t i) {
        void* layer;
        std::memcpy(&layer, static_cast<unsigned char*>(record_->Layers.Slots()) + size_t(i) * 16,
                    sizeof layer);
        return static_cast<dc::tArbitrator_tArbitratorLayer*>(layer);
    }

private:
    static LayerRecord*& Current() {
        static LayerRecord* current = nullptr;
        return current;
    }
    void* Raw(size_t bytes) {
        // Rounds up to 16: used_ 20 gives 35 & ~15 = 32.
        used_ = (used_ + 15) & ~size_t(15);
        if (used_ + bytes > sizeof block_) std::abort();
        void* at = block_ + used_;
        used_ += bytes;
        return at;
    }
    template <class T> T* New() { return static_cast<T*>(Raw(sizeof(T))); }

    // An in-order walk of the implicit tree hands out the sorted keys.
    void Place(unsigned char* entries, const std::vector<std::pair<uint64_t, const LayerSpec*>>& sorted,
               uint32_t i, uint32_t n, size_t* next) {
        // Children of slot i are 2i+1 and 2i+2. With n = 3 the visit order is 1, 0, 2, so sorted
        // keys a, b, c land in slots as b, a, c.
        if (i >= n) return;
        Place(entries, sorted, 2 * i + 1, n, next);
        const auto& [hash, spec] = sorted[(*next)++];
        auto* layer = New<dc::tArbitrator_tArbitratorLayer>();
        // Reserves at least one slot, so an empty list still has a non-null pointer with count 0.
        auto* names = static_cast<uint64_t*>(Raw(std::max<size_t>(1, spec->interrupts.size()) * 8));
        for (size_t k = 0; k < spec->interrupts.size(); ++k)
            names[k] = StringHash64NoCase(spec->interrupts[k]);
        layer->InterruptLayers.Set(names, static_cast<uint32_t>(spec->interrupts.size()));
        void* pointer = layer;
        std::memcpy(entries + size_t(i) * 16, &pointer, sizeof pointer);
        std::memcpy(entries + size_t(i) * 16 + 8, &hash, sizeof hash);
        Place(entries, sorted, 2 * i + 2, n, next);
    }

    alignas(16) unsigned char block_[16384];
    size_t used_ = 0;
    dc::tArbitrator* record_ = nullptr;
};

} // namespace voicetest
