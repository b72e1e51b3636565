// An object's client lists: iterators over all lists, one type and one kind; releasing every
// client through its server (behaviours and scripts first); indices given out, sealed, tabled
// and found by table or by a walk of the type's list.
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_client_lists.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/tests/go_test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using gotest::GameObjectTest;

// Destroys what it is given and notes the client's type.
class ReleaseServer : public gotest::NullServer {
public:
    // The log is borrowed, so it must outlive the server. The release test hands one vector to
    // four servers, which makes the order across client types visible and not just the order
    // within one.
    explicit ReleaseServer(std::vector<int>* log) : log_(log) {}
    bool Destroy(svrClient* o) override {
        auto* client = static_cast<goClient*>(o);
        // The type has to be read before the delete, because the client is gone afterwards.
        log_->push_back(client->ClientType());
        delete client;
        return true;
    }

private:
    std::vector<int>* log_;
};

struct ListClient : goAttachmentClient {
    using goAttachmentClient::goAttachmentClient;
};

class ClientListsTest : public GameObjectTest {
protected:
    // The global server table may still point at servers on a test's stack, so it is emptied here
    // before the base fixture takes down its objects.
    void TearDown() override {
        svrClearServerTable();
        GameObjectTest::TearDown();
    }
    // Packs the type into the low bits of the type word and the kind above kSvrKindShift. Each
    // parm is allocated separately, so its address stays valid when parms_ grows. The returned
    // client belongs to the caller, since the fixture keeps only the parm.
    ListClient* Add(goGameObject* object, uint8_t type, uint8_t kind) {
        parms_.push_back(std::make_unique<goAttachmentClientParm>());
        parms_.back()->typeWord = type | (uint32_t(kind) << kSvrKindShift);
        parms_.back()->animChannelFirst = 0xFFFF;
        return new ListClient(parms_.back().get(), object);
    }
    // Takes the iterator by value, so the caller's copy stays at its start. It reads Current
    // before the first Next because the Start functions already stand on the first matching
    // client; stepping first would skip that one.
    static std::vector<goClient*> Walk(goClientIterator it) {
        std::vector<goClient*> out;
        for (; it.Current() != nullptr; it.Next()) out.push_back(it.Current());
        return out;
    }
    std::vector<std::unique_ptr<goAttachmentClientParm>> parms_;
};

TEST_F(ClientListsTest, IteratorsStartOnTheirFirstClientAndFilterByTypeAndKind) {
    goGameObject* empty = Make("GO_Empty");
    goClientIterator it;
    goClientIterator::StartForObject(&it, empty);
    EXPECT_EQ(it.Current(), nullptr) << "no clients: at the end at once";

    goGameObject* object = Make("GO_Object");
    ListClient* a = Add(object, 12, 1);
    ListClient* b = Add(object, 12, 2);
    ListClient* c = Add(object, 12, 1);
    ListClient* d = Add(object, 5, 0);
    // d was added last but has type 5, so its list comes before type 12's. Within type 12 the
    // order of adding holds: a, b, c.
    goClientIterator::StartAll(&it, &object->clientLists);
    EXPECT_EQ(Walk(it), (std::vector<goClient*>{d, a, b, c})) << "lists in type order";
    goClientIterator::StartForType(&it, object, 12);
    EXPECT_EQ(Walk(it), (std::vector<goClient*>{a, b, c}));
    goClientIterator::StartForTypeAndKind(&it, object, 12, 1);
    EXPECT_EQ(Walk(it), (std::vector<goClient*>{a, c}));
    goClientIterator::StartForTypeAndKind(&it, object, 12, 3);
    EXPECT_TRUE(Walk(it).empty());
    goClientIterator::StartForType(&it, object, 0);
    EXPECT_TRUE(Walk(it).empty()) << "a type without a list";
    // Nothing else owns these clients, so the test deletes them while their object and parms still
    // exist.
    for (ListClient* client : {a, b, c, d}) delete client;
}

TEST_F(ClientListsTest, IndicesAreSealedTabledAndFoundBeyondTheTableByAWalk) {
    goGameObject* object = Make("GO_Indexed");
    goClientLists& lists = object->clientLists;
    ListClient* first = Add(object, 12, 0);
    ListClient* second = Add(object, 9, 0);
    ListClient* preset = Add(object, 12, 0);
    preset->clientIndex = 40; // given by its record
    // The preset client is passed over and not counted: second gets 0, first gets 1, preset keeps
    // 40, and the result is 2 rather than 3. The sealed count is stored as its negative.
    EXPECT_EQ(goClientLists::AssignIndices(&lists), 2);
    EXPECT_EQ(lists.indexCount, -2) << "sealed";
    EXPECT_EQ(second->clientIndex, 0) << "type 9's list comes first";
    EXPECT_EQ(first->clientIndex, 1);

    // Toggling flips the sign of the count and returns the new value, so -2 becomes 2 here and -2
    // again below. The table is built only while the count is negative.
    EXPECT_EQ(goClientLists::ToggleSealed(&lists), 2);
    goClientLists::BuildIndexTable(&lists);
    EXPECT_EQ(lists.indexTable, nullptr) << "an unsealed count builds no table";
    EXPECT_EQ(goClientLists::ToggleSealed(&lists), -2);
    goClientLists::BuildIndexTable(&lists);
    ASSERT_NE(lists.indexTable, nullptr);
    EXPECT_EQ(lists.tableSize, 2);

    struct Case {
        int32_t type, index;
        goClient* expected;
    };
    // Indices 0 and 1 lie inside the two-entry table, while 40 lies past it and is found by
    // walking type 12's list. The type counts too: 40 under type 9 finds nothing, and 41 and -1
    // belong to no client.
    const Case cases[] = {{12, 1, first}, {9, 0, second}, {12, 40, preset}, {9, 40, nullptr},
                          {12, 41, nullptr}, {12, -1, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(goClientLists::FindByIndex(&lists, c.type, c.index), c.expected) << c.type << " " << c.index;

    // Added after the table was built, this client gets index 2, one past the last table entry.
    // The old table stays in use and the lookup falls back to the walk.
    ListClient* late = Add(object, 12, 0);
    EXPECT_EQ(goClientLists::AssignIndices(&lists), 3) << "the count goes on from the sealed one";
    EXPECT_EQ(late->clientIndex, 2);
    EXPECT_EQ(goClientLists::FindByIndex(&lists, 12, 2), late) << "beyond the table: by the walk";
    goClientLists::FreeIndexTable(&lists);
    EXPECT_EQ(lists.indexTable, nullptr);
    for (ListClient* client : {first, second, preset, late}) delete client;
}

TEST_F(ClientListsTest, ReleaseAllHandsBehavioursAndScriptsOverFirstAndEmptiesEveryList) {
    std::vector<int> released;
    ReleaseServer servers[4] = {ReleaseServer(&released), ReleaseServer(&released), ReleaseServer(&released),
                                ReleaseServer(&released)};
    svrClearServerTable();
    const uint8_t types[] = {2, 3, 5, 12};
    for (int i = 0; i < 4; ++i) svrServerTable[types[i]] = &servers[i];
    goGameObject* object = Make("GO_Released");
    // Types are added as 12, 2, 5, 3, 12. Types 3 and 5 are handed over first, and the rest follow
    // in list order: 2, then both clients of type 12.
    for (uint8_t type : {12, 2, 5, 3, 12}) Add(object, type, 0);
    // ReleaseServer::Destroy deletes every client it is handed, so this test has no deletes of its
    // own.
    goClientLists::ReleaseAll(&object->clientLists);
    EXPECT_EQ(released, (std::vector<int>{3, 5, 2, 12, 12}));
    for (goClient* head : object->clientLists) EXPECT_EQ(head, nullptr);
}

} // namespace
