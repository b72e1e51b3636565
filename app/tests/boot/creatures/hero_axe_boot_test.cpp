// The hero's axe in the running game (the shared run "level", app/tests/sample_run.h). The player
// package holds the attachment set "ATT_Hero": one hand holding a "goHeroAxe" object from the
// package's pool, sheathed on the "Spine" joint ("AttachMode_AxeSheathed"), with the mode
// "AttachMode_AxeEquipped" (flag 0x2000) on "PropHandle". The check pushes it on the hero's
// attachment system and watches the frame's attachment pass build it; then, as a script swapping
// the hero's sets would, it pops "ATT_Hero" and pushes "ATT_HeroAxeEquipped" (the same axe held in
// the right hand, equipped from the start): the sheathed hand answers three frames, the fourth
// builds the equipped one, which takes the axe to the hand joint and names the hero's weapon.
// Last the enemy: a "CRT_Sentinel" made on the level's "goSentinelBody" (a pooled body with a
// box collision record and the prop's script) placed beside the hero; a weapon ray from the hand
// joint strikes it, and the strike's three hooks go to the owner's, the target's and the weapon's
// scripts: only the sentinel has one ("OnHitByWeapon" in level.prop); the hero and its axe have
// none in the sample, so their hooks find nothing to run. The hero keeps the equipped set to the
// end: the check does not take the axe out of the hand, the game's own ends do.
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_motion_params.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/weapons/hand.h"
#include "gameplay/weapons/weapon_hits.h"
#include "lua/api/ai/lua_ai.h"
#include "resources/wad_lookup.h"
#include "save/enemy_save_ai.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace hero_axe_boot {
namespace {

constexpr int kTurn = 27;
constexpr uint32_t kUpdatesAllowed = 30; // a build that has not come by then will not
constexpr uint32_t kFramesOfTheTurn = 300;

struct HeroAxeRun {
    bool hero;          // the live player's creature, with its attachment system
    bool pushed;        // "ATT_Hero" found in the hero's package and pushed
    int32_t firstBuild; // the attachment pass that built it (1: the first after the push)
    bool sheathedHand;  // one hand, holding an axe object
    bool axeFromPool;   // the object is a "goHeroAxe"
    int32_t backJoint;  // "Spine" in the hero's skeleton
    int32_t sheathedOn; // the joint the axe hangs on (-2: not on a joint of the hero)
    bool sheathedReady; // the sheathed mode holds 0x2000
    uint64_t weaponSheathed;
    bool swapped;                 // "ATT_Hero" popped and "ATT_HeroAxeEquipped" pushed
    int32_t hiddenWhileAnswering; // readiness passes that saw the sheathed hand marked
    int32_t secondBuild;          // the pass after the swap that built the equipped set
    bool equippedHand;
    bool sameAxe;      // the pool's one axe, handed on
    int32_t handJoint; // "PropHandle"
    int32_t equippedOn;
    bool equippedReady;
    uint64_t weaponEquipped;
    bool enemy;       // the sentinel's creature on the body, under its AI
    bool struck;      // the weapon ray from the hand hit something
    bool struckEnemy; // and it was the sentinel's body
    float fraction;
    bool ownerHook, targetHook, weaponHook; // the three hooks ran
    int32_t hitLines;                       // "OnHitByWeapon" lines of the target's script
    char hitLine[64];
    bool done;
};
HeroAxeRun g_run{};
goSoldier* g_hero = nullptr;
attachment::AttachmentSystem* g_system = nullptr;
goGameObject* g_axe = nullptr;
uint32_t g_updates = 0;
int g_phase = 0; // 0 start, 1 first build, 2 the swap's build
bool g_finished = false;
goGameObject* g_body = nullptr;
bhvrClient* g_client = nullptr;
Mat44 g_bodyLocal = Mat44_Identity();
tb::DebugSink g_previous = nullptr;
constexpr uint32_t kFramesBeforeTheStrike = 5;

// Only the lines of this part's own strike: later turns strike other targets with the prop's script.
void Watch(const char* text) {
    if (const char* line = g_finished ? nullptr : std::strstr(text, "Zez100_Uzazi: OnHitByWeapon")) {
        ++g_run.hitLines;
        std::snprintf(g_run.hitLine, sizeof g_run.hitLine, "%s", line);
    }
    if (g_previous != nullptr) g_previous(text);
}

attachment::tHand* OnlyHand() {
    attachment::tHand* found = nullptr;
    int32_t count = 0;
    g_system->ForEach(0, [&](attachment::tAttachment* a) {
        ++count;
        if (a->kind == attachment::eKind::kHand) found = dynamic_cast<attachment::tHand*>(a);
    });
    return count == 1 ? found : nullptr;
}

int32_t JointOf(const char* name) {
    const anmSkeleton* skeleton = g_hero->gameObject != nullptr ? g_hero->gameObject->skeleton : nullptr;
    return skeleton != nullptr ? anmSkeleton_FindJointByHash(skeleton, StringHash64NoCase(name)) : -1;
}

/// The hero's joint the object hangs on; -2 when it hangs elsewhere.
int32_t HangsOn(const goGameObject* object) {
    const goTransformNode& node = object->transform.node;
    if (node.kind != kTransformParentObject || node.parent != g_hero->gameObject) return -2;
    return node.joint;
}

void Start() {
    g_hero = g_player != nullptr ? g_player->creature : nullptr;
    g_system = attachment::AttachmentSystem_Of(g_hero);
    g_run.hero = g_system != nullptr && g_hero->gameObject != nullptr;
    if (!g_run.hero) {
        g_run.done = true;
        return;
    }
    g_run.backJoint = JointOf("Spine");
    g_run.handJoint = JointOf("PropHandle");
    g_run.pushed = g_system->PushAttachmentSetByName("ATT_Hero", 100);
    if (!g_run.pushed) g_run.done = true;
    g_phase = 1;
    g_updates = 0;
}

void SeeFirstBuild() {
    g_run.firstBuild = static_cast<int32_t>(g_updates);
    attachment::tHand* hand = OnlyHand();
    g_run.sheathedHand = hand != nullptr && hand->object != nullptr;
    if (!g_run.sheathedHand) {
        g_run.done = true;
        return;
    }
    g_axe = hand->object;
    if (wadContext* heroPackage = WadStream_PlayerContext()) {
        goPackageScope scope(heroPackage);
        g_run.axeFromPool = g_axe->parameters == wadLookupByName("goHeroAxe");
    }
    g_run.sheathedOn = HangsOn(g_axe);
    g_run.sheathedReady = hand->IsHeldReady();
    g_run.weaponSheathed = g_hero->currentWeaponId;
    // What a script swapping the sets does.
    g_run.swapped = g_system->PopAttachmentSetByName("ATT_Hero") &&
                    g_system->PushAttachmentSetByName("ATT_HeroAxeEquipped", 100);
    if (!g_run.swapped) {
        g_run.done = true;
        return;
    }
    g_phase = 2;
    g_updates = 0;
}

void SeeSecondBuild() {
    g_run.secondBuild = static_cast<int32_t>(g_updates);
    attachment::tHand* hand = OnlyHand();
    g_run.equippedHand = hand != nullptr && hand->object != nullptr;
    if (g_run.equippedHand) {
        g_run.sameAxe = hand->object == g_axe;
        g_run.equippedOn = HangsOn(hand->object);
        g_run.equippedReady = hand->IsHeldReady();
    }
    g_run.weaponEquipped = g_hero->currentWeaponId;
    if (!g_run.equippedHand) {
        g_run.done = true;
        return;
    }
    // The enemy beside the hand, its body placed before it is activated.
    wadContext* level = apptest::SampleLevel();
    const goSpawnPool* pool = level != nullptr ? goSpawnPool_FindByName("goSentinelBody", level) : nullptr;
    const PooledListNode* node =
        pool != nullptr && pool->objects != nullptr ? PooledList::First(pool->objects) : nullptr;
    g_body = node != nullptr && node != pool->objects ? static_cast<goGameObject*>(node->value) : nullptr;
    svrContextBase* behaviours = level != nullptr ? bhvrServer_PackageContext(level) : nullptr;
    if (g_body == nullptr || behaviours == nullptr) {
        g_run.done = true;
        return;
    }
    const Vec4 at = hand->GetHandJointPosition();
    g_bodyLocal = g_body->transform.local;
    g_body->transform.local.r[3] = Vec4_Set(Vec4_GetX(at) + 2.5f, Vec4_GetY(at), Vec4_GetZ(at), 1.0f);
    TransformGeneration_Advance();
    g_body->transform.node.MarkChanged();
    EnemySaveRecord spawn;
    EnemySaveRecord_Init(&spawn);
    spawn.state.templateHash = StringHash64NoCase("CRT_Sentinel");
    EnemySaveAIFields fields;
    fields.health = 80;
    for (uint32_t& word : fields.pickupWords) word = kPickupSlotEmpty;
    EnemySaveRecord_PutAI(&spawn, fields);
    {
        svrImmediateScope immediate;
        if (svrServerBase* server = svrGetServer(g_body->ServerId())) (void)server->Activate(g_body);
    }
    {
        goPackageScope scope(level);
        g_client = bhvrContext_CreateNamedClient(behaviours, "Enemy1", &spawn, g_body);
    }
    if (g_client != nullptr) (void)bhvrServer_Get()->Activate(g_client);
    goAI* ai = goGameObject_GetAIController(g_body);
    g_run.enemy = ai != nullptr && ai->creature != nullptr && ai->creature->gameObject == g_body;
    if (!g_run.enemy) {
        g_run.done = true;
        return;
    }
    // Beside the start pad nothing holds the body up, and the frame's motion takes its object down
    // with its creature: the level script's "lampMotion" (no gravity) keeps it where the ray aims.
    dc::tMotionParams still;
    if (apptest::LevelMotionParams(&still, "lampMotion") && LuaAIServices_Get().setMotionOverrides != nullptr)
        LuaAIServices_Get().setMotionOverrides(ai->creature, still);
    g_phase = 3;
    g_updates = 0;
}

void Strike() {
    attachment::tHand* hand = OnlyHand();
    if (hand == nullptr || hand->object == nullptr) {
        g_run.done = true;
        return;
    }
    const Vec4 from = hand->GetHandJointPosition();
    Mat44 body = Mat44_Identity();
    g_body->transform.GetWorldMatrix(&body);
    WeaponRayHit hit{};
    g_run.struck = WeaponRayCast(from, body.r[3], g_hero, hand->object, true, &hit, nullptr);
    g_run.struckEnemy = g_run.struck && hit.object == GameObjectId_Of(g_body);
    g_run.fraction = hit.fraction;
    if (g_run.struckEnemy) {
        goGameObject* target = g_body; // the id the ray reported
        const WeaponStrike strike{0, 0};
        const WeaponHitFacts facts = WeaponHit_Gather(target, &strike, 0, nullptr, 0);
        g_run.ownerHook = SendOnWeaponHitGameObject(hand->object, g_hero->gameObject, target, facts);
        g_run.targetHook = SendOnHitByWeapon(hand->object, g_hero->gameObject, target, nullptr);
        g_run.weaponHook = SendOnHitGameObject(hand->object, g_hero->gameObject, target, facts);
    }
    g_run.done = true;
}

void End();

// Right after the creature pass, so each call follows one attachment update.
void Observe(const char* list, const char* step) {
    if (g_finished || std::strcmp(list, "frame") != 0 || std::strcmp(step, "ScriptsCameraBeams") != 0 ||
        apptest::WaitingForTheLevel())
        return;
    if (g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) {
        End();
        return;
    }
    if (g_phase == 0) {
        Start();
        return;
    }
    ++g_updates;
    const bool built = (g_system->flags & attachment::kAttachmentSystemBuilt) != 0;
    if (g_phase == 2 && !built) {
        attachment::tHand* hand = OnlyHand();
        if (hand != nullptr && (hand->tAttachment::flags & attachment::kHandMarkedForRemoval) != 0)
            ++g_run.hiddenWhileAnswering;
    }
    if (g_phase == 3) {
        if (g_updates >= kFramesBeforeTheStrike) Strike();
        return;
    }
    if (built && g_phase == 1)
        SeeFirstBuild();
    else if (built && g_phase == 2)
        SeeSecondBuild();
    else if (g_updates >= kUpdatesAllowed)
        g_run.done = true;
}

void End() {
    // The enemy's client ends its controller and creature; the body goes back where it was.
    apptest::EndBehaviourClient(g_client);
    if (g_body != nullptr) {
        {
            svrImmediateScope immediate;
            if (svrServerBase* server = svrGetServer(g_body->ServerId())) (void)server->Deactivate(g_body);
        }
        g_body->transform.local = g_bodyLocal;
        TransformGeneration_Advance();
        g_body->transform.node.MarkChanged();
    }
    g_body = nullptr;
    // The hero keeps its axe in hand: the soldier's end, or a teardown of the axe's package
    // before it, takes the hand away.
    g_hero = nullptr;
    g_system = nullptr;
    g_axe = nullptr;
    g_finished = true;
}

const bool kJoined = apptest::JoinSampleRun({"level", "hero-axe", kTurn,
                                             [] {
                                                 g_run = HeroAxeRun{};
                                                 g_phase = 0;
                                                 g_updates = 0;
                                                 g_finished = false;
                                                 g_previous = tb::SetDebugSink(&Watch);
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 tb::SetDebugSink(g_previous);
                                                 record.Put("heroaxe.run", g_run);
                                             }});

TEST(HeroAxeBoot, TheHerosAxeIsBuiltOnItsBackGoesToTheHandWithASetSwapAndStrikesTheEnemy) {
    WYRM_SAMPLE_RUN(record, "level");
    const HeroAxeRun run = record.Get<HeroAxeRun>("heroaxe.run");
    ASSERT_TRUE(run.hero) << "the live player's creature with its attachment system";
    ASSERT_TRUE(run.pushed) << "\"ATT_Hero\" among the player package's type-818 records";
    ASSERT_GE(run.backJoint, 0);
    ASSERT_GE(run.handJoint, 0);
    // Nothing held yet: no attachment to answer. An idle system is ready every other pass (ready,
    // then a build of nothing), and a push clears only the built bit: the first or second builds.
    EXPECT_GE(run.firstBuild, 1);
    EXPECT_LE(run.firstBuild, 2);
    ASSERT_TRUE(run.sheathedHand) << "one hand holding its object";
    EXPECT_TRUE(run.axeFromPool);
    EXPECT_EQ(run.sheathedOn, run.backJoint) << "sheathed on the back";
    EXPECT_FALSE(run.sheathedReady);
    EXPECT_EQ(run.weaponSheathed, kCreatureBareWeaponId);

    ASSERT_TRUE(run.swapped);
    // Three passes of answers (the sheathed hand hidden, marked to go), the build on the fourth.
    EXPECT_EQ(run.secondBuild, 4);
    EXPECT_EQ(run.hiddenWhileAnswering, 3);
    ASSERT_TRUE(run.equippedHand);
    EXPECT_TRUE(run.sameAxe) << "the pool's one axe goes from the old hand to the new";
    EXPECT_EQ(run.equippedOn, run.handJoint) << "equipped in the hand";
    EXPECT_TRUE(run.equippedReady) << "the equipped mode's 0x2000";
    EXPECT_EQ(run.weaponEquipped, StringHash64NoCase("Axe")) << "the hand's WeaponName is the hero's weapon";

    ASSERT_TRUE(run.enemy) << "\"CRT_Sentinel\" made on the pooled body under its AI";
    ASSERT_TRUE(run.struck) << "the weapon ray from the hand";
    EXPECT_TRUE(run.struckEnemy) << "hit the sentinel's body";
    EXPECT_GT(run.fraction, 0.0f);
    EXPECT_LT(run.fraction, 1.0f) << "its near face, short of its centre";
    EXPECT_TRUE(run.targetHook) << "the sentinel's script has \"OnHitByWeapon\": ";
    EXPECT_EQ(run.hitLines, 1);
    // Given the weapon and the owner: the hand named the pooled axe as it took it over.
    EXPECT_STREQ(run.hitLine, "Zez100_Uzazi: OnHitByWeapon true true\n");
    // The hero and its axe carry no script in the sample: their hooks find nothing to run.
    EXPECT_FALSE(run.ownerHook);
    EXPECT_FALSE(run.weaponHook);
}

} // namespace
} // namespace hero_axe_boot
