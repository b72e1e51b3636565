/*
 * Expands the header's two field lists at compile time into constant blocks, one per action type,
 * which the init functions then assign over a caller's whole block, so no field value it held
 * before survives.
 */
#include "render/fx/mfx/fx_action_defaults.h"

namespace {

#define WYRM_DEFAULT_FIELD(name, value)                                                                      \
    p.name = value;                                                                                          \
    p.name##_IsNull = 1;

constexpr void SetActionDefaults(dc::tFXAction& p) {
    WYRM_FX_ACTION_DEFAULTS(WYRM_DEFAULT_FIELD)
}

constexpr dc::tFXAction MakeActionDefaults() {
    dc::tFXAction p{};
    SetActionDefaults(p);
    return p;
}

constexpr dc::tFXAct_Decal MakeDecalDefaults() {
    dc::tFXAct_Decal p{};
    SetActionDefaults(p);
    // Must follow the shared list, which writes ActType 0; only the value becomes 3, the null flag
    // stays 1.
    p.ActType = kActDecal;
    WYRM_FX_DECAL_DEFAULTS(WYRM_DEFAULT_FIELD)
    p.GameObjectNames_IsNull = 1;
    return p;
}

#undef WYRM_DEFAULT_FIELD

static_assert(sizeof(dc::tFXAction) == 24 && sizeof(dc::tFXAct_Decal) == 96);

} // namespace

constinit const dc::tFXAction kFXActionDefaults = MakeActionDefaults();
constinit const dc::tFXAct_Decal kFXActDecalDefaults = MakeDecalDefaults();

void FXAction_InitDefaults(dc::tFXAction* block) {
    *block = kFXActionDefaults;
}

void FXActDecal_InitDefaults(dc::tFXAct_Decal* block) {
    *block = kFXActDecalDefaults;
}
