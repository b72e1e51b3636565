/*
 * Keeps a fixed-size list of callback and context pairs, made on first use and guarded by one
 * mutex. Registration changes the list in place, while a run copies it under the lock and calls
 * from the copy. An entry removed during a run can therefore still be called once more, so its
 * context must stay valid until that run returns.
 */
#include "render/ren/draw/ren_custom_draws.h"

#include "core/system/debug_output.h"

#include <mutex>

namespace {

struct CustomDrawEntry {
    renCustomDrawCallback callback;
    void* context;
};

struct CustomDrawsState {
    // Registration runs on the main thread, the calls in the draw-view job.
    std::mutex lock;
    CustomDrawEntry entries[kRenCustomDrawCapacity]{};
    int32_t count = 0;
};

CustomDrawsState& CustomDrawList() {
    static CustomDrawsState list;
    return list;
}

} // namespace

bool renCustomDraws_Add(renCustomDrawCallback callback, void* context) {
    if (callback == nullptr) return false;
    CustomDrawsState& l = CustomDrawList();
    std::lock_guard<std::mutex> hold(l.lock);
    // Checked before the capacity, so registering a listed pair again succeeds even when the list
    // is full.
    for (int32_t i = 0; i < l.count; ++i)
        if (l.entries[i].callback == callback && l.entries[i].context == context) return true;
    if (l.count == kRenCustomDrawCapacity) {
        tb::DebugPrintf("custom draws: all %d entries are taken; the callback is not added\n",
                        kRenCustomDrawCapacity);
        return false;
    }
    l.entries[l.count++] = CustomDrawEntry{callback, context};
    return true;
}

void renCustomDraws_Remove(renCustomDrawCallback callback, void* context) {
    CustomDrawsState& l = CustomDrawList();
    std::lock_guard<std::mutex> hold(l.lock);
    for (int32_t i = 0; i < l.count; ++i)
        if (l.entries[i].callback == callback && l.entries[i].context == context) {
            // Filling the gap changes the call order: removing A from A, B, C leaves C, B.
            l.entries[i] = l.entries[--l.count];
            return;
        }
}

int32_t renCustomDraws_Run(renCustomDrawContext* renderContext) {
    CustomDrawsState& l = CustomDrawList();
    CustomDrawEntry copy[kRenCustomDrawCapacity];
    int32_t count = 0;
    {
        std::lock_guard<std::mutex> hold(l.lock);
        count = l.count;
        for (int32_t i = 0; i < count; ++i) copy[i] = l.entries[i];
    }
    // Called outside the lock: a callback may register or remove entries.
    for (int32_t i = 0; i < count; ++i) copy[i].callback(renderContext, copy[i].context);
    return count;
}

int32_t renCustomDraws_Count() {
    CustomDrawsState& l = CustomDrawList();
    std::lock_guard<std::mutex> hold(l.lock);
    return l.count;
}

void renCustomDraws_Clear() {
    CustomDrawsState& l = CustomDrawList();
    std::lock_guard<std::mutex> hold(l.lock);
    // Entries past the count are never read, so resetting it is enough.
    l.count = 0;
}
