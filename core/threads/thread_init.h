// The per-thread initialiser: sets up the calling thread's thread-local statics. It runs on
// the main thread after the start-up table and on every engine thread before its routine.
#pragma once

/// Runs the per-thread initialiser on the calling thread.
void ThreadInit_Run();
/// True once the initialiser has run on the calling thread.
bool ThreadInit_HasRun();
