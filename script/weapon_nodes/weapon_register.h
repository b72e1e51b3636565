// The weapon and placement nodes' run of the registration: each name under the no-case hash of
// its name at its place in ScriptNodeRegistry_RegisterAll's order. Main thread.
#pragma once

namespace weapon_nodes {

/// The register routine of a weapon or placement node's name; null for any other name.
bool (*RegistrarOf(const char* name))(const char*);

} // namespace weapon_nodes
