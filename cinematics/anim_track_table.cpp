#include "cinematics/anim_track_table.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"

#include <cstring>

namespace {

AnimTrackTable g_table;

bool IsMarker(uint64_t key) {
    return key == kAnimTrackEmpty || key == kAnimTrackDeleted;
}

// Above this many live and deleted entries together, an insertion first drops the deleted
// ones, so that a miss ends within a few entries however long the table has been in use.
constexpr uint32_t kRebuildAbove = kAnimTrackEntries * 3 / 4;

} // namespace

bool AnimTrackTable::Init() {
    Destroy();
    entries_ = static_cast<Entry*>(Mem_GlobalAlloc(sizeof(Entry) * kAnimTrackEntries, 16));
    if (entries_ == nullptr) return false;
    std::memset(entries_, 0, sizeof(Entry) * kAnimTrackEntries);
    return true;
}

void AnimTrackTable::DropDeleted() {
    Entry live[kAnimTrackEntries];
    uint32_t count = 0;
    for (uint32_t i = 0; i < kAnimTrackEntries; ++i)
        if (!IsMarker(entries_[i].key)) live[count++] = entries_[i];
    std::memset(entries_, 0, sizeof(Entry) * kAnimTrackEntries);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t i = Hash(live[k].key);
        while (entries_[i].key != kAnimTrackEmpty) i = (i + 1) % kAnimTrackEntries;
        entries_[i] = live[k];
    }
    deleted_ = 0;
}

void AnimTrackTable::Destroy() {
    Mem_GlobalFree(entries_);
    entries_ = nullptr;
    live_ = 0;
    deleted_ = 0;
    cursor_ = 0;
}

int32_t AnimTrackTable::Probe(uint64_t key) const {
    if (entries_ == nullptr || IsMarker(key)) return -1;
    const uint32_t start = Hash(key);
    uint32_t i = start;
    do {
        const uint64_t k = entries_[i].key;
        if (k == key) return static_cast<int32_t>(i);
        if (k == kAnimTrackEmpty) return -1;
        i = i + 1 == kAnimTrackEntries ? 0 : i + 1;
    } while (i != start);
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
    uint32_t i = start;
    do {
        Entry& e = entries_[i];
        if (e.key == key) {
            e.value = value;
            return true;
        }
        if (e.key == kAnimTrackEmpty) {
            if (reuse < 0) reuse = static_cast<int32_t>(i);
            break;
        }
        if (e.key == kAnimTrackDeleted && reuse < 0) reuse = static_cast<int32_t>(i);
        i = i + 1 == kAnimTrackEntries ? 0 : i + 1;
    } while (i != start);
    if (reuse < 0) {
        tb::DebugPrintf("AnimTrackTable: all %u entries are live; an animation state is not tracked\n",
                        kAnimTrackEntries);
        return false;
    }
    if (entries_[reuse].key == kAnimTrackDeleted) {
        --deleted_;
    } else if (live_ + deleted_ + 1 > kRebuildAbove && deleted_ != 0) {
        DropDeleted();
        return InsertOrAssign(key, value);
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
        ++deleted_;
        // A deleted entry just before an empty one ends every probe the empty one would end
        // and is taken by the same insertions: it and the deleted run before it can be empty,
        // so misses do not walk a table worn down to markers.
        if (entries_[(uint32_t(i) + 1) % kAnimTrackEntries].key == kAnimTrackEmpty) {
            for (uint32_t j = uint32_t(i), n = 0;
                 n < kAnimTrackEntries && entries_[j].key == kAnimTrackDeleted;
                 ++n, j = (j + kAnimTrackEntries - 1) % kAnimTrackEntries) {
                entries_[j].key = kAnimTrackEmpty;
                --deleted_;
            }
        }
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
