// Short numeric handles for sound clients: base + slot in a fixed table. Clearing the table
// moves the base on by its size, so a handle taken before the clear resolves to nothing.
//
//   uint16_t id = RegionTable().Add(region);   // 0xFFFF: the table is full
//   auto* same = RegionTable().Get(id);        // null once the slot is freed or cleared
#pragma once

#include <cstdint>

namespace sound {

constexpr uint16_t kNoHandle = 0xFFFF;

template <class T, int16_t N> class HandleSlots {
public:
    static constexpr int16_t kSize = N;

    /// The client's handle; a client not yet listed takes the first free slot.
    uint16_t Add(T* client) {
        if (client == nullptr) return kNoHandle;
        int32_t free = -1;
        for (int32_t i = 0; i < N; ++i) {
            if (slots_[i] == client) return static_cast<uint16_t>(base_ + i);
            if (free < 0 && slots_[i] == nullptr) free = i;
        }
        if (free < 0) return kNoHandle;
        slots_[free] = client;
        ++count_;
        return static_cast<uint16_t>(base_ + free);
    }
    /// Null for -1, 0xFFFF, a free slot or a handle outside [base, base + size).
    T* Get(int32_t handle) const {
        if (handle < base_ || handle >= base_ + N) return nullptr;
        return slots_[handle - base_];
    }
    /// Frees the client's slot; its index, or -1 when it was not listed.
    int32_t Remove(const T* client) {
        for (int32_t i = 0; i < N; ++i) {
            if (slots_[i] == client && client != nullptr) {
                slots_[i] = nullptr;
                --count_;
                return i;
            }
        }
        return -1;
    }
    void Clear() {
        for (auto& slot : slots_) slot = nullptr;
        count_ = 0;
        base_ = base_ + N > 32000 ? N : static_cast<int16_t>(base_ + N);
    }
    int16_t Base() const { return base_; }
    bool Holds(const void* client) const {
        for (const auto* slot : slots_)
            if (slot != nullptr && slot == client) return true;
        return false;
    }
    /// Asked by every emitter's update: a count, not a walk of the slots.
    bool Empty() const { return count_ == 0; }

private:
    T* slots_[N] = {};
    int32_t count_ = 0;
    int16_t base_ = N;
};

/// The live clients of one kind, so that a cleared table can list them again under new
/// handles. Clients link themselves in at construction and out at destruction (game thread).
template <class T> struct LiveClients {
    static T*& First() {
        static T* first = nullptr;
        return first;
    }
    static void Link(T* client) {
        client->liveNext = First();
        client->livePrev = nullptr;
        if (First() != nullptr) First()->livePrev = client;
        First() = client;
    }
    static void Unlink(T* client) {
        if (client->livePrev != nullptr) client->livePrev->liveNext = client->liveNext;
        if (client->liveNext != nullptr) client->liveNext->livePrev = client->livePrev;
        if (First() == client) First() = client->liveNext;
        client->liveNext = client->livePrev = nullptr;
    }
    /// After a clear: every live client takes a handle of the new base.
    template <class Table> static void Relist(Table& table) {
        for (T* c = First(); c != nullptr; c = c->liveNext) c->handle = table.Add(c);
    }
};

namespace wwise {
class WwiseRegionClient;
class WwiseGraph;
class WwisePortal;
} // namespace wwise

/// The program-wide tables: regions (128), graphs (32), portals (256).
using RegionSlots = HandleSlots<wwise::WwiseRegionClient, 128>;
using GraphSlots = HandleSlots<wwise::WwiseGraph, 32>;
using PortalSlots = HandleSlots<wwise::WwisePortal, 256>;
RegionSlots& RegionTable();
/// The region client `record` is, when the region table lists it; else null. Unknown
/// registry values are told apart by address, never read.
wwise::WwiseRegionClient* RegionClientOf(const void* record);
GraphSlots& GraphTable();
PortalSlots& PortalTable();

} // namespace sound
