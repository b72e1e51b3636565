// The requests by which a script makes an object a chained object, a zipline or a throwable
// target, and the "GameObject" methods that post them beside the ones that act at once (props,
// aim assist, kind queries). Plain data like every request (lua/api/object/lua_game_object_requests.h):
// targets by id, resolved again when they run. The tables they fill belong to their systems:
// the chained-object registry, the zipline slots, the thrown weapon's target registry. Game
// thread.
//
//   LuaPushRequest(L, RegisterChainedObjectRequest(object, StringHash64NoCase("Shrine"), 1.0f, 200.0f));
#pragma once

#include "core/math/vec4.h"
#include "lua/api/object/lua_game_object_requests.h"

#include <cstdint>

/// RegisterAsChainedObject: the object joins the chained-object table (its distance squared);
/// one already there keeps its first registration, a full table logs and refuses.
struct alignas(16) RegisterChainedObjectRequest : RequestWithType<RegisterChainedObjectRequest> {
    RegisterChainedObjectRequest(const goGameObject* object, uint64_t name, float param, float radius)
        : target(LuaRequestTarget::Of(object)), nameHash(name), value(param), distance(radius) {}
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    uint64_t nameHash;
    float value;
    float distance;
};

/// RegisterAsZipline: the rope takes a zipline slot (it needs its "ZiplineStartJoint").
struct alignas(16) RegisterAsZiplineRequest : RequestWithType<RegisterAsZiplineRequest> {
    RegisterAsZiplineRequest(const goGameObject* object, float a, float b)
        : target(LuaRequestTarget::Of(object)), paramA(a), paramB(b) {}
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    float paramA;
    float paramB;
};

/// SetZiplineStartAndEnd: the rope's two ends (directions as given, points when placed).
struct alignas(16) SetZiplineStartAndEndRequest : RequestWithType<SetZiplineStartAndEndRequest> {
    SetZiplineStartAndEndRequest(const goGameObject* object, Vec4 from, Vec4 to)
        : start(from), end(to), target(LuaRequestTarget::Of(object)) {}
    void Execute(RequestContext* context) override;

    Vec4 start;
    Vec4 end;
    LuaRequestTarget target;
};

/// AddThrowableTarget (mode 0) / RemoveThrowableTarget (mode 1). The target need not resolve:
/// an add purges the dead first and keeps an object's first values; a removal with a joint
/// takes only that joint's entries. Other modes do nothing.
struct alignas(16) ThrowableTargetRequest : RequestWithType<ThrowableTargetRequest> {
    static constexpr uint32_t kAdd = 0;
    static constexpr uint32_t kRemove = 1;

    ThrowableTargetRequest(const goGameObject* object, uint32_t how) : target(LuaRequestTarget::Of(object)), mode(how) {}
    void Execute(RequestContext* context) override;

    Vec4 localOffset = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    LuaRequestTarget target;
    uint64_t attachHash = 0;
    int16_t joint = -1;
    float outwardRadius = 0.0f;
    float returnRadius = 0.0f;
    float clampRadius = 0.0f;
    float maxDistanceSq = 0.0f;
    uint32_t mode;
};

/// The camera's aim-assist registration, which is not built here: the object and the table at
/// `index` (a table, checked). `addTarget` answers the results it pushed (the target); removal
/// gives the script none. A null entry registers nothing. Main thread.
struct LuaAimAssistServices {
    int (*addTarget)(lua_State* L, goGameObject* object, int index);
    void (*removeTarget)(lua_State* L, goGameObject* object, int index);
};
void LuaAimAssistServices_Set(const LuaAimAssistServices* services);

/// Hands the methods to the "GameObject" class; before the first VM.
void LuaWorld_AddObjectRegistrationMethods();
