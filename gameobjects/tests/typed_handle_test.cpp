// Typed handles: tags given lazily, serials, stale handles, the LRU reuse of weak entries and
// the owner's reference list.
#include "gameobjects/tests/go_test_support.h"
#include "gameobjects/typed_handle.h"

namespace {

class TypedHandleTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        // The creature class takes its tag for the process before the reset, as the game's
        // classes have theirs: a tag it took after it would be one of theirs.
        TypedHandle creature = 0;
        TypedHandle_CreateCreature(&creature, nullptr, &a_);
        TypedHandle_Release(creature);
        tagsGiven_ = TypedHandle_TableState().typeCounter;
        TypedHandle_ResetTable();
    }
    // The cases fill the process's one table: the next suite gets it empty. The reset also
    // restarts the tags, while classes tagged earlier in the process keep theirs: the tags given
    // before the case are handed out again, so that no later class takes one of them (the tags the
    // cases give, up to the last one, would leave later classes none).
    void TearDown() override {
        GameObjectTest::TearDown();
        TypedHandle_ResetTable();
        while (TypedHandle_TableState().typeCounter < tagsGiven_) {
            uint32_t tag = 0;
            TypedHandle handle = 0;
            TypedHandle_CreateTracked(&handle, nullptr, &a_, &tag);
            TypedHandle_Release(handle);
            if (tag == 0) break;
        }
    }
    uint32_t tagsGiven_ = 0;
    int a_ = 0, b_ = 0;
};

TEST_F(TypedHandleTest, TagsSerialsAndStaleHandles) {
    uint32_t first = 0, second = 0;
    TypedHandle h1 = 0, h2 = 0, h3 = 0;
    TypedHandle_CreateTracked(&h1, nullptr, &a_, &first);
    TypedHandle_CreateTracked(&h2, nullptr, &a_, &first);
    TypedHandle_CreateTracked(&h3, nullptr, &b_, &second);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(TypedHandle_Tag(h1), 1u);
    EXPECT_EQ(TypedHandle_Tag(h3), 2u);
    EXPECT_NE(TypedHandle_Serial(h1), TypedHandle_Serial(h2));
    EXPECT_EQ(TypedHandle_Resolve(h2), &a_);

    TypedHandle found = 0;
    TypedHandle_FindByObject(&found, &b_, 2);
    EXPECT_EQ(found, h3);
    TypedHandle_Release(h1);
    TypedHandle_Release(h1); // twice: nothing
    EXPECT_EQ(TypedHandle_Resolve(h1), nullptr);
    EXPECT_EQ(TypedHandle_Resolve(h2), &a_);
    EXPECT_EQ(TypedHandle_Resolve(0), nullptr);
    EXPECT_EQ(TypedHandle_Resolve(~0ull), nullptr) << "a slot outside the table";
}

TEST_F(TypedHandleTest, ASoldierComesOnlyFromALiveCreatureHandle) {
    auto* soldier = reinterpret_cast<goSoldier*>(&a_); // never dereferenced
    TypedHandle creature = 0;
    TypedHandle_CreateCreature(&creature, nullptr, soldier);
    ASSERT_NE(creature, 0u);
    EXPECT_EQ(TypedHandle_GetSoldier(creature), soldier);
    // A handle of another class names no soldier, even for the same object.
    uint32_t otherType = TypedHandle_CreatureTag() == 5 ? 6 : 5;
    TypedHandle other = 0;
    TypedHandle_CreateTracked(&other, nullptr, &a_, &otherType);
    EXPECT_EQ(TypedHandle_Resolve(other), &a_);
    EXPECT_EQ(TypedHandle_GetSoldier(other), nullptr);
    TypedHandle_Release(creature);
    EXPECT_EQ(TypedHandle_GetSoldier(creature), nullptr) << "a stale handle";
    EXPECT_EQ(TypedHandle_GetSoldier(0), nullptr);
}

TEST_F(TypedHandleTest, WeakEntriesAreReusedOldestFirst) {
    uint32_t type = 0;
    TypedHandle weak = 0;
    TypedHandle_Create(&weak, nullptr, &a_, &type, true);
    TypedHandle found = 0;
    TypedHandle_FindByObject(&found, &a_, type);
    EXPECT_EQ(found, 0u) << "untracked handles are not in their type list";
    EXPECT_FALSE(TypedHandle_IsTracked(weak));

    // Every free entry in front of it goes first; the next creation takes the weak entry over.
    std::vector<TypedHandle> tracked(kTypedHandleTableSize - 1);
    for (TypedHandle& h : tracked) TypedHandle_CreateTracked(&h, nullptr, &b_, &type);
    EXPECT_EQ(TypedHandle_Resolve(weak), &a_);
    TypedHandle newer = 0;
    TypedHandle_CreateTracked(&newer, nullptr, &b_, &type);
    EXPECT_EQ(TypedHandle_Slot(newer), TypedHandle_Slot(weak));
    EXPECT_EQ(TypedHandle_Resolve(weak), nullptr);
    EXPECT_TRUE(TypedHandle_IsTracked(newer));

    // The table is full of tracked handles: creation refuses.
    TypedHandle refused = 1;
    TypedHandle_CreateTracked(&refused, nullptr, &b_, &type);
    EXPECT_EQ(refused, 0u);
    TypedHandle_Release(tracked[7]);
    TypedHandle_CreateTracked(&refused, nullptr, &b_, &type);
    EXPECT_EQ(TypedHandle_Slot(refused), TypedHandle_Slot(tracked[7]));

    TypedHandle_Untrack(newer);
    EXPECT_FALSE(TypedHandle_IsTracked(newer));
    TypedHandle_Track(newer);
    EXPECT_TRUE(TypedHandle_IsTracked(newer));
}

TEST_F(TypedHandleTest, OwnersListTheirHandlesAndReleaseThem) {
    goGameObject* object = Make("GO_Owner");
    uint32_t monitors = 0, scripts = 0;
    TypedHandle m = 0, s = 0;
    TypedHandle_CreateTracked(&m, object, &a_, &monitors);
    TypedHandle_CreateTracked(&s, object, &b_, &scripts);
    EXPECT_EQ(TypedHandle_GetOwner(m), object);
    TypedHandle out = 0;
    TypedHandle_FirstOfObject(&out, object);
    EXPECT_EQ(out, m);
    TypedHandle_FindInObject(&out, object, scripts);
    EXPECT_EQ(out, s);
    TypedHandle_Release(m);
    TypedHandle_FirstOfObject(&out, object);
    EXPECT_EQ(out, s) << "a released handle leaves its owner's list";
    object->ReleaseReferences();
    EXPECT_EQ(TypedHandle_Resolve(s), nullptr);
    EXPECT_EQ(object->references, nullptr);

    // Running out of tags refuses the 31st class.
    uint32_t types[31] = {};
    for (uint32_t& t : types) {
        TypedHandle h = 0;
        TypedHandle_CreateTracked(&h, nullptr, &a_, &t);
    }
    EXPECT_EQ(types[27], 30u); // tags 1 and 2 went to the two classes above
    EXPECT_EQ(types[28], 0u);
}

} // namespace
