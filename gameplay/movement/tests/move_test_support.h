// A world for the move-system tests: the creature world of the game-object tests with pools of
// move systems and running moves, a soldier bound to a move system, and move data built in
// memory (moves, branches of every type size, a bank stack answered by a test double).
#pragma once

#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ms_move_instance.h"
#include "platform/time/frame_clock.h"

#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace mvtest {

/// Records laid out as packages hold them: a move and branches of any type size.
struct MoveData {
    // A deque keeps element addresses stable as it grows at the end, so each pointer handed out by
    // Move stays good while later moves are added.
    std::deque<dc::tMove> moves;
    std::deque<std::vector<uint64_t>> branchBlocks; // 8-aligned storage of any record size
    std::deque<std::vector<dc::tBranch*>> lists;

    dc::tMove* Move(const char* name, float duration = 1.0f, uint32_t flags = 0, const char* anim = nullptr) {
        dc::tMove& m = moves.emplace_back();
        std::memset(&m, 0, sizeof m);
        m.MoveName = StringHash64NoCase(name);
        // With no anim given, the move name doubles as the animation name, and both fields then
        // hold the same hash.
        m.AnimName = StringHash64NoCase(anim != nullptr ? anim : name);
        m.Duration.Set(duration);
        m.PlaybackSpeed.Set(1.0f);
        m.Flags = flags;
        return &m;
    }
    dc::tBranch* Branch(dc::tMove* move, uint8_t type = ms::kTNormal, uint32_t flags = 0) {
        // The block is never smaller than a multiple-moves record, so the cast in Multiple stays
        // inside its storage.
        const uint32_t bytes =
            std::max<uint32_t>(ms::MoveCommand_SizeOfKind(type), sizeof(dc::tBranchMultipleMoves));
        // Rounds the byte size up to whole 8-byte words, all zero: 20 bytes gives 27 / 8 = 3
        // words, or 24 bytes.
        auto& block = branchBlocks.emplace_back((bytes + 7) / 8, 0);
        auto* b = reinterpret_cast<dc::tBranch*>(block.data());
        b->Move = move;
        b->Type = type;
        b->Flags = flags;
        b->MoveID = -1;
        b->StartPos.Set(-1.0f);
        b->Off.Set(1.0f);
        return b;
    }
    /// A multiple-moves branch with the sub-branches.
    dc::tBranch* Multiple(std::vector<dc::tBranch*> subs) {
        dc::tBranch* b = Branch(nullptr, ms::kTBranchMultipleMoves);
        // The list is stored before its address is taken, because the record keeps only a pointer
        // and a count; the elements must live as long as this MoveData.
        auto& list = lists.emplace_back(std::move(subs));
        static_cast<dc::tBranchMultipleMoves*>(b)->ImmediateReplaceBranches.Set(list.data(),
                                                                                uint32_t(list.size()));
        return b;
    }
    // A second call for the same move points it at the new list, while the old one stays allocated
    // until the MoveData goes.
    void SetBranches(dc::tMove* move, std::vector<dc::tBranch*> branches) {
        auto& list = lists.emplace_back(std::move(branches));
        move->BranchList.Set(list.data(), uint32_t(list.size()));
    }
};

/// What the move system's neighbour doubles answer and saw.
struct Neighbours {
    // Looked up by animation hash; an animation with no entry makes the moveClip hook return false
    // and leave its output untouched.
    std::map<uint64_t, ms::MoveClip> clips;
    float clientRate = 1.0f;
    bool visible = true;
    std::map<int32_t, const dc::tBranch*> bank;
    std::vector<const dc::tBranch*> resolved;
    int32_t syncBreaks = 0;
    bool inSync = false;
    void (*onResolve)(const dc::tBranch*) = nullptr;

    // One shared instance for the whole process: the hook lambdas capture nothing, so they reach
    // their answers and counters through here.
    static Neighbours& Current() {
        static Neighbours n;
        return n;
    }
    static ms::MovementSeamHooks Hooks() {
        ms::MovementSeamHooks h{};
        h.moveClip = [](goSoldier*, uint64_t anim, ms::MoveClip* out) {
            auto it = Current().clips.find(anim);
            if (it == Current().clips.end()) return false;
            *out = it->second;
            return true;
        };
        h.clientRate = [](goSoldier*) { return Current().clientRate; };
        h.sphereVisible = [](Vec4) { return Current().visible; };
        h.bankStackFind = [](goSoldier*, int32_t id) -> const dc::tBranch* {
            auto it = Current().bank.find(id);
            return it != Current().bank.end() ? it->second : nullptr;
        };
        h.resolveBranch = [](const dc::tBranch* b, goSoldier*, goCreature*) -> const dc::tBranch* {
            // The branch is recorded before the callback runs, so onResolve already finds it last
            // in the list, and branches that are then answered with null are recorded too.
            Current().resolved.push_back(b);
            if (Current().onResolve != nullptr) Current().onResolve(b);
            // Lua decisions and line tests resolve to nothing; a branch of another type resolves
            // to itself.
            return b->Type == ms::kTLuaDecision || b->Type == ms::kTLineTest ? nullptr : b;
        };
        h.inSyncMove = [](goSoldier*) { return Current().inSync; };
        h.breakSyncMove = [](goSoldier*) { ++Current().syncBreaks; };
        return h;
    }
};

// Fixture that gives each test a soldier and a move system pointing at each other, with the
// neighbour doubles installed for the length of the test.
class MoveWorld : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        // The doubles are static and outlive a test, so clips, bank entries and counts from the
        // previous one are cleared here.
        Neighbours::Current() = Neighbours{};
        const ms::MovementSeamHooks hooks = Neighbours::Hooks();
        ms::MovementSeams_Install(&hooks);
        // Both kinds are registered before the registry is built, and the pools are then requested
        // under the same names. A failed assertion leaves SetUp early, which is why TearDown
        // checks system and soldier for null.
        ASSERT_TRUE(NamedPool_Register(&ms::MoveSystemMutable::s_kind, "ms::MoveSystem", 16,
                                       sizeof(ms::MoveSystemMutable)));
        ASSERT_TRUE(
            NamedPool_Register(&ms::move::tMove::s_kind, "ms::move::tMove", 16, sizeof(ms::move::tMove)));
        NamedPoolRegistry_Build();
        Pools({"ms::MoveSystem", "ms::move::tMove", "goSoldier"}, 12);
        std::memset(&combat, 0, sizeof combat);
        combat.StunThreshold = 50.0f;
        combat.StunDrainRate = 10.0f;
        combat.StunDrainDelay = 0.5f;
        combat.AutoAimDampingDefault = 0.25f;
        std::memset(&creature, 0, sizeof creature);
        creature.Combat = &combat;
        current_.emplace(wad); // the soldier's object lies in no package: running moves come from this one
        soldier = MakeSoldier("walker", &creature);
        ASSERT_NE(soldier, nullptr);
        system = std::make_unique<ms::MoveSystem>(soldier);
        soldier->moveSystem = system.get();
        system->Reset();
        Step(1.0f / 60.0f);
    }
    void TearDown() override {
        // Moves are stopped while the soldier, the current package and the hooks are still in
        // place. The soldier's pointer is cleared before the system is destroyed, so it never
        // dangles.
        if (system != nullptr) system->StopAllMoves();
        if (soldier != nullptr) soldier->moveSystem = nullptr;
        system.reset();
        current_.reset();
        ms::MovementSeams_Install(nullptr);
        FrameClock_Reset();
        gotest::CreatureWorld::TearDown();
    }
    /// The creature's frame step.
    static void Step(float dt) {
        // Gives every time group the same step, which holds until the next call; it does not
        // update the move system itself.
        for (float& step : TimeGroupSteps) step = dt;
    }
    // Starts a move with the arguments tests rarely vary held fixed, and returns PlayMove's own
    // result. The default startPos of -1 matches the StartPos that MoveData::Branch writes.
    bool Play(const dc::tBranch* branch, ms::MoveInstance* current = nullptr, bool forceEnd = false,
              float startPos = -1.0f) {
        return system->PlayMove(false, current, branch, startPos, 0.0f, -1.0f, forceEnd);
    }
    int32_t Running() const { return PtrList_Count(&system->moveInstances); }
    // Takes a hash, as made by Name, and returns the first active entry that carries it, or null.
    // With two entries of the same move, only the earlier one is found.
    const ms::ActiveMoveInfo* Snapshot(uint64_t moveName) const {
        for (int32_t i = 0; i < system->activeList.count; ++i)
            if (system->activeList.items[i]->moveName == moveName) return system->activeList.items[i];
        return nullptr;
    }
    static uint64_t Name(const char* name) { return StringHash64NoCase(name); }
    Neighbours& neighbours() { return Neighbours::Current(); }

    MoveData data;
    dc::tCombat combat{};
    dc::tCreature creature{};
    // Not owned through this pointer: TearDown unlinks the move system from it but does not delete
    // it.
    goSoldier* soldier = nullptr;
    std::unique_ptr<ms::MoveSystem> system;
    // Being declared after system, this would be destroyed first by default, so TearDown resets
    // the two explicitly in the opposite order.
    std::optional<Current> current_;
};

} // namespace mvtest
