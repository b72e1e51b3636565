// Camera targets of object templates: a creature record (`tCreature`) lists the points a camera
// may frame on the creature; the template its text names gets one camera-target record
// (server 7, kind 1, a `tCameraTarget` parm) per entry on its component list, so every object
// made from the template afterwards carries them. Main thread (or the loader's fiber).
//
//   camera::Targets_Install();                    // the game-object server's attach step
//   goServer_LinkTargetAssets(levelPackage);      // after a package loaded
#pragma once

#include "framework/server/svr_client.h"
#include "gameplay/camera/camera_client.h"
#include "resources/dc/dc_client.h"
#include "resources/wad_data_view.h"

#include <cstdint>

class wadContext;

namespace camera {

/// Appends to the template record's component list a camera-target record for each entry of
/// the creature's `CameraTargets` that the list has no equal record for (same name and
/// values); answers how many were added. The creature, its entries and their names are read
/// only inside `view`; a creature that does not lie there whole, or entries outside it, add
/// nothing (logged). Each record holds its own copy of the entry and its name, so it stays
/// valid when the creature's package goes; it is allocated in the template record's heap and
/// lives as long as the template: with the heap when `owner` (or the package owning the heap)
/// owns it, else kept by `owner` and freed with it. A template without a component list, or
/// any other record, takes none. A template that gets a target of its own no longer holds the
/// default one (objects made before keep theirs). Then AddTargetParms with the default sound
/// parm.
int32_t Targets_AttachAssets(svrClientParm* templateRecord, const void* creature, const WadDataView& view,
                             wadContext* owner);

constexpr char kDefaultTargetParmName[] = "creature";
/// The process-wide camera-target parm on the default record (no joint) that a template
/// without a camera target of its own gets.
const svrClientParm* DefaultTargetParm();
/// Gives the template record the default camera-target parm when its component list holds no
/// camera-target parm, and `defaultSound` (a sound parm of server 11, kind 2) when it holds no
/// such parm; null adds no sound. Answers how many went on. A template without a component
/// list, or any other record, takes none.
int32_t AddTargetParms(svrClientParm* templateRecord, const svrClientParm* defaultSound);
/// Where `Targets_AttachAssets` and `Targets_FinishTemplate` take the sound parm they hand
/// AddTargetParms, asked each time (no sound parm until the sound side sets it; null: none).
void Targets_SetDefaultSoundParm(const svrClientParm* (*source)());
/// AddTargetParms with the default sound parm: the last step over a loaded package's templates.
int32_t Targets_FinishTemplate(svrClientParm* templateRecord);

/// The entry a camera-target record of `Targets_AttachAssets` holds; null for any other record.
const dc::tCameraTarget* Targets_EntryOf(const svrClientParm* record);

/// Installs `Targets_AttachAssets` as the game-object server's attach step and
/// `Targets_FinishTemplate` as its template finish step.
void Targets_Install();

} // namespace camera
