/*
 * Works out where an animation should stop, then watches it each update and deactivates its client
 * there. LifecycleSync_Start takes the stop from a key-time block when the hook supplies one;
 * otherwise it samples a float track a little ahead and keeps the present value as a baseline.
 * Either way the result sits in the shared table g_runs, where LifecycleSyncs_Update tests it
 * against the client's time or track. Entries hold plain pointers that the update follows, so a
 * client must leave the table through removal or purge before its memory goes.
 */
#include "cinematics/lifecycle_syncs.h"

#include "anim/anm_client.h"
#include "anim/tree/anm_matrix_array.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/script_references.h"
#include "cinematics/slot_table.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

SlotTable<LifecycleSync, kLifecycleSyncCount> g_runs{"lifecycle sync"};

/// How far ahead a run without key times looks for the next state, in seconds of rate 1.
constexpr float kTrackLookAhead = 0.9f;

// Rounds to the nearest frame at 30 per second: 1.25 s gives 37.5 + 0.5 = 38. NaN and values
// beyond the limits give 0, because converting them to an integer would be undefined.
uint64_t Frame(float seconds) {
    const float f = seconds * 30.0f + 0.5f;
    return f > -2e9f && f < 2e9f ? static_cast<uint64_t>(static_cast<int64_t>(f)) : 0;
}

// With no game object or a closed gate the event is dropped, but the run itself carries on.
void Post(int32_t id, uint64_t a, uint64_t frame, anmClient* client) {
    if (client->gameObject == nullptr || !ScriptEventGate()) return;
    GameModule_PostEvent(id, a, frame, 0, client->gameObject);
}

LifecycleSync* EntryOf(const anmClient* client) {
    for (LifecycleSync* e = g_runs.First(); e != nullptr; e = g_runs.Next(e))
        if (e->key == client) return e;
    return nullptr;
}

/// The key-time block of the object's lifecycle script client, or null.
const float* KeyTimes(anmClient* client, int32_t* floats) {
    *floats = 0;
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.lifecycleKeyTimes == nullptr) {
        CineSeam(eCineSeam::kScriptClients);
        return nullptr;
    }
    const float* table = n.lifecycleKeyTimes(client->gameObject, floats);
    // At least one float is required because LifecycleSync_Start reads table[0] without a further
    // check.
    if (table == nullptr || *floats < 1) return nullptr;
    return table;
}

void TickAt(anmClient* client, float t) {
    client->root.SetTime(t);
    client->Tick();
}

} // namespace

uint32_t LifecycleSync_MarkTrack(uint32_t* clientFlags) {
    if (clientFlags != nullptr) *clientFlags |= kLifecycleReadyFlag;
    return 1024;
}

int32_t LifecycleSync_FindTrack(anmClient* client) {
    auto* array = dynamic_cast<anmMatrixArray*>(client->FindDataAnimator(-1));
    if (array == nullptr || array->floatDictionary == nullptr) return -1;
    const char* name = client->gameObject != nullptr ? Go_GetNameOrNull(client->gameObject) : nullptr;
    char track[96];
    // Skips two characters, or fewer when the name is shorter, so the pointer never passes the
    // terminator: "s_door" looks up "door._lifecycle", and "s" looks up "._lifecycle".
    const char* base = name != nullptr ? name + strnlen(name, 2) : "";
    std::snprintf(track, sizeof track, "%s._lifecycle", base);
    if (const uint32_t* i = array->floatDictionary->Find(Fnv1Hash32(track))) return static_cast<int32_t>(*i);
    if (const uint32_t* i = array->floatDictionary->Find(Fnv1Hash32("zerojoint._lifecycle")))
        return static_cast<int32_t>(*i);
    return -1;
}

// A missing track and a real value of 0 look the same here, so the update checks trackJoint before
// it compares values.
float LifecycleSync_TrackValue(anmClient* client, int32_t trackJoint) {
    auto* array = dynamic_cast<anmMatrixArray*>(client->FindDataAnimator(-1));
    if (array == nullptr || array->floatValues == nullptr || trackJoint < 0 ||
        static_cast<uint32_t>(trackJoint) >= array->GetFloatChannelCount())
        return 0.0f;
    return array->floatValues[trackJoint];
}

LifecycleSync* LifecycleSync_Start(anmClient* client, bool* reverse) {
    if (client == nullptr || reverse == nullptr) return nullptr;
    const float saved = client->rate;
    const float g = anmNode_MaxPlayerTime(&client->root);
    const float m = anmNode_MaxPlayerClipLength(&client->root);
    const float u = client->GetAnimRate();
    bool forward = u >= 0.0f;
    // A client has one entry, so starting again overwrites its run. A full table returns before
    // the client has been ticked or its rate touched.
    LifecycleSync* e = EntryOf(client);
    if (e == nullptr) {
        e = g_runs.TakeFree();
        if (e == nullptr) return nullptr;
        e->key = client;
        e->owner = client->package;
    }
    int32_t floats = 0;
    const float* table = client->gameObject != nullptr ? KeyTimes(client, &floats) : nullptr;
    if (table != nullptr) {
        e->keyTimes = table;
        e->keyFloats = floats;
        e->trackJoint = -1;
        e->stopTime = 0.0f;
        // The block's first float is the look-ahead at rate 1, scaled by the rate's size: from
        // time 3 at rate -2 with 0.5, h is 2.
        const float h = forward ? g + std::fabs(u) * table[0] : g - std::fabs(u) * table[0];
        if ((h < 0.0f && u < 0.0f) || (h > m && u > 0.0f)) {
            if (h > m) e->stopTime = m;
            forward = !forward;
        } else {
            const float limit = std::min(std::max(h, 0.0f), m);
            // The block's size bounds the walk as well as the key count.
            const int32_t keys = std::min(kLifecycleMaxKeys, floats - 1);
            // Takes the first key strictly between the present time and the limit. At time 1, rate
            // 1, clip length 4 and block {2, 0, 1.5, 3}, the limit is 3, key 0 fails and 1.5
            // becomes the stop. Without a match, stopTime keeps the last key looked at.
            for (int32_t k = 1; k <= keys; ++k) {
                const float t = table[k];
                e->stopTime = t;
                if (forward ? (t > g && t < limit) : (t < g && t > limit)) {
                    forward = !forward;
                    break;
                }
            }
        }
        Post(kLifecycleStartEvent, 0, Frame(e->stopTime), client);
        *reverse = forward;
        return e;
    }
    // A reused entry may still hold a key block, and the update chooses its test by this pointer,
    // so it must be cleared.
    e->keyTimes = nullptr;
    e->keyFloats = 0;
    e->trackJoint = LifecycleSync_FindTrack(client);
    // The baseline is read after a tick, before the time is moved for sampling.
    client->Tick();
    e->startValue = LifecycleSync_TrackValue(client, e->trackJoint);
    const float h = forward ? g + std::fabs(u) * kTrackLookAhead : g - std::fabs(u) * kTrackLookAhead;
    const float at = std::min(m, std::max(h, 0.0f));
    float v = 0.0f;
    if ((h < 0.0f && u < 0.0f) || (h > m && u > 0.0f)) {
        TickAt(client, h);
        v = LifecycleSync_TrackValue(client, e->trackJoint);
        forward = !forward;
    } else {
        client->root.SetTime(at);
        // The rate is 0 only while sampling; the saved value goes back once the client has been
        // returned to its starting time.
        client->rate = 0.0f;
        client->Tick();
        v = LifecycleSync_TrackValue(client, e->trackJoint);
        if (v != e->startValue) forward = !forward;
    }
    // Here the event carries the sampled track value, rounded to a whole number; key-time runs
    // send 0.
    const float rounded = v + 0.5f;
    Post(kLifecycleStartEvent,
         rounded > -2e9f && rounded < 2e9f ? static_cast<uint64_t>(static_cast<int64_t>(rounded)) : 0,
         Frame(at), client);
    TickAt(client, g);
    client->rate = saved;
    *reverse = forward;
    return e;
}

void LifecycleSync_RemoveForClient(anmClient* client) {
    if (LifecycleSync* e = client != nullptr ? EntryOf(client) : nullptr) g_runs.Remove(e);
}

LifecycleSync* LifecycleSync_First() {
    return g_runs.First();
}
LifecycleSync* LifecycleSync_Next(LifecycleSync* entry) {
    return entry != nullptr ? g_runs.Next(entry) : nullptr;
}
LifecycleSync* LifecycleSync_Remove(LifecycleSync* entry) {
    return g_runs.Remove(entry);
}
int32_t LifecycleSync_Count() {
    return g_runs.count;
}
void LifecycleSync_ClearAll() {
    g_runs.Clear();
}

// The clip's end is tested first, then the stop time or the track. Removal answers the next entry,
// so the loop advances in its body rather than in its header.
void LifecycleSyncs_Update() {
    for (LifecycleSync* e = LifecycleSync_First(); e != nullptr;) {
        anmClient* c = e->key;
        const float t = anmNode_MaxPlayerTime(&c->root);
        const float length = anmNode_MaxPlayerClipLength(&c->root);
        const float r = c->GetAnimRate();
        bool over = (t <= 0.0f && r < 0.0f) || (t >= length && r > 0.0f);
        // The rate's sign decides which side of the stop counts as past it, and a rate of 0 does
        // not end a key-time run. A track run ends on any change of value, whatever the rate.
        if (!over && e->keyTimes != nullptr)
            over = (t == e->stopTime && r != 0.0f) || (t < e->stopTime && r < 0.0f) ||
                   (t > e->stopTime && r > 0.0f);
        else if (!over && e->trackJoint >= 0)
            over = LifecycleSync_TrackValue(c, e->trackJoint) != e->startValue;
        if (!over) {
            e = LifecycleSync_Next(e);
            continue;
        }
        if (c->IsActive())
            if (svrServerBase* server = svrGetServer(c->ServerId())) server->Deactivate(c);
        // Reports the time actually reached, which may overshoot: a stop at 1.5 s was announced as
        // frame 45, but ending at 1.52 s posts 46.
        Post(kLifecycleEndEvent, 0, Frame(t), c);
        e = LifecycleSync_Remove(e);
    }
}

// Purged runs end silently: no end event is posted and the client is not deactivated here.
void LifecycleSyncs_Purge(const WadMemoryRange& range) {
    for (LifecycleSync* e = LifecycleSync_First(); e != nullptr;)
        e = range.Contains(e->owner) || range.Contains(e->key) ? LifecycleSync_Remove(e)
                                                               : LifecycleSync_Next(e);
}
