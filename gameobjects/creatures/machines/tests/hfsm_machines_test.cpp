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
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/machines/hfsm_pattern.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/server/evt_server.h"
#include "gameobjects/typed_handle.h"
#include "resources/wad_chunk.h"

#include <array>
#include <string>
#include <vector>

namespace {

using namespace gotest;
using SPlayer = HFSM_Player::hfsmPlayer::SPlayer;

// Shared log of hook calls, in call order. The tests compare it with exact lists, so a missing,
// extra or reordered call fails. SetUp empties it before the hooks go in, and a test clears it
// again before a step whose calls it wants alone. Events posted to objects do not land here: they
// show up in Calls() as "queue <number>".
std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}
int Count(const std::string& note) {
    // Whole strings are compared, so counting "respawn" does not pick up "respawn record".
    return static_cast<int>(std::count(Notes().begin(), Notes().end(), note));
}

/// A reactive controller that answers no hook and notes its updates and its release.
class ReactiveDouble final : public goReactiveController {
public:
    // The mode is part of the note because the tests tell states apart by it: the idle state
    // leaves "update 0" and the dying state "update 1".
    void UpdateBehaviour(int32_t mode) override { Notes().push_back("update " + std::to_string(mode)); }
    // Records the call and frees nothing itself.
    void Release() override { Notes().push_back("release"); }
    void Reset(float value) override { Notes().push_back("reaction reset " + std::to_string(value)); }
    // Returning true means the question was answered; the answer itself goes through the pointer.
    // With leaveDying false the dying state has to stay and leave the frame end unhandled.
    bool QueryStateExit(bool* answer) override {
        *answer = leaveDying;
        return true;
    }
    bool PostsStateEvents() override { return true; }
    bool leaveDying = true;
};

// The answers the hooks give and the objects they hand out. The hooks are plain function pointers,
// so their lambdas cannot capture anything and have to reach a test's settings through one object
// at namespace scope. Since building a client already starts its machine, a test sets the fields
// that matter to the start before it calls Client.
struct MachineWorldState {
    goSoldier* hero = nullptr;
    goSoldier* enemy = nullptr;
    bool attackSlot = false;
    uint16_t profile = 0;
    bool blocked = false;
    bool spawning = false;
    bool saved = false;
    bool makeController = true;
    bool despawned = false;
    // The controller made last by the create hook. Each new creation replaces the pointer, as
    // after a reset.
    ReactiveDouble* made = nullptr;
    // Copy of the spawn record as the create hook received it, so a test can check which bytes
    // reached the creation after the machine had worked on them.
    uint8_t record[HFSM_Reactive::kSpawnRecordSize] = {};
    // Current, previous and saved medium. The hook returns this array itself, so the chart writes
    // straight into it and the test reads the result here.
    uint32_t medium[3] = {};
    // Returned by the enemy's spawn hook and by the vehicle's initial-move hook; null means that
    // no move was started.
    const dc::tMove* spawned = nullptr;
    // The move reported as playing. It counts together with anyPrimary, which is answered
    // separately: a primary move can run while this pointer is null.
    const dc::tMove* primary = nullptr;
    bool anyPrimary = false;
};
// Replaced by a fresh value in SetUp, so no answer or pointer carries over from one test to the
// next.
MachineWorldState g_world;

// Builds the recording table. The value initialisation leaves hooks that are not assigned here
// null, among them emitOrbs, inSyncMove and canTriggerMove; for the last, the header's inline
// check answers true without a hook. Tests that want a real operation copy this table, null the
// entry and install the copy.
hfsmMachineSeamHooks Hooks() {
    hfsmMachineSeamHooks h{};
    h.playerSetup = [](goPlayer* player, bhvrHFSMClient*) {
        // The later player states work on controller.creature, so the set-up has to bind it. Tests
        // that make no hero bind null here.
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
        // The health is cut to a whole number to keep the note short: 0.0 becomes "health 0". The
        // float notes below use std::to_string directly and carry six decimals, as in "blade
        // 2.500000".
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
    h.aiSetup = [](goAI* ai, bhvrHFSMClient*) { ai->creature = g_world.enemy; };
    h.aiReset = [](goAI*) { Notes().push_back("ai reset"); };
    h.attackSlot = [](goAI*) { return g_world.attackSlot; };
    h.profileFlags = [](goCreatureController*) { return g_world.profile; };
    h.spawnBlocked = [](goAI*) {
        Notes().push_back("spawn test");
        return g_world.blocked;
    };
    h.setVisible = [](goSoldier*, bool on) { Notes().push_back(on ? "shown" : "hidden"); };
    h.updateScript = [](goSoldier*) { Notes().push_back("update script"); };
    h.reactiveCreate = [](bhvrHFSMClient*, uint64_t hash, const void* record) -> goReactiveController* {
        Notes().push_back("create " + std::to_string(hash));
        // Copied before makeController is looked at, so the record can be inspected even when the
        // creation answers null. The copy reads kSpawnRecordSize bytes, so the caller has to pass
        // a full record.
        std::memcpy(g_world.record, record, sizeof g_world.record);
        if (!g_world.makeController) return nullptr;
        g_world.made = new ReactiveDouble;
        return g_world.made;
    };
    h.reactivePaused = [](goReactiveController*, bool paused, bool) {
        Notes().push_back(paused ? "paused" : "running");
    };
    h.spawnInProgress = [] { return g_world.spawning; };
    h.spawnedHook = [](goReactiveController*) { Notes().push_back("OnPassiveSpawned"); };
    h.destroyedHook = [](goReactiveController*) { Notes().push_back("OnPassiveDestroyed"); };
    h.saveLookup = [](goGameObject*, void* record, goReactiveController*) {
        if (!g_world.saved) return false;
        // A fill no test puts into its instance data at byte 0, where that byte is 0 and the saved
        // one 0x5A. This tells a record taken from the save from one copied out of the instance
        // data.
        std::memset(record, 0x5A, HFSM_Reactive::kSpawnRecordSize);
        return true;
    };
    h.savePlacement = [](goGameObject*, void*) { Notes().push_back("placement"); };
    h.saveBind = [](goGameObject*, goReactiveController*) { Notes().push_back("bind"); };
    h.respawnStore = [](goGameObject*, const void*) { Notes().push_back("respawn record"); };
    h.despawnOwner = [](goGameObject*) {
        Notes().push_back("despawn");
        // False by default, which is the answer that makes the vehicle's end go on to "destroy
        // spawned".
        return g_world.despawned;
    };
    h.destroySpawned = [](goGameObject*) { Notes().push_back("destroy spawned"); };
    h.vehicleSetup = [](goVehicleController*, uint64_t hash, uint8_t a, int16_t value, uint8_t b) {
        // The note lists the arguments in call order: hash, byte a, value, byte b. A swap of the
        // two bytes therefore shows up in the text.
        Notes().push_back("vehicle setup " + std::to_string(hash) + " " + std::to_string(a) + " " +
                          std::to_string(value) + " " + std::to_string(b));
    };
    h.vehicleUpdate = [](goVehicleController*) { Notes().push_back("vehicle update"); };
    h.vehicleInitialMove = [](goVehicleController*) {
        Notes().push_back("start initial move");
        return g_world.spawned;
    };
    h.passengers = [](goVehicleController*) { Notes().push_back("passengers"); };
    h.releaseRider = [](goVehicleController*, ws::Controller*) { Notes().push_back("release rider"); };
    h.spawnWithoutHealth = [] { Notes().push_back("count spawn"); };
    h.poseVariant = [](goGameObject*, int32_t variant) {
        Notes().push_back("pose " + std::to_string(variant));
    };
    return h;
}

// Builds an event with its value in data bytes 8 to 15 and its option in bytes 16 to 23. Bytes 0
// to 7 stay zero; they hold the sender, and a test that needs one copies it in afterwards. memcpy
// is used because data is a byte array and has no promised alignment for 64-bit access.
bhvrEvent Event(uint16_t id, uint64_t value = 0, uint64_t option = 0) {
    bhvrEvent event{};
    event.number = id;
    std::memcpy(event.data + 8, &value, sizeof value);
    std::memcpy(event.data + 16, &option, sizeof option);
    return event;
}

// Fixture for the machine tests. It puts recording hooks, the creator table and an event server
// around the creature world and owns the clients it builds. Constructing a client already runs the
// machine's start, so pools, hooks and g_world have to be ready before Client is called.
class MachineTest : public CreatureWorld {
protected:
    static void SetUpTestSuite() {
        // Hands the base fixture the registration of the four machine kinds the tests allocate.
        // Each kind is registered with the size of its machine, so a block of its pool can hold
        // one.
        s_extraKinds = [] {
            NamedPool_Register(&HFSM_Player::hfsmPlayer::s_kind, "hfsmPlayer", 16,
                               sizeof(HFSM_Player::hfsmPlayer));
            NamedPool_Register(&HFSM_Enemy1::hfsmEnemy1::s_kind, "hfsmEnemy1", 16,
                               sizeof(HFSM_Enemy1::hfsmEnemy1));
            NamedPool_Register(&HFSM_Reactive::hfsmReactive::s_kind, "hfsmReactive", 16,
                               sizeof(HFSM_Reactive::hfsmReactive));
            NamedPool_Register(&HFSM_Vehicle::hfsmVehicle::s_kind, "hfsmVehicle", 16,
                               sizeof(HFSM_Vehicle::hfsmVehicle));
        };
    }
    // The pointer is a static that outlives this suite; clearing it keeps the machine kinds out of
    // suites that run later in the same process.
    static void TearDownTestSuite() { s_extraKinds = nullptr; }

    void SetUp() override {
        CreatureWorld::SetUp();
        // Cleared after the base set-up, so that nothing it logged can appear in a test's expected
        // list.
        Notes().clear();
        Calls().clear();
        g_world = MachineWorldState{};
        const hfsmMachineSeamHooks hooks = Hooks();
        hfsmMachineSeams_Install(&hooks);
        HFTB_Clear();
        // The default creator goes in first to get index 0; the registration then appends its five
        // behind it. The creator test checks this order, and Client stores the index in the
        // parameter's selector.
        HFTB_AddCreator(HFSM_Default_GetCreator());
        ASSERT_TRUE(HFSM_RegisterCreators());
        events_ = evtServer_Create();
    }
    void TearDown() override {
        // Clients go first, while the hooks, the event server and the base world still exist:
        // taking a machine down can leave states, stop timers and call hooks. Destructor and free
        // are separate calls because Client built the object with placement new.
        for (bhvrHFSMClient* client : clients_) {
            client->~bhvrHFSMClient();
            Mem_GlobalFree(client);
        }
        clients_.clear();
        evtServer_Destroy();
        // A null table removes every hook, also those the movement code installs.
        hfsmMachineSeams_Install(nullptr);
        HFTB_Clear();
        CreatureWorld::TearDown();
    }

    /// A client of the named machine on the object, its machine from the package's pools.
    bhvrHFSMClient* Client(const char* machine, goGameObject* object, void* data = nullptr) {
        // Each parameter block sits behind its own pointer so its address stays the same when the
        // vector grows. The client is built on that address, and several tests make more than one
        // client.
        parms_.push_back(std::make_unique<bhvrClientParm>());
        bhvrClientParm* parm = parms_.back().get();
        parm->typeWord = kBhvrServerId;
        // The machine is chosen by its creator's index, so the creators have to be registered
        // before this runs; SetUp does that.
        parm->selector = static_cast<int8_t>(HFTB_FindCreator(machine));
        parm->data = data;
        // Makes the package current until this function returns, because a machine is taken from
        // its kind's pool in the current heap. A test that calls Init later has to set this up
        // again for itself.
        Current current(wad);
        void* memory = Mem_GlobalAlloc(sizeof(bhvrHFSMClient), 16);
        auto* client = new (memory) bhvrHFSMClient(parm, object);
        clients_.push_back(client);
        return client;
    }
    // Makes the pools for the four machine kinds and for soldiers. It has to run before Client:
    // without a pool the client is built all the same, but its machine stays null.
    void Pools() {
        CreatureWorld::Pools({"hfsmPlayer", "hfsmEnemy1", "hfsmReactive", "hfsmVehicle", "goSoldier"}, 2);
    }
    /// An enemy soldier on an active object whose AI set-up binds it; the client of its chart.
    bhvrHFSMClient* Enemy(void* instance = nullptr) {
        Pools();
        // Set before Client is called, because the construction runs the AI set-up hook, which
        // binds whatever g_world.enemy holds at that moment.
        g_world.enemy = MakeSoldier("Enemy");
        g_world.enemy->gameObject->stateFlags |= kSvrStateActive;
        return Client("Enemy1", g_world.enemy->gameObject, instance);
    }
    static HFSM_Enemy1::hfsmEnemy1* EnemyOf(bhvrHFSMClient* client) {
        // The cast checks nothing. It holds only for a client made with the name "Enemy1"; a null
        // machine stays null.
        return static_cast<HFSM_Enemy1::hfsmEnemy1*>(client->machine);
    }

    /// The hero: a soldier on an active object, bound by the player's set-up.
    bhvrHFSMClient* Hero() {
        Pools();
        // As with the enemy, the hero has to exist before the client is built, since the player's
        // set-up hook reads it during the construction.
        g_world.hero = MakeSoldier("Hero");
        g_world.hero->gameObject->stateFlags |= kSvrStateActive;
        return Client("Player", g_world.hero->gameObject);
    }
    static HFSM_Player::hfsmPlayer* PlayerOf(bhvrHFSMClient* client) {
        return static_cast<HFSM_Player::hfsmPlayer*>(client->machine);
    }
    // Hands the event straight to the client and returns whether a state handled it. It does not
    // deliver events the machine posts to its own object; those are only logged in Calls(), and
    // the test sends them by hand to go on.
    static bool Send(bhvrHFSMClient* client, const bhvrEvent& event) { return client->Receive(event); }

    evtServer* events_ = nullptr;
    std::vector<std::unique_ptr<bhvrClientParm>> parms_;
    // Clients made by Client, destroyed in TearDown in the order they were made.
    std::vector<bhvrHFSMClient*> clients_;
};

TEST_F(MachineTest, FiveCreatorsFollowTheDefaultWithTheirNamesSizesAndMachineHashes) {
    struct Row {
        const char* name;
        uint32_t size;
        const char* machine;
    };
    // The order is part of the check, as row i must be creator i. The sizes are the instance data
    // in bytes; the 416 of Enemy1 is why tests pass it 52 words of 8 bytes or an array of 416
    // bytes, and the 152 of Reactive is the size of a spawn record.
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
        // The default creator's row has no machine name, so the name checks below are left out for
        // it.
        if (rows[i].machine == nullptr) continue;
        EXPECT_EQ(creator->GetMachineNameCount(), 1u);
        // Starts at 1 so that a GetMachineName which writes nothing cannot pass by chance with a
        // leftover value.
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
    // Uses counted for the enemy's kind in the test's heap; a heap with no count yet reads as 0.
    const auto uses = [&] {
        uint32_t count = 0;
        return enemies->GetCount(heap, &count) ? count : 0u;
    };
    for (const char* name : {"Enemy1", "Enemy1", "NoSuchMachine", "Reactive"}) {
        // A record as it would lie in a package: type word at the start, name at its offset, then
        // 416 zero bytes of instance data, enough for the largest machine. The buffer is zeroed
        // and at most 15 characters are copied, so the name stays terminated.
        std::vector<uint8_t> bytes(kBhvrRecordDataOffset + 416, 0);
        const uint32_t type = kBhvrServerId;
        std::memcpy(bytes.data(), &type, sizeof type);
        std::strncpy(reinterpret_cast<char*>(bytes.data() + kBhvrRecordNameOffset), name, 15);
        WadChunkHeader header{};
        header.length = static_cast<uint32_t>(bytes.size());
        // The use is counted in the heap on top of the stack. The pop comes before the assertion
        // below, because a failing ASSERT leaves the test body at once and would otherwise leave
        // the heap pushed.
        Mem_PushHeap(heap);
        svrClientParm* parm =
            context.CreateClientParm(&header, reinterpret_cast<const svrClientType*>(bytes.data()));
        (void)Mem_PopHeap();
        ASSERT_NE(parm, nullptr) << name;
        context.ReleaseClientParm(&header, parm);
    }
    // Of the four names, two are "Enemy1", which makes 2. The unknown name falls back to the
    // default machine and "Reactive" counts for its own kind. The releases in the loop do not
    // lower the number.
    EXPECT_EQ(uses(), 2u)
        << "two records name the enemy; the default and the reactive machine count none of its";
}

TEST_F(MachineTest, MachinesComeFromTheirKindsPoolInTheCurrentHeapOrNotAtAll) {
    bhvrHFSMClient* without = Client("Player", nullptr);
    EXPECT_EQ(without->machine, nullptr) << "no pool in the heap: a client without a machine";
    // A client without a machine has no state to ask and reports the event as not handled.
    EXPECT_FALSE(Send(without, Event(bhvrEvents::EVT_PLAYER_ENABLE)));

    Pools();
    ASSERT_NE(PoolOf(HFSM_Player::hfsmPlayer::s_kind), nullptr);
    bhvrHFSMClient* client = Client("Player", nullptr);
    // The address is kept to recognise the block after the reset. The first client took nothing
    // from a pool, as there was none yet.
    void* block = client->machine;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Mem_FindHeap(block), heap);
    client->Reset(false);
    EXPECT_EQ(client->machine, nullptr);
    // Client's own package scope ended when it returned, so it is opened again here; Init looks
    // for the pool in the current heap.
    Current current(wad);
    client->Init();
    EXPECT_EQ(static_cast<void*>(client->machine), block) << "the block went back to its pool";
}

TEST_F(MachineTest, ThePlayersOwnSetUpSpawnsTheHeroRowsCreatureHiddenUntilTheEnable) {
    // The player's own operations: no recording set-up, reset or respawn.
    hfsmMachineSeamHooks hooks = Hooks();
    // With these three entries null the player's own code runs and really spawns, resets and
    // respawns. The other hooks keep recording.
    hooks.playerSetup = nullptr;
    hooks.playerReset = nullptr;
    hooks.playerRespawn = nullptr;
    hfsmMachineSeams_Install(&hooks);
    PlayerSeamHooks row{};
    row.heroSetup = [](PlayerHeroSetup* out) {
        // The creature is looked up as "CRT_" plus this text, here "CRT_Data", which is the
        // creature the test package holds.
        out->creatureType = "Data";
        return true;
    };
    PlayerSeams_Install(&row);
    Pools();
    goGameObject* object = Make("HeroObject");
    object->stateFlags |= kSvrStateActive;
    bhvrHFSMClient* client = Client("Player", object);
    HFSM_Player::hfsmPlayer* machine = PlayerOf(client);
    ASSERT_NE(machine, nullptr);
    goSoldier* body = machine->controller.creature;
    ASSERT_NE(body, nullptr) << "the machine's start spawned the creature";
    EXPECT_EQ(g_player, &machine->controller);
    EXPECT_EQ(body->gameObject, object);
    EXPECT_EQ(body->spawnRecord, PackageCreature()) << "\"CRT_\" + the hero row's type";
    EXPECT_EQ(client->currentState, &machine->root.disabled);
    // Hidden is read from the creature's state word, not from the log, because here the player's
    // own reset does the work.
    EXPECT_NE(body->stateWord & kCreatureStateHidden, 0u);
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_PLAYER_ENABLE)));
    EXPECT_EQ(client->currentState, &machine->root.enabled.running);
    EXPECT_EQ(body->stateWord & kCreatureStateHidden, 0u) << "OnRespawn shows it";
    // The TearDown above removes only the machine hooks, so the player table is taken out here.
    PlayerSeams_Install(nullptr);
}

TEST_F(MachineTest, TheHerosClientRunsAfterTheEnableItsOwnSpawnDelivers) {
    bhvrHFSMClient* hero = Hero();
    HFSM_Player::hfsmPlayer* machine = PlayerOf(hero);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(hero->currentState, &machine->root.disabled);
    // "setup" comes from the machine's start, the other three from entering SDisabled. The set-up
    // has to be first, as the disabled state's work needs the creature it binds.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"setup", "body off", "markers 0", "reset"}));
    EXPECT_NE(g_world.hero->stateWord & kCreatureStateHidden, 0u);
    EXPECT_FALSE(goGameObject_IsClientTypeEnabled(g_world.hero->gameObject, kGoClientTypeModel, true));

    Notes().clear();
    // The spawn handler answers stay; the enable it sends to the hero's object is handled inside it.
    EXPECT_TRUE(Send(hero, Event(bhvrEvents::EVT_PLAYER_SPAWN)));
    // The nested enable moves the machine to running while the spawn handler is still on the
    // stack. The handler then answers "stay"; that answer must keep the state reached inside and
    // not write SDisabled back.
    EXPECT_EQ(hero->currentState, &machine->root.enabled.running) << "the inner move is kept";
    // One spawn event leaves two respawn notes, and the body is on before the first of them.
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
    // The player's update has a different trigger in each state: running takes it from
    // BEHAVIOR_PROCESS_POST_PLAYER and leaves the frame end unhandled, dead takes it from the
    // frame end and leaves the other unhandled. The values for blade lights and time scale are
    // hundredths: 250 gives 2.5 and 50 gives 0.5.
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
        // The state is set directly, with no exit or entry run, so each row stands alone and does
        // not depend on where the row before it ended.
        hero->currentState = row.in;
        Notes().clear();
        EXPECT_EQ(Send(hero, Event(row.id, row.value)), row.handled);
        EXPECT_EQ(hero->currentState, row.after);
        // Only the one note is counted, since a row that changes state may leave further notes
        // from exits and entries.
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
    // Columns: current and saved word before, event value, then current, previous and saved after.
    // The previous word takes the old current one each time; the saved word takes it only when the
    // medium changes. Row 1 goes from 0 to 9 and saves 0; row 2 is already at 9, so the saved 3
    // stays; row 3 goes from 9 to 0 and saves 9; row 4 is already at 0 and keeps 3.
    const Medium media[] = {
        {0, 3, 1, {9, 0, 0}}, {9, 3, 1, {9, 9, 3}}, {9, 3, 0, {0, 9, 9}}, {0, 3, 0, {0, 0, 3}}};
    for (const Medium& m : media) {
        g_world.medium[0] = m.current;
        // A value that appears in no expected result, which proves that the previous word is
        // written in every row.
        g_world.medium[1] = 77;
        g_world.medium[2] = m.saved;
        Notes().clear();
        EXPECT_TRUE(Send(hero, Event(bhvrEvents::EVT_SET_PLAYER_UNDERWATER, m.value)));
        EXPECT_EQ((std::array<uint32_t, 3>{g_world.medium[0], g_world.medium[1], g_world.medium[2]}), m.after)
            << m.current << " " << m.value;
        // The moves are stopped once on each event, also when the medium stays the same.
        EXPECT_EQ(Count("stop moves"), 1);
    }
}

TEST_F(MachineTest, AnAncestorsTransitionExitsTheLeafFirstAndTheDeathClientsGoOffOnce) {
    bhvrHFSMClient* hero = Hero();
    SPlayer& root = PlayerOf(hero)->root;
    goGameObject* object = g_world.hero->gameObject;
    // The enable has to come first: the disabled state does not handle EVT_DIE, so the hero could
    // not reach SDead from there.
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
    // SDisabled is the current leaf by now, so its exit is the one with visible work: body on and
    // the model client back on.
    hero->Reset(false);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"body on"}));
    EXPECT_TRUE(goGameObject_IsClientTypeEnabled(object, kGoClientTypeModel, true));
}

TEST_F(MachineTest, TheEnemysStartTimerIsAFreeSlotOrNoneWhenTheTableIsFull) {
    Pools();
    goGameObject* other = Make("Other");
    // Takes up the whole timer table. The slots are handed out in order from 0, which the returned
    // index confirms.
    for (int32_t i = 0; i < kEvtTimerCount; ++i) ASSERT_EQ(evtServer_StartTimer(events_, other, 5.0f), i);
    goGameObject* object = Make("Enemy");
    bhvrHFSMClient* full = Client("Enemy1", object);
    auto* enemy = static_cast<HFSM_Enemy1::hfsmEnemy1*>(full->machine);
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(full->currentState, &enemy->root.start.running) << "no initial move named";
    EXPECT_EQ(enemy->root.start.timer, -1);
    // With no timer the stored index is -1, and no event may match it. 255 is -1 cut to 8 bits and
    // ~0 is -1 in 64 bits, so a comparison after narrowing or sign extension would wrongly accept
    // one of them.
    for (uint64_t value : {uint64_t(0), uint64_t(255), ~uint64_t(0)})
        EXPECT_FALSE(Send(full, Event(bhvrEvents::EVT_TIMER_EXPIRED, value))) << value;

    evtServer_StopTimer(events_, 3, object); // not its slot: left alone
    EXPECT_EQ(events_->timers[3].object, other);
    // Only the owner can free the slot. It is now the one free slot in the table, so the next
    // enemy's timer has to be 3.
    evtServer_StopTimer(events_, 3, other);
    bhvrHFSMClient* timed = Client("Enemy1", Make("Timed"));
    auto* second = static_cast<HFSM_Enemy1::hfsmEnemy1*>(timed->machine);
    ASSERT_EQ(second->root.start.timer, 3);
    // A value other than 0, so that the switch to AI mode 0 can be seen when the right timer
    // expires.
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

// The enemy's start enters its object in the AI object table (value 2.0) and a full table leaves
// its index at -1; a destroyed machine frees its entry.
TEST_F(MachineTest, TheEnemysStartEntersTheAIObjectTableOrNoneWhenItIsFull) {
    Pools();
    // The table lives outside the fixture, so entries left by earlier tests are cleared; otherwise
    // index 0 could not be expected below.
    HFSM_Enemy1::AIObjectTable_Clear();
    goGameObject* object = Make("Enemy");
    bhvrHFSMClient* client = Client("Enemy1", object);
    auto* enemy = static_cast<HFSM_Enemy1::hfsmEnemy1*>(client->machine);
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(enemy->stateWord, 1);
    ASSERT_EQ(enemy->aiTableIndex, 0);
    const HFSM_Enemy1::AIObjectEntry* entry = HFSM_Enemy1::AIObjectTable_At(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->object, object);
    EXPECT_EQ(entry->value, 2.0f);
    // Fills the rest from index 1, as the machine holds 0. The same object may be entered many
    // times; the table does not look for duplicates.
    for (int32_t i = 1; i < HFSM_Enemy1::kAIObjectTableSize; ++i)
        ASSERT_EQ(HFSM_Enemy1::AIObjectTable_Add(object), i);
    bhvrHFSMClient* second = Client("Enemy1", Make("Second"));
    EXPECT_EQ(static_cast<HFSM_Enemy1::hfsmEnemy1*>(second->machine)->aiTableIndex, -1)
        << "the table is full";
    HFSM_Enemy1::AIObjectTable_Remove(7);
    EXPECT_EQ(HFSM_Enemy1::AIObjectTable_Add(object), 7) << "the first free entry";
    EXPECT_EQ(HFSM_Enemy1::AIObjectTable_Count(), HFSM_Enemy1::kAIObjectTableSize);
    // Leaves no entry behind for the tests that follow.
    HFSM_Enemy1::AIObjectTable_Clear();
}

TEST_F(MachineTest, TheInitialMoveEndsByAnEventTheEnemyPostsToItself) {
    Pools();
    // 52 words of 8 bytes are the 416 bytes of the enemy's instance data.
    std::array<uint64_t, 52> instance{};
    instance[1] = 0x5150; // the initial branch
    goGameObject* object = Make("Enemy");
    bhvrHFSMClient* client = Client("Enemy1", object, instance.data());
    auto* enemy = static_cast<HFSM_Enemy1::hfsmEnemy1*>(client->machine);
    auto& start = enemy->root.start;
    ASSERT_EQ(client->currentState, &start.initialMove.delay);
    EXPECT_EQ(start.timer, 0);
    EXPECT_NE(enemy->ai.flags & HFSM_Enemy1::kAIInitialMoveHidden, 0u);

    // No move data lie behind this address. It only has to differ from the one at instance[9]
    // further down, as the test tells the two moves apart by address.
    const auto* move = reinterpret_cast<const dc::tMove*>(&instance[7]);
    g_world.spawned = move;
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    // The delay lasts one frame: its frame end asks the spawn hook for the move, stores it in the
    // next state and goes there.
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
    // Calls() is not cleared in this test, so this is the total number of posted ends since the
    // start.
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
    // Posting does not change the state. The machine waits until the event is delivered, which the
    // next step does by hand.
    EXPECT_EQ(client->currentState, &start.initialMove.withoutDelay);

    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_END_INITIAL_MOVE)));
    EXPECT_EQ(client->currentState, &start.running) << "SStart again, nothing pending";
    EXPECT_EQ(start.timer, 1) << "a new timer beside the first, which still runs";
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_END_INITIAL_MOVE)));
    EXPECT_EQ(client->currentState, &start.running);
    EXPECT_EQ(start.timer, 1);
    // Slot 0 was forgotten when the delay ended and still runs. The first end event started slot
    // 1; the second stopped slot 1 and got the same slot again. That makes 2, and the reset below
    // stops slot 1 and leaves 1.
    EXPECT_EQ(events_->timerCount, 2) << "the restart stopped its own timer only";

    client->Reset(false);
    EXPECT_EQ(events_->timerCount, 1) << "leaving the machine stops SStart's timer";
}

TEST_F(MachineTest, TheEnemysInitialChoiceTestsTheProfileThenTheInitialMove) {
    std::array<uint8_t, 416> none{}, branch{}, built{};
    // Byte 8 is the low byte of the second 64-bit word on a little-endian machine, so word 1
    // becomes 1 and counts as naming a branch.
    branch[8] = 1;    // word 1: a packaged branch
    built[116] = 0x4; // the branch built from the instance data
    EXPECT_FALSE(HFSM_Enemy1::InstanceHasInitialMove(nullptr));
    EXPECT_FALSE(HFSM_Enemy1::InstanceHasInitialMove(none.data()));
    EXPECT_TRUE(HFSM_Enemy1::InstanceHasInitialMove(branch.data()));
    EXPECT_TRUE(HFSM_Enemy1::InstanceHasInitialMove(built.data()));

    // The profile's spawn wait: AI mode 3, no timer, body parts off, the spawn test each frame.
    g_world.profile = HFSM_Enemy1::kProfileWaitForClearSpawn;
    bhvrHFSMClient* client = Enemy(built.data());
    HFSM_Enemy1::hfsmEnemy1* enemy = EnemyOf(client);
    auto& start = enemy->root.start;
    ASSERT_EQ(client->currentState, &start.checkForClearSpawn);
    EXPECT_EQ(enemy->ai.value0, HFSM_Enemy1::kAIModeSpawnTest);
    EXPECT_EQ(start.timer, -1);
    EXPECT_EQ(events_->timerCount, 0);
    EXPECT_EQ(Count("body off"), 1);

    // The creature's ready bit is still clear, so the spawn test is not called at all and no
    // "spawn test" note appears.
    Notes().clear();
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END))) << "not ready: SStart's post update";
    EXPECT_EQ(Notes(), (std::vector<std::string>{"ai post"}));
    g_world.enemy->stateWord |= HFSM_Enemy1::kCreatureSpawnTestReady;
    g_world.blocked = true;
    Notes().clear();
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    // A blocked point turns the body parts off again and leaves the frame to the parent, which
    // adds the post update.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"spawn test", "body off", "ai post"}));
    EXPECT_EQ(client->currentState, &start.checkForClearSpawn);

    g_world.blocked = false;
    Notes().clear();
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_EQ(client->currentState, &start.initialMove.delay);
    // The body goes off with the test and on again with the state's exit. The transition handles
    // the frame end, so SStart's post update does not run in this frame.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"spawn test", "body off", "body on"}));
    EXPECT_EQ(start.timer, 0) << "the spawn test's exit starts the timer";

    // Unpausing chooses again: the initial move is no longer pending, so SRunning.
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_PAUSE)));
    EXPECT_EQ(client->currentState, &enemy->root.pause);
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_UNPAUSE)));
    EXPECT_EQ(client->currentState, &start.running);
}

TEST_F(MachineTest, TheEnemysDeathsPauseAndResetFromEachState) {
    struct Row {
        bool paused; // sent in SPAUSE instead of SRUNNING
        uint16_t id;
        bool handled;
        int which; // 0 stays, 1 sink, 2 dead, 3 prep-die, 4 destroy-AI
    };
    // The first three events are handled by the running branch only and are ignored while paused.
    // Instant death works in both states and ends in the same final state.
    const Row rows[] = {
        {false, bhvrEvents::EVT_DEATH_EFFECT, true, 1}, {false, bhvrEvents::EVT_DIE, true, 2},
        {false, bhvrEvents::EVT_DIE_MOVE, true, 3},     {false, bhvrEvents::EVT_INSTANT_DIE, true, 4},
        {true, bhvrEvents::EVT_DEATH_EFFECT, false, 0}, {true, bhvrEvents::EVT_DIE, false, 0},
        {true, bhvrEvents::EVT_DIE_MOVE, false, 0},     {true, bhvrEvents::EVT_INSTANT_DIE, true, 4},
    };
    bhvrHFSMClient* client = Enemy();
    HFSM_Enemy1::hfsmEnemy1* enemy = EnemyOf(client);
    auto& root = enemy->root;
    // Indexed by a row's which; 0 means the state stays, so that entry is never used as a target.
    hfsmState* finals[] = {nullptr, &root.sink, &root.dead, &root.prepDie, &root.destroyAI};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.id) + (row.paused ? " paused" : ""));
        // Runs SStart's entry by hand and stores the leaf it returns as the current state. This
        // gives each row a running enemy with its own timer, although the row before ended in a
        // final state.
        client->currentState = root.start.Enter(client);
        ASSERT_EQ(client->currentState, &root.start.running);
        Notes().clear();
        if (row.paused) {
            ASSERT_TRUE(Send(client, Event(bhvrEvents::EVT_PAUSE)));
            // Pausing runs the AI's main step once.
            EXPECT_EQ(Notes(), (std::vector<std::string>{"ai main"}));
            EXPECT_NE(enemy->ai.flags & HFSM_Enemy1::kAIPaused, 0u);
        }
        hfsmState* before = client->currentState;
        EXPECT_EQ(Send(client, Event(row.id)), row.handled);
        EXPECT_EQ(client->currentState, row.which == 0 ? before : finals[row.which]);
        if (row.which != 0) EXPECT_EQ(root.start.timer, -1) << "SStart's exit stopped its timer";
        // Only the row for instant death while paused leaves SPAUSE, so it is the only one that
        // expects a "shown" note.
        EXPECT_EQ(Count("shown"), row.paused && row.handled ? 1 : 0) << "SPAUSE's exit shows the creature";
        if (row.which != 0) EXPECT_EQ(enemy->ai.flags & HFSM_Enemy1::kAIPaused, 0u);
        // Final states take only the root's reactions.
        if (row.which != 0) EXPECT_FALSE(Send(client, Event(bhvrEvents::EVT_UNPAUSE)));
        EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_DAMAGE)));
        client->currentState = &root.start.running; // leave nothing of the row behind
        // The state was set directly and no exit ran, so the timer has to be stopped by hand
        // before the next row starts another.
        hfsm_StopTimer(client, &root.start.timer);
    }

    Notes().clear();
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_RESET)));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"ai reset"}));
    EXPECT_EQ(client->currentState, &root.start.running);
}

TEST_F(MachineTest, TheEnemyDeadRunsTheDeathUpdateOnlyPastStageTwo) {
    bhvrHFSMClient* client = Enemy();
    auto& root = EnemyOf(client)->root;
    ASSERT_TRUE(Send(client, Event(bhvrEvents::EVT_DIE)));
    ASSERT_EQ(client->currentState, &root.dead);
    // Makes sure there is no death record, since the frame end below picks the script update for
    // exactly that case.
    ASSERT_EQ(CreatureDeath_Of(g_world.enemy), nullptr);
    Notes().clear();
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END))) << "no death record: the script update";
    EXPECT_EQ(Notes(), (std::vector<std::string>{"update script"}));
    EXPECT_FALSE(Send(client, Event(bhvrEvents::BEHAVIOR_PROCESS_MAIN))) << "the AI no longer thinks";
}

TEST_F(MachineTest, TheEnemysHitAndTargetDeathGuards) {
    bhvrHFSMClient* client = Enemy();
    HFSM_Enemy1::hfsmEnemy1* enemy = EnemyOf(client);
    auto& start = enemy->root.start;
    goSoldier* other = MakeSoldier("Other");
    TypedHandle otherHandle = 0;
    GameObject_MakeTypedHandle(&otherHandle, other->gameObject);
    ASSERT_NE(TypedHandle_GetOwner(otherHandle), nullptr);
    // Puts the sender into the first eight data bytes, which Event leaves at zero.
    const auto hit = [&](uint64_t sender) {
        bhvrEvent event = Event(bhvrEvents::EVT_HIT);
        std::memcpy(event.data, &sender, sizeof sender);
        return Send(client, event);
    };
    // The guards answer differently from the body. No attack slot or a set no-retarget bit gives
    // false, so the event counts as not handled. Once past them a hit is consumed and gives true,
    // even when the sender does not resolve or is not hostile.
    EXPECT_FALSE(hit(otherHandle)) << "no attack slot: not handled";
    g_world.attackSlot = true;
    enemy->ai.flags |= HFSM_Enemy1::kAINoHitRetarget;
    EXPECT_FALSE(hit(otherHandle)) << "AI bit 6 blocks retargeting";
    enemy->ai.flags &= ~HFSM_Enemy1::kAINoHitRetarget;
    EXPECT_TRUE(hit(0x1234)) << "a sender that does not resolve is consumed";
    EXPECT_TRUE(hit(otherHandle)) << "a creature that is not hostile is consumed";
    EXPECT_EQ(client->currentState, &start.running);

    // No move target: the target's death re-enters SStart with a new timer.
    const int32_t timer = start.timer;
    // The timer has to be running first, otherwise the count of 1 below would not show that the
    // old one was stopped.
    ASSERT_GE(timer, 0);
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_TARGET_DIE, otherHandle)));
    EXPECT_EQ(client->currentState, &start.running);
    EXPECT_EQ(events_->timerCount, 1) << "the old timer stopped, a new one runs";
    EXPECT_GE(start.timer, 0);
}

TEST_F(MachineTest, TheReactiveMachineWaitsForItsFirstConnectAndUsesASavedRecordUnchanged) {
    Pools();
    std::array<uint8_t, HFSM_Reactive::kSpawnRecordSize> instance{};
    // Each byte holds its own index, so a shifted or partly copied record shows up in the
    // comparison.
    for (size_t i = 0; i < instance.size(); ++i) instance[i] = uint8_t(i);
    // Both passes use the same instance data and differ only in whether a saved record is found.
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "fresh");
        g_world.saved = saved;
        Notes().clear();
        bhvrHFSMClient* client = Client("Reactive", Make("Critter"), instance.data());
        auto* machine = static_cast<HFSM_Reactive::hfsmReactive*>(client->machine);
        ASSERT_NE(machine, nullptr);
        EXPECT_EQ(client->currentState, &machine->root.initialize);
        EXPECT_EQ(machine->reactive, nullptr) << "no spawn in progress: deferred";
        EXPECT_FALSE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
        EXPECT_FALSE(Send(client, Event(bhvrEvents::EVT_SET_TEAM, 2)))
            << "no controller: root events unheard";

        EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FIRST_CONNECT)));
        ASSERT_EQ(machine->reactive, g_world.made);
        // The data hash is the first eight bytes of the record. It is read from the instance in
        // both passes, so the saved pass also shows that the hash does not come from the saved
        // record, whose bytes are all 0x5A.
        uint64_t word0 = 0;
        std::memcpy(&word0, instance.data(), sizeof word0);
        std::vector<std::string> expected{"create " + std::to_string(word0), "bind"};
        // Only a fresh record has the object's placement packed into it, and that happens before
        // the creation. A saved record brings its own, and storing it again would overwrite the
        // saved place.
        if (!saved) expected.insert(expected.begin(), "placement");
        EXPECT_EQ(Notes(), expected);
        if (saved)
            EXPECT_EQ(g_world.record[0], 0x5A) << "the saved record as it was found";
        else
            EXPECT_EQ(std::memcmp(g_world.record, instance.data(), instance.size()), 0);
        EXPECT_FALSE(Send(client, Event(bhvrEvents::EVT_FIRST_CONNECT))) << "once";

        Notes().clear();
        EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END))) << "the countdown from 2 fires at once";
        EXPECT_EQ(client->currentState, &machine->root.initialMove);
        EXPECT_EQ(Notes(), (std::vector<std::string>{"OnPassiveSpawned"}));
    }
}

TEST_F(MachineTest, TheReactiveCreatureDiesIsDestroyedAndGoesOnTheFifthFrameEnd) {
    Pools();
    // Set before the client is built: with a spawn in progress the machine creates its controller
    // during the start and does not wait for the first connect.
    g_world.spawning = true;
    std::array<uint8_t, HFSM_Reactive::kSpawnRecordSize> instance{};
    goGameObject* object = Make("Critter");
    bhvrHFSMClient* client = Client("Reactive", object, instance.data());
    auto* machine = static_cast<HFSM_Reactive::hfsmReactive*>(client->machine);
    auto& root = machine->root;
    ReactiveDouble* controller = g_world.made;
    ASSERT_EQ(machine->reactive, controller) << "made at once while a spawn is in progress";
    controller->creature = MakeSoldier("Body"); // its object hears the default handling's posts

    // Its own pause (its object and controller in the words) is ignored; anyone else's is not.
    bhvrEvent own = Event(bhvrEvents::EVT_PAUSE, reinterpret_cast<uint64_t>(controller));
    const auto sender = reinterpret_cast<uint64_t>(object);
    // The machine takes a pause for its own when both words match: its object as the sender and
    // its controller as the value. The second event below has the same value but a zero sender, so
    // it is obeyed.
    std::memcpy(own.data, &sender, sizeof sender);
    Notes().clear();
    EXPECT_FALSE(Send(client, own));
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_PAUSE, reinterpret_cast<uint64_t>(controller))));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"paused"}));

    // The kill link keeps all 64 bits: the victim hears EVT_INSTANT_DIE when the creature dies.
    goGameObject* victim = Make("Victim");
    TypedHandle link = 0;
    GameObject_MakeTypedHandle(&link, victim);
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_SET_BREAK_KILL, link)));
    EXPECT_EQ(controller->killLink, link);

    // The first frame end leads from the initialisation to the initial move, the second to idle.
    ASSERT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    ASSERT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END))) << "state 3 reached";
    ASSERT_EQ(client->currentState, &root.idle);
    EXPECT_EQ(controller->reactiveState, kReactiveStarting);
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "queue 10054"), 1)
        << "state 3's default handling posts the creature's own pause";
    Notes().clear();
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"update 0"}));

    Calls().clear();
    ASSERT_TRUE(Send(client, Event(bhvrEvents::EVT_DIE)));
    EXPECT_EQ(client->currentState, &root.dying);
    // Read right after the death, from a log cleared just before it, so these two posts belong to
    // the death alone.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"queue 10076", "queue 10048"}));

    // Dying may not be left yet: the update runs and the event is not handled.
    controller->leaveDying = false;
    Notes().clear();
    EXPECT_FALSE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"update 1"}));
    controller->leaveDying = true;
    Notes().clear();
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_EQ(client->currentState, &root.destroy);
    EXPECT_EQ(controller->reactiveState, kReactiveDead);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"update 1", "OnPassiveDestroyed", "respawn record"}));
    EXPECT_EQ(controller->GetFlags() & kReactiveFlagSpawned, 0u);

    for (int frame = 1; frame <= 4; ++frame) {
        EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
        EXPECT_EQ(machine->reactive, controller) << frame;
        // After four frame ends the countdown reads 3, 2, 1 and 0. The fifth finds 0, releases the
        // controller and leaves -1, after which further frame ends are handled but do nothing
        // more.
        EXPECT_EQ(root.destroy.countdown, 4 - frame);
    }
    Notes().clear();
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_EQ(machine->reactive, nullptr) << "the fifth frame end removes the controller";
    EXPECT_EQ(Notes(), (std::vector<std::string>{"release"}));
    EXPECT_EQ(root.destroy.countdown, -1);
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_FALSE(Send(client, Event(bhvrEvents::EVT_SET_TEAM, 1))) << "no controller";

    // A reset starts over with a new controller.
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_RESET)));
    EXPECT_EQ(client->currentState, &root.initialize);
    EXPECT_NE(machine->reactive, nullptr);
}

TEST_F(MachineTest, TheVehiclePassesThroughItsInitialMoveAndEndsOnDeathOrReset) {
    Pools();
    std::array<uint8_t, 416> instance{};
    const uint64_t hash = 77;
    std::memcpy(instance.data(), &hash, sizeof hash);
    // Health -1 means the instance gives none of its own, which is why "count spawn" is expected.
    // The pose of 2 has no effect here, as the set-up hook binds no creature.
    const int16_t value = 5, health = -1, pose = 2;
    std::memcpy(instance.data() + 400, &value, 2);
    std::memcpy(instance.data() + 402, &health, 2);
    std::memcpy(instance.data() + 404, &pose, 2);
    instance[410] = 3;
    instance[413] = 4;
    bhvrHFSMClient* client = Client("Vehicle", Make("Boat"), instance.data());
    auto* machine = static_cast<HFSM_Vehicle::hfsmVehicle*>(client->machine);
    auto& root = machine->root;
    ASSERT_EQ(client->currentState, &root.init);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"vehicle setup 77 3 5 4", "count spawn"}))
        << "no creature bound: no pose variant";

    EXPECT_FALSE(Send(client, Event(bhvrEvents::EVT_DIE))) << "deaths before running are not handled";
    Notes().clear();
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_EQ(client->currentState, &root.initialMove.delay);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"passengers"}));
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_EQ(client->currentState, &root.initialMove.withoutDelay);
    EXPECT_EQ(root.initialMove.withoutDelay.initialMove, nullptr) << "no initial move started";
    Calls().clear();
    Notes().clear();
    // No initial move was started, so there is nothing to wait for: this frame runs the vehicle's
    // update and posts the end.
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"vehicle update"}));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"queue 10057"})) << "the end posted on the next frame";
    EXPECT_FALSE(Send(client, Event(bhvrEvents::EVT_DIE)));
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_END_INITIAL_MOVE)));
    EXPECT_EQ(client->currentState, &root.running);

    // No input-mapping link: death only ends the vehicle; with one, the rider is released.
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "unlinked");
        client->currentState = &root.running;
        // Any non-null address will do: the release hook records the call and never looks behind
        // the pointer. As the hook changes nothing, the cleared field below is the machine's own
        // work.
        auto* link = reinterpret_cast<ws::Controller*>(&instance[200]);
        machine->vehicle.controlSystem = linked ? link : nullptr;
        Notes().clear();
        EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_DIE)));
        EXPECT_EQ(client->currentState, &root.done);
        EXPECT_EQ(Count("release rider"), linked ? 1 : 0);
        EXPECT_EQ(machine->vehicle.controlSystem, nullptr);
    }

    // A reset ends a running vehicle; a second restarts it.
    client->currentState = &root.running;
    // The same event does two things: from running it ends the vehicle, and from the done state it
    // starts the machine over.
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_RESET)));
    EXPECT_EQ(client->currentState, &root.done);
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_RESET)));
    EXPECT_EQ(client->currentState, &root.init);

    // SDone removes it on the fifth frame end; a despawn that did nothing destroys a queued spawn.
    client->currentState = root.done.Enter(client);
    Notes().clear();
    for (int frame = 0; frame < 4; ++frame) EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    EXPECT_TRUE(Notes().empty());
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    // The despawn hook answered false, so the machine also tries the spawn queue's way of
    // destroying the object.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"despawn", "destroy spawned"}));
    EXPECT_EQ(root.done.countdown, -1);
    machine->vehicle.Shutdown(); // the machine's destruction runs it once more
}

TEST_F(MachineTest, WithoutStandInsTheVehicleMachineSpawnsItsCreatureDrivesItAndReleasesItsRider) {
    hfsmMachineSeamHooks hooks = Hooks();
    // With these four entries null the vehicle controller's own code runs: set-up, update, initial
    // move and release of the rider.
    hooks.vehicleSetup = nullptr;
    hooks.vehicleUpdate = nullptr;
    hooks.vehicleInitialMove = nullptr;
    hooks.releaseRider = nullptr;
    hfsmMachineSeams_Install(&hooks);
    // Static because the lambda below becomes a plain function pointer and cannot capture a local.
    // It is set to 0 separately, as a static keeps its value when the test runs again in the same
    // process.
    static int interests = 0;
    interests = 0;
    // Starts from the world's own doubles and replaces a single entry, so the other creature hooks
    // go on answering as before.
    goCreatureSeamHooks creatures = CreatureDoubles::Hooks();
    creatures.pointOfInterest = [](goSoldier*) { ++interests; };
    goCreatureSeams_Install(&creatures);
    Pools();
    std::array<uint8_t, 416> instance{};
    const uint64_t hash = StringHash64NoCase("CRT_Data");
    std::memcpy(instance.data(), &hash, sizeof hash);
    // Health 40 is a value of its own, unlike the -1 in the test above. The variant of 1, the bank
    // of 2 and the team of 3 all differ, so a mix-up between the fields would show in the checks
    // below.
    const int16_t variant = 1, health = 40, pose = -1;
    std::memcpy(instance.data() + 400, &variant, 2);
    std::memcpy(instance.data() + 402, &health, 2);
    std::memcpy(instance.data() + 404, &pose, 2);
    instance[410] = 2; // bank
    instance[413] = 3; // team
    bhvrHFSMClient* client = Client("Vehicle", Make("Boat"), instance.data());
    auto* machine = static_cast<HFSM_Vehicle::hfsmVehicle*>(client->machine);
    goVehicleController& vehicle = machine->vehicle;
    ASSERT_NE(vehicle.creature, nullptr) << "the set-up spawns the creature from the data";
    EXPECT_EQ(vehicle.creature->brain, &vehicle);
    EXPECT_EQ(vehicle.creature->gameObject, client->owner);
    EXPECT_EQ(vehicle.spawnBank, 2);
    EXPECT_EQ(vehicle.poseVariant, 1);
    EXPECT_EQ(vehicle.GetBaseTeam(), 3);

    // Running: each frame end is the controller's frame.
    client->currentState = &machine->root.running;
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_FRAME_END)));
    // The point-of-interest hook is reached through the controller's real update, so one call
    // proves that a frame end ran it exactly once.
    EXPECT_EQ(interests, 1);

    // Death with held controls: they go back to the rider's brain.
    goPlayer rider;
    ws::Controller pad(nullptr);
    vehicle.controlSystem = &pad;
    vehicle.riders.count = 1;
    goSoldier* hero = MakeSoldier("Hero");
    // The controls find their way back through the passenger: the hero sits in seat 0 and its
    // brain is the rider. The rider therefore has to possess the hero before the vehicle dies.
    rider.Possess(hero);
    vehicle.SetPassenger(0, hero);
    EXPECT_TRUE(Send(client, Event(bhvrEvents::EVT_DIE)));
    EXPECT_EQ(client->currentState, &machine->root.done);
    EXPECT_EQ(vehicle.controlSystem, nullptr);
    EXPECT_EQ(rider.controlSystem, &pad);
    EXPECT_EQ(vehicle.GetPassenger(0), nullptr);
    rider.creature = nullptr;
    // The rider and the pad are locals and are gone before TearDown destroys the client and its
    // vehicle. The vehicle is shut down here while both still exist.
    vehicle.Shutdown();
}

} // namespace
