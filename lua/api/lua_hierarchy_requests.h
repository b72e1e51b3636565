// The requests of the game-object API's blackboard methods (lua_game_object_hierarchy.cpp).
// Plain data like every request (lua_game_object_requests.h): the blackboard block they name is
// kept alive by the Lua registry. Built and run on the game thread.
#pragma once

#include "lua/api/lua_game_object_requests.h"

struct BlackboardPair;

/// SetBlackboardSize: enters the object's id and its new blackboard into the blackboard map when
/// the scope ends (the object itself is not resolved: the map drops stale ids on its own).
struct alignas(16) RegisterBlackboard_Request : RequestWithType<RegisterBlackboard_Request> {
    RegisterBlackboard_Request(uint64_t ownerId, BlackboardPair* board) : owner(ownerId), blackboard(board) {}
    void Execute(RequestContext* context) override;

    uint64_t owner;
    BlackboardPair* blackboard;
};

/// Whether the queue from its head holds a blackboard registration for the id.
bool LuaRequest_BlackboardQueued(const RequestQueue* queue, uint64_t ownerId);
