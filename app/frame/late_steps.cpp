/*
 * Runs a table of plain function pointers, indexed by eLateCall, in two consecutive ranges that
 * together cover the enum once. The built-in table is built at static initialisation and copied
 * into g_hooks, which Run reads and LateSteps_SetHooks replaces. The enum's order is the execution
 * order, so moving a value there changes when its call runs.
 */
#include "app/frame/late_steps.h"

#include "app/seams.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/reticle.h"
#include "platform/time/frame_clock.h"

#include <strings.h>

#include <cstring>

namespace {

using S = eSeam;

uint32_t g_frameCounter = 0;
bool g_listedPackage = false;

// The cast yields null both for a null server and for one that is not a svrMultiContext, so either
// case skips the flush.
void Flush(uint8_t id) {
    if (auto* server = dynamic_cast<svrMultiContext*>(svrGetServer(id))) server->FlushRequests();
}

void WaitAim() {
    Reticle& reticle = Reticle_Get();
    if (reticle.CastRunning()) reticle.WaitCast(FrameStep);
}

// The hero's package names are not kept yet, so no list names one: the flag stays clear.
void ListedPackage() {
    Seam(S::kLate_HeroPackage);
    g_listedPackage = false;
}

LateStepHooks MakeBuiltIn() {
    LateStepHooks h;
    // Each entry is stored under its enum value, so the order of these lines does not matter; a
    // value left out stays null and Run passes over it.
    auto set = [&h](eLateCall c, void (*f)()) { h.calls[size_t(c)] = f; };
    set(eLateCall::kWaitAim, &WaitAim);
    set(eLateCall::kFlushCollision, [] { Flush(4); });
    set(eLateCall::kFlushPhysics, [] { Flush(15); });
    set(eLateCall::kUI, [] { Seam(S::kLate_UserInterface); });
    set(eLateCall::kMove, [] { Seam(S::kLate_Movement); });
    set(eLateCall::kResources, [] { Seam(S::kLate_Resources); });
    set(eLateCall::kCreatureTargets, [] { Seam(S::kLate_AI); });
    set(eLateCall::kAI, [] { Seam(S::kLate_AI); });
    set(eLateCall::kPushPackage, [] { Seam(S::kLate_GameFlow); });
    set(eLateCall::kThrowable, [] { Seam(S::kLate_Throwable); });
    set(eLateCall::kGameFlow, [] { Seam(S::kLate_GameFlow); });
    set(eLateCall::kCinematics, [] { Seam(S::kLate_Cinematics); });
    set(eLateCall::kAIList, [] { Seam(S::kLate_AI); });
    set(eLateCall::kSaveData, [] { Seam(S::kLate_SaveData); });
    set(eLateCall::kTwoStateRequest, [] { Seam(S::kLate_GameFlow); });
    set(eLateCall::kFrameCounter, [] { ++g_frameCounter; });
    set(eLateCall::kAutoUpgrade, [] { (void)Inventory_RunPendingAutoUpgrade(); });
    set(eLateCall::kPopPackage, [] { Seam(S::kLate_GameFlow); });
    set(eLateCall::kFlushGameObjects, [] { Flush(1); });
    set(eLateCall::kWorldMapPendingOp, [] { Seam(S::kLate_HeroPackage); });
    set(eLateCall::kListedPackage, &ListedPackage);
    set(eLateCall::kLevelStreaming, [] { Seam(S::kLate_LevelStreaming); });
    set(eLateCall::kAnimationRefresh, [] { Seam(S::kLate_Animation); });
    return h;
}

// Must stay above g_hooks: dynamic initialisation within a file follows definition order, and
// g_hooks copies this table.
const LateStepHooks kBuiltIn = MakeBuiltIn();
LateStepHooks g_hooks = kBuiltIn;

void Run(eLateCall first, eLateCall end) {
    for (size_t c = size_t(first); c < size_t(end); ++c)
        if (g_hooks.calls[c] != nullptr) g_hooks.calls[c]();
}

} // namespace

// The table is copied, so the caller's may go away afterwards. A null entry in it turns that call
// off instead of falling back to the built-in one.
void LateSteps_SetHooks(const LateStepHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : kBuiltIn;
}

// The end is exclusive: a new enum value placed just ahead of kFlushGameObjects joins this step,
// one placed after it joins step B.
void GameFlow_LateStepA() {
    Run(eLateCall::kWaitAim, eLateCall::kFlushGameObjects);
}

void GameFlow_LateStepB() {
    Run(eLateCall::kFlushGameObjects, eLateCall::kCount);
}

uint32_t LateSteps_FrameCounter() {
    return g_frameCounter;
}

bool LateSteps_IsListedPackage(const char* name, const char* const* included, int32_t includedCount,
                               const char* const* excluded, int32_t excludedCount) {
    if (name == nullptr) return false;
    // With "ABCDhero05", included "HERO" and excluded "hero05", the compared name is "hero05": the
    // first loop sets listed and the second clears it. A name of exactly four characters is
    // compared whole.
    if (std::strlen(name) > 4) name += 4;
    auto startsWith = [name](const char* prefix) {
        return prefix != nullptr && strncasecmp(name, prefix, std::strlen(prefix)) == 0;
    };
    bool listed = false;
    for (int32_t i = 0; i < includedCount && !listed; ++i) listed = startsWith(included[i]);
    for (int32_t i = 0; i < excludedCount && listed; ++i) listed = !startsWith(excluded[i]);
    return listed;
}

bool LateSteps_ListedPackage() {
    return g_listedPackage;
}
