// The application's side of the animation server: its creation with the neighbours it reaches
// (photo mode, the skinning buffers of the back end), the frame's calls around the server's
// update, the package teardown's steps and the run report's animation line. Main thread.
#pragma once

#include <cstdint>

class svrServerBase;
class wadContext;
namespace tb::Scheduler {
class JobGroup;
}

/// Server kind 1: the animation server (id 2).
svrServerBase* AnimationServices_CreateServer();
/// Early in the frame: last frame's late-tick clients' poses.
void AnimationServices_ApplyQueuedPoses();
/// After the game logic: the late ticks.
void AnimationServices_TickQueuedClients();
/// With animation jobs off: every client's model joints resolved here.
void AnimationServices_EvaluateInline();
/// The frame's animation group for the next frame: the two main characters' evaluation jobs
/// first, then every other client's.
void AnimationServices_AddEvaluationJobs(tb::Scheduler::JobGroup* group);
/// Marks, for every active skeleton, whether its owner is visible and awake this frame.
void AnimationServices_MarkSkeletons();
/// Teardown step 14 and the disconnect: the package's clients leave the server's lists.
bool AnimationServices_DropPackageItems(wadContext* package, bool keepStream);
/// Teardown step 15: the clients whose data or owner lie in the package are destroyed.
void AnimationServices_DestroyPackageClients(wadContext* package);
/// Once a second: the animated clients and the world position of a foot joint.
void AnimationServices_ReportLine(uint32_t frame);
/// Animation jobs: on by default; off, the frame resolves model joints inline.
void AnimationServices_SetJobs(bool on);
/// Level streaming: one step of the group streamer, the next request started when it is idle;
/// whether it is still busy (a request running or queued). Reports loads and releases.
bool AnimationServices_StreamBusy();
/// The package's stream requests are dropped (a current read cancelled and waited for).
void AnimationServices_CancelStreamOwner(wadContext* package);
/// A package connects: for each set of `requester` with streamed groups, every streamable
/// group named by `owner`'s name key, or by one of `owner`'s group requests (type-1 animation
/// records: the set's name or "ALLCHARS", then the group's), is requested for `owner`. Answers
/// how many were requested.
int32_t LevelStreaming_RequestAnimGroups(wadContext* requester, wadContext* owner);
bool AnimationServices_Jobs();
