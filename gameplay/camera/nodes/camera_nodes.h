// The camera's script nodes: "SCR_ActionTarget" switches camera targets of the acting creature on
// for the node's life, "SCR_ActionCamera" submits an authored action camera every frame of it,
// and "SCR_ActionCameraObject" plays a camera animation on a camera rig and blends it in as a
// combat camera whose state outlives the node (the blender fades it out). Main thread.
//
//   ScriptNodeRegistry_AddFamily(&camera::CameraNodes_RegistrarOf); // before the start-up pass
//   camera::CameraNodes_Register("SCR_ActionCameraObject");         // a script context current
#pragma once

#include "gameplay/camera/authored/camera_rig.h"
#include "gameplay/camera/camera_math.h"
#include "script/script_node.h"

#include <cstdint>

class goGameObject;
class goSoldier;
class wadContext;

namespace dc {
struct tActionCamera;
struct tActionCameraObject;
} // namespace dc

namespace camera {

class Blender;

/// What the nodes ask of the acting creature (bit i: its i-th camera-target client).
struct NodeCreatureAccess {
    uint32_t (*targetsNamed)(goSoldier* creature, const char* name);
    /// The targets that are not off.
    uint32_t (*enabledTargets)(goSoldier* creature);
    /// Exactly the targets of the mask on, the others off.
    void (*setEnabledTargets)(goSoldier* creature, uint32_t mask);
    goGameObject* (*gameObject)(goSoldier* creature);
};
/// Installs a table (null: the creature code's own).
void NodeCreatureAccess_Install(const NodeCreatureAccess* access);
const NodeCreatureAccess& NodeCreatures();

/// Where the combat node's new rigs come from (null: Rig_New, the rig template's pool).
using RigMaker = Rig* (*)(const dc::tActionCameraObject& record);
void CameraNodes_SetRigMaker(RigMaker maker);

/// A submission node lets its camera go when no more than the record's tween-out time and this
/// much of its window are left, so that the tween-out ends with the window.
constexpr float kTweenOutLead = 0.16f;

class ActionTargetScript : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    uint32_t AddedTargets = 0; // switched on here, off before
};

class SubmissionScript : public ms::script::Helper {
public:
    ~SubmissionScript() override { Blender = nullptr; }
    /// Forgets the blender.
    virtual void Release() { Blender = nullptr; }

    camera::Blender* Blender = nullptr;

protected:
    /// The node's clock copied from its move (the rig's players follow it).
    void SyncClock();
    /// Move time left to the record's end of the window: duration × Off − local time.
    float TimeToOff() const;
    ScriptClockNode clockNode_;
    ScriptClock clock_;
};

class ActionSubmissionScript : public SubmissionScript {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;

    const dc::tActionCamera* Data = nullptr;
};

class CombatSubmissionScript : public SubmissionScript, public CombatStateScript {
public:
    /// The state must not follow a node that is gone.
    ~CombatSubmissionScript() override { Release(); }
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    /// The action ends: the state's blend fades out with its tween-out.
    void OnDeactivate(goSoldier* creature) override;
    void Release() override;
    void DetachFromState() override { Release(); }

    CombatState* State = nullptr;
    const dc::tActionCameraObject* Data = nullptr;

private:
    void BeginTweenOut();
};

/// A package goes: the combat states whose node record or creature is the package's let go of
/// their node, record and creature (a shot without its creature fades out).
void CameraScripts_DropPackage(wadContext* package);

/// The register routine of a camera node name, or null.
bool (*CameraNodes_RegistrarOf(const char* name))(const char*);
/// Registers the node of that name in the current script context; false for another name, a
/// name already registered or no current context.
bool CameraNodes_Register(const char* name);

} // namespace camera
