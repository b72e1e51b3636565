// The game-object server over packages the writer makes: contexts nested by parent GUIDs,
// objects made in record order with ids in the package's pool, everything gone with the package.
#include "core/memory/allocator_interface.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_client_block.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_activation_sets.h"
#include "gameobjects/server/go_package_hooks.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameobjects/typed_handle.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_guid_table.h"

#include <gmock/gmock.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace gotest;

TEST_F(GoServerTest, GroupsNestByParentGuidsAndObjectsTakeLoadSlotsInRecordOrder) {
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
        // In each BeginChildren and EndChildren pair the context record comes first, followed by
        // the records of the objects it will hold.
        w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
        w.ClientParm("GO_First", G(0x211), InstanceRecord("GO_First"));
        w.ClientParm("GO_Second", G(0x221), InstanceRecord("GO_Second"));
        w.EndChildren();
        w.BeginChildren().ClientParm("CXT_B", G(0x300), ContextRecord({G(0x200)}));
        w.ClientParm("GO_Third", G(0x311), InstanceRecord("GO_Third"));
        w.EndChildren();
        // C names both A and B as parents, and B itself sits under A, so C is reachable along two
        // ways but is made once.
        w.BeginChildren().ClientParm("CXT_C", G(0x400), ContextRecord({G(0x200), G(0x300)}));
        w.ClientParm("GO_Fourth", G(0x411), InstanceRecord("GO_Fourth"));
        w.EndChildren();
        // A parent that does not resolve: kept by the package's own context instead.
        w.BeginChildren().ClientParm("CXT_D", G(0x500), ContextRecord({G(0xDEAD)}));
        w.ClientParm("GO_Orphan", G(0x511), InstanceRecord("GO_Orphan"));
        w.EndChildren();
    }));
    ASSERT_NE(wad, nullptr);
    auto* own = static_cast<goServerContext*>(static_cast<svrContextBase*>(wad->GetGoContext()));
    ASSERT_NE(own, nullptr);
    goServerContext* a = goServerContext_FindClientByGuid(wad, ToGuid(G(0x200)));
    goServerContext* b = goServerContext_FindClientByGuid(wad, ToGuid(G(0x300)));
    goServerContext* c = goServerContext_FindClientByGuid(wad, ToGuid(G(0x400)));
    goServerContext* d = goServerContext_FindClientByGuid(wad, ToGuid(G(0x500)));
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr && d != nullptr);

    EXPECT_EQ(Names(a), (std::vector<std::string>{"GO_First", "GO_Second"}));
    EXPECT_EQ(Names(d), (std::vector<std::string>{"GO_Orphan"}));
    using testing::UnorderedElementsAre;
    // The package's own context holds directly only what found no other parent: A names none, and
    // D names one that does not resolve. B and C appear under the parents they name.
    EXPECT_THAT(Components(own), UnorderedElementsAre(a, d));
    EXPECT_THAT(Components(a), UnorderedElementsAre(b, c));
    EXPECT_THAT(Components(b), UnorderedElementsAre(c));
    EXPECT_EQ(c->useCount, 2u) << "one use per parent";
    GuidList path;
    c->GetIdPath(&path);
    // The path has C's own GUID alone; neither of its two parents adds an entry, so it does not
    // depend on the way C is reached.
    ASSERT_EQ(path.count, 1u);
    EXPECT_EQ(path.entries[0], ToGuid(G(0x400)));
    GuidList wanted = GuidList_FromGuid(ToGuid(G(0x300)));
    // A path of one GUID is enough to find B although it is nested in A.
    EXPECT_EQ(goServerContext_FindByIdPath(wad, wanted), b);

    // Load-array slots 1.. in creation order; the ids resolve; the objects are active.
    const char* order[] = {"GO_First", "GO_Second", "GO_Third", "GO_Fourth", "GO_Orphan"};
    // Slots start at 1, hence slot - 1 as the index of the name. The order runs across the
    // contexts: A fills slots 1 and 2, B takes 3, C 4 and D 5.
    for (uint32_t slot = 1; slot <= 5; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(kGoTestPool, slot, false);
        ASSERT_NE(object, nullptr) << slot;
        EXPECT_STREQ(object->GetName(), order[slot - 1]);
        // The round trip from object to id and back must give the same object, which shows that
        // the id matches the slot's present holder.
        EXPECT_EQ(GameObjectId_Resolve(GameObjectId_Of(object)), object);
        EXPECT_TRUE(object->IsActive()) << order[slot - 1];
        EXPECT_EQ(goGameObject_GetContext(object)->ownerPackage, wad);
    }
    // Each id is the creation GUID less one in its last word; the package finds it by its path.
    goGameObject* first = a->ObjectAt(0);
    Guid firstId = ToGuid(G(0x211));
    // Only the last word changes; the other three words of the id equal those of the record's
    // GUID.
    firstId.w3 -= 1;
    EXPECT_EQ(first->id, firstId);
    EXPECT_EQ(goGameObject_FindObjectByIdPath(wad, GuidList_FromGuid(firstId)), first)
        << "found by its id path";
    // The record form appends the instance record's id to a (here empty) path.
    EXPECT_EQ(goGameObject_FindObjectByIdPath(wad, first->parameters, GuidList{}), first);
    // Without a record there is no id to append, and the path stays empty, so nothing is found.
    EXPECT_EQ(goGameObject_FindObjectByIdPath(wad, nullptr, GuidList{}), nullptr);

    // Package processing gathers contexts by the last GUID of a path, each once.
    {
        // Owns the blocks the set asks for. It is declared before the set, so the blocks outlive
        // it, and Free can do nothing.
        std::vector<std::unique_ptr<uint64_t[]>> memory;
        struct : tb::AllocatorInterface {
            std::vector<std::unique_ptr<uint64_t[]>>* keep;
            void* Allocate(uint32_t size, uint32_t, const char*) override {
                // Sizes are rounded up to whole 8-byte words: 20 bytes take (20 + 7) / 8 = 3
                // words, or 24 bytes.
                keep->emplace_back(new uint64_t[(size + 7) / 8]);
                return keep->back().get();
            }
            void Free(void*) override {}
        } setMemory;
        setMemory.keep = &memory;
        goActivationSet set;
        set.Reset(&setMemory, 8);
        // The same path is added twice and then one that names no context; the count of 1 shows
        // that the repeat and the unknown GUID both add nothing.
        goServer_AddContextsByPath(wad, GuidList_FromGuid(ToGuid(G(0x400))), &set);
        goServer_AddContextsByPath(wad, GuidList_FromGuid(ToGuid(G(0x400))), &set);
        goServer_AddContextsByPath(wad, GuidList_FromGuid(ToGuid(G(0x999))), &set);
        ASSERT_EQ(set.count, 1u);
        EXPECT_EQ(set.At(0), c);
    }

    // Object references die with their owner's package; other handles of the owner stay.
    {
        // Starts from an empty table, so handles left by other tests cannot play a part.
        TypedHandle_ResetTable();
        // Only the address of this variable matters: it serves as a type that differs from the
        // game-object type.
        static uint32_t s_otherType = 0;
        int payload = 0;
        TypedHandle ref = 0, other = 0;
        GameObject_MakeTypedHandle(&ref, first);
        // Shares its owner with ref but has another type, so it shows that the release below looks
        // at the type as well as the owner.
        TypedHandle_CreateTracked(&other, first, &payload, &s_otherType);
        ASSERT_NE(ref, 0u);
        // A null package matches no owner, so the reference must survive this call.
        TypedHandle_ReleaseObjectRefsOfPackage(nullptr);
        EXPECT_EQ(TypedHandle_GetOwner(ref), first);
        TypedHandle_ReleaseObjectRefsOfPackage(wad);
        EXPECT_EQ(TypedHandle_GetOwner(ref), nullptr);
        EXPECT_EQ(TypedHandle_Resolve(other), &payload);
        // The other handle still points to payload, a local of this block, so it is dropped before
        // payload goes out of scope.
        goGameObject_ReleaseHandles(first);
    }

    // A context in two parents needs two releases; each one tells it.
    static int s_released = 0;
    // Static because the callback below captures nothing, and set to zero here because a static
    // keeps its value when the test is repeated in one run.
    s_released = 0;
    // The comparison adds 1 for an event numbered 109 and 0 for the rest, so other events do not
    // disturb the count.
    c->eventCallback = [](goServerContext*, const bhvrEvent& e, void*) { s_released += e.number == 109; };
    // The id is taken while the object exists; after Destroy the object pointer may no longer be
    // used, but the id may still be asked for.
    const uint64_t fourthId = GameObjectId_Of(c->ObjectAt(0));
    Destroy(wad);
    // One event for each of the two uses C has, through A and through B.
    EXPECT_EQ(s_released, 2);
    // An id of a destroyed object resolves to null instead of to whatever its slot last held.
    EXPECT_EQ(GameObjectId_Resolve(fourthId), nullptr);
}

// Gives an object a GUID path (the form it keeps once made).
void SetGuidPath(goGameObject* object, std::initializer_list<Guid> path) {
    // The object owns its path block in the global heap, so the old one is freed before a new one
    // takes its place.
    Mem_GlobalFree(object->idPath);
    // The block is a 32-bit count followed by the GUIDs without a gap: with 16-byte GUIDs, a path
    // of two takes 4 + 32 = 36 bytes.
    auto* block = static_cast<uint32_t*>(Mem_GlobalAlloc(4 + sizeof(Guid) * path.size(), 4));
    ASSERT_NE(block, nullptr);
    block[0] = static_cast<uint32_t>(path.size());
    std::memcpy(block + 1, path.begin(), sizeof(Guid) * path.size());
    // Ownership passes to the object; the next call of SetGuidPath for it frees this block.
    object->idPath = block;
}

/// Two packages made from the same records, each with three objects in one group.
class GoPathTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        // One writer serves both packages, so every GUID exists twice and a lookup can tell the
        // objects apart only by package.
        auto groups = [](tools::WadWriter& w) {
            w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
            w.ClientParm("GO_One", G(0x211), InstanceRecord("GO_One"));
            w.ClientParm("GO_Two", G(0x221), InstanceRecord("GO_Two"));
            w.ClientParm("GO_Three", G(0x231), InstanceRecord("GO_Three"));
            w.EndChildren();
        };
        first = LoadAndConstruct(LevelPackage(groups, true, nullptr, "GoOne"), "GoOne");
        ASSERT_NE(first, nullptr);
        // The second package loads under the next id, so its objects do not land in the first
        // one's pool. The usual id is put back before the assert can leave SetUp.
        ExternalFileLoader_SetPendingWadId(kGoTestPool + 1);
        second = LoadAndConstruct(LevelPackage(groups, true, nullptr, "GoTwo"), "GoTwo");
        ExternalFileLoader_SetPendingWadId(kGoTestPool);
        ASSERT_NE(second, nullptr);
        goServerContext* a1 = goServerContext_FindClientByGuid(first, ToGuid(G(0x200)));
        goServerContext* a2 = goServerContext_FindClientByGuid(second, ToGuid(G(0x200)));
        // The same GUID must give a different context in each package, otherwise the tests could
        // not notice a lookup that crosses over.
        ASSERT_TRUE(a1 != nullptr && a2 != nullptr && a1 != a2);
        one = a1->ObjectAt(0);
        two = a1->ObjectAt(1);
        three = a1->ObjectAt(2);
        otherOne = a2->ObjectAt(0);
        ASSERT_TRUE(one != nullptr && two != nullptr && three != nullptr && otherOne != nullptr);
    }
    wadContext* first = nullptr;
    wadContext* second = nullptr;
    goGameObject* one = nullptr;
    goGameObject* two = nullptr;
    goGameObject* three = nullptr;
    goGameObject* otherOne = nullptr; // the second package's first object
};

TEST_F(GoPathTest, ObjectsAreFoundByGuidPathInTheirOwnPackageOnly) {
    const Guid shared = ToGuid(G(0x777));
    // Within the first package one and three share a path and two has its own. The second
    // package's object has the shared path too, as a trap for a search that ignores the package.
    SetGuidPath(one, {shared});
    SetGuidPath(two, {ToGuid(G(0x778))});
    SetGuidPath(three, {shared});
    SetGuidPath(otherOne, {shared});
    {
        // An inactive object counts too.
        svrImmediateScope immediate;
        ASSERT_TRUE(server->Deactivate(three));
    }
    EXPECT_EQ(Wad_GetObjectHooks().findObjectsByGuidPath, &goServer_FindObjectsByGuidPath)
        << "installed as the package layer's hook";

    const GuidList path = GuidList_FromGuid(shared);
    // The result is the number of matches, not of entries written, so a caller can ask for the
    // count first and then provide a list of the right size.
    EXPECT_EQ(goServer_FindObjectsByGuidPath(first, path, nullptr, 0), 2) << "counted without a list";
    void* out[4] = {};
    // Two objects match but the capacity is 1: the return value stays 2 and a single pointer is
    // written. A caller must not read as many entries as the return value says without comparing
    // it to the capacity.
    EXPECT_EQ(goServer_FindObjectsByGuidPath(first, path, out, 1), 2);
    EXPECT_EQ(out[0], one);
    EXPECT_EQ(out[1], nullptr) << "no more than the capacity is written";
    // Clears what the previous call wrote, so the next checks cannot pass on old pointers.
    std::fill(std::begin(out), std::end(out), nullptr);
    ASSERT_EQ(goServer_FindObjectsByGuidPath(first, path, out, 4), 2);
    // Compared without order, since one is active and three is not, and the function need not list
    // them in record order.
    EXPECT_THAT((std::vector<void*>{out[0], out[1]}), testing::UnorderedElementsAre(one, three));
    ASSERT_EQ(goServer_FindObjectsByGuidPath(second, path, out, 4), 1) << "never another package's";
    EXPECT_EQ(out[0], otherOne);
    EXPECT_EQ(goServer_FindObjectsByGuidPath(first, GuidList_FromGuid(ToGuid(G(0x999))), out, 4), 0);
    EXPECT_EQ(goServer_FindObjectsByGuidPath(first, GuidList{}, out, 4), 0) << "an empty path names nothing";
    EXPECT_EQ(goServer_FindObjectsByGuidPath(nullptr, path, out, 4), 0);
    Destroy(second);
    Destroy(first);
}

// A physics link queued by hand from an object to a game-object template: the link dictionary
// lists the objects the template stands for (the owner's GUID path, then the template's GUID),
// those of the loading package only.
TEST_F(GoPathTest, APhysicsLinkToATemplateListsTheObjectsOfItsPathInThatPackage) {
    const Guid ownerGuid = ToGuid(G(0x700));
    const Guid templateGuid = ToGuid(G(0x701));
    // The owner's path has one GUID. Extended by the template's GUID it becomes the path of two
    // and three, which is what the link is expected to look for.
    SetGuidPath(one, {ownerGuid});
    SetGuidPath(two, {ownerGuid, templateGuid});
    SetGuidPath(three, {ownerGuid, templateGuid});
    SetGuidPath(otherOne, {ownerGuid, templateGuid});
    // This record lives on the stack and both package tables are given its address, so it is taken
    // out of both before the test ends.
    svrMultiClientParm objectTemplate{};
    // The type word names the game-object server and carries the context bit.
    objectTemplate.typeWord = kGoServerId | kSvrContextBit;
    // The link refers to the template by the hash of its name, so the name has to be registered;
    // the GUID table then ties the same record to the GUID that completes the path.
    ASSERT_TRUE(first->registry->Add("TPL_Crate", &objectTemplate));
    ASSERT_NE(first->guidTable, nullptr);
    ASSERT_TRUE(first->guidTable->Insert(templateGuid, &objectTemplate));

    // Set ahead of QueuePhysicsLink, which is expected to accept the link below.
    first->linkQueueEnabled = 1;
    const uint64_t crate = StringHash64NoCase("TPL_Crate");
    ASSERT_TRUE(first->QueuePhysicsLink(static_cast<svrClient*>(one), &crate)); // the object's own client
    // Queued links are turned into dictionary entries here, so a lookup makes sense only after
    // this call.
    first->ResolvePhysicsLinks();
    const WadPhysicsLinkObjects* objects = first->FindPhysicsLink(one, crate);
    ASSERT_NE(objects, nullptr);
    // Two and three, but neither one, whose path stops before the template's GUID, nor the second
    // package's object, whose path would match.
    ASSERT_EQ(objects->count, 2u);
    EXPECT_THAT((std::vector<void*>{objects->objects[0], objects->objects[1]}),
                testing::UnorderedElementsAre(two, three));
    // Both entries go before the packages are destroyed, while the record they point to is still
    // alive.
    first->guidTable->Remove(templateGuid);
    first->registry->Remove("TPL_Crate");
    Destroy(second);
    Destroy(first);
}

TEST_F(GoServerTest, AnObjectThatAlreadyCarriesItsIdPathIsMovedNotMadeAgain) {
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
        w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
        w.ClientParm("GO_Once", G(0x211), InstanceRecord("GO_Once"));
        w.EndChildren();
    }));
    ASSERT_NE(wad, nullptr);
    goServerContext* first = goServerContext_FindClientByGuid(wad, ToGuid(G(0x200)));
    ASSERT_NE(first, nullptr);
    // The pointer is kept across the second making; since the object is moved and not replaced, it
    // stays good for the checks below.
    goGameObject* object = first->ObjectAt(0);
    ASSERT_NE(object, nullptr);
    // The group is made a second time: its record's object exists and comes over.
    wads->PushContext(wad);
    // With a null GUID the package's ordinary groups are made, so CXT_A's record is walked once
    // more.
    wadContext::CreateClientsFromGuid(wad, nullptr, nullptr);
    wads->PopContext();
    EXPECT_EQ(GameObjectPool_Find(kGoTestPool)->loadCount, 1u) << "no copy was made";
    goServerContext* owner = goGameObject_GetContext(object);
    ASSERT_NE(owner, nullptr);
    // The second walk makes a new context for the group, and the object now belongs to that one.
    EXPECT_NE(owner, first);
    EXPECT_EQ(Names(owner), (std::vector<std::string>{"GO_Once"}));
    // The first context must have let go of the object, or it would be linked in two lists at
    // once.
    EXPECT_TRUE(Names(first).empty());
}

// A template's own context record naming the object being made from that template: the object
// is in no list yet, so it stays where it is made instead of being linked in both contexts.
TEST_F(GoServerTest, AContextOfATemplateThatNamesTheObjectBeingMadeLeavesItWhereItIs) {
    // Opened before the load, because the message checked at the end is logged while the package
    // is being made.
    restest::LogCapture log;
    wadContext* wad = LoadAndConstruct(LevelPackage(
        [](tools::WadWriter& w) {
            w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
            w.ClientParm("GO_Made", G(0x211), InstanceRecord("GO_Made", 0, {}, G(0x900)));
            w.EndChildren();
        },
        true,
        [](tools::WadWriter& w) {
            w.BeginChildren().ClientParm("TPL_Named", G(0x900), TemplateRecord());
            // The template's children hold a context whose object record has the same GUID, 0x211,
            // as the object that uses the template. Making the object thus leads back to a record
            // that names it.
            w.BeginChildren().ClientParm("CXT_Inner", G(0x300), ContextRecord());
            w.ClientParm("GO_Made", G(0x211), InstanceRecord("GO_Made"));
            w.EndChildren();
            w.EndChildren();
        }));
    ASSERT_NE(wad, nullptr);
    goServerContext* outer = goServerContext_FindClientByGuid(wad, ToGuid(G(0x200)));
    goServerContext* inner = goServerContext_FindClientByGuid(wad, ToGuid(G(0x300)));
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr) << "the template's context is made with its object";
    goGameObject* object = outer->ObjectAt(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(goGameObject_GetContext(object), outer);
    EXPECT_EQ(Names(outer), (std::vector<std::string>{"GO_Made"}));
    // Active and inactive lists are added up, so a second link of the same object would be seen
    // whichever list it ended in.
    EXPECT_EQ(outer->active.count + outer->inactive.count, 1u);
    EXPECT_TRUE(Names(inner).empty());
    // The counts are checked as well as the names, since a wrong count would not show in an empty
    // list of names.
    EXPECT_EQ(inner->active.count + inner->inactive.count, 0u);
    EXPECT_TRUE(log.Contains("refuses to move a client"));
}

TEST_F(GoServerTest, RecordsThatDoNotHoldWhatTheyAnnounceAreSkipped) {
    restest::LogCapture log;
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
        w.BeginChildren().ClientParm("CXT_Bad", G(0x200), ContextRecord());
        tools::ByteVector shortRecord = InstanceRecord("GO_Short");
        // Cut to 100 bytes, below the 164 that the log message gives as the least for an instance
        // record.
        shortRecord.resize(100);
        w.ClientParm("GO_Short", G(0x211), shortRecord);
        tools::ByteVector unknown = InstanceRecord("GO_Kind9");
        // Byte 2 holds the sub-kind of the record, and 9 is one the server does not know.
        unknown[2] = 9;
        w.ClientParm("GO_Kind9", G(0x221), unknown);
        // A sub-kind 3 record of 24 bytes, which is just its header. The fourth word puts an entry
        // count of 1 at byte 14 and the fifth an offset of 0xFFFF at byte 16, far past the end.
        tools::ByteVector relocated = tools::Bytes32({0x30001, 0, 0, 1u << 16, 0xFFFF, 0});
        w.ClientParm("REL_Bad", G(0x231), relocated);
        // The valid record comes after the three bad ones, so finding its object shows that the
        // walk went on past them.
        w.ClientParm("GO_Good", G(0x241), InstanceRecord("GO_Good"));
        w.EndChildren();
        tools::ByteVector shortContext = ContextRecord();
        // 40 bytes, where a context record needs 156; no context is made from it.
        shortContext.resize(40);
        w.ClientParm("CXT_Short", G(0x300), shortContext);
    }));
    ASSERT_NE(wad, nullptr) << "a bad record refuses itself, not the package";
    goServerContext* group = goServerContext_FindClientByGuid(wad, ToGuid(G(0x200)));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Names(group), (std::vector<std::string>{"GO_Good"}));
    EXPECT_EQ(goServerContext_FindClientByGuid(wad, ToGuid(G(0x300))), nullptr);
    EXPECT_TRUE(log.Contains("fewer than 164"));
    EXPECT_TRUE(log.Contains("sub-kind 9"));
    EXPECT_TRUE(log.Contains("outside it"));
    EXPECT_TRUE(log.Contains("fewer than 156"));
}

TEST_F(GoServerTest, StoppingTheLoadEndsCreationAndKeepsWhatWasMade) {
    static int s_checks = 0;
    s_checks = 0;
    goLoadingHooks hooks{};
    // The first check compares 1 < 2 and lets the load go on; the second compares 2 < 2 and stops
    // it.
    hooks.timeSliceCheck = [] { return ++s_checks < 2; }; // the second object's check says stop
    goServer_SetLoadingHooks(&hooks);
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
        w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
        for (uint32_t i = 0; i < 4; ++i)
            w.ClientParm("GO_" + std::to_string(i), G(0x211 + 16 * i),
                         InstanceRecord("GO_" + std::to_string(i)));
        w.EndChildren();
        // Written after the group, so it would be made only if the walk went on past the stop.
        w.ClientParm("CXT_Later", G(0x300), ContextRecord());
    }));
    ASSERT_NE(wad, nullptr);
    goServerContext* a = goServerContext_FindClientByGuid(wad, ToGuid(G(0x200)));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->CreationAborted());
    // GO_1 is there although its check said stop: the check falls after an object is made, and
    // GO_2 is the first one left out.
    EXPECT_EQ(Names(a), (std::vector<std::string>{"GO_0", "GO_1"}));
    EXPECT_TRUE(a->ObjectAt(1) != nullptr && a->ObjectAt(1)->IsActive()) << "what was made is activated";
    EXPECT_EQ(goServerContext_FindClientByGuid(wad, ToGuid(G(0x300))), nullptr) << "the walk ends there";
}

TEST_F(GoServerTest, APackageWithoutItsOwnContextStillTakesItsGroupsAlong) {
    // The false passed as second argument leaves the package's own context out, which the check
    // for a null GetGoContext confirms.
    wadContext* wad = LoadAndConstruct(LevelPackage(
        [](tools::WadWriter& w) {
            // Object records need a current context while they load, so this group is empty.
            w.ClientParm("CXT_A", G(0x200), ContextRecord());
        },
        false));
    ASSERT_NE(wad, nullptr);
    EXPECT_EQ(wad->GetGoContext(), nullptr);
    ASSERT_EQ(server->inactiveContexts.count, 1) << "made with no context to hold it";
    // With no parent context to reach it through, the owner package noted in the context is what
    // ties it to the package that must take it along.
    EXPECT_EQ(server->inactiveContexts.entries[0]->ownerPackage, wad);
    Destroy(wad);
    // Both lists are summed, so the context must be gone altogether and not just moved from one
    // list to the other.
    EXPECT_EQ(server->activeContexts.count + server->inactiveContexts.count, 0);
}

TEST_F(GoServerTest, AnObjectsDerivedGroupIsMadeWithTheObjectAsItsOwner) {
    wadContext* wad = LoadAndConstruct(LevelPackage(
        [](tools::WadWriter& w) {
            w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
            w.ClientParm("GO_Parent", G(0x211), InstanceRecord("GO_Parent"));
            w.EndChildren();
        },
        true,
        [](tools::WadWriter& w) {
            // The group an object's id (its record's GUID less one) derives: its members hang
            // from the object.
            tools::WadGuid derived = G(0x211);
            // The derived GUID lies 512 above the record's in the last word: a word of 0x211 gives
            // 0x411. The context is entered under that GUID, so making the object finds it.
            derived.w[3] += 512;
            w.BeginChildren().ClientParm("CXT_Derived", derived, ContextRecord());
            w.ClientParm("GO_Child", G(0x311), InstanceRecord("GO_Child"));
            w.EndChildren();
        }));
    ASSERT_NE(wad, nullptr);
    goServerContext* group = goServerContext_FindClientByGuid(wad, ToGuid(G(0x200)));
    ASSERT_NE(group, nullptr);
    goGameObject* parent = nullptr;
    goGameObject* child = nullptr;
    // Both objects are looked for in CXT_A: the child is reached through this group although its
    // record stands under CXT_Derived.
    group->ForEachObject(
        [&](goGameObject* o) { (std::string(o->GetName()) == "GO_Parent" ? parent : child) = o; }, true);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    // The lambda above puts whatever is not GO_Parent into child, so the name has to be confirmed.
    EXPECT_STREQ(child->GetName(), "GO_Child");
    // It was made under its owner (the placement pass then hangs it where its record says).
    EXPECT_NE(child->childFlags & kGoClientCreatedAsChild, 0u);
    EXPECT_EQ(parent->childFlags & kGoClientCreatedAsChild, 0u);
}

TEST_F(GoServerTest, TrackedPoolsOfOtherSizesAreNotTakenForAContextsPools) {
    // What a pool set cut short by a full package heap leaves at the front of the list.
    const auto group = [](tools::WadWriter& w) { w.ClientParm("CXT_A", G(0x200), ContextRecord()); };
    // The load and the making of clients are separate steps here, so that the stray pools can be
    // tracked between the two.
    Write("GoTest", LevelPackage(group, false));
    wadContext* wad = LoadSync("GoTest");
    ASSERT_NE(wad, nullptr);
    // These four blocks are tracked by the package before any context exists, so a search for
    // ready pools meets them first.
    for (int i = 0; i < 4; ++i) ASSERT_NE(wad->AllocTracked(1, 16, 8, 32), nullptr);
    wads->PushContext(wad);
    wadContext::CreateClientsFromGuid(wad, nullptr, nullptr);
    wads->PopContext();
    ASSERT_EQ(server->inactiveContexts.count, 1);
    const auto* context = static_cast<goServerContext*>(server->inactiveContexts.entries[0]);
    ASSERT_NE(context->objectPool, nullptr);
    // A pool has to give blocks that hold a whole goGameObject at an alignment of 16 or more.
    // Taking one of the small pools above would fail here.
    EXPECT_GE(context->objectPool->blockSize, sizeof(goGameObject));
    EXPECT_GE(context->objectPool->alignment, 16);
    // None of the tracked pools fitted, so the context has its own and is marked as their owner.
    EXPECT_EQ(context->ownsPools, 1) << "the context made pools of its own";
}

TEST_F(GoServerTest, AContextLeavesEveryHolderAtItsLastReleaseAndPassesOverOneThatWentFirst) {
    wadContext* wad = LoadAndConstruct(LevelPackage(
        [](tools::WadWriter& w) {
            w.ClientParm("CXT_A", G(0x200), ContextRecord());
            // B has one parent and C and D have two each, A and B; the later steps take these
            // holders away in different orders.
            w.ClientParm("CXT_B", G(0x300), ContextRecord({G(0x200)}));
            w.ClientParm("CXT_C", G(0x400), ContextRecord({G(0x200), G(0x300)}));
            w.ClientParm("CXT_D", G(0x600), ContextRecord({G(0x200), G(0x300)}));
            // Made in p and nested under a as well.
            w.BeginChildren().ClientParm("CXT_P", G(0x500), ContextRecord());
            w.ClientParm("CXT_N", G(0x510), ContextRecord({G(0x200)}));
            w.EndChildren();
        },
        true,
        [](tools::WadWriter& w) {
            // A group made on demand later.
            w.BeginChildren().ClientParm("GRP_Later", G(0x900), ContextRecord());
            w.ClientParm("CXT_Later", G(0x910), ContextRecord());
            w.EndChildren();
        }));
    ASSERT_NE(wad, nullptr);
    auto* own = static_cast<goServerContext*>(static_cast<svrContextBase*>(wad->GetGoContext()));
    // Looks the context up again by GUID at each use, so it also tells whether a context still
    // exists.
    auto find = [&](uint32_t n) { return goServerContext_FindClientByGuid(wad, ToGuid(G(n))); };
    goServerContext *a = find(0x200), *b = find(0x300), *c = find(0x400), *d = find(0x600);
    goServerContext *p = find(0x500), *n = find(0x510);
    ASSERT_TRUE(own && a && b && c && d && p && n);
    using testing::ElementsAre;
    using testing::UnorderedElementsAre;
    ASSERT_THAT(Components(a), UnorderedElementsAre(b, c, d, n));
    ASSERT_THAT(Components(b), UnorderedElementsAre(c, d));
    ASSERT_THAT(Components(p), ElementsAre(n));
    ASSERT_TRUE(c->useCount == 2u && d->useCount == 2u && n->useCount == 2u);
    auto destroy = [&](goServerContext* context) {
        svrImmediateScope immediate;
        if (context->IsActive()) {
            // A context may have been activated more than once; setting the count to 1 makes the
            // single Deactivate below enough to bring it down.
            context->activationCount = 1;
            server->Deactivate(context);
        }
        // True only when the last use is gone and the context is really destroyed; a release that
        // leaves uses behind gives false.
        return server->Destroy(context);
    };

    // Released twice while both holders stay (as a package's release does): each leaves both.
    for (goServerContext* twice : {c, n}) {
        EXPECT_FALSE(destroy(twice)) << "one release of two";
        // At this second release C must vanish from both A and B, and N from both P and A,
        // although neither holder is being destroyed.
        ASSERT_TRUE(destroy(twice));
    }
    EXPECT_THAT(Components(p), ElementsAre());
    EXPECT_THAT(Components(b), ElementsAre(d));
    EXPECT_THAT(Components(a), UnorderedElementsAre(b, d));

    // One of d's two holders goes first: it leaves a's blocks, d stays with a.
    const uint16_t bSlot = b->slotIndex;
    // B has A as its only holder, so one release destroys it. Its slot index is read beforehand,
    // since b may not be used afterwards, and D falls from two uses to one.
    ASSERT_TRUE(destroy(b));
    EXPECT_THAT(Components(a), ElementsAre(d));
    EXPECT_EQ(d->useCount, 1u);
    // Its slot goes to a context made afterwards, which holds a context of its own.
    wads->PushContext(wad);
    const Guid later = ToGuid(G(0x900));
    // Given a GUID, the call makes that group alone and not the ordinary groups of the package.
    wadContext::CreateClientsFromGuid(wad, &later, nullptr);
    wads->PopContext();
    goServerContext* x = find(0x910);
    ASSERT_NE(x, nullptr);
    // The new context must get B's old slot, or the steps below would not test a holder's slot
    // that has changed hands.
    ASSERT_EQ(x->slotIndex, bSlot);
    // Gives x an entry, so that a removal wrongly applied to B's successor would have something to
    // damage.
    ASSERT_TRUE(svrAddComponent(&x->componentBlocks, own)); // any context will do

    // d's last release comes with a's: it visits a and the slot b left, and x keeps its blocks.
    ASSERT_TRUE(destroy(a));
    // D had only A left as a live holder, so it goes together with A.
    EXPECT_EQ(find(0x600), nullptr);
    EXPECT_THAT(Components(x), ElementsAre(own));
    EXPECT_THAT(Components(own), UnorderedElementsAre(p, x));
    // The entry was added by hand and makes own and x hold each other, so it is removed before the
    // package is torn down.
    svrRemoveComponent(&x->componentBlocks, own);
}

// Component servers that note the order in which an object's components are made.
std::vector<std::string>& Made() {
    // A function's static is built at first use and lives on between tests, so GoTemplateTest
    // clears it in SetUp.
    static std::vector<std::string> made;
    return made;
}
class NoteServer : public svrMultiContext {
public:
    explicit NoteServer(int32_t id) : svrMultiContext(id) {}
    svrClient* Create(const svrClientParm* parm, void*) override {
        // Notes the server id of the parm and makes no client, so the list shows the order of the
        // calls without any component coming into being.
        Made().push_back(std::to_string(parm->ServerId()));
        return nullptr;
    }
    // As in any server here that keeps its parms, the header's length decides how much of the
    // record is copied.
    svrClientParm* CreateClientParm(const void* header, const svrClientType* record) override {
        const auto* h = static_cast<const WadChunkHeader*>(header);
        auto* copy = static_cast<uint8_t*>(ExternalFileLoader_AllocKept(h->length, 16));
        std::memcpy(copy, record, h->length);
        return reinterpret_cast<svrClientParm*>(copy);
    }
    svrContextBase* NewContext(const svrMultiClientParm*, void*) override { return nullptr; }
    void DeleteContext(svrContextBase*) override {}
};

class GoTemplateTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        // Cleared before the servers are registered, so the notes of an earlier test cannot get
        // into this one.
        Made().clear();
        // Server 10 notes its calls too, though no expected list has a 10: a call to it would show
        // up as an extra entry.
        for (int32_t id : {2, 3, 4, 5, 10, 15}) {
            notes.push_back(std::make_unique<NoteServer>(id));
            notes.back()->Register();
        }
    }
    // Owns the servers for as long as the fixture lives, which covers the whole body of the test.
    std::vector<std::unique_ptr<NoteServer>> notes;
};

TEST_F(GoTemplateTest, ComponentsComeInTheirFixedOrderAndObjectsHangFromTheTemplateTheyName) {
    // The GUID is worked out from the name, so that a context entered under it can be found by
    // name alone.
    const Guid fallbackGuid = goServer_GuidFromName("CXT_Default");
    const tools::WadGuid fallback =
        tools::MakeGuid(fallbackGuid.w0, fallbackGuid.w1, fallbackGuid.w2, fallbackGuid.w3);
    wadContext* wad = LoadAndConstruct(LevelPackage(
        [&](tools::WadWriter& w) {
            w.BeginChildren().ClientParm("CXT_Default", fallback, ContextRecord());
            // The only object made from template 0x910, and it sits in CXT_Default, away from the
            // object that will look for it.
            w.ClientParm("GO_Anchor", G(0x211), InstanceRecord("GO_Anchor", 0, {}, G(0x910)));
            w.EndChildren();
            w.BeginChildren().ClientParm("CXT_A", G(0x300), ContextRecord());
            w.ClientParm("GO_Post", G(0x311), InstanceRecord("GO_Post", 0, {}, G(0x900)));
            // The third argument names the template whose holder is to be the parent, the fourth
            // the object's own template. Lamp finds a holder in its own group, Hanger must go to
            // CXT_Default, and Stray's 0x999 belongs to nobody.
            w.ClientParm("GO_Lamp", G(0x321), InstanceRecord("GO_Lamp", 0, G(0x900)));
            w.ClientParm("GO_Hanger", G(0x331), InstanceRecord("GO_Hanger", 0, G(0x910)));
            w.ClientParm("GO_Stray", G(0x341), InstanceRecord("GO_Stray", 0, G(0x999)));
            w.ClientParm("GO_Fixed", G(0x351), InstanceRecord("GO_Fixed", 1u << 26, {}, G(0x900)));
            w.EndChildren();
        },
        true,
        [](tools::WadWriter& w) {
            WriteTemplate(w, "TPL_Post", G(0x900));
            WriteTemplate(w, "TPL_Anchor", G(0x910));
        }));
    ASSERT_NE(wad, nullptr);
    // The context entered under its name's GUID is found by the name, in any case.
    ASSERT_NE(wadContext::FindByNameGuid(wad, "cxt_default"), nullptr);
    // Looking up by name and by the GUID of the name must end at the same context.
    EXPECT_EQ(wadContext::FindByNameGuid(wad, "CXT_Default"), wadContext::FindByNameGuid(wad, fallbackGuid));
    EXPECT_EQ(wadContext::FindByNameGuid(wad, "CXT_Nowhere"), nullptr);
    // Per object with the template: the first animation, the other types of the second pass in
    // list order, then behaviour and script after the reset. Flag bit 26: no rigid body, and no
    // collision whose word 56 is zero.
    const std::vector<std::string> whole = {"2", "15", "4", "3", "5"};
    // Lamp, Hanger and Stray have no template of their own and add nothing, so the whole list is 5
    // + 5 + 3 = 13 entries, in the order the objects are made.
    std::vector<std::string> expected = whole;                   // GO_Anchor
    expected.insert(expected.end(), whole.begin(), whole.end()); // GO_Post
    expected.insert(expected.end(), {"2", "3", "5"});            // GO_Fixed
    EXPECT_EQ(Made(), expected);
    goServerContext* a = goServerContext_FindClientByGuid(wad, ToGuid(G(0x300)));
    ASSERT_NE(a, nullptr);
    goGameObject* post = a->ObjectAt(0);
    goGameObject* lamp = a->ObjectAt(1);
    goGameObject* hanger = a->ObjectAt(2);
    goGameObject* stray = a->ObjectAt(3);
    ASSERT_TRUE(post != nullptr && lamp != nullptr && hanger != nullptr && stray != nullptr);
    const goTemplateRecord* postTemplate = goRecord_AsInstance(post->parameters)->templateRecord;
    ASSERT_NE(postTemplate, nullptr);
    EXPECT_STREQ(postTemplate->name, "TPL_Post");
    EXPECT_EQ(postTemplate->nameHash, StringHash64NoCase("TPL_Post"));
    EXPECT_EQ(postTemplate->guid, ToGuid(G(0x900)));
    // GO_Fixed uses the same template, but GO_Post comes first in the group and becomes the
    // parent.
    EXPECT_EQ(lamp->Parent(), post) << "a sibling holds the template it names";
    // A missing parent is compared as an empty name, so the check fails with a message instead of
    // reading through null.
    EXPECT_STREQ(hanger->Parent() != nullptr ? hanger->Parent()->GetName() : "", "GO_Anchor")
        << "found under CXT_Default";
    EXPECT_EQ(stray->Parent(), nullptr) << "no one holds its template: it stays where it is";
}

TEST(GoServerRecords, SubKindThreeCopiesAreRelocatedOrRefused) {
    // This is a plain test without the fixture, so the memory the copies are taken from has to be
    // started here.
    svrtest::StartMemory();
    // Header (24 bytes, entry count at 14, offset at 16), one entry {count 1, offset, sub-array
    // offset}, one sub-entry with two offsets.
    auto make = [](uint16_t entries, uint64_t headerOffset, int32_t subCount, uint64_t subOffset,
                   uint64_t subWord) {
        // 72 bytes in all: the header at 0 to 23, the entry at 24 to 47 and the sub-entry at 48 to
        // 71.
        tools::ByteVector b(24 + 24 + 24, 0);
        b[0] = 1;
        b[2] = 3;
        std::memcpy(&b[14], &entries, 2);
        std::memcpy(&b[16], &headerOffset, 8);
        std::memcpy(&b[24], &subCount, 4);
        const uint64_t entryOffset = 4;
        std::memcpy(&b[32], &entryOffset, 8);
        // Counted from the start of its entry: 24 here means byte 24 + 24 = 48, where the
        // sub-entry begins.
        std::memcpy(&b[40], &subOffset, 8);
        std::memcpy(&b[48], &subWord, 8);
        std::memcpy(&b[56], &subWord, 8);
        return b;
    };
    struct Case {
        const char* what;
        tools::ByteVector bytes;
        bool ok;
    };
    // The refused cases break the 72-byte limit by their sums. Header offset 48 starts at 24 + 48
    // = 72, right at the end; three entries from byte 24 would need 96 bytes; two sub-entries from
    // byte 48 would also reach 96. The huge offset would wrap around if it were added to a base
    // before being compared.
    const Case cases[] = {
        {"well formed", make(1, 8, 1, 24, 4), true},
        {"header offset past the end", make(1, 48, 1, 24, 4), false},
        {"more entries than bytes", make(3, 8, 1, 24, 4), false},
        {"negative sub-entry count", make(1, 8, -1, 24, 4), false},
        {"sub-entries past the end", make(1, 8, 2, 24, 4), false},
        {"sub-entry word past the end", make(1, 8, 1, 24, 1000), false},
        {"huge offset", make(1, ~0ull, 1, 24, 4), false},
    };
    for (const Case& c : cases) {
        // A record that fails a check gives null and no partly relocated copy.
        svrClientParm* copy = goServer_CopyRelocatedRecord(c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(copy != nullptr, c.ok) << c.what;
        if (copy == nullptr) continue;
        auto* base = reinterpret_cast<uint8_t*>(copy);
        uint8_t* p;
        // The field that held an offset now holds a pointer into the copy. It is read with memcpy,
        // since the copy is looked at as plain bytes.
        std::memcpy(&p, base + 16, 8);
        EXPECT_EQ(p, base + 24 + 8) << "header offset from byte 24";
        std::memcpy(&p, base + 40, 8);
        EXPECT_EQ(p, base + 24 + 24) << "sub-entry array from its entry";
        // Both words of the sub-entry were given as 4 and count from byte 48, the start of the
        // sub-entry and not the place of the word itself, so the second one also points to byte
        // 52.
        std::memcpy(&p, base + 56, 8);
        EXPECT_EQ(p, base + 48 + 4) << "sub-entry word from its sub-entry";
        // The copy belongs to the caller and goes back to the global heap.
        Mem_GlobalFree(copy);
    }
}

} // namespace
