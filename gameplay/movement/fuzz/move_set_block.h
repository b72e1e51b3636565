// The block form of the move-set tables' fuzz target: a combat stance at offset 0 and the records
// it reaches behind it, every pointer stored as its offset from the block's start. Relocate turns
// each 8-aligned word that holds an offset inside the block into the address (and back), so that
// the fuzzer's bytes become records that point into their own block.
#pragma once

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace movefuzz {

constexpr size_t kMoveSetBlockBytes = 8192;
constexpr uint64_t kMoveSetFirstOffset = 16; // below this a word is a value, never an offset

/// Offsets to addresses (toAddresses) or addresses to offsets.
inline void MoveSetBlock_Relocate(uint8_t* block, size_t size, bool toAddresses) {
    const uint64_t base = reinterpret_cast<uintptr_t>(block);
    for (size_t at = 0; at + 8 <= size; at += 8) {
        uint64_t word;
        std::memcpy(&word, block + at, 8);
        if (toAddresses && word >= kMoveSetFirstOffset && word < size)
            word += base;
        else if (!toAddresses && word >= base + kMoveSetFirstOffset && word < base + size)
            word -= base;
        else
            continue;
        std::memcpy(block + at, &word, 8);
    }
}

/// A sample stance in address form: two target-info sets (the first with two weights), a default context of
/// two sides (an empty place between them), an empty map slot and a context whose side has weighted joints.
/// The bytes used.
inline size_t MoveSetBlock_WriteSample(uint8_t* block) {
    std::memset(block, 0, kMoveSetBlockBytes);
    size_t used = 0;
    auto add = [&](size_t bytes) {
        used = (used + 15) & ~size_t(15);
        uint8_t* p = block + used;
        used += bytes;
        return p;
    };
    auto text = [&](const char* t) {
        auto* p = reinterpret_cast<char*>(add(std::strlen(t) + 1));
        std::memcpy(p, t, std::strlen(t) + 1);
        return static_cast<const char*>(p);
    };
    auto texts = [&](const char* a, const char* b) {
        auto** list = reinterpret_cast<const char**>(add(2 * sizeof(char*)));
        list[0] = text(a);
        list[1] = b != nullptr ? text(b) : nullptr;
        return list;
    };
    auto* stance = reinterpret_cast<dc::tCombatStance*>(add(sizeof(dc::tCombatStance)));
    stance->DefaultExposedContext = StringHash64NoCase("CTX_Default");
    auto* sets =
        reinterpret_cast<dc::tCombatStance_tTargetInfo*>(add(2 * sizeof(dc::tCombatStance_tTargetInfo)));
    sets[0].TargetJointList.Set(texts("Spine", "Head"), 2);
    sets[0].HeadTrackingJoint = text("Head");
    sets[0].HeadTrackingJointRadius = 0.3f;
    auto* weights = reinterpret_cast<float*>(add(2 * sizeof(float)));
    weights[0] = 0.75f;
    weights[1] = 0.25f;
    sets[0].TargetWeight.Set(weights, 2);
    sets[1].TargetJointList.Set(texts("Hips", nullptr), 1);
    sets[1].HeadTrackingJointRadius = 0.1f;
    stance->TargetInfoList.Set(sets, 2);
    auto side = [&](const char* name, float from, float to) {
        auto* s = reinterpret_cast<dc::tExposedSideInfo*>(add(sizeof(dc::tExposedSideInfo)));
        s->Name = StringHash64NoCase(name);
        s->MinAngle = from;
        s->MaxAngle = to;
        s->TargetJointList.Set(texts("Chest", "Neck"), 2);
        return s;
    };
    dc::tExposedSideInfo* front = side("Front", 300.0f, 60.0f);
    dc::tExposedSideInfo* back = side("Back", 120.0f, 240.0f);
    dc::tExposedSideInfo* high = side("High", 0.0f, 360.0f);
    auto* weighted = reinterpret_cast<dc::tTargetJointInfo*>(add(2 * sizeof(dc::tTargetJointInfo)));
    weighted[0] = {StringHash64NoCase("HandL"), 0.25f, 2.0f};
    weighted[1] = {StringHash64NoCase("HandR"), 0.5f, 1.0f};
    high->DynamicJointList.Set(weighted, 2);
    auto* contexts = reinterpret_cast<dc::tExposedContextInfo*>(add(2 * sizeof(dc::tExposedContextInfo)));
    contexts[0].ReferenceJointName = StringHash64NoCase("Root");
    contexts[0].ExposedSideInfoList[0] = front;
    contexts[0].ExposedSideInfoList[2] = back;
    contexts[1].ExposedSideInfoList[0] = high;
    struct Slot {
        dc::tExposedContextInfo* value;
        uint64_t key;
    };
    auto* slots = reinterpret_cast<Slot*>(add(3 * sizeof(Slot)));
    slots[0] = {&contexts[0], StringHash64NoCase("CTX_Default")};
    slots[1] = {nullptr, ~uint64_t(0)};
    slots[2] = {&contexts[1], StringHash64NoCase("CTX_High")};
    stance->ExposedContextInfoMap.Set(slots, 3);
    return used;
}

} // namespace movefuzz
