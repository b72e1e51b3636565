// The sound module's small services to other modules: the request that evaluates an emitter's
// Lua-computed game parameters on the game thread, soldier handles. (An animation client's
// frame events are anmClient::GetFrameEvents / GetFrameEventCount.)
//
//   QueueLuaSoundCallback(ExecuteLuaSoundCallbackRequest(emitter));   // from the sound job
//   FrameRequestQueues_RunAll();                                      // main thread: Execute
#pragma once

#include "lua/requests/request.h"

#include <cstdint>

class goSoldier;

namespace sound::wwise {

class WwiseEmitter;

/// Runs the emitter's EvaluateRTPCFunctions on the game thread. It holds the emitter's typed
/// handle: an emitter gone before the queue runs is skipped.
class ExecuteLuaSoundCallbackRequest : public RequestWithType<ExecuteLuaSoundCallbackRequest> {
public:
    explicit ExecuteLuaSoundCallbackRequest(const WwiseEmitter* emitter);
    void Execute(RequestContext* context) override;

    uint64_t emitterHandle = 0;
};

/// Copies the request onto the sound callback queue; false when frame memory is exhausted.
bool QueueLuaSoundCallback(const ExecuteLuaSoundCallbackRequest& request);

} // namespace sound::wwise

/// The soldier class's typed-handle tag; 0 (the default): the creature class's tag
/// (TypedHandle_CreatureTag).
void goSoldier_SetHandleTag(uint32_t tag);
/// The soldier behind a typed handle: null unless the tag is the soldier class's and the
/// handle is live.
goSoldier* goSoldier_FromHandle(uint64_t handle);
