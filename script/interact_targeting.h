// The interaction-targeting parameters: the package record tInteractTargetingParameters (31
// floats, angles in degrees; the default one is "DEFAULT_INTERACT_TARGETING_PARAMS") with a getter
// per field, and the copy an interaction zone keeps of the first eight values, in radians, each
// with the threshold its tests compare against. Main thread.
//
//   InteractZoneTargeting zone;
//   zone.CopyFrom(*InteractTargeting_Default());
//   if (zone.SetGlintXZDistance(0.0f)) ... look the sparkle icon up again
#pragma once

#include "framework/schema/schema_types.h"

class wadContext;

#define WYRM_INTERACT_TARGETING_FIELDS(X)                                                                    \
    X(HintPromptXZDistance)                                                                                  \
    X(HintPromptAngle)                                                                                       \
    X(HintPromptYDistance) X(GlintXZDistance) X(GlintYDistance) X(GlintAngle) X(ShowPromptXZDistance)        \
        X(ShowPromptYDistance) X(YRangeMin) X(YRangeMax) X(XZRangeMin) X(XZRangeMax)                         \
            X(InteractFrontAngleMin) X(InteractFrontAngleMax) X(PlayerFrontAngleMin) X(PlayerFrontAngleMax)  \
                X(CameraFrontAngleMin) X(CameraFrontAngleMax) X(InteractFrontPlayerFrontAngleMin)            \
                    X(InteractFrontPlayerFrontAngleMax) X(OnScreenPercentMin) X(OnScreenPercentMax)          \
                        X(YRangeWeight) X(XZRangeWeight) X(InteractFrontAngleWeight)                         \
                            X(PlayerFrontAngleWeight) X(CameraFrontAngleWeight)                              \
                                X(InteractFrontPlayerFrontAngleWeight) X(OnScreenPercentWeight)              \
                                    X(LineOfSightWeight) X(CurrentTargetWeight)

/// A targeting record by its name hash in a package context (null: the current one) and its
/// dependencies, when the whole record lies in its package; else null.
const dc::tInteractTargetingParameters* InteractTargeting_Find(uint64_t nameHash, wadContext* context);
/// "DEFAULT_INTERACT_TARGETING_PARAMS" in the current context, or null.
const dc::tInteractTargetingParameters* InteractTargeting_Default();

// One getter per field of the default record: InteractTargeting_HintPromptXZDistance() ...; 0
// without the record.
#define WYRM_TARGETING_GETTER(name) float InteractTargeting_##name();
WYRM_INTERACT_TARGETING_FIELDS(WYRM_TARGETING_GETTER)
#undef WYRM_TARGETING_GETTER

/// An interaction zone's own targeting values (radians) and their cached thresholds: squares of
/// the distances, cosines of half the angles. A zone has glint extents when both glint squares
/// are above 0.
struct InteractZoneTargeting {
    float hintPromptXZDistance = 0, hintPromptXZDistanceSq = 0;
    float hintPromptYDistance = 0, hintPromptYDistanceSq = 0;
    float hintPromptAngle = 0, hintPromptCosHalfAngle = 1;
    float glintXZDistance = 0, glintXZDistanceSq = 0;
    float glintYDistance = 0, glintYDistanceSq = 0;
    float glintAngle = 0, glintCosHalfAngle = 1;
    float showPromptXZDistance = 0, showPromptXZDistanceSq = 0;
    float showPromptYDistance = 0, showPromptYDistanceSq = 0;
    /// The zone's two candidate ratings of the frame.
    float scores[2] = {-1.0f, -1.0f};

    /// The record's first eight values, angles turned to radians, through the setters.
    void CopyFrom(const dc::tInteractTargetingParameters& record);
    void SetHintPromptXZDistance(float value);
    void SetHintPromptYDistance(float value);
    void SetHintPromptAngle(float radians);
    /// The glint setters answer true: the zone looks its sparkle icon up again.
    [[nodiscard]] bool SetGlintXZDistance(float value);
    [[nodiscard]] bool SetGlintYDistance(float value);
    void SetGlintAngle(float radians);
    void SetShowPromptXZDistance(float value);
    void SetShowPromptYDistance(float value);
    bool HasGlintExtents() const { return glintXZDistanceSq > 0.0f && glintYDistanceSq > 0.0f; }
    void ResetScores() { scores[0] = scores[1] = -1.0f; }
};
