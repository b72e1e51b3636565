/*
 * Lays out a blackboard's two tables in one block supplied by the caller, and turns a table into
 * bytes and back. The capacity is chosen first and the block size computed from it; the build step
 * must get that same capacity, because the place of the second slot array follows from it.
 * Pickling walks the dictionary in its own order, while unpickling tries the whole input in a
 * scratch dictionary before it touches the target. The key-0 entry lives outside the slots, so
 * sizes, limits and copies account for it separately.
 */
#include "lua/api/lua_blackboard.h"

#include <cstring>
#include <memory>
#include <new>

namespace blackboard_pickle {

using Slot = BlackboardDictionary::Slot;

// Rounds the struct up to a multiple of 8 so that the slots placed right after it are aligned; a
// size of 100 would give 104.
constexpr size_t FixedPart() {
    return (sizeof(LuaBlackboard) + 7) & ~size_t(7);
}
static_assert(alignof(Slot) <= 8 && sizeof(Slot) == kLuaBlackboardEntryBytes);
static_assert(sizeof(BlackboardValue) + sizeof(uint64_t) == kLuaBlackboardEntryBytes);

uint64_t ReadWord(const uint8_t* at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

void WriteWord(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The value's 24 bytes as they stand in memory: the 16 value bytes, then the link word.
void ReadValue(const uint8_t* at, BlackboardValue* value) {
    std::memcpy(value->bytes, at, sizeof value->bytes);
    value->link = ReadWord(at + sizeof value->bytes);
}

void WriteValue(uint8_t* at, const BlackboardValue& value) {
    std::memcpy(at, value.bytes, sizeof value.bytes);
    WriteWord(at + sizeof value.bytes, value.link);
}

} // namespace blackboard_pickle

uint64_t LuaBlackboard_CapacityFor(int64_t elements) {
    // 10 elements give 14.28 and so 14 slots. Zero or a negative count gives 1, since a capacity
    // of 0 would wrap the capacity - 1 handed to the dictionaries.
    const double slots = static_cast<double>(elements) * (1.0 / 0.7);
    return slots < 1.0 ? 1 : static_cast<uint64_t>(slots);
}

size_t LuaBlackboard_BlockSize(uint64_t capacity) {
    return blackboard_pickle::FixedPart() + 2 * capacity * sizeof(blackboard_pickle::Slot);
}

LuaBlackboard* LuaBlackboard_Build(void* block, uint64_t capacity) {
    blackboard_pickle::Slot* ownSlots = reinterpret_cast<blackboard_pickle::Slot*>(
        static_cast<uint8_t*>(block) + blackboard_pickle::FixedPart());
    blackboard_pickle::Slot* sharedSlots = ownSlots + capacity;
    auto* board = static_cast<LuaBlackboard*>(block);
    new (&board->own) BlackboardTable{BlackboardDictionary(ownSlots, capacity - 1)};
    new (&board->shared) BlackboardTable{BlackboardDictionary(sharedSlots, capacity - 1)};
    // The pair points into this same block, so the block must stay at its address for as long as
    // anything uses the pair.
    board->pair = {&board->own, &board->shared};
    board->capacity = capacity;
    return board;
}

size_t LuaBlackboard_PickledSize(const BlackboardTable& table) {
    const BlackboardDictionary& d = table.dictionary;
    return kLuaBlackboardCountBytes + (d.Count() + (d.hasZeroKey ? 1 : 0)) * kLuaBlackboardEntryBytes;
}

bool LuaBlackboard_Pickle(const BlackboardTable& table, void* out, size_t capacity) {
    const size_t size = LuaBlackboard_PickledSize(table);
    if (capacity < size) return false;
    auto* at = static_cast<uint8_t*>(out);
    blackboard_pickle::WriteWord(at, (size - kLuaBlackboardCountBytes) / kLuaBlackboardEntryBytes);
    at += kLuaBlackboardCountBytes;
    const BlackboardDictionary& d = table.dictionary;
    // The dictionary's own order: the key-0 entry, then the slots in index order.
    for (const auto& it : d) {
        blackboard_pickle::WriteWord(at, it.KeyOf());
        blackboard_pickle::WriteValue(at + 8, *it.ValueOf());
        at += kLuaBlackboardEntryBytes;
    }
    return true;
}

void LuaBlackboard_Clear(BlackboardTable* table) {
    table->dictionary.Clear();
}

bool LuaBlackboard_Unpickle(BlackboardTable* table, const void* data, size_t length, const char** why) {
    const char* reason = nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const BlackboardDictionary& d = table->dictionary;
    const uint64_t slots = d.SlotCount();
    uint64_t count = 0;
    // The test for a short length comes first because the subtraction is unsigned and would wrap
    // below 8; it also ensures that the 8 bytes of the count can be read.
    if (length < kLuaBlackboardCountBytes ||
        (length - kLuaBlackboardCountBytes) % kLuaBlackboardEntryBytes != 0)
        reason = "length is not 8 + 32 n";
    else if ((count = blackboard_pickle::ReadWord(bytes)) !=
             (length - kLuaBlackboardCountBytes) / kLuaBlackboardEntryBytes)
        reason = "count does not match the length";
    else if (count > slots + 1)
        reason = "more entries than the blackboard holds";
    // Checked into a scratch table first, so a refusal leaves the blackboard as it was.
    std::unique_ptr<blackboard_pickle::Slot[]> scratchSlots;
    if (reason == nullptr) {
        scratchSlots.reset(new (std::nothrow) blackboard_pickle::Slot[slots]());
        if (scratchSlots == nullptr) reason = "out of memory";
    }
    if (reason == nullptr) {
        BlackboardDictionary scratch(scratchSlots.get(), slots - 1);
        uint64_t nonZero = 0;
        for (uint64_t i = 0; i < count && reason == nullptr; ++i) {
            const uint8_t* entry = bytes + kLuaBlackboardCountBytes + i * kLuaBlackboardEntryBytes;
            const uint64_t key = blackboard_pickle::ReadWord(entry);
            // A count of slots + 1 passed the earlier test because one entry may have key 0. With
            // 14 slots and 15 non-zero keys, the 15th is refused here, before Contains or Insert
            // runs on a full scratch table.
            if (key == 0 && i != 0) {
                reason = "the key-0 entry is not the first";
            } else if (key != 0 && (++nonZero > slots || scratch.Contains(key))) {
                reason = nonZero > slots ? "more entries than the blackboard holds" : "a key is given twice";
            } else {
                BlackboardValue value;
                blackboard_pickle::ReadValue(entry + 8, &value);
                scratch.Insert(key, value);
            }
        }
        if (reason == nullptr) {
            BlackboardDictionary& into = table->dictionary;
            into.count = scratch.count;
            into.hasZeroKey = scratch.hasZeroKey;
            into.zero = scratch.zero;
            // Both dictionaries have the same slot count, so the entries can be copied index for
            // index; the target keeps its own slot pointer.
            std::memcpy(static_cast<void*>(into.slots), scratchSlots.get(),
                        slots * sizeof(blackboard_pickle::Slot));
        }
    }
    if (why != nullptr) *why = reason;
    return reason == nullptr;
}
