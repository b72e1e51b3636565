// The agent action node's engine side on real soldiers: each soldier's own state, the player's
// soldier for the mirrored flag, the facing and the level event of its object, the branches'
// agent-state events reading the same record; the bank actions
// lending banks and sets at priority 0 and taking them back, switching to one bank, and leaving
// the stack alone for arguments that name nothing.
#include "app/services/creatures/agent_action_services.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/bank_stack_ops.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/object_seams.h"
#include "gameplay/movement/branches/branch_select.h"
#include "resources/wad_context.h"
#include "script/nodes/agent_action_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace soldier;

// What the level event hook keeps of a call: the event and its object. The three numeric arguments
// in between are dropped.
struct Posted {
    int32_t event;
    goGameObject* object;
};
// A global because the recording lambda captures nothing; SetUp empties it so that events from one
// test don't count in the next.
std::vector<Posted> g_posted;

// Puts the real agent action services over a test world with a small package of its own. SetUp
// saves the hook tables it changes and TearDown puts them back, so other tests in the same process
// see what they had before.
class AgentActionServicesTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        // Has to be set before the base SetUp runs, which builds the world's package. The records
        // are zero-filled blocks of the right size, which is enough because the tests compare the
        // assets by address and don't read their contents.
        s_extraRecords = [](tools::WadWriter& w) {
            w.DataPackage("PKG_AgentBanks",
                          {{"NAV_Lent", kBankAssetKind, tools::ByteVector(sizeof(dc::tNavBank), 0), {}, {}},
                           {"ATT_Cloak",
                            kAttachmentsAssetType,
                            tools::ByteVector(sizeof(dc::tAttachments), 0),
                            {},
                            {}}});
        };
        gotest::CreatureWorld::SetUp();
        // Cleared at once so that a later fixture doesn't get these records too.
        s_extraRecords = nullptr;
        Pools({"goSoldier"}, 2);
        saved_ = goObjectSeams_Installed();
        // Starts from a copy of the installed hooks and replaces one entry, so the rest of the
        // object code keeps the behaviour the world set up.
        goObjectSeamHooks hooks = saved_;
        hooks.postLevelEvent = [](int32_t event, uint32_t, uint32_t, uint32_t, goGameObject* object) {
            g_posted.push_back({event, object});
        };
        goObjectSeams_Install(&hooks);
        g_posted.clear();
        // Saved before the install on the next line, which puts its own agent-state test into this
        // table.
        savedTests_ = ms::BranchTests_Installed();
        AgentActionServices_Install();
        // These addresses are what the tests later expect to find in the bank stack and in the
        // active attachment list.
        lent_ = static_cast<const dc::tNavBank*>(Wad_FindAssetByName("NAV_Lent", wad, kBankAssetKind));
        cloak_ = static_cast<const dc::tAttachments*>(
            Wad_FindAssetByName("ATT_Cloak", wad, kAttachmentsAssetType));
        ASSERT_NE(lent_, nullptr);
        ASSERT_NE(cloak_, nullptr);
    }
    void TearDown() override {
        // The soldiers hold a raw pointer to the attachment system that the fixture owns. It is
        // cleared before the system is destroyed, so the world's teardown doesn't meet a dangling
        // pointer.
        for (goSoldier* s : {a_, b_})
            if (s != nullptr) s->attachmentSystem = nullptr;
        system_.reset();
        // The test's player is a local variable. If an assertion leaves the test early, this is
        // the line that drops the pointer to it.
        doubles().player = nullptr;
        AgentAction_Install(nullptr);
        ms::BranchTests_Install(&savedTests_);
        goObjectSeams_Install(&saved_);
        gotest::CreatureWorld::TearDown();
    }
    // Ties the soldier to the test package, so the bank and attachment names in an action can be
    // looked up there.
    goSoldier* Soldier(const char* name) {
        goSoldier* s = MakeSoldier(name);
        s->objectDataContext = wad;
        return s;
    }
    // The action stores the address of the hash, not its value, so the hash must outlive the
    // action. A null pointer stands for an action without a name.
    static dc::tActionAgent Action(uint8_t action, int32_t argInt, const uint64_t* hash) {
        dc::tActionAgent a{};
        a.Action = action;
        a.ArgInt = argInt;
        a.ArgData = const_cast<uint64_t*>(hash);
        return a;
    }
    // An index at or past the count means the bank is absent. That gives -1, which can't be
    // mistaken for the real priority 0 of a lent bank.
    int32_t PriorityOf(const goSoldier* s, const dc::tNavBank* bank) const {
        const uint32_t at = s->bankStack.banks.IndexOf(bank);
        return at < s->bankStack.banks.count ? s->bankStack.banks.PriorityAt(at) : -1;
    }
    goObjectSeamHooks saved_{};
    ms::BranchTestHooks savedTests_{};
    goSoldier* a_ = nullptr;
    goSoldier* b_ = nullptr;
    std::unique_ptr<attachment::AttachmentSystem> system_;
    const dc::tNavBank* lent_ = nullptr;
    const dc::tAttachments* cloak_ = nullptr;
};

TEST_F(AgentActionServicesTest, EachSoldierHasItsOwnStateAndThePlayerIsThePlayersSoldier) {
    Mat44 turned = Mat44_Identity(); // facing +x: its z axis points along -x
    turned.r[0] = Vec4_Set(0, 0, 1, 0);
    turned.r[2] = Vec4_Set(-1, 0, 0, 0);
    a_ = Soldier("GO_Agent");
    a_->localTransform = turned;
    b_ = Soldier("GO_Hero");
    const AgentActionHooks& h = AgentAction_Installed();
    ASSERT_NE(h.stateOf, nullptr);
    EXPECT_EQ(h.stateOf(a_), &a_->agentState);
    EXPECT_NE(h.stateOf(a_), h.stateOf(b_));
    EXPECT_EQ(h.player(), nullptr) << "no player";
    goPlayer player;
    player.creature = b_;
    doubles().player = &player;
    EXPECT_EQ(h.player(), b_);
    player.creature = nullptr; // the soldier is the world's to free, not the player's
    doubles().player = nullptr;

    float facing[3] = {};
    // Facing is the negated z row: (-1, 0, 0) in the matrix gives (1, 0, 0) here.
    h.facing(a_, facing);
    EXPECT_FLOAT_EQ(facing[0], 1.0f);
    EXPECT_FLOAT_EQ(facing[2], 0.0f);
    h.postEvent(a_, kAgentEventEnter);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].event, kAgentEventEnter);
    EXPECT_EQ(g_posted[0].object, a_->gameObject);

    // The branches' agent-state events see what the actions switched.
    SoldierAgentState_SetMovementState(&a_->agentState, kAS_Ground);
    // A second, different state is needed to tell the two queries apart: false reads the current
    // state, Falling, and true the one before it, Ground.
    SoldierAgentState_SetMovementState(&a_->agentState, kAS_Falling);
    const ms::BranchTestHooks& tests = ms::BranchTests_Installed();
    ASSERT_NE(tests.agentState, nullptr);
    EXPECT_EQ(tests.agentState(a_, false), kAS_Falling);
    EXPECT_EQ(tests.agentState(a_, true), kAS_Ground);
    EXPECT_EQ(tests.agentState(b_, false), 0);
    EXPECT_EQ(tests.agentState(nullptr, true), 0) << "branch tests run without a creature too";
}

TEST_F(AgentActionServicesTest, BankActionsLendTakeBackAndSwitchBanks) {
    a_ = Soldier("GO_Agent");
    const uint64_t lent = StringHash64NoCase("NAV_Lent");
    const uint64_t nowhere = StringHash64NoCase("NAV_Nowhere");
    // Static because the stack keeps the bank's address, and the soldier is torn down after the
    // test body has returned.
    static const dc::tNavBank own{};
    ASSERT_TRUE(a_->bankStack.Push(&own, 100));

    // The last argument chooses the direction: 0 applies the action and 1 undoes it.
    AgentAction_BankAction(a_, Action(kAA_PushNavBank, 0, &lent), 0);
    EXPECT_EQ(PriorityOf(a_, lent_), 0) << "lent ahead of the data's banks";
    EXPECT_EQ(a_->agentState.flags & kSoldierAgentFlagBanksChanged, 0u) << "ArgInt bit 0 clear";
    AgentAction_BankAction(a_, Action(kAA_PushNavBank, 1, &lent), 1);
    EXPECT_EQ(PriorityOf(a_, lent_), -1) << "the undo takes it back";
    EXPECT_NE(a_->agentState.flags & kSoldierAgentFlagBanksChanged, 0u);
    AgentAction_BankAction(a_, Action(kAA_PushNavBank, 0, &lent), 0);
    AgentAction_BankAction(a_, Action(kAA_PopNavBank, 0, &lent), 0);
    EXPECT_EQ(PriorityOf(a_, lent_), -1) << "a pop removes in the apply too";

    // Arguments that name nothing leave the stack as it is.
    for (const uint64_t* hash : {static_cast<const uint64_t*>(nullptr), &nowhere})
        for (uint8_t action : {kAA_PushNavBank, kAA_PopNavBank, kAA_PushAttachment, kAA_PopAttachment}) {
            // Two bad arguments times four actions gives eight calls, and the soldier's own bank
            // must remain the one entry after each.
            AgentAction_BankAction(a_, Action(action, 0, hash), 0);
            ASSERT_EQ(a_->bankStack.banks.count, 1u) << int(action);
        }

    // A switch replaces the stack instead of adding to it: the soldier's own bank goes, so the
    // count stays at 1.
    AgentAction_BankAction(a_, Action(kAA_SwitchNavBank, 0, &lent), 0);
    EXPECT_EQ(a_->bankStack.banks.count, 1u);
    EXPECT_EQ(PriorityOf(a_, lent_), 100) << "the one bank, at the default priority";
    // The undo empties the stack before it looks for the bank numbered by ArgInt, so a number the
    // soldier's data lacks leaves 0 entries and not the lent bank.
    AgentAction_BankAction(a_, Action(kAA_SwitchNavBank, 5, nullptr), 1);
    EXPECT_EQ(a_->bankStack.banks.count, 0u) << "back to the data's bank 5, which it lacks";
}

TEST_F(AgentActionServicesTest, AttachmentSetsArePushedAtPriorityZeroAndPopped) {
    a_ = Soldier("GO_Agent");
    system_ = std::make_unique<attachment::AttachmentSystem>(a_);
    a_->attachmentSystem = system_.get();
    const uint64_t cloak = StringHash64NoCase("ATT_Cloak");
    Current current(wad); // sets are found in the creature's package
    AgentAction_BankAction(a_, Action(kAA_PushAttachment, 0, &cloak), 0);
    ASSERT_EQ(system_->active.Count(), 1u);
    EXPECT_EQ(system_->active.FromEnd(0).item, cloak_);
    EXPECT_EQ(system_->active.FromEnd(0).priority, 0);
    AgentAction_BankAction(a_, Action(kAA_PushAttachment, 0, &cloak), 1);
    EXPECT_EQ(system_->active.Count(), 0u) << "the undo pops it";
    // Pushed again so that the pop below has something to remove.
    AgentAction_BankAction(a_, Action(kAA_PushAttachment, 0, &cloak), 0);
    AgentAction_BankAction(a_, Action(kAA_PopAttachment, 0, &cloak), 0);
    EXPECT_EQ(system_->active.Count(), 0u);
}

} // namespace
