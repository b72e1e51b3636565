// Authored fight and finisher camera moves: a camera rig is one pooled object of the rig
// template (`RigName` of the camera globals) with a skeleton, an animation client and a camera
// client. `camera::Rig` places it on a joint of the acting creature and plays the camera
// animation on it; `camera::CombatState` is the camera state that shows the rig's camera. The
// rig lives while a state holds a reference; the last one returns it to the rig pool and its
// object to its spawn pool. Main thread.
//
//   camera::Rig* rig = camera::Rig_New(record);               // null when the rig pool is full
//   auto* s = blender->NewState<camera::CombatState>(blender, rig, record, nameHash, creature,
//                                                     nullptr);
//   if (rig->PlayerCount == 0) ...                            // "missing": the state is dropped
#pragma once

#include "gameobjects/anm_player_events.h"
#include "gameplay/camera/camera_state.h"

#include <cstdint>

class anmPlayer;
class goGameObject;

namespace dc {
struct tActionCameraObject;
}

namespace camera {

class CombatState;
struct ScriptClock;

/// The script node that submits a combat state; the state lets go of it when it goes first.
class CombatStateScript {
public:
    /// The node forgets the state and its blender (the state is being destroyed).
    virtual void DetachFromState() = 0;

protected:
    ~CombatStateScript() = default;
};

/// The most players one rig animation starts.
constexpr int32_t kRigPlayers = 4;
/// The rig pool's blocks (the globals may ask for fewer).
constexpr int32_t kRigPoolBlocks = 64;

class Rig : public anmPlayerEndCallback {
public:
    /// An object of the rig template from its spawn pool, registered and activated; without a
    /// template or a free object the rig has no object and plays nothing.
    explicit Rig(const dc::tActionCameraObject& record);
    /// A rig over a given object (a test's, or one already taken from the pool).
    Rig(const dc::tActionCameraObject& record, goGameObject* object);
    /// The end callbacks dropped, the object back to its pool.
    ~Rig() override;
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    /// On joint j of the creature; with snap the joint's rotation is taken, else the last
    /// snap's is kept (the position follows either way). Joint -1: the creature's reference
    /// joint (its object's world matrix).
    void Place(goGameObject* creature, int32_t joint, bool snap);
    /// Places with snap and plays the animation by its name hash; its name, or null (nothing
    /// plays, no owner) when the rig has no object or the animation is missing.
    const char* Play(CombatState* state, uint64_t nameHash, goGameObject* creature, int32_t joint,
                     const ScriptClock* nodeAnim, float blendTime);
    /// Replays the current animation when nothing plays, 0.01 s or less is left, or forced.
    void Restart(float blendTime, bool force);
    float TimeLeft() const;
    /// The players take the node animation's time.
    void SyncToNode(const ScriptClock* nodeAnim);
    void OnPlayerEnd(anmPlayer* player);
    void OnPlayerEvent(anmPlayer* player, int32_t event) override;
    bool IsOwnedBy(const CombatState* state) const { return Owner == state; }
    void ResetObjectTransform();

    // Queries on the rig object's world matrix (identity without an object).
    Mat44 WorldMatrix() const;
    Vec4 GetPosition() const { return WorldMatrix().r[3]; }
    Vec4 GetUpAxis() const { return WorldMatrix().r[1]; }
    Vec4 GetPointAhead() const;
    Mat44 GetSynchJointMatrix() const;
    /// Minus the dot of the rig's and the camera matrix's normalised z rows.
    float FacingDot(const Mat44& cameraMatrix) const;
    /// Signed horizontal angle (degrees, [-180, 180)) from the rig's forward to the point.
    float YawTo(Vec4 point) const;
    /// How much of the way from a to b is blocked for the object (it and its parent are let
    /// through): 1 − the hit fraction of a ray, 0 when nothing is hit.
    float OcclusionBetween(Vec4 a, Vec4 b, goGameObject* object) const;

    float RandomOffset = 0.0f;
    Client* Camera = nullptr;
    int32_t RefCount = 0;
    goGameObject* Object = nullptr;
    int32_t Priority = 0;
    int32_t SynchJointIndex = -1;
    anmPlayer* Players[kRigPlayers] = {};
    int32_t PlayerCount = 0;
    int32_t AnimIndex = -1;
    CombatState* Owner = nullptr;
    Mat44 JointRotation = Mat44_Identity(); // translation row unused
    Vec4 JointPosition = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);

private:
    void Init(const dc::tActionCameraObject& record);
    uint32_t StartPlayers(float blendTime);
    bool fromPool_ = false;
};

/// A rig in the rig pool; null (logged once) when the pool is full.
Rig* Rig_New(const dc::tActionCameraObject& record);
/// A rig over a given object, in the rig pool.
Rig* Rig_NewOver(const dc::tActionCameraObject& record, goGameObject* object);
/// One reference less; at none the rig goes back to the pool.
void Rig_Release(Rig* rig);
int32_t Rig_LiveCount();

class CombatState : public State {
public:
    /// The rig taken, the frame set up for a combat camera, the targets offered, the rig placed
    /// and the animation played; the state's name is the animation's, or "missing".
    CombatState(Blender* owner, Rig* rig, const dc::tActionCameraObject& record, uint64_t nameHash,
                goGameObject* creature, const ScriptClock* nodeAnim);
    ~CombatState() override;

    void Update(float dt) override;
    camera::Frame& GetFrame() override;
    /// The frame from the rig camera, pivoted on the given frame's pivot (or the creature's).
    camera::Frame& GetFrameFor(const camera::Frame* from);
    bool IsCombat() const override;
    bool OfferTarget(goClient* target, bool flag) override;
    bool ReleaseContext(wadContext* context) override;
    void RelinkNode(const ScriptClock* nodeAnim, float blendTime, bool force);
    void ClearLinks() {
        NodeAnim = nullptr;
        SubmissionScript = nullptr;
    }
    void SetSubmissionScript(CombatStateScript* script) { SubmissionScript = script; }

    const ScriptClock* NodeAnim = nullptr;
    const dc::tActionCameraObject* Record = nullptr; // kept only with a node animation
    goGameObject* Creature = nullptr;
    int32_t JointIndex = -1;
    bool KeepWorldSpace = false;
    bool OnDefaultJoint = true;
    bool IgnoreRotation = false;
    bool IgnoreCollision = false;
    CombatStateScript* SubmissionScript = nullptr; // the submitting node
    char Name[56] = "";
};

/// The creature's camera joint ("camJoint"), -1 without one.
int32_t Creature_DefaultCameraJoint(const goGameObject* creature);

} // namespace camera
