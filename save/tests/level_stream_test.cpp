// The level stream's sections over small test items: what writing drains and keeps, the marker
// respawn entries and their attachment, the breakables' tag, the restore order, and the reads
// that fail or stay in step.
#include "save/level_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A test item: its key and a 12-bit value.
class TestItem : public SaveListItem {
public:
    explicit TestItem(eSaveItemKind k) : kind(k) {}
    eSaveItemKind ItemKind() const override { return kind; }
    uint64_t Key() const override { return key; }
    bool WriteBits(SaveBitWriter& out) override {
        // The key goes out as two 32-bit halves, high half first, and ReadBits must take them back
        // in the same order.
        return out.WriteBits(uint32_t(key >> 32), 32) && out.WriteBits(uint32_t(key), 32) &&
               out.WriteBits(value, 12);
    }
    bool ReadBits(SaveBitReader& in) override {
        uint32_t high = 0, low = 0, v = 0;
        // All three parts are read into locals first, so a stream that ends inside an item leaves
        // its key and value as they were.
        if (!in.Read(32, &high) || !in.Read(32, &low) || !in.Read(12, &v)) return false;
        key = (uint64_t(high) << 32) | low;
        value = v;
        return true;
    }
    const eSaveItemKind kind;
    uint64_t key = 0;
    uint32_t value = 0;
    // Set on items from the scratch hook, so that the release hook counts them apart from pooled
    // ones.
    bool scratch = false;
};
// 32 + 32 + 12 bits, as WriteBits puts them out. The position sums in the tests depend on it.
constexpr uint32_t kTestItemBits = 76;

// The pools are just counters per item kind: an item is allocated on the heap, and live against
// capacity decides whether a request is granted.
struct Pools {
    int32_t capacity[size_t(eSaveItemKind::kCount)];
    int32_t live[size_t(eSaveItemKind::kCount)] = {};
    int32_t scratchReleased = 0;
    // Turned off, the scratch hook returns null, and a read that finds its pool full has nothing
    // left to read into.
    bool scratchOn = true;
};
// The hooks are lambdas without captures, so they reach the fixture's state through this pointer
// and g_rec. Both are valid from SetUp to TearDown.
Pools* g_pools = nullptr;

// What the hooks were called with is kept here, in call order, beside the switches that decide how
// they answer.
struct Recorder {
    std::vector<std::string> steps;
    std::vector<uint64_t> attachedKeys;
    std::vector<uint32_t> flags;
    std::vector<uint32_t> applied;
    bool wanted = false;
    // When false, the attach hook still records the key but returns null, as if the level had no
    // object of that identity.
    bool attachFinds = true;
    // Items that the attach hook accepted belong to the test from then on; it has to release them
    // before the pools are uninstalled.
    std::vector<TestItem*> attached;
    // The marker elements a walk visits: {own item, captured item, has object, context key}.
    struct Element {
        TestItem* own;
        // kCount stands for "nothing to capture" and makes the capture hook return null.
        eSaveItemKind captureKind;
        bool hasObject;
        uint64_t contextKey;
    };
    std::vector<Element> elements;
};
Recorder* g_rec = nullptr;

// Reads and discards in pieces of at most 32 bits: 100 bits go as 32, 32, 32 and 4.
void Skip(SaveBitReader& in, uint64_t bits) {
    for (; bits > 0; bits -= bits > 32 ? 32 : bits) in.ReadBits(int32_t(bits > 32 ? 32 : bits));
}

// An element is just its index plus one, cast to a pointer, so index 0 doesn't turn into null.
// Such a pointer must never be dereferenced; IndexOf turns it back into the index.
auto* AsElement(size_t i) {
    return reinterpret_cast<UIMarkerElement*>(i + 1);
}
size_t IndexOf(UIMarkerElement* e) {
    return reinterpret_cast<size_t>(e) - 1;
}

const SaveItemPoolHooks kPoolHooks = {
    [](eSaveItemKind kind) -> SaveListItem* {
        const size_t k = size_t(kind);
        // A full pool answers null and leaves its count alone, which is how a test drives the
        // reader to the scratch item.
        if (g_pools->live[k] >= g_pools->capacity[k]) return nullptr;
        ++g_pools->live[k];
        return new TestItem(kind);
    },
    [](eSaveItemKind kind) -> SaveListItem* {
        if (!g_pools->scratchOn) return nullptr;
        auto* item = new TestItem(kind);
        item->scratch = true;
        return item;
    },
    [](SaveListItem* item) {
        auto* t = static_cast<TestItem*>(item);
        // Scratch items never raised live, so releasing one must not lower it; that would free a
        // place that was never taken.
        if (t->scratch)
            ++g_pools->scratchReleased;
        else
            --g_pools->live[size_t(item->ItemKind())];
        delete t;
    },
};

LevelStreamHooks RecordingHooks() {
    // Value initialisation leaves the hooks not set below null. The encounter wave hooks are among
    // them, and one test adds them itself.
    LevelStreamHooks h{};
    h.forEachMarkerElement = [](svrContextBase*, void (*visit)(UIMarkerElement*, EntityContext*, void*),
                                void* user) {
        // The same fake pointer is passed as element and as context, so contextKey can find its
        // entry with IndexOf as well.
        for (size_t i = 0; i < g_rec->elements.size(); ++i)
            visit(AsElement(i), reinterpret_cast<EntityContext*>(AsElement(i)), user);
    };
    h.elementItem = [](UIMarkerElement* e) -> SaveListItem* { return g_rec->elements[IndexOf(e)].own; };
    h.elementHasObject = [](UIMarkerElement* e) { return g_rec->elements[IndexOf(e)].hasObject; };
    h.captureElementItem = [](UIMarkerElement* e) -> SaveListItem* {
        const eSaveItemKind kind = g_rec->elements[IndexOf(e)].captureKind;
        if (kind == eSaveItemKind::kCount) return nullptr;
        // The captured item comes from the pool and raises its live count, so a test can see
        // whether the writer gave it back.
        auto* item = static_cast<TestItem*>(SaveItems_Acquire(kind));
        item->value = 0x0CA;
        return item;
    };
    h.contextKey = [](EntityContext* c) {
        return g_rec->elements[IndexOf(reinterpret_cast<UIMarkerElement*>(c))].contextKey;
    };
    h.attachSaveItem = [](svrContextBase*, uint64_t key, SaveListItem* item) -> UIMarkerElement* {
        g_rec->attachedKeys.push_back(key);
        if (!g_rec->attachFinds) return nullptr;
        g_rec->attached.push_back(static_cast<TestItem*>(item));
        // A non-null result means that the item was taken. The number lies above 100 and so can't
        // be confused with an element of the walk.
        return AsElement(100 + g_rec->attached.size());
    };
    h.setElementFlags = [](UIMarkerElement*, uint32_t flags) { g_rec->flags.push_back(flags); };
    h.applyBreakable = [](LevelSaveSlot*, SaveListItem* item) {
        g_rec->applied.push_back(static_cast<TestItem*>(item)->value);
    };
    h.levelWanted = [](const LevelSaveSlot*) { return g_rec->wanted; };
    h.restoreBegin = [](LevelSaveSlot*) { g_rec->steps.push_back("begin"); };
    h.resolveMaterials = [](LevelSaveSlot*) { g_rec->steps.push_back("materials"); };
    h.applyGOState = [](LevelSaveSlot*, SaveListItem* item) {
        g_rec->steps.push_back("gostate " + std::to_string(static_cast<TestItem*>(item)->value));
    };
    h.respawnMarkers = [](LevelSaveSlot*) { g_rec->steps.push_back("markers"); };
    h.resolveParentLinks = [](LevelSaveSlot*) { g_rec->steps.push_back("links"); };
    h.resetGpuSlotFreeLists = [] { g_rec->steps.push_back("gpu"); };
    h.applyEntityTimers = [](LevelSaveSlot*) { g_rec->steps.push_back("timers"); };
    h.applyEvents = [](LevelSaveSlot*) { g_rec->steps.push_back("events"); };
    // The byte count alone is recorded, so five bytes of state show up as "lua 5" in the steps.
    h.unpickleLua = [](LevelSaveSlot*, const uint8_t*, uint32_t n) {
        g_rec->steps.push_back("lua " + std::to_string(n));
    };
    h.softUnpickleLua = [](LevelSaveSlot*, const uint8_t*, uint32_t n) {
        g_rec->steps.push_back("soft " + std::to_string(n));
    };
    h.restoreEnd = [](LevelSaveSlot*) { g_rec->steps.push_back("end"); };
    return h;
}

class LevelStreamTest : public testing::Test {
protected:
    void SetUp() override {
        // Sixteen items of each kind are enough for the tests here; a test that needs a full pool
        // lowers its capacity itself.
        for (int32_t& c : pools_.capacity) c = 16;
        g_pools = &pools_;
        g_rec = &rec_;
        SaveItems_InstallPools(&kPoolHooks);
        const LevelStreamHooks hooks = RecordingHooks();
        LevelStream_InstallHooks(&hooks);
    }
    void TearDown() override {
        // The lists are cleared while the pools are installed and g_pools is set, because the
        // release hook counts through that pointer. Uninstalling first would break the release.
        LevelSaveSlot_ClearLists(written_.get());
        LevelSaveSlot_ClearLists(read_.get());
        for (TestItem* item : rec_.attached) SaveItems_Release(item);
        LevelStream_InstallHooks(nullptr);
        SaveItems_InstallPools(nullptr);
        g_pools = nullptr;
        g_rec = nullptr;
    }

    // The item comes from the pool, so it counts as live until its list is drained or cleared. The
    // default key 0 is a real key for the breakables' index.
    TestItem* Add(SaveList* list, eSaveItemKind kind, uint32_t value, uint64_t key = 0) {
        auto* item = static_cast<TestItem*>(SaveItems_Acquire(kind));
        item->value = value;
        item->key = key;
        list->Append(item);
        return item;
    }
    static std::vector<uint32_t> Values(const SaveList& list) {
        std::vector<uint32_t> out;
        list.ForEach(
            [&](const SaveListItem* item) { out.push_back(static_cast<const TestItem*>(item)->value); });
        return out;
    }
    uint32_t Write() {
        SaveBitWriter out(bytes_, sizeof bytes_);
        EXPECT_TRUE(SaveLists_Write(written_.get(), out));
        // The bit count is taken before Finish, whose result is a length in bytes and so may
        // include padding.
        bits_ = out.TotalBits();
        return out.Finish();
    }

    Pools pools_{};
    Recorder rec_;
    std::unique_ptr<LevelSaveSlot> written_ = std::make_unique<LevelSaveSlot>();
    std::unique_ptr<LevelSaveSlot> read_ = std::make_unique<LevelSaveSlot>();
    uint8_t bytes_[8192] = {};
    uint64_t bits_ = 0;
};

TEST_F(LevelStreamTest, AnEmptySlotIsSixCountsTheEndKindTheLeastRendererFormTheLuaCountAndTheTag) {
    const uint32_t length = Write();
    // The sum is 102 + 2 + 9 + 16 + 64 + 17 = 210 bits. The 64 and 17 at the end are the
    // breakables' tag and their count.
    EXPECT_EQ(bits_, 6u * 17 + 2 + 9 + 16 + 64 + 17);
    SaveBitReader in(bytes_, length);
    ASSERT_TRUE(SaveLists_Read(read_.get(), in));
    // What is left unread is just the padding after the last written bit, so the reader used
    // exactly what the writer wrote.
    EXPECT_EQ(in.BitsLeft(), length * 8 - bits_);
    EXPECT_EQ(read_->goStateList.count + read_->reactiveList.count + read_->breakableList.count, 0u);
    EXPECT_TRUE(rec_.attachedKeys.empty());
    EXPECT_TRUE(rec_.steps.empty()); // not wanted: no restore
}

TEST_F(LevelStreamTest, WritingDrainsTheCapturedListsAndKeepsTheOthersMaterialBeforeReactive) {
    LevelSaveSlot& slot = *written_;
    Add(&slot.goStateList, eSaveItemKind::kGOState, 1);
    Add(&slot.goStateList, eSaveItemKind::kGOState, 2);
    Add(&slot.entityList, eSaveItemKind::kEntity, 3);
    Add(&slot.eventList, eSaveItemKind::kEvent, 4);
    Add(&slot.binaryList, eSaveItemKind::kBinary, 5);
    Add(&slot.reactiveList, eSaveItemKind::kReactive, 6);
    Add(&slot.reactiveList, eSaveItemKind::kReactive, 7);
    Add(&slot.materialList, eSaveItemKind::kMaterial, 8);
    Add(&slot.breakableList, eSaveItemKind::kBreakable, 9, 77);
    slot.luaStateBytes = 3;
    slot.luaState[0] = 0xAB;
    const uint32_t length = Write();

    // These three lists are emptied by writing, and their items go back to the pools, as the live
    // count below shows. The binary, reactive and breakable lists stay filled.
    EXPECT_EQ(slot.goStateList.count + slot.entityList.count + slot.eventList.count, 0u);
    EXPECT_EQ(pools_.live[size_t(eSaveItemKind::kGOState)], 0);
    EXPECT_EQ(Values(slot.binaryList), std::vector<uint32_t>{5});
    EXPECT_EQ(Values(slot.reactiveList), (std::vector<uint32_t>{6, 7}));
    EXPECT_EQ(Values(slot.breakableList), std::vector<uint32_t>{9});

    // The fifth count is the material list's (1), the sixth the reactive list's (2).
    SaveBitReader raw(bytes_, length);
    // Four counts and five items lie before the fifth count: two GO states, one entity, one event
    // and one binary item. That is 68 + 380 = 448 bits.
    Skip(raw, 4 * 17 + 5 * kTestItemBits);
    EXPECT_EQ(raw.ReadBits(17), 1u);
    Skip(raw, kTestItemBits);
    EXPECT_EQ(raw.ReadBits(17), 2u);

    SaveBitReader in(bytes_, length);
    ASSERT_TRUE(SaveLists_Read(read_.get(), in));
    EXPECT_EQ(Values(read_->goStateList), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Values(read_->entityList), std::vector<uint32_t>{3});
    EXPECT_EQ(Values(read_->eventList), std::vector<uint32_t>{4});
    EXPECT_EQ(Values(read_->materialList), std::vector<uint32_t>{8});
    EXPECT_EQ(Values(read_->reactiveList), (std::vector<uint32_t>{6, 7}));
    ASSERT_NE(read_->breakableIndex.Find(77), nullptr);
    EXPECT_EQ(read_->luaStateBytes, 3u);
    EXPECT_EQ(read_->luaState[0], 0xAB);
    // The level is not wanted in this test, yet the breakable was applied: that happens as part of
    // reading and doesn't wait for a restore.
    EXPECT_EQ(rec_.applied, std::vector<uint32_t>{9});
}

TEST_F(LevelStreamTest, MarkerItemsCarryTheirContextKeyAndAttachWithTheSavedFlag) {
    // This item is made directly and not through the pool. The writer must not release an
    // element's own item, since the test deletes it after the write.
    auto* own = new TestItem(eSaveItemKind::kEnemy);
    own->value = 0x11;
    rec_.elements = {
        {own, eSaveItemKind::kCount, true, 0x1122334455667788ull},
        {nullptr, eSaveItemKind::kObject, true, 0x99ull},   // captured, then returned
        {nullptr, eSaveItemKind::kReactive, false, 0x5ull}, // no object: nothing
        {nullptr, eSaveItemKind::kCount, true, 0x6ull},     // nothing to capture
    };
    const uint32_t length = Write();
    // Two of the four elements yield an entry of 2 + 64 + 76 = 142 bits each, a kind, a key and
    // the item. The total is 102 + 284 + 108 = 494 bits.
    EXPECT_EQ(bits_, 6u * 17 + 2 * (2 + 64 + kTestItemBits) + 2 + 9 + 16 + 64 + 17);
    EXPECT_EQ(pools_.live[size_t(eSaveItemKind::kObject)], 0);
    delete own;

    SaveBitReader raw(bytes_, length);
    // No list has items here, so the six counts stand directly before the first marker entry.
    Skip(raw, 17 * 6);
    EXPECT_EQ(raw.ReadBits(2), kSaveRespawnEnemy);
    EXPECT_EQ(raw.ReadBits(32), 0x11223344u); // high half first
    EXPECT_EQ(raw.ReadBits(32), 0x55667788u);

    SaveBitReader in(bytes_, length);
    ASSERT_TRUE(SaveLists_Read(read_.get(), in));
    EXPECT_EQ(rec_.attachedKeys, (std::vector<uint64_t>{0x1122334455667788ull, 0x99ull}));
    EXPECT_EQ(rec_.flags, (std::vector<uint32_t>{kMarkerElementFromSave, kMarkerElementFromSave}));
    ASSERT_EQ(rec_.attached.size(), 2u);
    // The kind was rebuilt from the two bits before the key, which decide the pool that the reader
    // asks for an item.
    EXPECT_EQ(rec_.attached[0]->kind, eSaveItemKind::kEnemy);
    EXPECT_EQ(rec_.attached[1]->kind, eSaveItemKind::kObject);
    EXPECT_EQ(rec_.attached[1]->value, 0x0CAu);

    // No object of that identity: the items go back to their pools and the read goes on.
    rec_.attachFinds = false;
    std::unique_ptr<LevelSaveSlot> again = std::make_unique<LevelSaveSlot>();
    SaveBitReader second(bytes_, length);
    ASSERT_TRUE(SaveLists_Read(again.get(), second));
    // The first read's items are still held in attached. A count of 1 and not 2 shows that the
    // second read returned what it couldn't attach.
    EXPECT_EQ(pools_.live[size_t(eSaveItemKind::kObject)], 1); // only the first read's
    EXPECT_EQ(pools_.live[size_t(eSaveItemKind::kEnemy)], 1);
}

TEST_F(LevelStreamTest, TheBreakablesSectionIsPeekedAndTheLaterItemOfAKeyWins) {
    const uint32_t emptyLength = Write();
    // An empty slot's stream without the tag and the count behind it: 210 - 64 - 17 = 129 bits.
    const uint64_t afterLua = bits_ - 64 - 17;

    struct Case {
        const char* name;
        uint64_t streamBits; // the stream cut (or extended) to this many bits
        uint32_t extraHigh;  // bits placed after the Lua state
    };
    const Case cases[] = {
        {"ends after the Lua state", afterLua, 0},
        {"64 bits that are not the tag", afterLua + 64, 0x12345678},
        {"not the tag, more than 64 bits", afterLua + 96, 0x5534534C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t cut[64] = {};
        SaveBitReader src(bytes_, emptyLength);
        SaveBitWriter out(cut, sizeof cut);
        // The copy goes bit by bit because 129 bits is no whole number of bytes; the extra words
        // must follow directly after the last Lua bit.
        for (uint64_t i = 0; i < afterLua; ++i) out.WriteBits(src.ReadBits(1), 1);
        if (c.streamBits > afterLua) {
            out.WriteBits(c.extraHigh, 32);
            out.WriteBits(0x11111111, 32);
            if (c.streamBits > afterLua + 64) out.WriteBits(0, 32);
        }
        const uint32_t length = out.Finish();
        SaveBitReader in(cut, length);
        // The slot is used again for each case, so its lists are emptied to keep one case from
        // leaking into the next.
        LevelSaveSlot_ClearLists(read_.get());
        ASSERT_TRUE(SaveLists_Read(read_.get(), in));
        // The position is still at the end of the Lua state: bits that aren't the tag were looked
        // at and not consumed, and the read succeeds.
        EXPECT_EQ(in.BitsRead(), afterLua);
        EXPECT_EQ(read_->breakableList.count, 0u);
    }

    // Two items share the key 42 and the third has the key 0, which covers a duplicate and the key
    // that the index can't keep in its slots.
    Add(&written_->breakableList, eSaveItemKind::kBreakable, 1, 42);
    Add(&written_->breakableList, eSaveItemKind::kBreakable, 2, 42);
    Add(&written_->breakableList, eSaveItemKind::kBreakable, 3, 0);
    const uint32_t length = Write();
    SaveBitReader in(bytes_, length);
    LevelSaveSlot_ClearLists(read_.get());
    rec_.applied.clear();
    ASSERT_TRUE(SaveLists_Read(read_.get(), in));
    // The list keeps all three items while the index has one per key, so Find(42) gives the second
    // item, with value 2.
    EXPECT_EQ(read_->breakableList.count, 3u);
    EXPECT_EQ(read_->breakableIndex.Count(), 1u); // key 0 is held beside the slots
    EXPECT_EQ(static_cast<TestItem*>(*read_->breakableIndex.Find(42))->value, 2u);
    EXPECT_EQ(static_cast<TestItem*>(*read_->breakableIndex.Find(0))->value, 3u);
    // Applying follows the list and not the index, so both items with key 42 are applied, in
    // stream order. The later one therefore also has the last word there.
    EXPECT_EQ(rec_.applied, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(LevelStreamTest, AWantedLevelIsRestoredInOrderAndItsGOStateItemsReturnToTheirPools) {
    Add(&written_->goStateList, eSaveItemKind::kGOState, 10);
    Add(&written_->goStateList, eSaveItemKind::kGOState, 11);
    written_->luaStateBytes = 5;
    const uint32_t length = Write();
    // Set after the write and before the read: the reader asks levelWanted to decide whether the
    // restore steps run.
    rec_.wanted = true;
    SaveBitReader in(bytes_, length);
    ASSERT_TRUE(SaveLists_Read(read_.get(), in));
    EXPECT_EQ(rec_.steps,
              (std::vector<std::string>{"begin", "materials", "gostate 10", "gostate 11", "markers", "links",
                                        "gpu", "timers", "events", "lua 5", "end"}));
    // A restore uses the GO state items up. In a level that isn't wanted they stay in the list
    // after the read.
    EXPECT_EQ(read_->goStateList.count, 0u);
    EXPECT_EQ(pools_.live[size_t(eSaveItemKind::kGOState)], 0);
}

TEST_F(LevelStreamTest, ShortStreamsFailWhereTheyEndAndKeepWhatWasRead) {
    Add(&written_->goStateList, eSaveItemKind::kGOState, 1);
    Add(&written_->reactiveList, eSaveItemKind::kReactive, 2);
    auto* own = new TestItem(eSaveItemKind::kObject);
    rec_.elements = {{own, eSaveItemKind::kCount, true, 7}};
    written_->luaStateBytes = 4;
    Write();
    delete own;
    const uint64_t total = bits_;
    // Counted back from the end: tag, breakable count, four Lua bytes and the Lua count. With 536
    // bits in total that is bit 407.
    const uint64_t luaAt = total - 64 - 17 - 4 * 8 - 16;
    // Six counts and the two list items come first, 102 + 152 = 254 bits.
    const uint64_t markersAt = 6 * 17 + 2 * kTestItemBits;
    struct Case {
        const char* name;
        uint64_t bits;
        uint32_t goState;
        bool attached;
    };
    // An expected GO state count of 1 for a cut inside the first item means that the item stays in
    // the list although its bits ran out. The marker differs: it is attached just when its item
    // was read whole.
    const Case cases[] = {
        {"inside the first count", 10, 0, false},
        {"inside the first item", 17 + 20, 1, false},
        {"inside a marker item", markersAt + 2 + 64 + 5, 1, false},
        {"inside the renderer count", luaAt - 4, 1, true},
        {"inside the Lua bytes", luaAt + 16 + 8, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LevelSaveSlot> slot = std::make_unique<LevelSaveSlot>();
        // The previous case's items are returned before the list forgets them, or they would stay
        // live in the pool.
        for (TestItem* item : rec_.attached) SaveItems_Release(item);
        rec_.attached.clear();
        // The reader takes whole bytes: the cut falls at the byte that holds the case's bit.
        SaveBitReader in(bytes_, uint32_t(c.bits / 8));
        rec_.wanted = true;
        rec_.steps.clear();
        EXPECT_FALSE(SaveLists_Read(slot.get(), in));
        EXPECT_EQ(slot->goStateList.count, c.goState);
        EXPECT_EQ(rec_.attached.size(), c.attached ? 1u : 0u);
        // The level is wanted here, so an empty list of steps shows that a failed read never
        // starts the restore.
        EXPECT_TRUE(rec_.steps.empty());
        LevelSaveSlot_ClearLists(slot.get());
    }
}

// A wave section that does not read stops the stream there: what follows it would be read out
// of step. No restore runs.
TEST_F(LevelStreamTest, AWaveSectionThatDoesNotReadStopsTheStream) {
    LevelStreamHooks hooks = RecordingHooks();
    // The section is three bits with the value 5. The matching reader takes the same three bits,
    // which keeps the Lua count behind it in step.
    hooks.writeEncounterWaves = [](int32_t, SaveBitWriter& out) { return out.WriteBits(5, 3); };
    hooks.readEncounterWaves = [](int32_t, SaveBitReader& in) {
        uint32_t v = 0;
        return in.Read(3, &v) && v == 5;
    };
    LevelStream_InstallHooks(&hooks);
    written_->luaStateBytes = 2;
    const uint32_t length = Write();
    rec_.wanted = true;
    SaveBitReader in(bytes_, length);
    ASSERT_TRUE(SaveLists_Read(read_.get(), in));
    EXPECT_EQ(read_->luaStateBytes, 2u);
    ASSERT_FALSE(rec_.steps.empty());
    EXPECT_EQ(rec_.steps.back(), "end");

    // This reader refuses without taking any bits, so it's the hook's answer, and not the end of
    // the stream, that stops the read.
    hooks.readEncounterWaves = [](int32_t, SaveBitReader&) { return false; };
    LevelStream_InstallHooks(&hooks);
    rec_.steps.clear();
    // A fresh slot is used because read_ already has a Lua count of 2, and the zero checked below
    // would prove nothing there.
    std::unique_ptr<LevelSaveSlot> slot = std::make_unique<LevelSaveSlot>();
    SaveBitReader again(bytes_, length);
    EXPECT_FALSE(SaveLists_Read(slot.get(), again));
    EXPECT_TRUE(rec_.steps.empty());
    // The waves come before the Lua state in the stream, so the Lua count was never reached.
    EXPECT_EQ(slot->luaStateBytes, 0u);
}

TEST_F(LevelStreamTest, AnEmptyPoolDropsItemsButKeepsTheStreamInStep) {
    for (uint32_t v = 1; v <= 3; ++v) Add(&written_->binaryList, eSaveItemKind::kBinary, v);
    Add(&written_->reactiveList, eSaveItemKind::kReactive, 9);
    const uint32_t length = Write();
    // The limit is lowered after the write, so the written slot isn't affected. The first binary
    // item read takes the last place, and the other two find the pool full.
    pools_.capacity[size_t(eSaveItemKind::kBinary)] = 4; // three still live in the written slot: one left
    SaveBitReader in(bytes_, length);
    ASSERT_TRUE(SaveLists_Read(read_.get(), in));
    EXPECT_EQ(Values(read_->binaryList), std::vector<uint32_t>{1});
    // The items 2 and 3 were read into scratch items and thrown away. Their 76 bits each were
    // still consumed, which is why the reactive item after them reads correctly.
    EXPECT_EQ(pools_.scratchReleased, 2);
    EXPECT_EQ(Values(read_->reactiveList), std::vector<uint32_t>{9});

    // Without even a scratch item the read stops.
    pools_.scratchOn = false;
    // The binary pool is full by now, with three items in the written slot and one in read_, so
    // the first binary item finds neither a pooled nor a scratch item.
    std::unique_ptr<LevelSaveSlot> again = std::make_unique<LevelSaveSlot>();
    SaveBitReader second(bytes_, length);
    EXPECT_FALSE(SaveLists_Read(again.get(), second));
    LevelSaveSlot_ClearLists(again.get());
}

TEST_F(LevelStreamTest, LuaStateCountsAboveTheBufferFailAndTheSoftBlockRestores) {
    uint8_t block[64] = {};
    SaveBitWriter out(block, sizeof block);
    // A stream put together by hand: six empty counts, the end of the markers, an empty renderer
    // count, then a Lua count one above the capacity.
    for (int i = 0; i < 6; ++i) out.WriteBits(0, 17);
    out.WriteBits(0, 2);
    out.WriteBits(0, 9);
    out.WriteBits(kLevelLuaStateCapacity + 1, 16);
    const uint32_t length = out.Finish();
    SaveBitReader in(block, length);
    EXPECT_FALSE(SaveLists_Read(read_.get(), in));

    written_->softLuaStateBytes = 2;
    written_->softLuaState[0] = 0x5A;
    written_->softLuaState[1] = 0xA5;
    SaveBitWriter soft(block, sizeof block);
    ASSERT_TRUE(SoftLuaState_Write(written_.get(), soft));
    // A 16-bit count and two bytes of state; the soft block stands alone, without lists, markers
    // or a tag.
    EXPECT_EQ(soft.TotalBits(), 16u + 16);
    const uint32_t softLength = soft.Finish();
    SaveBitReader softIn(block, softLength);
    ASSERT_TRUE(SoftLuaState_Read(read_.get(), softIn));
    EXPECT_EQ(read_->softLuaStateBytes, 2u);
    EXPECT_EQ(read_->softLuaState[1], 0xA5);
    // The level isn't wanted, yet the soft read runs its own short restore between begin and end.
    // The failed read above added no steps.
    EXPECT_EQ(rec_.steps, (std::vector<std::string>{"begin", "soft 2", "end"}));

    // One byte can't contain the 16-bit count, so this read fails before it gets to the state.
    SaveBitReader shortIn(block, 1);
    EXPECT_FALSE(SoftLuaState_Read(read_.get(), shortIn));
    // The count reads as 65535 and no byte follows it.
    const uint8_t tooLong[2] = {0xFF, 0xFF};
    SaveBitReader longIn(tooLong, 2);
    EXPECT_FALSE(SoftLuaState_Read(read_.get(), longIn));
}

} // namespace
