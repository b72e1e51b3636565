// The sound module's small services to other modules: the request that evaluates an emitter's
// Lua-computed game parameters on the game thread, soldier handles, the animation client's
// frame events.
//
//   QueueLuaSoundCallback(ExecuteLuaSoundCallbackRequest(emitter));   // from the sound job
//   FrameRequestQueues_RunAll();                                      // main thread: Execute
#pragma once

#include "lua/request.h"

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

/// What the animation client shows of its frame events.
struct AnimationFrameEvents {
    uint32_t frameStamp; // the engine frame the events belong to
    const void* events;
    uint32_t count;
};
/// The events when they are this engine frame's, else null / 0.
const void* GetFrameEvents(const AnimationFrameEvents& client, uint32_t engineFrame);
uint32_t GetFrameEventCount(const AnimationFrameEvents& client, uint32_t engineFrame);

} // namespace sound::wwise

/// The soldier class's typed-handle tag (given by the creature code; 0 until then).
void goSoldier_SetHandleTag(uint32_t tag);
/// The soldier behind a typed handle: null unless the tag is the soldier class's and the
/// handle is live.
goSoldier* goSoldier_FromHandle(uint64_t handle);
