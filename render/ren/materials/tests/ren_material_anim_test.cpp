// A material's animation client over a real animation server: the definition's set plays on
// a client whose user-constant animator targets the material, the saved state comes back, save
// data that names nothing or carries a NaN is handled, and release leaves nothing behind.
#include "render/ren/materials/ren_material.h"

#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "anim/anm_server.h"
#include "anim/tree/anm_player.h"
#include "anim/tree/anm_user_const.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/ren/materials/tests/ren_material_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using rentest::MaterialBytes;
using rentest::MaterialRig;

// Sits at namespace scope because the gone hook is a lambda without captures, which cannot reach a
// fixture member. SetUp zeroes it again for each case.
int g_clientsGone = 0;

class RenMaterialAnim : public testing::Test {
protected:
    void SetUp() override {
        rig_ = std::make_unique<MaterialRig>();
        ASSERT_TRUE(rig_->Ok());
        const std::vector<uint8_t> bytes = rentest::GlowSetRecord();
        // aligned_alloc wants a size that is a multiple of the alignment, so the length is rounded
        // up to the next 64: 100 bytes would become 128. The block is released with std::free.
        record_ = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes.size() + 63) & ~size_t(63)));
        std::memcpy(record_, bytes.data(), bytes.size());
        const char* why = "";
        // Binding gets the writable copy, and that same memory later serves as the definitions'
        // animation component, so it has to succeed before any material is made.
        ASSERT_TRUE(anmAnimSet_BindRecord(record_, bytes.size(), &why)) << why;
        g_clientsGone = 0;
        anmClient_SetGoneHook([](anmClient*) { ++g_clientsGone; });
        animation_ = new anmServer;
        animation_->Register();
        svrMultiClientParm contextParm{};
        contextParm.typeWord = kSvrContextBit | kAnmServerId;
        svrImmediateScope immediate;
        context_ = static_cast<anmContext*>(animation_->Create(&contextParm, nullptr));
        ASSERT_NE(context_, nullptr);
        animation_->Activate(context_);
        animation_->PushContext(context_);
    }
    void TearDown() override {
        {
            svrImmediateScope immediate;
            // Materials go before the flush: releasing a client only queues its destruction, and
            // the flush is what runs it. The count that follows would fall short if the order were
            // turned round.
            for (renMaterial* m : materials_) {
                rig_->Server()->Deactivate(m);
                rig_->Server()->Destroy(m);
            }
            animation_->FlushRequests();
        }
        // Also holds for a case that released its client itself: one made and one gone, with
        // nothing left for the material's own destruction to release.
        EXPECT_EQ(g_clientsGone, made_) << "every material's client is gone";
        anmClient_SetGoneHook(nullptr);
        animation_->PopContext();
        animation_->DestroyAllContexts();
        delete animation_;
        rig_.reset();
        // Freed last, because the definitions and the clients made from them point into this
        // memory while the rig and the animation server exist.
        std::free(record_);
    }
    // An active material whose definition names the set; `flags` 0x2 animates it.
    renMaterial* Material(uint32_t flags) {
        MaterialBytes bytes;
        bytes.flags = flags | kMatFlagPerObject;
        renMaterialClientParm* d = rig_->Definition(bytes);
        if (d == nullptr) return nullptr;
        // Stores a pointer into the fixture's one record, not a copy, so every definition made
        // here shares it. It is set before the material is made and its client is created from it.
        d->animationComponent = reinterpret_cast<const svrClientParm*>(record_);
        renMaterial* m = rig_->Material(d);
        if (m == nullptr) return nullptr;
        // Recorded before the client is created, so TearDown destroys the material even when no
        // client comes of it.
        materials_.push_back(m);
        svrImmediateScope immediate;
        m->CreateAnimClient();
        if (m->animationClient != nullptr) ++made_;
        return m;
    }
    static anmClient* Client(const renMaterial* m) { return static_cast<anmClient*>(m->animationClient); }
    static anmUserConstAnimator* Animator(const renMaterial* m) {
        // The static_cast checks nothing and passes null through, which is why callers assert on
        // the result before reading its targets. The material must still have its client, since
        // the call goes through that pointer.
        return static_cast<anmUserConstAnimator*>(Client(m)->FindDataAnimator(9));
    }

    std::unique_ptr<MaterialRig> rig_;
    uint8_t* record_ = nullptr;
    anmServer* animation_ = nullptr;
    anmContext* context_ = nullptr;
    std::vector<renMaterial*> materials_;
    int made_ = 0;
};

TEST_F(RenMaterialAnim, TheFirstAnimationPlaysWithTheMaterialOnItsTargets) {
    renMaterial* animated = Material(kMatFlagAnimated);
    renMaterial* still = Material(0);
    ASSERT_NE(animated, nullptr);
    ASSERT_NE(still, nullptr);
    // Both materials get a client, the first animation and themselves as the single target; the
    // flag decides nothing but whether the client is active.
    for (renMaterial* m : {animated, still}) {
        ASSERT_NE(m->animationClient, nullptr);
        EXPECT_STREQ(Client(m)->GetCurrentAnimName(), "glow");
        anmUserConstAnimator* animator = Animator(m);
        ASSERT_NE(animator, nullptr);
        ASSERT_EQ(animator->targetCount, 1);
        EXPECT_EQ(animator->targets[0], m);
    }
    EXPECT_TRUE(animated->animationClient->IsActive());
    EXPECT_FALSE(still->animationClient->IsActive()) << "without flag 0x2 the client waits";
    svrClient* first = animated->animationClient;
    animated->CreateAnimClient();
    EXPECT_EQ(animated->animationClient, first) << "one client a material";
}

TEST_F(RenMaterialAnim, SavedStateComesBack) {
    renMaterial* m = Material(kMatFlagAnimated);
    ASSERT_NE(m, nullptr);
    renMaterialAnimState state{};
    ASSERT_TRUE(m->GetAnimState(&state));
    EXPECT_EQ(state.animationId, StringHash64NoCase("glow"));
    EXPECT_EQ(state.mode, kAnmPlayerLoop);
    EXPECT_EQ(state.active, 1);

    // The speed and the playback rate differ, so a mix-up of the two would show. The mode 0xFA is
    // 1111 1010 in binary, and its low three bits, 010, come back as 2.
    const renMaterialAnimState saved{StringHash64NoCase("pulse"), 0.75f, {0.5f, 2.0f}, 0.5f, 2.0f, 0xFAu, 0};
    svrImmediateScope immediate;
    ASSERT_TRUE(m->SetAnimState(saved));
    renMaterialAnimState back{};
    ASSERT_TRUE(m->GetAnimState(&back));
    EXPECT_EQ(back.animationId, saved.animationId);
    EXPECT_EQ(back.playTime, 0.75f);
    EXPECT_EQ(back.blend[0], 0.5f);
    EXPECT_EQ(back.blend[1], 2.0f);
    EXPECT_EQ(back.speed, 0.5f);
    EXPECT_EQ(back.playbackRate, 2.0f);
    EXPECT_EQ(back.mode, 2u) << "the low three bits";
    EXPECT_EQ(back.active, 0);
    EXPECT_STREQ(Client(m)->GetCurrentAnimName(), "pulse");

    // The state before this one left the client inactive, so the same data with active set shows
    // that restoring can start a client again as well as stop it.
    renMaterialAnimState again = saved;
    again.active = 1;
    ASSERT_TRUE(m->SetAnimState(again));
    EXPECT_TRUE(m->animationClient->IsActive());
}

TEST_F(RenMaterialAnim, SaveDataNamingNothingOrNotANumberIsHandled) {
    renMaterial* m = Material(kMatFlagAnimated);
    ASSERT_NE(m, nullptr);
    svrImmediateScope immediate;
    const renMaterialAnimState start{StringHash64NoCase("pulse"), 1.25f, {1.0f, 0.0f}, 1.0f, 1.0f, 0, 1};
    ASSERT_TRUE(m->SetAnimState(start));

    // Time, speed and the active mark all differ from the state set before, so a call that stored
    // some fields before it failed to find the id would be caught below.
    const renMaterialAnimState unknown{StringHash64NoCase("nothing"), 0.5f, {1.0f, 0.0f}, 3.0f, 3.0f, 1, 0};
    EXPECT_FALSE(m->SetAnimState(unknown));
    renMaterialAnimState now{};
    ASSERT_TRUE(m->GetAnimState(&now));
    EXPECT_EQ(now.animationId, start.animationId) << "an unknown id changes nothing";
    EXPECT_EQ(now.playTime, 1.25f);
    EXPECT_EQ(now.speed, 1.0f);
    EXPECT_EQ(now.active, 1);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The id is a known one, so the call succeeds and the bad numbers are replaced one by one. The
    // time was 1.25 until now, so the 0 read back comes from the replacement and is no leftover.
    const renMaterialAnimState broken{StringHash64NoCase("glow"), nan, {nan, nan}, nan, nan, 0, 1};
    ASSERT_TRUE(m->SetAnimState(broken));
    ASSERT_TRUE(m->GetAnimState(&now));
    EXPECT_EQ(now.animationId, StringHash64NoCase("glow"));
    EXPECT_EQ(now.playTime, 0.0f);
    EXPECT_EQ(now.speed, 1.0f);
    EXPECT_EQ(now.playbackRate, 1.0f);
}

TEST_F(RenMaterialAnim, ReleaseQueuesTheClientOnceAndLeavesItsTargets) {
    renMaterial* m = Material(kMatFlagAnimated);
    ASSERT_NE(m, nullptr);
    // Fetched before the release, because afterwards the material has no client to ask. Reading it
    // after the release works only while the destruction is still queued; past the flush at the
    // end the pointer must not be used.
    anmUserConstAnimator* animator = Animator(m);
    ASSERT_NE(animator, nullptr);
    m->ReleaseAnimClient();
    EXPECT_EQ(m->animationClient, nullptr);
    EXPECT_EQ(animator->targetCount, 0) << "a queued client writes into the material no more";
    EXPECT_EQ(g_clientsGone, 0) << "destruction is queued";
    // A second release finds no client and queues nothing, which the final count of 1 confirms.
    m->ReleaseAnimClient();
    renMaterialAnimState state{};
    EXPECT_FALSE(m->GetAnimState(&state));
    EXPECT_FALSE(m->SetAnimState({StringHash64NoCase("glow"), 0.0f, {0.0f, 0.0f}, 1.0f, 1.0f, 0, 1}));
    {
        svrImmediateScope immediate;
        animation_->FlushRequests();
    }
    EXPECT_EQ(g_clientsGone, 1);
}

} // namespace
