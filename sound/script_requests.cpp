/*
 * Carries an emitter's handle across to the game thread, where it is resolved again before use,
 * and turns typed handles into soldiers once their tag matches.
 */
#include "sound/script_requests.h"
#include "core/threads/critical_section.h"

#include "gameobjects/typed_handle.h"
#include "lua/requests/frame_request_queues.h"
#include "sound/emitter.h"

namespace sound::wwise {

ExecuteLuaSoundCallbackRequest::ExecuteLuaSoundCallbackRequest(const WwiseEmitter* emitter)
    : emitterHandle(emitter != nullptr ? emitter->handle : 0) {}

void ExecuteLuaSoundCallbackRequest::Execute(RequestContext*) {
    WwiseEmitter* emitter = nullptr;
    {
        // The lock covers the lookup alone; it is released before EvaluateRTPCFunctions, so the
        // emitter's evaluation does not run with SoundLock held by this scope.
        ScopedCriticalSection hold(SoundLock());
        emitter = WwiseEmitter::FromHandle(emitterHandle);
    }
    if (emitter != nullptr) emitter->EvaluateRTPCFunctions();
}

bool QueueLuaSoundCallback(const ExecuteLuaSoundCallbackRequest& request) {
    return PostLuaSoundCallbackRequest(request);
}

} // namespace sound::wwise

namespace {
uint32_t g_soldierTag = 0;
}

void goSoldier_SetHandleTag(uint32_t tag) {
    g_soldierTag = tag;
}

goSoldier* goSoldier_FromHandle(uint64_t handle) {
    // Without a tag given, the creature class's own (goSoldier::InitForPlay's handles).
    const uint32_t tag = g_soldierTag != 0 ? g_soldierTag : TypedHandle_CreatureTag();
    // Tag 0 means neither source supplied one; without this test a handle whose own tag is 0 would
    // pass.
    if (tag == 0 || TypedHandle_Tag(handle) != tag) return nullptr;
    return static_cast<goSoldier*>(TypedHandle_Resolve(handle));
}
