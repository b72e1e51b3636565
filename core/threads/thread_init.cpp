#include "core/threads/thread_init.h"

namespace {

thread_local bool t_initialised = false;

} // namespace

void ThreadInit_Run() {
    // Thread-local statics of the core that need more than zero-fill are set here.
    t_initialised = true;
}

bool ThreadInit_HasRun() {
    return t_initialised;
}
