/*
 * Looks up targeting records in the packages and fills a zone's own copy of the values. The free
 * getters go through InteractTargeting_Default on each call and cache nothing, so they follow the
 * current context. CopyFrom reads a record once and sends its values through the zone's setters,
 * so later record changes do not reach the zone. Each setter writes a value together with its
 * threshold; writing a field directly would leave the two out of step.
 */
#include "script/interact_targeting.h"

#include "core/text/string_hash.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"

#include <cmath>

namespace {
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
}

const dc::tInteractTargetingParameters* InteractTargeting_Find(uint64_t nameHash, wadContext* context) {
    const void* asset =
        Wad_FindAsset(nameHash, context, dc::TypeNumberOf<dc::tInteractTargetingParameters>::value);
    // Record gives null for a record that does not lie wholly in its package, so a found asset can
    // still end as null here.
    return asset != nullptr ? WadDataView_Holding(asset).Record<dc::tInteractTargetingParameters>(asset)
                            : nullptr;
}

const dc::tInteractTargetingParameters* InteractTargeting_Default() {
    // Hashed at compile time, so a lookup costs no string work.
    static constexpr uint64_t kDefault = StringHash64NoCase("DEFAULT_INTERACT_TARGETING_PARAMS");
    return InteractTargeting_Find(kDefault, nullptr);
}

// The name serves as both function suffix and record member, so each entry of the field list must
// match a member exactly. A result of 0 can mean a missing record or a stored 0.
#define WYRM_TARGETING_GETTER(name)                                                                          \
    float InteractTargeting_##name() {                                                                       \
        const dc::tInteractTargetingParameters* record = InteractTargeting_Default();                        \
        return record != nullptr ? record->name : 0.0f;                                                      \
    }
WYRM_INTERACT_TARGETING_FIELDS(WYRM_TARGETING_GETTER)
#undef WYRM_TARGETING_GETTER

void InteractZoneTargeting::CopyFrom(const dc::tInteractTargetingParameters& r) {
    SetHintPromptXZDistance(r.HintPromptXZDistance);
    // Only the record holds degrees; the angle setters expect radians, so the conversion belongs
    // here.
    SetHintPromptAngle(r.HintPromptAngle * kDegreesToRadians);
    SetHintPromptYDistance(r.HintPromptYDistance);
    (void)SetGlintXZDistance(r.GlintXZDistance);
    (void)SetGlintYDistance(r.GlintYDistance);
    SetGlintAngle(r.GlintAngle * kDegreesToRadians);
    SetShowPromptXZDistance(r.ShowPromptXZDistance);
    SetShowPromptYDistance(r.ShowPromptYDistance);
}

void InteractZoneTargeting::SetHintPromptXZDistance(float value) {
    // The square lets a test compare squared distances without a root: 3 is kept as 9. The sign is
    // lost, so -3 gives 9 too.
    hintPromptXZDistance = value, hintPromptXZDistanceSq = value * value;
}
void InteractZoneTargeting::SetHintPromptYDistance(float value) {
    hintPromptYDistance = value, hintPromptYDistanceSq = value * value;
}
void InteractZoneTargeting::SetHintPromptAngle(float radians) {
    // Half the angle, because the full angle spans both sides of the axis: 60 degrees arrives as
    // 1.047 and gives cos(0.524), about 0.866. A wider angle up to a full turn lowers the
    // threshold.
    hintPromptAngle = radians, hintPromptCosHalfAngle = std::cos(radians * 0.5f);
}
bool InteractZoneTargeting::SetGlintXZDistance(float value) {
    // A distance of 0 makes the square 0, and HasGlintExtents then answers false whatever the Y
    // distance is.
    glintXZDistance = value, glintXZDistanceSq = value * value;
    return true;
}
bool InteractZoneTargeting::SetGlintYDistance(float value) {
    glintYDistance = value, glintYDistanceSq = value * value;
    return true;
}
void InteractZoneTargeting::SetGlintAngle(float radians) {
    glintAngle = radians, glintCosHalfAngle = std::cos(radians * 0.5f);
}
void InteractZoneTargeting::SetShowPromptXZDistance(float value) {
    showPromptXZDistance = value, showPromptXZDistanceSq = value * value;
}
void InteractZoneTargeting::SetShowPromptYDistance(float value) {
    showPromptYDistance = value, showPromptYDistanceSq = value * value;
}
