// The kinds of throw built here and the table that makes them: ThrowModes_InstallAll puts each
// built kind's class into the throwable's kind table (every kind but the chained weapon's 4 and 5 so far; any
// other kind builds nothing and the throw stops).
#pragma once

#include <cstdint>

namespace attachment {

/// Installs the built classes (once at start-up; tests call it in their set-up).
void ThrowModes_InstallAll();
/// Takes them out again (tests).
void ThrowModes_UninstallAll();
/// Whether a class is built for the kind.
bool ThrowModes_IsBuilt(int32_t type);

} // namespace attachment
