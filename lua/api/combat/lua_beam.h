// The "Beam" box (a slot of the combat code's 16 beam attacks: -1 until its create request ran,
// or when none was free) and the two requests that start and stop a beam. The beam-attack table
// itself is the combat code's, reached through LuaBeamAttacks (null entries: no table yet, every
// create answers -1). Game thread.
//
//   int32_t* slot = LuaNewBeam(L);              // box on the stack, slot -1
//   LuaRegisterUdataCleanup(L, -1);             // anchored until its request has run
//   LuaPostRequest(L, CreateBeamRequest{ownerId, definition, slot});
#pragma once

#include "lua/request.h"

#include <cstdint>

struct lua_State;

constexpr int32_t kBeamAttackSlots = 16;
/// The asset type of a beam definition.
constexpr int32_t kBeamDefinitionKind = 639;

/// The combat code's beam-attack table.
struct LuaBeamAttacks {
    /// The lowest free slot, filled for the owner and definition; -1 when all 16 are in use.
    int32_t (*create)(uint64_t ownerId, const void* definition);
    bool (*inUse)(int32_t slot);
    /// Frees the slot and resets its record.
    void (*reset)(int32_t slot);
};
void LuaBeamAttacks_Install(const LuaBeamAttacks* attacks);

/// Pushes a new "Beam" box with the class metatable and slot -1; its slot field.
int32_t* LuaNewBeam(lua_State* L);
/// The slot field of the "Beam" box at the index, or null.
int32_t* LuaToBeamOrNull(lua_State* L, int index);
/// The slot field of the "Beam" box at argument 1, or the unbox error naming "Beam".
int32_t* LuaToBeam(lua_State* L);

struct CreateBeamRequest : RequestWithType<CreateBeamRequest> {
    uint64_t ownerId = 0;
    const void* definition = nullptr;
    int32_t* slot = nullptr; // the anchored box's field
    /// A live owner gets a beam; the slot (or -1) is written into the box.
    void Execute(RequestContext* context) override;
};

struct DestroyBeamRequest : RequestWithType<DestroyBeamRequest> {
    int32_t slot = -1;
    /// Resets a slot in 0..15 that is in use; nothing otherwise.
    void Execute(RequestContext* context) override;
};
