// Name registries and their stack, the GUID table, wad name keys, and the search order of
// lookups through a package, its dependencies and the permanent registry.
#include "resources/tests/resources_test_support.h"

#include "core/system/assert.h"
#include "resources/wad_guid_table.h"
#include "resources/wad_load_journal.h"

#include <functional>

namespace {

using restest::PackageTest;
using tools::Bytes32;

// The fixture starts each test with the permanent registry alone on the stack and destroys that
// registry in TearDown. Tests that push registries, or store addresses of their locals in the
// permanent one, undo this themselves before they return.
class RegistryTest : public PackageTest {};

TEST_F(RegistryTest, FindTellsAMissFromAStoredNull) {
    NameRegistry* registry = NameRegistry_New();
    ASSERT_NE(registry, nullptr);
    int value = 0;
    EXPECT_TRUE(registry->Add("Player", &value));
    // Names hash without regard to case, so PLAYER meets the entry of Player. The refused Add must
    // not overwrite it: the find below still answers &value, not the null offered here.
    EXPECT_FALSE(registry->Add("PLAYER", nullptr)) << "the hash is present";
    EXPECT_TRUE(registry->Add("Nothing", nullptr));
    EXPECT_EQ(registry->FindByName("player"), &value);
    EXPECT_EQ(registry->lookupFailed, 0);
    // A null answer alone is ambiguous, so lookupFailed is read with it: 0 for Nothing, whose
    // entry stores null, and 1 for Missing, which has no entry. A later miss would change the
    // flag, so it is read straight after the lookup it belongs to.
    EXPECT_EQ(registry->FindByName("Nothing"), nullptr);
    EXPECT_EQ(registry->lookupFailed, 0) << "a stored null is found";
    EXPECT_EQ(registry->FindByName("Missing"), nullptr);
    EXPECT_EQ(registry->lookupFailed, 1);
    EXPECT_TRUE(registry->SetClient("Nothing", &value));
    EXPECT_FALSE(registry->SetClient("Missing", &value));
    EXPECT_TRUE(registry->AddValue(StringHash64NoCase("Count"), 12));
    EXPECT_FALSE(registry->Add("count", &value)) << "a named integer holds the name";
    EXPECT_EQ(registry->FindByName("Count"), nullptr) << "an integer is never answered as a pointer";
    EXPECT_TRUE(registry->Contains("COUNT"));
    // The three are Player, Nothing and Count. Neither the two refused Adds nor the failed
    // SetClient left an entry behind.
    EXPECT_EQ(registry->Count(), 3);
    EXPECT_TRUE(registry->Remove("count"));
    EXPECT_FALSE(registry->Remove("count"));
    // Taken after Count is removed, so only the nodes of Player and Nothing are left for the
    // delete to return.
    const int32_t nodes = HashIdTree_LiveNodes();
    NameRegistry_Delete(registry);
    EXPECT_EQ(HashIdTree_LiveNodes(), nodes - 2) << "the nodes go back to the pool";
}

TEST_F(RegistryTest, TheStackKeepsThePermanentRegistryAtItsBottom) {
    NameRegistry* permanent = NameRegistry_GetPermanent();
    EXPECT_EQ(NameRegistry_Current(), permanent);
    EXPECT_EQ(NameRegistry_StackDepth(), 1);
    // The stack keeps the address of this local, so it has to be popped before the test returns;
    // otherwise Current would answer a destroyed object.
    NameRegistry a;
    NameRegistry_Push(&a);
    EXPECT_EQ(NameRegistry_Current(), &a);
    EXPECT_EQ(NameRegistry_Pop(), &a);
    EXPECT_EQ(NameRegistry_Pop(), nullptr) << "the permanent registry stays";
    EXPECT_EQ(NameRegistry_Current(), permanent);
}

// Equal keys: the first added answers, removal takes the first, and the rest follow in order;
// FreeAll and Clear give every node back. What registers between a push and its pop lands in
// the pushed registry.
TEST_F(RegistryTest, EqualKeysAnswerTheFirstAddedAndClearGivesTheNodesBack) {
    NameRegistry* registry = NameRegistry_New();
    ASSERT_NE(registry, nullptr);
    // The baseline is taken when the registry exists but holds nothing, so later differences count
    // entry nodes alone.
    const int32_t nodes = HashIdTree_LiveNodes();
    registry->SetAllowEqualKeys(true);
    int values[4] = {};
    const uint64_t key = StringHash64NoCase("SCR_Mirror");
    // Keys on both sides of the equal ones, so that the tree rotates around them.
    EXPECT_TRUE(registry->AddHash(key - 1, &values[3]));
    for (int& v : values) EXPECT_TRUE(registry->AddHash(key, &v));
    EXPECT_TRUE(registry->AddHash(key + 1, &values[3]));
    EXPECT_EQ(registry->tree.Count(key), 4);
    EXPECT_EQ(registry->Find(key), &values[0]);
    // Only the first of the four equal entries changes, from &values[0] to null. Find then answers
    // that null as a hit, and once RemoveHash takes this entry away, &values[1] is the first.
    EXPECT_TRUE(registry->SetClientHash(key, nullptr));
    EXPECT_EQ(registry->Find(key), nullptr) << "the first of the equal keys took the value";
    EXPECT_EQ(registry->lookupFailed, 0);
    EXPECT_TRUE(registry->RemoveHash(key));
    EXPECT_EQ(registry->Find(key), &values[1]);
    // Six nodes went in, one below the key, four equal to it and one above, and one was removed,
    // which leaves five.
    EXPECT_EQ(HashIdTree_LiveNodes(), nodes + 5);
    registry->FreeAll();
    EXPECT_EQ(HashIdTree_LiveNodes(), nodes);
    EXPECT_FALSE(registry->ContainsHash(key)) << "an emptied registry contains nothing";
    EXPECT_EQ(registry->allowEqualKeys, 1) << "FreeAll keeps the option";
    EXPECT_TRUE(registry->AddHash(key, &values[0]));
    // Clear empties the registry as FreeAll does but also drops the equal-keys option, so the
    // second AddHash of the same key is refused below.
    registry->Clear();
    EXPECT_EQ(HashIdTree_LiveNodes(), nodes);
    EXPECT_EQ(registry->allowEqualKeys, 0);
    EXPECT_TRUE(registry->AddHash(key, &values[0]));
    EXPECT_FALSE(registry->AddHash(key, &values[1])) << "unique again after Clear";

    NameRegistry_Push(registry);
    EXPECT_TRUE(NameRegistry_Current()->Add("PKG_Texture", &values[2]));
    EXPECT_EQ(NameRegistry_Pop(), registry);
    EXPECT_EQ(registry->FindByName("pkg_texture"), &values[2]);
    EXPECT_FALSE(NameRegistry_GetPermanent()->Contains("PKG_Texture"));
    // The registry is off the stack by now, so nothing current points at it. It holds two entries,
    // the key and PKG_Texture, and deleting it brings the node total back to the baseline.
    NameRegistry_Delete(registry);
    EXPECT_EQ(HashIdTree_LiveNodes(), nodes);
}

// The assert handler below is a lambda without captures, so it counts through this global.
int g_registryAsserts = 0;

// The registry stack and the load journal take exactly their capacity; one more is refused and
// changes nothing.
TEST_F(RegistryTest, TheStackAndTheJournalTakeTheirLastAndRefuseOneMore) {
    // The permanent registry already takes one level, so the room is one less than the depth and
    // the refused push still uses a valid element, the last one. The journal's whole fresh
    // capacity is free, so the array of fresh objects needs one element more for its refused add.
    static NameRegistry stacked[kNameRegistryStackDepth];
    static char fresh[kWadJournalFreshCapacity + 1];
    int target = 0;
    const struct {
        const char* what;
        int32_t room;
        std::function<bool(int32_t)> add;
        std::function<int32_t()> count;
        int asserts; // a full registry stack is our bug; a full journal is the data's
    } rows[] = {
        {"registry stack", kNameRegistryStackDepth - NameRegistry_StackDepth(),
         [](int32_t i) {
             // Push reports nothing here, so success is read from Current: a refused push leaves
             // the earlier registry on top and the comparison fails.
             NameRegistry_Push(&stacked[i]);
             return NameRegistry_Current() == &stacked[i];
         },
         [] { return NameRegistry_StackDepth(); }, 1},
        {"journal entries", kWadJournalCapacity,
         [&](int32_t i) { return WadJournal_NoteResourceEntry(reinterpret_cast<WadResourceIndex*>(&target), i); },
         [] { return WadJournal_Count(); }, 0},
        {"fresh objects", kWadJournalFreshCapacity, [](int32_t i) { return WadJournal_MarkFresh(&fresh[i]); },
         [] {
             // The marks are counted by asking about each address, the extra one included, so a
             // refused object that was marked all the same would show up as one too many.
             int32_t n = 0;
             for (const char& c : fresh) n += WadJournal_IsFresh(&c) ? 1 : 0;
             return n;
         },
         0},
    };
    const tb::AssertHandler previous = tb::SetAssertHandler([](const tb::AssertionReport&) {
        ++g_registryAsserts;
        return false;
    });
    for (const auto& row : rows) {
        // The journal rows expect their full capacity to be free, so each row opens a journal of
        // its own and commits it before the next row begins.
        WadJournal_Begin();
        const int32_t before = row.count();
        for (int32_t i = 0; i < row.room; ++i) ASSERT_TRUE(row.add(i)) << row.what << " " << i;
        // Zeroed after the fill, so that only an assert raised by the refused add is compared with
        // the row.
        g_registryAsserts = 0;
        EXPECT_FALSE(row.add(row.room)) << row.what;
        EXPECT_EQ(g_registryAsserts, row.asserts) << row.what;
        // For the registry stack, before is 1 for the permanent registry, and 1 plus the room
        // gives exactly kNameRegistryStackDepth.
        EXPECT_EQ(row.count(), before + row.room) << row.what;
        WadJournal_Commit();
    }
    tb::SetAssertHandler(previous);
    // The refused push is balanced by a pop that takes nothing.
    EXPECT_EQ(NameRegistry_Pop(), nullptr);
    // This takes off the registries that were really pushed. It works only after the balancing pop
    // above: that pop answers null, and if the loop met it first it would stop at once and leave
    // the stack full.
    while (NameRegistry_Pop() != nullptr) {
    }
    EXPECT_EQ(NameRegistry_Current(), NameRegistry_GetPermanent());
}

TEST_F(RegistryTest, GuidTableProbesReplacesAndSkipsPlaceholders) {
    // The expected capacities are powers of two with at least twice the count and never fewer than
    // two slots: 3 entries need 6 and get 8, while 4 need exactly 8.
    EXPECT_EQ(WadGuidTable_CapacityFor(0), 2u);
    EXPECT_EQ(WadGuidTable_CapacityFor(1), 2u);
    EXPECT_EQ(WadGuidTable_CapacityFor(3), 8u);
    EXPECT_EQ(WadGuidTable_CapacityFor(4), 8u);
    WadGuidTable* table = WadGuidTable_New(2);
    ASSERT_NE(table, nullptr);
    int a = 0, b = 0;
    const Guid g1{1, 2, 3, 4}, g2{5, 6, 7, 8}, g3{9, 10, 11, 12};
    EXPECT_TRUE(table->Insert(g1, &a));
    EXPECT_TRUE(table->Insert(g1, &b)) << "an equal GUID takes the new value";
    EXPECT_EQ(table->count, 1u);
    EXPECT_EQ(table->Find(g1), &b);
    EXPECT_EQ(table->Find(g2), nullptr);
    // With g1 these three distinct GUIDs fill all four slots of a table made for 2. No empty slot
    // is left to stop a probe, so both the insert and the search for g3 must end after one turn.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(table->Insert(Guid{100 + i, 0, 0, i}, &a));
    EXPECT_FALSE(table->Insert(g3, &a)) << "four slots are full";
    EXPECT_EQ(table->Find(g3), nullptr) << "a full turn ends the search";
    EXPECT_TRUE(table->Remove(g1));
    EXPECT_EQ(table->Find(g1), nullptr);
    EXPECT_TRUE(table->Insert(g3, &a)) << "a deleted slot is taken again";
    WadGuidTable_Delete(table);

    // The hash: FNV-style over the 16 bytes with no multiply after the last.
    uint64_t h = 0;
    // These are the fields of g1 as little-endian 32-bit words. The hash starts from 0 and not
    // from the FNV offset basis, so the first byte gives 0 ^ 1 = 1 and the multiply then yields
    // the prime itself.
    const uint8_t bytes[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        h ^= bytes[i];
        if (i != 15) h *= 0x100000001B3ull;
    }
    EXPECT_EQ(WadGuidTable_Hash(g1), h);
    EXPECT_TRUE(WadGuid_IsPlaceholder(Guid{}));
    // The two patterned GUIDs are placeholders whatever their last words hold, here 5, 6 and 0, 1.
    // The zero form has no such freedom: a 1 in the last word already makes it a real GUID.
    EXPECT_TRUE(WadGuid_IsPlaceholder(Guid{0xBADBADBA, 0xDBADBAD0, 5, 6}));
    EXPECT_TRUE(WadGuid_IsPlaceholder(Guid{0xBAAAAAAA, 0xAAAAAAAA, 0, 1}));
    EXPECT_FALSE(WadGuid_IsPlaceholder(Guid{0, 0, 0, 1}));
    EXPECT_EQ(WadGuidTable_New(kWadGuidTableMaxCount + 1), nullptr);
}

TEST_F(RegistryTest, WadNameKindsAndKeys) {
    struct Row {
        const char* name;
        int32_t kind;
        const char* rest;
    };
    // The longer prefix has to win. If WAD_R_ were tried before WAD_R_W_, the first row would give
    // kind 2 and the rest W_Wolf01. Prefixes match in either case, and a name without one comes
    // back whole as kind 4.
    for (const Row& row :
         {Row{"WAD_R_W_Wolf01", 0, "Wolf01"}, Row{"wad_r_i_Item22", 1, "Item22"},
          Row{"wad_r_Level7", 2, "Level7"}, Row{"WAD_Other", 3, "Other"}, Row{"R_System", 4, "R_System"}}) {
        // No row expects -1, so a call that leaves kind unwritten fails the comparison.
        int32_t kind = -1;
        EXPECT_STREQ(wadNameKind(row.name, &kind), row.rest) << row.name;
        EXPECT_EQ(kind, row.kind) << row.name;
    }
    EXPECT_EQ(wadNameKey("WAD_R_I_Sword01"), wadNameKey("WAD_R_I_Sword02"))
        << "numbered variants share a key";
    EXPECT_EQ(wadNameKey("WAD_R_I_Sword01"), StringHash64NoCase("Sword"));
    // Level names keep their digits in the key, unlike the item names above, since Level01 and
    // Level02 must stay distinct.
    EXPECT_NE(wadNameKey("WAD_R_Level01"), wadNameKey("WAD_R_Level02"));
    EXPECT_EQ(wadNameKey("WAD_R_Level01"), StringHash64NoCase("Level01"));
    restest::LogCapture log;
    // The part after the prefix has 31 characters, and 30 without its digit, so it is over the
    // limit of 23 either way. The answer is key 0 and a log line.
    EXPECT_EQ(wadNameKey("WAD_R_W_ThisNameIsMuchTooLongForTheKey9"), 0u);
    EXPECT_TRUE(log.Contains("more than 23 characters"));

    EXPECT_TRUE(wadIsLevelResourceName("R_Cave03"));
    EXPECT_TRUE(wadIsLevelResourceName("Zez100_R_Props"));
    // Seven of these begin with R_ in one case or the other, so that prefix alone does not make a
    // level resource; Level01 fails for want of it.
    for (const char* fixed :
         {"R_System", "R_Perm", "r_ui", "R_Log00", "R_Wildlife", "R_HeroA00", "R_Lang_en", "Level01"})
        EXPECT_FALSE(wadIsLevelResourceName(fixed)) << fixed;
}

TEST_F(RegistryTest, LookupsSearchThePackageThenItsDependenciesThenThePermanentRegistry) {
    Write("R_Dep", Wad("R_Dep", 2u << 20, 1, [](tools::WadWriter& w) {
              w.NamedBlob("BLOB_Both", Bytes32({1})).NamedBlob("BLOB_Dep", Bytes32({2}));
          }));
    wadContext* dep = LoadSync("R_Dep");
    ASSERT_NE(dep, nullptr);
    // The package that is current during a load becomes a dependency of the new one. R_Dep must
    // therefore be pushed before R_Top loads, and it can be popped afterwards without losing the
    // link.
    wads->PushContext(dep);
    Write("R_Top",
          Wad("R_Top", 2u << 20, 0, [](tools::WadWriter& w) { w.NamedBlob("BLOB_Top", Bytes32({3})); }));
    wadContext* top = LoadSync("R_Top");
    ASSERT_NE(top, nullptr);
    wads->PopContext();

    int permanentValue = 0;
    NameRegistry* permanent = NameRegistry_GetPermanent();
    // The same name now exists in R_Dep and in the permanent registry with different values, so
    // the answer shows which was searched first. kRegistryData marks the entry as data; CLI_Perm
    // is added without it and is found as a client.
    ASSERT_TRUE(permanent->AddHash(StringHash64NoCase("BLOB_Both"), &permanentValue, kRegistryData));
    ASSERT_TRUE(permanent->AddHash(StringHash64NoCase("PERM_Only"), &permanentValue, kRegistryData));
    ASSERT_TRUE(permanent->Add("CLI_Perm", &permanentValue));
    void* inDep = wadContext::LookupDataByName(dep, "BLOB_Both");
    ASSERT_NE(inDep, nullptr);
    EXPECT_NE(inDep, &permanentValue);
    EXPECT_EQ(wadContext::LookupDataByName(top, "BLOB_Both"), inDep)
        << "the dependency comes before the permanent registry";
    EXPECT_EQ(wadContext::LookupDataByName(top, "PERM_Only"), &permanentValue);
    EXPECT_EQ(wadContext::LookupByName(top, "BLOB_Both"), nullptr) << "data is not a client";
    EXPECT_EQ(wadContext::LookupByName(top, "CLI_Perm"), &permanentValue);
    // Starts as top so that the null checked below proves the failed search cleared it.
    wadContext* owner = top;
    EXPECT_EQ(wadContext::LookupInTree(top, StringHash64NoCase("CLI_Perm"), &owner, kWadLookupDependencies),
              nullptr)
        << "a dependency search never reaches the permanent registry";
    EXPECT_EQ(owner, nullptr);
    // Starts as the opposite of the expected answer, so a call that never writes it is caught.
    bool inWad = true;
    EXPECT_EQ(wadContext::LookupByNameFound(top, "CLI_Perm", &inWad), &permanentValue);
    EXPECT_FALSE(inWad) << "a permanent value no package heap owns";
    EXPECT_NE(wadContext::LookupByNameFound(top, "WAD_R_Top", &inWad), nullptr)
        << "the parm, in the dependency";
    EXPECT_TRUE(inWad);
    EXPECT_EQ(wadFindWadHoldingName(top, "blob_dep"), dep);
    // Only the entry in R_Dep goes, which uncovers the permanent one of the same name for the next
    // lookup.
    EXPECT_TRUE(wadRemoveRegistration(top, "BLOB_Both")) << "from the dependency first";
    EXPECT_EQ(wadContext::LookupDataByName(top, "BLOB_Both"), &permanentValue);
    // The entries point at a local of this test, so they must leave the permanent registry before
    // it returns.
    for (const char* name : {"BLOB_Both", "PERM_Only", "CLI_Perm"}) EXPECT_TRUE(permanent->Remove(name));
    // The dependent package goes first, while the one it searches still exists.
    Destroy(top);
    Destroy(dep);
}

} // namespace
