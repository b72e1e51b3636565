/*
 * Looks up the sound settings in the packages and falls back on constant records expanded from the
 * header's field lists.
 */
#include "sound/sound_globals.h"

#include "resources/wad_context.h"
#include "resources/wad_data_view.h"

constinit const dc::tMicControl kMicControlDefaults = MicControl_Defaults();

namespace {

#define WYRM_DEFAULT_FIELD(name, value) r.name = value;

// The record starts zeroed, so a field absent from the list stays 0 or empty.
constexpr dc::tSoundGlobals MakeSoundDefaults() {
    dc::tSoundGlobals r{};
    WYRM_SOUND_GLOBALS_DEFAULTS(WYRM_DEFAULT_FIELD)
    return r;
}

#undef WYRM_DEFAULT_FIELD

static_assert(sizeof(dc::tSoundGlobals) == 456 && sizeof(dc::tMicControl) == 96);

} // namespace

constinit const dc::tSoundGlobals kSoundGlobalsDefaults = MakeSoundDefaults();

void MicControl_InitDefaults(dc::tMicControl* record) {
    *record = kMicControlDefaults;
}

void SoundGlobals_InitDefaults(dc::tSoundGlobals* record) {
    *record = kSoundGlobalsDefaults;
}

const dc::tSoundGlobals* SoundGlobals_Find(wadContext* context) {
    const void* asset =
        Wad_FindAssetByName("SND_Globals", context, dc::TypeNumberOf<dc::tSoundGlobals>::value);
    return asset != nullptr ? WadDataView_Holding(asset).Record<dc::tSoundGlobals>(asset) : nullptr;
}

// The fallback is the whole record: when one is found, its zero fields are returned as they are,
// not filled from the defaults.
const dc::tSoundGlobals& SoundGlobals_Current() {
    const dc::tSoundGlobals* found = SoundGlobals_Find();
    return found != nullptr ? *found : kSoundGlobalsDefaults;
}
