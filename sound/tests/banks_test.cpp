/*
 * Follows package banks through their life against the test kit: load request, kit callback, event
 * registration, unload request and release of the block. The tests drive the steps themselves:
 * test::Drain lets the kit's callbacks run, and ProcessFinishedBankLoads then registers the
 * events, so the two are called in that order and the state is checked in between. For a bank that
 * was kept, an unloader in the package's list later takes it out of the kit and frees its block
 * through a hook; a refused block stays with the caller.
 */
#include "sound/banks.h"

#include "core/text/hash_id_tree.h"
#include "core/threads/critical_section.h"
#include "resources/name_registry.h"
#include "shim/soundkit/tests/kit_fixture.h"
#include "testsupport/hash_id_nodes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sound::wwise {
namespace {

using namespace soundkit;

// The package hooks are lambdas without captures, so they reach the running test's registry and
// unload list through these pointers.
NameRegistry* g_registry = nullptr;
wcUnloadActionList* g_unloads = nullptr;
// Addresses only: the blocks are already freed, so tests count the entries and must not read
// through them.
std::vector<void*> g_freed;

// A package block: the record, `keys` event records (hash, kind) and the bank 16-aligned after.
SoundBankRecord* MakeBlock(uint32_t bankId, const std::vector<std::pair<uint64_t, int32_t>>& keys,
                           size_t* bytes, bool localized = false) {
    const std::vector<uint8_t> bank = BankWriter(bankId).AuxBus("Cave").Build();
    const uint32_t count = static_cast<uint32_t>(keys.size());
    // One event gives 104 + 72 = 176, already a multiple of 16, so the bank follows at once; no
    // events gives 104, rounded up to 112.
    const uint32_t offset = (kBankRecordHeaderBytes + count * kSoundEventClientBytes + 15) & ~15u;
    *bytes = offset + bank.size();
    // aligned_alloc wants a size that is a multiple of the alignment, so only the allocation is
    // rounded up; the reported byte count stays exact.
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(16, (*bytes + 15) & ~size_t{15}));
    std::memset(block, 0, *bytes);
    std::memcpy(block + offset, bank.data(), bank.size());
    auto* record = reinterpret_cast<SoundBankRecord*>(block);
    record->typeWord = kSoundServerByte | (uint32_t{kSoundKindBank} << 16);
    record->eventCount = count;
    record->bankOffset = offset;
    record->bankSize = static_cast<uint32_t>(bank.size());
    record->localized = localized ? 1 : 0;
    for (uint32_t i = 0; i < count; ++i) {
        record->Events()[i].nameHash = keys[i].first;
        record->Events()[i].kind = keys[i].second;
    }
    return record;
}

class BankTest : public soundkit::testing::KitTest {
protected:
    void SetUp() override {
        testsupport::StartHashIdNodePool();
        KitTest::SetUp();
        g_registry = &registry_;
        g_unloads = &unloads_;
        g_freed.clear();
        SetBankPackageHooks({[](wadContext*) { return g_registry; }, [](wadContext*) { return g_unloads; },
                             [](void* block) {
                                 g_freed.push_back(block);
                                 std::free(block);
                             }});
    }
    // The listed unloaders free their blocks through the hooks and need the kit's answers, so the
    // list is emptied before the hooks are cleared and the kit fixture is torn down. The loop
    // stops after 100 rounds, so a bank that cannot leave does not hang the run.
    void TearDown() override {
        test::Drain();
        ProcessFinishedBankLoads();
        // Whatever a test left listed goes the way a package's unload takes it.
        for (int i = 0; i < 100 && !(unloads_.Unload(true) || unloads_.FinishUnload(true)); ++i)
            test::Drain();
        SetBankPackageHooks({});
        KitTest::TearDown();
    }
    // A refused block is freed directly and not through the hook, so it does not show in g_freed,
    // and after a null result the record is gone.
    SoundBankRecord* Load(uint32_t bankId, const std::vector<std::pair<uint64_t, int32_t>>& keys,
                          uint16_t* flags = nullptr, bool localized = false) {
        size_t bytes = 0;
        SoundBankRecord* block = MakeBlock(bankId, keys, &bytes, localized);
        SoundBankRecord* kept = LoadPackageBank(nullptr, block, bytes, flags, 0x77);
        if (kept == nullptr) std::free(block); // the package keeps the memory of a refused bank
        return kept;
    }
    // The package's unload: first phase, then finishing steps until every bank is out.
    bool UnloadPackage(int steps = 50) {
        // With zero steps only this first phase counts, which shows that nothing had to be waited
        // for.
        if (unloads_.Unload(true)) return true;
        for (int i = 0; i < steps; ++i) {
            test::Drain();
            if (unloads_.FinishUnload(true)) return true;
        }
        return false;
    }
    NameRegistry registry_;
    wcUnloadActionList unloads_;
};

// Registry keys are name hash plus kind: 100 + 1 = 101 is claimed by both banks, 100 + 2 = 102 by
// the first alone, and 300 - 1 = 299 by the second alone.
TEST_F(BankTest, EventsRegisterWhenTheLoadFinishesAndTheFirstRegistrationOfAKeyStays) {
    uint16_t flags = 0;
    SoundBankRecord* first = Load(7, {{100, 1}, {100, 2}}, &flags);
    SoundBankRecord* second = Load(8, {{100, 1}, {300, -1}});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(flags, kResourceHeldByClient | kResourceClientAlive);
    EXPECT_EQ(first->resourceWord, 0x77u);
    EXPECT_EQ(first->bankId, 7u);
    EXPECT_EQ(unloads_.count, 2);
    EXPECT_EQ(PendingBankCount(), 2u);

    test::Drain();
    ProcessFinishedBankLoads();
    EXPECT_EQ(PendingBankCount(), 0u);
    EXPECT_EQ(first->state, kBankRegistered);
    EXPECT_EQ(second->state, kBankRegistered);
    EXPECT_EQ(registry_.Find(101), &first->Events()[0]) << "the first bank keeps the shared key";
    EXPECT_EQ(registry_.Find(102), &first->Events()[1]) << "stop record under hash + 2";
    EXPECT_EQ(registry_.Find(299), &second->Events()[1]) << "the kind is added signed";

    // Letting the second bank go must not take the first bank's entry with it.
    UnregisterBankEvents(second);
    EXPECT_EQ(registry_.Find(101), &first->Events()[0]);
    EXPECT_EQ(registry_.Find(299), nullptr);
    // Puts the second bank's entry back, so the package unload below has entries of both banks to
    // take out.
    RegisterBankEvents(second);

    EXPECT_TRUE(UnloadPackage());
    EXPECT_EQ(registry_.Count(), 0);
    EXPECT_EQ(HashIdTree_LiveNodes(), 0);
    EXPECT_TRUE(test::LoadedBanks().empty());
    EXPECT_EQ(g_freed.size(), 2u) << "each unloader frees its bank's block";
    EXPECT_EQ(unloads_.count, 0);
}

TEST_F(BankTest, BanksOfAPackageThatOutlivesTheKitLeaveAtOnce) {
    // At exit the sound server stops the kit before the packages go; stopping let go of every
    // bank, so the package's unload finishes without waiting for a callback that cannot come.
    SoundBankRecord* loaded = Load(7, {{100, 1}});
    ASSERT_NE(loaded, nullptr);
    test::Drain();
    ProcessFinishedBankLoads();
    ASSERT_EQ(loaded->state, kBankRegistered);
    // No drain follows, so Term meets one registered bank and one that is still loading.
    SoundBankRecord* queued = Load(8, {{200, 1}}, nullptr, true); // its load never reported
    ASSERT_NE(queued, nullptr);
    UnregisterAllGameObj();
    Term();

    EXPECT_TRUE(UnloadPackage(0)) << "no step waits for the stopped kit";
    EXPECT_EQ(registry_.Count(), 0);
    EXPECT_EQ(g_freed.size(), 2u);
    EXPECT_EQ(LoadedLocalizedBankCount(), 0u);
}

TEST_F(BankTest, BadOrRefusedBanksFailWithoutBeingTracked) {
    struct Case {
        const char* what;
        void (*spoil)(SoundBankRecord*);
        uint32_t refuseLoads, failCallbacks;
        bool localized;
        bool kept;         // the package keeps the record as a client
        uint32_t kitLoads; // LoadBank calls that reached the kit
    } cases[] = {
        {"27-byte bank", [](SoundBankRecord* r) { r->bankSize = 27; }, 0, 0, false, false, 0},
        {"misaligned bank", [](SoundBankRecord* r) { r->bankOffset -= 8; }, 0, 0, false, false, 0},
        {"kit refuses", nullptr, 1, 0, false, false, 1},
        {"kit refuses a localized bank", nullptr, 1, 0, true, true, 1},
        {"load callback fails", nullptr, 0, 1, false, true, 1},
    };
    for (const Case& c : cases) {
        test::ClearCallLog();
        test::RefuseBankLoads(c.refuseLoads);
        test::FailBankCallbacks(c.failCallbacks);
        // Load() would free a refused block, but the block's state is read below in both outcomes,
        // so the record is made and passed in by hand.
        size_t bytes = 0;
        SoundBankRecord* block = MakeBlock(9, {{500, 1}}, &bytes, c.localized);
        if (c.spoil != nullptr) c.spoil(block);
        uint16_t flags = 0;
        SoundBankRecord* kept = LoadPackageBank(nullptr, block, bytes, &flags, 0);
        EXPECT_EQ(kept != nullptr, c.kept) << c.what;
        const auto log = test::CallLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), "LoadBank"), c.kitLoads) << c.what;
        test::Drain();
        ProcessFinishedBankLoads();
        EXPECT_EQ(block->state, kBankFailed) << c.what;
        EXPECT_EQ(registry_.Find(501), nullptr) << c.what;
        EXPECT_EQ(PendingBankCount(), 0u) << c.what;
        if (kept == nullptr) EXPECT_EQ(flags & kResourceClientAlive, 0u) << c.what;
        // A failed bank leaves at its first unload.
        EXPECT_TRUE(StartBankUnload(block)) << c.what;
        EXPECT_EQ(block->state, kBankUnloaded) << c.what;
        // An empty list means no unloader owns the block and the test frees it; otherwise the
        // unloader does, and freeing it here as well would be a double free.
        if (unloads_.count == 0)
            std::free(block);
        else
            EXPECT_TRUE(UnloadPackage()) << c.what;
    }
    EXPECT_EQ(LoadedLocalizedBankCount(), 0u);
}

TEST_F(BankTest, ASecondRecordOfAHeldBankIdIsRefusedSoEachBlockGoesWithItsPackage) {
    // The kit keeps one bank per id and unloads by id: a second record of the id, let in, would
    // unload the first one's bank, and the first record's own unload would then fail and keep
    // its block for good.
    SoundBankRecord* first = Load(7, {{100, 1}});
    ASSERT_NE(first, nullptr);
    test::ClearCallLog();
    uint16_t flags = 0;
    EXPECT_EQ(Load(7, {{200, 1}}, &flags), nullptr) << "loading";
    EXPECT_EQ(flags & kResourceClientAlive, 0u);
    EXPECT_TRUE(test::CallLog().empty()) << "the kit never sees the second record";
    test::Drain();
    ProcessFinishedBankLoads();
    ASSERT_EQ(first->state, kBankRegistered);
    EXPECT_EQ(Load(7, {{300, 1}}), nullptr) << "loaded";
    EXPECT_NE(Load(8, {{400, 1}}), nullptr) << "another id";

    {
        // Its unload asked but not yet answered (the answer waits for the lock held here).
        ScopedCriticalSection answerWaits(BankLoadingLock());
        EXPECT_FALSE(unloads_.Unload(true));
        ASSERT_EQ(first->state, kBankUnloadQueued);
        EXPECT_EQ(Load(7, {{450, 1}}), nullptr) << "unloading";
    }
    // The lock is released by now; while it is held the unload's answer cannot arrive, and the
    // finishing steps would wait for it in vain.
    EXPECT_TRUE(UnloadPackage());
    EXPECT_TRUE(test::LoadedBanks().empty());
    EXPECT_EQ(g_freed.size(), 2u) << "both kept blocks go with their unloaders";
    EXPECT_NE(Load(7, {{500, 1}}), nullptr) << "the id is free again once its bank is out";
    EXPECT_TRUE(UnloadPackage());
}

TEST_F(BankTest, AFullPendingListRefusesTheBankBeforeTheKitSeesIt) {
    std::vector<SoundBankRecord*> loaded;
    // The ids all differ, since a repeated one would be refused for being held and not for lack of
    // room.
    for (uint32_t i = 0; i < kPendingBankCapacity; ++i) loaded.push_back(Load(1000 + i, {}));
    ASSERT_EQ(std::count(loaded.begin(), loaded.end(), nullptr), 0);
    test::ClearCallLog();
    EXPECT_EQ(Load(2000, {}), nullptr);
    EXPECT_TRUE(test::CallLog().empty()) << "no kit call for a bank nobody would track";
    test::Drain();
    ProcessFinishedBankLoads();
    EXPECT_EQ(Load(2001, {}) != nullptr, true) << "room again once the loads are registered";
    EXPECT_TRUE(UnloadPackage());
    EXPECT_TRUE(test::LoadedBanks().empty());
}

TEST_F(BankTest, AFailedKitUnloadKeepsTheBankAndItsMemory) {
    SoundBankRecord* record = Load(11, {{900, 1}}, nullptr, true);
    ASSERT_NE(record, nullptr);
    test::Drain();
    // The localized count is already up here, before ProcessFinishedBankLoads has registered
    // anything.
    EXPECT_EQ(LoadedLocalizedBankCount(), 1u);
    ProcessFinishedBankLoads();
    test::FailBankUnloads(1);
    // The failed unload leaves the bank queued, so all five finishing steps report it unfinished.
    // Freeing the block at that point would pull memory from under a bank the kit still holds.
    EXPECT_FALSE(UnloadPackage(5));
    EXPECT_EQ(record->state, kBankUnloadQueued);
    EXPECT_TRUE(g_freed.empty());
    EXPECT_EQ(test::LoadedBanks().size(), 1u);
    EXPECT_EQ(LoadedLocalizedBankCount(), 1u);
    auto* unloader = static_cast<BankUnloader*>(unloads_.actions[0]);
    EXPECT_EQ(unloader->reissued, 0u) << "a queued unload is not asked again";
    EXPECT_EQ(unloader->history[0].before, kBankRegistered);
    EXPECT_EQ(unloader->history[0].after, kBankUnloadQueued);
    // The second slot is unused: one state change was recorded, not one for each finishing step.
    EXPECT_EQ(unloader->history[1].before, kBankNoState);
    // The kit still holds the bank: it goes with the kit; the test lets the record go.
    unloads_.Remove(unloader);
    test::FailBankUnloads(0);
    EXPECT_TRUE(QueueBankUnload(record));
    test::Drain();
    EXPECT_EQ(record->state, kBankUnloaded);
    EXPECT_EQ(LoadedLocalizedBankCount(), 0u);
    // The record's state is read before this line, because the block is expected to be freed once
    // the unloader is gone.
    delete unloader;
    EXPECT_EQ(g_freed.size(), 1u);
}

// Runs without the bank fixture, so no test registry stands behind the look-ups: a zero hash and a
// null name give null, and so does a proper name.
TEST(FindClientByHash, NoHashOrNoNameFindsNothing) {
    EXPECT_EQ(goFindClientByHash(0, 1, nullptr), nullptr);
    EXPECT_EQ(Registry_FindByName(nullptr, 1), nullptr);
    EXPECT_EQ(Registry_FindByName("SND_Missing", 1), nullptr) << "no package server: nothing to search";
}

} // namespace
} // namespace sound::wwise
