/*
 * Builds the default blocks for motion and locomotion at compile time and gives out the operations
 * on nullable blocks: reset, merge and set. A reset copies the constant record, so all its flags
 * read null and the block adds nothing when merged. A field takes part in a merge once its flag is
 * cleared.
 */
#include "gameplay/movement/motion_params.h"

#include "core/reflection/layered_records.h"
#include "core/text/string_hash.h"

namespace {

// One list per type: the value and its null flag, in the generated struct's own fields.
#define WYRM_DEFAULT_FIELD(name, value)                                                                      \
    p.name = value;                                                                                          \
    p.name##_IsNull = 1;

constexpr dc::tLocomotionParams MakeLocomotionDefaults() {
    dc::tLocomotionParams p{};
    // Each list entry becomes two statements: TargetSpeed gives p.TargetSpeed = 4.0f and
    // p.TargetSpeed_IsNull = 1.
    WYRM_LOCOMOTION_PARAMS_DEFAULTS(WYRM_DEFAULT_FIELD)
    return p;
}

#undef WYRM_DEFAULT_FIELD

#define WYRM_COUNT_FIELD(name, value) +1
// Each entry expands to +1, so the sum is the length of the list; a field added there must also
// raise the constant.
static_assert(0 WYRM_MOTION_PARAMS_DEFAULTS(WYRM_COUNT_FIELD) == kMotionParamsValueFields);
#undef WYRM_COUNT_FIELD

static_assert(sizeof(dc::tMotionParams) == 344 && sizeof(dc::tLocomotionParams) == 104);

} // namespace

// Being constant-initialised, both records can be read by other static initialisers.
constinit const dc::tMotionParams kMotionParamsDefaults = MotionParams_MakeDefaults();
constinit const dc::tLocomotionParams kLocomotionParamsDefaults = MakeLocomotionDefaults();

void CreatureMotionParams_InitDefaults(dc::tMotionParams* block) {
    *block = kMotionParamsDefaults;
}

void LocomotionParams_InitDefaults(dc::tLocomotionParams* block) {
    *block = kLocomotionParamsDefaults;
}

void CreatureMotionParams_CopyOverrides(dc::tMotionParams* destination, const dc::tMotionParams& source) {
    ReflectCopyFieldsWithoutOverride(destination, &source, dc::TypeNumberOf<dc::tMotionParams>::value);
}

void LocomotionParams_CopyOverrides(dc::tLocomotionParams* destination, const dc::tLocomotionParams& source) {
    ReflectCopyFieldsWithoutOverride(destination, &source, dc::TypeNumberOf<dc::tLocomotionParams>::value);
}

void DeathParameters_CopyOverrides(dc::tDeathParameters* destination, const dc::tDeathParameters& source) {
    ReflectCopyFieldsWithoutOverride(destination, &source, dc::TypeNumberOf<dc::tDeathParameters>::value);
}

void MotionParams_SetFloatHeight(dc::tMotionParams* block, float value) {
    // Even 0.0, the default, counts as set after this and replaces the destination's height in a
    // merge.
    block->FloatHeight = value;
    block->FloatHeight_IsNull = 0;
}
