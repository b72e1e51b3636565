// Animations of UI icon objects. An icon is a game object of a UI package whose animation
// client holds the icon's animations by number; the scripts ask for one by that number.
//
//   MPIcon_PlayAnim(icon, {3, "", 1.0f, 0.0f, -1.0f, -1.0f});   // plays animation 3
#pragma once

#include <cstdint>

class goGameObject;

/// A script's request: the animation's number, the clip name and four numbers, passed along
/// as asked (the icon's animations read none of them yet).
struct MPIconAnimRequest {
    int32_t animation = 0;
    const char* clip = "";
    float p1 = 1.0f, p2 = 0.0f, p3 = -1.0f, p4 = -1.0f;
};

/// Plays the animation on the icon's animation client; nothing for a null icon or one without
/// an animation client. The number of animation players started (0 when the client has no
/// animation of that number and no first one to fall back on). Main thread.
uint32_t MPIcon_PlayAnim(goGameObject* icon, const MPIconAnimRequest& request);
/// The same for the icon's animation named by its case-insensitive hash (the request's number
/// is not read); 0 when the icon's set has no animation of that name.
uint32_t MPIcon_PlayAnimByHash(goGameObject* icon, uint64_t nameHash, const MPIconAnimRequest& request);
