/*
 * Runs the script requests that change an object's look. The constructors keep a target and plain
 * copies of the arguments; Execute resolves the target later and does nothing when there is no
 * object any more. Swaps, mips, emissive scale and client activation leave through
 * LuaGameObjectServices entries, each tested for null, while the animation and joint requests work
 * directly on the object's anim client or skeleton. A joint direction request can end by calling
 * back into the object's script.
 */
#include "lua/api/object/lua_render_requests.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_player.h"
#include "core/reflection/half_float.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_save_marks.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// The save-required aspect (0x02 of the stored word) and the joint-visibility aspect (0x10).
constexpr uint32_t kVisualChangeAspects = 0x01 | 0x08;
// PlayAnim's arguments for a material animation, passed as they stand.
constexpr int32_t kMaterialAnimPlayers = 512;
constexpr int32_t kHighMipModelSubKind = 2;

// The joint index was stored when the request was built, so it is checked here against the
// skeleton the object has when the request runs. Null covers both a missing skeleton and a joint
// outside 0 to jointCount - 1.
anmSkeleton* SkeletonWithJoint(goGameObject* object, int32_t joint) {
    anmSkeleton* skeleton = object->skeleton;
    if (skeleton == nullptr || joint < 0 || joint >= skeleton->jointCount) return nullptr;
    return skeleton;
}

// The hook of the object's script, with the object, in an immediate scope of its own.
void RunJointHook(goGameObject* object, const char* name) {
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(object, &subObject);
    if (client == nullptr || !LuaObjectScriptMayRun(client)) return;
    // Opened before the two ways of calling the hook part, so that a sub-object's hook and an
    // object's own hook both run inside it. It lasts until the function returns.
    ScopedLuaRequestQueueImmediate scope(client);
    scope.name = name;
    if (subObject != nullptr) {
        LuaSubObjectCallHook(subObject, client, name);
        return;
    }
    // The top is read before anything is pushed, so the value given to LuaCallHook describes the
    // stack without the hook and its arguments.
    const int top = lua_gettop(client->state);
    if (LuaPushHookWithGameObject(client, object, name)) LuaCallHook(client, nullptr, name, 0, top);
}

} // namespace

void LuaRequest_NoteVisualChange(goGameObject* object, int32_t visibility) {
    GoSave_MarkChanged(object, kVisualChangeAspects, visibility);
}

uint16_t LuaEmissiveScaleHalf(float value) {
    // An emissive scale is always finite: NaN is none, and the rest stays within the half range.
    if (std::isnan(value)) value = 0.0f;
    // 65504 is the largest finite half, so clamping before the conversion keeps a large value from
    // becoming infinity: 1e6 ends as 0x7BFF. The NaN test has to come first because std::clamp
    // would pass NaN through.
    return HalfFromFloat(std::clamp(value, -65504.0f, 65504.0f));
}

StartMaterialAnimationRequest::StartMaterialAnimationRequest(const goGameObject* object, int32_t location)
    : target(LuaRequestTarget::Of(object)), animIndex(location) {}

void StartMaterialAnimationRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    anmClient* client = object != nullptr ? anmClient_OfObject(object) : nullptr;
    if (client == nullptr) return;
    // The array is not initialised; just the entries counted by PlayAnim's result may be read.
    anmPlayer* players[kMaterialAnimPlayers];
    const uint32_t started =
        client->PlayAnim(animIndex, players, kMaterialAnimPlayers, true, true, -1.0f, kAnmCurveLinear);
    for (uint32_t i = 0; i < started; ++i) {
        anmPlayer* player = players[i];
        if ((player->flags & kAnmPlayerHold) == 0) continue;
        player->flags |= kAnmNodeTimed;
        // A held player of 2.0 seconds that stands at 0.5 gets 1.5 seconds of life. The lower
        // bound of 0 covers a player whose time is already past its duration.
        player->remainingLife = std::max(player->Duration() - player->time, 0.0f);
    }
}

MaterialSwapRequest::MaterialSwapRequest(const goGameObject* object, uint64_t hash)
    : target(LuaRequestTarget::Of(object)), swapHash(hash) {}

void MaterialSwapRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    const LuaGameObjectServices& services = LuaGameObjectServices_Get();
    if (object != nullptr && services.recordMaterialSwap != nullptr)
        services.recordMaterialSwap(object, swapHash, 1);
}

LoadHighMipsRequest::LoadHighMipsRequest(const goGameObject* object, bool loadMips)
    : target(LuaRequestTarget::Of(object)), load(loadMips ? 1 : 0) {}

void LoadHighMipsRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    const LuaGameObjectServices& services = LuaGameObjectServices_Get();
    if (object == nullptr || services.requestHighMips == nullptr) return;
    // Model clients of other sub-kinds are in the same list and are passed over.
    for (goClient* c = object->FirstClient(kGoClientTypeModel); c != nullptr; c = c->objectLink)
        if (c->SubKind() == kHighMipModelSubKind) services.requestHighMips(c, load != 0);
}

JointVisibilityRequest::JointVisibilityRequest(const goGameObject* object, int32_t jointIndex, bool isVisible)
    : target(LuaRequestTarget::Of(object)), joint(jointIndex), visible(isVisible ? 1 : 0) {}

void JointVisibilityRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    anmSkeleton* skeleton = object != nullptr ? SkeletonWithJoint(object, joint) : nullptr;
    if (skeleton == nullptr) return;
    skeleton->SetJointVisible(joint, visible != 0);
    // Reached after the joint was found, so a bad index leaves no save mark. The 0 means that no
    // visibility of the object as a whole is recorded.
    LuaRequest_NoteVisualChange(object, 0);
}

SetJointDirectionRequest::SetJointDirectionRequest(const goGameObject* object, Vec4 facing,
                                                   int32_t jointIndex, const char* hook)
    : target(LuaRequestTarget::Of(object)), direction(facing), joint(jointIndex), hookName{} {
    // The array was zeroed in the initialiser list and at most 63 bytes are written, so the last
    // byte stays 0 and a cut name is still terminated.
    if (hook != nullptr) std::strncpy(hookName, hook, sizeof hookName - 1);
}

void SetJointDirectionRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    anmSkeleton* skeleton = object != nullptr ? SkeletonWithJoint(object, joint) : nullptr;
    if (skeleton == nullptr) return;
    // The matrix read below supplies the position that is written back, so the world matrices are
    // brought up to date before it is read.
    skeleton->UpdateWorldMatrices(false, false);
    Mat44 world;
    skeleton->GetJointWorldMatrix(&world, joint);
    // The direction negated and laid flat; straight up or down it turns the joint nowhere.
    const Vec4 flat = Vec4_Set(-Vec4_GetX(direction), 0.0f, -Vec4_GetZ(direction), 0.0f);
    // Guards the division in the normalising: a direction of (0, 1, 0) flattens to nothing. For
    // (0, 0, 1) the axes become z = (0, 0, -1), x = (-1, 0, 0) and y = (0, 1, 0). The last needs
    // no normalising, being the cross product of two perpendicular unit vectors.
    if (Vec4_GetX(Vec4_LengthSquared3(flat)) > 1e-30f) {
        const Vec4 z = LuaRequest_Normalize(flat);
        const Vec4 x = LuaRequest_Normalize(Vec4_Cross3(Vec4_UnitY(), z));
        const Vec4 y = Vec4_Cross3(z, x);
        skeleton->SetJointWorldMatrix(joint, Mat44_FromRows(x, y, z, world.r[3]));
        skeleton->MarkWorldDirty();
        // Without this flag the animation would write its own pose over the new direction.
        if (skeleton->visibility != nullptr) skeleton->visibility[joint] |= kAnmJointNoPoseWrite;
    }
    // The hook runs even when a vertical direction left the joint as it was, but not when the
    // object or the joint is missing.
    if (hookName[0] != '\0') RunJointHook(object, hookName);
}

LuaGameObjectSetEmissiveScaleRequest::LuaGameObjectSetEmissiveScaleRequest(const goGameObject* object,
                                                                           float value)
    : target(LuaRequestTarget::Of(object)), scale(value) {}

void LuaGameObjectSetEmissiveScaleRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    const LuaGameObjectServices& services = LuaGameObjectServices_Get();
    if (object != nullptr && services.setEmissiveScale != nullptr)
        services.setEmissiveScale(object, LuaEmissiveScaleHalf(scale));
}

VisibilityRequest::VisibilityRequest(const goGameObject* object, int32_t mode, int32_t clientSubKind,
                                     int32_t type, bool useAlternate)
    : target(LuaRequestTarget::Of(object)), action(mode), subKind(clientSubKind), clientType(type),
      alternate(useAlternate ? 1 : 0) {}

void VisibilityRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    if (object == nullptr) return;
    const LuaGameObjectServices& services = LuaGameObjectServices_Get();
    if (services.setClientsActive != nullptr)
        services.setClientsActive(object, action, clientType, alternate == 0, subKind);
    // The mark is made even when no activation service is set. Any action other than show is
    // recorded as hidden.
    LuaRequest_NoteVisualChange(object, action == kLuaVisibilityShow ? kGoSaveShown : kGoSaveHidden);
}
