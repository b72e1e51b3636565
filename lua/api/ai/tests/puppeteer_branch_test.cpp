// The branch of a puppeteer's joint target, looked up in the puppet's own package: a name the
// package lacks, a branch without a move, and a move whose animation the puppet has not loaded.
#include "lua/api/ai/lua_puppeteer.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "resources/tests/resources_test_support.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Builds a package in memory with one move and two branches, hands it to a soldier built in the
// fixture's own storage, and asks Puppeteer_FindBranchRootMotion for three names that each stop at
// a different step of the lookup. The soldier's objectDataContext is the package searched, so
// clearing it makes even a good name fail. The clip's hash links the move record to the expected
// message.
const uint64_t kClip = StringHash64NoCase("Reach_Clip");

class PuppeteerBranchTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        Write("Pup", Wad("Pup", 1 << 20, 4, [](tools::WadWriter& w) {
                  const tools::ByteVector branch(sizeof(dc::tBranch), 0);
                  tools::ByteVector move(sizeof(dc::tMove), 0);
                  // The record is a plain byte buffer, so the hash is copied to the field's
                  // offset; every other byte of the move stays zero.
                  std::memcpy(move.data() + offsetof(dc::tMove, AnimName), &kClip, sizeof kClip);
                  // BR_Bare and BR_Reach share the same zero bytes. Only the reference to MV_Reach
                  // tells them apart, and its absence is what makes BR_Bare's move missing.
                  w.DataPackage("PKG_Pup",
                                {{"BR_Bare", ms::kAssetKindBranch, branch, {}, {}},
                                 {"MV_Reach", ms::kAssetKindMove, move, {}, {}},
                                 {"BR_Reach", ms::kAssetKindBranch, branch, {}, {{0u, "MV_Reach"}}}});
              }));
        wad_ = LoadSync("Pup");
        ASSERT_NE(wad_, nullptr);
        record_.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        // The error texts name the puppet by this record name, not by the package name Pup.
        std::snprintf(record_.name, sizeof record_.name, "CRT_Pup");
        object_ = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&record_), nullptr,
                                                 nullptr);
        // Built by placement new inside body_, so TearDown must end it with the in-place destroy
        // and never with delete.
        soldier_ = new (body_) goSoldier(object_.get(), nullptr);
        soldier_->objectDataContext = wad_;
    }
    void TearDown() override {
        // Teardown runs against the order of SetUp: the soldier was built on object_, and its
        // package came from the base fixture.
        goBody_Destroy(soldier_, kGoDestroyInPlace);
        object_.reset();
        PackageTest::TearDown();
    }

    wadContext* wad_ = nullptr;
    goInstanceRecord record_{};
    std::unique_ptr<goGameObject> object_;
    // A bare char array has an alignment of 1, too weak for placing a goSoldier in it.
    alignas(goSoldier) unsigned char body_[sizeof(goSoldier)];
    goSoldier* soldier_ = nullptr;
};

TEST_F(PuppeteerBranchTest, TheBranchItsMoveAndTheMovesAnimationMustAllBeThere) {
    // Without this the BR_Reach case could fail one step early, on the branch instead of the
    // animation.
    ASSERT_NE(ms::FindBranchByName("BR_Reach", wad_), nullptr);
    char loaded[160];
    std::snprintf(loaded, sizeof loaded,
                  "Animation (hash:%" PRIu64 ") is not loaded for (CRT_Pup) on branch (BR_Reach).", kClip);
    struct Case {
        const char* branch;
        const char* error;
    };
    const Case cases[] = {
        {"BR_Missing", "Missing branch for CRT_Pup (BR_Missing)."},
        {"BR_Bare", "Missing move for CRT_Pup (BR_Bare)."},
        {"BR_Reach", loaded}, // the puppet has no animation client
    };
    for (const Case& c : cases) {
        Mat44 delta = Mat44_Identity();
        char error[kPuppeteerErrorBytes] = {};
        EXPECT_FALSE(Puppeteer_FindBranchRootMotion(soldier_, c.branch, &delta, error)) << c.branch;
        EXPECT_STREQ(error, c.error);
    }
    soldier_->objectDataContext = nullptr;
    char error[kPuppeteerErrorBytes] = {};
    Mat44 delta = Mat44_Identity();
    EXPECT_FALSE(Puppeteer_FindBranchRootMotion(soldier_, "BR_Reach", &delta, error));
    EXPECT_STREQ(error, "Missing branch for CRT_Pup (BR_Reach).") << "a puppet without a package has none";
}

} // namespace
