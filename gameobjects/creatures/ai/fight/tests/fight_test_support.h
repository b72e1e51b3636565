// Test creatures for the fight code: plain records standing in for soldiers, answered through
// the predicate, fight-book and decision hooks.
#pragma once

#include "gameobjects/creatures/ai/fight/ai_decision.h"
#include "gameobjects/creatures/ai/fight/ai_predicates.h"
#include "gameobjects/creatures/ai/fight/fight_system.h"

#include <cstring>
#include <deque>
#include <vector>

namespace fighttest {

// Lets the fight code run on plain records: World keeps Creatures and installs hooks that answer
// from them, passing a Creature's address off as a goSoldier pointer. Add returns a one-based
// handle, which the resolve hook turns back into that pointer. The hook lambdas capture nothing,
// so they reach the records through World's static pointer, and the World must stay alive while
// fight code runs. Instr, Action and Leaf write raw parameter bytes at the offsets the fight code
// reads, and may hold pointers that their owners must keep alive.
struct Creature {
    AICreatureFacts facts{};
    AIMoveFacts moves{};
    tFightOwnerFacts owner{};
    tFightAttackerFacts attacker{};
    tFightSystem* book = nullptr;
};

/// Every record the hooks answer; one World at a time (installs and removes the hooks).
struct World {
    // A deque, because adding at the end leaves existing elements where they are; soldier pointers
    // taken before a later Add stay valid.
    std::deque<Creature> creatures;
    bool idle = false;
    static World*& Current() {
        static World* w = nullptr;
        return w;
    }
    World() {
        // Set before the hooks go in, since they dereference it without a null check.
        Current() = this;
        AIPredHooks p{};
        p.resolve = [](TypedHandle h) -> goSoldier* {
            World* w = Current();
            // Handle 0 and handles past the last creature resolve to null, so 99 among two
            // creatures stands for a missing target.
            return h >= 1 && h <= w->creatures.size() ? Soldier(&w->creatures[h - 1]) : nullptr;
        };
        p.facts = [](goSoldier* s, AICreatureFacts* out) {
            *out = Of(s)->facts;
            return true;
        };
        p.moveFacts = [](goSoldier* s, AIMoveFacts* out) {
            *out = Of(s)->moves;
            return true;
        };
        p.fightSystem = [](goSoldier* s) { return Of(s)->book; };
        p.nearby = [](goSoldier* self, float radius, goSoldier** out, int32_t capacity) {
            int32_t n = 0;
            const float* at = Of(self)->facts.world[3];
            for (Creature& c : Current()->creatures) {
                const float* p2 = c.facts.world[3];
                const float dx = p2[0] - at[0], dy = p2[1] - at[1], dz = p2[2] - at[2];
                // The asker is left out and the radius is inclusive; creatures beyond the capacity
                // are dropped silently.
                if (Soldier(&c) != self && dx * dx + dy * dy + dz * dz <= radius * radius && n < capacity)
                    out[n++] = Soldier(&c);
            }
            return n;
        };
        AIPredHooks_Install(&p);
        tFightHooks f{};
        f.resolve = p.resolve;
        f.ownerFacts = [](goSoldier* s, tFightOwnerFacts* out) {
            *out = Of(s)->owner;
            return true;
        };
        f.attackerFacts = [](goSoldier* s, tFightAttackerFacts* out) {
            *out = Of(s)->attacker;
            // Overwrites the copied position with the matrix translation, so a test moves a
            // creature through facts.world alone.
            std::memcpy(out->position, Of(s)->facts.world[3], sizeof out->position);
            return true;
        };
        f.collectAICreatures = [](goSoldier** out, int32_t capacity) {
            int32_t n = 0;
            for (Creature& c : Current()->creatures)
                if (c.attacker.isAI != 0 && n < capacity) out[n++] = Soldier(&c);
            return n;
        };
        f.hostile = [](uint8_t a, uint8_t b) { return a != b; };
        f.aiIdle = [] { return Current()->idle; };
        tFightHooks_Install(&f);
        // Decision hooks, difficulty and global cooldowns outlive a World, so each new one resets
        // them.
        AIDecisionHooks_Install(nullptr);
        AIFightDifficulty_Set({0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
        AIDecision_GlobalCooldowns()->count = 0;
    }
    ~World() {
        AIPredHooks_Install(nullptr);
        tFightHooks_Install(nullptr);
        Current() = nullptr;
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The pointer is just a token for the hooks: it may be cast back with Of, never dereferenced
    // as a goSoldier.
    static goSoldier* Soldier(Creature* c) { return reinterpret_cast<goSoldier*>(c); }
    static Creature* Of(goSoldier* s) { return reinterpret_cast<Creature*>(s); }

    /// A creature at the position facing -z, its handle (index + 1) as identity.
    TypedHandle Add(float x, float y, float z, uint8_t team = 1) {
        Creature& c = creatures.emplace_back();
        for (int i = 0; i < 4; ++i) c.facts.world[i][i] = 1.0f;
        c.facts.world[3][0] = x, c.facts.world[3][1] = y, c.facts.world[3][2] = z;
        const TypedHandle h = creatures.size();
        c.owner.identity = h;
        c.owner.team = team;
        c.attacker.identity = h;
        c.attacker.team = team;
        return h;
    }
    Creature& operator[](TypedHandle h) { return creatures[h - 1]; }
    goSoldier* S(TypedHandle h) { return Soldier(&creatures[h - 1]); }
};

/// An instruction with a parameter block, kept alive with its storage.
struct Instr {
    alignas(8) uint8_t bytes[64] = {};
    Instr(uint8_t predicate, uint8_t op, float operand) {
        bytes[0] = predicate;
        bytes[1] = op;
        std::memcpy(bytes + 4, &operand, 4);
    }
    // T fixes how many bytes are written, so callers name it when a literal's type differs from
    // the field's; offset plus size must stay within 64.
    template <class T> Instr& At(int32_t offset, T v) {
        std::memcpy(bytes + offset, &v, sizeof v);
        return *this;
    }
    const AICondition* get() const { return reinterpret_cast<const AICondition*>(bytes); }
};

inline uint16_t Half(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    if ((b & 0x7FFFFFFFu) == 0) return uint16_t(b >> 16);
    // Moves the exponent bias from 127 to 15 and cuts the mantissa to ten bits without rounding.
    // 100.0f has exponent 133, giving 21 and 0x5640. Nonzero inputs must lie in the half format's
    // normal range.
    return uint16_t(((b >> 16) & 0x8000u) | ((((b >> 23) & 0xFF) - 112) << 10) | ((b >> 13) & 0x3FF));
}

/// An action record: weight, distance band, weights, priority, cooldowns.
struct Action {
    alignas(8) uint8_t bytes[kAIActionSize] = {};
    std::vector<const AICondition*> conditions;
    Action(float weight, float minD = 0.0f, float maxD = 100.0f, int8_t priority = 0) {
        Set(kAIActionWeight, weight);
        Set(kAIActionMinDistance, Half(minD));
        Set(kAIActionMaxDistance, Half(maxD));
        Set(kAIActionPriority, priority);
    }
    template <class T> Action& Set(int32_t offset, T v) {
        std::memcpy(bytes + offset, &v, sizeof v);
        return *this;
    }
    Action& When(const AICondition* c) {
        conditions.push_back(c);
        // Written again on each call because push_back may move the array; a copied Action would
        // still point at the first one's array.
        Set(kAIActionConditions, conditions.data());
        Set(kAIActionConditions + 8, uint32_t(conditions.size()));
        return *this;
    }
    const uint8_t* get() const { return bytes; }
};

/// A leaf over actions.
struct Leaf {
    alignas(8) uint8_t bytes[40] = {};
    std::vector<const uint8_t*> actions;
    explicit Leaf(std::vector<const uint8_t*> a) : actions(std::move(a)) {
        bytes[0] = kAINodeLeaf;
        const uint8_t* const* p = actions.data();
        const uint32_t n = uint32_t(actions.size());
        std::memcpy(bytes + 8, &p, 8);
        std::memcpy(bytes + 16, &n, 4);
    }
    const uint8_t* get() const { return bytes; }
};

} // namespace fighttest
