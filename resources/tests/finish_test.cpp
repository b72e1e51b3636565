// Finishing a load: deferred GUID-path references, the GUID-path indexes, the named-object map
// and the physics-link dictionary, with test doubles standing in for game objects.
#include "resources/tests/resources_test_support.h"

#include <map>

namespace {

using restest::PackageTest;

// The three differ only in the last digit, so a lookup that compared just part of a GUID would mix
// them up.
const char* const kA = "00000000-0000-0001-0000-000000000001";
const char* const kB = "00000000-0000-0001-0000-000000000002";
const char* const kC = "00000000-0000-0001-0000-000000000003";

Guid G(const char* text) {
    Guid guid{};
    Guid_FromString(&guid, text);
    return guid;
}

// Order matters, with the outer element first: Path({kC, kA}) is A below the base path C.
GuidList Path(std::initializer_list<const char*> texts) {
    GuidList list{};
    for (const char* text : texts) GuidList_Append(&list, G(text));
    return list;
}

/// Game objects of the test: an object has a GUID path, flags and a name; clients know theirs.
struct World {
    struct Object {
        GuidList path;
        uint32_t flags;
        const char* name;
    };
    std::map<const void*, void*> objectOf; // client -> object
    // A client without an entry here makes the clientIdPath hook return false.
    std::map<const void*, GuidList> idPaths;
    // Gets one entry per hook call without removing duplicates, so its size shows whether a client
    // was marked twice.
    std::vector<const void*> marked;
    int32_t objectsPerTemplate = 1; // what a template's GUID path finds
};
// The hooks are lambdas without captures and reach the test's world only through this pointer, so
// it must be set whenever a hook can run.
World* g_world = nullptr;

WadObjectHooks Hooks() {
    WadObjectHooks hooks{};
    hooks.clientIdPath = [](svrClient* client, GuidList* out) {
        auto it = g_world->idPaths.find(client);
        if (it == g_world->idPaths.end()) return false;
        *out = it->second;
        return true;
    };
    // A client that was never placed on an object yields null, which is how a test describes a
    // client without an owner object.
    hooks.clientGameObject = [](svrClient* client) -> void* {
        auto it = g_world->objectOf.find(client);
        return it != g_world->objectOf.end() ? it->second : nullptr;
    };
    hooks.objectGuidPath = [](void* object, GuidList* out) {
        *out = static_cast<World::Object*>(object)->path;
        return true;
    };
    hooks.objectFlags = [](void* object) { return static_cast<World::Object*>(object)->flags; };
    hooks.objectName = [](void* object) { return static_cast<World::Object*>(object)->name; };
    hooks.markLinkedShapes = [](void* client) {
        // The vector belongs to the fixture and outlives the package, so its storage must not come
        // from the package's heap.
        ScopedHeap outside(nullptr); // the package's heap is current here
        g_world->marked.push_back(client);
    };
    // Writes at most capacity pointers but returns the full number, so a caller can tell that its
    // buffer was too small. With 100 objects and a capacity of 32, it fills 32 entries and returns
    // 100.
    hooks.findObjectsByGuidPath = [](wadContext*, const GuidList&, void** out, int32_t capacity) {
        for (int32_t i = 0; i < capacity && i < g_world->objectsPerTemplate; ++i)
            out[i] = &g_world->marked; // any stable address
        return g_world->objectsPerTemplate;
    };
    return hooks;
}

class FinishTest : public PackageTest {
protected:
    // The world is set before the hooks are installed, and the hooks before the load, so a hook
    // called while loading already finds its data. The package itself is empty, which leaves the
    // indexes and queues to what each test adds.
    void SetUp() override {
        PackageTest::SetUp();
        g_world = &world;
        WadObjectHooks hooks = Hooks();
        Wad_SetObjectHooks(&hooks);
        Write("R_Fin", Wad("R_Fin", 2u << 20, 0, [](tools::WadWriter&) {}));
        wad = LoadSync("R_Fin");
        ASSERT_NE(wad, nullptr);
    }
    void TearDown() override {
        // The package goes first, while g_world still points at a live world for hooks that run
        // during the unload.
        Destroy(wad);
        g_world = nullptr;
        PackageTest::TearDown();
    }
    World world;
    wadContext* wad = nullptr;
};

TEST_F(FinishTest, ConsecutiveSlotsOfOneOwnerAndPathFormOneRun) {
    svrClient owner{};
    owner.typeWord = 7; // the owner's server is the kind filter
    // Array elements lie next to each other in memory, and that adjacency is what lets references
    // share one record.
    void* slots[4] = {};
    EXPECT_TRUE(wad->TrackClient(&owner, kA, nullptr, &slots[0], true));
    EXPECT_TRUE(wad->TrackClient(&owner, kA, nullptr, &slots[1], true));
    // The text equals kA, so slot 2 extends the run to three slots instead of starting a record.
    EXPECT_TRUE(wad->TrackClient(&owner, "00000000-0000-0001-0000-000000000001", nullptr, &slots[2], true));
    EXPECT_EQ(wad->DeferredRefCount(), 1u) << "one record with a run of 3";
    // Slot 3 adjoins the run, but its path differs, so it needs a record of its own.
    EXPECT_TRUE(wad->TrackClient(&owner, kB, nullptr, &slots[3], true));
    EXPECT_EQ(wad->DeferredRefCount(), 2u);
    EXPECT_TRUE(wad->TrackClient(&owner, kB, nullptr, &slots[3], false)) << "removed by its patch address";
    EXPECT_EQ(wad->DeferredRefCount(), 1u);

    svrClient target{};
    target.typeWord = 7;
    // Indexed after the references were tracked: a target may appear later than the references to
    // it, as long as it is there when they are resolved.
    wadContext::IndexClientPath(wad, &target, Path({kA}), true);
    // Writes the target into all three slots of the remaining run and then drops the record.
    wad->ResolveDeferredRefs();
    EXPECT_EQ(slots[0], &target);
    EXPECT_EQ(slots[1], &target);
    EXPECT_EQ(slots[2], &target);
    EXPECT_EQ(slots[3], nullptr) << "the removed reference is never patched";
    EXPECT_EQ(wad->DeferredRefCount(), 0u);
    // The target is a local variable, so its entry has to leave the index before the function
    // returns.
    wadContext::IndexClientPath(wad, &target, Path({kA}), false);
}

// What the package heap's in-use mark read when the heap was asked for memory.
std::vector<uint32_t> g_marksSeen;
// The heap's own routine, kept so that the recording one can forward to it and the test can put it
// back.
ZoneAllocRoutine g_allocLow = nullptr;
// Notes the in-use bit at the moment of the request, then lets the real routine allocate. The
// inner scope matters: growing the vector from the package's heap would call this function again,
// and closing the scope first makes the caller's heap current for the real allocation.
void* RecordMarkAndAllocate(HeapZone* zone, uint32_t size, uint32_t alignment) {
    {
        ScopedHeap outside(nullptr);
        g_marksSeen.push_back(zone->flags & kZF_InUse);
    }
    return g_allocLow(zone, size, alignment);
}

TEST_F(FinishTest, ReferenceRecordsComeFromThePackageHeapWithItsInUseMarkLifted) {
    HeapZone* heap = wad->scope.heap;
    ASSERT_NE(heap, nullptr);
    // Set by hand, since the test can only see the mark being lifted if it was there beforehand.
    heap->flags |= kZF_InUse;
    g_allocLow = heap->allocLow;
    heap->allocLow = &RecordMarkAndAllocate;
    svrClient owner{};
    void* slot = nullptr;
    EXPECT_TRUE(wad->TrackClient(&owner, kA, kB, &slot, true)); // the record block and the prefix copy
    // Put back before the checks, so that later allocations are no longer recorded.
    heap->allocLow = g_allocLow;
    // Two entries for two allocations, both zero because the bit was clear each time.
    EXPECT_EQ(g_marksSeen, (std::vector<uint32_t>{0, 0}));
    EXPECT_NE(heap->flags & kZF_InUse, 0u) << "restored afterwards";
    // The slot is a local variable, so its reference is withdrawn before anything could write
    // through it.
    EXPECT_TRUE(wad->TrackClient(&owner, kA, nullptr, &slot, false));
    heap->flags &= ~kZF_InUse;
    g_marksSeen.clear();
    // Clearing alone keeps the capacity, and this global would then hold its memory beyond the
    // test.
    g_marksSeen.shrink_to_fit();
}

TEST_F(FinishTest, ReferencesResolveThroughPrefixThenBasePathThenTheRelativePath) {
    // The object's path C serves as the base path for references that its client owns.
    World::Object ownerObject{Path({kC}), 1, "GO_Owner"};
    svrClient owner{};
    owner.typeWord = 7;
    world.objectOf[&owner] = &ownerObject;
    svrClient underBase{}, alone{}, underPrefix{};
    // All carry the same server value as the owner, so the paths alone decide which client is
    // found.
    underBase.typeWord = underPrefix.typeWord = alone.typeWord = 7;
    wadContext::IndexClientPath(wad, &underBase, Path({kC, kA}), true);
    wadContext::IndexClientPath(wad, &underPrefix, Path({kB, kA}), true);
    wadContext::IndexClientPath(wad, &alone, Path({kB}), true);
    void* slots[5] = {};                               // slots 0, 2 and 4: no two records form a run
    wad->TrackClient(&owner, kA, kB, &slots[0], true); // prefix B + A
    // An empty prefix is not a GUID to look up. The search goes straight to the base path, C
    // followed by A.
    wad->TrackClient(&owner, kA, "", &slots[2], true); // empty prefix: the owner's base path C + A
    void* far = nullptr;
    wad->TrackClient(&owner, kB, kC, &far, true); // C + B misses, base C + B misses, B alone
    wad->TrackClient(&owner, "not a guid", nullptr, &slots[4], true);
    // Capturing begins after the references were tracked, so the message expected below comes from
    // finishing the load.
    restest::LogCapture log;
    wadContext::FinishLoad(wad);
    EXPECT_EQ(slots[0], &underPrefix);
    EXPECT_EQ(slots[2], &underBase);
    EXPECT_EQ(far, &alone);
    // A path that does not parse leaves its slot null and does not stop the others from being
    // resolved.
    EXPECT_EQ(slots[4], nullptr);
    EXPECT_TRUE(log.Contains("does not parse"));
    // Once loaded, a reference asked for now resolves as the finish did.
    EXPECT_EQ(wad->ResolveClientPath(&owner, kA, kB), &underPrefix);
    EXPECT_EQ(wad->ResolveClientPath(&owner, kA, ""), &underBase);
    EXPECT_EQ(wad->ResolveClientPath(&owner, kB, kC), &alone);
    EXPECT_EQ(wad->ResolveClientPath(&owner, "not a guid", nullptr), nullptr);
    // Removal takes the same path the client was entered with and returns 0 when the entry was
    // found. The clients are local variables, so none may stay in the index.
    for (svrClient* c : {&underBase, &underPrefix})
        EXPECT_EQ(
            wadContext::IndexClientPath(wad, c, c == &underBase ? Path({kC, kA}) : Path({kB, kA}), false), 0);
    EXPECT_EQ(wadContext::IndexClientPath(wad, &alone, Path({kB}), false), 0);
    EXPECT_EQ(wadContext::IndexClientPath(wad, &alone, Path({kB}), false), 1) << "not indexed any more";
}

TEST_F(FinishTest, TheClientOnTheOwnersObjectWinsAmongEqualPaths) {
    World::Object objectA{Path({kA}), 1, "GO_A"}, objectB{Path({kB}), 1, "GO_B"};
    svrClient first{}, onB{}, second{};
    first.typeWord = onB.typeWord = second.typeWord = 3;
    // Only this client sits on an object. The other two have an identical id path but no object,
    // so the object is the only thing that can set them apart.
    world.objectOf[&onB] = &objectB;
    world.idPaths[&first] = Path({kC});
    world.idPaths[&onB] = Path({kC});
    world.idPaths[&second] = Path({kC});
    // No path is passed here, unlike with IndexClientPath. It comes from the clientIdPath hook,
    // which reads idPaths.
    for (svrClient* c : {&first, &onB, &second}) EXPECT_EQ(wadContext::IndexClient(wad, c, true), 0);
    EXPECT_EQ(wadContext::IndexClient(wad, &first, true), 0) << "an indexed client is not entered twice";
    // A server of -1 accepts clients of any server. Three clients match path C, and the one on
    // objectB is preferred although it was entered second.
    EXPECT_EQ(wadContext::FindByGuidPath(wad, &objectB, Path({kC}), -1), &onB);
    // No client sits on objectA, so the order of entry decides.
    EXPECT_EQ(wadContext::FindByGuidPath(wad, &objectA, Path({kC}), -1), &first) << "else the first";
    EXPECT_EQ(wadContext::FindByGuidPath(wad, &objectA, Path({kC}), 4), nullptr) << "another server";
    EXPECT_EQ(wadContext::FindByGuidPathHash(wad, GuidList_Hash(Path({kC})), 3, 0), &first);
    for (svrClient* c : {&first, &onB, &second}) EXPECT_EQ(wadContext::IndexClient(wad, c, false), 0);

    wadContext::IndexGameObject(wad, &objectA, objectA.path, true);
    wadContext::IndexGameObject(wad, &objectB, objectB.path, true);
    EXPECT_EQ(wadContext::FindGameObjectByPath(wad, Path({kB})), &objectB);
    // The path ends in B, which is indexed, yet a matching last element is not enough.
    EXPECT_EQ(wadContext::FindGameObjectByPath(wad, Path({kC, kB})), nullptr) << "the whole path must match";
    wadContext::IndexGameObject(wad, &objectA, objectA.path, false);
    wadContext::IndexGameObject(wad, &objectB, objectB.path, false);
}

TEST_F(FinishTest, NamedObjectsCollectedDuringTheLoadBecomeASortedMap) {
    // Keys hash the names from their third character on.
    World::Object a{{}, 0, "GOLamp"}, b{{}, 1, "GOLamp"}, c{{}, 1, "GODoor"};
    // Collecting works for one package at a time, so it has to be named before any object is
    // offered.
    wadSetCollectingWad(wad);
    for (World::Object* object : {&a, &b, &c}) wadCollectNamedObject(wad, object);
    // Serves only as an address that differs from wad. It points at no real package and must not
    // be dereferenced.
    wadContext* other = reinterpret_cast<wadContext*>(&a);
    wadCollectNamedObject(other, &a); // not the collecting package: dropped
    EXPECT_EQ(wadCollectedCount(), 3u);
    wadContext::FinishLoad(wad);
    // Finishing the load also ends the collecting, so the next package can start its own.
    EXPECT_EQ(wadGetCollectingWad(), nullptr);
    void* const* first = nullptr;
    // "GOLamp" without its first two characters is "Lamp", which two of the three objects share.
    EXPECT_EQ(wadContext::FindNamedObject(wad, StringHash64NoCase("Lamp"), &first), 2u);
    // With true, inactive objects count too, so the result is a, which has flags 0 and was
    // collected first.
    EXPECT_EQ(wadContext::FindFirstNamedObject(wad, StringHash64NoCase("Lamp"), true), &a);
    // With false, a is passed over because its flags are 0. The lower-case spelling gives the same
    // key, as the hash ignores case.
    EXPECT_EQ(wadContext::FindFirstNamedObject(wad, StringHash64NoCase("lamp"), false), &b)
        << "the first active one";
    EXPECT_EQ(wadContext::FindFirstNamedObject(wad, StringHash64NoCase("Door"), false), &c);
    EXPECT_EQ(wadContext::FindNamedObject(wad, StringHash64NoCase("Window"), &first), 0u);
}

TEST_F(FinishTest, PhysicsLinksToObjectTemplatesFillTheLinkDictionary) {
    // No queued link: no dictionary.
    wad->ResolvePhysicsLinks();
    EXPECT_EQ(wad->linkDictionary, nullptr);
    EXPECT_EQ(wad->linkQueueEnabled, 0);
    // While the queue is disabled a link is refused, and the null arguments do not matter.
    EXPECT_FALSE(wad->QueuePhysicsLink(nullptr, nullptr));

    wad->linkQueueEnabled = 1;
    svrMultiClientParm objectTemplate{};
    // This type word makes the entry count as a game-object template, while the 5 below does not,
    // although both are found in the registry by name.
    objectTemplate.typeWord = 1 | kSvrContextBit;
    svrMultiClientParm notATemplate{};
    notATemplate.typeWord = 5;
    ASSERT_TRUE(wad->registry->Add("TPL_Crate", &objectTemplate));
    ASSERT_TRUE(wad->registry->Add("CLI_Other", &notATemplate));
    World::Object owner{Path({kA}), 1, "GO_Owner"};
    svrClient collision{}, second{};
    world.objectOf[&collision] = &owner;
    // Both collision clients belong to one owner, so their links to the same template share a
    // dictionary key.
    world.objectOf[&second] = &owner;
    const uint64_t crate = StringHash64NoCase("TPL_Crate");
    const uint64_t otherHash = StringHash64NoCase("CLI_Other");
    const uint64_t missing = StringHash64NoCase("TPL_Missing");
    // Far more objects than links, so the list for one template has to hold all that the hook
    // reports.
    world.objectsPerTemplate = 100;
    // The same link 20 times over. Each is accepted and queued, and duplicates are merged only
    // when the links are resolved.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(wad->QueuePhysicsLink(&collision, &crate));
    EXPECT_TRUE(wad->QueuePhysicsLink(&second, &crate));
    EXPECT_TRUE(wad->QueuePhysicsLink(&second, &otherHash));
    // Nothing is registered under this name. The link is still queued, and resolving it adds no
    // entry.
    EXPECT_TRUE(wad->QueuePhysicsLink(&second, &missing));
    wad->ResolvePhysicsLinks();
    ASSERT_NE(wad->linkDictionary, nullptr);
    // 20 + 1 + 1 + 1 links were queued, which makes 23.
    EXPECT_GT(wad->linkDictionary->SlotCount(), 23u) << "more slots than queued links";
    // The 21 links to the crate share one owner and one template, and the other two links add
    // nothing.
    EXPECT_EQ(wad->linkDictionary->Count(), 1u) << "one entry per owner and template";
    const WadPhysicsLinkObjects* objects = wad->FindPhysicsLink(&owner, crate);
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->count, 100u) << "every object the template stands for";
    EXPECT_EQ(wad->FindPhysicsLink(&owner, otherHash), nullptr) << "not a game-object template";
    // The 23 links come from just two clients, so marking goes by client and not by link.
    EXPECT_EQ(world.marked.size(), 2u) << "each collision client once";
    // Resolving empties the queue, so a link is not handled a second time.
    EXPECT_EQ(wad->linkCount, 0u);
}

} // namespace
