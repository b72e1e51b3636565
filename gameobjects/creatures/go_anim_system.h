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

    static inline NamedPoolType* s_kind = nullptr;

    goSoldier* owner;
    anmClientProcessCallback** clientCallback = nullptr; // the client's process-callback field
    PtrList extras;
    goCountedRef* currentRef = nullptr;
    goCountedRef* secondaryRef = nullptr;
    int32_t currentAnimation = -1;
    int32_t requestedAnimation = -1;
    int32_t previousAnimation = -1;
    int32_t pendingAnimation = -1;
    float startFraction = 0.0f;
    // The move direction the player's forward-probe step hands over, with its kind.
    Vec4 moveDirectionInput = Vec4_Zero();
    uint8_t moveDirectionKind = 0;
    tAnimAimBlock aim;

private:
    static void SetRef(goCountedRef** field, void* node);
};

/// Returns a component block to the pool of the heap that owns it.
void tAnimSystem_Free(void* block);
