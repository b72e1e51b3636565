/*
 * Checks how the player uses the world, offers a creature's interaction, fills the prompt slots
 * and reports changes to the HUD. The fixture installs doubles for the neighbouring systems: their
 * answers come from the static World, and what they are told is noted in Seen as lines of text. A
 * test sets World and the use button, calls one player method, and compares either the noted
 * lines, in order, or the slot and request it left behind. Both records pile up within a test, so
 * the calls are cleared before a step whose lines are counted afresh.
 */
#include "gameobjects/player/player_interaction.h"

#include "gameobjects/player/tests/player_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace playertest;

constexpr uint64_t kStaticPrompt = StringHash64NoCase("PB_R1BtnStatic");

/// What the player's neighbours answer in these tests.
struct World {
    int32_t inputMode = kGameplayInputMode;
    bool rage = false;
    bool useInProgress = false;
    bool zonePrompt = false;
    goSoldier* target = nullptr;
    Vec4 searchChest = Vec4_Zero(), searchFacing = Vec4_Zero();
    int32_t specialState = 0;
    int32_t syncIndex = 0;
    CreatureInteractionDescriptor descriptor{0, "PB_Grab", 'x'};
    // With -1 the HUD tests see no pickup line; the one test that wants a count sets it.
    int32_t slotCount = -1;
    float displayTime = 4.0f;
    bool settled = true;
    static World& Get() {
        static World w;
        return w;
    }
};

class PlayerInteractionTest : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        // World is static, so without this a test would start with the answers of the one before.
        World::Get() = World{};
        PlayerInteractionServices s{};
        s.inputMode = [] { return World::Get().inputMode; };
        s.rageJustPressed = [] { return World::Get().rage; };
        s.useInProgress = [](goSoldier*) { return World::Get().useInProgress; };
        s.useWorldHook = [] { Seen::Note("OnUseWorld"); };
        s.useZonePromptShown = [] { return World::Get().zonePrompt; };
        s.clearUseZonePrompt = [] { Seen::Note("zone prompt cleared"); };
        s.moveTarget = [](goSoldier*) { return World::Get().target; };
        s.specialState = [](goSoldier*) { return World::Get().specialState; };
        s.hasHandleSystem = [](goSoldier*) { return true; };
        // Keeps the chest and facing it was given for the search test, and checks that the caller
        // has preset the value to 0.5. The entry 9 it hands back turns up again as "start 9" when
        // the move begins.
        s.findSyncInteraction = [](goSoldier**, const Vec4& chest, const Vec4& facing, float* value,
                                   uint16_t* entry) {
            World::Get().searchChest = chest;
            World::Get().searchFacing = facing;
            EXPECT_FLOAT_EQ(*value, 0.5f);
            *entry = 9;
            return World::Get().syncIndex;
        };
        s.descriptor = [](goSoldier*, CreatureInteractionDescriptor* out) {
            *out = World::Get().descriptor;
            return true;
        };
        s.markPromptTarget = [](goSoldier*, int32_t index) { Seen::Note("target " + std::to_string(index)); };
        s.syncRequest = [](goSoldier* actor, goSoldier*) {
            Seen::Note(std::string("sync ") + actor->gameObject->GetName());
            return true;
        };
        s.startSyncMove = [](goSoldier*, goSoldier*, uint16_t entry) {
            Seen::Note("start " + std::to_string(entry));
        };
        s.useFoundEntry = [](goSoldier*) { return true; };
        s.setActivePrompt = [](uint64_t value, uint8_t style) {
            Seen::Note("active " + std::to_string(value) + " " + std::to_string(style));
        };
        s.slotCount = [](goPlayer*, int32_t* base) {
            *base = 1;
            return World::Get().slotCount;
        };
        s.healthDisplayTime = [] { return World::Get().displayTime; };
        s.movesSettled = [](goSoldier*) { return World::Get().settled; };
        PlayerInteraction_Install(&s);
        // The maximum of 200 leaves room for the 99.5, 100 and 150 that the use cases write
        // straight into the record.
        blood.Name = StringHash64NoCase("Blood");
        blood.Max.Base = 200.0f;
        hero->meterRecords[1].Init(hero, &blood);
        guard = Soldier("Guard");
        guard->collisionMode = 1;
    }
    void TearDown() override {
        PlayerInteraction_Install(nullptr);
        PlayerWorld::TearDown();
    }
    // Changes the interact bit alone and leaves the other buttons as they are. The press stays
    // down until it is taken back, so it counts for several updates in a row.
    void PressUse(bool on) {
        goMoveInput* input = hero->GetMoveState();
        input->buttons = on ? input->buttons | kMoveButtonInteract : input->buttons & ~kMoveButtonInteract;
    }
    std::vector<std::string> Ui() const {
        std::vector<std::string> out;
        // A line is kept if "ui " stands at its very start; rfind with position 0 looks nowhere
        // else.
        for (const std::string& c : Seen::Get().calls)
            if (c.rfind("ui ", 0) == 0) out.push_back(c);
        return out;
    }

    dc::tMeterBase blood{};
    goSoldier* guard = nullptr;
};

TEST_F(PlayerInteractionTest, UseWorldNeedsTheUseFlagAndNoRagePressWithFullBlood) {
    struct Case {
        const char* what;
        bool press, inProgress, rage;
        float blood;
        int32_t mode;
        bool used;
    };
    // The rage rows close in on the limit: 100 blocks the use, 99.5 lets it through, and 150
    // blocks nothing when the input mode is 0.
    const Case cases[] = {
        {"a plain use", true, false, false, 0.0f, 1, true},
        {"no use flag", false, false, false, 0.0f, 1, false},
        {"a use already in progress", true, true, false, 0.0f, 1, false},
        {"rage with exactly 100 blood", true, false, true, 100.0f, 1, false},
        {"rage with less blood", true, false, true, 99.5f, 1, true},
        {"rage outside the gameplay input mode", true, false, true, 150.0f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen::Get().calls.clear();
        PressUse(c.press);
        World::Get().useInProgress = c.inProgress;
        World::Get().rage = c.rage;
        World::Get().inputMode = c.mode;
        hero->meterRecords[1].value = c.blood;
        EXPECT_EQ(player->UseWorld(), c.used);
        EXPECT_EQ(Seen::Get().Count("level 10077"), c.used ? 1 : 0);
        EXPECT_EQ(Seen::Get().Count("OnUseWorld"), c.used ? 1 : 0);
        // Compared only where the press and the progress allow a use, so the rage rule alone
        // decides the expected answer.
        if (c.press && !c.inProgress) EXPECT_EQ(goPlayer_CanUseWorld(hero), c.used);
    }
    // Without a creature there is nothing to forbid the use, and the answer is true.
    EXPECT_TRUE(goPlayer_CanUseWorld(nullptr));
    // A shown use-zone prompt is taken down by the use.
    World::Get() = World{};
    // The fresh World also drops the rage press and the input mode left by the last case, so the
    // use goes through on the press alone.
    World::Get().zonePrompt = true;
    PressUse(true);
    player->promptState[2] = 1;
    EXPECT_TRUE(player->UseWorld());
    EXPECT_EQ(Seen::Get().Count("zone prompt cleared"), 1);
    EXPECT_EQ(player->promptState[2], 0);
}

TEST_F(PlayerInteractionTest, ACreatureOffersItsInteractionOnlyWhenItAndTheModeAllowIt) {
    World::Get().target = guard;
    struct Case {
        const char* what;
        int32_t collisionMode, specialState;
        uint32_t flags;
        bool alternate, offered;
    };
    const Case cases[] = {
        {"an offer", 1, 0, 0, false, true},
        {"the target in collision mode 3", 3, 0, 0, false, false},
        {"the target in special state 12", 1, 12, 0, false, false},
        {"an alternate-mode descriptor outside it", 2, 0, kInteractAlternateMode, false, false},
        {"an alternate-mode descriptor in it", 2, 0, kInteractAlternateMode, true, true},
        {"a plain descriptor in alternate mode", 1, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guard->collisionMode = c.collisionMode;
        World::Get().specialState = c.specialState;
        // The named-prompt flag is added to every row, so an accepted offer shows "PB_Grab"
        // instead of a prompt without a name.
        World::Get().descriptor.flags = c.flags | kInteractNamedPrompt;
        // Raised beforehand, so a refused offer has to write the 0 that is expected.
        player->promptState[0] = 1;
        PromptRequest request;
        player->OfferCreatureInteraction(&request, c.alternate);
        EXPECT_EQ(request.visible, c.offered ? 1 : 0);
        EXPECT_EQ(player->promptState[0], c.offered ? 1 : 0);
        if (c.offered) {
            EXPECT_STREQ(request.name, "PB_Grab");
            EXPECT_EQ(request.button, 'x');
            EXPECT_EQ(request.named, 1) << "no use pressed: the prompt shows with its name";
        }
    }
    // With the use available the interaction starts at once: kind 51 for each side, then the
    // synchronised move with the found entry.
    guard->collisionMode = 1;
    // Takes the named-prompt flag away again, so that the press can start the interaction.
    World::Get().descriptor.flags = 0;
    Seen::Get().calls.clear();
    PressUse(true);
    PromptRequest request;
    player->OfferCreatureInteraction(&request, false);
    // The target is marked first, both sides are asked, the guard before the hero, and the move
    // starts last with the entry from the search.
    EXPECT_EQ(Seen::Get().calls,
              (std::vector<std::string>{"target 0", "sync Guard", "sync Hero", "start 9"}));
}

TEST_F(PlayerInteractionTest, TheSyncSearchStartsFromTheHerosOwnChestAndFacing) {
    // The hero's body stands turned a quarter to the right at (5, 0, 2), its object left at the
    // origin: the search must use the body.
    hero->localTransform = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
                                          Vec4_Set(5, 0, 2, 1));
    World::Get().target = guard;
    PromptRequest request;
    player->OfferCreatureInteraction(&request, false);
    // The chest is the body's position raised by half the capsule, here (5, half, 2). The body's
    // third row is (1, 0, 0), so its negation faces -x; the untouched object at the origin would
    // give an x of 0 for the chest.
    const float half = 0.5f * hero->GetCapsuleHeight();
    const Vec4 chest = World::Get().searchChest, facing = World::Get().searchFacing;
    EXPECT_FLOAT_EQ(Vec4_GetX(chest), 5.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(chest), half);
    EXPECT_FLOAT_EQ(Vec4_GetZ(chest), 2.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(facing), -1.0f) << "the facing is the negated z axis";
    EXPECT_FLOAT_EQ(Vec4_GetZ(facing), 0.0f);
}

TEST_F(PlayerInteractionTest, PromptSlotsAnswerByTheirLowestAndShowTheirHighest) {
    // The higher slot is filled first, so the button changing from 'b' to 'a' shows that slot 2
    // wins by its index and not by its age.
    player->SetPromptSlot(5, 55, 1, 2, 'b');
    EXPECT_EQ(player->GetFirstPromptButton(), 'b');
    player->SetPromptSlot(2, 22, 1, 0, 'a');
    EXPECT_EQ(player->GetFirstPromptButton(), 'a');
    player->ShowTopPrompt();
    player->ClearPromptSlots();
    EXPECT_EQ(player->GetFirstPromptButton(), ' ');
    player->ShowTopPrompt();
    // Slot 5 is shown with its style 2 although slot 2 answers for the button; once the slots are
    // cleared, a zero value and style take the prompt down.
    EXPECT_EQ(Seen::Get().calls, (std::vector<std::string>{"active 55 2", "active 0 0"}));
}

TEST_F(PlayerInteractionTest, TheDriverFillsSlotZeroFromTheChoosers) {
    // The timed use prompt needs its timer strictly above the row's delay (3 s).
    player->SetUsePromptMode(true);
    // 3.0 has an exact float form, so this sits right on the limit and must not show the prompt;
    // 3.1 is past it.
    player->usePromptTimer = 3.0f;
    player->UpdateInteractionPrompt();
    EXPECT_EQ(player->PromptSlotValue(0), 0u);
    player->usePromptTimer = 3.1f;
    player->UpdateInteractionPrompt();
    EXPECT_EQ(player->PromptSlotValue(0), kStaticPrompt);
    EXPECT_EQ(player->interactPromptShown, 1);
    // The timed prompt is switched off first, so that what fills slot 0 next is the creature's
    // offer.
    player->SetUsePromptMode(false);
    player->ClearIdle();

    // A creature's prompt shown without its name still fills the slot, with -1.
    World::Get().target = guard;
    player->UpdateInteractionPrompt();
    // The default descriptor carries no flags, hence no name: all 64 bits set mark a prompt that
    // is there but nameless, while 0 would mean an empty slot.
    EXPECT_EQ(player->PromptSlotValue(0), ~uint64_t{0});
    EXPECT_EQ(player->PromptSlotButton(0), 'x');

    // A cooldown of 2 holds the choice back for two calls.
    player->promptCooldown = 2;
    player->UpdateInteractionPrompt();
    player->UpdateInteractionPrompt();
    EXPECT_EQ(player->PromptSlotValue(0), 0u);
    player->UpdateInteractionPrompt();
    EXPECT_EQ(player->PromptSlotValue(0), ~uint64_t{0});

    // In collision modes 3 to 6 no creature prompt, but the use still runs.
    PressUse(true);
    // The guard is still the target and the press stays down, so the hero's mode alone accounts
    // for the empty slot, and the use is noted once in each mode.
    for (int32_t mode : {3, 4, 5, 6}) {
        SCOPED_TRACE(mode);
        hero->collisionMode = mode;
        Seen::Get().calls.clear();
        player->UpdateInteractionPrompt();
        EXPECT_EQ(player->PromptSlotValue(0), 0u);
        EXPECT_EQ(Seen::Get().Count("OnUseWorld"), 1);
    }
}

TEST_F(PlayerInteractionTest, TheHudHearsOfChangesOnly) {
    // Unchanged health sets the display timer once.
    player->UpdateHud();
    EXPECT_FLOAT_EQ(player->healthBarTimer, 4.0f);
    EXPECT_NE(player->savedState[goPlayer::kControlOptionsByte] & 1, 0);
    // Zeroed by hand, so a timer that is set again during the five updates would show.
    player->healthBarTimer = 0.0f;
    for (int i = 0; i < 5; ++i) player->UpdateHud();
    EXPECT_FLOAT_EQ(player->healthBarTimer, 0.0f);
    World::Get().settled = false; // an active move without bit 0 keeps it up
    player->UpdateHud();
    EXPECT_FLOAT_EQ(player->healthBarTimer, 4.0f);
    EXPECT_TRUE(Ui().empty()) << "all slots empty from the start: nothing to tell";

    // The highest slot's name, then none: each change once.
    player->SetPromptSlot(0, kStaticPrompt, 1, 0, ' ');
    player->UpdateHud();
    player->UpdateHud();
    player->SetPromptSlot(0, 0, 0, 0, ' ');
    player->UpdateHud();
    player->UpdateHud();
    const std::string lo = std::to_string(uint32_t(kStaticPrompt));
    // A change sends two lines, the old value and then the new one: 0 and the name when it
    // appears, the name and 0 when it goes. The second update after each change adds nothing. The
    // value is the low 32 bits of the hash.
    EXPECT_EQ(Ui(), (std::vector<std::string>{"ui 311 0", "ui 311 " + lo, "ui 311 " + lo, "ui 311 0"}));

    // Option 7 drops a name whose slot's style is 0, not one whose style is set.
    Seen::Get().calls.clear();
    Seen::Get().options[kGameOptionNoPromptNames] = 1;
    player->SetPromptSlot(4, 44, 1, 0, ' ');
    player->UpdateHud();
    EXPECT_TRUE(Ui().empty());
    // The value 44 is the same as before; the style going from 0 to 1 is what lets the name
    // through.
    player->SetPromptSlot(4, 44, 1, 1, ' ');
    player->UpdateHud();
    EXPECT_EQ(Ui(), (std::vector<std::string>{"ui 311 0", "ui 311 44"}));

    // The pickup count as 2 (count - base) + 1, on change only.
    Seen::Get().calls.clear();
    // With the base of 1 from the double this gives 2 × (3 - 1) + 1 = 5, and the second update
    // stays silent.
    World::Get().slotCount = 3;
    player->UpdateHud();
    player->UpdateHud();
    EXPECT_EQ(Ui(), (std::vector<std::string>{"ui 329 5"}));

    // Dead in use-prompt mode: nothing at all.
    Seen::Get().calls.clear();
    // Emptying the slot would normally send 44 and then 0, and the unsettled moves from above
    // would lift the timer to 4. Neither happens, which shows that the update stops before both.
    player->SetPromptSlot(4, 0, 0, 0, ' ');
    player->SetUsePromptMode(true);
    hero->deathState = 2;
    player->healthBarTimer = 0.0f;
    player->UpdateHud();
    EXPECT_TRUE(Ui().empty());
    EXPECT_FLOAT_EQ(player->healthBarTimer, 0.0f);
}

// A carrier whose controller answers as a vehicle's.
class Boat : public goCreatureController {
public:
    goVehicleController* AsVehicle() override { return reinterpret_cast<goVehicleController*>(this); }
};

TEST_F(PlayerInteractionTest, LeavingABoatSendsItsHealthOnceAsZero) {
    Boat brain;
    goSoldier* boat = Soldier("Boat", &brain);
    hero->SetCarrier(boat);
    player->UpdateHud();
    // Three updates and a refresh follow the hero's leaving, yet the zero for 353 is expected a
    // single time.
    hero->SetCarrier(nullptr);
    player->UpdateHud();
    player->UpdateHud();
    Hud_RequestRefresh();
    player->UpdateHud();
    EXPECT_EQ(Ui(), (std::vector<std::string>{"ui 353 100", "ui 353 0", "ui 354 0"}));
}

} // namespace
