// The traverse-path distance search: a job body that walks a traverse path's curve from a
// start fraction in equal arc steps and answers the fraction of the sample whose distance to a
// position comes closest to a wanted distance. The curve comes from the path client (a seam
// until the waypoint module's traverse paths exist). Any worker thread; it touches only its
// arguments and the curve, read-only.
//
//   TraversePathDistanceArgs args{path, {x, y, z, 1}, 0.25f, 3.0f, 0.0f, 0.5f, 8};
//   float fraction = 0;
//   uint64_t entry;
//   JobEntry_Make(&entry, &TraversePath_DistanceJob, 0);
//   group.AddJobs(&entry, uint64_t(&args), uint64_t(&fraction), 1);  // both live until the wait
#pragma once

#include "core/threads/job.h"

#include <cstdint>

struct TraversePathDistanceArgs {
    const void* path; // the traverse path client whose current curve is searched
    float position[4];
    float startFraction; // also the answer when nothing is sampled
    float wantedDistance;
    float offset; // arc length added before the first step
    float step;   // arc length between samples
    int32_t samples;
};

/// Samples i = 1..n at arc length i x step + offset from L x start (100 subdivisions); the
/// fraction of the sample with the least |distance - wanted| (a later sample wins a tie),
/// clamped to 0..1. No samples, no curve or a curve of length 0: the start fraction.
void TraversePath_FindDistanceFraction(void* jobContext, const TraversePathDistanceArgs* args, float* out);
/// The job routine: first = the arguments, second = the float that takes the answer.
void TraversePath_DistanceJob(tb::Scheduler::JobParams* params, uint64_t first, uint64_t second);
