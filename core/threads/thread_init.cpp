#include "core/threads/thread_init.h"

#include "core/memory/frame_allocator.h"

namespace {

thread_local bool t_initialised = false;

} // namespace

void ThreadInit_Run() {
    // Thread-local statics of the core that need more than zero-fill are set here.
    // A frame block from no frame at all: the first Sync takes a fresh one.
    FrameBlockAllocator::InitThread();
    t_initialised = true;
}

bool ThreadInit_HasRun() {
    return t_initialised;
}
