// The break and fix requests on a three-stage breakable: one stage, all stages, a fix at stage 0
// that changes nothing, the hit cooldown stopping the break, and a stale id.
#include "lua/api/combat/lua_breakable_requests.h"

#include "gameobjects/kinds/go_breakable.h"
#include "lua/api/tests/api_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the requests directly through Execute on one spawned object whose breakable is built by
// hand, then reads currentStage to see what each step did. The fixture gives every test a fresh
// component at stage 0 of 3, and the test steers the cooldown by writing invulnerableTime itself.
class BreakableRequestsTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        crate_ = Spawn("Crate");
        breakable_ = std::make_unique<goBreakable>(crate_);
        breakable_->Bind(crate_, kGoControllerBreakable);
        breakable_->stageCount = 3;
        breakable_->currentStage = 0;
        breakable_->hitPoints = 12.5f;
    }
    // The breakable was built on crate_, which came from the base fixture, so it goes first, while
    // what the base set up still stands.
    void TearDown() override {
        breakable_.reset();
        ApiTest::TearDown();
    }
    void Break(bool all) {
        BreakBreakableRequest request;
        request.objectId = GameObjectId_Of(crate_);
        request.allStages = all;
        request.Execute(&context_);
    }
    goGameObject* crate_ = nullptr;
    std::unique_ptr<goBreakable> breakable_;
    RequestContext context_;
};

TEST_F(BreakableRequestsTest, BreakTakesOneStageOrAllAndStopsOnTheCooldown) {
    FixBreakableRequest fix;
    fix.objectId = GameObjectId_Of(crate_);
    fix.Execute(&context_);
    EXPECT_EQ(breakable_->currentStage, 0) << "fixing an intact breakable changes nothing";

    Break(false);
    EXPECT_EQ(breakable_->currentStage, 1);
    breakable_->invulnerableTime = 0.5f;
    Break(true);
    EXPECT_EQ(breakable_->currentStage, 1) << "no stage breaks while the cooldown lasts";
    breakable_->invulnerableTime = 0.0f;
    // With stageCount 3 the stages run 0, 1, 2. This call starts at 1 with the cooldown cleared
    // and ends at 2, which is stageCount - 1 and not 3.
    Break(true);
    EXPECT_EQ(breakable_->currentStage, 2) << "the last stage; the loop ends when a hit breaks nothing more";

    BreakBreakableRequest stale;
    stale.objectId = GameObjectId_PackSub(GameObjectId_Of(crate_), 5, 1);
    stale.Execute(&context_);
    EXPECT_EQ(breakable_->currentStage, 2);
}

} // namespace
