// The registration of the aim-folder nodes at their places in ScriptNodeRegistry_RegisterAll's
// order, each under the no-case hash of its full name: the eleven aim, driver, stick and lean
// names from "SCR_AimLeftRight" to "SCR_Lean", the modulate pair, the talk-icon node and the
// four IK nodes.
#pragma once

namespace aim_nodes {

/// The register routine of an aim or driver node's name; null for any other name (and for the
/// names whose nodes are not built).
bool (*RegistrarOf(const char* name))(const char*);

} // namespace aim_nodes
