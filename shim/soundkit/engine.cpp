/*
 * Plays the events of loaded banks into a one-channel float buffer, a frame at a time, and records
 * the calls made for each game object so tests can read them. The state lives in g_engine, built
 * by Init and destroyed by Term, and is used under the kit's lock. LoadBank and UnloadBank queue
 * jobs for a bank thread; RenderAudio mixes on the caller's thread or hands the frame to a render
 * thread. PostEvent adds an Instance, MixFrame advances it and removes it at its end. Event and
 * bank callbacks are called after these functions have let go of their lock.
 */
#include "shim/soundkit/bank_format.h"
#include "shim/soundkit/kit_internal.h"
#include "shim/soundkit/mix_output.h"
#include "shim/soundkit/test_view.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace soundkit {
namespace {

template <class T> using KVec = std::vector<T, detail::KitAllocator<T>>;

constexpr uint32_t kSamplesPerMs = kSampleRate / 1000;
constexpr uint32_t kBankQueue = 256;

// The memory belongs to whoever called LoadBank and is not copied. The view, the definitions and
// the playing instances point into it, so it has to stay in place until the unload callback
// reports success.
struct Bank {
    BankId id;
    const void* memory;
    BankView view;
};

using detail::MVec;

// The per-object log tests read (test::ObjectLog), kept in plain process memory.
struct Log {
    bool registered = false;
    uint32_t listenerMask = 0;
    MVec<test::Post> posts;
    MVec<test::Stop> stops;
    MVec<test::Seek> seeks;
    MVec<test::Action> actions;
    MVec<test::Parameter> parameters;
    MVec<SoundPosition> positions;
    MVec<uint32_t> channelMasks;
    uint32_t positionCalls = 0;
    MVec<AuxSendValue> auxSends;
    float obstruction = 0.0f, occlusion = 0.0f;
    MVec<std::pair<uint32_t, uint32_t>> switches;

    // Hands out a full copy, so a test can read it after the lock is released while the engine
    // goes on changing the original.
    test::ObjectLog Copy() const {
        test::ObjectLog out;
        out.registered = registered;
        out.listenerMask = listenerMask;
        out.posts.assign(posts.begin(), posts.end());
        out.stops.assign(stops.begin(), stops.end());
        out.seeks.assign(seeks.begin(), seeks.end());
        out.actions.assign(actions.begin(), actions.end());
        out.parameters.assign(parameters.begin(), parameters.end());
        out.positions.assign(positions.begin(), positions.end());
        out.channelMasks.assign(channelMasks.begin(), channelMasks.end());
        out.positionCalls = positionCalls;
        out.auxSends.assign(auxSends.begin(), auxSends.end());
        out.obstruction = obstruction;
        out.occlusion = occlusion;
        out.switches.assign(switches.begin(), switches.end());
        return out;
    }
};

struct Object {
    GameObjectId id;
    Log log;
    KVec<std::pair<RtpcId, float>> values;
};

// One playing event. `entry` is a copy, because Engine::defs may move or shrink while the event
// plays, but its name, samples and markers still point into the bank's memory; EndInstancesOf
// relies on that. For a streamed event `media` is a block this instance owns and must give back
// through FreeMedia.
struct Instance {
    PlayingId id;
    UniqueId event;
    GameObjectId object;
    uint32_t flags;
    EventCallback callback;
    void* cookie;
    BankEntry entry;
    const int16_t* pcm;
    uint32_t samples;
    uint32_t position;
    uint32_t nextMarker;
    // Fade-out lengths in samples, used while `stopping` is set: rampLeft counts down to the end,
    // rampTotal sets the slope.
    uint32_t rampLeft, rampTotal;
    bool stopping, paused, ready, durationSent;
    void* media;
    size_t mediaBytes;
    int32_t playPositionOverride;
};

struct BankJob {
    bool unload;
    BankId id;
    const void* memory;
    uint32_t size;
    BankCallback callback;
    void* cookie;
};

// A bank's entries, decoded once when it loads.
struct Def {
    BankId bank;
    BankEntry entry;
};

struct Engine {
    KVec<Bank> banks;
    KVec<Def> defs;
    KVec<Object> objects;
    KVec<Instance> instances;
    KVec<std::pair<RtpcId, float>> globals;
    KVec<std::pair<uint32_t, uint32_t>> states;
    KVec<float> mix;
    SoundPosition listeners[2] = {};
    PlayingId nextPlaying = 1;
    uint32_t panningRule = 0;
    // Counts calls that named something no loaded bank defines. Most of the setters concerned
    // still answer kSuccess, so this number is where a test can see them.
    uint32_t dropped = 0;
    uint64_t samplesMixed = 0;
    bool music = false;
    // The bank thread's queue and the render thread's pending frames.
    BankJob jobs[kBankQueue] = {};
    // `jobs` is a ring: jobHead is the oldest job and jobCount the number waiting. A job being run
    // has left jobCount and is counted in jobsRunning until its callback has returned, so Drain
    // does not take the queue for finished too early.
    uint32_t jobHead = 0, jobCount = 0, jobsRunning = 0;
    uint32_t framesPending = 0;
    bool rendering = false;
    bool stopping = false;
};

Engine* g_engine = nullptr;
PoolId g_pools[3] = {kInvalidPool, kInvalidPool, kInvalidPool};
// What Init and the stream manager were given (test::Settings).
struct Recorded {
    InitSettings init;
    PlatformInitSettings platform;
    StreamMgrSettings stream;
    MVec<DeviceSettings> devices;
};
Recorded g_recorded;
// Shared by the bank thread, the render thread and Drain, which wait for different things, so
// signals must use notify_all. It is the _any variant because the kit's lock is a recursive mutex.
// A wait lets go of one level of that lock, so a waiting thread must hold it just once.
std::condition_variable_any g_wake;
std::thread g_bankThread, g_renderThread;
bool g_renderOnThread = false;
// Guards g_channels apart from the kit's lock. Init and Term take it while holding the kit's lock,
// so the order is the kit's lock first and this one second.
std::mutex g_deviceLock;
uint32_t g_channels = 0;
// Read by Init alone: a change through test::SetOutputChannels shows in GetOutputChannelCount
// after the next Init.
uint32_t g_outputSetting = 2;
// Faults tests inject; they outlive Init and Term.
uint32_t g_refuseLoads = 0, g_failCallbacks = 0, g_failUnloads = 0;
bool g_refusePosts = false;
MVec<std::pair<PlayingId, int32_t>> g_playPositions;
// Global parameter calls as made (also those the kit dropped), since Init.
MVec<test::Parameter> g_globalCalls;
// Samples mixed since the last Init; kept after Term for the run report.
uint64_t g_samplesMixed = 0;

std::recursive_mutex& Lock() {
    return detail::KitLock();
}

// Where mixed frames go besides the buffer; under the kit's lock.
struct OutputTarget {
    OutputSink sink;
    void* context;
};
OutputTarget g_sinks[kMaxOutputSinks] = {};

// The first loaded bank's definition (banks in load order). Under the kit's lock.
const BankEntry* FindDef(BankEntryKind kind, uint32_t id, uint32_t group = 0, bool useGroup = false) {
    if (g_engine == nullptr || id == 0) return nullptr;
    // Ids are hashes of names, so two groups may both hold a state called the same; with useGroup
    // the group id in `b` has to match too. The pointer is good until a bank is loaded or
    // unloaded, so callers copy what they keep.
    for (const Def& def : g_engine->defs)
        if (def.entry.id == id && def.entry.kind == kind && (!useGroup || def.entry.b == group))
            return &def.entry;
    return nullptr;
}

// Objects are kept in id order: a frame makes about ten calls per emitter, each finding its
// object among every registered one.
KVec<Object>::iterator ObjectSlot(GameObjectId id) {
    // Gives the place where the id is or would have to be inserted, so the caller must compare the
    // id itself. Registration inserts at this place, which keeps the order the search depends on.
    return std::lower_bound(g_engine->objects.begin(), g_engine->objects.end(), id,
                            [](const Object& o, GameObjectId key) { return o.id < key; });
}

Object* FindObject(GameObjectId id) {
    if (g_engine == nullptr) return nullptr;
    const auto at = ObjectSlot(id);
    return at != g_engine->objects.end() && at->id == id ? &*at : nullptr;
}

Instance* FindInstance(PlayingId id) {
    for (Instance& i : g_engine->instances)
        if (i.id == id) return &i;
    return nullptr;
}

void SetValue(KVec<std::pair<RtpcId, float>>& values, RtpcId id, float value) {
    for (auto& v : values)
        if (v.first == id) {
            v.second = value;
            return;
        }
    values.emplace_back(id, value);
}

// The nearest value wins: the object's own, else the global one, else the bank's default. With
// default 50 and 0.01 per unit the gain is 0.5; a global 80 makes it 0.8, and an object value of
// 20 makes it 0.2. Without a loaded definition, as for id 0, the gain is 1 and the event plays
// unchanged.
float ParameterGain(RtpcId id, GameObjectId object) {
    const BankEntry* def = FindDef(BankEntryKind::kGameParameter, id);
    if (def == nullptr) return 1.0f;
    float value = def->a;
    for (const auto& v : g_engine->globals)
        if (v.first == id) value = v.second;
    if (const Object* o = FindObject(object))
        for (const auto& v : o->values)
            if (v.first == id) value = v.second;
    return value * std::bit_cast<float>(def->b);
}

// Clearing the pointer makes a second call harmless. An Instance has no destructor that does this,
// so every path that drops one has to call it first.
void FreeMedia(Instance& instance) {
    if (instance.media != nullptr) detail::Release(detail::EnginePool(), instance.media, instance.mediaBytes);
    instance.media = nullptr;
}

// A callback the mix raised, delivered after the kit's lock is let go.
struct Pending {
    EventCallback callback;
    CallbackType type;
    MarkerCallbackInfo marker;
    DurationCallbackInfo duration;
    char label[kBankNameBytes];
};

// Mixes one frame; the caller holds the kit's lock. Callbacks are gathered in `out` for the caller
// to pass to Deliver once the lock is released. A finished instance is marked with
// kInvalidPlayingId and erased after the loop, because erasing inside it would upset the
// iteration.
void MixFrame(MVec<Pending>& out) {
    Engine& e = *g_engine;
    const uint32_t frame = g_recorded.init.numSamplesPerFrame;
    std::fill(e.mix.begin(), e.mix.end(), 0.0f);
    for (Instance& in : e.instances) {
        if (!in.ready || in.paused) continue;
        // Gives null when the caller did not ask for this type or gave no callback. The pointer is
        // into a growing vector, so it has to be filled in before the next raise.
        auto raise = [&](CallbackType type) -> Pending* {
            if ((in.flags & type) == 0 || in.callback == nullptr) return nullptr;
            Pending& p = out.emplace_back();
            p.callback = in.callback;
            p.type = type;
            p.marker = {};
            p.marker.cookie = in.cookie;
            p.marker.gameObject = in.object;
            p.marker.playingId = in.id;
            p.marker.eventId = in.event;
            return &p;
        };
        // Sent in the first frame the instance takes part in, before any marker. For a streamed
        // event that is after the file has arrived, since its length is unknown until then: 48000
        // samples give 1000 ms.
        if (!in.durationSent) {
            in.durationSent = true;
            if (Pending* p = raise(kDuration)) {
                const float ms = static_cast<float>(in.samples) / kSamplesPerMs;
                static_cast<EventCallbackInfo&>(p->duration) = p->marker;
                p->duration.duration = ms;
                p->duration.estimatedDuration = ms;
                p->duration.streaming = in.entry.sourceKind != SourceKind::kInBank;
            }
        }
        // Dividing by 32768 brings 16-bit samples into the range -1 to 1: 16384 at gain 0.5 adds
        // 0.25. The parameter is read once per frame, so a new value is heard from the next frame
        // on.
        const float gain = in.entry.a * ParameterGain(in.entry.b, in.object) / 32768.0f;
        float* mix = e.mix.data();
        // A looping source fills the frame pass after pass; any other ends at its last sample.
        for (uint32_t done = 0; done < frame;) {
            // The inner min keeps the subtraction from wrapping below zero. With a frame of 1024
            // and a looping source of 1500 samples at position 1000, the first pass takes 500,
            // rewinds, and the second takes the other 524.
            uint32_t n = std::min(frame - done, in.samples - std::min(in.samples, in.position));
            if (in.stopping) n = std::min(n, in.rampLeft);
            const int16_t* src = in.pcm + in.position;
            if (!in.stopping) {
                for (uint32_t i = 0; i < n; ++i) mix[done + i] += static_cast<float>(src[i]) * gain;
            } else {
                // A straight line from the full gain down. With rampTotal 480 the first sample is
                // scaled by 480/480 and the last by 1/480, and the next would be silent. With a
                // ramp of 0, n is 0 and the step goes unused.
                const float step = gain / static_cast<float>(in.rampTotal);
                for (uint32_t i = 0; i < n; ++i)
                    mix[done + i] +=
                        static_cast<float>(src[i]) * (step * static_cast<float>(in.rampLeft - i));
            }
            // Raises the markers this pass has covered, in stored order, so they need to be sorted
            // by sample. From position 480 with n = 480, a marker at 959 is raised and one at 960
            // waits for the next frame. On reaching the end of the source, the markers that remain
            // are raised too, even those placed at or past the last sample.
            for (; in.nextMarker < in.entry.markerCount; ++in.nextMarker) {
                const BankMarker m = in.entry.Marker(in.nextMarker);
                if (m.sample >= in.position + n && in.position + n < in.samples) break;
                if (Pending* p = raise(kMarker)) {
                    // The text is copied because the bank may be unloaded between this point and
                    // the callback.
                    std::snprintf(p->label, sizeof p->label, "%s", m.label);
                    p->marker.identifier = in.nextMarker;
                    p->marker.position = m.sample;
                }
            }
            in.position += n;
            done += n;
            if (in.stopping) in.rampLeft -= n;
            const bool ended = in.position >= in.samples;
            // The test for samples > 0 matters: an empty looping source would add nothing to
            // `done` and keep this loop running for good. A looping event therefore ends when its
            // fade runs out or when it has no samples at all.
            if ((ended && !(in.entry.loops && in.samples > 0)) || (in.stopping && in.rampLeft == 0)) {
                raise(kEndOfEvent);
                in.id = kInvalidPlayingId; // removed below
                break;
            }
            if (!ended) break; // the frame is full
            in.position = 0;
            in.nextMarker = 0;
        }
    }
    for (Instance& in : e.instances)
        if (in.id == kInvalidPlayingId) FreeMedia(in);
    std::erase_if(e.instances, [](const Instance& in) { return in.id == kInvalidPlayingId; });
    e.samplesMixed += frame;
    g_samplesMixed = e.samplesMixed;
    // Sinks run with the kit's lock held and are lent the buffer, which the next frame overwrites,
    // so a sink has to copy what it wants to keep.
    for (const OutputTarget& target : g_sinks)
        if (target.sink != nullptr) target.sink(e.mix.data(), frame, target.context);
}

// Must be called without the kit's lock held by the caller, so that a callback may wait for
// another thread that needs the kit. The info structures live in `pending` and are valid for the
// length of the call.
void Deliver(MVec<Pending>& pending) {
    for (Pending& p : pending) {
        if (p.type == kDuration) {
            p.callback(p.type, &p.duration);
        } else {
            // Set this late because the vector may have moved its elements while it grew, which
            // would have left an earlier pointer to the element's own label stale.
            p.marker.label = p.type == kMarker ? p.label : nullptr;
            p.callback(p.type, &p.marker);
        }
    }
}

void RenderThread() {
    std::unique_lock guard(Lock());
    MVec<Pending> pending;
    for (;;) {
        g_wake.wait(guard, [] { return g_engine->stopping || g_engine->framesPending > 0; });
        // Leaves when stopping and no frame is pending; frames requested before Term are still
        // mixed.
        if (g_engine->framesPending == 0) return;
        // Stays set until the callbacks have returned, although framesPending drops before that.
        // Drain needs both to know the frame is really done. The engine cannot go away while the
        // lock is released below, because Term joins this thread before destroying it.
        g_engine->rendering = true;
        pending.clear();
        MixFrame(pending);
        --g_engine->framesPending;
        guard.unlock();
        Deliver(pending);
        guard.lock();
        g_engine->rendering = false;
        g_wake.notify_all();
    }
}

// Ends every instance playing from the bank's memory before the bank goes.
void EndInstancesOf(const Bank& bank) {
    const auto* lo = static_cast<const uint8_t*>(bank.memory);
    for (Instance& in : g_engine->instances) {
        const auto* name = reinterpret_cast<const uint8_t*>(in.entry.name);
        // The entry's name lies in the bank's entry table for streamed events too, whose samples
        // are elsewhere, so it tells which bank an instance came from. For two entries the range
        // is 28 + 192 = 220 bytes. Instances ended here raise no kEndOfEvent.
        if (name >= lo && name < lo + bank.view.EntryCount() * kBankEntryBytes + kBankHeaderBytes) {
            FreeMedia(in);
            in.id = kInvalidPlayingId;
        }
    }
    std::erase_if(g_engine->instances, [](const Instance& in) { return in.id == kInvalidPlayingId; });
}

// Does the work of one load or unload on the bank thread. The lock is held for the change of state
// and released before the callback, which is called for failures as well, with the result.
void RunBankJob(const BankJob& job) {
    Result result = kSuccess;
    {
        std::lock_guard guard(Lock());
        Engine& e = *g_engine;
        auto bank =
            std::find_if(e.banks.begin(), e.banks.end(), [&](const Bank& b) { return b.id == job.id; });
        if (!job.unload) {
            BankView view;
            if (bank != e.banks.end()) {
                result = kFail; // the kit holds one bank per id
            } else if (!view.Open(job.memory, job.size)) {
                result = kBankReadError;
            } else if (g_failCallbacks > 0) {
                // An injected failure is used up only by a load that would otherwise have
                // succeeded; a duplicate id or an unreadable bank leaves the counter alone.
                --g_failCallbacks;
                result = kFail;
            } else {
                e.banks.push_back({job.id, job.memory, view});
                for (uint32_t i = 0; i < view.EntryCount(); ++i) e.defs.push_back({job.id, view.Entry(i)});
            }
        } else if (bank == e.banks.end() || g_failUnloads > 0) {
            if (bank != e.banks.end()) --g_failUnloads;
            result = kFail;
        } else {
            // Instances go first because finding them needs the bank's view. By the time the
            // callback reports success, no bank, definition or instance points into the memory and
            // its owner may free it.
            EndInstancesOf(*bank);
            e.banks.erase(bank);
            std::erase_if(e.defs, [&](const Def& d) { return d.bank == job.id; });
        }
    }
    if (job.callback != nullptr) job.callback(job.id, job.memory, result, kInvalidPool, job.cookie);
}

// Runs jobs one after another in the order queued, so an unload queued after a load of the same
// bank finds it. It leaves only when stopping with an empty queue, so jobs accepted before Term
// still get their callbacks.
void BankThread() {
    std::unique_lock guard(Lock());
    for (;;) {
        g_wake.wait(guard, [] { return g_engine->stopping || g_engine->jobCount > 0; });
        if (g_engine->jobCount == 0) return;
        // Copied out because the slot is free for a new job as soon as the lock is released.
        const BankJob job = g_engine->jobs[g_engine->jobHead];
        g_engine->jobHead = (g_engine->jobHead + 1) % kBankQueue;
        --g_engine->jobCount;
        ++g_engine->jobsRunning;
        guard.unlock();
        RunBankJob(job);
        guard.lock();
        --g_engine->jobsRunning;
        g_wake.notify_all();
    }
}

// The caller holds the kit's lock. The new job goes behind the waiting ones: with head 250 and 10
// waiting it takes slot 260 % 256 = 4. When the ring is full the job is refused and its callback
// is not called.
Result QueueBankJob(const BankJob& job) {
    if (g_engine->jobCount == kBankQueue) return kInsufficientMemory;
    g_engine->jobs[(g_engine->jobHead + g_engine->jobCount) % kBankQueue] = job;
    ++g_engine->jobCount;
    g_wake.notify_all();
    return kSuccess;
}

void OnMedia(detail::StreamRequest& request, Result result, void* data, size_t bytes) {
    std::lock_guard guard(Lock());
    // The cookie carries the playing id and not a pointer, because the instance may have moved in
    // its vector or ended while the file was being read.
    const auto id = static_cast<PlayingId>(reinterpret_cast<uintptr_t>(request.cookie));
    Instance* in = g_engine != nullptr ? FindInstance(id) : nullptr;
    MediaView media;
    // The block is ours from here on: the instance takes it over, or it is released at once when
    // nobody wants it or it is not a media file. An instance left without a source is made ready
    // with 0 samples, so the next frame can end it and raise its kEndOfEvent instead of waiting
    // forever.
    if (in == nullptr || result != kSuccess || !media.Open(data, bytes)) {
        if (data != nullptr) detail::Release(detail::EnginePool(), data, bytes);
        if (in != nullptr) in->ready = true; // no source: it ends at the next frame
        return;
    }
    in->media = data;
    in->mediaBytes = bytes;
    in->pcm = media.pcm;
    in->samples = media.samples;
    in->ready = true;
}

Log* LogOf(GameObjectId object) {
    Object* o = FindObject(object);
    return o != nullptr ? &o->log : nullptr;
}

} // namespace

namespace detail {

PoolId EnginePool() {
    return g_pools[0];
}

void RecordStreamSettings(const StreamMgrSettings& settings) {
    g_recorded.stream = settings;
}
void RecordDevice(const DeviceSettings& settings) {
    g_recorded.devices.push_back(settings);
}

} // namespace detail

void GetDefaultInitSettings(InitSettings& out) {
    out = InitSettings{};
}
void GetDefaultPlatformInitSettings(PlatformInitSettings& out) {
    out = PlatformInitSettings{};
}

// Needs the memory manager and the stream manager to exist first. A frame must hold 1 to 8192
// samples. The Engine is placed in the first pool, and if there is no room for it the pools are
// taken down again, so a failed Init leaves nothing behind.
Result Init(const InitSettings& settings, const PlatformInitSettings& platform) {
    std::lock_guard guard(Lock());
    if (g_engine != nullptr) return kAlreadyInitialized;
    if (!MemoryIsInitialized() || !StreamMgr::Exists()) return kNotInitialized;
    if (settings.numSamplesPerFrame == 0 || settings.numSamplesPerFrame > 8192) return kInvalidParameter;
    g_pools[0] = CreatePool(settings.defaultPoolSize, 0, "Default");
    g_pools[1] = CreatePool(settings.monitorPoolSize, 0, "Monitor");
    g_pools[2] = CreatePool(platform.lowerEngineDefaultPoolSize, 0, "Lower Engine");
    void* memory = detail::Allocate(g_pools[0], sizeof(Engine));
    if (memory == nullptr) {
        for (PoolId& p : g_pools) DestroyPool(std::exchange(p, kInvalidPool));
        return kInsufficientMemory;
    }
    g_engine = new (memory) Engine;
    g_globalCalls.clear();
    g_samplesMixed = 0;
    g_recorded.init = settings;
    g_recorded.platform = platform;
    g_engine->mix.resize(settings.numSamplesPerFrame);
    {
        std::lock_guard device(g_deviceLock);
        g_channels = g_outputSetting;
    }
    g_renderOnThread = platform.renderThread;
    // Started last. Both threads first take the kit's lock, which this function still holds, so
    // they cannot see a half-built engine.
    g_bankThread = std::thread(BankThread);
    if (g_renderOnThread) g_renderThread = std::thread(RenderThread);
    detail::LogCall("Init");
    return kSuccess;
}

bool IsInitialized() {
    std::lock_guard guard(Lock());
    return g_engine != nullptr;
}

// Works in two steps: it sets `stopping` under the lock, then releases the lock so the threads can
// finish and be joined, and takes it again to destroy the engine. Holding it across the joins
// would leave the threads waiting for it. Events still playing are dropped without a kEndOfEvent.
void Term() {
    {
        std::lock_guard guard(Lock());
        if (g_engine == nullptr) return;
        g_engine->stopping = true;
        g_wake.notify_all();
    }
    // Queued bank work and frames finish first: their callbacks are owed.
    g_bankThread.join();
    if (g_renderThread.joinable()) g_renderThread.join();
    std::lock_guard guard(Lock());
    for (Instance& in : g_engine->instances) FreeMedia(in);
    // The engine was built in pool memory with placement new, so its destructor is called by hand
    // and the block given back before the pools are destroyed.
    g_engine->~Engine();
    detail::Release(g_pools[0], g_engine, sizeof(Engine));
    g_engine = nullptr;
    for (PoolId& p : g_pools) DestroyPool(std::exchange(p, kInvalidPool));
    {
        std::lock_guard device(g_deviceLock);
        g_channels = 0;
    }
    detail::LogCall("Term");
}

namespace MusicEngine {
Result Init() {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    g_engine->music = true;
    detail::LogCall("MusicEngine::Init");
    return kSuccess;
}
void Term() {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr || !g_engine->music) return;
    g_engine->music = false;
    detail::LogCall("MusicEngine::Term");
}
} // namespace MusicEngine

Result RegisterGameObj(GameObjectId object, const char*, uint32_t listenerMask) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    if (object == kInvalidGameObject) return kInvalidParameter;
    auto at = ObjectSlot(object);
    // Registering an id again keeps its log and parameter values and just replaces the listener
    // mask.
    if (at == g_engine->objects.end() || at->id != object) {
        at = g_engine->objects.emplace(at);
        at->id = object;
    }
    Object* o = &*at;
    o->log.registered = true;
    o->log.listenerMask = listenerMask;
    return kSuccess;
}

Result UnregisterGameObj(GameObjectId object) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    const auto at = ObjectSlot(object);
    if (at == g_engine->objects.end() || at->id != object) return kInvalidParameter;
    // The log and the parameter values go with the object. Its events play on: ParameterGain no
    // longer finds the object and falls back to the global value or the default.
    g_engine->objects.erase(at);
    return kSuccess;
}

Result UnregisterAllGameObj() {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    g_engine->objects.clear();
    detail::LogCall("UnregisterAllGameObj");
    return kSuccess;
}

// Needs a registered object. An event no loaded bank defines is still logged, with
// kInvalidPlayingId, and counted as dropped; an unknown object or a refusal set by a test leaves
// no trace.
PlayingId PostEvent(UniqueId event, GameObjectId object, uint32_t flags, EventCallback callback,
                    void* cookie) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr || g_refusePosts) return kInvalidPlayingId;
    Log* log = LogOf(object);
    if (log == nullptr) return kInvalidPlayingId;
    const BankEntry* def = FindDef(BankEntryKind::kEvent, event);
    if (def == nullptr) {
        ++g_engine->dropped;
        detail::LogPush(log->posts, test::Post{event, kInvalidPlayingId, flags});
        return kInvalidPlayingId;
    }
    PlayingId id = g_engine->nextPlaying++;
    // MixFrame treats kInvalidPlayingId as the mark of a finished instance, so that value is
    // skipped should the counter come round to it.
    if (id == kInvalidPlayingId) id = g_engine->nextPlaying++;
    Instance in{};
    in.id = id;
    in.event = event;
    in.object = object;
    in.flags = flags;
    in.callback = callback;
    in.cookie = cookie;
    in.entry = *def;
    in.pcm = def->pcm;
    in.samples = def->samples;
    // An event without a source has 0 samples and ends in its first frame. A streamed one is
    // skipped by the mix until OnMedia sets this.
    in.ready = def->sourceKind == SourceKind::kInBank || def->sourceKind == SourceKind::kNone;
    in.playPositionOverride = -1;
    // Added before the stream is requested, so OnMedia can find it by id whenever the file
    // arrives. If the request is refused, the instance is made ready without samples and ends at
    // the next frame.
    g_engine->instances.push_back(in);
    if (!in.ready) {
        detail::StreamRequest request;
        request.fileId = def->source;
        request.languageSpecific = def->sourceKind == SourceKind::kStreamedLocalized;
        request.cookie = reinterpret_cast<void*>(uintptr_t{id});
        request.done = OnMedia;
        if (!detail::QueueStream(request)) g_engine->instances.back().ready = true;
    }
    detail::LogPush(log->posts, test::Post{event, id, flags});
    return id;
}

PlayingId PostEvent(const char* event, GameObjectId object, uint32_t flags, EventCallback callback,
                    void* cookie) {
    return PostEvent(GetIDFromString(event), object, flags, callback, cookie);
}

void StopPlayingID(PlayingId playing, int32_t ms, CurveInterpolation curve) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return;
    Instance* in = FindInstance(playing);
    if (in == nullptr) return;
    if (Log* log = LogOf(in->object)) detail::LogPush(log->stops, test::Stop{playing, ms, curve});
    const uint32_t ramp = ms > 0 ? static_cast<uint32_t>(ms) * kSamplesPerMs : 0;
    // A later stop can shorten a fade but not lengthen it: with 480 samples left, a stop of 20 ms
    // (960 samples) is ignored and one of 5 ms (240) takes over. The curve is logged, but the mix
    // fades in a straight line.
    if (in->stopping && in->rampLeft <= ramp) return;
    in->stopping = true;
    in->rampTotal = in->rampLeft = ramp;
}

Result SeekOnEvent(UniqueId event, GameObjectId object, int32_t positionMs, bool snapToNearestMarker,
                   PlayingId playing) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    Log* log = LogOf(object);
    if (log == nullptr || positionMs < 0) return kInvalidParameter;
    detail::LogPush(log->seeks, test::Seek{event, positionMs, snapToNearestMarker, playing});
    for (Instance& in : g_engine->instances) {
        if (in.event != event || in.object != object) continue;
        if (playing != kInvalidPlayingId && in.id != playing) continue;
        uint32_t at = std::min(in.samples, static_cast<uint32_t>(positionMs) * kSamplesPerMs);
        if (snapToNearestMarker && in.entry.markerCount > 0) {
            // Finds the marker closest to the wanted position; on a tie the one stored earlier
            // stays. For 150 ms (sample 7200) and markers at 4800 and 9600, both are 2400 away and
            // 4800 is taken.
            uint32_t best = in.entry.Marker(0).sample;
            for (uint32_t m = 1; m < in.entry.markerCount; ++m) {
                const uint32_t sample = in.entry.Marker(m).sample;
                const uint32_t d = sample > at ? sample - at : at - sample;
                if (d < (best > at ? best - at : at - best)) best = sample;
            }
            at = std::min(in.samples, best);
        }
        in.position = at;
        // Markers at or after the new position are raised again.
        in.nextMarker = 0;
        while (in.nextMarker < in.entry.markerCount && in.entry.Marker(in.nextMarker).sample < at)
            ++in.nextMarker;
    }
    return kSuccess;
}

// Acts on the matching instances; kInvalidGameObject stands for every object and kInvalidPlayingId
// for every playing of the event. Unlike StopPlayingID, a stop here replaces a fade already
// running, whatever is left of it.
Result ExecuteActionOnEvent(UniqueId event, ActionOnEvent action, GameObjectId object, int32_t transitionMs,
                            CurveInterpolation curve, PlayingId playing) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    if (action > kActionResume) return kInvalidParameter;
    if (Log* log = LogOf(object)) detail::LogPush(log->actions, test::Action{event, action});
    for (Instance& in : g_engine->instances) {
        if (in.event != event || (object != kInvalidGameObject && in.object != object)) continue;
        if (playing != kInvalidPlayingId && in.id != playing) continue;
        if (action == kActionPause) in.paused = true;
        if (action == kActionResume) in.paused = false;
        if (action == kActionStop) {
            const uint32_t ramp = transitionMs > 0 ? static_cast<uint32_t>(transitionMs) * kSamplesPerMs : 0;
            in.stopping = true;
            in.rampTotal = in.rampLeft = ramp;
        }
    }
    (void)curve;
    return kSuccess;
}

Result SetRTPCValue(RtpcId rtpc, float value, GameObjectId object) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    Object* o = object == kInvalidGameObject ? nullptr : FindObject(object);
    if (object != kInvalidGameObject && o == nullptr) return kInvalidParameter;
    // Logged before the definition is looked up, so tests see dropped calls too. A value set while
    // no loaded bank defines the parameter is not kept, so loading the bank later does not bring
    // it back.
    detail::LogPush(o != nullptr ? o->log.parameters : g_globalCalls, test::Parameter{rtpc, value});
    if (FindDef(BankEntryKind::kGameParameter, rtpc) == nullptr) {
        ++g_engine->dropped;
        return kSuccess;
    }
    SetValue(o != nullptr ? o->values : g_engine->globals, rtpc, value);
    return kSuccess;
}

Result SetRTPCValue(const char* rtpc, float value, GameObjectId object) {
    return SetRTPCValue(GetIDFromString(rtpc), value, object);
}

Result SetState(uint32_t group, uint32_t state) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    if (FindDef(BankEntryKind::kState, state, group, true) == nullptr) {
        ++g_engine->dropped;
        return kSuccess;
    }
    // Holds one state per group: a later call overwrites the pair, so the list grows with the
    // number of groups and not with the number of calls.
    for (auto& s : g_engine->states)
        if (s.first == group) {
            s.second = state;
            return kSuccess;
        }
    g_engine->states.emplace_back(group, state);
    return kSuccess;
}

Result SetState(const char* group, const char* state) {
    return SetState(GetIDFromString(group), GetIDFromString(state));
}

Result SetSwitch(uint32_t group, uint32_t value, GameObjectId object) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    Log* log = LogOf(object);
    if (log == nullptr) return kInvalidParameter;
    if (FindDef(BankEntryKind::kSwitch, value, group, true) == nullptr) {
        ++g_engine->dropped;
        return kSuccess;
    }
    for (auto& s : log->switches)
        if (s.first == group) {
            s.second = value;
            return kSuccess;
        }
    log->switches.emplace_back(group, value);
    return kSuccess;
}

Result SetSwitch(const char* group, const char* value, GameObjectId object) {
    return SetSwitch(GetIDFromString(group), GetIDFromString(value), object);
}

Result SetPosition(GameObjectId object, const SoundPosition& position) {
    return SetMultiplePositions(object, &position, 1, kSingleSource);
}

Result SetMultiplePositions(GameObjectId object, const SoundPosition* positions, uint16_t count,
                            MultiPositionType) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    Log* log = LogOf(object);
    if (log == nullptr || (count > 0 && positions == nullptr)) return kInvalidParameter;
    log->positions.assign(positions, positions + count);
    // Clears masks left by the ChannelEmitter overload below, which fills both lists in step so
    // that mask i belongs to position i.
    log->channelMasks.clear();
    ++log->positionCalls;
    return kSuccess;
}

Result SetMultiplePositions(GameObjectId object, const ChannelEmitter* emitters, uint16_t count,
                            MultiPositionType) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    Log* log = LogOf(object);
    if (log == nullptr || (count > 0 && emitters == nullptr)) return kInvalidParameter;
    log->positions.clear();
    log->channelMasks.clear();
    for (uint16_t i = 0; i < count; ++i) {
        detail::LogPush(log->positions, emitters[i].position);
        detail::LogPush(log->channelMasks, emitters[i].channelMask);
    }
    ++log->positionCalls;
    return kSuccess;
}

Result SetListenerPosition(const SoundPosition& position, uint32_t listener) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    if (listener > 1) return kInvalidParameter;
    g_engine->listeners[listener] = position;
    return kSuccess;
}

Result SetObjectObstructionAndOcclusion(GameObjectId object, uint32_t listener, float obstruction,
                                        float occlusion) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    Log* log = LogOf(object);
    if (log == nullptr || listener > 1) return kInvalidParameter;
    log->obstruction = obstruction;
    log->occlusion = occlusion;
    return kSuccess;
}

Result SetGameObjectAuxSend(GameObjectId object, const AuxSendValue* values, uint32_t count) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    Log* log = LogOf(object);
    if (log == nullptr || count > kMaxAuxSends || (count > 0 && values == nullptr)) return kInvalidParameter;
    log->auxSends.clear();
    for (uint32_t i = 0; i < count; ++i) {
        // An unknown bus is counted as dropped and left out while the others are kept. The call
        // replaces the earlier sends, so a count of 0 clears them.
        if (FindDef(BankEntryKind::kAuxBus, values[i].auxBusId) == nullptr) {
            ++g_engine->dropped;
            continue;
        }
        detail::LogPush(log->auxSends, values[i]);
    }
    return kSuccess;
}

Result GetSourcePlayPosition(PlayingId playing, int32_t* positionMs, bool) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    if (positionMs == nullptr) return kInvalidParameter;
    // A position set by a test comes first and needs neither a playing instance nor the flag.
    // Otherwise the event must have been posted with kEnableGetSourcePlayPosition; sample 72000 is
    // then reported as 1500 ms.
    for (const auto& [id, ms] : g_playPositions)
        if (id == playing) {
            *positionMs = ms;
            return kSuccess;
        }
    const Instance* in = FindInstance(playing);
    if (in == nullptr || (in->flags & kEnableGetSourcePlayPosition) == 0) return kFail;
    *positionMs = static_cast<int32_t>(in->position / kSamplesPerMs);
    return kSuccess;
}

Result SetPanningRule(uint32_t rule) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    if (rule > 1) return kInvalidParameter;
    g_engine->panningRule = rule;
    return kSuccess;
}

uint32_t GetPanningRule() {
    std::lock_guard guard(Lock());
    return g_engine != nullptr ? g_engine->panningRule : 0;
}

void LockDevice() {
    g_deviceLock.lock();
}
void UnlockDevice() {
    g_deviceLock.unlock();
}
// Reads without taking a lock: the caller brackets it with LockDevice and UnlockDevice, which
// keeps Init and Term from changing the count meanwhile. It is 0 outside Init and Term.
uint32_t GetOutputChannelCount() {
    return g_channels;
}

Result RenderAudio(bool) {
    MVec<Pending> pending;
    {
        std::lock_guard guard(Lock());
        if (g_engine == nullptr) return kNotInitialized;
        if (g_renderOnThread) {
            // Requests are counted, so three calls in a row give three frames even if the render
            // thread wakes once. Without that thread the frame is mixed here and its callbacks run
            // before the call returns.
            ++g_engine->framesPending;
            g_wake.notify_all();
            return kSuccess;
        }
        MixFrame(pending);
    }
    Deliver(pending);
    return kSuccess;
}

bool AddOutputSink(OutputSink sink, void* context) {
    std::lock_guard guard(Lock());
    for (OutputTarget& target : g_sinks)
        if (target.sink == nullptr) {
            target = {sink, context};
            return sink != nullptr;
        }
    return false;
}

// Sinks are called under the same lock, so once this returns on another thread the sink is no
// longer running and its context may go.
void RemoveOutputSink(OutputSink sink, void* context) {
    std::lock_guard guard(Lock());
    for (OutputTarget& target : g_sinks)
        if (target.sink == sink && target.context == context) target = {};
}

Result LoadBank(const void* memory, uint32_t size, BankCallback callback, void* cookie, BankId& outBank) {
    std::lock_guard guard(Lock());
    outBank = 0;
    if (g_engine == nullptr) return kNotInitialized;
    detail::LogCall("LoadBank");
    if (memory == nullptr || size < kBankHeaderBytes) return kInvalidParameter;
    if (reinterpret_cast<uintptr_t>(memory) % 16 != 0) return kDataAlignmentError;
    if (g_refuseLoads > 0) {
        --g_refuseLoads;
        return kFail;
    }
    // The id is read straight from the header so the caller has it at once. The full check happens
    // later on the bank thread, and a bank that fails it is reported through the callback even
    // though this call succeeded.
    std::memcpy(&outBank, static_cast<const uint8_t*>(memory) + 12, 4);
    return QueueBankJob({false, outBank, memory, size, callback, cookie});
}

Result UnloadBank(BankId bank, const void* memory, BankCallback callback, void* cookie) {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return kNotInitialized;
    detail::LogCall("UnloadBank");
    return QueueBankJob({true, bank, memory, 0, callback, cookie});
}

namespace test {

Recorded Settings() {
    std::lock_guard guard(Lock());
    Recorded r;
    r.init = g_recorded.init;
    r.platform = g_recorded.platform;
    r.stream = g_recorded.stream;
    r.devices.assign(g_recorded.devices.begin(), g_recorded.devices.end());
    r.maxPools = kMaxPools;
    return r;
}

ObjectLog Object(GameObjectId object) {
    std::lock_guard guard(Lock());
    const Log* log = LogOf(object);
    return log != nullptr ? log->Copy() : ObjectLog{};
}

ObjectLog Global() {
    std::lock_guard guard(Lock());
    ObjectLog log;
    log.parameters.assign(g_globalCalls.begin(), g_globalCalls.end());
    return log;
}

std::vector<std::pair<uint32_t, uint32_t>> States() {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return {};
    return {g_engine->states.begin(), g_engine->states.end()};
}

SoundPosition Listener(uint32_t listener) {
    std::lock_guard guard(Lock());
    return g_engine != nullptr && listener < 2 ? g_engine->listeners[listener] : SoundPosition{};
}

uint32_t PanningRule() {
    std::lock_guard guard(Lock());
    return g_engine != nullptr ? g_engine->panningRule : 0;
}

uint32_t DroppedCalls() {
    std::lock_guard guard(Lock());
    return g_engine != nullptr ? g_engine->dropped : 0;
}

std::vector<BankId> LoadedBanks() {
    std::lock_guard guard(Lock());
    std::vector<BankId> out;
    if (g_engine != nullptr)
        for (const Bank& b : g_engine->banks) out.push_back(b.id);
    return out;
}

uint32_t PlayingCount() {
    std::lock_guard guard(Lock());
    return g_engine != nullptr ? static_cast<uint32_t>(g_engine->instances.size()) : 0;
}

uint64_t SamplesMixed() {
    std::lock_guard guard(Lock());
    return g_samplesMixed;
}

std::vector<float> MixBuffer() {
    std::lock_guard guard(Lock());
    if (g_engine == nullptr) return {};
    return {g_engine->mix.begin(), g_engine->mix.end()};
}

void RefuseBankLoads(uint32_t count) {
    std::lock_guard guard(Lock());
    g_refuseLoads = count;
}
void FailBankCallbacks(uint32_t count) {
    std::lock_guard guard(Lock());
    g_failCallbacks = count;
}
void FailBankUnloads(uint32_t count) {
    std::lock_guard guard(Lock());
    g_failUnloads = count;
}
void RefusePosts(bool refuse) {
    std::lock_guard guard(Lock());
    g_refusePosts = refuse;
}
void SetPlayPosition(PlayingId playing, int32_t ms) {
    std::lock_guard guard(Lock());
    for (auto& [id, at] : g_playPositions)
        if (id == playing) {
            at = ms; // a later setting replaces the earlier one
            return;
        }
    g_playPositions.emplace_back(playing, ms);
}
void SetOutputChannels(uint32_t count) {
    std::lock_guard guard(Lock());
    // Any count but 6 becomes 2.
    g_outputSetting = count == 6 ? 6 : 2;
}

void Drain() {
    std::unique_lock guard(Lock());
    for (;;) {
        // Waits until queued jobs, frames and their callbacks are done and no stream is in flight.
        // The one-millisecond timeout makes the loop look at the stream count again even when
        // nothing signals g_wake.
        const bool kitIdle = g_engine == nullptr || (g_engine->jobCount == 0 && g_engine->jobsRunning == 0 &&
                                                     g_engine->framesPending == 0 && !g_engine->rendering);
        if (kitIdle && StreamsInFlight() == 0) return;
        g_wake.wait_for(guard, std::chrono::milliseconds(1));
    }
}

} // namespace test
} // namespace soundkit
