// What the script objects that stick to creatures ask of the game: the sticky bomb's effect
// template (found over the loaded packages, the current one first) and head tracking's world
// (the node's creature, its joint and the joint's parent, the move target's aim point, the active
// camera's forward axis and position). The player's look point and the camera's weight are not
// given yet (app/seams.cpp).
// Main thread.
#pragma once

#include <cstdint>

class goScript;
class wadContext;
struct svrClientParm;
struct HeadTrackFrame;
struct HeadTrackState;
struct Mat44;

/// Installs the sticky bombs' and head tracking's sources; the gameplay start-up calls it.
void ScriptObjectServices_Install();

/// The effect template of a name key: the current package and its dependencies, then every
/// loaded package; `package` gets the one that holds it (null when none does).
const svrClientParm* StickyBombHost_FindEffect(uint64_t key, wadContext** package);
/// Head tracking's view of the node's creature; false when there is nothing to turn.
bool HeadTrackHost_Gather(HeadTrackState* state, goScript* node, HeadTrackFrame* out);
void HeadTrackHost_WriteJoint(HeadTrackState* state, goScript* node, const Mat44& local);
