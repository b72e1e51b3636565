// A creature's fade on its object tree, the clients disabled at death and enabled again, and the
// two-frame hold of its model clients.
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/creatures/tests/attachment_test_support.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_client_types.h"

#include <gtest/gtest.h>

namespace {

class CreatureFadeTest : public gotest::CreatureWorld {
protected:
    // The hold test installs hooks that live on its stack, so they are removed after each test,
    // before the world goes down.
    void TearDown() override {
        CreatureFade_InstallHooks(nullptr);
        CreatureWorld::TearDown();
    }
    goSoldier* Soldier(const char* name) {
        blocks_.push_back(std::make_unique<Block>());
        // Built in place in a block of its own, so the pointer survives growth of blocks_. The
        // block frees only bytes, which is why the tests end a soldier with goBody_Destroy in
        // place.
        return new (blocks_.back()->bytes) goSoldier(Make(name), nullptr);
    }
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    std::vector<std::unique_ptr<Block>> blocks_;
};

TEST_F(CreatureFadeTest, TheProductOfTheFactorsIsATruncatedHalfOnTheUnlockedTree) {
    // A half float keeps its exponent, biased by 15, above ten fraction bits. 0.25 is 2^-2, so 13
    // << 10 = 0x3400. A third is 1.333 * 2^-2, and its fraction of 341.33 / 1024 is stored as 341,
    // 0x155, which gives 0x3555.
    EXPECT_EQ(FadeAlpha_ToHalf(0.25f), 0x3400);
    EXPECT_EQ(FadeAlpha_ToHalf(1.0f), 0x3C00);
    EXPECT_EQ(FadeAlpha_ToHalf(0.0f), 0x0000);
    EXPECT_EQ(FadeAlpha_ToHalf(1.0f / 3.0f), 0x3555) << "truncated, not rounded up to 0x3556";
    goSoldier* s = Soldier("Guard");
    goGameObject* child = Make("Sword");
    goGameObject* locked = Make("Shield");
    goGameObject_AddClient(s->gameObject, child);
    goGameObject_AddClient(s->gameObject, locked);
    locked->flags |= kGoFlagAlphaLocked;
    locked->factors[0] = 0x1234;
    // Each index keeps its own factor and the alpha is their product: 0.5 * 0.5 = 0.25, written as
    // 0x3400.
    s->SetFadeFactor(0.5f, 1);
    s->SetFadeFactor(0.5f, 2);
    EXPECT_EQ(s->gameObject->factors[0], 0x3400);
    EXPECT_EQ(child->factors[0], 0x3400);
    EXPECT_EQ(locked->factors[0], 0x1234) << "a locked child keeps its alpha";
    EXPECT_EQ(s->GetFadeFactor(2), 0.5f);
    EXPECT_EQ(s->GetFadeAlpha(), 0.25f);
    s->gameObject->flags |= kGoFlagAlphaLocked;
    // The product is now 1 * 0.5 = 0.5, or 0x3800. The lock holds for one object's own alpha and
    // doesn't stop the walk to its children.
    s->SetFadeFactor(1.0f, 1);
    EXPECT_EQ(s->gameObject->factors[0], 0x3400) << "the locked object keeps its alpha";
    EXPECT_EQ(child->factors[0], 0x3800) << "while its unlocked child changes";
    goGameObject_RemoveClient(s->gameObject, child);
    goGameObject_RemoveClient(s->gameObject, locked);
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureFadeTest, TheThrowablesFadeTakesTheObjectAndEveryAttachmentsObject) {
    Pools({"attachment::tSet"}, 2);
    goSoldier* s = Soldier("Guard");
    s->SetFadeForThrowables(0.5f); // no attachment system: the object alone
    EXPECT_EQ(s->gameObject->factors[0], 0x3800);
    attachment::AttachmentSystem system(s);
    // The system is a local, so the soldier's pointer to it has to be cleared before either of
    // them goes away.
    s->attachmentSystem = &system;
    goGameObject* axe = Make("Axe");
    goGameObject* bow = Make("Bow");
    bow->flags |= kGoFlagAlphaLocked;
    bow->factors[0] = 0x1234;
    gotest::SetDefs defs;
    const dc::tAttachments* set =
        defs.Make({{.name = "Axe", .type = 1}, {.name = "Bow", .type = 1}, {.name = "Hand"}});
    {
        Current current(wad);
        ASSERT_NE(gotest::AddHandMadeList(&system, set, {axe, bow, nullptr}, nullptr), nullptr)
            << "an attachment without an object is passed over";
    }
    s->SetFadeForThrowables(0.25f);
    EXPECT_EQ(s->gameObject->factors[0], 0x3400);
    EXPECT_EQ(axe->factors[0], 0x3400);
    EXPECT_EQ(bow->factors[0], 0x1234) << "a locked alpha stays";
    {
        Current current(wad);
        // The attachments are destroyed while the soldier still points at the system; the pointer
        // is cleared only afterwards.
        system.DestroyAttachments(false);
    }
    s->attachmentSystem = nullptr;
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureFadeTest, ThePlayersDeathKeepsItsAnimationClients) {
    for (const bool isPlayer : {true, false}) {
        SCOPED_TRACE(isPlayer ? "player" : "AI");
        goSoldier* s = Soldier("Guard");
        goPlayer player;
        if (isPlayer) player.Possess(s);
        // All default client types are turned on first, so a bit missing from the mask below was
        // cleared by the death call.
        goGameObject_EnableDefaultClientTypes(s->gameObject, true);
        goSoldier_DisableClientsForDeath(s);
        // Bit n of the mask stands for client type n.
        const uint32_t mask = goGameObject_EnabledMask(s->gameObject);
        EXPECT_EQ((mask >> 2) & 1u, isPlayer ? 1u : 0u) << "animation, type 2";
        EXPECT_EQ((mask >> 7) & 1u, 0u) << "camera, type 7";
        EXPECT_EQ((mask >> 4) & 1u, 0u) << "collision, type 4";
        // Back again: animation only with state bit 0.
        s->gameObject->state |= 1u;
        s->EnableClientsAfterDeath(true);
        const uint32_t after = goGameObject_EnabledMask(s->gameObject);
        EXPECT_EQ((after >> 2) & 1u, 1u);
        EXPECT_EQ((after >> 7) & 1u, 1u);
        EXPECT_EQ((after >> 4) & 1u, 1u);
        s->DisableModels();
        s->DisableAnimationClients();
        EXPECT_EQ(goGameObject_EnabledMask(s->gameObject) & ((1u << 12) | (1u << 2)), 0u);
        s->EnableModels();
        s->EnableAnimationClients();
        EXPECT_EQ(goGameObject_EnabledMask(s->gameObject) & ((1u << 12) | (1u << 2)), (1u << 12) | (1u << 2));
        // The player is a local of this pass of the loop. The links are cut on both sides, so
        // neither is left pointing at the other when the soldier is destroyed.
        if (isPlayer) player.creature = nullptr;
        s->SetController(nullptr);
        goBody_Destroy(s, kGoDestroyInPlace);
    }
}

TEST_F(CreatureFadeTest, TheHoldLastsTwoCountsAfterTheLastCall) {
    // Static because the hook captures nothing, and cleared because a static keeps its contents if
    // the test is run again in the same process.
    static std::vector<int> holds;
    holds.clear();
    CreatureFadeHooks hooks{};
    hooks.setModelHold = [](goGameObject*, uint8_t hold) { holds.push_back(hold); };
    CreatureFade_InstallHooks(&hooks);
    goSoldier* s = Soldier("Guard");
    // The counter goes 2, 1, back to 2 with the second call, then 1 and 0. The hook hears 1 when
    // the hold starts and 0 when the counter reaches 0; renewing the hold and counting down at 0
    // are both silent.
    s->HoldClientsForTwoFrames();
    s->CountDownHold();
    s->HoldClientsForTwoFrames(); // again while it runs: back to 2, no second set
    EXPECT_EQ(s->hideCounter, 2u);
    s->CountDownHold();
    EXPECT_EQ(holds, (std::vector<int>{1}));
    s->CountDownHold();
    EXPECT_EQ(holds, (std::vector<int>{1, 0}));
    s->CountDownHold();
    EXPECT_EQ(holds.size(), 2u);
    goBody_Destroy(s, kGoDestroyInPlace);
}

} // namespace
