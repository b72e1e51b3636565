// The creature API tests' world: the game-object API's small world with real creature bodies
// (goSoldier) under player, AI or no controllers, a creature handle each, and recording doubles
// of the services the creature classes ask of subsystems not built yet.
#pragma once

#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_large_integer.h"
#include "lua/api/tests/api_test_support.h"
#include "lua/lua_neighbours.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace creaturetest {

// Builds a small world for creature API tests and answers the creature classes' service calls from
// plain data that a test can set and inspect. SetUp clears that shared data, installs hooks and
// services that read it, and publishes the creature class to Lua. Creature then constructs a
// soldier in storage the fixture owns, links it to its controller and registers its object. The
// service lambdas capture nothing and look the data up on every call, so a change made in mid-test
// shows at the next script call. TearDown closes Lua first and removes bodies, hooks and objects
// after it.
enum class Brain { kNone, kPlayer, kAI };

/// What the doubles answer and what they saw.
struct Doubles {
    std::map<const goSoldier*, LuaCreatureMoveState> moves;
    std::map<const goSoldier*, std::vector<LuaCreatureActiveMove>> activeMoves;
    std::vector<goSoldier*> ais;
    std::vector<std::pair<uint8_t, uint8_t>> hostile; // (team, other)
    goPlayer* player = nullptr;
    bool combatSwitch = false;
    std::vector<std::string> calls;
    std::vector<uint64_t> moodKeys;
    std::vector<const uint32_t*> moodMasks;
    Mat44 warped = Mat44_Identity();
    bool vehicle = false;

    // One instance serves the whole process, so whatever a test leaves here would reach the next
    // one; SetUp and TearDown both assign a fresh Doubles to prevent that.
    static Doubles& Current() {
        static Doubles doubles;
        return doubles;
    }

    static LuaCreatureServices Services() {
        LuaCreatureServices s{};
        s.moveState = [](goSoldier* c, LuaCreatureMoveState* out) {
            auto it = Current().moves.find(c);
            // A creature without an entry in moves gets false and *out stays as the caller had it.
            if (it == Current().moves.end()) return false;
            *out = it->second;
            // operator[] adds an empty list for a creature that has none, which gives a moveCount
            // of 0. The pointer handed out borrows the vector's storage, so it goes stale if the
            // test grows that creature's list.
            auto& list = Current().activeMoves[c];
            out->moves = list.data();
            out->moveCount = int32_t(list.size());
            return true;
        };
        // Returns the number written, not the number that exist: three AIs with a capacity of 2
        // give 2. Order is that of creation.
        s.aiCreatures = [](goSoldier** out, int32_t capacity) {
            int32_t n = 0;
            for (goSoldier* c : Current().ais)
                if (n < capacity) out[n++] = c;
            return n;
        };
        // Pairs are directed: an entry (1, 2) makes team 2 hostile to team 1's query, while asking
        // (2, 1) still gives false.
        s.factionIsHostile = [](uint8_t team, uint8_t other) {
            for (auto& [a, b] : Current().hostile)
                if (a == team && b == other) return true;
            return false;
        };
        s.combatSwitch = [] { return Current().combatSwitch; };
        s.startMove = [](goSoldier* c, int32_t move) {
            // The log entry is the move number and the object's name, so move 7 on an object named
            // "grunt" reads "move 7 grunt".
            Current().calls.push_back(std::string("move ") + std::to_string(move) + " " +
                                      c->gameObject->GetName());
        };
        s.moodTable = [](const uint64_t** keys, const uint32_t* const** masks, uint32_t* count) {
            *keys = Current().moodKeys.data();
            *masks = Current().moodMasks.data();
            *count = uint32_t(Current().moodKeys.size());
            return true;
        };
        s.warpVehicle = [](goSoldier*, const Mat44& m) {
            // The matrix is recorded even when vehicle is false and the call reports failure.
            Current().warped = m;
            return Current().vehicle;
        };
        return s;
    }
};

class CreatureTest : public apitest::ApiTest {
public:
    using ApiTest::Run;

protected:
    void SetUp() override {
        ApiTest::SetUp();
        Doubles::Current() = Doubles{};
        goCreatureSeamHooks hooks{};
        // The player is looked up at call time, so one created after SetUp is found as well.
        hooks.currentPlayer = [] { return Doubles::Current().player; };
        goCreatureSeams_Install(&hooks);
        LuaLargeIntegerClassInit();
        LuaCreatureClassInit();
        // What the app installs: an object's AI is its creature's brain, an AI's object its
        // creature's.
        LuaNeighbourHooks neighbours{};
        neighbours.asAI = [](goGameObject* object) -> goAI* {
            goCreatureController* brain = goCreatureController_OfObject(object);
            // A creature made with Brain::kNone has no controller, hence the null test before
            // AsAI.
            return brain != nullptr ? brain->AsAI() : nullptr;
        };
        neighbours.aiCreatureObject = [](goAI* ai) -> goGameObject* {
            return ai != nullptr && ai->creature != nullptr ? ai->creature->gameObject : nullptr;
        };
        LuaNeighbours_Set(&neighbours);
        LuaCreature_InstallGameObjectServices();
        // The plain doubles go in here; a derived fixture that needs more services installs its
        // own set after this SetUp has run.
        const LuaCreatureServices services = Doubles::Services();
        LuaCreatureServices_Set(&services);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassCreature, L, -1);
        lua_settop(L, 0);
    }
    void TearDown() override {
        // Closing the state runs the finalizers of the values left in it, so it comes while
        // bodies, objects and services still exist.
        lua_close(L);
        L = nullptr;
        for (auto& body : bodies_) {
            // A body that Kill already destroyed has a null soldier; skipping it avoids a second
            // destruction.
            if (body->soldier == nullptr) continue;
            Unbind(*body);
        }
        bodies_.clear();
        LuaCreatureServices_Set(nullptr);
        LuaNeighbours_Set(nullptr);
        goCreatureSeams_Install(nullptr);
        // By now no soldier is left that points at one of these objects.
        objects_.clear();
        GameObjectPool_ReleaseId(apitest::kLevelPool, false);
        GameObjectPool_ReleaseId(apitest::kEnginePool, false);
        LuaGameObjectServices_Set(nullptr);
        Doubles::Current() = Doubles{};
    }

    // Raw aligned storage for a soldier built by placement new. Freeing a Body does not run the
    // soldier's destructor, so Unbind has to come first; a null soldier means there is nothing to
    // destroy.
    struct Body {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
        goSoldier* soldier = nullptr;
        std::unique_ptr<goCreatureController> brain;
    };

    // Cuts the links in both directions before the soldier is destroyed in place, so neither side
    // keeps a pointer to the other. The controller itself lives on until bodies_ is cleared.
    void Unbind(Body& body) {
        if (body.brain != nullptr) body.brain->creature = nullptr;
        body.soldier->brain = nullptr;
        goBody_Destroy(body.soldier, kGoDestroyInPlace);
        body.soldier = nullptr;
    }

    /// A creature at the position, registered (its box the global `name`, unless pushed is
    /// false), with a creature handle and the brain asked for on team `team`.
    goSoldier* Creature(const char* name, Brain brain, float x = 0, float y = 0, float z = 0,
                        uint8_t team = 1, bool pushed = true) {
        goGameObject* object = Spawn(name, -1);
        bodies_.push_back(std::make_unique<Body>());
        Body& body = *bodies_.back();
        body.soldier = new (body.bytes) goSoldier(object, nullptr);
        if (brain == Brain::kPlayer) body.brain = std::make_unique<goPlayer>();
        if (brain == Brain::kAI) body.brain = std::make_unique<goAI>();
        // Without a controller the team argument has no effect.
        if (body.brain != nullptr) {
            body.brain->creature = body.soldier;
            body.brain->teamOverride = team;
            body.soldier->brain = body.brain.get();
        }
        // Row 3 of the transform holds the translation, with w = 1 for a point.
        body.soldier->localTransform.r[3] = Vec4_Set(x, y, z, 1.0f);
        EXPECT_TRUE(GameObjectPool_Register(object, apitest::kLevelPool, nullptr));
        TypedHandle_CreateCreature(&body.soldier->handle, object, body.soldier, false);
        if (brain == Brain::kAI) Doubles::Current().ais.push_back(body.soldier);
        // With several players, the one created last is the current player.
        if (brain == Brain::kPlayer) Doubles::Current().player = static_cast<goPlayer*>(body.brain.get());
        if (pushed) {
            LuaPushCreature(L, body.soldier);
            lua_setglobal(L, name);
        }
        return body.soldier;
    }

public:
    /// Destroys an object made by Spawn.
    void DestroyObject(goGameObject* object) { Destroy(object); }
    /// Destroys a creature made by Creature: it leaves the AI list, its handle and its slot.
    void Kill(goSoldier* soldier) {
        auto& ais = Doubles::Current().ais;
        ais.erase(std::remove(ais.begin(), ais.end(), soldier), ais.end());
        // The object is read before Unbind, since the soldier must not be touched after its
        // destruction.
        goGameObject* object = soldier->gameObject;
        for (auto& body : bodies_)
            if (body->soldier == soldier) Unbind(*body);
        Destroy(object);
    }

protected:
    // Held by pointer so that growth of the vector never moves a Body: a soldier lives inside its
    // bytes, and tests keep its address.
    std::vector<std::unique_ptr<Body>> bodies_;
};

} // namespace creaturetest
