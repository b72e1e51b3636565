// The fixed-capacity dictionary: the zero key, overwrites, backward-shift deletion (with runs
// that wrap past the end), 16-byte keys, key sets, iteration and the fatal stop.
#include "framework/containers/fixed_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using Dict = FixedDictionary<uint64_t, uint64_t>;

/// Every key of the reference is found with its value, and nothing else is counted.
void ExpectSame(Dict& dict, const std::unordered_map<uint64_t, uint64_t>& reference) {
    uint64_t nonZero = 0;
    for (const auto& [key, value] : reference) {
        const uint64_t* found = dict.Find(key);
        ASSERT_NE(found, nullptr) << "key " << key;
        EXPECT_EQ(*found, value) << "key " << key;
        if (key != 0) ++nonZero;
    }
    EXPECT_EQ(dict.Count(), nonZero);
}

TEST(FixedDictionaryTest, TheZeroKeyLivesBesideTheSlots) {
    Dict::Slot slots[4];
    Dict dict(slots, 3);
    EXPECT_EQ(dict.Find(0), nullptr);
    dict.Insert(0, 77);
    ASSERT_NE(dict.Find(0), nullptr);
    EXPECT_EQ(*dict.Find(0), 77u);
    EXPECT_EQ(dict.Count(), 0u);
    for (const Dict::Slot& slot : slots) EXPECT_EQ(slot.key, 0u);
    EXPECT_TRUE(dict.Contains(0));
    EXPECT_TRUE(dict.Remove(0));
    EXPECT_FALSE(dict.Contains(0));
    EXPECT_FALSE(dict.Remove(0));
}

TEST(FixedDictionaryTest, InsertingAPresentKeyOverwritesIt) {
    Dict::Slot slots[5];
    Dict dict(slots, 4);
    dict.Insert(12, 1);
    dict.Insert(12, 2);
    EXPECT_EQ(dict.Count(), 1u);
    EXPECT_EQ(*dict.Find(12), 2u);
    EXPECT_EQ(dict.HomeSlot(12), 2u) << "key modulo the slot count";
    EXPECT_EQ(dict.FindOr(13, ~0ull), ~0ull);
    EXPECT_FALSE(dict.Remove(13));
    EXPECT_EQ(dict.Count(), 1u);
}

TEST(FixedDictionaryTest, RemovalFromARunThatWrapsKeepsEveryKeyReachable) {
    // Seven slots; keys 5, 12, 19 and 26 share home 5 and run 5, 6, 0, 1; key 7 (home 0) sits
    // at 2 behind them.
    struct Row {
        uint64_t removed;
        std::vector<std::pair<uint64_t, uint64_t>> expectedSlots; // key -> slot after removal
    } rows[] = {
        {12, {{5, 5}, {19, 6}, {26, 0}, {7, 1}}}, {19, {{5, 5}, {12, 6}, {26, 0}, {7, 1}}},
        {5, {{12, 5}, {19, 6}, {26, 0}, {7, 1}}}, {26, {{5, 5}, {12, 6}, {19, 0}, {7, 1}}},
        {7, {{5, 5}, {12, 6}, {19, 0}, {26, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.removed);
        Dict::Slot slots[7];
        Dict dict(slots, 6);
        for (uint64_t key : {5, 12, 19, 26, 7}) dict.Insert(key, key * 10);
        ASSERT_EQ(dict.FindIndex(26), 1);
        ASSERT_EQ(dict.FindIndex(7), 2);
        EXPECT_TRUE(dict.Remove(row.removed));
        EXPECT_EQ(dict.Count(), 4u);
        for (auto [key, slot] : row.expectedSlots) {
            EXPECT_EQ(dict.FindIndex(key), static_cast<int64_t>(slot)) << "key " << key;
            EXPECT_EQ(*dict.Find(key), key * 10);
        }
        EXPECT_EQ(dict.Find(row.removed), nullptr);
        EXPECT_EQ(slots[2].key, 0u) << "the hole ends where the run ended";
    }
}

TEST(FixedDictionaryTest, ChurnAgainstAReferenceMap) {
    std::mt19937_64 random(7);
    for (uint64_t slotCount : {1u, 2u, 7u, 8u, 31u}) {
        SCOPED_TRACE(slotCount);
        std::vector<Dict::Slot> slots(slotCount);
        Dict dict(slots.data(), slotCount - 1);
        std::unordered_map<uint64_t, uint64_t> reference;
        for (int step = 0; step < 4000; ++step) {
            // Few distinct keys, many sharing a home slot, a full table now and then.
            const uint64_t key = (random() % 3) * slotCount + random() % (slotCount + 2);
            const bool insert = random() % 2 == 0;
            const uint64_t nonZero = reference.size() - reference.count(0);
            if (insert && (key == 0 || reference.count(key) || nonZero < slotCount)) {
                dict.Insert(key, step);
                reference[key] = step;
            } else {
                EXPECT_EQ(dict.Remove(key), reference.erase(key) == 1);
            }
            ExpectSame(dict, reference);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// Tags change how a find reads the table, never what it answers: a tagged and an untagged
// dictionary under the same inserts, removals and re-inserts hold byte-identical slots and give
// the same slot for every key, present or absent, full tables included. Keys crowd a few home
// slots so runs wrap past the end and cross tag groups; counts around the group width check the
// copied tags behind the last slot.
TEST(FixedDictionaryTest, TaggedFindsAnswerAsUntaggedOverChurn) {
    using Big = FixedDictionary<uint64_t, Dict::Slot>; // 24-byte values, as wide slots
    std::mt19937_64 random(23);
    for (uint64_t slotCount : {1u, 2u, 5u, 15u, 16u, 17u, 31u, 40u, 100u}) {
        SCOPED_TRACE(slotCount);
        std::vector<Big::Slot> plainSlots(slotCount), taggedSlots(slotCount);
        std::vector<uint8_t> tags(Big::TagBytes(slotCount - 1), 0xAB);
        Big plain(plainSlots.data(), slotCount - 1);
        Big tagged(taggedSlots.data(), slotCount - 1, tags.data());
        ASSERT_TRUE(tagged.HasTags());
        std::vector<uint64_t> universe;
        for (uint64_t k = 1; universe.size() < slotCount * 2 + 8; ++k)
            universe.push_back(k % 3 == 0 ? k : (k % 4) * slotCount + random() % 3); // shared homes
        for (int step = 0; step < 3000; ++step) {
            const uint64_t key = universe[random() % universe.size()];
            const int op = static_cast<int>(random() % 8);
            if (op < 4 && (plain.Contains(key) || plain.Count() < slotCount)) {
                Dict::Slot value{key, static_cast<uint64_t>(step)};
                plain.Insert(key, value);
                tagged.Insert(key, value);
            } else if (op < 7) {
                ASSERT_EQ(plain.Remove(key), tagged.Remove(key));
            } else if (op == 7 && step % 500 == 499) {
                plain.Clear();
                tagged.Clear();
            }
            ASSERT_EQ(plain.Count(), tagged.Count());
            ASSERT_EQ(0, std::memcmp(plainSlots.data(), taggedSlots.data(), slotCount * sizeof(Big::Slot)));
            for (uint64_t probe : universe)
                ASSERT_EQ(plain.FindIndex(probe), tagged.FindIndex(probe)) << probe;
            for (int miss = 0; miss < 4; ++miss) {
                const uint64_t probe = random() | 1;
                ASSERT_EQ(plain.FindIndex(probe), tagged.FindIndex(probe));
            }
        }
        // Filled to the last slot: a miss walks every slot once and stops.
        for (uint64_t k = 1; plain.Count() < slotCount; ++k) {
            plain.Insert(k * 977, {});
            tagged.Insert(k * 977, {});
        }
        for (uint64_t probe : universe) ASSERT_EQ(plain.FindIndex(probe), tagged.FindIndex(probe)) << probe;
        EXPECT_EQ(tagged.FindIndex(~0ull), -1);
    }
}

} // namespace

// A composite key whose hash the test picks (the id), so keys crowd a few home slots.
struct PairKey {
    uint64_t id;
    uint32_t part;
    uint32_t pad;
    bool operator==(const PairKey&) const = default;
};
template <> struct FixedDictionaryKeyTraits<PairKey> {
    static uint64_t Hash(const PairKey& key) { return key.id; }
    static bool IsZero(const PairKey& key) { return key.id == 0 && key.part == 0; }
};

namespace {

// Composite keys keep each slot's home behind the tags, and inserts and removals of a tagged
// dictionary walk the tags and those homes instead of the keys. Against an untagged one under the
// same churn (runs that wrap and cross tag groups, full tables, copies) the slots stay
// byte-identical and every find gives the same slot.
TEST(FixedDictionaryTest, TaggedCompositeKeysKeepTheUntaggedSlotsOverChurn) {
    using Pairs = FixedDictionary<PairKey, Dict::Slot>;
    static_assert(Pairs::kKeepsHomes && !Dict::kKeepsHomes);
    std::mt19937_64 random(29);
    for (uint64_t slotCount : {1u, 2u, 15u, 16u, 17u, 40u, 100u}) {
        SCOPED_TRACE(slotCount);
        std::vector<Pairs::Slot> plainSlots(slotCount), taggedSlots(slotCount), copySlots(slotCount);
        std::vector<uint8_t> tags(Pairs::TagBytes(slotCount - 1), 0xAB), copyTags(tags);
        Pairs plain(plainSlots.data(), slotCount - 1);
        Pairs tagged(taggedSlots.data(), slotCount - 1, tags.data());
        Pairs copy(copySlots.data(), slotCount - 1, copyTags.data());
        auto same = [&](const Pairs& a, const std::vector<Pairs::Slot>& aSlots,
                        const std::vector<Pairs::Slot>& bSlots, const std::vector<PairKey>& probes) {
            ASSERT_EQ(plain.Count(), a.Count());
            ASSERT_EQ(0, std::memcmp(aSlots.data(), bSlots.data(), slotCount * sizeof(Pairs::Slot)));
            for (const PairKey& probe : probes) ASSERT_EQ(plain.FindIndex(probe), a.FindIndex(probe));
        };
        std::vector<PairKey> universe;
        for (uint32_t k = 0; universe.size() < slotCount * 2 + 8; ++k) // the last home, slot 0, one more
            universe.push_back({slotCount * (k % 3) + (k % 3 == 0 ? slotCount - 1 : k % 2), k, 0});
        universe.push_back({0, 0, 0}); // the zero key, beside the slots
        for (int step = 0; step < 3000; ++step) {
            const PairKey key = universe[random() % universe.size()];
            const int op = static_cast<int>(random() % 8);
            if (op < 4 && (plain.Contains(key) || plain.Count() < slotCount)) {
                const Dict::Slot value{key.id, static_cast<uint64_t>(step)};
                if (op == 0) {
                    *plain.Emplace(key) = value;
                    *tagged.Emplace(key) = value;
                } else {
                    plain.Insert(key, value);
                    tagged.Insert(key, value);
                }
            } else if (op < 7) {
                ASSERT_EQ(plain.Remove(key), tagged.Remove(key));
            }
            same(tagged, plainSlots, taggedSlots, universe);
        }
        // A copy carries the homes: removing every key from it in turn still matches.
        ASSERT_TRUE(copy.Assign(tagged));
        std::shuffle(universe.begin(), universe.end(), random);
        for (const PairKey& key : universe) {
            ASSERT_EQ(plain.Remove(key), copy.Remove(key));
            same(copy, plainSlots, copySlots, universe);
        }
        EXPECT_EQ(copy.Count(), 0u);
    }
}

// The home slot is taken through a reciprocal, not a division; it must agree with x % d for
// every slot count a dictionary can have (the heap hands out blocks below 4 GiB, so counts stay
// below 2^32) and for hashes anywhere in 64 bits, the ends and the multiples of d included.
TEST(FixedDictionaryTest, TheReciprocalModuloIsExactOverEverySlotCountInUse) {
    std::mt19937_64 random(11);
    std::vector<uint64_t> divisors;
    for (uint64_t d = 1; d <= 70000; ++d) divisors.push_back(d);
    for (int shift = 17; shift < 64; ++shift)
        for (int64_t delta : {-1, 0, 1}) divisors.push_back((uint64_t(1) << shift) + uint64_t(delta));
    divisors.push_back(UINT32_MAX);
    divisors.push_back(UINT64_MAX);
    for (int i = 0; i < 2000; ++i) divisors.push_back(1 + random() % UINT32_MAX);
    uint64_t wrong = 0;
    for (uint64_t d : divisors) {
        const ModReciprocal reciprocal(d);
        const uint64_t values[] = {0,
                                   1,
                                   d - 1,
                                   d,
                                   d + 1,
                                   2 * d - 1,
                                   2 * d,
                                   (UINT64_MAX / d) * d,
                                   (UINT64_MAX / d) * d - 1,
                                   UINT64_MAX,
                                   UINT64_MAX - 1,
                                   uint64_t(1) << 63,
                                   (uint64_t(1) << 63) - 1,
                                   random(),
                                   random(),
                                   random()};
        for (uint64_t x : values)
            if (reciprocal.Mod(x, d) != x % d && ++wrong <= 5) ADD_FAILURE() << x << " mod " << d;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(FixedDictionaryTest, SixteenByteKeysHashTheirBytesWithoutCaseFolding) {
    using GuidDict = FixedDictionary<Guid, DictKey128>;
    GuidDict::Slot slots[11];
    GuidDict dict(slots, 10);
    const Guid lower{0x61616161, 0, 0, 0}; // "aaaa" in memory
    const Guid upper{0x41414141, 0, 0, 0}; // "AAAA"
    EXPECT_EQ(dict.HomeSlot(lower), BytesHash64(&lower, 16) % 11);
    EXPECT_NE(BytesHash64(&lower, 16), BytesHash64(&upper, 16));
    dict.Insert(lower, {1, 2});
    dict.Insert(upper, {3, 4});
    EXPECT_EQ(dict.Find(lower)->hi, 2u);
    EXPECT_EQ(dict.Find(upper)->lo, 3u);

    // A key with one zero half is an ordinary key: found and iterated like the others.
    const Guid halfZero{0, 0, 5, 6};
    dict.Insert(halfZero, {5, 6});
    dict.Insert(Guid{}, {9, 9});
    std::vector<Guid> seen;
    for (const auto& it : dict) seen.push_back(it.KeyOf());
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], Guid{}) << "the zero key comes first";
    EXPECT_NE(std::find(seen.begin(), seen.end(), halfZero), seen.end());
}

TEST(FixedDictionaryTest, AssignCopiesEverySlotAndTheZeroKeyAndDropsTheOldContent) {
    struct Entry {
        uint64_t value[2];
        uint64_t word;
    };
    using Wide = FixedDictionary<uint64_t, Entry>;
    Wide::Slot a[12], b[12], other[13];
    Wide source(a, 11), target(b, 11), larger(other, 12);
    // 1, 13 and 25 share home slot 1: the copy must keep the run, and a find after the copy must
    // walk it as the source would.
    for (uint64_t key : {1ull, 13ull, 25ull, 5ull}) source.Insert(key, Entry{{key, ~key}, key * 3});
    source.Insert(0, Entry{{7, 8}, 9});
    ASSERT_TRUE(source.Remove(13));
    target.Insert(40, Entry{});
    target.Insert(2, Entry{});

    ASSERT_TRUE(target.Assign(source));
    EXPECT_EQ(target.Count(), 3u);
    EXPECT_FALSE(target.Contains(40)) << "the old keys are gone";
    EXPECT_FALSE(target.Contains(13));
    ASSERT_NE(target.Find(25), nullptr);
    EXPECT_EQ(target.Find(25)->value[1], ~25ull);
    EXPECT_EQ(target.Find(25)->word, 75u);
    ASSERT_NE(target.Find(0), nullptr);
    EXPECT_EQ(target.Find(0)->word, 9u);
    std::vector<uint64_t> copied, original;
    for (const auto& it : target) copied.push_back(it.KeyOf());
    for (const auto& it : source) original.push_back(it.KeyOf());
    EXPECT_EQ(copied, original);
    EXPECT_EQ(copied.front(), 0u) << "the zero key is visited first";

    // The copy is its own: changing it leaves the source alone.
    target.Insert(5, Entry{{0, 0}, 1});
    EXPECT_EQ(source.Find(5)->word, 15u);

    EXPECT_FALSE(larger.Assign(source)) << "slot counts differ";
    EXPECT_EQ(larger.Count(), 0u);

    // A dictionary holding only the zero key iterates over exactly that entry.
    source.Clear();
    source.Insert(0, Entry{{1, 2}, 3});
    ASSERT_TRUE(target.Assign(source));
    int visited = 0;
    for (const auto& it : target) {
        EXPECT_TRUE(it.AtZeroKey());
        EXPECT_EQ(it.ValueOf()->word, 3u);
        ++visited;
    }
    EXPECT_EQ(visited, 1);
}

TEST(FixedDictionaryTest, KeySets) {
    using Set = FixedDictionary<uint32_t>;
    static_assert(sizeof(Set::Slot) == 4);
    Set::Slot slots[5];
    Set set(slots, 4);
    const int64_t a = set.InsertKey(7);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(set.InsertKey(7), a);
    EXPECT_EQ(set.InsertKey(12), 3) << "home 2 is taken";
    EXPECT_EQ(set.InsertKey(0), -1);
    EXPECT_TRUE(set.Contains(0));
    FixedDictionaryProbe present = set.FindOrFree(12);
    EXPECT_EQ(present.index, 3);
    EXPECT_EQ(present.free, -1);
    FixedDictionaryProbe absent = set.FindOrFree(17);
    EXPECT_EQ(absent.index, -1);
    EXPECT_EQ(absent.free, 4);
    set.Clear();
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_FALSE(set.Contains(0));
    EXPECT_FALSE(set.Contains(7));

    FixedDictionaryStorage<uint32_t, uint32_t, 16> storage;
    storage.dictionary.Insert(3, 30);
    EXPECT_EQ(storage.dictionary.FindOr(3, 0xFFFFFFFFu), 30u);
    EXPECT_EQ(storage.dictionary.FindOr(4, 0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(FixedDictionaryDeathTest, AFullTableStopsTheProgramWithItsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Dict::Slot one[1];
    Dict dict(one, 0);
    dict.Insert(5, 1);
    dict.Insert(5, 2); // present: no stop
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO); // the message goes to the standard output
            dict.Insert(6, 3);
        },
        "dictionary is full, cannot add another item");
    EXPECT_EQ(dict.Count(), 1u);

    // A tagged table finds its free slot through the tags: full, it stops the same way.
    FixedDictionary<PairKey, uint64_t>::Slot two[2];
    uint8_t tags[FixedDictionary<PairKey, uint64_t>::TagBytes(1)];
    FixedDictionary<PairKey, uint64_t> tagged(two, 1, tags);
    tagged.Insert({1, 1, 0}, 1);
    tagged.Insert({1, 2, 0}, 2);
    tagged.Insert({1, 2, 0}, 3);
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            tagged.Insert({2, 1, 0}, 4);
        },
        "dictionary is full, cannot add another item");
    EXPECT_EQ(*tagged.Find({1, 2, 0}), 3u);
}

} // namespace
