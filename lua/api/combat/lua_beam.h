// The "Beam" box (a slot of the combat code's 16 beam attacks: -1 until its create request ran,
// or when none was free) and the two requests that start and stop a beam. The beam-attack table
// itself is the combat code's, reached through LuaBeamAttacks (null entries: no table yet, every
// create answers -1). Game thread.
//
//   int32_t* slot = LuaNewBeam(L);              // box on the stack, slot -1
//   LuaRegisterUdataCleanup(L, -1);             // anchored until its request has run
//   LuaPostRequest(L, CreateBeamRequest{ownerId, definition, slot});
#pragma once

#include "lua/requests/request.h"

#include <cstdint>

struct lua_State;

constexpr int32_t kBeamAttackSlots = 16;
/// The asset type of a beam definition.
constexpr int32_t kBeamDefinitionKind = 639;

/// The combat code's beam-attack table. A slot's generation changes each time it is freed, so
/// a release carrying an old generation leaves the slot's new owner alone.
struct LuaBeamAttacks {
    /// The lowest free slot, filled for the owner and definition; -1 when all 16 are in use.
    int32_t (*create)(uint64_t ownerId, const void* definition);
    bool (*inUse)(int32_t slot);
    uint32_t (*generation)(int32_t slot);
    /// Frees the slot and resets its record when the generation still matches.
    void (*release)(int32_t slot, uint32_t generation);
};
void LuaBeamAttacks_Install(const LuaBeamAttacks* attacks);

/// Pushes a new "Beam" box with the class metatable and slot -1; its slot field.
int32_t* LuaNewBeam(lua_State* L);
/// The slot field of the "Beam" box at the index, or null.
int32_t* LuaToBeamOrNull(lua_State* L, int index);
/// The slot field of the "Beam" box at argument 1, or the unbox error naming "Beam".
int32_t* LuaToBeam(lua_State* L);
/// The generation the box's slot was given with (beside the slot field of a box).
uint32_t LuaBeamGeneration(const int32_t* slot);
uint32_t* LuaBeamGenerationField(int32_t* slot);
/// Gives the "Beam" class its collector: a collected box posts the release of its beam.
void LuaBeam_RegisterClass();

/// Holds the box pinned in the registry (LuaPinUserdata) from its posting until it runs, so
/// the write into the box never outlives it.
struct CreateBeamRequest : RequestWithType<CreateBeamRequest> {
    uint64_t ownerId = 0;
    const void* definition = nullptr;
    int32_t* slot = nullptr;          // the pinned box's field
    uint32_t* generation = nullptr;   // the box's generation field (null: none kept)
    lua_State* state = nullptr;  // the main state the box is pinned in (null: not pinned)
    /// A live owner gets a beam; the slot (or -1) and its generation are written into the box,
    /// which is then unpinned.
    void Execute(RequestContext* context) override;
};

struct DestroyBeamRequest : RequestWithType<DestroyBeamRequest> {
    int32_t slot = -1;
    uint32_t generation = 0;
    /// Frees a slot in 0..15 that is in use under the same generation; nothing otherwise.
    void Execute(RequestContext* context) override;
};
