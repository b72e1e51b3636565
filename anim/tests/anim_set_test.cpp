// Animation sets: flat indices and locations over unavailable groups, availability through
// dependencies, node-data ranges, variant chains, and the load-time check refusing corruptions.
#include "anim/anm_anim_set.h"
#include "core/text/string_hash.h"
#include "tools/anim_set_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using tools::anim::BuildSet;
using tools::anim::BuiltSet;
using tools::anim::SetDesc;
using tools::anim::SetEntry;
using tools::anim::SetGroup;

// Entries are numbered from 0 under the group's name, so Group("B", 4) holds B_0 to B_3. With the
// default streamFlags of 0 the group is not streamed and so counts as available without any load.
SetGroup Group(const std::string& name, int entries, uint32_t streamFlags = 0) {
    SetGroup g{.name = name, .streamFlags = streamFlags};
    for (int i = 0; i < entries; ++i) g.entries.push_back({.name = name + "_" + std::to_string(i)});
    return g;
}

// Takes the hash without case, the form in which the lookups compare names, so a test may spell a
// name in either case.
uint64_t Hash(const std::string& name) {
    return StringHash64NoCase(name.c_str());
}

// Group A holds flat indices 0 to 2 although it is not loaded, so B_2 answers 3 + 2 = 5. If
// unavailable groups were left out of the count, flat indices would shift whenever a group
// streamed in or out.
TEST(AnimSet, FlatIndicesCountUnavailableGroups) {
    SetDesc desc;
    desc.groups = {Group("A", 3, kAnmGroupStreamable), Group("B", 4)};
    BuiltSet built = BuildSet(desc);
    const anmAnimSet* set = built.Set();
    EXPECT_EQ(set->FindAnimIndex(Hash("B_2")), 5u);
    EXPECT_EQ(set->FindAnimIndex(Hash("A_1")), kAnmNone) << "group A is streamed and not loaded";
    anmAnimLocation where;
    ASSERT_TRUE(set->FindAnimLocationByName(&where, "b_2")) << "names hash without case";
    // The packed word has the group in its low 16 bits and the entry above them: group 1, entry 2
    // gives 0x00020001.
    EXPECT_EQ(where.Packed(), 1u | 2u << 16);
    EXPECT_FALSE(set->FindAnimLocationByName(&where, "A_0"));
    // The failed lookup must overwrite the location: it still held B_2's, and a caller that missed
    // the false result would otherwise use that animation.
    EXPECT_EQ(where.Packed(), kAnmNone);
    // Flat index and location conversions agree everywhere; past the end only GetAnimation
    // answers (with the first animation).
    for (uint32_t flat = 0; flat < 7; ++flat) {
        // Locating by flat index does not ask for availability: indices 0 to 2 lie in the unloaded
        // group A and still resolve, while the name lookups above refuse the same entries.
        ASSERT_TRUE(set->LocateAnimation(flat, &where));
        const anmAnimGroup* group = nullptr;
        const anmAnimEntry* entry = set->GetAnimationAt(where, &group);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->flatIndex, flat);
        EXPECT_EQ(set->GetAnimation(flat), entry);
        // The id is the same packed word read as a signed number, which leaves -1 free to mean no
        // animation.
        EXPECT_EQ(set->FlatToId(flat), int32_t(where.Packed()));
        EXPECT_EQ(group, set->Group(where.group));
    }
    // The set holds 3 + 4 = 7 animations, so 7 is the first index past the end.
    EXPECT_FALSE(set->LocateAnimation(7, &where));
    EXPECT_EQ(set->FlatToId(7), -1);
    EXPECT_EQ(set->GetAnimation(7), set->GetAnimation(0));
    EXPECT_EQ(set->FindGroupByName("b"), set->Group(1));
    EXPECT_EQ(set->FindGroupByName("C"), nullptr);
}

// A group flagged single is matched by the group's name, and its answer is the stored firstFlat.
// The value 42 is chosen to differ from the running position (two entries of A come before it), so
// the test can tell which of the two was used.
TEST(AnimSet, SingleAnimationGroupAnswersItsStoredFirstIndex) {
    SetDesc desc;
    desc.groups = {Group("A", 2), Group("Solo", 1)};
    desc.groups[1].flags = kAnmGroupSingle;
    desc.groups[1].firstFlat = 42;
    BuiltSet built = BuildSet(desc);
    EXPECT_EQ(built.Set()->FindAnimIndex(Hash("Solo")), 42u) << "not its running position 2";
    EXPECT_EQ(built.Set()->FindAnimIndex(Hash("Solo_0")), kAnmNone)
        << "a single group matches by its own name";
    anmAnimLocation where;
    ASSERT_TRUE(built.Set()->FindAnimLocation(&where, Hash("Solo")));
    // The location is still the real place, group 1 and entry 0. The stored 42 affects the flat
    // index and not the location.
    EXPECT_EQ(where.Packed(), 1u);
}

// A group is available when the groups its entries depend on are. Main itself is never streamed
// here, so each result comes from D1 and D2 alone.
TEST(AnimSet, AvailabilityFollowsDependencies) {
    struct Case {
        const char* what;
        // As the case names say, 3 is streamed and resident, 1 is streamed but not loaded, and 0
        // is not streamed at all.
        uint32_t streamOfDependencies[2];
        bool available;
    } cases[] = {
        {"both dependencies resident", {3, 3}, true},
        {"second dependency streamed, not loaded", {3, 1}, false},
        {"first dependency streamed, not loaded", {1, 0}, false},
        {"dependencies not streamed", {0, 0}, true},
    };
    for (const Case& c : cases) {
        SetDesc desc;
        desc.groups = {Group("Main", 2), Group("D1", 1, c.streamOfDependencies[0]),
                       Group("D2", 1, c.streamOfDependencies[1])};
        // The two entries depend on different groups. In the case {3, 1} the first dependency is
        // resident and the second is not, so a check that stopped after entry 0 would wrongly
        // answer true.
        desc.groups[0].entries[0].dependencyGroup = 1;
        desc.groups[0].entries[1].dependencyGroup = 2;
        BuiltSet built = BuildSet(desc);
        EXPECT_EQ(built.Set()->IsGroupAvailable(0), c.available) << c.what;
    }
    SetDesc chain;
    chain.groups = {Group("A", 1), Group("B", 1), Group("C", 1, kAnmGroupStreamable)};
    // A depends on B and B on C. B needs no load itself, so the refusal can come only from C, two
    // steps away.
    chain.groups[0].entries[0].dependencyGroup = 1;
    chain.groups[1].entries[0].dependencyGroup = 2;
    BuiltSet built = BuildSet(chain);
    EXPECT_FALSE(built.Set()->IsGroupAvailable(0)) << "the walk follows the first dependency on";
    EXPECT_FALSE(built.Set()->IsGroupAvailable(7)) << "outside the set";
}

TEST(AnimSet, NodeDataIsFoundOnlyInTheOwnersRange) {
    SetDesc desc;
    desc.groups = {Group("A", 2)};
    desc.groups[0].entries[0].nodeData = {{"Version", {7, 0, 0, 0}}, {"Other", {9, 0, 0, 0}}};
    BuiltSet built = BuildSet(desc);
    const anmAnimSet* set = built.Set();
    // The stored name is "Version" and the lookup asks for "version": node data names are compared
    // without case. The search covers the range of records given by the entry's directory
    // reference, not the whole directory.
    const anmNodeDataRecord* found =
        anmAnimSet_FindNodeData(set, built.Entry(0, 0)->DirectoryRef(), "version");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*static_cast<const uint8_t*>(found->Block()), 7);
    EXPECT_EQ(anmAnimSet_FindNodeData(set, built.Entry(0, 1)->DirectoryRef(), "Version"), nullptr)
        << "a count of 0 finds nothing though the directory holds the name";
    EXPECT_EQ(anmAnimSet_FindNodeData(set, built.Entry(0, 0)->DirectoryRef(), nullptr), nullptr);
}

// A streamed group's slot heads a linked list: loaded variants in front, one per owner, and the
// stored record at the end. The load need is the file size until a variant for the asking owner is
// in the list, and 0 from then on.
TEST(AnimSet, VariantChainsLoadAndUnlink) {
    SetDesc desc;
    desc.groups = {Group("A", 1), Group("S", 2, kAnmGroupStreamable)};
    desc.groups[1].fileSize = 300;
    BuiltSet built = BuildSet(desc);
    anmAnimSet* set = built.Set();
    const anmAnimGroup* chainEnd = nullptr;
    EXPECT_EQ(set->GetLoadNeed(1, 0x77, &chainEnd), 300u);
    EXPECT_EQ(chainEnd, set->Group(1));
    EXPECT_EQ(set->GetLoadNeed(0, 0x77, nullptr), 0u) << "not streamed";

    // Two loaded variants in front of the stored record, as the streamer links them.
    alignas(8) uint8_t first[512], second[512];
    const uint8_t* stored = reinterpret_cast<const uint8_t*>(set->Group(1));
    // Copies the head of the stored record, with its 120 fixed bytes and the two 8-byte child
    // offsets behind them, so that each buffer can stand as a group in the chain.
    for (auto* v : {first, second}) std::memcpy(v, stored, 120 + 16 + 4);
    auto* v1 = reinterpret_cast<anmAnimGroup*>(first);
    auto* v2 = reinterpret_cast<anmAnimGroup*>(second);
    v1->owner = 0x77, v2->owner = 0x88;
    v1->streamFlags = v2->streamFlags = kAnmGroupStreamable | kAnmGroupResident;
    // The links are full addresses, unlike the group slots, which are offsets from the set. The
    // chain built here runs from the slot to v2, then v1, then the stored record.
    v1->next = reinterpret_cast<uint64_t>(stored);
    v2->next = reinterpret_cast<uint64_t>(v1);
    // The buffers lie outside the set, so this difference may wrap below zero. Unsigned arithmetic
    // makes that harmless: adding the set's address to it gives v2 again.
    set->groupSlots[1] = reinterpret_cast<uint64_t>(v2) - reinterpret_cast<uint64_t>(set);
    // Owner 0x77 belongs to v1, behind the head v2, so the search has to go past the first
    // variant. Owner 0x99 matches neither and still needs the full 300 bytes.
    EXPECT_EQ(set->GetLoadNeed(1, 0x77, nullptr), 0u);
    EXPECT_EQ(set->GetLoadNeed(1, 0x99, nullptr), 300u);
    // Removing v1 makes its predecessor v2 take over v1's link, while removing the head below has
    // no predecessor and must rewrite the group slot instead.
    set->UnlinkVariant(v1);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(v2->next), stored) << "a middle variant leaves the chain";
    set->UnlinkVariant(v2);
    EXPECT_EQ(set->Group(1), reinterpret_cast<const anmAnimGroup*>(stored)) << "the head slot moves on";
}

// Every refusal of the load-time check, each from a valid set with one fault.
TEST(AnimSet, ValidationRefusesCorruptSets) {
    // The valid set has one of each thing the corruptions aim at: animators, node data, a
    // dependency between groups, and a descriptor with a keyed section. Taking one out would leave
    // its cases without a target.
    SetDesc desc;
    desc.animators = {{.kind = 1, .valueBytes = 4, .channelCount = 1},
                      {.kind = 8, .valueBytes = 1, .channelCount = 1}};
    desc.groups = {Group("A", 2), Group("B", 1)};
    desc.groups[0].entries[0].nodeData = {{"Version", {1, 2, 3, 4}},
                                          {"distancePerFrameBlindData", std::vector<uint8_t>(24)},
                                          {"SoundTagData7", std::vector<uint8_t>(16)}};
    // A_1 depends on group B, so pointing B_0 back at group 0 closes a cycle, and pointing it at
    // group 1 makes B depend on itself.
    desc.groups[0].entries[1].dependencyGroup = 1;
    tools::anim::SetSection section;
    section.tracks = {{.firstFrame = 0, .keyCount = 2, .keys = tools::anim::KeyBytes<float>({0.0f, 1.0f})}};
    desc.groups[1].entries[0].descriptors = {{.sections = {section}}};
    const BuiltSet good = BuildSet(desc);
    const char* why = nullptr;
    {
        BuiltSet copy = good;
        // The unchanged set has to pass first, otherwise the refusals below would prove nothing
        // about the single field each case alters.
        ASSERT_TRUE(anmAnimSet_Validate(copy.Set(), copy.size, &why)) << why;
    }
    // groupAt and entryAt are byte offsets from the start of the set, so they hold for each copy.
    // The last argument is the field's offset inside the record.
    auto groupField = [&](BuiltSet& s, size_t g, size_t offset) { return s.Bytes() + s.groupAt[g] + offset; };
    auto entryField = [&](BuiltSet& s, size_t g, size_t i, size_t offset) {
        return s.Bytes() + s.entryAt[g][i] + offset;
    };
    auto store32 = [](uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); };
    auto store16 = [](uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); };
    uint64_t sectionOffset = 0;
    std::memcpy(&sectionOffset,
                reinterpret_cast<const uint8_t*>(good.words.data()) + good.entryAt[1][0] + 104 + 16, 8);
    // The section offset stored in B_0's first descriptor counts from the entry, not from the set,
    // so the entry's own position is added.
    const size_t sectionAt = good.entryAt[1][0] + sectionOffset;
    struct Case {
        const char* what;
        std::function<void(BuiltSet&)> corrupt;
    } cases[] = {
        {"group count past the slots", [&](BuiltSet& s) { store16(s.Bytes() + 50, 0xffff); }},
        {"group slot outside", [&](BuiltSet& s) { s.Set()->groupSlots[1] = s.size; }},
        {"group slot misaligned", [&](BuiltSet& s) { s.Set()->groupSlots[0] += 4; }},
        {"negative child count", [&](BuiltSet& s) { store32(groupField(s, 0, 112), 0xffffffffu); }},
        {"child count past the set", [&](BuiltSet& s) { store32(groupField(s, 0, 112), 1u << 28); }},
        {"child offset outside", [&](BuiltSet& s) { std::memset(groupField(s, 0, 120), 0x7f, 8); }},
        {"group index differs", [&](BuiltSet& s) { store32(groupField(s, 1, 96), 0); }},
        {"group name unterminated", [&](BuiltSet& s) { std::memset(groupField(s, 0, 40), 'x', 56); }},
        {"entry name unterminated", [&](BuiltSet& s) { std::memset(entryField(s, 0, 0, 8), 'x', 56); }},
        {"dependency out of range", [&](BuiltSet& s) { store16(entryField(s, 0, 1, 102), 2); }},
        {"dependency cycle", [&](BuiltSet& s) { store16(entryField(s, 1, 0, 102), 0); }},
        {"self dependency", [&](BuiltSet& s) { store16(entryField(s, 1, 0, 102), 1); }},
        {"descriptor count past the set", [&](BuiltSet& s) { store16(entryField(s, 0, 0, 98), 0xffff); }},
        {"entry directory range past the directory",
         [&](BuiltSet& s) { store32(entryField(s, 0, 0, 104), 5u << 24); }},
        {"directory outside", [&](BuiltSet& s) { store32(s.Bytes() + 36, 1u << 20); }},
        {"directory block outside",
         [&](BuiltSet& s) {
             // Read from the copy being corrupted: directoryOffset leads to the first directory
             // record, whose word at +4 then places its block far past the end.
             const uint32_t record = s.Set()->directoryOffset;
             store32(s.Bytes() + record + 4, 0x7ffffff0u);
         }},
        {"section offset outside", [&](BuiltSet& s) { std::memset(entryField(s, 1, 0, 104 + 16), 0x7f, 8); }},
        {"key count past the set", [&](BuiltSet& s) { store16(s.Bytes() + sectionAt + 8, 0xffff); }},
        {"section data outside", [&](BuiltSet& s) { store32(s.Bytes() + sectionAt + 4, 0x10000); }},
        {"size field past the data", [&](BuiltSet& s) { store32(s.Bytes(), s.size + 8); }},
        {"blind-data array outside",
         [&](BuiltSet& s) {
             // The search runs on the copy, so the block found is the copy's own and the
             // const_cast write leaves the shared valid set untouched.
             const void* block =
                 anmAnimSet_FindNodeData(s.Set(), s.Entry(0, 0)->DirectoryRef(), "distancePerFrameBlindData")
                     ->Block();
             store32(static_cast<uint8_t*>(const_cast<void*>(block)) + 8, 5);
         }},
        {"sound tag data running past the set",
         [&](BuiltSet& s) {
             const anmNodeDataRecord* r =
                 anmAnimSet_FindNodeData(s.Set(), s.Entry(0, 0)->DirectoryRef(), "SoundTagData7");
             uint8_t* word = reinterpret_cast<uint8_t*>(const_cast<anmNodeDataRecord*>(r)) + r->offset;
             // Aims the tag data at 8 bytes before the end of the set, so that its start is inside
             // and its end is not. In a set of 1000 bytes with this word at 700 the value is 1000
             // - 8 - 700 = 292, and 700 + 292 = 992.
             store32(word, uint32_t(s.Bytes() + s.size - 8 - word));
         }},
        {"animator channels past 16-bit slots",
         [&](BuiltSet& s) { store16(s.Bytes() + s.Set()->animatorOffset + 4, 0xffff); }},
        {"compound chain looping",
         [&](BuiltSet& s) {
             // Both writes are needed: the flag makes the entry a compound, and the word at 104, a
             // directory range in an ordinary entry, is then read as the way to its sub-entry.
             store32(entryField(s, 0, 0, 64), kAnmEntryCompound);
             store32(entryField(s, 0, 0, 104), 0); // the sub-entry is the entry itself
         }},
    };
    for (const Case& c : cases) {
        BuiltSet copy = good;
        c.corrupt(copy);
        // Cleared for each case, so that a reason left by the case before cannot satisfy the check
        // that a refusal names one.
        why = nullptr;
        EXPECT_FALSE(anmAnimSet_Validate(copy.Set(), copy.size, &why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
    }
    BuiltSet copy = good;
    EXPECT_FALSE(anmAnimSet_Validate(copy.Bytes() + 4, copy.size - 4, &why)) << "unaligned data";
    // The group count alone sits at offset 50, so 40 bytes cannot hold it, and the length has to
    // be tested before the header is read.
    EXPECT_FALSE(anmAnimSet_Validate(copy.Set(), 40, &why)) << "shorter than the header";
}

} // namespace
