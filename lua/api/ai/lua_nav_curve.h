// "NavCurve", the script view of a navigation curve (a curve sub-object served by the waypoint
// server): samples, the tube test and progression along it, all answered at once; and the
// lead-the-way job, queued on the asking AI's own request queue, handed to the AI update's job
// batch when the AI runs that queue, and read back by the next call (one update late).
//
//   local t = curve:AdvanceProgressionWithLeadDistance(t, 1, hero:GetPosition(), 4, 0.5, 16, self)
//   ...the AI update: NavCurve_RunLeadRequests(memory, &batch); the batch's jobs run...
#pragma once

#include "core/math/vec4.h"

#include <atomic>
#include <cstdint>

struct lua_State;
struct CubicCurve;
struct FollowPointCloudMemory;
class wypCurveClient;

/// Attaches the methods, metamethods and text callbacks to "NavCurve"; once, before any VM.
void LuaNavCurveClassInit();

/// The curve client a NavCurve box stands for, or null (not a box, gone, or no longer a curve).
wypCurveClient* LuaToNavCurve(lua_State* L, int index);
/// The same, raising the unbox error when it is null or has no evaluated curve.
wypCurveClient* LuaCheckNavCurve(lua_State* L, int index);

/// Chord length: max(10, 10 x trunc(L)) chords (at most kNavCurveMaxChords), L the end param.
constexpr int32_t kNavCurveMaxChords = 1 << 16;
float NavCurve_ChordLength(const CubicCurve& curve);

constexpr int32_t kNavCurveLeadMaxSamples = 256;
/// What one lead-the-way job reads (frame memory).
struct NavCurveLeadJob {
    const wypCurveClient* client;
    const CubicCurve* curve; // resolved on the game thread when the job was asked for
    float target[4];
    float t;
    float leadDistance;
    float minAdvance;
    float advanceStep;
    int32_t samples; // <= kNavCurveLeadMaxSamples
};
/// The progression among `samples` steps ahead of t whose point is nearest `leadDistance` from the
/// target (a tie takes the later one); t itself when samples <= 0 or the curve has no length.
float NavCurve_LeadTheWay(const NavCurveLeadJob& job);

/// The AI update's job batch for one update: a slot is claimed with an atomic increment.
struct NavCurveJobEntry {
    void (*run)(void* record);
    void* record;
};
struct NavCurveJobBatch {
    std::atomic<int32_t> used{0};
    int32_t capacity = 0;
    NavCurveJobEntry* entries = nullptr;
    void* context = nullptr; // handed to every job of the batch
};
/// Runs the AI's queued lead-the-way requests into the batch and forgets the queue. Game thread.
void NavCurve_RunLeadRequests(FollowPointCloudMemory* memory, NavCurveJobBatch* batch);
/// Runs the batch's claimed entries in slot order (a stand-in for the job system's workers).
void NavCurveJobBatch_RunAll(NavCurveJobBatch* batch);
