// The hero's axe as the throw checks of the shared level run use it: the hand set swapped for the
// player package's "ATT_HeroAxeThrowable" for a turn and put back after, and the one throwable
// that set holds. Main thread.
#pragma once

#include "app/tests/sample_soldier.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameplay/weapons/throwable.h"

#include <cstdio>
#include <cstring>

namespace apptest {

/// The system's only attachment when it is a `T`; null when it holds none, several or another kind.
template <class T> T* OnlyAttachment(attachment::AttachmentSystem* system) {
    if (system == nullptr) return nullptr;
    T* found = nullptr;
    int32_t count = 0;
    system->ForEach(0, [&](attachment::tAttachment* a) {
        ++count;
        found = dynamic_cast<T*>(a);
    });
    return count == 1 ? found : nullptr;
}

inline attachment::tThrowable* OnlyThrowable(attachment::AttachmentSystem* system) {
    return OnlyAttachment<attachment::tThrowable>(system);
}

/// The hand set ("ATT_HeroAxeEquipped", else "ATT_Hero") popped into `handSet` (null when
/// neither was pushed) and "ATT_HeroAxeThrowable" pushed; whether the push took.
inline bool SwapInHeroAxeThrowable(attachment::AttachmentSystem* system, const char** handSet) {
    for (const char* name : {"ATT_HeroAxeEquipped", "ATT_Hero"})
        if (*handSet == nullptr && system->PopAttachmentSetByName(name)) *handSet = name;
    return system->PushAttachmentSetByName("ATT_HeroAxeThrowable", 100);
}

/// The throwable set popped and the hand set pushed again; whether the hand set is back.
inline bool RestoreHeroHandSet(attachment::AttachmentSystem* system, const char* handSet) {
    (void)system->PopAttachmentSetByName("ATT_HeroAxeThrowable");
    return handSet == nullptr || system->PushAttachmentSetByName(handSet, 100);
}

/// The level script's list of the weapon events it heard ("weaponEventsHeard") emptied.
inline void ClearWeaponEventsHeard() {
    ClearSampleLevelList("weaponEventsHeard");
}

/// The weapon events the level script heard, a line each, into `out` (cut to its size).
inline void ReadWeaponEventsHeard(char* out, size_t size) {
    ReadSampleLevelList("weaponEventsHeard", out, size);
}

/// The distance between two points (w ignored).
inline float Distance3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Length3(Vec4_WithW(Vec4_Sub(a, b), 0.0f)));
}

} // namespace apptest
