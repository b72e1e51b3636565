// The frame update's two late steps after the gameplay updates: GameFlow_LateStepA flushes the
// collision and physics servers' deferred requests and runs the subsystems' late routines in a
// fixed order; GameFlow_LateStepB flushes the game-object server, completes the world map's
// pending operation, sets the listed-package flag and refreshes the hero's animation. Each
// element of the sequence is an entry of LateStepHooks: the real call where its owner exists,
// else a seam row (app/seams.cpp); tests replace the table. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

enum class eLateCall : uint8_t {
    // Step A.
    kWaitAim,
    kFlushCollision,
    kFlushPhysics,
    kUI,
    kMove,
    kResources,
    kCreatureTargets, // flag 0x4000 of each creature from AiCombat_TestTarget
    kAI,
    kPushPackage,
    kThrowable,
    kGameFlow,
    kCinematics,
    kAIList,
    kSaveData,
    kTwoStateRequest, // state 1: the pending record done; state 2: event 343
    kFrameCounter,
    kAutoUpgrade,
    kPopPackage,
    // Step B.
    kFlushGameObjects,
    kWorldMapPendingOp,
    kListedPackage,
    kLevelStreaming,
    kAnimationRefresh,
    kCount
};

struct LateStepHooks {
    void (*calls[size_t(eLateCall::kCount)])() = {};
};
/// Null: the built-in table.
void LateSteps_SetHooks(const LateStepHooks* hooks);

void GameFlow_LateStepA();
void GameFlow_LateStepB();

/// The frames counted by step A.
uint32_t LateSteps_FrameCounter();

/// The listed-package rule: the name, without a leading four-character prefix when it is longer
/// than 4 characters, starts (case-insensitive) with one of `included` and with none of `excluded`.
bool LateSteps_IsListedPackage(const char* name, const char* const* included, int32_t includedCount,
                               const char* const* excluded, int32_t excludedCount);
/// The process-wide flag step B sets from the hero's current package.
bool LateSteps_ListedPackage();
