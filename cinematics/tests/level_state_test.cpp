// The game module's level block of fades and syncs, and the animation tracking table.
#include "cinematics/alpha_fades.h"
#include "cinematics/anim_syncs.h"
#include "cinematics/anim_track_table.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "core/system/save_bit_stream.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_object_ref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

// Also used as the pool number of the level's objects: Obj(kLevelId, n) belongs to this level, and
// Obj(kLevelId + 1, n) to another.
constexpr int32_t kLevelId = 9;
alignas(16) char g_levelStorage[16];
wadContext* const kLevel = reinterpret_cast<wadContext*>(g_levelStorage);

// The first two lists are what a test puts into the real tables, the other three what a read left
// there. addedTo holds the owners, those of fades before those of syncs.
struct Tables {
    std::vector<LevelFadeRecord> fades;
    std::vector<LevelSyncRecord> syncs;
    std::vector<LevelFadeRecord> addedFades;
    std::vector<LevelSyncRecord> addedSyncs;
    std::vector<wadContext*> addedTo;
};
Tables g_tables;

// Stands in for the game's level lookup; ids other than kLevelId, 0 included, give null.
wadContext* LevelOfId(int32_t id) {
    return id == kLevelId ? kLevel : nullptr;
}
/// The fade and sync tables hold the records, as the level's.
void FillTables() {
    AlphaFades_ClearAll();
    AnimSync_ClearAll();
    for (const LevelFadeRecord& f : g_tables.fades)
        AlphaFade_Add(f.object, kLevel, f.elapsed, f.duration, f.startAlpha, f.targetAlpha, f.delay);
    for (const LevelSyncRecord& s : g_tables.syncs) AnimSync_Add(s.follower, s.leader, kLevel, s.rate);
}
/// What a read put into the tables.
void TakeTables() {
    // Entries are appended to the lists from an earlier call, so a test that reads more than once
    // must reset g_tables in between.
    for (AlphaFade* e = AlphaFade_First(); e != nullptr; e = AlphaFade_Next(e)) {
        g_tables.addedFades.push_back(
            {e->elapsed, e->duration, e->startAlpha, e->endAlpha, e->delay, e->objectId});
        g_tables.addedTo.push_back(e->owner);
    }
    for (AnimSync* e = AnimSync_First(); e != nullptr; e = AnimSync_Next(e)) {
        // A sync's key is the follower, its source the leader and its factor the rate.
        g_tables.addedSyncs.push_back({e->key, e->source, e->factor});
        g_tables.addedTo.push_back(e->owner);
    }
}
void ClearTables() {
    AlphaFades_ClearAll();
    AnimSync_ClearAll();
}

// Writes a reference as the level block stores it: its length less one in 5 bits, then its bytes.
// Lengths 1 to 32 fit this way; a 17-byte reference stores 16.
bool WriteRef(SaveBitWriter& out, uint64_t id) {
    uint8_t record[kObjectRefMaxSize];
    uint32_t length = 0;
    // The order matters: length is only known once the id has been serialized, and a failure there
    // skips both writes.
    return GameObjectId_Serialize(id, record, sizeof record, &length) && out.WriteBits(length - 1, 5) &&
           out.WriteBytes(record, length);
}
/// A block written field by field, for records no table would hold.
uint32_t WriteBlock(uint8_t* buffer, uint32_t size, const std::vector<uint64_t>& fadeObjects,
                    const std::vector<LevelSyncRecord>& syncs) {
    SaveBitWriter out(buffer, size);
    // The fade count has 7 bits and the sync count below has 6, so a block can name at most 127
    // fades and 63 syncs.
    EXPECT_TRUE(out.WriteBits(uint32_t(fadeObjects.size()), 7));
    for (uint64_t id : fadeObjects)
        EXPECT_TRUE(out.WriteBits(0, 32) && out.WriteBits(0, 24) && WriteRef(out, id));
    EXPECT_TRUE(out.WriteBits(uint32_t(syncs.size()), 6));
    for (const LevelSyncRecord& s : syncs)
        EXPECT_TRUE(WriteRef(out, s.follower) && WriteRef(out, s.leader) &&
                    out.WriteBits(LevelState_Quantise(kLevelSyncRate, s.rate), 15));
    // The returned byte length is what a reader has to be given as the size of the block.
    return out.Finish();
}

// Pools are found again through these keys, so references convert without loaded packages.
bool KeyOfPool(uint16_t pool, uint64_t* key) {
    *key = 1000 + pool;
    return true;
}
// Undoes KeyOfPool: pool 9 has key 1009 and comes back as 9. Keys below 1000 belong to no pool and
// are refused.
bool PoolOfKey(uint64_t key, uint16_t* pool) {
    if (key < 1000) return false;
    *pool = uint16_t(key - 1000);
    return true;
}

// The object id for a slot of a pool. The pool decides which level the object counts as part of.
uint64_t Obj(int32_t pool, uint32_t slot) {
    return GameObjectId_Pack(uint16_t(pool), true, slot);
}

// The fade and sync tables are shared by the whole process, so each test has to install its own
// lookups and leave the tables empty.
class LevelState : public ::testing::Test {
protected:
    void SetUp() override {
        g_tables = {};
        CineNeighbourHooks hooks{};
        hooks.levelOfId = &LevelOfId;
        CineNeighbours_Install(&hooks);
        // Static, so that the pointer handed over stays valid after SetUp returns.
        static const ObjectRefPackageHooks refs{&KeyOfPool, &PoolOfKey};
        ObjectRef_SetPackageHooks(&refs);
    }
    void TearDown() override {
        ClearTables();
        ObjectRef_SetPackageHooks(nullptr);
        CineNeighbours_Install(nullptr);
    }
    /// Writes the level's block and reads it back into the added tables.
    bool RoundTrip(uint64_t* bits = nullptr) {
        FillTables();
        SaveBitWriter out(buffer_, sizeof buffer_);
        if (!GameModule::WriteLevelState(out, kLevelId)) return false;
        if (bits != nullptr) *bits = out.TotalBits();
        // The tables must be empty before the read, or TakeTables would also collect the entries
        // that were written and the test would pass without a working read.
        ClearTables();
        SaveBitReader in(buffer_, out.Finish());
        const bool ok = GameModule::ReadLevelState(in, kLevelId);
        TakeTables();
        return ok;
    }
    // Room for the largest block the counts allow: 127 fades of 197 bits, 63 syncs of 297 bits and
    // 13 bits of counts make 43743 bits, or 5468 bytes.
    uint8_t buffer_[8192] = {};
};

// Times and alphas are stored in tenths after clamping: 4000 is cut to 3600 and gives 36000, and
// 1.5 is cut to 1 and gives 10. A rate of 1.0 gives 10100, which is what hundredths counted from
// -100 come to: (1 + 100) * 100. NaN needs an answer of its own, since converting it to an integer
// is undefined.
TEST_F(LevelState, QuantisedFieldsClampAndRound) {
    struct Case {
        const LevelStateField* field;
        float value;
        uint32_t q;
    } cases[] = {
        {&kLevelFadeTime, 4000.0f, 36000}, {&kLevelFadeTime, 12.34f, 123},
        {&kLevelFadeAlpha, -0.2f, 0},      {&kLevelFadeAlpha, 0.44f, 4},
        {&kLevelFadeAlpha, 1.5f, 10},      {&kLevelSyncRate, 1.0f, 10100},
        {&kLevelSyncRate, -250.0f, 0},     {&kLevelSyncRate, __builtin_nanf(""), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LevelState_Quantise(*c.field, c.value), c.q) << c.value;
}

TEST_F(LevelState, FadesAndSyncsComeBackFromTheirBlock) {
    uint64_t bits = 0;
    ASSERT_TRUE(RoundTrip(&bits));
    // Just the two counts, 7 bits for fades and 6 for syncs.
    EXPECT_EQ(bits, 13u) << "a level with no fades and no syncs";
    EXPECT_TRUE(g_tables.addedFades.empty());

    // The values are chosen to be changed by storage: elapsed is above the limit, the start alpha
    // is below 0, and a delay of 1.26 is 12.6 tenths, which rounds to 13 and comes back as 1.3.
    g_tables.fades = {{4000.0f, 2.5f, -0.2f, 0.7f, 1.26f, Obj(kLevelId, 3)}};
    g_tables.syncs = {{Obj(kLevelId, 4), Obj(kLevelId, 5), 1.0f}};
    ASSERT_TRUE(RoundTrip(&bits));
    // Fade: 56 bits of fields and a 17-byte reference; sync: two references and the rate.
    EXPECT_EQ(bits, 7u + 56 + 5 + 17 * 8 + 6 + 2 * (5 + 17 * 8) + 15);
    ASSERT_EQ(g_tables.addedFades.size(), 1u);
    const LevelFadeRecord& f = g_tables.addedFades[0];
    EXPECT_FLOAT_EQ(f.elapsed, 3600.0f);
    EXPECT_FLOAT_EQ(f.duration, 2.5f);
    EXPECT_FLOAT_EQ(f.startAlpha, 0.0f);
    EXPECT_NEAR(f.targetAlpha, 0.7f, 1e-6f);
    EXPECT_NEAR(f.delay, 1.3f, 1e-4f) << "delays keep tenths";
    EXPECT_EQ(f.object, Obj(kLevelId, 3));
    ASSERT_EQ(g_tables.addedSyncs.size(), 1u);
    // The tolerance allows for the rate being rounded to a step when it is stored.
    EXPECT_NEAR(g_tables.addedSyncs[0].rate, 1.0f, 0.01f);
    EXPECT_EQ(g_tables.addedSyncs[0].leader, Obj(kLevelId, 5));
    EXPECT_EQ(g_tables.addedTo, (std::vector<wadContext*>{kLevel, kLevel})) << "the level owns both";

    // Level id 0 writes and reads nothing.
    SaveBitWriter out(buffer_, sizeof buffer_);
    EXPECT_TRUE(GameModule::WriteLevelState(out, 0));
    EXPECT_EQ(out.TotalBits(), 0u);
    // With no bits at all to read, success shows that the reader did not even look for the two
    // counts.
    SaveBitReader empty(buffer_, 0);
    EXPECT_TRUE(GameModule::ReadLevelState(empty, 0));
}

TEST_F(LevelState, SyncFollowersAndLeadersOutsideTheLevel) {
    struct Case {
        const char* what;
        uint64_t follower;
        uint64_t leader;
        bool ok;
        size_t syncsAdded;
    } cases[] = {
        {"a follower of another level ends the read with success", Obj(kLevelId + 1, 1), Obj(kLevelId, 2),
         true, 0},
        {"so does a follower that names no object", 0, Obj(kLevelId, 2), true, 0},
        {"a leader of another level fails it", Obj(kLevelId, 1), Obj(kLevelId + 1, 2), false, 0},
        {"as does a leader that names no object", Obj(kLevelId, 1), 0, false, 0},
    };
    for (const Case& c : cases) {
        // Each block holds the sync under test followed by a valid one, 6 following 7. Since
        // nothing is added even in the cases that succeed, the read must stop at the first sync
        // and not skip it and go on.
        g_tables = {};
        ClearTables();
        const uint32_t length =
            WriteBlock(buffer_, sizeof buffer_, {},
                       {{c.follower, c.leader, 3.0f}, {Obj(kLevelId, 6), Obj(kLevelId, 7), 3.0f}});
        SaveBitReader in(buffer_, length);
        EXPECT_EQ(GameModule::ReadLevelState(in, kLevelId), c.ok) << c.what;
        TakeTables();
        EXPECT_EQ(g_tables.addedSyncs.size(), c.syncsAdded) << c.what;
    }
    // A fade of no object is read over and not added.
    g_tables = {};
    ClearTables();
    // The first fade has id 0. Its bits must still be consumed in full, otherwise the second one
    // would be read from the wrong position and object 8 would not come back.
    SaveBitReader in(buffer_, WriteBlock(buffer_, sizeof buffer_, {0, Obj(kLevelId, 8)}, {}));
    EXPECT_TRUE(GameModule::ReadLevelState(in, kLevelId));
    TakeTables();
    ASSERT_EQ(g_tables.addedFades.size(), 1u);
    EXPECT_EQ(g_tables.addedFades[0].object, Obj(kLevelId, 8));
}

TEST_F(LevelState, ShortOrOverfullBlocks) {
    g_tables.fades = {{1, 2, 0, 1, 0, Obj(kLevelId, 3)}};
    g_tables.syncs = {{Obj(kLevelId, 4), Obj(kLevelId, 5), -2.0f}};
    FillTables();
    SaveBitWriter out(buffer_, sizeof buffer_);
    ASSERT_TRUE(GameModule::WriteLevelState(out, kLevelId));
    const uint64_t total = out.TotalBits();
    // Completes the bytes in buffer_ before they are copied below.
    out.Finish();
    // Every cut ends the read with false, never reading past the block.
    for (uint64_t cut = 0; cut < total; cut += 8) {
        g_tables.addedFades.clear();
        // A copy of exactly the shortened length, so reading beyond the cut would leave the
        // allocation instead of finding the rest of the block in buffer_. The longest cut is 504
        // of 507 bits, so even that one lacks the end of the sync's rate.
        std::vector<uint8_t> shorter(buffer_, buffer_ + cut / 8);
        SaveBitReader in(shorter.data(), uint32_t(shorter.size()));
        EXPECT_FALSE(GameModule::ReadLevelState(in, kLevelId)) << cut;
    }
    // A writer without room fails.
    SaveBitWriter small(buffer_, 10);
    EXPECT_FALSE(GameModule::WriteLevelState(small, kLevelId));

    // 127 fades and 63 syncs: those past the tables' 64 and 32 are read and dropped.
    SaveBitWriter many(buffer_, sizeof buffer_);
    ASSERT_TRUE(many.WriteBits(127, 7));
    for (int i = 0; i < 127; ++i) {
        ASSERT_TRUE(many.WriteBits(0, 32) && many.WriteBits(0, 24)); // the five fields
        // Every fade gets an object of its own, so the tables fill by number and not through
        // repeats of one object. The sync followers below differ for the same reason.
        ASSERT_TRUE(WriteRef(many, Obj(kLevelId, uint32_t(i + 1))));
    }
    ASSERT_TRUE(many.WriteBits(63, 6));
    for (int i = 0; i < 63; ++i) {
        ASSERT_TRUE(WriteRef(many, Obj(kLevelId, uint32_t(100 + i))) && WriteRef(many, Obj(kLevelId, 1)));
        ASSERT_TRUE(many.WriteBits(12000, 15));
    }
    g_tables = {};
    ClearTables();
    SaveBitReader in(buffer_, many.Finish());
    EXPECT_TRUE(GameModule::ReadLevelState(in, kLevelId));
    TakeTables();
    EXPECT_EQ(g_tables.addedFades.size(), size_t(kFadeTableCapacity));
    EXPECT_EQ(g_tables.addedSyncs.size(), size_t(kSyncTableCapacity));
    // Only the padding of the last byte may remain. More would mean that the records dropped for
    // lack of room were not read to their end.
    EXPECT_LT(in.BitsLeft(), 8u) << "the stream kept in step";
}

// Searches upward for the next key above after with the wanted hash. Passing the previous result
// back in gives a second key that collides with it. The entry must be below the table size, or the
// loop does not end.
uint64_t KeyHashingTo(uint32_t entry, uint64_t after = 0) {
    for (uint64_t k = after + 1;; ++k)
        if (AnimTrackTable::Hash(k) == entry) return k;
}

TEST(AnimTrackTable, ProbesWrapAndReuseDeletedEntries) {
    AnimTrackTable table;
    ASSERT_TRUE(table.Init());
    // 997 % 431 is 135: the table has 431 entries, numbered 0 to 430.
    EXPECT_EQ(AnimTrackTable::Hash(1), 997u % 431u);
    EXPECT_EQ(AnimTrackTable::Hash(0x100000001ull), AnimTrackTable::Hash(1)) << "low 32 bits only";

    // Both keys start at the last entry, so the second one has to move on past the end of the
    // table, to entry 0.
    const uint64_t a = KeyHashingTo(430), b = KeyHashingTo(430, a);
    ASSERT_TRUE(table.InsertOrAssign(a, 1));
    ASSERT_TRUE(table.InsertOrAssign(b, 2));
    EXPECT_EQ(table.EntryOf(a), 430);
    EXPECT_EQ(table.EntryOf(b), 0) << "the probe wraps";

    const uint64_t c = KeyHashingTo(430, b);
    // The entry must be marked deleted and not empty: b was placed by a probe that passed it, and
    // a search for b stops at the first empty entry.
    ASSERT_TRUE(table.Remove(a));
    uint64_t v = 0;
    EXPECT_TRUE(table.Find(b, &v, false)) << "found past the deleted entry";
    EXPECT_EQ(v, 2u);
    // The probe for c meets the deleted 430, then b at 0, then the empty 1. It has to go that far
    // to be sure that c is not in the table yet, and only then takes the first deleted entry.
    ASSERT_TRUE(table.InsertOrAssign(c, 3));
    EXPECT_EQ(table.EntryOf(c), 430) << "the deleted entry is reused";
    ASSERT_TRUE(table.InsertOrAssign(c, 4));
    EXPECT_EQ(table.LiveCount(), 2u);
    // With true as the last argument the entry is removed as it is found, so the value arrives
    // once and the next two calls find nothing.
    EXPECT_TRUE(table.Find(c, &v, true));
    EXPECT_EQ(v, 4u);
    EXPECT_FALSE(table.Find(c, &v, false));
    EXPECT_FALSE(table.Remove(c));
    // The two marker values cannot be keys, because a stored one would read as an empty or a
    // deleted entry.
    EXPECT_FALSE(table.InsertOrAssign(kAnimTrackEmpty, 1));
    EXPECT_FALSE(table.InsertOrAssign(kAnimTrackDeleted, 1));
    table.Destroy();
}

TEST(AnimTrackTable, IteratesLiveEntriesAndRefusesWhenFull) {
    AnimTrackTable table;
    ASSERT_TRUE(table.Init());
    // As many different keys as entries, so no empty entry is left to end a probe; the refusal
    // below must come from having looked at all of them.
    for (uint64_t k = 1; k <= kAnimTrackEntries; ++k) ASSERT_TRUE(table.InsertOrAssign(k * 16, k));
    EXPECT_FALSE(table.InsertOrAssign(0x999990, 1)) << "every entry is live";
    // All but key 16 are removed. The insert and the search that follow have to cope with a table
    // made almost entirely of deleted entries.
    for (uint64_t k = 2; k <= kAnimTrackEntries; ++k) ASSERT_TRUE(table.Remove(k * 16));
    ASSERT_TRUE(table.InsertOrAssign(0x999990, 5)) << "a table of deleted entries still takes keys";
    // The value pointer may be null when only the presence of a key matters.
    EXPECT_TRUE(table.Find(16, nullptr, false));

    std::vector<uint64_t> keys;
    uint64_t key = 0, value = 0;
    for (bool more = table.First(&key, &value); more; more = table.Next(&key, &value)) keys.push_back(key);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_LT(table.EntryOf(keys[0]), table.EntryOf(keys[1])) << "entry order";
    EXPECT_FALSE(table.Next(&key, &value));
    EXPECT_TRUE(table.First(&key, &value)) << "First starts over";
    table.Destroy();
}

TEST(AnimTrackTable, LongChurnKeepsAnswersOfAMap) {
    // Tracking and releasing for a long time wears a table down to deleted entries; it must
    // keep finding what a map holds.
    AnimTrackTable table;
    ASSERT_TRUE(table.Init());
    std::map<uint64_t, uint64_t> model;
    // A fixed seed and a generator defined by the standard give the same steps on every run, so a
    // failing step number can be reached again.
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        // 600 possible keys, more than the 431 entries, so the keys in the table keep changing.
        const uint64_t key = 16 * (1 + random() % 600);
        switch (random() % 3) {
        case 0:
            // New keys stop at 400 live ones, below the table's 431, so every insert here has to
            // succeed. A key already present may be assigned at any time, as that takes no entry.
            if (model.size() < 400 || model.count(key) != 0) {
                ASSERT_TRUE(table.InsertOrAssign(key, uint64_t(step)));
                model[key] = uint64_t(step);
            }
            break;
        case 1:
            // erase returns how many elements it removed, 0 or 1, which is the answer Remove must
            // give.
            EXPECT_EQ(table.Remove(key), model.erase(key) == 1) << step;
            break;
        default: {
            uint64_t v = 0;
            const auto it = model.find(key);
            ASSERT_EQ(table.Find(key, &v, false), it != model.end()) << step;
            if (it != model.end()) EXPECT_EQ(v, it->second);
        }
        }
        ASSERT_EQ(table.LiveCount(), model.size());
    }
    uint64_t key = 0, value = 0;
    size_t seen = 0;
    // Walks the live entries and looks each one up in the map. at() throws for a key the map does
    // not hold, and the count afterwards shows that none was left out or seen twice.
    for (bool more = table.First(&key, &value); more; more = table.Next(&key, &value), ++seen)
        EXPECT_EQ(model.at(key), value);
    EXPECT_EQ(seen, model.size());
    table.Destroy();
}

// The table's rules over keys alone, a plain walk per operation: where every key sits and
// what every call answers must match it, whatever the table keeps beside its entries.
struct TrackModel {
    static constexpr uint32_t N = kAnimTrackEntries;
    // The zeroed keys stand for empty entries, so the model relies on kAnimTrackEmpty being 0.
    uint64_t keys[N] = {};
    uint64_t values[N] = {};
    // Entries that are neither live nor deleted are empty. Insert and Remove must keep both counts
    // exact, since the rebuild is decided from them.
    uint32_t live = 0, deleted = 0;
    int rebuilds = 0, refusals = 0;

    // Gives the entry of a key, or -1. Deleted entries are passed over and an empty one ends the
    // search; the bound of N steps ends it when the table has no empty entry.
    int32_t Walk(uint64_t key) const {
        for (uint32_t n = 0, i = AnimTrackTable::Hash(key); n < N; ++n, i = (i + 1) % N) {
            if (keys[i] == key) return int32_t(i);
            if (keys[i] == kAnimTrackEmpty) return -1;
        }
        return -1;
    }
    bool Insert(uint64_t key, uint64_t value) {
        // The first deleted entry on the way, or the empty one that ended the probe if there was
        // none. The probe still runs on after a deleted entry, because the key may sit further
        // along.
        int32_t reuse = -1;
        for (uint32_t n = 0, i = AnimTrackTable::Hash(key); n < N; ++n, i = (i + 1) % N) {
            if (keys[i] == key) {
                values[i] = value;
                return true;
            }
            if (keys[i] == kAnimTrackDeleted && reuse < 0) reuse = int32_t(i);
            if (keys[i] == kAnimTrackEmpty) {
                if (reuse < 0) reuse = int32_t(i);
                break;
            }
        }
        // Reached only when all N entries are live with other keys.
        if (reuse < 0) {
            ++refusals;
            return false;
        }
        // Taking over a deleted entry leaves the number of used entries as it was, so no rebuild
        // is considered. Taking an empty one raises it, and when that would pass 431 * 3 / 4 = 323
        // with deleted entries present, the table is rebuilt first.
        if (keys[reuse] == kAnimTrackDeleted) {
            --deleted;
        } else if (live + deleted + 1 > N * 3 / 4 && deleted != 0) {
            std::vector<std::pair<uint64_t, uint64_t>> kept;
            for (uint32_t j = 0; j < N; ++j)
                if (keys[j] != kAnimTrackEmpty && keys[j] != kAnimTrackDeleted)
                    kept.push_back({keys[j], values[j]});
            std::fill(std::begin(keys), std::end(keys), kAnimTrackEmpty);
            // The live keys go back in entry order. Where colliding keys end up depends on this
            // order, so the real table must use the same one to match.
            for (const auto& [k, v] : kept) {
                uint32_t j = AnimTrackTable::Hash(k);
                while (keys[j] != kAnimTrackEmpty) j = (j + 1) % N;
                keys[j] = k;
                values[j] = v;
            }
            deleted = 0;
            ++rebuilds;
            // The entry chosen above means nothing after the rebuild, so the insert starts again.
            // It cannot rebuild a second time, since deleted is now 0.
            return Insert(key, value);
        }
        keys[reuse] = key;
        values[reuse] = value;
        ++live;
        return true;
    }
    bool Remove(uint64_t key) {
        const int32_t at = Walk(key);
        if (at < 0) return false;
        keys[at] = kAnimTrackDeleted;
        --live;
        ++deleted;
        // When the next entry is empty, no probe needs to pass through this one, so it can become
        // empty too, and so can the deleted ones directly before it. Example: with 5 deleted, 6
        // live and 7 empty, removing 6 empties 6 and then 5.
        if (keys[(uint32_t(at) + 1) % N] == kAnimTrackEmpty)
            for (uint32_t j = uint32_t(at), n = 0; n < N && keys[j] == kAnimTrackDeleted;
                 ++n, j = (j + N - 1) % N) {
                keys[j] = kAnimTrackEmpty;
                --deleted;
            }
        return true;
    }
};

TEST(AnimTrackTable, PlacesAndAnswersAsThePlainWalkOverChurn) {
    // Half the keys crowd the entries either side of the wrap (the bytes mirrored past the end),
    // half are spread addresses; phases fill the table past full, drain it and churn near the
    // rebuild point, checking where every key sits as it goes.
    std::vector<uint64_t> pool;
    for (uint64_t k = 0; pool.size() < 350;) {
        // Starting entries run from 424 to 437, taken modulo 431: 424 to 430 and then 0 to 6. Each
        // search continues from the last key, so the 350 keys are all different, 25 for each of
        // the 14 entries.
        k = KeyHashingTo(uint32_t(424 + pool.size() % 14) % kAnimTrackEntries, k);
        pool.push_back(k);
    }
    std::mt19937_64 random(11);
    for (uint64_t address = 0x7f0012340000ull; pool.size() < 700;)
        pool.push_back(address += 16 * (1 + random() % 64));

    AnimTrackTable table;
    ASSERT_TRUE(table.Init());
    TrackModel model;
    struct Phase {
        int steps;
        uint32_t insertPercent;
    };
    // Steps and the share of inserts. The pool has 700 keys for 431 entries, so the phases rich in
    // inserts can fill the table and the others drain it.
    const Phase phases[] = {{900, 90}, {900, 15}, {1500, 50}, {700, 85}, {1200, 45}, {900, 5}};
    int step = 0;
    for (const Phase& phase : phases) {
        for (int s = 0; s < phase.steps; ++s, ++step) {
            const uint64_t key = pool[random() % pool.size()];
            // One roll picks the operation. At 90 percent, 0 to 89 insert, the even ones above
            // remove and the odd ones search; of these, 93 and 97 also remove what they find.
            const uint32_t roll = uint32_t(random() % 100);
            if (roll < phase.insertPercent) {
                ASSERT_EQ(table.InsertOrAssign(key, uint64_t(step)), model.Insert(key, uint64_t(step)))
                    << step;
            } else if (roll % 2 == 0) {
                ASSERT_EQ(table.Remove(key), model.Remove(key)) << step;
            } else {
                uint64_t v = ~0ull;
                const int32_t at = model.Walk(key);
                ASSERT_EQ(table.Find(key, &v, roll % 4 == 1), at >= 0) << step;
                if (at >= 0) EXPECT_EQ(v, model.values[at]) << step;
                // Walk only looks, so the model has to remove the key itself when the table's
                // search did.
                if (at >= 0 && roll % 4 == 1) model.Remove(key);
            }
            ASSERT_EQ(table.LiveCount(), model.live) << step;
            ASSERT_EQ(table.EntryOf(key), model.Walk(key)) << step;
            // The key just used is checked at every step, but all 700 only every 32nd, which still
            // catches a key moved or lost by an operation on another one.
            if (step % 32 != 0) continue;
            for (const uint64_t k : pool)
                if (table.EntryOf(k) != model.Walk(k)) FAIL() << "step " << step << " key " << k;
        }
        std::vector<uint64_t> walked, expected;
        uint64_t key = 0, value = 0;
        for (bool more = table.First(&key, &value); more; more = table.Next(&key, &value))
            walked.push_back(key);
        // The model's array is already in entry order, so comparing the vectors checks the order
        // of iteration as well as its content.
        for (const uint64_t k : model.keys)
            if (k != kAnimTrackEmpty && k != kAnimTrackDeleted) expected.push_back(k);
        ASSERT_EQ(walked, expected) << "entry order after phase at step " << step;
    }
    // This and the next check guard the test itself: if the phases or the seed were changed so
    // that the table never filled or never rebuilt, the comparison would no longer cover those
    // paths.
    EXPECT_GT(model.refusals, 0) << "the phases fill the table";
    EXPECT_GT(model.rebuilds, 0) << "the phases reach the rebuild";
    EXPECT_FALSE(table.Find(kAnimTrackDeleted, nullptr, false)) << "markers find nothing";
    EXPECT_FALSE(table.Find(kAnimTrackEmpty, nullptr, false));
    table.Destroy();
}

} // namespace
