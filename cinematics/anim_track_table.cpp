#include "cinematics/anim_track_table.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"

#include <bit>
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
    std::memset(tags_, kTagEmpty, sizeof tags_);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t i = Hash(live[k].key);
        while (tags_[i] != kTagEmpty) i = i + 1 == kAnimTrackEntries ? 0 : i + 1;
        entries_[i] = live[k];
        SetTag(i, TagOfHash(live[k].key));
    }
    deleted_ = 0;
}

void AnimTrackTable::Destroy() {
    Mem_GlobalFree(entries_);
    entries_ = nullptr;
    std::memset(tags_, kTagEmpty, sizeof tags_);
    live_ = 0;
    deleted_ = 0;
    cursor_ = 0;
}

int32_t AnimTrackTable::FirstFree(uint32_t home) const {
    uint32_t i = home;
    uint32_t left = kAnimTrackEntries;
    for (;;) {
        uint32_t deleted, empty;
        TagGroup16(tags_ + i, kTagDeleted, &deleted, &empty);
        uint32_t free = deleted | empty;
        if (left < kTagGroup) free &= (1u << left) - 1;
        if (free != 0) {
            uint32_t at = i + static_cast<uint32_t>(std::countr_zero(free));
            if (at >= kAnimTrackEntries) at -= kAnimTrackEntries;
            return static_cast<int32_t>(at);
        }
        if (left <= kTagGroup) return -1;
        left -= kTagGroup;
        i += kTagGroup;
        if (i >= kAnimTrackEntries) i -= kAnimTrackEntries;
    }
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
    // A present key lies before the first empty entry of its probe, and the first deleted or
    // empty entry is at or before that one: the probe, then the first free entry, is the walk
    // that remembers the first deleted entry.
    if (const int32_t at = Probe(key); at >= 0) {
        entries_[at].value = value;
        return true;
    }
    const uint32_t home = Hash(key);
    int32_t reuse = FirstFree(home);
    if (reuse >= 0 && tags_[reuse] == kTagEmpty && live_ + deleted_ + 1 > kRebuildAbove && deleted_ != 0) {
        DropDeleted();
        reuse = FirstFree(home);
    }
    if (reuse < 0) {
        tb::DebugPrintf("AnimTrackTable: all %u entries are live; an animation state is not tracked\n",
                        kAnimTrackEntries);
        return false;
    }
    if (tags_[reuse] == kTagDeleted) --deleted_;
    entries_[reuse] = {key, value};
    SetTag(static_cast<uint32_t>(reuse), TagOfHash(key));
    ++live_;
    return true;
}

void AnimTrackTable::RemoveAt(uint32_t i) {
    entries_[i].key = kAnimTrackDeleted;
    SetTag(i, kTagDeleted);
    --live_;
    ++deleted_;
    // A deleted entry just before an empty one ends every probe the empty one would end and is
    // taken by the same insertions: it and the deleted run before it can be empty, so misses do
    // not walk a table worn down to markers.
    if (tags_[i + 1 == kAnimTrackEntries ? 0 : i + 1] != kTagEmpty) return;
    for (uint32_t j = i, n = 0; n < kAnimTrackEntries && tags_[j] == kTagDeleted; ++n) {
        entries_[j].key = kAnimTrackEmpty;
        SetTag(j, kTagEmpty);
        --deleted_;
        j = j == 0 ? kAnimTrackEntries - 1 : j - 1;
    }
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
