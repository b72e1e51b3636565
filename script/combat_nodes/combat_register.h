// The combat-state nodes' run of the registration: each under the no-case hash of its name at its
// place in ScriptNodeRegistry_RegisterAll's order. Main thread.
#pragma once

namespace combat_nodes {

/// The register routine of a combat-state node's name; null for any other name.
bool (*RegistrarOf(const char* name))(const char*);

} // namespace combat_nodes
