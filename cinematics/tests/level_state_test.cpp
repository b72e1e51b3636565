// The game module's level block of fades and syncs, and the animation tracking table.
#include "cinematics/alpha_fades.h"
#include "cinematics/anim_track_table.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "core/system/save_bit_stream.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_object_ref.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

constexpr int32_t kLevelId = 9;
alignas(16) char g_levelStorage[16];
wadContext* const kLevel = reinterpret_cast<wadContext*>(g_levelStorage);

struct Tables {
    std::vector<LevelFadeRecord> fades;
    std::vector<LevelSyncRecord> syncs;
    std::vector<LevelFadeRecord> addedFades;
    std::vector<LevelSyncRecord> addedSyncs;
    std::vector<wadContext*> addedTo;
};
Tables g_tables;

wadContext* LevelOfId(int32_t id) {
    return id == kLevelId ? kLevel : nullptr;
}
/// The fade table holds the records, as the level's fades.
void FillFades() {
    AlphaFades_ClearAll();
    for (const LevelFadeRecord& f : g_tables.fades)
        AlphaFade_Add(f.object, kLevel, f.elapsed, f.duration, f.startAlpha, f.targetAlpha, f.delay);
}
/// What a read put into the fade table.
void TakeFades() {
    for (AlphaFade* e = AlphaFade_First(); e != nullptr; e = AlphaFade_Next(e)) {
        g_tables.addedFades.push_back({e->elapsed, e->duration, e->startAlpha, e->endAlpha, e->delay, e->objectId});
        g_tables.addedTo.push_back(e->owner);
    }
}
int32_t Syncs(const wadContext* level, LevelSyncRecord* out, int32_t capacity) {
    int32_t n = 0;
    for (const LevelSyncRecord& s : g_tables.syncs)
        if (level == kLevel && n < capacity) out[n++] = s;
    return n;
}
void AddSync(wadContext* level, const LevelSyncRecord& s) {
    g_tables.addedSyncs.push_back(s);
    g_tables.addedTo.push_back(level);
}

// Pools are found again through these keys, so references convert without loaded packages.
bool KeyOfPool(uint16_t pool, uint64_t* key) {
    *key = 1000 + pool;
    return true;
}
bool PoolOfKey(uint64_t key, uint16_t* pool) {
    if (key < 1000) return false;
    *pool = uint16_t(key - 1000);
    return true;
}

uint64_t Obj(int32_t pool, uint32_t slot) {
    return GameObjectId_Pack(uint16_t(pool), true, slot);
}

class LevelState : public ::testing::Test {
protected:
    void SetUp() override {
        g_tables = {};
        CineNeighbourHooks hooks{};
        hooks.levelOfId = &LevelOfId;
        hooks.levelSyncs = &Syncs;
        hooks.addLevelSync = &AddSync;
        CineNeighbours_Install(&hooks);
        static const ObjectRefPackageHooks refs{&KeyOfPool, &PoolOfKey};
        ObjectRef_SetPackageHooks(&refs);
    }
    void TearDown() override {
        AlphaFades_ClearAll();
        ObjectRef_SetPackageHooks(nullptr);
        CineNeighbours_Install(nullptr);
    }
    /// Writes the level's block and reads it back into the added tables.
    bool RoundTrip(uint64_t* bits = nullptr) {
        FillFades();
        SaveBitWriter out(buffer_, sizeof buffer_);
        if (!GameModule::WriteLevelState(out, kLevelId)) return false;
        if (bits != nullptr) *bits = out.TotalBits();
        AlphaFades_ClearAll();
        SaveBitReader in(buffer_, out.Finish());
        const bool ok = GameModule::ReadLevelState(in, kLevelId);
        TakeFades();
        return ok;
    }
    uint8_t buffer_[8192] = {};
};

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
    EXPECT_EQ(bits, 13u) << "a level with no fades and no syncs";
    EXPECT_TRUE(g_tables.addedFades.empty());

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
    EXPECT_NEAR(g_tables.addedSyncs[0].rate, 1.0f, 0.01f);
    EXPECT_EQ(g_tables.addedSyncs[0].leader, Obj(kLevelId, 5));
    EXPECT_EQ(g_tables.addedTo, (std::vector<wadContext*>{kLevel, kLevel})) << "the fade's owner, the sync's level";

    // Level id 0 writes and reads nothing.
    SaveBitWriter out(buffer_, sizeof buffer_);
    EXPECT_TRUE(GameModule::WriteLevelState(out, 0));
    EXPECT_EQ(out.TotalBits(), 0u);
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
        g_tables = {};
        g_tables.syncs = {{c.follower, c.leader, 3.0f}, {Obj(kLevelId, 6), Obj(kLevelId, 7), 3.0f}};
        EXPECT_EQ(RoundTrip(), c.ok) << c.what;
        EXPECT_EQ(g_tables.addedSyncs.size(), c.syncsAdded) << c.what;
    }
    // A fade of no object is read over and not added.
    g_tables = {};
    AlphaFades_ClearAll();
    SaveBitWriter out(buffer_, sizeof buffer_);
    ASSERT_TRUE(out.WriteBits(2, 7));
    for (uint64_t id : {uint64_t(0), Obj(kLevelId, 8)}) {
        uint8_t record[kObjectRefMaxSize];
        uint32_t length = 0;
        ASSERT_TRUE(GameObjectId_Serialize(id, record, sizeof record, &length));
        ASSERT_TRUE(out.WriteBits(0, 32) && out.WriteBits(0, 24));
        ASSERT_TRUE(out.WriteBits(length - 1, 5) && out.WriteBytes(record, length));
    }
    ASSERT_TRUE(out.WriteBits(0, 6));
    SaveBitReader in(buffer_, out.Finish());
    EXPECT_TRUE(GameModule::ReadLevelState(in, kLevelId));
    TakeFades();
    ASSERT_EQ(g_tables.addedFades.size(), 1u);
    EXPECT_EQ(g_tables.addedFades[0].object, Obj(kLevelId, 8));
}

TEST_F(LevelState, ShortOrOverfullBlocks) {
    g_tables.fades = {{1, 2, 0, 1, 0, Obj(kLevelId, 3)}};
    g_tables.syncs = {{Obj(kLevelId, 4), Obj(kLevelId, 5), -2.0f}};
    FillFades();
    SaveBitWriter out(buffer_, sizeof buffer_);
    ASSERT_TRUE(GameModule::WriteLevelState(out, kLevelId));
    const uint64_t total = out.TotalBits();
    out.Finish();
    // Every cut ends the read with false, never reading past the block.
    for (uint64_t cut = 0; cut < total; cut += 8) {
        g_tables.addedFades.clear();
        std::vector<uint8_t> shorter(buffer_, buffer_ + cut / 8);
        SaveBitReader in(shorter.data(), uint32_t(shorter.size()));
        EXPECT_FALSE(GameModule::ReadLevelState(in, kLevelId)) << cut;
    }
    // A writer without room fails.
    SaveBitWriter small(buffer_, 10);
    EXPECT_FALSE(GameModule::WriteLevelState(small, kLevelId));

    // 127 fades and 63 syncs: those past the tables' 64 and 32 are read and dropped.
    SaveBitWriter many(buffer_, sizeof buffer_);
    uint8_t record[kObjectRefMaxSize];
    uint32_t length = 0;
    ASSERT_TRUE(GameObjectId_Serialize(Obj(kLevelId, 1), record, sizeof record, &length));
    ASSERT_TRUE(many.WriteBits(127, 7));
    for (int i = 0; i < 127; ++i) {
        uint8_t own[kObjectRefMaxSize];
        uint32_t ownLength = 0;
        ASSERT_TRUE(GameObjectId_Serialize(Obj(kLevelId, uint32_t(i + 1)), own, sizeof own, &ownLength));
        ASSERT_TRUE(many.WriteBits(0, 32) && many.WriteBits(0, 24)); // the five fields
        ASSERT_TRUE(many.WriteBits(ownLength - 1, 5) && many.WriteBytes(own, ownLength));
    }
    ASSERT_TRUE(many.WriteBits(63, 6));
    for (int i = 0; i < 63; ++i) {
        for (int r = 0; r < 2; ++r)
            ASSERT_TRUE(many.WriteBits(length - 1, 5) && many.WriteBytes(record, length));
        ASSERT_TRUE(many.WriteBits(10000, 15));
    }
    g_tables = {};
    AlphaFades_ClearAll();
    SaveBitReader in(buffer_, many.Finish());
    EXPECT_TRUE(GameModule::ReadLevelState(in, kLevelId));
    TakeFades();
    EXPECT_EQ(g_tables.addedFades.size(), size_t(kFadeTableCapacity));
    EXPECT_EQ(g_tables.addedSyncs.size(), size_t(kSyncTableCapacity));
    EXPECT_LT(in.BitsLeft(), 8u) << "the stream kept in step";
}

uint64_t KeyHashingTo(uint32_t entry, uint64_t after = 0) {
    for (uint64_t k = after + 1;; ++k)
        if (AnimTrackTable::Hash(k) == entry) return k;
}

TEST(AnimTrackTable, ProbesWrapAndReuseDeletedEntries) {
    AnimTrackTable table;
    ASSERT_TRUE(table.Init());
    EXPECT_EQ(AnimTrackTable::Hash(1), 997u % 431u);
    EXPECT_EQ(AnimTrackTable::Hash(0x100000001ull), AnimTrackTable::Hash(1)) << "low 32 bits only";

    const uint64_t a = KeyHashingTo(430), b = KeyHashingTo(430, a);
    ASSERT_TRUE(table.InsertOrAssign(a, 1));
    ASSERT_TRUE(table.InsertOrAssign(b, 2));
    EXPECT_EQ(table.EntryOf(a), 430);
    EXPECT_EQ(table.EntryOf(b), 0) << "the probe wraps";

    const uint64_t c = KeyHashingTo(430, b);
    ASSERT_TRUE(table.Remove(a));
    uint64_t v = 0;
    EXPECT_TRUE(table.Find(b, &v, false)) << "found past the deleted entry";
    EXPECT_EQ(v, 2u);
    ASSERT_TRUE(table.InsertOrAssign(c, 3));
    EXPECT_EQ(table.EntryOf(c), 430) << "the deleted entry is reused";
    ASSERT_TRUE(table.InsertOrAssign(c, 4));
    EXPECT_EQ(table.LiveCount(), 2u);
    EXPECT_TRUE(table.Find(c, &v, true));
    EXPECT_EQ(v, 4u);
    EXPECT_FALSE(table.Find(c, &v, false));
    EXPECT_FALSE(table.Remove(c));
    EXPECT_FALSE(table.InsertOrAssign(kAnimTrackEmpty, 1));
    EXPECT_FALSE(table.InsertOrAssign(kAnimTrackDeleted, 1));
    table.Destroy();
}

TEST(AnimTrackTable, IteratesLiveEntriesAndRefusesWhenFull) {
    AnimTrackTable table;
    ASSERT_TRUE(table.Init());
    for (uint64_t k = 1; k <= kAnimTrackEntries; ++k) ASSERT_TRUE(table.InsertOrAssign(k * 16, k));
    EXPECT_FALSE(table.InsertOrAssign(0x999990, 1)) << "every entry is live";
    for (uint64_t k = 2; k <= kAnimTrackEntries; ++k) ASSERT_TRUE(table.Remove(k * 16));
    ASSERT_TRUE(table.InsertOrAssign(0x999990, 5)) << "a table of deleted entries still takes keys";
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
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        const uint64_t key = 16 * (1 + random() % 600);
        switch (random() % 3) {
        case 0:
            if (model.size() < 400 || model.count(key) != 0) {
                ASSERT_TRUE(table.InsertOrAssign(key, uint64_t(step)));
                model[key] = uint64_t(step);
            }
            break;
        case 1:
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
    for (bool more = table.First(&key, &value); more; more = table.Next(&key, &value), ++seen)
        EXPECT_EQ(model.at(key), value);
    EXPECT_EQ(seen, model.size());
    table.Destroy();
}

} // namespace
