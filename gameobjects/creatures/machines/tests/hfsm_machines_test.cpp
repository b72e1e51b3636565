// The code-written state machines: the five creators (names, sizes, name hashes, order, pools
// per heap), the player's chart (its states, the re-entrant enable during the spawn, a
// transition from an ancestor, exits on the way out) and the enemy's start chart (timers with a
// full table, the initial move, a failed child guard handled by the parent, self-posted events).
#include "gameobjects/creatures/machines/hfsm_machines.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_broadcast.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/creatures/machines/hfsm_pattern.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/server/evt_server.h"
#include "resources/wad_chunk.h"

#include <array>
#include <string>
#include <vector>

namespace {

using namespace gotest;
using SPlayer = HFSM_Player::hfsmPlayer::SPlayer;

std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}
int Count(const std::string& note) {
    return static_cast<int>(std::count(Notes().begin(), Notes().end(), note));
}

struct MachineWorldState {
    goSoldier* hero = nullptr;
    uint32_t medium[3] = {};
    const dc::tMove* spawned = nullptr;
    const dc::tMove* primary = nullptr;
    bool anyPrimary = false;
};
MachineWorldState g_world;

hfsmMachineSeamHooks Hooks() {
    hfsmMachineSeamHooks h{};
    h.playerSetup = [](goPlayer* player, bhvrHFSMClient*) {
        player->creature = g_world.hero;
        Notes().push_back("setup");
    };
    h.playerRespawn = [](goPlayer*) { Notes().push_back("respawn"); };
    h.playerUpdate = [](goPlayer*) { Notes().push_back("update"); };
    h.playerReset = [](goPlayer*) { Notes().push_back("reset"); };
    h.playerDeathTimes = [](goPlayer*) { Notes().push_back("death times"); };
    h.fullHealth = [] { Notes().push_back("full health"); };
    h.bodyParts = [](goSoldier*, bool on) { Notes().push_back(on ? "body on" : "body off"); };
    h.setHealth = [](goSoldier*, float health, bool) {
        Notes().push_back("health " + std::to_string(int(health)));
    };
    h.die = [](goSoldier*, int32_t, int32_t kind) { Notes().push_back("die " + std::to_string(kind)); };
    h.bladeLights = [](goSoldier*, float value) { Notes().push_back("blade " + std::to_string(value)); };
    h.mediumWords = [](goSoldier*) { return g_world.medium; };
    h.stopMoves = [](goSoldier*) { Notes().push_back("stop moves"); };
    h.markerCallback = [](goGameObject*, int32_t argument) {
        Notes().push_back("markers " + std::to_string(argument));
    };
    h.markerFlag = [](goGameObject*) { Notes().push_back("marker flag"); };
    h.aiMain = [](goAI*) { Notes().push_back("ai main"); };
    h.aiPost = [](goAI*) { Notes().push_back("ai post"); };
    h.aiSpawn = [](goAI*, bhvrHFSMClient*) { return g_world.spawned; };
    h.primaryMove = [](goSoldier*, bool* any) {
        *any = g_world.anyPrimary;
        return g_world.primary;
    };
    h.scaleMoveSpeeds = [](goSoldier*, float factor) {
        Notes().push_back("scale " + std::to_string(factor));
    };
    return h;
}

bhvrEvent Event(uint16_t id, uint64_t value = 0, uint64_t option = 0) {
    bhvrEvent event{};
    event.number = id;
    std::memcpy(event.data + 8, &value, sizeof value);
    std::memcpy(event.data + 16, &option, sizeof option);
    return event;
}

class MachineTest : public CreatureWorld {
protected:
    static void SetUpTestSuite() {
        s_extraKinds = [] {
            NamedPool_Register(&HFSM_Player::hfsmPlayer::s_kind, "hfsmPlayer", 16,
                               sizeof(HFSM_Player::hfsmPlayer));
            NamedPool_Register(&HFSM_Enemy1::hfsmEnemy1::s_kind, "hfsmEnemy1", 16,
                               sizeof(HFSM_Enemy1::hfsmEnemy1));
        };
    }
    static void TearDownTestSuite() { s_extraKinds = nullptr; }

    void SetUp() override {
        CreatureWorld::SetUp();
        Notes().clear();
        Calls().clear();
        g_world = MachineWorldState{};
        const hfsmMachineSeamHooks hooks = Hooks();
        hfsmMachineSeams_Install(&hooks);
        HFTB_Clear();
        HFTB_AddCreator(HFSM_Default_GetCreator());
        ASSERT_TRUE(HFSM_RegisterCreators());
        events_ = evtServer_Create();
    }
    void TearDown() override {
        for (bhvrHFSMClient* client : clients_) {
            client->~bhvrHFSMClient();
            Mem_GlobalFree(client);
        }
        clients_.clear();
        evtServer_Destroy();
        hfsmMachineSeams_Install(nullptr);
        HFTB_Clear();
        CreatureWorld::TearDown();
    }

    /// A client of the named machine on the object, its machine from the package's pools.
    bhvrHFSMClient* Client(const char* machine, goGameObject* object, void* data = nullptr) {
        parms_.push_back(std::make_unique<bhvrClientParm>());
        bhvrClientParm* parm = parms_.back().get();
        parm->typeWord = kBhvrServerId;
        parm->selector = static_cast<int8_t>(HFTB_FindCreator(machine));
        parm->data = data;
        Current current(wad);
        void* memory = Mem_GlobalAlloc(sizeof(bhvrHFSMClient), 16);
        auto* client = new (memory) bhvrHFSMClient(parm, object);
        clients_.push_back(client);
        return client;
    }
    void Pools() { CreatureWorld::Pools({"hfsmPlayer", "hfsmEnemy1", "goSoldier"}, 2); }

    /// The hero: a soldier on an active object, bound by the player's set-up.
    bhvrHFSMClient* Hero() {
        Pools();
        g_world.hero = MakeSoldier("Hero");
        g_world.hero->gameObject->stateFlags |= kSvrStateActive;
        return Client("Player", g_world.hero->gameObject);
    }
    static HFSM_Player::hfsmPlayer* PlayerOf(bhvrHFSMClient* client) {
        return static_cast<HFSM_Player::hfsmPlayer*>(client->machine);
    }
    static bool Send(bhvrHFSMClient* client, const bhvrEvent& event) { return client->Receive(event); }

    evtServer* events_ = nullptr;
    std::vector<std::unique_ptr<bhvrClientParm>> parms_;
    std::vector<bhvrHFSMClient*> clients_;
};

TEST_F(MachineTest, FiveCreatorsFollowTheDefaultWithTheirNamesSizesAndMachineHashes) {
    struct Row {
        const char* name;
        uint32_t size;
        const char* machine;
    };
    const Row rows[] = {{"DefaultHFSM", 0, nullptr},     {"Player", 0, "hfsmPlayer"},
                        {"Enemy1", 416, "hfsmEnemy1"},   {"Reactive", 152, "hfsmReactive"},
                        {"Vehicle", 416, "hfsmVehicle"}, {"Breakable", 16, "hfsmBreakable"}};
    ASSERT_EQ(HFTB_CreatorCount(), std::size(rows));
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        HFSMCreatorBase* creator = HFTB_GetCreator(int32_t(i));
        EXPECT_STREQ(creator->GetName(), rows[i].name);
        EXPECT_EQ(creator->GetInstanceDataSize(), rows[i].size);
        EXPECT_EQ(HFTB_FindCreator(rows[i].name), i);
        if (rows[i].machine == nullptr) continue;
        EXPECT_EQ(creator->GetMachineNameCount(), 1u);
        uint64_t hash = 1;
        creator->GetMachineName(&hash, 0);
        EXPECT_EQ(hash, StringHash64NoCase(rows[i].machine));
        EXPECT_EQ(hash, StringHash64NoCase(std::string(rows[i].machine).c_str()));
    }
    EXPECT_TRUE(HFSM_RegisterCreators()) << "a second registration keeps the indices";
    EXPECT_EQ(HFTB_CreatorCount(), std::size(rows));
}

TEST_F(MachineTest, AComponentRecordCountsAUseOfItsMachinesPoolInTheCurrentHeap) {
    svrMultiClientParm contextParm{};
    contextParm.typeWord = kBhvrServerId | kSvrContextBit;
    bhvrContext context(&contextParm, nullptr);
    NamedPoolType* enemies = HFSM_Enemy1::hfsmEnemy1::s_kind;
    const auto uses = [&] {
        uint32_t count = 0;
        return enemies->GetCount(heap, &count) ? count : 0u;
    };
    for (const char* name : {"Enemy1", "Enemy1", "NoSuchMachine", "Reactive"}) {
        std::vector<uint8_t> bytes(kBhvrRecordDataOffset + 416, 0);
        const uint32_t type = kBhvrServerId;
        std::memcpy(bytes.data(), &type, sizeof type);
        std::strncpy(reinterpret_cast<char*>(bytes.data() + kBhvrRecordNameOffset), name, 15);
        WadChunkHeader header{};
        header.length = static_cast<uint32_t>(bytes.size());
        Mem_PushHeap(heap);
        svrClientParm* parm =
            context.CreateClientParm(&header, reinterpret_cast<const svrClientType*>(bytes.data()));
        (void)Mem_PopHeap();
        ASSERT_NE(parm, nullptr) << name;
        context.ReleaseClientParm(&header, parm);
    }
    EXPECT_EQ(uses(), 2u)
        << "two records name the enemy; the default and the reactive machine count none of its";
}

TEST_F(MachineTest, MachinesComeFromTheirKindsPoolInTheCurrentHeapOrNotAtAll) {
    bhvrHFSMClient* without = Client("Player", nullptr);
    EXPECT_EQ(without->machine, nullptr) << "no pool in the heap: a client without a machine";
    EXPECT_FALSE(Send(without, Event(bhvrEvents::EVT_PLAYER_ENABLE)));

    Pools();
    ASSERT_NE(PoolOf(HFSM_Player::hfsmPlayer::s_kind), nullptr);
    bhvrHFSMClient* client = Client("Player", nullptr);
    void* block = client->machine;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Mem_FindHeap(block), heap);
    client->Reset(false);
    EXPECT_EQ(client->machine, nullptr);
    Current current(wad);
    client->Init();
    EXPECT_EQ(static_cast<void*>(client->machine), block) << "the block went back to its pool";
}

TEST_F(MachineTest, TheHerosClientRunsAfterTheEnableItsOwnSpawnDelivers) {
    bhvrHFSMClient* hero = Hero();
    HFSM_Player::hfsmPlayer* machine = PlayerOf(hero);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(hero->currentState, &machine->root.disabled);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"setup", "body off", "markers 0", "reset"}));
    EXPECT_NE(g_world.hero->interactionFlags & HFSM_Player::kCreatureDeathClientsOff, 0u);
    EXPECT_FALSE(goGameObject_IsClientTypeEnabled(g_world.hero->gameObject, kGoClientTypeModel, true));

    Notes().clear();
    // The spawn handler answers stay; the enable it sends to the hero's object is handled inside it.
    EXPECT_TRUE(Send(hero, Event(bhvrEvents::EVT_PLAYER_SPAWN)));
    EXPECT_EQ(hero->currentState, &machine->root.enabled.running) << "the inner move is kept";
    EXPECT_EQ(Notes(), (std::vector<std::string>{"marker flag", "body on", "respawn", "respawn"}));
    EXPECT_TRUE(goGameObject_IsClientTypeEnabled(g_world.hero->gameObject, kGoClientTypeModel, true));
    EXPECT_FALSE(Send(hero, Event(bhvrEvents::EVT_PLAYER_ENABLE))) << "already enabled";
}

TEST_F(MachineTest, ThePlayersStatesAnswerTheirOwnEvents) {
    bhvrHFSMClient* hero = Hero();
    HFSM_Player::hfsmPlayer* machine = PlayerOf(hero);
    SPlayer& root = machine->root;
    struct Row {
        hfsmState* in;
        uint16_t id;
        uint64_t value;
        bool handled;
        hfsmState* after;
        const char* note; // a note the reaction leaves, or null
    };
    const Row rows[] = {
        {&root.disabled, bhvrEvents::EVT_DIE, 0, false, &root.disabled, nullptr},
        {&root.disabled, bhvrEvents::EVT_FRAME_END, 0, false, &root.disabled, nullptr},
        {&root.disabled, bhvrEvents::EVT_EMIT_ORBS, 7, true, &root.disabled, nullptr},
        {&root.enabled.running, bhvrEvents::EVT_FRAME_END, 0, false, &root.enabled.running, nullptr},
        {&root.enabled.running, bhvrEvents::BEHAVIOR_PROCESS_POST_PLAYER, 0, true, &root.enabled.running,
         "update"},
        {&root.enabled.running, bhvrEvents::EVT_BLADE_LIGHTS, 250, true, &root.enabled.running,
         "blade 2.500000"},
        {&root.enabled.running, bhvrEvents::EVT_DAMAGE, 0, true, &root.enabled.running, nullptr},
        {&root.enabled.running, bhvrEvents::EVT_MOVE_TIME_SCALE, 50, true, &root.enabled.running,
         "scale 0.500000"},
        {&root.enabled.running, bhvrEvents::EVT_PLAYER_ENABLE, 0, false, &root.enabled.running, nullptr},
        {&root.enabled.running, bhvrEvents::EVT_INSTANT_DIE, 0, true, &root.enabled.dead, "die 4"},
        {&root.enabled.running, bhvrEvents::EVT_DIE, 0, true, &root.enabled.dead, "health 0"},
        {&root.enabled.dead, bhvrEvents::EVT_FRAME_END, 0, true, &root.enabled.dead, "update"},
        {&root.enabled.dead, bhvrEvents::BEHAVIOR_PROCESS_POST_PLAYER, 0, false, &root.enabled.dead, nullptr},
        {&root.enabled.dead, bhvrEvents::EVT_DIE, 0, false, &root.enabled.dead, nullptr},
        {&root.enabled.dead, bhvrEvents::EVT_RESET, 0, true, &root.disabled, "reset"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.id));
        hero->currentState = row.in;
        Notes().clear();
        EXPECT_EQ(Send(hero, Event(row.id, row.value)), row.handled);
        EXPECT_EQ(hero->currentState, row.after);
        if (row.note != nullptr) EXPECT_EQ(Count(row.note), 1);
    }

    hero->currentState = &root.enabled.running;
    EXPECT_TRUE(Send(hero, Event(bhvrEvents::EVT_PAUSE)));
    EXPECT_NE(machine->controller.flags & HFSM_Player::kPlayerPaused, 0u);
    EXPECT_TRUE(Send(hero, Event(bhvrEvents::EVT_UNPAUSE)));
    EXPECT_EQ(machine->controller.flags & HFSM_Player::kPlayerPaused, 0u);
    EXPECT_TRUE(Send(hero, Event(bhvrEvents::EVT_PLAYER_ZONE, 0x100000005ull)));
    EXPECT_EQ(machine->controller.zoneValue, 5u) << "the low 32 bits";

    // Under water: current, previous, saved.
    struct Medium {
        uint32_t current, saved;
        uint64_t value;
        std::array<uint32_t, 3> after;
    };
    const Medium media[] = {
        {0, 3, 1, {9, 0, 0}}, {9, 3, 1, {9, 9, 3}}, {9, 3, 0, {0, 9, 9}}, {0, 3, 0, {0, 0, 3}}};
    for (const Medium& m : media) {
        g_world.medium[0] = m.current;
        g_world.medium[1] = 77;
        g_world.medium[2] = m.saved;
        Notes().clear();
        EXPECT_TRUE(Send(hero, Event(bhvrEvents::EVT_SET_PLAYER_UNDERWATER, m.value)));
        EXPECT_EQ((std::array<uint32_t, 3>{g_world.medium[0], g_world.medium[1], g_world.medium[2]}), m.after)
            << m.current << " " << m.value;
        EXPECT_EQ(Count("stop moves"), 1);
    }
}

TEST_F(MachineTest, AnAncestorsTransitionExitsTheLeafFirstAndTheDeathClientsGoOffOnce) {
    bhvrHFSMClient* hero = Hero();
    SPlayer& root = PlayerOf(hero)->root;
    goGameObject* object = g_world.hero->gameObject;
    ASSERT_TRUE(Send(hero, Event(bhvrEvents::EVT_PLAYER_ENABLE)));
    ASSERT_TRUE(Send(hero, Event(bhvrEvents::EVT_DIE)));
    ASSERT_EQ(hero->currentState, &root.enabled.dead);
    EXPECT_FALSE(goGameObject_IsClientTypeEnabled(object, HFSM_Player::kClientTypeCollision, true));

    // SEnabled's reaction while SDead is current: SDead's exit (collision back), then SDisabled's entry.
    Notes().clear();
    EXPECT_TRUE(Send(hero, Event(bhvrEvents::EVT_PLAYER_DISABLE)));
    EXPECT_EQ(hero->currentState, &root.disabled);
    EXPECT_TRUE(goGameObject_IsClientTypeEnabled(object, HFSM_Player::kClientTypeCollision, true));
    EXPECT_FALSE(goGameObject_IsClientTypeEnabled(object, kGoClientTypeModel, true));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"body off", "reset"})) << "the death clients stay off: once";

    // Leaving the machine exits each state on the path once: SDisabled turns the body back on.
    Notes().clear();
    hero->Reset(false);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"body on"}));
    EXPECT_TRUE(goGameObject_IsClientTypeEnabled(object, kGoClientTypeModel, true));
}

TEST_F(MachineTest, TheEnemysStartTimerIsAFreeSlotOrNoneWhenTheTableIsFull) {
    Pools();
    goGameObject* other = Make("Other");
    for (int32_t i = 0; i < kEvtTimerCount; ++i) ASSERT_EQ(evtServer_StartTimer(events_, other, 5.0f), i);
    goGameObject* object = Make("Enemy");
    bhvrHFSMClient* full = Client("Enemy1", object);
    auto* enemy = static_cast<HFSM_Enemy1::hfsmEnemy1*>(full->machine);
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(full->currentState, &enemy->root.start.running) << "no initial move named";
    EXPECT_EQ(enemy->root.start.timer, -1);
    for (uint64_t value : {uint64_t(0), uint64_t(255), ~uint64_t(0)})
        EXPECT_FALSE(Send(full, Event(bhvrEvents::EVT_TIMER_EXPIRED, value))) << value;

    evtServer_StopTimer(events_, 3, object); // not its slot: left alone
    EXPECT_EQ(events_->timers[3].object, other);
    evtServer_StopTimer(events_, 3, other);
    bhvrHFSMClient* timed = Client("Enemy1", Make("Timed"));
    auto* second = static_cast<HFSM_Enemy1::hfsmEnemy1*>(timed->machine);
    ASSERT_EQ(second->root.start.timer, 3);
    second->ai.value0 = 9;
    EXPECT_FALSE(Send(timed, Event(bhvrEvents::EVT_TIMER_EXPIRED, 4))) << "another slot";
    EXPECT_TRUE(Send(timed, Event(bhvrEvents::EVT_TIMER_EXPIRED, 3)));
    EXPECT_EQ(second->ai.value0, 0) << "AI mode 0";
    // Team values above 8 are consumed and change nothing.
    for (uint64_t team : {uint64_t(3), uint64_t(9), uint64_t(0x105)}) {
        EXPECT_TRUE(Send(timed, Event(bhvrEvents::EVT_SET_TEAM, team)));
        EXPECT_EQ(second->ai.teamOverride, team == 9 ? 3 : static_cast<uint8_t>(team)) << team;
    }
}

TEST_F(MachineTest, TheInitialMoveEndsByAnEventTheEnemyPostsToItself) {
    Pools();
    std::array<uint64_t, 52> instance{};
    instance[1] = 0x5150; // the initial branch
    goGameObject* object = Make("Enemy");
    bhvrHFSMClient* client = Client("Enemy1", object, instance.data());
    auto* enemy = static_cast<HFSM_Enemy1::hfsmEnemy1*>(client->machine);
    auto& start = enemy->root.start;
    ASSERT_EQ(client->currentState, &start.initialMove.delay);
    EXPECT_EQ(start.timer, 0);
    EXPECT_NE(enemy->ai.flags & HFSM_Enemy1::kAIInitialMoveHidden, 0u);

    const auto* move = reinterpret_cast<const dc::tMove*>(&instance[7]);
    g_world.spawned = move;
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_EQ(client->currentState, &start.initialMove.withoutDelay);
    EXPECT_EQ(start.initialMove.withoutDelay.initialMove, move);
    EXPECT_EQ(start.timer, -1) << "left to expire unheeded";
    EXPECT_EQ(Count("ai post"), 0) << "the delay's frame is its own";

    // The spawn move plays: the child's guard fails and SStart runs the post update.
    g_world.anyPrimary = true;
    g_world.primary = move;
    Notes().clear();
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"ai post"}));
    EXPECT_EQ(enemy->ai.flags & HFSM_Enemy1::kAIInitialMoveHidden, 0u) << "restored while it plays";
    const auto posted = [] { return std::count(Calls().begin(), Calls().end(), "queue 10057"); };
    EXPECT_EQ(posted(), 0) << "nothing posted";
    EXPECT_TRUE(Send(client, Event(bhvrEvents::BEHAVIOR_PROCESS_MAIN)));
    EXPECT_EQ(Count("ai main"), 1) << "an id without a case goes up to SStart";

    // Another move is primary: the parent's frame work, then the end posted to its own object.
    g_world.primary = reinterpret_cast<const dc::tMove*>(&instance[9]);
    Notes().clear();
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"ai post"}));
    EXPECT_EQ(posted(), 1);
    EXPECT_EQ(client->currentState, &start.initialMove.withoutDelay);

    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_END_INITIAL_MOVE)));
    EXPECT_EQ(client->currentState, &start.running) << "SStart again, nothing pending";
    EXPECT_EQ(start.timer, 1) << "a new timer beside the first, which still runs";
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_END_INITIAL_MOVE)));
    EXPECT_EQ(client->currentState, &start.running);
    EXPECT_EQ(start.timer, 1);
    EXPECT_EQ(events_->timerCount, 2) << "the restart stopped its own timer only";

    client->Reset(false);
    EXPECT_EQ(events_->timerCount, 1) << "leaving the machine stops SStart's timer";
}

} // namespace
