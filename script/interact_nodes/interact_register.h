// The interaction node names this folder builds, each registered at its place in
// ScriptNodeRegistry_RegisterAll's order under the no-case hash of its full name. Main thread.
#pragma once

namespace interact_nodes {

/// The register routine of a built name, or null.
bool (*RegistrarOf(const char* name))(const char*);
/// The flashlight's own one-node master: its name is outside the registry's ordered list, so
/// the registry calls it after the list. False when already registered.
bool RegisterFlashlight();

} // namespace interact_nodes
