// The animation server's frame, its late ticks and package lists, the context's pools and set
// records, and the client's play interface and pose application, over walker objects.
#include "anim/anm_seams.h"
#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_matrix_array.h"
#include "anim/tree/anm_player.h"
#include "core/memory/heap_zone.h"
#include "gameobjects/go_client_types.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using anim_test::AnimWorld;

Vec4 FootPosition(anmClient* c) {
    anmSkeleton* s = c->Skeleton();
    Mat44 m;
    s->GetJointWorldMatrix(&m, anmSkeleton_FindJoint(s, "LeftFoot"));
    return m.r[3];
}

TEST(AnimServer, AFrameTicksEveryClientAndAppliesThePoses) {
    AnimWorld w;
    w.Frame(); // nothing to tick: the group is made, waited for and no pose applied
    EXPECT_EQ(w.server->TickedLastUpdate(), 0u);
    anmClient* walker = w.AddWalker(2.0f, 5.0f);
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(walker->Skeleton(), nullptr);
    EXPECT_EQ(walker->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear), 0u)
        << "without an out array the count is 0 though a player started";
    EXPECT_EQ(walker->CountPlayers(), 1u);
    w.Frame();
    EXPECT_EQ(w.server->TickedLastUpdate(), 1u);
    EXPECT_NE(walker->poseState & kAnmPoseApplied, 0);
    EXPECT_EQ(walker->Skeleton()->posePending.load() & kAnmSkeletonPosePending, 0) << "applied";
    EXPECT_STREQ(walker->GetCurrentAnimName(), "walk");
    const Vec4 first = FootPosition(walker);
    for (int i = 0; i < 10; ++i) w.Frame();
    const Vec4 later = FootPosition(walker);
    EXPECT_GT(std::fabs(Vec4_GetY(later) - Vec4_GetY(first)) + std::fabs(Vec4_GetZ(later) - Vec4_GetZ(first)),
              1e-3f)
        << "the foot moves as the walk plays";
    EXPECT_NEAR(Vec4_GetX(later), 2.1f, 0.2f) << "in the object's place";
}

// The same fixed steps give the same skeleton locals at any worker count.
TEST(AnimServer, FixedStepsGiveTheSameLocalsAtEveryWorkerCount) {
    uint64_t expected = 0;
    for (int32_t workers : {0, 1, 2, 4, 8}) {
        AnimWorld w(workers);
        for (int i = 0; i < 12; ++i) {
            anmClient* c = w.AddWalker(float(i), 0.0f);
            c->rate = 1.0f + 0.1f * float(i);
            c->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
        }
        for (int f = 0; f < 20; ++f) w.Frame();
        const uint64_t hash = w.LocalsHash();
        if (expected == 0) expected = hash;
        EXPECT_EQ(hash, expected) << workers << " workers";
    }
}

TEST(AnimServer, AFullJobListTicksTheRestOnTheUpdatingThread) {
    anmContextPoolSizes sizes;
    sizes.clients = 2100;
    sizes.animators = 2100;
    sizes.players = 2100;
    AnimWorld w(2, sizes);
    for (uint32_t i = 0; i < kAnmJobListEntries + 1; ++i) {
        anmClient* c = w.AddLooseClient();
        ASSERT_NE(c, nullptr) << i;
        c->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
    }
    w.Frame();
    EXPECT_EQ(w.server->TickedLastUpdate(), kAnmJobListEntries + 1);
    uint32_t advanced = 0;
    for (anmClient* c : w.looseClients)
        if (anmPlayer* p = c->MatrixArray()->GetCurrentPlayer(); p != nullptr && p->time > 0.0f) ++advanced;
    EXPECT_EQ(advanced, kAnmJobListEntries + 1) << "every client ticked once, the 2049th at once";
}

TEST(AnimServer, LateTicksQueueOnceAndAFullListTicksAtOnce) {
    anmContextPoolSizes sizes;
    sizes.clients = sizes.animators = sizes.players = kAnmLateTickEntries + 8;
    AnimWorld w(0, sizes);
    anmClient* a = w.AddWalker();
    a->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
    w.server->RequestTick(a);
    w.server->RequestTick(a);
    EXPECT_EQ(w.server->LateTickCount(), 1u) << "twice in a frame is queued once";
    w.server->TickQueuedClients();
    EXPECT_GT(a->MatrixArray()->GetCurrentPlayer()->time, 0.0f) << "ticked after the game logic";
    EXPECT_NE(a->flags & kAnmClientQueued, 0u) << "kept queued for the next frame's pose";
    a->Skeleton()->posePending.store(kAnmSkeletonPosePending);
    w.server->ApplyQueuedPoses();
    EXPECT_EQ(a->flags & kAnmClientQueued, 0u);
    EXPECT_EQ(a->Skeleton()->posePending.load(), 0) << "its pose applied";
    // A client that goes while queued leaves a null entry the pose pass skips.
    w.server->RequestTick(a);
    w.server->RemoveLateTick(a);
    w.server->ApplyQueuedPoses();
    EXPECT_EQ(w.server->LateTickCount(), 0u);
    // A full list does not lose a tick: the client past it is ticked at once.
    std::vector<anmClient*> queued;
    for (uint32_t i = 0; i <= kAnmLateTickEntries; ++i) {
        anmClient* c = w.AddLooseClient();
        ASSERT_NE(c, nullptr);
        c->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
        w.server->RequestTick(c);
        queued.push_back(c);
    }
    EXPECT_EQ(w.server->LateTickCount(), kAnmLateTickEntries);
    EXPECT_EQ(queued.front()->MatrixArray()->GetCurrentPlayer()->time, 0.0f);
    EXPECT_GT(queued.back()->MatrixArray()->GetCurrentPlayer()->time, 0.0f);
    w.server->ApplyQueuedPoses();
}

TEST(AnimServer, AStaticClientIsDeactivatedByTheFirstUpdateAndNeverTicked) {
    AnimWorld w;
    anmClient* c = w.AddWalker();
    c->flags |= kAnmClientNoEvaluation;
    EXPECT_EQ(c->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear), 0u);
    w.Frame();
    EXPECT_FALSE(c->IsActive());
    EXPECT_EQ(w.server->TickedLastUpdate(), 0u);
}

TEST(AnimServer, ADistanceCulledClientKeepsItsPoseAndMakesNoEvents) {
    static goGameObject* player = nullptr;
    AnimWorld w;
    anmClient* near = w.AddWalker(0.0f, 0.0f);
    anmClient* far = w.AddWalker(100.0f, 0.0f);
    player = w.objects[0];
    anmSeamHooks hooks{};
    hooks.playerObject = [] { return player; };
    anmSeams_Install(&hooks);
    for (anmClient* c : {near, far}) {
        c->flags |= kAnmClientDistanceCull;
        c->cullDistance = 50.0f * 50.0f;
        c->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
    }
    w.Frame();
    EXPECT_EQ(far->flags & kAnmClientCulled, kAnmClientCulled);
    EXPECT_EQ(near->flags & (kAnmClientCulled | kAnmClientOwnJob), kAnmClientOwnJob)
        << "the player's own job";
    const Mat44 kept = far->Skeleton()->matrices[6];
    w.Frame();
    EXPECT_EQ(std::memcmp(&kept, &far->Skeleton()->matrices[6], sizeof kept), 0);
    EXPECT_EQ(far->GetFrameEvents(), nullptr);
    anmSeams_Install(nullptr);
}

TEST(AnimClient, PlayFallsBackToTheFirstAnimationOnceOnly) {
    AnimWorld w;
    anmClient* c = w.AddWalker();
    anmAnimGroup* walk = w.Set()->MutableGroup(0);
    // A streamed group that is not resident plays the set's first animation.
    anmPlayer* players[4] = {};
    const int32_t id = w.Set()->FlatToId(0);
    walk->streamFlags = kAnmGroupStreamable | kAnmGroupChainEnd;
    EXPECT_EQ(c->PlayAnim(id, players, 4, true, true, -1.0f, kAnmCurveLinear), 1u);
    EXPECT_EQ(players[0]->entry, w.Set()->GetAnimation(0));
    walk->streamFlags = 0;
    // An entry that depends on another group retries with the first animation, once.
    auto* entry = const_cast<anmAnimEntry*>(w.Set()->GetAnimation(0));
    entry->dependencyGroup = 0;
    EXPECT_EQ(c->PlayAnim(id, players, 4, true, true, -1.0f, kAnmCurveLinear), 0u) << "no endless retry";
    entry->dependencyGroup = -1;
    EXPECT_FALSE(c->SelectPoseBuffer(3)) << "never requested";
    EXPECT_TRUE(c->SelectPoseBuffer(0));
    EXPECT_FALSE(c->SetPhotoModeFace(16));
    EXPECT_TRUE(c->SetPhotoModeFace(15));
}

TEST(AnimClient, TheStartAnimationSetsTheTreeTimeFromTheStartTime) {
    AnimWorld w;
    anmClient* c = w.AddWalker();
    goGameObject* object = w.objects[0];
    goGameObject_PlayStartAnimation(object); // a template object: index 0, time 0, no players kept
    ASSERT_NE(c->MatrixArray()->GetCurrentPlayer(), nullptr);
    EXPECT_EQ(c->MatrixArray()->GetCurrentPlayer()->time, 0.0f);
    // An instance record with a start time half the clip long.
    goInstanceRecord record{};
    record.typeWord = 0x00020001u;
    const float duration = w.Set()->GetAnimation(0)->duration;
    const float start = duration * 0.5f;
    std::memcpy(&record.word156, &start, 4);
    record.words[1] = 7; // past the set's one animation: the first
    const svrClientParm* kept = object->parameters;
    object->parameters = reinterpret_cast<const svrClientParm*>(&record);
    goGameObject_PlayStartAnimation(object);
    object->parameters = kept;
    anmPlayer* p = c->MatrixArray()->GetCurrentPlayer();
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->time, start, 1e-4f) << "tree time = start time / the longest clip";
    EXPECT_NE(p->flags & kAnmPlayerEntryChanged, 0u);
}

TEST(AnimServer, PackagesReleaseTheirNodesListsAndClients) {
    AnimWorld w;
    anmClient* c = w.AddWalker();
    HeapZone* heap = anim_test::MatrixArrayTestHeap();
    // The client's pool and the object come from the global operators, which place them in the
    // current heap; ThreadSanitizer's run time keeps operators of its own.
    if (!HeapZone_Contains(heap, c) || !HeapZone_Contains(heap, w.objects[0]))
        GTEST_SKIP() << "the client and its object lie outside the test heap";
    c->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
    w.Frame();
    // An owner no node bound leaves the clients alone.
    w.context->ReleasePackage(0x1234);
    EXPECT_EQ(c->CountPlayers(), 1u);
    // Clients in the package's heap leave the lists, then go.
    w.server->AddEventClient(c);
    w.server->RequestTick(c);
    EXPECT_TRUE(w.server->DropPackageClients(heap, false)) << "no stream load runs";
    // The client block lies in the context's pool memory, made in the test heap.
    EXPECT_EQ(w.server->EventClient(0), nullptr);
    EXPECT_EQ(w.server->DestroyPackageClients(heap), 1);
    w.clients[0] = nullptr;
    EXPECT_EQ(w.context->activeClientCount, 0u);
    int32_t listed = 0;
    w.context->ForEachClient([&](svrClientList*) { ++listed; }, true);
    EXPECT_EQ(listed, 0) << "neither list keeps the destroyed client";
}

// A client no list of the world names any more is destroyed by the teardown while its object
// still lives: its destructor reads the object's skeleton.
TEST(AnimServer, TheTeardownDestroysLeftClientsBeforeTheirObjects) {
    static struct {
        int calls = 0;
        anmSkeleton* skeleton = nullptr;
    } gone;
    gone = {};
    anmSkeleton* skeleton = nullptr;
    {
        AnimWorld w;
        ASSERT_NE(w.AddWalker(), nullptr);
        skeleton = w.objects[0]->skeleton;
        ASSERT_NE(skeleton, nullptr);
        w.clients[0] = nullptr; // let go of, left in the context
        anmClient_SetGoneHook([](anmClient* c) {
            ++gone.calls;
            gone.skeleton = c->Skeleton();
        });
    }
    anmClient_SetGoneHook(nullptr);
    EXPECT_EQ(gone.calls, 1);
    EXPECT_EQ(gone.skeleton, skeleton);
}

TEST(AnimContext, BlocksComeFromTheirSizeClassAndLargeOnesFail) {
    anim_test::SafeRefPoolScope refs;
    anmContext context;
    void* small = context.TakeBlock(128);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(context.BlocksInUse(), 1);
    context.GiveBlock(small);
    EXPECT_EQ(context.TakeBlock(kAnmBlockSpan), nullptr) << "no class 160";
    EXPECT_EQ(context.TakeBlock(kAnmBlockSpan + 1000), nullptr);
    void* warp = context.TakeBlock(8192);
    EXPECT_NE(warp, nullptr);
    context.GiveBlock(warp);
    EXPECT_EQ(context.BlocksInUse(), 0);
}

// A set's relocation lists: accepted inside the set, refused when any part lies outside.
TEST(AnimContext, RelocationListsLieInsideTheSet) {
    tools::anim::SetDesc d;
    // A block: +0 the list's offset (16), +8 one slot holding 8 (from the block), +16 the list.
    std::vector<uint8_t> block(32, 0);
    const int32_t listAt = 16;
    const uint64_t slotValue = 8;
    const uint32_t count = 1, slotAt = 8;
    std::memcpy(block.data(), &listAt, 4);
    std::memcpy(block.data() + 8, &slotValue, 8);
    std::memcpy(block.data() + 16, &count, 4);
    std::memcpy(block.data() + 20, &slotAt, 4);
    d.groups.push_back({.name = "G", .entries = {{.name = "e", .nodeData = {{"relocated", block}}}}});
    struct Case {
        const char* name;
        uint32_t at;
        uint32_t value;
        bool ok;
    } cases[] = {{"inside", 0, 0, true},
                 {"list outside", 0, 0x7FFFFFF0u, false},
                 {"count past the set", 16, 0x10000, false},
                 {"slot outside", 20, 0x7FFFFFF0u, false},
                 {"target outside", 8, 0x7FFFFFF0u, false}};
    for (const Case& c : cases) {
        tools::anim::BuiltSet built = tools::anim::BuildSet(d);
        const anmNodeDataRecord* record = built.Set()->Directory();
        const_cast<anmNodeDataRecord*>(record)->relocation = 7;
        auto* b = const_cast<uint8_t*>(static_cast<const uint8_t*>(record->Block()));
        if (c.value != 0) std::memcpy(b + c.at, &c.value, 4);
        const char* why = "";
        EXPECT_EQ(anmAnimSet_Relocate(built.Bytes(), built.size, &why), c.ok) << c.name << ": " << why;
        if (c.ok) {
            uint64_t address;
            std::memcpy(&address, b + 8, 8);
            EXPECT_EQ(address, reinterpret_cast<uint64_t>(b + 8)) << "the block's address added";
        }
    }
}

} // namespace
