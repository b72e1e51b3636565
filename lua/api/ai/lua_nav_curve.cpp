/*
 * Gives scripts geometric queries on nav curves and runs the lead-the-way search as deferred work.
 * A script's progression is a fraction of the curve's parameter range: it is multiplied by the end
 * parameter before evaluation and divided by it on the way back. For a lead, the script call
 * copies a job into frame memory and queues a request, NavCurve_RunLeadRequests turns the requests
 * into batch entries, and NavCurveJobBatch_RunAll computes them. Each result lands in the AI's
 * leadProgression, which a later script call returns. The steps must follow in that order within
 * one frame, since queue, jobs and records are frame allocations.
 */
#include "lua/api/ai/lua_nav_curve.h"

#include "core/math/cubic_curve.h"
#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/follow_point_cloud.h"
#include "generated/name_ids.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/ai/lua_ai_util_jobs.h"
#include "lua/api/lua_vector.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/request.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_clients.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

// Named, not anonymous: the unity build puts this file beside others with the same helpers.
namespace nav_curve_class {

// Shared by the immediate advance and the lead search, so both step along a curve with the same
// precision.
constexpr int32_t kStepSubdivisions = 100;

float Clamp01(float t) {
    // NaN becomes 0: a progression never leaves the curve.
    return t > 0.0f ? std::min(t, 1.0f) : 0.0f;
}
// A negative end parameter counts as 0, so callers need only test for a length above 0.
float EndParam(const CubicCurve& c) {
    return std::max(c.endParam, 0.0f);
}
float Length3(Vec4 v) {
    return Vec4_GetX(Vec4_Length3(v));
}
float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
// The parameter's fraction of L, clamped; 0 for a curve without length.
float Fraction(const CubicCurve& c, float s) {
    const float length = EndParam(c);
    return length > 0.0f ? Clamp01(s / length) : 0.0f;
}
// Moves a progression by a distance along the curve. With an end parameter of 20, t = 0.25 starts
// at 5; if the step lands at 8, the result is 0.4. A step past either end is clamped to it.
float StepFrom(const CubicCurve& c, float t, float distance) {
    const float length = EndParam(c);
    // Written as a negation so that a NaN length also leaves the progression where it is.
    if (!(length > 0.0f)) return Clamp01(t);
    return Fraction(c, c.StepByLength(t * length, distance, kStepSubdivisions));
}

void PushVec(lua_State* L, Vec4 v) {
    float xyzw[4];
    Vec4_Store(v, xyzw);
    LuaPushVector(L, xyzw);
}

// The client and its evaluated curve, or the unbox error on self.
struct Checked {
    wypCurveClient* client;
    const CubicCurve* curve;
};
// Self is at index 1. The check raises when the client has no curve, which is why callers
// dereference the curve without a test. The client is kept too, because radius and speed come from
// its header rather than from the cubic.
Checked CheckCurve(lua_State* L) {
    wypCurveClient* client = LuaCheckNavCurve(L, 1);
    return {client, client->GetCurve()};
}

// The profile is looked up by the fraction t, not by the scaled curve parameter; without a header
// the radius is 0.
float Radius(const wypCurveClient& client, float t) {
    const wypCurveHeader* h = client.curve;
    return h != nullptr ? wypCurveProfile_Evaluate(h->radiusPoints, h->radiusCount, h->radiusScale, t) : 0.0f;
}
// Reads the header's second profile in the same way, also by fraction.
float Speed(const wypCurveClient& client, float t) {
    const wypCurveHeader* h = client.curve;
    return h != nullptr ? wypCurveProfile_Evaluate(h->secondPoints, h->secondCount, h->secondScale, t) : 0.0f;
}

// Uses the lenient lookup, so a client that has no curve data can still give its name.
int GetName(lua_State* L) {
    const wypCurveClient* client = LuaToNavCurve(L, 1);
    if (client == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassNavCurve);
    lua_pushstring(L, client->name != nullptr ? client->name : "");
    return 1;
}

// Checks self and returns nothing to the script.
int DebugDraw(lua_State* L) {
    (void)LuaCheckNavCurve(L, 1);
    return 0;
}

// The result is a measured distance, not the end parameter that progressions are scaled by.
int GetLength(lua_State* L) {
    lua_pushnumber(L, NavCurve_ChordLength(*CheckCurve(L).curve));
    return 1;
}

int GetPosition(lua_State* L) {
    const Checked c = CheckCurve(L);
    const float t = float(luaL_checknumber(L, 2));
    PushVec(L, c.curve->Evaluate(t * EndParam(*c.curve)));
    return 1;
}

int GetTangent(lua_State* L) {
    const Checked c = CheckCurve(L);
    const float t = float(luaL_checknumber(L, 2));
    PushVec(L, c.curve->EvaluateTangent(t * EndParam(*c.curve)));
    return 1;
}

int GetRadius(lua_State* L) {
    const Checked c = CheckCurve(L);
    lua_pushnumber(L, Radius(*c.client, float(luaL_checknumber(L, 2))));
    return 1;
}

int GetSpeed(lua_State* L) {
    const Checked c = CheckCurve(L);
    lua_pushnumber(L, Speed(*c.client, float(luaL_checknumber(L, 2))));
    return 1;
}

// Returns position, tangent, radius and speed in that order. The first two take the scaled
// parameter s and the last two the fraction t; mixing them up would sample the wrong place.
int GetData(lua_State* L) {
    const Checked c = CheckCurve(L);
    const float t = float(luaL_checknumber(L, 2));
    const float s = t * EndParam(*c.curve);
    PushVec(L, c.curve->Evaluate(s));
    PushVec(L, c.curve->EvaluateTangent(s));
    lua_pushnumber(L, Radius(*c.client, t));
    lua_pushnumber(L, Speed(*c.client, t));
    return 4;
}

int GetProgression(lua_State* L) {
    const Checked c = CheckCurve(L);
    const Vec4 point = LuaCheckVectorPoint(L, 2);
    lua_pushnumber(L, Fraction(*c.curve, c.curve->FindClosestParam(point)));
    return 1;
}

// The distance runs to the closest point on the curve. An offset of (3, 2, 0) gives about 3.6 with
// a height limit of 5, but -1 with a limit of 1; a real distance is never negative, so -1 cannot
// be mistaken for one.
int GetDistance(lua_State* L) {
    const Checked c = CheckCurve(L);
    const Vec4 point = LuaCheckVectorPoint(L, 2);
    const float maxHeight = float(luaL_checknumber(L, 3));
    const float t = Fraction(*c.curve, c.curve->FindClosestParam(point));
    const Vec4 offset = Vec4_Sub(c.curve->Evaluate(t * EndParam(*c.curve)), point);
    // Farther above or below than allowed counts as off the curve.
    lua_pushnumber(L, std::fabs(Vec4_GetY(offset)) > maxHeight ? -1.0f : Length3(offset));
    return 1;
}

// Treats the curve as a tube with flat ends whose radius varies along its length.
int IsInside(lua_State* L) {
    const Checked c = CheckCurve(L);
    const Vec4 point = LuaCheckVectorPoint(L, 2);
    const CubicCurve& curve = *c.curve;
    const float s = curve.FindClosestParam(point);
    const Vec4 offset = Vec4_Sub(point, curve.Evaluate(s));
    const float ahead = Dot3(curve.EvaluateTangent(s), offset);
    const float t = Fraction(curve, s);
    // A point beyond an end still has that end as its closest point and could lie within the
    // radius, which would round the tube off. The sign along the tangent shows whether it lies
    // before the start or past the finish.
    bool inside = !((t == 0.0f && ahead < 0.0f) || (t == 1.0f && ahead > 0.0f));
    if (inside) {
        const float r = Radius(*c.client, t);
        // Compares squares to spare a root. A point exactly on the rim is inside: with radius 2, a
        // squared offset of 4 passes.
        inside = Dot3(offset, offset) <= r * r;
    }
    lua_pushboolean(L, inside ? 1 : 0);
    return 1;
}

int AdvanceProgression(lua_State* L) {
    const Checked c = CheckCurve(L);
    const float t = float(luaL_checknumber(L, 2));
    const float distance = float(luaL_checknumber(L, 3));
    lua_pushnumber(L, StepFrom(*c.curve, t, distance));
    return 1;
}

// What a batch entry needs when it runs. The pointers are borrowed: the job lies in frame memory
// and the result belongs to the AI's follow memory, so both must outlive the batch run.
struct LeadRecord {
    void* context;
    const NavCurveLeadJob* job;
    std::atomic<float>* result;
};

void RunLeadRecord(void* record) {
    const auto* r = static_cast<const LeadRecord*>(record);
    // The float stands alone and publishes no other data, so relaxed order is enough.
    r->result->store(NavCurve_LeadTheWay(*r->job), std::memory_order_relaxed);
}

// Hands one lead-the-way job to the batch its queue runs with (the run's context word).
class EnqueueLeadTheWayJobRequest final : public RequestWithType<EnqueueLeadTheWayJobRequest> {
public:
    EnqueueLeadTheWayJobRequest(const NavCurveLeadJob* job, std::atomic<float>* result)
        : job_(job), result_(result) {}

    void Execute(RequestContext* context) override {
        // The word holds the batch pointer that NavCurve_RunLeadRequests put there; without a
        // batch the request does nothing.
        auto* batch = reinterpret_cast<NavCurveJobBatch*>(static_cast<uintptr_t>(context->word));
        if (batch == nullptr) return;
        auto* record = static_cast<LeadRecord*>(AtomicFrame_Alloc(sizeof(LeadRecord)));
        if (record == nullptr) return; // reported by the allocator; the lead keeps its value
        *record = {batch->context, job_, result_};
        // The atomic add gives each caller its own slot. The counter may run past the capacity:
        // with room for 4, a fifth request gets slot 4, is dropped and leaves the counter at 5, so
        // readers must clamp it.
        const int32_t slot = batch->used.fetch_add(1, std::memory_order_relaxed);
        if (slot >= batch->capacity) {
            tb::DebugPrintf("lead-the-way job dropped: the AI job batch is full (%d)\n", batch->capacity);
            return;
        }
        batch->entries[slot] = {&RunLeadRecord, record};
    }

private:
    const NavCurveLeadJob* job_;
    std::atomic<float>* result_;
};

// Returns the last stored progression, not the answer to these arguments; that one appears in a
// later call, once the batch has run. All argument checks come before the queue is touched, so an
// error leaves nothing queued.
int AdvanceWithLead(lua_State* L) {
    const Checked c = CheckCurve(L);
    NavCurveLeadJob job{};
    job.client = c.client;
    job.curve = c.curve;
    job.t = float(luaL_checknumber(L, 2));
    job.minAdvance = float(luaL_checknumber(L, 3));
    Vec4_Store(LuaToVectorPoint(L, 4), job.target);
    job.leadDistance = float(luaL_checknumber(L, 5));
    job.advanceStep = float(luaL_checknumber(L, 6));
    const lua_Integer samples = luaL_checkinteger(L, 7);
    // Clamped while still a lua_Integer, since narrowing first could wrap a huge count into a
    // small or negative one.
    job.samples = int32_t(std::clamp<lua_Integer>(samples, 0, kNavCurveLeadMaxSamples));
    goAI* ai = LuaCheckAI(L, 8);
    FollowPointCloudMemory* memory = LuaAIUtil_FollowMemory(ai);
    if (memory == nullptr) luaL_error(L, "%s", kFollowPointNoMemoryMessage);

    const float previous = memory->leadProgression.load(std::memory_order_relaxed);
    const uint32_t frame = FrameRegion_FrameNumber();
    // A queue from an earlier frame lies in frame memory that may be gone.
    if (memory->leadQueue == nullptr || memory->leadQueueFrame != frame) {
        memory->leadQueue = NewFrameRequestQueue();
        memory->leadQueueFrame = frame;
    }
    // The request keeps only a pointer, and the local job ends with this call, so it is copied
    // into frame memory. If either allocation failed, nothing is queued and the script still gets
    // the previous value.
    auto* data = static_cast<NavCurveLeadJob*>(AtomicFrame_Alloc(sizeof(NavCurveLeadJob)));
    if (memory->leadQueue != nullptr && data != nullptr) {
        *data = job;
        memory->leadQueue->Push(EnqueueLeadTheWayJobRequest(data, &memory->leadProgression));
    }
    lua_pushnumber(L, previous);
    return 1;
}

// Two boxes are equal when they resolve to the same client. A first operand that resolves to none
// gives false, so two dead handles do not match here.
int Equal(lua_State* L) {
    const wypCurveClient* a = LuaToNavCurve(L, 1);
    lua_pushboolean(L, a != nullptr && a == LuaToNavCurve(L, 2) ? 1 : 0);
    return 1;
}

// True in exactly the cases where LuaCheckNavCurve would raise, so a script can test a curve
// before using it.
int IsNil(lua_State* L) {
    const wypCurveClient* client = LuaToNavCurve(L, 1);
    lua_pushboolean(L, client == nullptr || !client->HasCurve() ? 1 : 0);
    return 1;
}

bool Text(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    const wypCurveClient* client = LuaToNavCurve(L, index);
    if (client == nullptr || capacity == 0) return false;
    // snprintf returns the length it wanted, not what it wrote. The text for the name River needs
    // 16 characters; a buffer of 16 holds 15 and the terminator, so the reported length is 15.
    const int n =
        std::snprintf(buffer, capacity, "NavCurve '%s'", client->name != nullptr ? client->name : "");
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

// Resolves the box in the source state and pushes the client itself into the target; a handle that
// no longer resolves is not transferred.
bool Transfer(lua_State* source, int index, lua_State* target) {
    wypCurveClient* client = LuaToNavCurve(source, index);
    if (client == nullptr) return false;
    LuaPushScriptObject(target, client);
    return true;
}

using name_ids::operator""_id64;
// Attached without a length, so the zero row must stay last.
constinit LuaClassFunctionEntry g_methods[] = {
    {"AdvanceProgression"_id64, "AdvanceProgression", &AdvanceProgression},
    {"AdvanceProgressionWithLeadDistance"_id64, "AdvanceProgressionWithLeadDistance", &AdvanceWithLead},
    {"DebugDraw"_id64, "DebugDraw", &DebugDraw},
    {"GetData"_id64, "GetData", &GetData},
    {"GetDistance"_id64, "GetDistance", &GetDistance},
    {"GetLength"_id64, "GetLength", &GetLength},
    {"GetName"_id64, "GetName", &GetName},
    {"GetPosition"_id64, "GetPosition", &GetPosition},
    {"GetProgression"_id64, "GetProgression", &GetProgression},
    {"GetRadius"_id64, "GetRadius", &GetRadius},
    {"GetSpeed"_id64, "GetSpeed", &GetSpeed},
    {"GetTangent"_id64, "GetTangent", &GetTangent},
    {"IsInside"_id64, "IsInside", &IsInside},
    {0, nullptr, nullptr},
};
constexpr LuaClassMetamethodEntry kMetamethods[] = {
    {"__eq", &Equal},
    {"__isnil", &IsNil},
    {nullptr, nullptr},
};
constinit bool g_ready = false;

} // namespace nav_curve_class

// Attaches the methods and fills in the metamethods, text and transfer hooks of the descriptor.
// The flag makes later calls do nothing.
void LuaNavCurveClassInit() {
    namespace n = nav_curve_class;
    if (n::g_ready) return;
    n::g_ready = true;
    LuaClass_AttachRows(&g_LuaClassNavCurve, kLuaRowsMethods, n::g_methods);
    g_LuaClassNavCurve.m_metamethods = n::kMetamethods;
    g_LuaClassNavCurve.m_toString = &n::Text;
    g_LuaClassNavCurve.m_toStringDebugger = &n::Text;
    g_LuaClassNavCurve.m_transfer = &n::Transfer;
}

// Returns null for a wrong tag, a short box, a dead id or another kind of client, and raises
// nothing. The tag and size are tested before the body is read, and the server and kind before the
// cast. The client returned may still have no curve.
wypCurveClient* LuaToNavCurve(lua_State* L, int index) {
    using namespace nav_curve_class;
    if (!LuaCheckTag(L, index, &g_LuaClassNavCurve) || lua_rawlen(L, index) < kLuaBoxSize) return nullptr;
    const auto* body = static_cast<const LuaBoxBody*>(LuaUntagUserdata(L, index).body);
    goClient* client = GameObjectId_ResolveClient(body->word1);
    // A slot reused by another client is no curve.
    if (client == nullptr || client->ServerId() != kWypServerId || client->Kind() != kWypKindCurve)
        return nullptr;
    return static_cast<wypCurveClient*>(client);
}

// Also demands a curve. Callers use the result without a test, so they rely on the raise not
// returning.
wypCurveClient* LuaCheckNavCurve(lua_State* L, int index) {
    using namespace nav_curve_class;
    wypCurveClient* client = LuaToNavCurve(L, index);
    if (client == nullptr || !client->HasCurve()) LuaRaiseUnboxError(L, index, &g_LuaClassNavCurve);
    return client;
}

// Sums straight chords between evenly spaced parameters, so a bent curve measures slightly short.
// A curve without length gives 0.
float NavCurve_ChordLength(const CubicCurve& curve) {
    using namespace nav_curve_class;
    const float length = EndParam(curve);
    // Bounded: a long curve from package data must not turn into an endless walk.
    const float tens = std::min(std::trunc(length), float(kNavCurveMaxChords / 10));
    // Ten chords for each whole unit of the end parameter, and at least ten: 3.7 gives 30, and 0.5
    // gives 10.
    const int32_t segments = std::max(10, 10 * int32_t(tens));
    float sum = 0.0f;
    Vec4 previous = curve.Evaluate(0.0f);
    for (int32_t i = 1; i <= segments; ++i) {
        const Vec4 next = curve.Evaluate(float(i) * length / float(segments));
        sum += Length3(Vec4_Sub(next, previous));
        previous = next;
    }
    return sum;
}

float NavCurve_LeadTheWay(const NavCurveLeadJob& job) {
    using namespace nav_curve_class;
    if (job.curve == nullptr) return job.t;
    const CubicCurve& curve = *job.curve;
    const Vec4 target = Vec4_Set(job.target[0], job.target[1], job.target[2], 1.0f);
    const float length = EndParam(curve);
    // Bounded here as well, so the limit holds for jobs that were not built by the script
    // function.
    const int32_t samples = std::min(job.samples, kNavCurveLeadMaxSamples);
    float best = job.t;
    float bestError = FLT_MAX;
    for (int32_t i = 1; i <= samples; ++i) {
        const float candidate = StepFrom(curve, job.t, job.minAdvance + float(i) * job.advanceStep);
        const float e =
            std::fabs(Length3(Vec4_Sub(curve.Evaluate(candidate * length), target)) - job.leadDistance);
        // <=: a tie goes to the later, farther candidate.
        if (e <= bestError) {
            best = candidate;
            bestError = e;
        }
    }
    return best;
}

// Runs on the AI's queued requests and fills the batch; the search itself waits for
// NavCurveJobBatch_RunAll.
void NavCurve_RunLeadRequests(FollowPointCloudMemory* memory, NavCurveJobBatch* batch) {
    using namespace nav_curve_class;
    if (memory == nullptr) return;
    RequestQueue* queue = memory->leadQueue;
    // Only this frame's queue: an older one's memory may have been reused.
    const bool current = queue != nullptr && memory->leadQueueFrame == FrameRegion_FrameNumber();
    // Detached before running, so a queue is executed at most once and the next script call starts
    // a new one.
    memory->leadQueue = nullptr;
    if (!current) return;
    RequestContext context;
    context.word = uint64_t(reinterpret_cast<uintptr_t>(batch));
    queue->ExecuteAll(&context);
}

// Call this only after filling has ended, because a slot is counted before its entry is written.
// The count is clamped since dropped requests also raise it. It is not reset here, so a second
// call would run the same entries again.
void NavCurveJobBatch_RunAll(NavCurveJobBatch* batch) {
    using namespace nav_curve_class;
    if (batch == nullptr) return;
    const int32_t used = std::min(batch->used.load(std::memory_order_acquire), batch->capacity);
    for (int32_t i = 0; i < used; ++i)
        if (batch->entries[i].run != nullptr) batch->entries[i].run(batch->entries[i].record);
}
