// Tag categories and tag masks: game data names sets of tags per category (loot, wallet, quest,
// map); a set of them is kept as a 64-bit mask whose bit numbers are the tags' positions in their
// category's list. The categories are filled once from the global game data's lists through a
// TagListSource. Main thread.
//
//   TagCategories::Create(source);
//   TagMask quests = TagMask::Quest();
//   TagMask::SetFromFlags(&quests, 0b101);          // bits 0 and 2
//   int32_t bit = TagCategories::Loot()->BitOf(StringHash64NoCase("Rare"));
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <cstdint>

namespace ai {

/// Tags a category holds: one per mask bit.
constexpr int32_t kTagCategoryCapacity = 64;

/// The list of tag hashes the global game data keeps under a category name's upper-cased hash;
/// false when it has none.
class TagListSource {
public:
    virtual ~TagListSource() = default;
    virtual bool FindList(uint64_t upperNameHash, const uint64_t** tags, int32_t* count) = 0;
};

class TagCategory {
public:
    TagCategory();
    /// Cleared, then tag i of the list gets bit i. Positions from 64 on, and a tag given twice,
    /// are refused (logged).
    void Fill(const uint64_t* tags, int32_t count);
    void Clear();
    /// The tag's bit number, -1 when the category does not hold it.
    int32_t BitOf(uint64_t tagHash) const;
    uint64_t Count() const { return tags_.Count(); }

private:
    using Dictionary = FixedDictionary<uint64_t, int32_t>;
    Dictionary::Slot slots_[kTagCategoryCapacity + 1];
    Dictionary tags_;
};

namespace TagCategories {
/// Fills the four categories in the order "Loot", wallet ("Wallet"), "Quest", "Map"; a name
/// without a list leaves its category empty.
void Create(TagListSource* source);
TagCategory* Loot();
TagCategory* Wallet();
TagCategory* Quest();
TagCategory* Map();
} // namespace TagCategories

struct TagMask {
    uint64_t bits = 0;
    const TagCategory* category = nullptr;

    static TagMask Loot() { return TagMask{0, TagCategories::Loot()}; }
    static TagMask Quest() { return TagMask{0, TagCategories::Quest()}; }
    static TagMask Map() { return TagMask{0, TagCategories::Map()}; }
    static TagMask Wallet() { return TagMask{0, TagCategories::Wallet()}; }
    /// A fresh quest mask set from the flags.
    static TagMask QuestFromFlags(uint32_t flags);
    /// Sets bit i for every set bit i of the flags; the others stay.
    static void SetFromFlags(TagMask* mask, uint32_t flags);
    bool Has(int32_t bit) const { return bit >= 0 && bit < 64 && (bits >> bit & 1) != 0; }
};

/// The case-insensitive 32-bit FNV-1 hash (letters a-z upper-cased first).
uint32_t TagHash32NoCase(const char* text);
inline float ClampAboveMinusOne(float x) {
    return x < -1.0f ? -1.0f : x;
}
inline float ClampBelowOne(float x) {
    return x > 1.0f ? 1.0f : x;
}
inline float ClampUnit(float x) {
    return ClampBelowOne(ClampAboveMinusOne(x));
}

} // namespace ai
