// The pass classes of render/passes as the renderer core's pass table makes them: this library
// hands its set (renPassClasses) to the table when it starts. Main thread.
//
//   renCreatePasses();   // once, after the targets
#pragma once

/// One-time set-up: renCreatePassTable with every pass class of this library, its CPU programs
/// and its volume-clear shaders.
void renCreatePasses();
