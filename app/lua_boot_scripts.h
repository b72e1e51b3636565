// The boot's stand-in for the Lua server (server 19), until that server exists: packages hand
// their script chunks to the Lua host's chunk callback, and the boot package's main chunks run
// once in a VM on a heap taken from the package, which is then shut down. The server's issue
// replaces both calls; the seam table lists them (kLuaBootScripts). Main thread.
#pragma once

class wadContext;

/// Installs the Lua host's callback for script chunks; before the first package loads.
void LuaBootScripts_Install();
/// Creates a VM for the package, runs its main chunks (they print through the engine log) and
/// shuts the VM down. Nothing when the package has no main chunk or no room for the heap.
void LuaBootScripts_Run(wadContext* package);
