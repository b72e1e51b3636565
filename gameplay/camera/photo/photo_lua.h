// The "PhotoMode" script module's functions, attached to its code-side class once.
#pragma once

namespace photo {

/// Attaches the module's rows (later calls do nothing); before the first script state is built.
void PhotoModeLua_ClassInit();

} // namespace photo
