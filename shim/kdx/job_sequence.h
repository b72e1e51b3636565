// The console job library's sequence interfaces, which the physics library is written against:
// a factory makes sequences; a sequence runs submitted tasks, separates stages with barriers
// and waits for everything submitted. Only the order of the operations is fixed.
#pragma once

#include <cstdint>

namespace kdx::Job {

/// A task routine: called with its argument and its index within the submission.
using TaskRoutine = void (*)(void* argument, uint32_t index);

class SequenceInterface {
public:
    /// Queues count tasks; task i runs routine(argument, i). The name is only a label. 0 on success.
    virtual int32_t Submit(TaskRoutine routine, void* argument, uint32_t count,
                           const char* name = nullptr) = 0;
    /// Tasks submitted after the barrier start only once every task submitted before it has
    /// finished. 0 on success.
    virtual int32_t Barrier() = 0;
    /// Returns when every submitted task has finished. 0 on success.
    virtual int32_t Wait() = 0;
    virtual ~SequenceInterface() = default;
};

class SequenceFactoryInterface {
public:
    /// Makes a sequence of `size` bytes into *sequence; the three words and the name are the
    /// library's hints. 0 on success.
    virtual int32_t CreateSequence(SequenceInterface** sequence, uint32_t size, uint32_t hintA,
                                   uint32_t hintB, uint32_t hintC, const char* name) = 0;
    /// Destroys and frees a sequence this factory made. 0 on success.
    virtual int32_t DestroySequence(SequenceInterface* sequence) = 0;
    virtual ~SequenceFactoryInterface() = default;
};

} // namespace kdx::Job
