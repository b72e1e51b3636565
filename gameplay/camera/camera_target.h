// The camera-target client: a point of interest on an object or creature (a `tCameraTarget`
// record, client kind 1 of the camera server). Once a frame it recomputes its world point (with
// damping and warp), whether it is on screen and in range, its three interest weights and its
// visible share from the visibility rays, and tests itself against the aim ray. What it asks
// of its owner creature comes through the creature answers until the creature code gives them.
// Main thread.
//
//   camera::Target* target = new (block) camera::Target(parm, object);
//   if (!target->Update(frame)) server->QueueDeactivate(target);
#pragma once

#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

class goClient;
class goCreature;
class goGameObject;

namespace camera {

struct TargetFrameInfo;
class View;

/// What a target asks of its owner creature. Null answers are the creature code's to give:
/// until then a creature is never dead, targetable, aims at nobody, lists no sets and has no
/// capsule or reference joint.
struct TargetCreatureAnswers {
    bool (*isDeadOrDying)(goCreature*) = nullptr;
    /// Whether the creature's behaviour reports it unavailable as a target.
    bool (*isUnavailable)(goCreature*) = nullptr;
    /// The creature's move-system flags (512: not to be targeted while it moves so).
    uint32_t (*moveSystemFlags)(goCreature*) = nullptr;
    bool (*isDoNotTarget)(goCreature*) = nullptr;
    bool (*mustNotAimAt)(goCreature*) = nullptr;
    /// The creature its move system targets, or null.
    const void* (*moveTarget)(goCreature*) = nullptr;
    /// Whether the creature's controller currently lists the camera-target set.
    bool (*listsSet)(goCreature*, uint64_t set) = nullptr;
    float (*capsuleHeight)(goCreature*) = nullptr;
    float (*capsuleRadius)(goCreature*) = nullptr;
    /// The reference joint's world matrix and the creature's up vector; false without one.
    bool (*referenceJoint)(goCreature*, Mat44* joint, Vec4* up) = nullptr;
    Vec4 (*velocity)(goCreature*) = nullptr;
    Vec4 (*position)(goCreature*) = nullptr;
    /// Whether a player's controller drives the creature.
    bool (*isPlayerControlled)(goCreature*) = nullptr;
    /// The player's active camera target, or null (no player, or none).
    const class Target* (*playerCameraTarget)() = nullptr;
    /// The team the creature's controller fights for (kCreatureTeamUnset without one).
    uint8_t (*team)(goCreature*) = nullptr;
    /// Whether the creature's controller has its engagement byte set.
    bool (*isEngaged)(goCreature*) = nullptr;
    /// Whether the creature's combat record (or one of its entries) carries the flag that keeps
    /// it out of the strafe assist.
    bool (*skipsStrafeAssist)(goCreature*) = nullptr;
};
TargetCreatureAnswers& Target_CreatureAnswers();

/// What a target reads of the camera each frame besides the frame info.
struct TargetCameraInputs {
    const View* mainView = nullptr;
    Vec4 cameraPosition = Vec4_Set(0, 0, 0, 1);
    const dc::tCameraGlobals* globals = nullptr;
    float dt = 0.0f;
    /// Queues the target's visibility ray for the frame; null makes none.
    void (*queueVisibility)(class Target*) = nullptr;
};

class Target : public dc::Client<dc::tCameraTarget> {
public:
    enum : int32_t { kOff = 0, kOn = 1, kSnap = 2 };

    Target(const ClientParmBase* parm, goGameObject* object);

    /// The frame's update; false when the target is not eligible (the context then lets it go).
    bool Update(const TargetFrameInfo& frame, const TargetCameraInputs& inputs);
    /// Whether the target may stay active: it has its record and is on, or held by an entry.
    /// The frame's update asks it first; a checkpoint load asks it of every target at once.
    bool IsEligible() const { return data != nullptr && (State != kOff || RefCount != 0); }
    /// The undamped world point (and the radius from the capsule when the data asks).
    Vec4 ComputeRawPoint(goCreature* creature);
    /// The target's own object, or the first creature up its attachment chain.
    goCreature* GetOwnerSoldier() const;
    bool HasOwnerSoldier() const { return GetOwnerSoldier() != nullptr; }

    /// Off to on: 1 when the client is active, else 2 (snap) and the server activates it.
    void Enable();
    /// 2 with an active client: deactivated at once; 1: off once no entry holds it.
    void Disable();
    /// Off, warp, weights and visibility cleared; an active client is queued for deactivation.
    void Reset();
    /// On: the warp starts from the current point; off: an on target snaps next update.
    void SetWarp(bool on, float warpTime);

    /// The target takes a record of its own (a copy of its parm's default); false without memory.
    bool MakeOwnRecord();
    /// Offset, base weight and radius again from the record (after the record was rewritten).
    void LoadRecord();

    bool UsesZoomSnap() const;
    bool UsesAimSphere() const;
    bool UsesAimCylinder() const;

    Vec4 Offset;
    Vec4 Position = Vec4_Set(0, 0, 0, 1);
    Vec4 RawPosition = Vec4_Zero();
    Vec4 Velocity = Vec4_Zero();
    float BaseWeight = 0.0f;
    float Radius = 0.0f;
    uint64_t VisibilityHistory = 0;
    uint8_t VisibilityWanted = 0;
    uint8_t PlayerMark = 0;
    int32_t State = kSnap;
    int32_t RefCount = 0;
    float WarpTimer = 0.0f;
    Vec4 WarpFrom = Vec4_Zero();
    uint8_t IsPlayersTarget = 0;
    float PlayerTargetWeight = 0.0f;
    float TargetingPlayerWeight = 0.0f;
    float OnScreenWeight = 0.0f;
    float VisibleFraction = 1.0f;
    // The frame's facts, for the states and the run report.
    uint8_t Culled = 1;
    uint8_t InRange = 0;
};

/// The camera target a client is, or null for any other client.
Target* TargetOfClient(goClient* client);

/// Among the object's active camera targets the one of highest data priority (the first of
/// equals), or null.
Target* FindBestTargetOfObject(goGameObject* object);

} // namespace camera
