// The fixed-capacity dictionary: open addressing over a slot array the caller owns, never
// grown. Home slot = key hash modulo the slot count, linear probing with wrap-around, key 0
// (for 16-byte keys: both halves 0) kept beside the slots, backward-shift deletion without
// tombstones. Inserting into a full table is a fatal stop. One thread at a time.
//
// A dictionary may keep a side array of one-byte tags (seven hash bits per slot, 0 for empty):
// a find then compares 16 tags at once and reads only the slots whose tag matches, so a miss
// (and an insert's free slot) costs a line or two; composite keys keep slot homes there too, so a
// removal hashes no key. Slots, their order and every answer stay the same with or without tags.
//
//   FixedDictionary<uint64_t, Record*>::Slot slots[286];
//   FixedDictionary<uint64_t, Record*> byName(slots, 285);   // lastIndex = slot count - 1
//   byName.Insert(StringHash64NoCase("Player"), record);
//   if (Record** found = byName.Find(id)) ...
#pragma once

#include "core/text/guid.h"
#include "core/text/string_hash.h"
#include "framework/containers/tag_group.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

/// The message of the fatal stop, printed through "%s" without a line break.
inline constexpr const char kFixedDictionaryFullMessage[] = "dictionary is full, cannot add another item";

/// Prints the full-table message to the standard output and stops the program.
[[noreturn]] void FixedDictionary_Full();

/// A 16-byte key compared as two 64-bit halves.
struct DictKey128 {
    uint64_t lo;
    uint64_t hi;
    bool operator==(const DictKey128&) const = default;
};
static_assert(sizeof(DictKey128) == 16);

/// How a key type hashes and marks an empty slot.
template <class Key> struct FixedDictionaryKeyTraits {
    static_assert(std::is_integral_v<Key> || std::is_enum_v<Key> || std::is_pointer_v<Key>,
                  "FixedDictionary keys are integers, pointers or 16-byte keys");
    static uint64_t Hash(Key key) {
        if constexpr (std::is_pointer_v<Key>)
            return reinterpret_cast<uintptr_t>(key);
        else
            return static_cast<uint64_t>(key);
    }
    static bool IsZero(Key key) { return key == Key{}; }
};

/// 16-byte keys: the name-hash step over the bytes in memory order, no case folding.
template <class Key> struct FixedDictionaryKey16Traits {
    static_assert(sizeof(Key) == 16 && std::is_trivially_copyable_v<Key>);
    static uint64_t Hash(const Key& key) { return BytesHash64(&key, 16); }
    static bool IsZero(const Key& key) {
        uint64_t halves[2];
        std::memcpy(halves, &key, 16);
        return halves[0] == 0 && halves[1] == 0;
    }
};
template <> struct FixedDictionaryKeyTraits<DictKey128> : FixedDictionaryKey16Traits<DictKey128> {};
template <> struct FixedDictionaryKeyTraits<Guid> : FixedDictionaryKey16Traits<Guid> {};

namespace fixed_dictionary_detail {
template <class Key, class Value> struct Slot {
    Key key;
    Value value;
};
template <class Key> struct Slot<Key, void> { Key key; };
template <class Value> struct ZeroValue { Value value{}; };
template <> struct ZeroValue<void> {};
} // namespace fixed_dictionary_detail

/// x mod d without a division: m = floor((2^64 - 1) / d) is taken once per divisor, then
/// q = floor(x * m / 2^64) is the quotient or one below it (x * m / 2^64 lies in (x/d - 1, x/d]),
/// so x - q * d is the remainder or the remainder plus d, and one compare mends it. Exact for
/// every 64-bit x and d >= 1: below 2^63 the sum stays under 2^64; above it m = 1 and q = 0.
/// A power-of-two d keeps m = 0 and takes the low bits instead: the same remainder, one AND.
struct ModReciprocal {
    uint64_t multiplier = 0;

    explicit ModReciprocal(uint64_t divisor)
        : multiplier(std::has_single_bit(divisor) ? 0 : ~uint64_t(0) / divisor) {}
    uint64_t Mod(uint64_t x, uint64_t divisor) const {
        if (multiplier == 0) return x & (divisor - 1);
        const uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(x) * multiplier) >> 64);
        const uint64_t r = x - q * divisor;
        return r >= divisor ? r - divisor : r;
    }
};

/// Result of FindOrFree: the key's slot or -1, and the empty slot where it would go or -1.
struct FixedDictionaryProbe {
    int64_t index;
    int64_t free;
};

template <class Key, class Value = void> class FixedDictionary {
    using Traits = FixedDictionaryKeyTraits<Key>;
    // Members that exist only for dictionaries with values.
    template <class V> using HasValue = std::enable_if_t<!std::is_void_v<V>>;

public:
    static constexpr bool kHasValue = !std::is_void_v<Value>;
    using Slot = fixed_dictionary_detail::Slot<Key, Value>;

    /// Over `lastIndex` + 1 slots owned by the caller, which stay alive as long as the
    /// dictionary; every slot is emptied.
    FixedDictionary(Slot* slotArray, uint64_t lastSlotIndex)
        : lastIndex(lastSlotIndex), slots(slotArray), slotReciprocal_(lastSlotIndex + 1) {
        Clear();
    }
    /// The same with a tag array of TagBytes(lastIndex) bytes, owned by the caller like the slots.
    /// A tagged dictionary's slots change only through its own calls (not through FindOrFree's
    /// free slot written by hand), or its tags would no longer match them.
    FixedDictionary(Slot* slotArray, uint64_t lastSlotIndex, uint8_t* tagArray)
        : lastIndex(lastSlotIndex), slots(slotArray), slotReciprocal_(lastSlotIndex + 1), tags_(tagArray) {
        Clear();
    }

    /// A tag per slot, then a copy of the first kTagGroup - 1 behind the last, so a group read
    /// from any slot needs no wrap. Keys whose hash is more than the key itself (16-byte and
    /// composite keys) also keep each slot's home (4 bytes) behind the tags: a removal then
    /// reads the homes of the run it shifts instead of hashing every key in it.
    static constexpr uint64_t kTagGroup = 16;
    static constexpr bool kKeepsHomes =
        !(std::is_integral_v<Key> || std::is_enum_v<Key> || std::is_pointer_v<Key>);
    static constexpr uint64_t TagBytes(uint64_t lastSlotIndex) {
        return lastSlotIndex + kTagGroup + (kKeepsHomes ? 4 * (lastSlotIndex + 1) : 0);
    }
    bool HasTags() const { return tags_ != nullptr; }

    /// Count 0, no zero key, every slot empty.
    void Clear() {
        count = 0;
        hasZeroKey = 0;
        zero = {};
        if constexpr (std::is_trivially_copyable_v<Slot> && sizeof(Slot) <= 16) {
            // Small slots are zeroed whole, values too (an empty slot's value is never read): one
            // fill of the array is quicker than a store per key.
            std::memset(static_cast<void*>(slots), 0, (lastIndex + 1) * sizeof(Slot));
        } else {
            // Through locals: a key store could alias the header, reloaded on every slot otherwise.
            Slot* const slotArray = slots;
            const uint64_t last = lastIndex;
            for (uint64_t i = 0; i <= last; ++i) slotArray[i].key = Key{};
        }
        if (tags_ != nullptr) std::memset(tags_, 0, TagBytes(lastIndex));
    }

    uint64_t HomeSlot(const Key& key) const { return slotReciprocal_.Mod(Traits::Hash(key), lastIndex + 1); }
    uint64_t SlotCount() const { return lastIndex + 1; }
    uint64_t Count() const { return count; }

    /// The slot holding the key, -1 when absent. The zero key lives beside the slots: -1.
    int64_t FindIndex(const Key& key) const {
        if (Traits::IsZero(key)) return -1;
        if (tags_ != nullptr) return FindIndexByTags(key);
        const uint64_t home = HomeSlot(key);
        uint64_t i = home;
        do {
            const Key& stored = slots[i].key;
            if (stored == key) return static_cast<int64_t>(i); // the key is not zero: no empty slot matches
            if (Traits::IsZero(stored)) return -1;
            i = i == lastIndex ? 0 : i + 1;
        } while (i != home);
        return -1;
    }

    /// The key's slot, or the empty slot that would take it (each -1 when there is none).
    FixedDictionaryProbe FindOrFree(const Key& key) const {
        if (Traits::IsZero(key)) return {-1, -1};
        return FindOrFree(key, HomeSlot(key));
    }
    /// The same from the key's home slot, which the caller already has (HomeSlot(key) of a key
    /// that is not zero).
    FixedDictionaryProbe FindOrFree(const Key& key, uint64_t home) const {
        uint64_t i = home;
        do {
            const Key& stored = slots[i].key;
            if (Traits::IsZero(stored)) return {-1, static_cast<int64_t>(i)};
            if (stored == key) return {static_cast<int64_t>(i), -1};
            i = i == lastIndex ? 0 : i + 1;
        } while (i != home);
        return {-1, -1};
    }

    bool Contains(const Key& key) const {
        return Traits::IsZero(key) ? hasZeroKey != 0 : FindIndex(key) >= 0;
    }

    /// The address of the key's value, or null.
    template <class V = Value, class = HasValue<V>> V* Find(const Key& key) {
        if (Traits::IsZero(key)) return hasZeroKey ? &zero.value : nullptr;
        int64_t i = FindIndex(key);
        return i < 0 ? nullptr : &slots[i].value;
    }
    template <class V = Value, class = HasValue<V>> const V* Find(const Key& key) const {
        return const_cast<FixedDictionary*>(this)->Find(key);
    }

    /// The key's value, or `fallback` when absent (the "-1 when absent" lookups).
    template <class V = Value, class = HasValue<V>>
    V FindOr(const Key& key, std::type_identity_t<V> fallback) const {
        const V* found = Find(key);
        return found != nullptr ? *found : fallback;
    }

    /// Stores the value or overwrites the key's. A full table is a fatal stop.
    template <class V = Value, class = HasValue<V>> void Insert(const Key& key, const V& value) {
        if (Traits::IsZero(key)) {
            hasZeroKey = 1;
            zero.value = value;
            return;
        }
        // One store of the value, not a zeroed one overwritten.
        slots[Place<false>(key)].value = value;
    }

    /// The key's value address, adding the key with a zeroed value when absent. A full table is
    /// a fatal stop.
    template <class V = Value, class = HasValue<V>> V* Emplace(const Key& key) {
        if (Traits::IsZero(key)) {
            if (!hasZeroKey) {
                hasZeroKey = 1;
                zero.value = V{};
            }
            return &zero.value;
        }
        uint64_t i = Place(key);
        return &slots[i].value;
    }

    /// Adds the key (key sets); returns its slot, or -1 for the zero key. A full table is a fatal
    /// stop.
    int64_t InsertKey(const Key& key) {
        if (Traits::IsZero(key)) {
            hasZeroKey = 1;
            return -1;
        }
        return static_cast<int64_t>(Place(key));
    }

    /// Removes the key; false when it was absent.
    bool Remove(const Key& key) {
        if (Traits::IsZero(key)) {
            bool had = hasZeroKey != 0;
            hasZeroKey = 0;
            return had;
        }
        int64_t found = FindIndex(key);
        if (found < 0) return false;
        // Backward shift: walk the run after the hole. An entry moves into the hole unless its
        // home lies cyclically after the hole and at or before the entry itself (it would then
        // be placed before its home). Within the run that begins at slot f this is the rule
        // "stays when s < f or s > h" (and "f > s > h" once the hole has wrapped), and it stays
        // right when the table has no empty slot at all.
        const uint64_t e = static_cast<uint64_t>(found);
        if constexpr (kKeepsHomes) {
            if (tags_ != nullptr) {
                RemoveAtByHomes(e);
                return true;
            }
        }
        uint64_t h = e;
        uint64_t i = e == lastIndex ? 0 : e + 1;
        while (i != e && !Traits::IsZero(slots[i].key)) {
            const uint64_t s = HomeSlot(slots[i].key);
            const bool stays = h <= i ? (s > h && s <= i) : (s > h || s <= i);
            if (!stays) {
                slots[h] = slots[i];
                if (tags_ != nullptr) SetTag(h, tags_[i]);
                h = i;
            }
            i = i == lastIndex ? 0 : i + 1;
        }
        slots[h].key = Key{};
        if (tags_ != nullptr) SetTag(h, 0);
        --count;
        return true;
    }

    /// Makes this a copy of `source`: its count, zero key and value, and every slot (tags too
    /// when both keep them). The slot counts must match; false (nothing copied) otherwise.
    [[nodiscard]] bool Assign(const FixedDictionary& source) {
        if (source.lastIndex != lastIndex || (tags_ != nullptr) != (source.tags_ != nullptr)) return false;
        if (&source == this) return true;
        count = source.count;
        hasZeroKey = source.hasZeroKey;
        zero = source.zero;
        if constexpr (std::is_trivially_copyable_v<Slot>)
            std::memcpy(static_cast<void*>(slots), source.slots, (lastIndex + 1) * sizeof(Slot));
        else
            for (uint64_t i = 0; i <= lastIndex; ++i) slots[i] = source.slots[i];
        if (tags_ != nullptr) std::memcpy(tags_, source.tags_, TagBytes(lastIndex));
        return true;
    }

    const Key& KeyAt(uint64_t index) const { return slots[index].key; }
    template <class V = Value, class = HasValue<V>> V* ValueAt(uint64_t index) { return &slots[index].value; }
    template <class V = Value, class = HasValue<V>> V* ZeroValue() { return &zero.value; }

    /// Visits the zero key first when present, then every slot that holds a key in index order.
    class Iterator {
    public:
        Iterator(const FixedDictionary* dictionary, uint64_t index, bool atZero)
            : dictionary_(dictionary), index_(index), atZero_(atZero) {
            if (!atZero_) Skip();
        }
        bool AtZeroKey() const { return atZero_; }
        uint64_t Index() const { return index_; }
        Key KeyOf() const { return atZero_ ? Key{} : dictionary_->slots[index_].key; }
        template <class V = Value, class = HasValue<V>> V* ValueOf() const {
            auto* d = const_cast<FixedDictionary*>(dictionary_);
            return atZero_ ? &d->zero.value : &d->slots[index_].value;
        }
        Iterator& operator++() {
            if (atZero_)
                atZero_ = false;
            else
                ++index_;
            Skip();
            return *this;
        }
        const Iterator& operator*() const { return *this; }
        bool operator==(const Iterator& other) const {
            return index_ == other.index_ && atZero_ == other.atZero_;
        }

    private:
        void Skip() {
            while (index_ <= dictionary_->lastIndex && Traits::IsZero(dictionary_->slots[index_].key))
                ++index_;
        }
        const FixedDictionary* dictionary_;
        uint64_t index_;
        bool atZero_;
    };
    Iterator begin() const { return Iterator(this, 0, hasZeroKey != 0); }
    Iterator end() const { return Iterator(this, lastIndex + 1, false); }

    // The header, in its order.
    uint64_t count = 0;
    uint64_t lastIndex;
    uint8_t hasZeroKey = 0;
    Slot* slots;
    fixed_dictionary_detail::ZeroValue<Value> zero;

private:
    // Set with lastIndex, which never changes: the home slot costs multiplications, not a
    // division, on every find.
    ModReciprocal slotReciprocal_;
    uint8_t* tags_ = nullptr;

    static uint8_t TagOf(uint64_t hash) { return TagOfHash(hash); }
    void SetTag(uint64_t i, uint8_t tag) {
        tags_[i] = tag;
        if (i < kTagGroup - 1) tags_[lastIndex + 1 + i] = tag;
    }
    // The homes sit unaligned behind the tags (the caller's array is bytes).
    uint8_t* HomeBytes(uint64_t i) const { return tags_ + lastIndex + kTagGroup + 4 * i; }
    uint64_t HomeAt(uint64_t i) const {
        uint32_t home;
        std::memcpy(&home, HomeBytes(i), 4);
        return home;
    }
    void SetHome(uint64_t i, uint64_t home) {
        const auto value = static_cast<uint32_t>(home);
        std::memcpy(HomeBytes(i), &value, 4);
    }

    // Remove's backward shift with the kept homes: the same moves, the run's end found by its
    // empty tag.
    void RemoveAtByHomes(uint64_t e) {
        uint64_t h = e;
        uint64_t i = e == lastIndex ? 0 : e + 1;
        while (i != e && tags_[i] != 0) {
            const uint64_t s = HomeAt(i);
            const bool stays = h <= i ? (s > h && s <= i) : (s > h || s <= i);
            if (!stays) {
                slots[h] = slots[i];
                SetTag(h, tags_[i]);
                SetHome(h, s);
                h = i;
            }
            i = i == lastIndex ? 0 : i + 1;
        }
        slots[h].key = Key{};
        SetTag(h, 0);
        --count;
    }

    // The scalar walk's answer: the first slot from home holding the key, stopping at the first
    // empty one, over at most every slot once.
    int64_t FindIndexByTags(const Key& key) const {
        const uint64_t hash = Traits::Hash(key);
        const uint64_t n = lastIndex + 1;
        const uint8_t want = TagOf(hash);
        const uint64_t i = slotReciprocal_.Mod(hash, n);
        // Most hits sit in their home slot: one tag byte decides whether to read it, so a miss
        // reads no slot there, and a hit does not wait for the group.
        if (tags_[i] == want && slots[i].key == key) return static_cast<int64_t>(i);
        return TagProbe(tags_, n, i, want, [&](uint64_t at) { return slots[at].key == key; });
    }

    // The slot of the key, added when absent (its value zeroed when `kZeroValue`).
    template <bool kZeroValue = true> uint64_t Place(const Key& key) {
        const uint64_t hash = Traits::Hash(key);
        const uint64_t home = slotReciprocal_.Mod(hash, lastIndex + 1);
        if (tags_ != nullptr) {
            // The walk below over the tags: the key's slot before the first empty one, else that
            // empty one, reading slots only where a tag matches.
            const uint8_t want = TagOf(hash);
            uint64_t free = 0;
            const int64_t at = TagProbeOrEmpty(tags_, lastIndex + 1, home, want, &free,
                                               [&](uint64_t s) { return slots[s].key == key; });
            if (at >= 0) return static_cast<uint64_t>(at);
            if (at == kTagProbeFull) FixedDictionary_Full();
            slots[free].key = key;
            if constexpr (kHasValue && kZeroValue) slots[free].value = Value{};
            SetTag(free, want);
            if constexpr (kKeepsHomes) SetHome(free, home);
            ++count;
            return free;
        }
        uint64_t i = home;
        do {
            Key& stored = slots[i].key;
            if (stored == key) return i;
            if (Traits::IsZero(stored)) {
                stored = key;
                if constexpr (kHasValue && kZeroValue) slots[i].value = Value{};
                if (tags_ != nullptr) SetTag(i, TagOf(hash)); // not reached: tagged places above
                ++count;
                return i;
            }
            i = i == lastIndex ? 0 : i + 1;
        } while (i != home);
        FixedDictionary_Full();
    }
};

/// A dictionary with its slots inside: `Capacity` slots, no tags (some owners write slots
/// themselves after FindOrFree).
template <class Key, class Value, uint64_t Capacity> class FixedDictionaryStorage {
public:
    static_assert(Capacity >= 1);
    FixedDictionaryStorage() : dictionary(slots_, Capacity - 1) {}
    FixedDictionaryStorage(const FixedDictionaryStorage&) = delete;
    FixedDictionaryStorage& operator=(const FixedDictionaryStorage&) = delete;

private:
    typename FixedDictionary<Key, Value>::Slot slots_[Capacity];

public:
    FixedDictionary<Key, Value> dictionary;
};
