// A global tuning record laid out as a package would hold it, for tests: one arena with real
// pointers and counts, the pickup and slot maps in breadth-first order, stages with cooldowns and
// features, the attribute catalogue, the difficulty stages and PlayerMemory. Its view is the
// arena. Other modules' tests use it to bind a database of their own (header only).
//
//   PickupFixture f;
//   dc::tPickup* axe = f.AddPickup("Axe", 7, 3);
//   f.AddStage(axe, "", 2.0f);
//   PickupDb_Init(f.Source());
#pragma once

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/pickup_db.h"
#include "testsupport/keyed_lists.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace pickuptest {

/// Sorted entries {record, key} in breadth-first order of a complete search tree.
inline void BreadthFirstFill(const std::vector<std::pair<uint64_t, const void*>>& sorted, size_t i,
                             size_t* next, std::vector<std::pair<const void*, uint64_t>>* out) {
    // An index past the end is an absent child, so an empty list writes nothing and a last level
    // that is not full is filled from the left.
    if (i >= sorted.size()) return;
    // The walk is in order: the left subtree takes the smaller keys before this node takes its
    // own. Three sorted keys A, B, C go to indices 1, 0 and 2, so the array reads B, A, C with the
    // middle key as the root.
    BreadthFirstFill(sorted, 2 * i + 1, next, out);
    (*out)[i] = {sorted[*next].second, sorted[*next].first};
    // The cursor is shared by the whole recursion through the pointer and moves once per node
    // placed.
    ++*next;
    BreadthFirstFill(sorted, 2 * i + 2, next, out);
}

// Takes the entries by value because it sorts them. Equal keys keep the order in which they were
// added, and each pair comes out swapped, the record first and the key second.
inline std::vector<std::pair<const void*, uint64_t>>
BreadthFirst(std::vector<std::pair<uint64_t, const void*>> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<const void*, uint64_t>> out(entries.size());
    size_t next = 0;
    BreadthFirstFill(entries, 0, &next, &out);
    return out;
}

class PickupFixture {
public:
    // The size is rounded down to whole 8-byte words, so 20 bytes give an arena of 16. The empty
    // parentheses zero the storage, and that is the only clearing a record gets.
    explicit PickupFixture(size_t bytes = 1u << 20)
        : storage_(new uint64_t[bytes / 8]()), size_(bytes / 8 * 8) {
        global = New<dc::tGlobal>();
    }

    /// Zeroed records and arrays in the arena, 8-aligned.
    template <class T> T* New(size_t count = 1) {
        // The size is rounded up to 8, so a text of 5 bytes takes 8 and the next record starts on
        // a word boundary again.
        const size_t bytes = (sizeof(T) * count + 7) / 8 * 8;
        // Records with 16-byte members (matrices, vectors) need their alignment kept.
        used_ = (used_ + alignof(T) - 1) / alignof(T) * alignof(T);
        uint8_t* at = Bytes() + used_;
        used_ += bytes;
        // Filling the arena to its last byte is allowed. Past that the process ends, so callers
        // use the result without a null test. No constructor runs on the memory: a field reads as
        // zero until someone sets it.
        if (used_ > size_) std::abort();
        return reinterpret_cast<T*>(at);
    }
    // The copy includes the terminator and lies in the arena, so Holds is true for it just as for
    // the records that point to it.
    const char* Text(const char* text) {
        char* out = New<char>(std::strlen(text) + 1);
        std::memcpy(out, text, std::strlen(text) + 1);
        return out;
    }

    // The weapon bit decides the size of the record, so a record marked as a weapon has room for
    // the weapon fields. The pointer stays valid while the fixture lives, but the maps list the
    // pickup only after Finish.
    dc::tPickup* AddPickup(const char* name, int16_t id, int8_t slot, uint8_t type = kPTPickup,
                           uint32_t characterClass = 1, uint32_t tags = 0) {
        dc::tPickup* pickup = (type & kPTWeapon) != 0 ? New<dc::tWeaponPickup>() : New<dc::tPickup>();
        pickup->Type = type;
        pickup->Pickup = id;
        pickup->Slot = slot;
        pickup->Name = Text(name);
        pickup->CharacterClass = characterClass;
        pickup->Tags = tags;
        pickup->RequiredWad = Text("");
        // The display ids come from the pickup id in separate hundreds: pickup 7 gets 107, 207,
        // 307 and 407. They stay apart for ids from 0 to 99, and stages count from 500.
        pickup->IconId = 100 + id;
        pickup->DisplayNameId = 200 + id;
        pickup->DisplayDescriptionId = 300 + id;
        pickup->SecondDisplayDescriptionId = 400 + id;
        pickups_.push_back({StringHash64NoCase(name), pickup});
        return pickup;
    }
    /// A weapon's stage, with the modifier set it gives its holder (null: none).
    dc::tWeaponStage* AddWeaponStage(dc::tPickup* pickup, const dc::tModifierSet* modifiers) {
        auto* stage = AddStage<dc::tWeaponStage>(pickup, "", 0.0f);
        stage->Modifiers = const_cast<dc::tModifierSet*>(modifiers);
        return stage;
    }
    template <class T = dc::tPickupStage>
    T* AddStage(dc::tPickup* pickup, const char* requiredWad, float cooldown) {
        T* stage = New<T>();
        stage->RequiredWad = Text(requiredWad);
        stage->Cooldown.Base = cooldown;
        stage->Cooldown.Min = 0.0f;
        stage->Cooldown.Max = 1000.0f;
        stage->Cooldown.ScaleResult = 1.0f;
        // The count is read before the stage is added, so a pickup's first stage gets 500 and its
        // second 501.
        stage->DisplayStageId = 500 + int32_t(stages_[pickup].size());
        stages_[pickup].push_back(stage);
        return stage;
    }
    template <class T> T* AddFeature(dc::tPickupStage* stage, uint8_t type) {
        T* feature = New<T>();
        feature->Type = type;
        // Zero would name a real pickup, since ids start at 0 in the tests, so "none" has to be
        // written as -1.
        feature->RequiredPickup = -1;
        features_[stage].push_back(feature);
        return feature;
    }
    dc::tPickupSlot* AddSlot(const char* name, int8_t slot) {
        dc::tPickupSlot* record = New<dc::tPickupSlot>();
        record->Slot = slot;
        record->Name = Text(name);
        slots_.push_back({StringHash64NoCase(name), record});
        return record;
    }
    void AddAttribute(const char* name) {
        // Written straight into the global record, so attributes need no Finish. The index equals
        // the position: the first gets 0.
        dc::tAttributeType& entry = global->Attributes[attributes_++];
        entry.AttributeName = StringHash64NoCase(name);
        entry.Index = uint8_t(attributes_ - 1);
    }
    void AddDifficulty(const char* name) { difficulties_.push_back(StringHash64NoCase(name)); }
    void AddPlayerMemory(int8_t slot, int32_t bytes) { memory_.push_back({slot, {}, bytes}); }

    /// Lays out the maps and arrays; the records stay where they are.
    const dc::tGlobal* Finish() {
        // The arrays are laid out last because a block in the arena cannot grow. Anything added to
        // a list or map later is missing from them until Finish runs again.
        for (auto& [stage, features] : features_) {
            auto** list = New<dc::tPickupFeature*>(features.size());
            std::copy(features.begin(), features.end(), list);
            stage->Features.Set(list, uint32_t(features.size()));
        }
        for (auto& [pickup, stages] : stages_) {
            auto** list = New<dc::tPickupStage*>(stages.size());
            std::copy(stages.begin(), stages.end(), list);
            pickup->StageList.Set(list, uint32_t(stages.size()));
        }
        global->PickupMap.Set(Map(pickups_), uint32_t(pickups_.size()));
        global->PickupSlotMap.Set(Map(slots_), uint32_t(slots_.size()));
        auto* stages = New<dc::tGlobal_tDifficulty_tStage>(difficulties_.size());
        for (size_t i = 0; i < difficulties_.size(); ++i) stages[i].DifficultyName = difficulties_[i];
        global->Difficulty.StageList.Set(stages, uint32_t(difficulties_.size()));
        // Without any AddPlayerMemory call the pointer in the global record stays null.
        if (!memory_.empty()) {
            auto* memory = New<dc::tPlayerMemory>();
            auto* entries = New<dc::tSlotMemory>(memory_.size());
            std::copy(memory_.begin(), memory_.end(), entries);
            memory->Slots.Set(entries, uint32_t(memory_.size()));
            global->PlayerMemory = memory;
        }
        return global;
    }

    // Covers the whole arena and not just the part in use, so a record made after the database was
    // bound still lies inside the view.
    WadDataView View() const { return {Bytes(), Bytes() + size_}; }
    /// Bytes of the arena taken so far.
    size_t Used() const { return used_; }
    PickupDbSource Source(HeapZone* permHeap = nullptr) const {
        return {global, View(), sizeTable, View(), permHeap, nullptr};
    }
    bool Holds(const void* p) const { return View().Holds(p, 1); }

    dc::tGlobal* global;
    dc::tWadSizeTable* sizeTable = nullptr;

private:
    uint8_t* Bytes() const { return reinterpret_cast<uint8_t*>(storage_.get()); }
    // One map element as it lies in the arena: the record pointer, then the hashed name.
    struct Entry {
        const void* record;
        uint64_t key;
    };
    Entry* Map(const std::vector<std::pair<uint64_t, const void*>>& entries) {
        const auto ordered = BreadthFirst(entries);
        Entry* out = New<Entry>(ordered.size());
        for (size_t i = 0; i < ordered.size(); ++i) out[i] = {ordered[i].first, ordered[i].second};
        return out;
    }

    std::unique_ptr<uint64_t[]> storage_;
    size_t size_;
    size_t used_ = 0;
    int32_t attributes_ = 0;
    std::vector<std::pair<uint64_t, const void*>> pickups_, slots_;
    testsupport::KeyedLists<dc::tPickup, dc::tPickupStage> stages_;
    testsupport::KeyedLists<dc::tPickupStage, dc::tPickupFeature> features_;
    std::vector<uint64_t> difficulties_;
    std::vector<dc::tSlotMemory> memory_;
};

} // namespace pickuptest
