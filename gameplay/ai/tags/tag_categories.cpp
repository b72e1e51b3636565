/*
 * Maps tag hashes to bit numbers and builds masks from flag words. Create looks up one list per
 * category name and fills the four file-level categories, which the accessors hand out by pointer.
 * Calling Create again replaces their contents, so bit numbers taken earlier may no longer match.
 */
#include "gameplay/ai/tags/tag_categories.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

namespace ai {

TagCategory::TagCategory() : tags_(slots_, kTagCategoryCapacity) {}

void TagCategory::Clear() {
    tags_.Clear();
}

void TagCategory::Fill(const uint64_t* tags, int32_t count) {
    Clear();
    for (int32_t i = 0; i < count; ++i) {
        // A list of 70 tags stops at i = 64 and logs 70 - 64 = 6 refused.
        if (i >= kTagCategoryCapacity) {
            tb::DebugPrintf("TagCategory: %d tags past the mask's 64 bits are refused\n", count - i);
            return;
        }
        if (tags_.Contains(tags[i])) {
            tb::DebugPrintf("TagCategory: tag %016llx is listed twice: its first position is kept\n",
                            static_cast<unsigned long long>(tags[i]));
            // The skipped position stays unused, so later tags keep their list positions: A, B, A,
            // C gives A bit 0, B bit 1 and C bit 3.
            continue;
        }
        tags_.Insert(tags[i], i);
    }
}

int32_t TagCategory::BitOf(uint64_t tagHash) const {
    const int32_t* bit = tags_.Find(tagHash);
    return bit != nullptr ? *bit : -1;
}

namespace {
TagCategory g_loot, g_wallet, g_quest, g_map;

void FillFrom(TagListSource* source, TagCategory* category, const char* name) {
    const uint64_t* tags = nullptr;
    int32_t count = 0;
    if (source != nullptr && source->FindList(StringHash64NoCase(name), &tags, &count) && tags != nullptr)
        category->Fill(tags, count);
    else
        category->Clear();
}
} // namespace

namespace TagCategories {
void Create(TagListSource* source) {
    FillFrom(source, &g_loot, "Loot");
    FillFrom(source, &g_wallet, "Wallet");
    FillFrom(source, &g_quest, "Quest");
    FillFrom(source, &g_map, "Map");
}
TagCategory* Loot() {
    return &g_loot;
}
TagCategory* Wallet() {
    return &g_wallet;
}
TagCategory* Quest() {
    return &g_quest;
}
TagCategory* Map() {
    return &g_map;
}
} // namespace TagCategories

// The flags are 32 bits wide, so this can set bits 0 to 31 only.
void TagMask::SetFromFlags(TagMask* mask, uint32_t flags) {
    mask->bits |= flags;
}
TagMask TagMask::QuestFromFlags(uint32_t flags) {
    TagMask mask = Quest();
    SetFromFlags(&mask, flags);
    return mask;
}

uint32_t TagHash32NoCase(const char* text) {
    uint32_t h = 0x811c9dc5u;
    for (const char* c = text; c != nullptr && *c != 0; ++c) {
        const uint8_t ch = static_cast<uint8_t>(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
        // Multiplying before the xor is what makes this FNV-1; the reverse order is FNV-1a and
        // gives different hashes. The unsigned product wraps at 32 bits, as the hash requires.
        h = (h * 16777619u) ^ ch;
    }
    return h;
}

} // namespace ai
