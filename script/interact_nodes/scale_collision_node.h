// SCR_ScaleCollision: scales one joint of the creature (or of its held weapon) in three timed
// phases, grow from the start scale to the full one, hold it, shrink to the end scale, each
// phase as long as the block's phase time, with optional easing of the growth and the shrink;
// the node's end leaves the end scale. The joint keeps its rest rotation (made orthonormal) and
// translation under the scale. Main thread.
#pragma once

#include "core/math/mat44.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct tActionScaleCollision {
    ActionScript head;
    uint64_t AttachmentName; // the held weapon's key; 0: the creature itself
    uint64_t ScaleJointName; // joint name hash
    float StartScale;
    float TimeToHold; // each phase's duration in seconds
    float HoldScale;  // the full scale
    float HoldDuration;
    float TimeToEnd;
    float EndScale;
    uint8_t EaseType; // 1 ease the growth, 2 the shrink, 3 both
    uint8_t reserved[7];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionScaleCollision, StartScale) == 40 && offsetof(tActionScaleCollision, EndScale) == 60 &&
              offsetof(tActionScaleCollision, EaseType) == 64 && sizeof(tActionScaleCollision) == 72);
#pragma GCC diagnostic pop

/// The phase fraction eased: 0 at 0, 1 at 1, steep at the start.
float ScaleCollision_Ease(float d);

class SCR_ScaleCollision : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;

    uint64_t objectId = 0; // resolved each tick
    int32_t phase = 0;     // 0 grow, 1 hold, 2 shrink, 3 done
    float elapsed = 0.0f;
    float duration = 0.001f;
    int16_t joint = -1;
    Mat44 rest = Mat44_Identity(); // the joint's local matrix before the node, orthonormal

private:
    void Apply(float scale) const;
};
