// The sound kit the engine drives (`soundkit::`): memory manager, stream manager, sound engine,
// music engine and in-memory banks, with the kit's meanings (results, ids, flags). No audio
// device: `RenderAudio` mixes every playing instance into a float buffer (test_view.h), and
// banks use the layer's own format (bank_format.h).
//
//   soundkit::MemoryInit({20, hooks});
//   soundkit::StreamMgr::Create(streamSettings);
//   soundkit::Init(initSettings, platformSettings);
//   soundkit::LoadBank(block, size, OnBank, cookie, bankId);  // callback on the bank thread
//   soundkit::PostEvent(id, object, kEndOfEvent, OnEvent, cookie);
//   soundkit::RenderAudio();   // once a frame
//   soundkit::UnregisterAllGameObj(); soundkit::Term(); ... StreamMgr::Destroy(); MemoryTerm();
#pragma once

#include <cstddef>
#include <cstdint>

namespace soundkit {

enum Result : int32_t {
    kSuccess = 1,
    kFail = 2,
    kNotInitialized = 5,
    kInvalidParameter = 31,
    kAlreadyInitialized = 47,
    kInsufficientMemory = 52,
    kBankReadError = 54,
    kWrongBankVersion = 55,
    kDataAlignmentError = 71,
};

using GameObjectId = uint64_t;
using PlayingId = uint32_t;
using UniqueId = uint32_t;
using BankId = uint32_t;
using RtpcId = uint32_t;
constexpr GameObjectId kInvalidGameObject = ~uint64_t{0};
constexpr PlayingId kInvalidPlayingId = 0;
constexpr UniqueId kInvalidUniqueId = 0;

/// A fixed 32-bit hash of the name with ASCII letters lower-cased; 0 only for null or empty.
uint32_t GetIDFromString(const char* name);

// ---- memory manager -------------------------------------------------------------------------

struct MemoryHooks {
    void* (*alloc)(size_t bytes) = nullptr;
    void (*free)(void* address) = nullptr;
    void* (*virtualAlloc)(size_t bytes) = nullptr;
    void (*virtualFree)(void* address) = nullptr;
};

struct MemorySettings {
    uint32_t maxPools = 20;
    MemoryHooks hooks;
};

constexpr uint32_t kMaxPools = 20;
using PoolId = int32_t;
constexpr PoolId kInvalidPool = -1;

Result MemoryInit(const MemorySettings& settings);
bool MemoryIsInitialized();
/// A pool of `bytes` charged as its blocks are used; -1 when the table is full.
PoolId CreatePool(size_t bytes, uint32_t blockBytes, const char* name);
Result DestroyPool(PoolId pool);
/// Pools in use, in id order; destroying them all before MemoryTerm is the program's job.
uint32_t PoolsInUse();
void MemoryTerm();

// ---- stream manager -------------------------------------------------------------------------

enum OpenMode : uint32_t { kOpenRead = 0, kOpenWrite = 1, kOpenWriteOverwrite = 2, kOpenReadWrite = 3 };
using DeviceId = uint32_t;
constexpr DeviceId kInvalidDevice = ~uint32_t{0};

struct FileSystemFlags {
    uint32_t companyId = 0;
    uint32_t codecId = 0;
    bool isLanguageSpecific = false;
    bool isAutomaticStream = true;
};

struct FileDesc {
    int64_t fileSize = 0;
    uint32_t sector = 0;
    uint32_t customParamSize = 0;
    void* customParam = nullptr;
    uintptr_t fileHandle = 0;
    DeviceId deviceId = kInvalidDevice;
};

struct Transfer;
using TransferCallback = void (*)(Transfer* transfer, Result result);

struct Transfer {
    void* buffer = nullptr;
    uint64_t filePosition = 0;
    uint32_t bufferSize = 0;
    uint32_t requestedSize = 0;
    TransferCallback callback = nullptr;
    void* cookie = nullptr;
    void* userParam = nullptr;
};

struct IoHeuristics {
    float deadline = 0.0f;
    int8_t priority = 50;
};

struct DeviceDesc {
    DeviceId deviceId = kInvalidDevice;
    bool canRead = false;
    bool canWrite = false;
    char16_t deviceName[16] = {};
    uint32_t deviceNameSize = 0;
};

class FileLocationResolver {
public:
    virtual ~FileLocationResolver() = default;
    virtual Result Open(uint32_t fileId, OpenMode mode, FileSystemFlags* flags, bool& syncOpen,
                        FileDesc& out) = 0;
    virtual Result Open(const char16_t* name, OpenMode mode, FileSystemFlags* flags, bool& syncOpen,
                        FileDesc& out) = 0;
};

class LowLevelIOHook {
public:
    virtual ~LowLevelIOHook() = default;
    virtual Result Close(FileDesc& file) = 0;
    virtual uint32_t GetBlockSize(FileDesc& file) = 0;
    virtual void GetDeviceDesc(DeviceDesc& out) = 0;
    virtual uint32_t GetDeviceData() = 0;
};

class IOHookDeferred : public LowLevelIOHook {
public:
    virtual Result Read(FileDesc& file, const IoHeuristics& heuristics, Transfer& transfer) = 0;
    virtual Result Write(FileDesc& file, const IoHeuristics& heuristics, Transfer& transfer) = 0;
    virtual void Cancel(FileDesc& file, Transfer& transfer, bool& cancelAllForFile) = 0;
};

class IOHookBlocking : public LowLevelIOHook {
public:
    virtual Result Read(FileDesc& file, const IoHeuristics& heuristics, void* buffer, Transfer& transfer) = 0;
    virtual Result Write(FileDesc& file, const IoHeuristics& heuristics, void* buffer,
                         Transfer& transfer) = 0;
};

enum SchedulerType : uint32_t { kSchedulerBlocking = 1, kSchedulerDeferredLinedUp = 2 };

struct ThreadProperties {
    int32_t priority = 1;
    uint32_t stackBytes = 0x10000;
};

struct DeviceSettings {
    uint32_t ioMemorySize = 0x200000;
    uint32_t ioMemoryAlignment = 4;
    uint32_t poolAttributes = 2;
    uint32_t granularity = 0x4000;
    uint32_t schedulerTypeFlags = kSchedulerBlocking;
    ThreadProperties thread;
    float targetAutoStmBufferLength = 380.0f;
    uint32_t maxConcurrentIO = 8;
    bool useStreamCache = false;
    uint32_t maxCachePinnedBytes = ~uint32_t{0};
};

struct StreamMgrSettings {
    uint32_t memorySize = 0x80000;
    uint32_t blockBytes = 32;
};

using LanguageChangeHandler = void (*)(const char16_t* language, void* cookie);
constexpr uint32_t kLanguageChars = 32;

namespace StreamMgr {
void GetDefaultSettings(StreamMgrSettings& out);
void GetDefaultDeviceSettings(DeviceSettings& out);
/// Creates the stream manager (a pool of `memorySize`) and its IO thread; false when it exists
/// already or the pool cannot be made.
bool Create(const StreamMgrSettings& settings);
bool Exists();
void Destroy();
void SetFileLocationResolver(FileLocationResolver* resolver);
FileLocationResolver* GetFileLocationResolver();
/// The hook must match the scheduler type (deferred for 2, blocking for 1); -1 otherwise.
DeviceId CreateDevice(const DeviceSettings& settings, LowLevelIOHook* hook);
Result DestroyDevice(DeviceId device);
/// Copies at most 31 characters; calls the handlers, last registered first.
Result SetCurrentLanguage(const char16_t* language);
const char16_t* GetCurrentLanguage();
Result AddLanguageChangeObserver(LanguageChangeHandler handler, void* cookie);
void RemoveLanguageChangeObserver(void* cookie);
/// Reads a streamed file on the IO thread as the kit does: resolve (two phases when the open is
/// deferred), read [offset, offset + bytes) through the device, close. Blocks the caller.
Result StreamFile(uint32_t fileId, bool languageSpecific, uint64_t offset, uint32_t bytes, void* buffer,
                  int64_t* fileSize = nullptr);
} // namespace StreamMgr

// ---- sound engine ---------------------------------------------------------------------------

struct InitSettings {
    uint32_t defaultPoolSize = 0x1000000;
    uint32_t monitorPoolSize = 0x40000;
    uint32_t monitorQueuePoolSize = 0x10000;
    uint32_t commandQueueSize = 0x40000;
    uint32_t maxNumPaths = 255;
    float defaultPoolRatioThreshold = 1.0f;
    uint32_t prepareEventMemoryPoolId = ~uint32_t{0};
    bool enableGameSyncPreparation = false;
    uint32_t continuousPlaybackLookAhead = 1;
    uint32_t numSamplesPerFrame = 1024;
    uint32_t maxHardwareTimeoutMs = 1000;
    bool useSoundBankMgrThread = true;
    bool useLEngineThread = true;
};

struct PlatformInitSettings {
    uintptr_t window = 0;
    uint32_t lowerEngineDefaultPoolSize = 0x1000000;
    float lowerEngineDefaultPoolRatioThreshold = 1.0f;
    uint32_t numRefillsInVoice = 4;
    ThreadProperties threadLEngine{2, 0x10000};
    ThreadProperties threadBankManager{0, 0x10000};
    ThreadProperties threadMonitor{2, 0x10000};
    /// Layer setting: mix and call back on the layer's render thread (false: on the caller).
    bool renderThread = true;
};

void GetDefaultInitSettings(InitSettings& out);
void GetDefaultPlatformInitSettings(PlatformInitSettings& out);
/// Needs the memory manager and the stream manager; records the settings (test_view.h).
Result Init(const InitSettings& settings, const PlatformInitSettings& platform);
bool IsInitialized();
void Term();

namespace MusicEngine {
Result Init();
void Term();
} // namespace MusicEngine

Result RegisterGameObj(GameObjectId object, const char* name = nullptr, uint32_t listenerMask = 1);
Result UnregisterGameObj(GameObjectId object);
Result UnregisterAllGameObj();

enum CallbackType : uint32_t {
    kEndOfEvent = 0x1,
    kMarker = 0x4,
    kDuration = 0x8,
    kEnableGetSourcePlayPosition = 0x100000,
};

struct CallbackInfo {
    void* cookie;
    GameObjectId gameObject;
};
struct EventCallbackInfo : CallbackInfo {
    PlayingId playingId;
    UniqueId eventId;
};
struct MarkerCallbackInfo : EventCallbackInfo {
    uint32_t identifier;
    uint32_t position;
    const char* label;
};
struct DurationCallbackInfo : EventCallbackInfo {
    float duration;
    float estimatedDuration;
    bool streaming;
};
using EventCallback = void (*)(CallbackType type, CallbackInfo* info);

/// The new playing id, or 0 when refused (unknown event, unregistered object, or injected).
PlayingId PostEvent(UniqueId event, GameObjectId object, uint32_t flags = 0, EventCallback callback = nullptr,
                    void* cookie = nullptr);
PlayingId PostEvent(const char* event, GameObjectId object, uint32_t flags = 0,
                    EventCallback callback = nullptr, void* cookie = nullptr);

enum CurveInterpolation : uint32_t { kCurveLog3 = 0, kCurveLinear = 4 };
/// Fades the instance out over `ms` (linear) and ends it.
void StopPlayingID(PlayingId playing, int32_t ms = 0, CurveInterpolation curve = kCurveLinear);
/// Moves the event's instances on the object (one playing id, or all for 0) to the position, or
/// to the marker nearest it.
Result SeekOnEvent(UniqueId event, GameObjectId object, int32_t positionMs, bool snapToNearestMarker = false,
                   PlayingId playing = kInvalidPlayingId);

enum ActionOnEvent : uint32_t { kActionStop = 0, kActionPause = 1, kActionResume = 2 };
Result ExecuteActionOnEvent(UniqueId event, ActionOnEvent action, GameObjectId object = kInvalidGameObject,
                            int32_t transitionMs = 0, CurveInterpolation curve = kCurveLinear,
                            PlayingId playing = kInvalidPlayingId);
/// `object` kInvalidGameObject sets the global value.
Result SetRTPCValue(RtpcId rtpc, float value, GameObjectId object = kInvalidGameObject);
Result SetRTPCValue(const char* rtpc, float value, GameObjectId object = kInvalidGameObject);
Result SetState(uint32_t group, uint32_t state);
Result SetState(const char* group, const char* state);
Result SetSwitch(uint32_t group, uint32_t value, GameObjectId object);
Result SetSwitch(const char* group, const char* value, GameObjectId object);

struct Vector {
    float x, y, z;
};
struct SoundPosition {
    Vector orientationFront;
    Vector orientationTop;
    Vector position;
};
static_assert(sizeof(SoundPosition) == 36);
struct ChannelEmitter {
    SoundPosition position;
    uint32_t channelMask;
};
enum MultiPositionType : uint32_t { kSingleSource = 0, kMultiSources = 1, kMultiDirections = 2 };

Result SetPosition(GameObjectId object, const SoundPosition& position);
Result SetMultiplePositions(GameObjectId object, const SoundPosition* positions, uint16_t count,
                            MultiPositionType type = kMultiDirections);
Result SetMultiplePositions(GameObjectId object, const ChannelEmitter* emitters, uint16_t count,
                            MultiPositionType type = kMultiDirections);
/// Listeners 0 and 1.
Result SetListenerPosition(const SoundPosition& position, uint32_t listener = 0);
Result SetObjectObstructionAndOcclusion(GameObjectId object, uint32_t listener, float obstruction,
                                        float occlusion);
struct AuxSendValue {
    uint32_t auxBusId;
    float controlValue;
};
constexpr uint32_t kMaxAuxSends = 4;
Result SetGameObjectAuxSend(GameObjectId object, const AuxSendValue* values, uint32_t count);
Result GetSourcePlayPosition(PlayingId playing, int32_t* positionMs, bool extrapolate = true);
Result SetPanningRule(uint32_t rule);
/// The main output's panning rule (0 speakers, 1 headphones); 0 before Init.
uint32_t GetPanningRule();

/// The device lock the output channel count is read under.
void LockDevice();
void UnlockDevice();
/// 2 or 6 once the device is ready; 0 before Init.
uint32_t GetOutputChannelCount();

/// Mixes one frame (the Init's samples per frame) and delivers the frame's callbacks.
Result RenderAudio(bool allowSyncRender = true);

using BankCallback = void (*)(BankId bank, const void* memory, Result result, PoolId pool, void* cookie);
/// In-memory bank read in place (16-byte aligned, at least 28 bytes); the callback comes on the
/// bank thread. A refused load answers its result and calls nothing.
Result LoadBank(const void* memory, uint32_t size, BankCallback callback, void* cookie, BankId& outBank);
Result UnloadBank(BankId bank, const void* memory, BankCallback callback, void* cookie);

} // namespace soundkit
