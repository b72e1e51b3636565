// Effect lists: 32 play handles and a cursor (handles used). Each call plays effect
// definitions on an object into the next free handle. Main thread.
#pragma once

#include <cstdint>

class goGameObject;
class wadContext;

struct fxEffectList {
    static constexpr int32_t kCapacity = 32;
    uint64_t handles[kCapacity];
    int32_t cursor = 0;
};

/// The effect definitions to play, in order.
struct fxEffectDefinitions {
    const void* const* effects;
    int32_t count;
};

/// Plays every definition from the cursor's position on, each into the next handle. Past 32,
/// the rest are refused with a log.
void fxEffectList_PlayRemaining(fxEffectList* handles, goGameObject* object, const fxEffectDefinitions& list,
                                wadContext* owner);
/// Plays one definition into the handle at the cursor; false (logged) when all 32 are used.
bool fxEffectList_PlayNext(fxEffectList* handles, goGameObject* object, const void* effect,
                           wadContext* owner);
