// The play list as the data animator sees it: a kind-3 node bound to an animation group, built
// by group plays. It owns its children: destroying it releases them to its data animator. Blend
// nodes derive from it.
#pragma once

#include "anim/tree/anm_node.h"

struct anmAnimGroup;
class anmDataAnimator;

class anmPlayList : public anmNode {
public:
    anmPlayList(uint32_t nodeFlags, anmDataAnimator* animator);
    /// Removes every child and hands it to the data animator's ReleaseChild.
    ~anmPlayList() override;

    const char* GetName() const override;
    /// Binds the group the list plays.
    void SetEntry(const anmAnimGroup* playedGroup) { group = playedGroup; }
    /// Same group index, or both without a group.
    bool PlaysGroup(const anmAnimGroup* other) const;

    anmDataAnimator* dataAnimator;
    const anmAnimGroup* group = nullptr;
};
