// The kit's streamed-media hooks: file ids become ".wem" paths under "exec\sound\PC_LE\"
// (language-specific ones in a folder named after the kit's current language), opened and read
// through the file system. The deferred hook is the one the sound server uses; the blocking
// hook is its synchronous twin.
//
//   static sound::wwise::IOHookDeferred hook;
//   hook.Init(settings);   // resolver (unless one is set) and a device of scheduler type 2
//   ...                    // the kit's IO thread opens, reads and closes through it
//   hook.Term();
#pragma once

#include "filesystem/mount.h"
#include "filesystem/sys_file.h"
#include "shim/soundkit/soundkit.h"

#include <atomic>
#include <cstdint>

namespace sound::wwise {

constexpr int32_t kSoundFileSlots = 32;
constexpr size_t kSoundFilePathSize = kMountPathSize; // a path under the mount root
constexpr const char* kSoundFileFolder = "exec\\sound\\PC_LE\\";

struct SoundFileSlot {
    char path[kSoundFilePathSize] = {};
    /// The kit's file id, -1 while free; claimed with a compare-and-swap.
    std::atomic<int64_t> fileId{-1};
    sysFile file;
};

/// Files open through the hooks, over all hooks.
int32_t SoundFiles_OpenCount();

/// The file table both hooks share; not a kit interface itself.
class SoundFileTable {
public:
    SoundFileTable() = default;
    ~SoundFileTable();
    SoundFileTable(const SoundFileTable&) = delete;
    SoundFileTable& operator=(const SoundFileTable&) = delete;

    soundkit::DeviceId Device() const { return deviceId_; }
    SoundFileSlot& Slot(int32_t index) { return slots_[index]; }

protected:
    /// The ".wem" path of a file id; false when it does not fit (or is refused).
    static bool BuildPath(uint32_t fileId, bool languageSpecific, char (&out)[kSoundFilePathSize]);
    /// The first free slot, now holding `fileId` and `path`; -1 when all 32 are taken.
    int32_t Claim(uint32_t fileId, const char* path);
    void Free(int32_t slot);
    /// The descriptor's slot when it lies in the table and is in use, else -1.
    int32_t SlotOf(const soundkit::FileDesc& desc) const;
    void Describe(soundkit::FileDesc& out, int32_t slot, int64_t size) const;
    soundkit::Result CloseFile(soundkit::FileDesc& desc);
    soundkit::Result Attach(const soundkit::DeviceSettings& settings,
                            soundkit::FileLocationResolver* resolver, soundkit::LowLevelIOHook* hook);
    void Detach(soundkit::FileLocationResolver* resolver);
    static void DescribeDevice(soundkit::DeviceDesc& out, soundkit::DeviceId id, const char16_t* name);

    soundkit::DeviceId deviceId_ = soundkit::kInvalidDevice;
    SoundFileSlot slots_[kSoundFileSlots];
};

/// What the deferred and the blocking hook answer alike, over the kit interface `Hook`.
template <class Hook>
class SoundIOHook : public soundkit::FileLocationResolver, public Hook, public SoundFileTable {
public:
    void Term() { Detach(this); }

    /// Files are only opened by id.
    soundkit::Result Open(const char16_t*, soundkit::OpenMode, soundkit::FileSystemFlags*, bool&,
                          soundkit::FileDesc&) override {
        return soundkit::kFail;
    }
    soundkit::Result Close(soundkit::FileDesc& file) override { return CloseFile(file); }
    uint32_t GetBlockSize(soundkit::FileDesc&) override { return 1; }
    uint32_t GetDeviceData() override { return 0; }
};

class IOHookDeferred : public SoundIOHook<soundkit::IOHookDeferred> {
public:
    /// Needs the deferred lined-up scheduler (the sound server asks for it).
    soundkit::Result Init(const soundkit::DeviceSettings& settings);

    using SoundIOHook::Open;
    soundkit::Result Open(uint32_t fileId, soundkit::OpenMode mode, soundkit::FileSystemFlags* flags,
                          bool& syncOpen, soundkit::FileDesc& out) override;
    void GetDeviceDesc(soundkit::DeviceDesc& out) override;
    soundkit::Result Read(soundkit::FileDesc& file, const soundkit::IoHeuristics& heuristics,
                          soundkit::Transfer& transfer) override;
    soundkit::Result Write(soundkit::FileDesc&, const soundkit::IoHeuristics&, soundkit::Transfer&) override {
        return soundkit::kFail;
    }
    void Cancel(soundkit::FileDesc&, soundkit::Transfer&, bool&) override {}
};

class IOHookBlocking : public SoundIOHook<soundkit::IOHookBlocking> {
public:
    /// Refuses any scheduler but the blocking one.
    soundkit::Result Init(const soundkit::DeviceSettings& settings);

    using SoundIOHook::Open;
    soundkit::Result Open(uint32_t fileId, soundkit::OpenMode mode, soundkit::FileSystemFlags* flags,
                          bool& syncOpen, soundkit::FileDesc& out) override;
    void GetDeviceDesc(soundkit::DeviceDesc& out) override;
    soundkit::Result Read(soundkit::FileDesc& file, const soundkit::IoHeuristics& heuristics, void* buffer,
                          soundkit::Transfer& transfer) override;
    soundkit::Result Write(soundkit::FileDesc&, const soundkit::IoHeuristics&, void*,
                           soundkit::Transfer&) override {
        return soundkit::kFail;
    }
};

} // namespace sound::wwise
