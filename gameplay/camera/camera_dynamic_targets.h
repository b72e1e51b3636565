// Dynamic camera targets: 64 game objects made once at camera set-up, each with one camera
// target, that scripts hang on creatures at run time ("AddAimAssist"/"RemoveAimAssist") to give
// a creature aim assist its data does not have. The objects move between their spawn pool and
// creatures; they are never destroyed while the camera runs. Also the camera-target parms of
// templates. Main thread.
//
//   camera::CreateDynamicTargetPool(permanent, cameraContext);   // once, at set-up
//   camera::AttachDynamicTarget(L, creature);                    // "AddAimAssist" (object, table)
//   camera::DetachDynamicTargets(L, creature);                   // "RemoveAimAssist"
#pragma once

#include "framework/schema/schema_types.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

struct lua_State;
struct anmSkeleton;
struct goSkeletonDesc;
class goGameObject;
class svrContextBase;
class wadContext;

namespace camera {

class Context;
class Target;

constexpr int32_t kDynamicTargetCount = 64;
constexpr char kDynamicTargetParmName[] = "DynamicCameraTarget";
constexpr char kDynamicTargetTemplateName[] = "goDynamicCameraTarget";
constexpr char kDynamicTargetsExhausted[] =
    "Exhausted pool of dynamic targets. Check log for list of allocated instances.";
/// The joint word of a target without a joint: its object's model root.
constexpr int32_t kTargetJointModelRoot = -3;

/// The process-wide default camera-target record: no joint, on, weight and radius 1, every aim
/// shape off (negative radii and angles), no distance limits.
const dc::tCameraTarget& DefaultTargetRecord();

/// Fills a camera-target client parm (server 7 in the low 16 bits, kind 1 in bits 16-23, bit
/// 28; schema type 65) on `record`, named by the record's name (or `name` when given), with the
/// joint index of the record's `Joint` in `skeleton`, -3 when it has none or the skeleton lacks
/// it. False for a null parm or record.
bool InitTargetParm(dc::ClientBase::ClientParmBase* parm, dc::tCameraTarget* record,
                    const anmSkeleton* skeleton, const char* name = nullptr);

/// Builds the parm, the template "goDynamicCameraTarget" (entered in `wad`'s name registry) and
/// its 64 objects in `wad`'s spawn pools (with `context` current in the camera server when
/// given); every object's target gets its own record filled with the default. Answers the objects made; a
/// second call makes none. Without a game-object context to make them in (the package's own, else the current
/// one) nothing is made (logged) and a later call may try again.
int32_t CreateDynamicTargetPool(wadContext* wad, Context* context);
/// Forgets the pool and its registry name (the objects go with their package's spawn pools);
/// for shut-down and tests.
void DestroyDynamicTargetPool();
/// The template the dynamic objects are made from; null before CreateDynamicTargetPool.
const svrClientParm* DynamicTargetTemplate();
/// The skeleton part of the template's description; null before CreateDynamicTargetPool.
const goSkeletonDesc* DynamicTargetSkeleton();
/// Whether the object is one of the 64.
bool IsDynamicTarget(const goGameObject* object);
/// How many of the 64 are hung on an object now.
int32_t DynamicTargetsInUse();

/// "AddAimAssist" (object, table): the table at stack index 2 becomes the record of a free
/// dynamic target, which hangs from the creature's joint named by its `Joint` (else from the
/// creature's model root), joins object pool 0 and is activated; pushes its camera target and
/// answers 1. Raises a Lua error when no target is free, when pool 0 has no slot (the target
/// goes back) or when a field of the table has the wrong type (nothing is taken then).
int AttachDynamicTarget(lua_State* L, goGameObject* creature);
/// "RemoveAimAssist" (object, table): releases every dynamic target hung on the creature at the
/// joint the table's `Joint` names (the root when absent); true when one went.
bool DetachDynamicTargets(lua_State* L, goGameObject* creature);
/// Takes one of the 64 back (its target reset, unhung, released to its pool); false for an
/// object that is none of them.
bool ReleaseDynamicTarget(goGameObject* object);
/// Releases every dynamic target hung on an object of the game-object context (a context going
/// away); answers how many.
int32_t ReleaseDynamicTargetsOfContext(const svrContextBase* context);
/// The same for every object of a package that goes (any of its game-object contexts).
int32_t ReleaseDynamicTargetsOfPackage(const wadContext* package);

} // namespace camera
