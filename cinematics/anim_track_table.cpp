#include "cinematics/anim_track_table.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"

#include <cstring>

namespace {

AnimTrackTable g_table;

bool IsMarker(uint64_t key) {
    return key == kAnimTrackEmpty || key == kAnimTrackDeleted;
}

} // namespace

bool AnimTrackTable::Init() {
    Destroy();
    entries_ = static_cast<Entry*>(Mem_GlobalAlloc(sizeof(Entry) * kAnimTrackEntries, 16));
    if (entries_ == nullptr) return false;
    std::memset(entries_, 0, sizeof(Entry) * kAnimTrackEntries);
    return true;
}

void AnimTrackTable::Destroy() {
    Mem_GlobalFree(entries_);
    entries_ = nullptr;
    live_ = 0;
    cursor_ = 0;
}

int32_t AnimTrackTable::Probe(uint64_t key) const {
    if (entries_ == nullptr || IsMarker(key)) return -1;
    const uint32_t start = Hash(key);
    for (uint32_t n = 0; n < kAnimTrackEntries; ++n) {
        const uint32_t i = (start + n) % kAnimTrackEntries;
        if (entries_[i].key == key) return static_cast<int32_t>(i);
        if (entries_[i].key == kAnimTrackEmpty) return -1;
    }
    return -1;
}

int32_t AnimTrackTable::EntryOf(uint64_t key) const {
    return Probe(key);
}

bool AnimTrackTable::InsertOrAssign(uint64_t key, uint64_t value) {
    if (entries_ == nullptr) return false;
    if (IsMarker(key)) {
        tb::DebugPrintf("AnimTrackTable: key %llx marks an entry; not tracked\n",
                        static_cast<unsigned long long>(key));
        return false;
    }
    const uint32_t start = Hash(key);
    int32_t reuse = -1;
    for (uint32_t n = 0; n < kAnimTrackEntries; ++n) {
        const uint32_t i = (start + n) % kAnimTrackEntries;
        Entry& e = entries_[i];
        if (e.key == key) {
            e.value = value;
            return true;
        }
        if (e.key == kAnimTrackDeleted) {
            if (reuse < 0) reuse = static_cast<int32_t>(i);
            continue;
        }
        if (e.key == kAnimTrackEmpty) {
            if (reuse < 0) reuse = static_cast<int32_t>(i);
            break;
        }
    }
    if (reuse < 0) {
        tb::DebugPrintf("AnimTrackTable: all %u entries are live; an animation state is not tracked\n",
                        kAnimTrackEntries);
        return false;
    }
    entries_[reuse] = {key, value};
    ++live_;
    return true;
}

bool AnimTrackTable::Find(uint64_t key, uint64_t* value, bool remove) {
    const int32_t i = Probe(key);
    if (i < 0) return false;
    if (value != nullptr) *value = entries_[i].value;
    if (remove) {
        entries_[i].key = kAnimTrackDeleted;
        --live_;
    }
    return true;
}

bool AnimTrackTable::Remove(uint64_t key) {
    return Find(key, nullptr, true);
}

bool AnimTrackTable::First(uint64_t* key, uint64_t* value) {
    cursor_ = 0;
    return Next(key, value);
}

bool AnimTrackTable::Next(uint64_t* key, uint64_t* value) {
    if (entries_ == nullptr) return false;
    while (cursor_ < kAnimTrackEntries) {
        const Entry& e = entries_[cursor_++];
        if (IsMarker(e.key)) continue;
        *key = e.key;
        *value = e.value;
        return true;
    }
    return false;
}

AnimTrackTable& AnimTrackTable_Get() {
    return g_table;
}

void AnimTrackTable_Init() {
    g_table.Init();
}

void AnimTrackTable_Destroy() {
    g_table.Destroy();
}
