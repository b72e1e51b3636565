// The requests the UI library's "SetGOLocalPosition" and "SetGOScale" post, and the move-system
// request of "ForceMove", the AI library and hit reactions. The two transform requests rewrite
// the object's local matrix when the scope ends and do nothing for a target that is 0, names a
// sub-object or no longer resolves. Built and run on the game thread.
//
//   LuaGetRequestQueue(L)->Push(SetLocalScaleRequest(object, Vec4_Set(2, 2, 2, 0)));
//   ModifyMoveSystemRequest* move = LuaGetRequestQueue(L)->Push(ModifyMoveSystemRequest());
#pragma once

#include "core/math/mat44.h"
#include "lua/requests/request.h"

#include <cstdint>

class goGameObject;

/// The target of a transform request: the object's id when its handle is registered, else 0.
uint64_t LuaLocalRequest_TargetOf(const goGameObject* object);

/// The translation row becomes the value, its fourth float included.
struct alignas(16) SetLocalPositionRequest : RequestWithType<SetLocalPositionRequest> {
    SetLocalPositionRequest(const goGameObject* object, Vec4 at)
        : value(at), target(LuaLocalRequest_TargetOf(object)) {}
    void Execute(RequestContext* context) override;

    Vec4 value;
    uint64_t target;
};

/// Keeps the rotation the axis rows give (their Euler angles, single precision) and the
/// translation; each axis row gets its own scale. The value's fourth float is not used.
struct alignas(16) SetLocalScaleRequest : RequestWithType<SetLocalScaleRequest> {
    SetLocalScaleRequest(const goGameObject* object, Vec4 scale)
        : value(scale), target(LuaLocalRequest_TargetOf(object)) {}
    void Execute(RequestContext* context) override;

    Vec4 value;
    uint64_t target;
};

/// The axis rows of R = Rx·Ry·Rz (row vectors) for the angles the rows of `local` give, each
/// scaled by its component of `scale`.
void LuaLocalRequest_RescaleAxes(Mat44* local, Vec4 scale);

/// One participant of a synchronised move.
struct ModifyMoveParticipant {
    uint64_t handle = 0; // bit 0: valid
    uint64_t first = 0;
    uint64_t second = 0;
    float weight = -1.0f;
    int32_t index = 0;
    uint8_t flag = 0;
};

/// The set-up of a synchronised move.
struct ModifyMoveSyncSetup {
    Mat44 frame = Mat44_Identity();
    const void* reference = nullptr;
    int16_t index = -1;
    uint8_t reserved[14] = {};
};
/// Puts the set-up back to its defaults: the identity frame, no reference, index -1 and the
/// reserved bytes zero (the request's constructor and the AI controller start from these).
void MoveParams_InitDefaults(ModifyMoveSyncSetup* params);

/// A change of a creature's move system. The constructor sets the defaults; the caller fills
/// what it uses. Its Execute hands it to the movement code's executor.
struct alignas(16) ModifyMoveSystemRequest : RequestWithType<ModifyMoveSystemRequest> {
    static constexpr int32_t kParticipants = 16;

    ModifyMoveSystemRequest() = default;
    void Execute(RequestContext* context) override;

    uint64_t target = 0;
    int32_t commandValue = 0;
    const void* moveRecord = nullptr;
    const void* secondRecord = nullptr;
    const void* thirdRecord = nullptr;
    uint8_t thirdRecordFlag = 0;
    uint8_t creatureByte = 0;
    uint64_t moveEvent = 0;
    int32_t participantCount = 0;
    ModifyMoveParticipant participants[kParticipants];
    ModifyMoveSyncSetup sync;
    uint8_t synchronised = 0;
};

/// Installed by the movement services at start-up (the movement code lies above this library):
/// runs a ModifyMoveSystemRequest; null: the request does nothing.
void LuaModifyMoveSystem_SetExecutor(void (*executor)(const ModifyMoveSystemRequest& request));
