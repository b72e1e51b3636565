// Small operations the particle clients share: a damped step on four-component vectors, the
// particle jobs' 88-byte job record from the calling thread's frame memory, and whether two
// clients hang on joints of one model.
//
//   Vec4 next = particle::DampedStep4(d, p, q, a, b, c);
//   if (particle::OnJointsOfOneModel(emitter, geometry)) ...
#pragma once

#include "core/math/vec4.h"

class goAttachmentClient;
namespace tb::Scheduler {
struct Job;
}

namespace particle {

/// out = d + b ((d - p) / a - (d - q) c c b) / (1 + b c)^2, per lane, both reciprocals from the
/// hardware estimate refined by one Newton step (about 23 bits).
Vec4 DampedStep4(Vec4 d, Vec4 p, Vec4 q, float a, float b, float c);

/// One job record (88 bytes, 16-byte aligned, zeroed) from the calling thread's frame block;
/// null when the frame memory has no room (reported by the allocator).
tb::Scheduler::Job* NewFrameJobRecord();

/// Both clients hang on a joint (parent kind 2, joint 0 or more) of the same object.
bool OnJointsOfOneModel(const goAttachmentClient* a, const goAttachmentClient* b);

} // namespace particle
