// The animation layer's side of a creature's animation system (gameobjects/creatures/
// go_anim_system.h): the name lookup its play calls share, and the node operations the
// component holds its counted player references with. Main thread.
//
//   int32_t walk = anmState_FindAnimation(client, StringHash64NoCase("walk"));
//   creature->animSystem->PlayAnimationEx(walk, 1.0f, 0.2f, 0.0f, -1.0f, kAnmCurveLinear, true, false);
#pragma once

#include <cstdint>

class anmClient;

/// The flat index of the named animation in the client's set (loaded groups only; earlier
/// groups counted first); a static client (0x100) looks up "DEFAULT" instead. -1 for none.
int32_t anmState_FindAnimation(const anmClient* client, uint64_t nameHash);

/// The component's node operations over blend-tree nodes and their safe references (false
/// removes them). The animation server installs them with its object hooks.
void anmAnimSystem_Install(bool install);
