/*
 * Checks the fixed-capacity containers, the wallet dictionary filled from a pickup list, the
 * profile loadout and a few object lookups, mostly through exact return values and positions. The
 * pickup tests run on a fixture that installs hooks supplying a two-list database and recording
 * each assignment, so no real database is needed. FillWalletDictionary writes into a global
 * dictionary, and the pair list is global too, so each test fills or initialises what it reads.
 * The lookup tests use real game objects and detach whatever they lent them before finishing.
 */
#include "gameobjects/creatures/go_small_containers.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/kinds/go_clone_pose.h"
#include "gameobjects/tests/go_test_support.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

TEST(SmallContainers, FullContainersRefuseAndRemovalKeepsOrder) {
    PtrArray8 array;
    int cells[9];
    for (int& cell : cells) array.Append(&cell);
    EXPECT_EQ(array.Count(), 8);
    EXPECT_EQ(array.IndexOf(&cells[8]), -1); // the ninth was refused
    // The return value is the number of items left: 8 minus 1 gives 7. The later items move down
    // one place, so cells[3] goes from index 3 to index 2.
    EXPECT_EQ(array.RemoveAt(2), 7);
    EXPECT_EQ(array.IndexOf(&cells[3]), 2);
    EXPECT_EQ(array.RemoveAt(7), 7); // past the items: nothing

    // The list is shared by the whole program, hence Init before use and again at the end. Init
    // also resets the stored records, which is why index 511 can be read while the list is still
    // empty and shows number -1.
    IdNumberPairList& list = IdNumberPairList_Global();
    list.Init();
    EXPECT_EQ(list.At(511)->number, -1);
    for (int32_t i = 0; i < IdNumberPairList::kCapacity; ++i) EXPECT_TRUE(list.Append({uint64_t(i + 1), i}));
    EXPECT_FALSE(list.Append({999, 999}));
    EXPECT_EQ(list.Count(), 512);
    EXPECT_EQ(list.RemoveAt(0), 511);
    EXPECT_EQ(list.At(0)->number, 1);
    list.Init();

    PointerStack<2> stack;
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_TRUE(stack.Push(&cells[0]));
    EXPECT_TRUE(stack.Push(&cells[1]));
    EXPECT_FALSE(stack.Push(&cells[2]));
    // Here 0 comes back while one item is still on the stack, so this is not the remaining count
    // that RemoveAt gives for the two containers above.
    EXPECT_EQ(stack.RemoveAt(0), 0);
    EXPECT_EQ(*stack.Top(), &cells[1]);
}

class PickupRecords : public testing::Test {
protected:
    void SetUp() override {
        hooks_.pickupLists = [](int32_t* count) -> const PickupDatabaseList* {
            static const uint64_t wallet[] = {11, 12, 0, 13, 12, 0};
            static const uint64_t other[] = {21};
            static const PickupDatabaseList lists[] = {{StringHash64NoCase("Other"), other, 1},
                                                       {StringHash64NoCase("Wallet"), wallet, 6}};
            *count = 2;
            return lists;
        };
        hooks_.assignPickup = [](Inventory* inventory, int32_t pickup, int32_t, void*, int32_t activate) {
            assigned().push_back(pickup);
            // The size is read after the push, so the first pickup goes to slot word 1 and the
            // second to slot word 2. These marks let the loadout test see whether the inventory is
            // emptied again after assigning.
            inventory->slotWords[assigned().size()] = static_cast<uint32_t>(pickup);
            EXPECT_EQ(activate, 1);
        };
        goCreatureSeams_Install(&hooks_);
        assigned().clear();
    }
    void TearDown() override { goCreatureSeams_Install(nullptr); }
    // The hooks are lambdas without captures and cannot reach the fixture object, so the record is
    // a function-local static. It outlives each test, which is why SetUp clears it.
    static std::vector<int32_t>& assigned() {
        static std::vector<int32_t> calls;
        return calls;
    }
    goCreatureSeamHooks hooks_{};
};

TEST_F(PickupRecords, PickupListsFillDictionariesByPosition) {
    FillWalletDictionary();
    FixedDictionary<uint64_t, int32_t>& wallet = WalletDictionary_Global();
    EXPECT_EQ(wallet.FindOr(11, -1), 0);
    EXPECT_EQ(wallet.FindOr(12, -1), 4); // the last position of a repeated key
    EXPECT_EQ(wallet.FindOr(0, -1), 5);  // the zero key too
    EXPECT_EQ(wallet.FindOr(21, -1), -1);
    PickupIdDictionary32 small;
    // Key 5 is put in first to show that a fill with an unknown list name still empties the
    // dictionary instead of leaving the old entries.
    small.dictionary.Insert(5, 5);
    FillFromPickupList(&small.dictionary, "NoSuchList");
    EXPECT_EQ(small.dictionary.Count(), 0u);
    EXPECT_FALSE(small.dictionary.Contains(5));
}

TEST_F(PickupRecords, WalletWalkStartsAtTheZeroKeyAndValuesLandInTheirSlots) {
    FillWalletDictionary();
    std::vector<std::pair<uint64_t, int32_t>> walked;
    for (auto it = WalletDictionary_Begin(); !(it == WalletDictionary_Global().end()); ++it)
        walked.emplace_back(it.KeyOf(), *it.ValueOf());
    // Keys 11, 12, 13 are homed at their own slots of 65.
    EXPECT_EQ(walked, (std::vector<std::pair<uint64_t, int32_t>>{{0, 5}, {11, 0}, {12, 4}, {13, 3}}));

    PickupIdDictionary32 ids;
    SetZeroKeyValue(&ids.dictionary, 7);
    EXPECT_EQ(ids.dictionary.FindOr(0, -1), 7);
    EXPECT_EQ(ids.dictionary.begin().KeyOf(), 0u);
    const int64_t slot = ids.dictionary.InsertKey(40);
    EXPECT_EQ(slot, 7); // 40 mod 33
    EXPECT_TRUE(SetSlotValue(&ids.dictionary, slot, 9));
    EXPECT_EQ(ids.dictionary.FindOr(40, -1), 9);
    // The zero key's -1 and indices past the 33 slots are refused, and nothing else moves.
    for (int64_t outside : {int64_t(-1), int64_t(33), int64_t(1) << 40})
        EXPECT_FALSE(SetSlotValue(&ids.dictionary, outside, 1));
    EXPECT_EQ(ids.dictionary.FindOr(0, -1), 7);
    // Count is 1 for key 40 alone: the zero key holds 7 but has no slot and is not counted.
    EXPECT_EQ(ids.dictionary.Count(), 1u);
}

TEST_F(PickupRecords, LoadoutEmptiesOnceAndSkipsIndicesOutsideTheDatabase) {
    ProfileBlock* block = new ProfileBlock;
    InitProfileBlock(block);
    EXPECT_EQ(block->pickups[1025].counters[3], -1);
    // A key that matches no loadout falls back to index 0, so this pickup would show up in the
    // record if the fallback loadout were applied by mistake.
    block->loadouts[0].pickups[0] = 1;
    block->loadouts[4].key = 77;
    block->loadouts[4].pickups[0] = 5;
    block->loadouts[4].pickups[1] = kPickupDatabaseSize; // from an edited profile
    block->loadouts[4].pickups[2] = -7;
    block->loadouts[4].pickups[9] = 1025;
    EXPECT_EQ(FindLoadoutIndex(77, *block), 4);
    EXPECT_EQ(FindLoadoutIndex(1234, *block), 0);

    Inventory inventory(nullptr);
    inventory.slotWords[40] = 3; // held before: emptied
    ApplyProfileLoadout(77, *block, &inventory);
    EXPECT_EQ(assigned(), (std::vector<int32_t>{5, 1025}));
    EXPECT_EQ(inventory.slotWords[40], kPickupSlotEmpty);
    // What was assigned stays: the inventory is not emptied again.
    EXPECT_EQ(inventory.slotWords[1], 5u);
    EXPECT_EQ(inventory.slotWords[2], 1025u);
    ApplyProfileLoadout(1234, *block, nullptr); // no player: nothing
    // Key 1234 resolves to loadout 0, which holds pickup 1. With an inventory that would be a
    // third call; the null inventory keeps the count at 2.
    EXPECT_EQ(assigned().size(), 2u);
    delete block;
}

using LookupTest = gotest::GameObjectTest;

TEST_F(LookupTest, ClonePoseControllerByKindAndTransformMarks) {
    goGameObject* object = Make("posed");
    EXPECT_EQ(GetClonePoseController(nullptr), nullptr);
    EXPECT_EQ(GetClonePoseController(object), nullptr);
    {
        goClonePose pose;
        pose.Bind(object, kGoControllerClonePose);
        pose.sourceId = 9;
        EXPECT_EQ(GetClonePoseController(object), &pose);
        goGameObjectController other;
        other.Bind(object, kGoControllerProp);
        EXPECT_EQ(GetClonePoseController(object), nullptr);
        // The pose is bound again so that the object points at it when the scope ends. Locals are
        // destroyed in reverse order, other first and pose last.
        pose.Bind(object, kGoControllerClonePose);
    }
    // The pose's destructor leaves the object without a controller.
    EXPECT_EQ(object->controller, nullptr);

    const uint64_t before = TransformGeneration_Read();
    MarkObjectTransformChanged(object);
    // The node is stamped newer than anything a reader saw before the mark.
    EXPECT_GT(object->transform.node.changeGeneration, before);
}

TEST_F(LookupTest, NodeCopiesFollowTheObjectsParentAndSubObjectsAnswerTheirFirstIndex) {
    goGameObject* parent = Make("holder");
    goGameObject* child = Make("held", parent);
    child->transform.node.local = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0),
                                                 Vec4_Set(0, 0, 1, 0), Vec4_Set(3, 4, 5, 1));
    const Mat44 placed = child->transform.node.local;
    goTransformNode copy;
    copy.Init();
    const uint64_t before = TransformGeneration_Read();
    CopyObjectTransformNodeTo(child, &copy);
    EXPECT_EQ(copy.parent, parent);
    EXPECT_EQ(copy.kind, child->transform.node.kind);
    EXPECT_EQ(std::memcmp(&copy.local, &placed, sizeof(Mat44)), 0);
    EXPECT_EQ(std::memcmp(&child->transform.node.local, &placed, sizeof(Mat44)), 0); // the source stays
    EXPECT_GT(copy.changeGeneration, before);
    copy.Destroy(); // off the holder's child list before it goes

    int cells[3];
    // The ints merely lend distinct addresses. With a count of 3 the searched entries are cells 0,
    // 1 and 1, so cells[1] answers 1 and cells[2] is not found.
    goClient* parts[] = {reinterpret_cast<goClient*>(&cells[0]), reinterpret_cast<goClient*>(&cells[1]),
                         reinterpret_cast<goClient*>(&cells[1]), reinterpret_cast<goClient*>(&cells[2])};
    EXPECT_EQ(IndexInObjectPointerList(child, &cells[0]), -1); // no list yet
    child->subObjects = parts;
    child->subObjectCount = 3; // the fourth lies past the count
    EXPECT_EQ(IndexInObjectPointerList(child, &cells[0]), 0);
    EXPECT_EQ(IndexInObjectPointerList(child, &cells[1]), 1); // the first of two
    EXPECT_EQ(IndexInObjectPointerList(child, &cells[2]), -1);
    child->subObjectCount = -1;
    EXPECT_EQ(IndexInObjectPointerList(child, &cells[0]), -1);
    child->subObjects = nullptr; // not the object's to free
    child->subObjectCount = 0;
}

} // namespace
