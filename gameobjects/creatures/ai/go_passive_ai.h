// The passive AI: the reactive controller of creatures that never fight on their own (critters,
// decoys, things that only react). It spawns its creature, applies its data, culls the creature
// by its distance from the player (event 110 once per move out of range), unfreezes itself,
// picks a target now and then and plays the start branch. Every passive AI is a member of the
// current one of the passive-AI lists, which a level's start walks for its spawned creatures.
// Instances come from the "goPassiveAI" class pool of the current package. Main thread.
//
//   auto* passive = new goPassiveAI;                    // null: no pool in the package
//   passive->SetData(spawn);
//   passive->Spawn({object}, 0, 0, id);
//   passive->UpdateBehaviour(0);                        // each frame
#pragma once

#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/go_class_pool.h"

#include <cstdint>

namespace dc {
struct tPassiveAI;
}

/// Passive flags of the reactive word: the creature's death has finished; the start branch plays.
constexpr uint32_t kPassiveFlagDeathFinished = 0x10000;
constexpr uint32_t kPassiveFlagStartBranchPlaying = 0x2000;
/// tSoldier Flags: the creature may not be frozen.
constexpr uint32_t kSoldierFlagNotFreezeable = 0x200;
/// The move request kind of a start branch.
constexpr int32_t kMoveRequestStartBranch = 6;
/// The picker's angle around the creature.
constexpr float kPassiveTargetAngle = 3.1415927f;
/// Squared lengths below the smallest normal float count as distance 0.
constexpr float kPassiveCullMinLengthSquared = 1.1754944e-38f;

enum ePassiveCullMode : uint32_t {
    kPassiveCullNormal = 0,
    kPassiveCullNever = 1,
    kPassiveCullInitial = 2, // not active yet: leaving the range does not cull
    kPassiveCullIgnored = 4, // a script ignores culling
};

/// The passive-AI lists, of which one is current.
constexpr int32_t kPassiveAIListCount = 2;

class goPassiveAI final : public goReactiveController, public goPooledClass<goPassiveAI> {
public:
    using goPooledClass<goPassiveAI>::operator new;
    using goPooledClass<goPassiveAI>::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    using goCreatureController::PlayMove;

    /// Joins the current passive-AI list.
    goPassiveAI();
    /// Leaves its list; the reactive base hides the health meter and frees the table.
    ~goPassiveAI() override;

    /// On: normal culling becomes ignored; off: back to normal, and a culled creature hears
    /// event 110.
    void SetIgnoreCulling(bool on) override;
    /// Makes and binds the creature (its id the spawn id), registers the controller's handle,
    /// applies the data and asks for the active state.
    void Spawn(const goSpawnArgs& args, uint16_t spawnFlags, int32_t bankIndex, uint16_t spawnId) override;
    /// The handle released and the creature destroyed; nothing without a creature.
    void Release() override;
    const dc::tBranch* GetStartBranch() override;
    bool IsDead() override;
    bool IsFreezable() override;
    bool PostsStateEvents() override { return false; }
    void ApplyData() override;
    void UpdateBehaviour(int32_t mode) override;
    bool OnStateRequest(int32_t state, bool* accept) override;
    bool QueryStateExit(bool* answer) override;
    bool QueryStateEntry(int32_t state, bool* allowed) override;

    /// Plays the move as a start-branch request with the blend time and marks it playing; a
    /// null move forgets the start branch.
    void PlayMove(const dc::tBranch* move, float blendTime);
    void PlayPendingMove() override { PlayMove(startBranch, startBranchBlend); }
    /// The target: none under a no-targeting profile, the player without a picker list, else a
    /// stimulus broadcast each time the accumulated game time reaches the picker's period.
    void UpdateTarget();
    /// Whether the creature counts as culled; dispatches event 110 when it leaves the range.
    bool CullTest();
    const dc::tPassiveAI* PassiveData() const;

    float dyingTime = 0.0f;
    uint32_t cullMode = kPassiveCullInitial;
    bool culled = true;
    static inline NamedPoolType* s_kind = nullptr;

private:
    friend struct goPassiveAIList;
    goPassiveAI* listNext_ = nullptr;
    goPassiveAI* listPrevious_ = nullptr;
    int32_t list_ = -1;
};

/// The list new passive AIs join (0 at start).
void goPassiveAI_SetCurrentList(int32_t index);
int32_t goPassiveAI_CurrentList();
/// The first member of a list (null when empty or out of range) and the one after a member.
goPassiveAI* goPassiveAI_First(int32_t list);
goPassiveAI* goPassiveAI_Next(const goPassiveAI* passive);
/// Whether the controller is still a member of the list.
bool goPassiveAI_IsListed(const goPassiveAI* passive, int32_t list);
