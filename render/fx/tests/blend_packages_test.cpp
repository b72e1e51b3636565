// Requests that belong to packages: frozen while their package is inactive, removed with it
// (no entry left pointing at a destroyed state), and the package resolution of targets.
#include "render/fx/tests/blend_test_support.h"

#include "resources/tests/resources_test_support.h"

namespace {

using namespace fxtest;

// Runs a test blender against package contexts to show how entries and states are tied to a
// package, and what happens when that package is inactive or goes away. Requests start on the
// blender's active list; an update copies the running ones to the pending list, and the tests read
// both lists and the states behind them. The entry pool, the blender table and the clock step are
// global, so set-up fills them and tear-down puts them back. The blender has to go before the pool
// is counted, since its entries return with it.
class BlendPackages : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        TimeGroupSteps[1] = 0.25f;
        kind = std::make_unique<TestKind>(13, 0);
        fxBlenderTable_Register(kind.get());
    }
    void TearDown() override {
        kind.reset();
        // A full pool shows that the test lost no entry; the blender has just given back whatever
        // it still held.
        EXPECT_EQ(fxBlendEntryPool_FreeCount(), kFxBlendEntryCount);
        Wad_SetBlenderHooks(nullptr);
        TimeGroupSteps[1] = 0.0f;
        PackageTest::TearDown();
    }
    wadContext* Make(const char* chunkName, uint32_t heapSize = 0) {
        return MakeContext(chunkName, heapSize);
    }
    // Held forever, so a blend that disappears in these tests was removed and did not simply run
    // out.
    fxBlendId Start(const dc::tEffectParm* record, wadContext* package, const char* name = "FSE_Test") {
        fxBlendId id = 0;
        fxBlend_Start(&id, TargetOf(record, name, package), kHold_Forever, nullptr, 0, kFxTag_Code);
        EXPECT_NE(id, 0u);
        return id;
    }
    std::unique_ptr<TestKind> kind;
};

// The fade-in lasts 1 s and a step is 0.25 s, so one update that counts moves tweenInElapsed from
// 0 to 0.25. The update before activation must leave it at 0 and queue no copy.
TEST_F(BlendPackages, AnInactivePackagesBlendsNeitherAdvanceNorContribute) {
    wadContext* level = Make("WAD_Level");
    dc::tEffectParm record = Record(13);
    record.TweenIn.Time = 1.0f;
    const fxBlendId id = Start(&record, level);
    ASSERT_FALSE(level->IsActive());
    kind->UpdateBlends();
    EXPECT_EQ(ActiveEntryOf(kind.get(), id)->tweenInElapsed, 0.0f);
    EXPECT_EQ(kind->PendingCount(), 0);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(wads->Activate(level));
    }
    kind->UpdateBlends();
    EXPECT_EQ(ActiveEntryOf(kind.get(), id)->tweenInElapsed, 0.25f);
    EXPECT_EQ(kind->PendingCount(), 1);
    kind->FreePendingEntries();
}

TEST_F(BlendPackages, RemovingAPackageTakesItsStatesWithEveryEntryThatPointsAtThem) {
    wadContext* level = Make("WAD_Level");
    wadContext* other = Make("WAD_Other");
    dc::tEffectParm record = Record(13);
    const fxBlendId gone = Start(&record, level, "level");
    const fxBlendId kept = Start(&record, other, "other");
    blender::State* state = kind->GetState(gone);
    // Entries of another package that refer to the level's state: one active, one pending.
    fxBlendEntry* active = fxBlendEntry_InitFromState(fxBlendEntry_Take(), state, 1.0f, 0, kFxTag_Code);
    // The entry names the other package while its state belongs to the level, so removal has to
    // find it through the state and not through its own package.
    active->refs.package = other;
    kind->activeTail->next = active; // appended by hand, as another user of the lists would
    active->prev = kind->activeTail;
    kind->activeTail = active;
    fxBlendEntry* pending = fxBlendEntry_InitFromState(fxBlendEntry_Take(), state, 1.0f, 0, kFxTag_Code);
    pending->refs.package = other;
    kind->InsertPending(pending);
    // The opposite case: this entry names the level itself and must go on that ground, without
    // help from a state of the level.
    kind->CreateEntryFor(&record, 1.0f, 0, kFxTag_Code, "contribution")->refs.package = level;

    fxBlender_RemoveAllOfPackage(level);
    EXPECT_EQ(kind->GetState(gone), nullptr);
    EXPECT_NE(kind->GetState(kept), nullptr);
    // The blend of the other package is left; had the entry appended by hand survived, the count
    // would be 2.
    EXPECT_EQ(kind->ActiveCount(), 1);
    EXPECT_EQ(kind->PendingCount(), 0);
    for (const fxBlendEntry* e = kind->activeHead; e != nullptr; e = e->next)
        EXPECT_EQ(e->state, kind->GetState(kept));
    // Under the address sanitizer any entry left on the destroyed state fails here.
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(wads->Activate(other));
    }
    EXPECT_TRUE(kind->Update(false));
    // The pending copy made by the update has been freed again, so the active entry holds the one
    // reference left.
    EXPECT_EQ(kind->GetState(kept)->referenceCount, 1);
}

TEST_F(BlendPackages, APackageThatGoesTakesItsBlendsThroughThePackageLayer) {
    fxBlender_InstallPackageHooks();
    wadContext* level = Make("WAD_Level");
    dc::tEffectParm record = Record(13);
    const fxBlendId id = Start(&record, level);
    {
        svrImmediateScope immediate;
        wads->Destroy(level);
    }
    EXPECT_EQ(kind->GetState(id), nullptr);
    EXPECT_EQ(kind->ActiveCount(), 0);
}

// Both levels depend on perm, so each is deeper than perm, but neither level depends on the other.
// The order of the two arguments must not matter, and a null gives way to the package that is
// there.
TEST_F(BlendPackages, TheDeeperPackageWinsAndSiblingsGiveNone) {
    wadContext* perm = Make("WAD_R_Perm");
    wadContext* level = Make("WAD_Level_A", 1u << 20);
    wadContext* sibling = Make("WAD_Level_B");
    level->AddDependency(perm);
    sibling->AddDependency(perm);
    EXPECT_EQ(fxBlenderTarget_ResolveWad(level, perm), level);
    EXPECT_EQ(fxBlenderTarget_ResolveWad(perm, level), level);
    EXPECT_EQ(fxBlenderTarget_ResolveWad(level, level), level);
    EXPECT_EQ(fxBlenderTarget_ResolveWad(nullptr, level), level);
    EXPECT_EQ(fxBlenderTarget_ResolveWad(level, nullptr), level);
    EXPECT_EQ(fxBlenderTarget_ResolveWad(level, sibling), nullptr);

    // A target keeps the deeper of its package and the one whose heap holds the record.
    auto* record =
        static_cast<dc::tEffectParm*>(Mem_HeapAlloc(level->scope.heap, sizeof(dc::tEffectParm), 16));
    ASSERT_NE(record, nullptr);
    *record = Record(13);
    fxBlenderTarget target;
    EXPECT_EQ(target.Init("FSE_Test", record, nullptr, nullptr, perm, nullptr)->refs.package, level);
    // The record's heap says level and the argument says sibling; with no deeper one to choose,
    // the target gets no package at all.
    EXPECT_EQ(target.Init("FSE_Test", record, nullptr, nullptr, sibling, nullptr)->refs.package, nullptr);
    Mem_HeapFree(level->scope.heap, record);
}

} // namespace
