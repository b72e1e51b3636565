// The requests that change how an object looks without moving it: a material animation, a
// material swap, high mips, joint visibility, a joint's direction (with an optional hook of the
// object's script), the emissive scale and the activation of a type of the object's clients.
// Targets resolve as lua_game_object_requests.h says. Joint visibility and client activation
// note the change for saving. Game thread.
#pragma once

#include "lua/api/object/lua_game_object_requests.h"

#include <cstdint>

/// Mark a script's visual change leaves for saving: the change bit with the save-required and
/// joint-visibility aspects (0x13 of the stored word), and a visibility when not 0.
void LuaRequest_NoteVisualChange(goGameObject* object, int32_t visibility);

/// The object's emissive scale as its 16-bit half: the value clamped to ±65504 (NaN to 0),
/// then the truncating narrowing of (value × 2^-112)'s bits: 1.0 gives 0x3C00, -2.0 0xC000.
uint16_t LuaEmissiveScaleHalf(float value);

/// StartMaterialAnim: plays the animation (group and entry) on the object's animation client;
/// players that hold at their end get the time to their end as their remaining life.
struct StartMaterialAnimationRequest : RequestWithType<StartMaterialAnimationRequest> {
    StartMaterialAnimationRequest(const goGameObject* object, int32_t location);
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    int32_t animIndex;
};

/// SetMaterialSwap: records the swap (case-insensitive name hash) at level 1.
struct MaterialSwapRequest : RequestWithType<MaterialSwapRequest> {
    MaterialSwapRequest(const goGameObject* object, uint64_t hash);
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    uint64_t swapHash;
};

/// RequestLoadHighMips: every render model client of sub-kind 2, in list order.
struct LoadHighMipsRequest : RequestWithType<LoadHighMipsRequest> {
    LoadHighMipsRequest(const goGameObject* object, bool loadMips);
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    uint8_t load;
};

/// ShowJoint / HideJoint: the joint's own visibility (its subtree follows).
struct JointVisibilityRequest : RequestWithType<JointVisibilityRequest> {
    JointVisibilityRequest(const goGameObject* object, int32_t jointIndex, bool isVisible);
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    int32_t joint;
    uint8_t visible;
};

constexpr uint32_t kLuaJointHookNameSize = 64;

/// SetJointDirection: the joint's world rotation turned to face the flattened, negated direction
/// (its world position kept, its pose no longer written by the animation); a vertical direction
/// leaves the matrix. Then the named hook of the object's script, in an immediate request scope
/// of its own whose requests run before the queue this one came from goes on.
struct alignas(16) SetJointDirectionRequest : RequestWithType<SetJointDirectionRequest> {
    /// The hook name is copied and cut to 63 characters.
    SetJointDirectionRequest(const goGameObject* object, Vec4 facing, int32_t jointIndex, const char* hook);
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    Vec4 direction;
    int32_t joint;
    char hookName[kLuaJointHookNameSize];
};

/// SetEmissiveScale: the object's emissive scale (LuaEmissiveScaleHalf).
struct LuaGameObjectSetEmissiveScaleRequest : RequestWithType<LuaGameObjectSetEmissiveScaleRequest> {
    LuaGameObjectSetEmissiveScaleRequest(const goGameObject* object, float value);
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    float scale;
};

constexpr int32_t kLuaVisibilityShow = 1;
constexpr int32_t kLuaVisibilityHide = 2;

/// The show and hide methods: activates (1) or deactivates (2) the object's clients of one type
/// (and sub-kind, -1 all) through the type's primary entry, or its alternate one.
struct VisibilityRequest : RequestWithType<VisibilityRequest> {
    VisibilityRequest(const goGameObject* object, int32_t mode, int32_t clientSubKind, int32_t type,
                      bool useAlternate);
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    int32_t action;
    int32_t subKind;
    int32_t clientType;
    uint8_t alternate;
};
