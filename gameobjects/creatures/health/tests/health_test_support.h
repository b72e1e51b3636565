// The health and death tests' world: soldiers with a health meter 0..100 (the meter's values
// evaluate to their Base), a death record each (their set-up made it), and recording doubles of
// the health and death hooks.
#pragma once

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace healthtest {

// The hooks are plain functions without captures, so what they answer and what they note must live
// in one shared place. SetUp replaces the whole object, which keeps one test's settings out of the
// next.
struct Seen {
    std::vector<std::string> calls;
    bool luaAllows = true;
    bool photoMode = false;
    float creatureStep = 0.5f;
    float defaultStep = 0.5f;
    uint32_t seconds = 100;
    std::vector<goSoldier*> soldiers; // what soldierOf resolves: its index + 1 is the id
    static Seen& Get() {
        static Seen s;
        return s;
    }
    static void Note(std::string s) { Get().calls.push_back(std::move(s)); }
    // It counts notes that start with the given text: "OnDeath" also finds "OnDeath silent" and
    // "OnDeath forced", while "release Guard" narrows the count to one name.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

// Ids are index + 1, so the second soldier gets 2 and 0 remains free for none. They hold only
// while the list keeps its order, and soldierOf turns them back.
inline uint64_t IdOf(const goSoldier* s) {
    const auto& list = Seen::Get().soldiers;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == s) return i + 1;
    return 0;
}

/// A controller that remembers what it was told and answers the vetoes asked.
class RecordingController : public goAI {
public:
    // It receives the health before the change, so the list shows the old values in the order of
    // the changes.
    void OnHealthChanged(float old) override { told.push_back(old); }
    bool IsDamageImmune(float) override { return immune; }
    std::vector<float> told;
    bool immune = false;
};

class HealthWorld : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        // The reset comes before the hooks are installed and before a soldier is made, so nothing
        // reads the settings of an earlier test.
        Seen::Get() = Seen{};
        ms::MeterHooks m{};
        m.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&m);
        CreatureHealthHooks h{};
        h.soldierOf = [](uint64_t id) -> goSoldier* {
            const auto& list = Seen::Get().soldiers;
            // The range check comes first because id 0 would turn into index -1, and an id past
            // the end belongs to no soldier.
            return id >= 1 && id <= list.size() ? list[id - 1] : nullptr;
        };
        h.gameSeconds = [] { return Seen::Get().seconds; };
        h.isHostileTo = [](goCreature*, goCreature*) { return true; };
        h.addHealthGained = [](int32_t n) { Seen::Note("gained " + std::to_string(n)); };
        CreatureHealthHooks_Install(&h);
        CreatureDeathHooks d{};
        d.onDeath = [](goSoldier*, goGameObject*, bool silent, bool forced) {
            Seen::Note(std::string("OnDeath") + (silent ? " silent" : "") + (forced ? " forced" : ""));
        };
        d.onAIDestroyed = [](goSoldier*) { Seen::Note("OnAIDestroyed"); };
        d.deathDisallowedByLua = [](goSoldier*) { Seen::Note("DeathDisallowedByLua"); };
        d.isDeathAllowed = [](goSoldier*) {
            Seen::Note("IsDeathAllowed");
            return Seen::Get().luaAllows;
        };
        d.photoModeActiveOrStarting = [] { return Seen::Get().photoMode; };
        d.creatureFrameTime = [](goSoldier*) { return Seen::Get().creatureStep; };
        d.defaultFrameTime = [] { return Seen::Get().defaultStep; };
        d.setDecay = [](goSoldier*, float amount) {
            // The amount is cut to whole percent, so 0.5 is noted as "decay 50" and 1.0 as "decay
            // 100".
            Seen::Note("decay " + std::to_string(int(amount * 100)));
        };
        d.releaseSpawnedObject = [](goGameObject* object) {
            // The object is only noted and stays alive, so tests can go on using a soldier after
            // its release.
            Seen::Note(std::string("release ") + object->GetName());
            return true;
        };
        d.spawnDeathEffects = [](goSoldier*, CreatureDeath*, uint32_t row, bool* main) {
            Seen::Note("effects " + std::to_string(row));
            *main = true;
            return true;
        };
        d.banterTriggerKill = [](TypedHandle victim, TypedHandle killer) {
            Seen::Note(std::string("kill ") + (victim != 0 ? "victim" : "none") +
                       (killer != 0 ? " killer" : ""));
        };
        d.broadcastPlayerDied = [](int32_t cause) { Seen::Note("player died " + std::to_string(cause)); };
        CreatureDeathHooks_Install(&d);
    }
    void TearDown() override {
        // The records go first, while the hooks are still installed, and the base world is taken
        // down last, after the hooks that refer to its creatures.
        CreatureDeath_Clear();
        CreatureDeathHooks_Install(nullptr);
        CreatureHealthHooks_Install(nullptr);
        ms::MeterHooks_Install(nullptr);
        CreatureWorld::TearDown();
    }

    /// A soldier with its handle and death record, a health meter 0..100 at 100, and the
    /// controller (an AI that records by default).
    goSoldier* Soldier(const char* name, goCreatureController* controller = nullptr) {
        // The block is allocated by itself because the soldier keeps pointers into it. Growing the
        // vector moves only the owning pointers and not the blocks.
        auto block = std::make_unique<Block>();
        auto& data = *block;
        data.meter.Name = StringHash64NoCase("Health");
        data.meter.Max.Base = 100.0f;
        data.meter.Initial = 100.0f;
        // The index is set explicitly because a zeroed field would name row 0. Tests that want
        // effects write their own row to the record.
        data.soldierData.DeathParameters.DeathEffectIndex = static_cast<int8_t>(kDeathEffectNone);
        data.creature.Soldier = &data.soldierData;
        // The definition must be complete before this line, since the constructor receives it. The
        // soldier is built in the raw buffer, so the block's destructor frees the memory without
        // running the soldier's.
        goSoldier* s = new (data.bytes) goSoldier(Make(name), &data.creature);
        s->SetController(controller != nullptr ? controller : &data.ai);
        // The number is the count of earlier soldiers plus 1, so each soldier of a test gets its
        // own, starting at 1.
        s->InitForPlay(uint16_t(blocks_.size() + 1));
        s->meterRecords[0].Init(s, &data.meter);
        blocks_.push_back(std::move(block));
        Seen::Get().soldiers.push_back(s);
        return s;
    }
    // It needs a living record: after the pool is destroyed or the record removed, the lookup
    // gives null and this would dereference it.
    dc::tDeathParameters& Parameters(goSoldier* s) { return CreatureDeath_Of(s)->parameters; }
    // The owning block is found by the address of its buffer. An unknown soldier gets the first
    // block's controller, and for one with a player as controller the result is an AI that is not
    // attached.
    RecordingController& Brain(goSoldier* s) {
        for (auto& b : blocks_)
            if (reinterpret_cast<goSoldier*>(b->bytes) == s) return b->ai;
        return blocks_.front()->ai;
    }
    dc::tMeterBase& HealthMeter(goSoldier* s) {
        // The cast is valid because the definition points to the block's own meter, which is not
        // const. Writing to it changes the limits of that soldier alone.
        return *const_cast<dc::tMeterBase*>(s->meterRecords[0].definition);
    }

    // This holds everything a soldier points to, so its parts share one lifetime. The buffer needs
    // the alignment of the soldier because the object is constructed directly in it.
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
        dc::tCreature creature{};
        dc::tSoldier soldierData{};
        dc::tMeterBase meter{};
        RecordingController ai;
    };
    std::vector<std::unique_ptr<Block>> blocks_;
};

} // namespace healthtest
