// A creature's animation-system component: its animation client's process callback, counted
// references to the nodes it started (current and secondary), a pooled pointer list, and the
// progress of its current animation. The blend tree lives in the animation module, which
// depends on this one: it installs the node operations the component needs (goAnimNodeAccess);
// until it does, no reference is ever held. Blocks come from the "tAnimSystem" class pool of the
// package heap. Main thread.
//
//   auto* system = new (creatureContext) tAnimSystem(soldier);   // null: no pool
//   system->AttachTo(&clientCallbackField);
//   system->SetCurrentRef(startedNode);
//   tAnimSystem::Destroy(system, kGoDestroyFree);
#pragma once

#include "core/math/vec4.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_ptr_list.h"

#include <cstdint>

class anmClient;
class anmPlayer;
class goSoldier;

/// An animation client's process callback (a client holds at most one): called by the client
/// once per processing, after it applied its pose.
class anmClientProcessCallback {
public:
    virtual ~anmClientProcessCallback() = default;
    virtual void Process(anmClient* client) = 0;
};

/// The animation layer's counted reference to a node {link, count, target}; opaque here.
struct goCountedRef;

/// The blend-tree operations the component uses.
struct goAnimNodeAccess {
    /// The node's counted reference with one new count for the caller; null when none.
    goCountedRef* (*nodeRef)(void* node);
    void (*retain)(goCountedRef* ref);
    /// Drops one count; the last one returns the reference to the animation layer's pool.
    void (*release)(goCountedRef* ref);
    /// The node, or null once it is gone.
    void* (*target)(const goCountedRef* ref);
    /// The node itself when it is a player, else its first player depth first, or null.
    void* (*firstPlayer)(void* node);
    /// anmPlayer::Stop (player, 0).
    void (*stopPlayer)(void* player);
    /// A player's current time and its clip's duration; false for a node that is no player or
    /// has no clip.
    bool (*playerClock)(void* node, float* time, float* duration);
};

/// Installs the operations (null removes them). Start-up, main thread.
void goAnimNodeAccess_Install(const goAnimNodeAccess* access);
const goAnimNodeAccess* goAnimNodeAccess_Get();

/// What the aim nodes hand the aim blend trees: the frame they last wrote it in and three values.
struct tAnimAimBlock {
    int32_t aimStamp = 0;
    float aimValue[3] = {0.0f, 0.0f, 0.0f};
};

class tAnimSystem final : public anmClientProcessCallback, public goPooledClass<tAnimSystem> {
public:
    using goPooledClass<tAnimSystem>::operator new;
    using goPooledClass<tAnimSystem>::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    /// No client, no references, an empty list, no animation (-1).
    explicit tAnimSystem(goSoldier* creature);
    /// Leaves its client, stops the current node's player, releases the secondary and then the
    /// current reference and frees its list.
    ~tAnimSystem() override;
    tAnimSystem(const tAnimSystem&) = delete;
    tAnimSystem& operator=(const tAnimSystem&) = delete;

    /// The per-frame work of the component.
    void Process(anmClient* client) override;

    /// Becomes the process callback in the client's field.
    void AttachTo(anmClientProcessCallback** callbackField);
    /// Holds the node's counted reference (one count however often the same node is given);
    /// a null node releases the held one.
    void SetCurrentRef(void* node) { SetRef(&currentRef, node); }
    void SetSecondaryRef(void* node) { SetRef(&secondaryRef, node); }
    /// The played fraction of the current player's clip; 1.0 without a player or clip length.
    float GetMainProgress() const;
    /// Restarts the current animation where it stands: nothing pending, requested and previous
    /// become the current one, the start fraction the main progress.
    void CaptureProgress();

    // Playing reaches the animation client, so these live with the animation layer
    // (anim/anm_anim_system.cpp). Animations are named by flat index in the main client's set.
    /// `mainClient` when set, else the owner's object's animation client; null without one.
    anmClient* MainClient() const;
    /// Mirrors the main client's animations onto `client` (flag 0x200, no animation yet).
    void AddExtraState(anmClient* client);
    /// Ends the mirroring; a client not in the list keeps its flags.
    void RemoveExtraState(anmClient* client);
    bool HasExtraState(const anmClient* client) const;
    /// Plays the named animation on every extra client whose set holds it, at the start
    /// fraction and rate, and records it as that client's animation.
    void PlayOnExtraStates(uint64_t nameHash, float rate, float tween, float start, uint16_t easing);
    /// PlayAnimationEx at rate 1 from the start, linear easing, no phase match, no hold; null
    /// for a name the set lacks.
    anmPlayer* PlayAnimation(uint64_t nameHash, float tween);
    /// Starts the animation on the main client (and the extra states), makes its player the
    /// current one (and the held one with `hold`) and positions it; null when nothing plays.
    /// A negative tween is the animation's own.
    anmPlayer* PlayAnimationEx(int32_t index, float rate, float tween, float start, float phaseMatch,
                               uint16_t easing, bool allowMultiple, bool hold);
    /// Restarts the animation where a player of it runs on data animator 0, or always with
    /// `force`; the current animation and references stay.
    void PlayAnimationIndex(int32_t index, float tween, bool force);
    void PlayAnimationIndexByName(uint64_t nameHash, float tween, bool force);
    /// Rate or play time of every player of the named animation, main client and extra states.
    void SetAnimationRate(uint64_t nameHash, float rate);
    void SetAnimationTime(uint64_t nameHash, float time);
    void SetCurrentAnimationRate(float rate);
    /// 1 without a client; the current animation's player's rate, else the client's.
    float GetCurrentAnimationRate() const;

    static inline NamedPoolType* s_kind = nullptr;

    goSoldier* owner;
    anmClientProcessCallback** clientCallback = nullptr; // the client's process-callback field
    PtrList extras;                  // the extra states' clients, in the order they were added
    anmClient* mainClient = nullptr; // null: the owner's object's client at each call
    goCountedRef* currentRef = nullptr;
    goCountedRef* secondaryRef = nullptr; // the held player
    int32_t currentAnimation = -1;
    int32_t requestedAnimation = -1;
    int32_t previousAnimation = -1;
    int32_t pendingAnimation = -1;
    float startFraction = 0.0f;
    int32_t updatesSincePlay = 0; // client processings since PlayAnimationEx last took a player
    // The foot phases phase matching starts from (-1: none seen).
    float leftSynchPhase = -1.0f;
    float rightSynchPhase = -1.0f;
    // The move direction the player's forward-probe step hands over, with its kind.
    Vec4 moveDirectionInput = Vec4_Zero();
    uint8_t moveDirectionKind = 0;
    tAnimAimBlock aim;

private:
    static void SetRef(goCountedRef** field, void* node);
};

/// Returns a component block to the pool of the heap that owns it.
void tAnimSystem_Free(void* block);
