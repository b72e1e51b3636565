/*
 * Serves the sound kit's file requests from a fixed table of slots, each with its own file. An
 * open claims a slot and writes the slot's index into the kit's descriptor; reads and closes find
 * the file again through that index. The deferred hook starts an open in one call and finishes it
 * in a second, and its reads end in a callback. The blocking hook does all its work in the
 * synchronous call. The atomic file id in a slot is what tells free from taken across threads.
 */
#include "sound/io_hooks.h"

#include "filesystem/mount.h"
#include "shim/win32/text_conversion.h"
#include "shim/win32/thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sound::wwise {
namespace {

using namespace soundkit;

// Counts an open once it has finished, so a deferred open still under way is not in it.
std::atomic<int32_t> g_openFiles{0};

// The kit's language as the file system's (UTF-8) characters, cut to fit and terminated.
void LanguageName(char* out, size_t size) {
    // Set first, so that a missing language or a failed conversion leaves an empty string.
    out[0] = 0;
    const char16_t* language = StreamMgr::GetCurrentLanguage();
    if (language == nullptr) return;
    char converted[kLanguageChars * 4 + 1];
    // The length of -1 converts up to and including the terminator, which strlen below relies on.
    const int bytes = win32::WideCharToMultiByte(win32::CP_UTF8, 0, language, -1, converted,
                                                 static_cast<int>(sizeof converted), nullptr, nullptr);
    if (bytes <= 0) return;
    const size_t length = std::min(std::strlen(converted), size - 1);
    std::memcpy(out, converted, length);
    out[length] = 0;
}

// The completion of a deferred read, on the file worker: only the kit's callback runs.
void OnRead(void* context, uint32_t, uint32_t, uint8_t succeeded) {
    // Read passes the transfer itself as the context, so it has to stay alive until this has run.
    auto* transfer = static_cast<Transfer*>(context);
    transfer->callback(transfer, succeeded != 0 ? kSuccess : kFail);
}

} // namespace

int32_t SoundFiles_OpenCount() {
    return g_openFiles.load();
}

SoundFileTable::~SoundFileTable() {
    for (SoundFileSlot& slot : slots_) slot.file.Close();
}

// Under the language "French", id 25 becomes "French/25" when it is language-specific and plain
// "25" when not.
bool SoundFileTable::BuildPath(uint32_t fileId, bool languageSpecific, char (&out)[kSoundFilePathSize]) {
    char language[kLanguageChars * 4] = {};
    if (languageSpecific) LanguageName(language, sizeof language);
    char name[kSoundFilePathSize];
    const int length =
        std::snprintf(name, sizeof name, "%s%s%u", language, languageSpecific ? "/" : "", fileId);
    // snprintf returns the length it wanted to write. Refusing a cut name keeps a shortened id
    // from naming a different file.
    if (length < 0 || static_cast<size_t>(length) >= sizeof name) return false;
    return sysBuildHostPath(out, sizeof out, kSoundFileFolder, name, ".wem");
}

// Doesn't look for the id in other slots: a file opened twice holds two slots, each with its own
// descriptor and its own close.
int32_t SoundFileTable::Claim(uint32_t fileId, const char* path) {
    for (int32_t i = 0; i < kSoundFileSlots; ++i) {
        // Set anew for each slot, because a failed exchange overwrites it with the id it found.
        // The field has 64 bits, so no 32-bit file id can equal -1.
        int64_t expected = -1;
        // Two IO threads can open at once: the exchange decides who owns the slot.
        if (!slots_[i].fileId.compare_exchange_strong(expected, fileId)) continue;
        std::snprintf(slots_[i].path, sizeof slots_[i].path, "%s", path);
        return i;
    }
    return -1;
}

// The store comes last: from then on another thread can claim the slot and write its own path. For
// the same reason callers close the file before they call this.
void SoundFileTable::Free(int32_t slot) {
    slots_[slot].path[0] = 0;
    slots_[slot].fileId.store(-1);
}

int32_t SoundFileTable::SlotOf(const FileDesc& desc) const {
    // The handle is unsigned, so this one comparison covers every value outside the table.
    if (desc.fileHandle >= static_cast<uintptr_t>(kSoundFileSlots)) return -1;
    const auto slot = static_cast<int32_t>(desc.fileHandle);
    return slots_[slot].fileId.load() != -1 ? slot : -1;
}

void SoundFileTable::Describe(FileDesc& out, int32_t slot, int64_t size) const {
    out.fileSize = size;
    out.sector = 0;
    out.customParamSize = 0;
    out.customParam = nullptr;
    out.fileHandle = static_cast<uintptr_t>(slot);
    out.deviceId = deviceId_;
}

Result SoundFileTable::CloseFile(FileDesc& desc) {
    const int32_t slot = SlotOf(desc);
    if (slot < 0) return kFail;
    slots_[slot].file.Close();
    g_openFiles.fetch_sub(1);
    Free(slot);
    return kSuccess;
}

Result SoundFileTable::Attach(const DeviceSettings& settings, FileLocationResolver* resolver,
                              LowLevelIOHook* hook) {
    // A resolver that is already set stays, so a second hook adds a device without taking over the
    // lookup of files.
    if (StreamMgr::GetFileLocationResolver() == nullptr) StreamMgr::SetFileLocationResolver(resolver);
    deviceId_ = StreamMgr::CreateDevice(settings, hook);
    return deviceId_ != kInvalidDevice ? kSuccess : kFail;
}

// Clears the resolver only if it is this hook's own, so a hook that shares the kit with another
// leaves the other's in place. The reset id keeps a second call from destroying the device again.
void SoundFileTable::Detach(FileLocationResolver* resolver) {
    if (StreamMgr::GetFileLocationResolver() == resolver) StreamMgr::SetFileLocationResolver(nullptr);
    if (deviceId_ != kInvalidDevice) StreamMgr::DestroyDevice(deviceId_);
    deviceId_ = kInvalidDevice;
}

void SoundFileTable::DescribeDevice(DeviceDesc& out, soundkit::DeviceId id, const char16_t* name) {
    out.deviceId = id;
    out.canRead = true;
    out.canWrite = false;
    size_t n = 0;
    // At most 13 characters and a terminator are written. "TBPD Deferred" and "TBPD Blocking" both
    // have exactly 13, so a longer name would be cut.
    for (; n < 13 && name[n] != 0; ++n) out.deviceName[n] = name[n];
    out.deviceName[n] = 0;
    out.deviceNameSize = 14;
}

// ---- deferred -------------------------------------------------------------------------------

Result IOHookDeferred::Init(const DeviceSettings& settings) {
    if (settings.schedulerTypeFlags != kSchedulerDeferredLinedUp) return kFail;
    return Attach(settings, this, this);
}

// Works in two calls on one descriptor. The first, with syncOpen false, claims a slot, starts the
// open and reports size 0; the second, with syncOpen true, finds the slot through the descriptor,
// waits and fills in the real size.
Result IOHookDeferred::Open(uint32_t fileId, OpenMode mode, FileSystemFlags* flags, bool& syncOpen,
                            FileDesc& out) {
    if (mode != kOpenRead) return kFail;
    if (!syncOpen) {
        char path[kSoundFilePathSize];
        if (!BuildPath(fileId, flags != nullptr && flags->isLanguageSpecific, path)) return kFail;
        const int32_t slot = Claim(fileId, path);
        if (slot < 0) return kFail;
        if (!slots_[slot].file.OpenPath(slots_[slot].path, 0, 0)) {
            Free(slot);
            return kFail;
        }
        Describe(out, slot, 0);
        return kSuccess;
    }
    const int32_t slot = SlotOf(out);
    if (slot < 0) return kFail;
    sysFile& file = slots_[slot].file;
    if (file.IsOpen()) {
        while (!file.PollOpen()) win32::Sleep(1);
        if (file.IsReady()) {
            Describe(out, slot, static_cast<int64_t>(file.GetSize()));
            g_openFiles.fetch_add(1);
            return kSuccess;
        }
    }
    // The open failed, so the slot claimed by the first call is given back here.
    file.Close();
    Free(slot);
    return kFail;
}

void IOHookDeferred::GetDeviceDesc(DeviceDesc& out) {
    DescribeDevice(out, deviceId_, u"TBPD Deferred");
}

// Success here means only that the read was handed on; its outcome reaches the kit through OnRead.
Result IOHookDeferred::Read(FileDesc& file, const IoHeuristics&, Transfer& transfer) {
    const int32_t slot = SlotOf(file);
    if (slot < 0) return kFail;
    slots_[slot].file.ReadAt(transfer.buffer, transfer.filePosition, transfer.requestedSize, 0, &OnRead,
                             &transfer, 0);
    return kSuccess;
}

// ---- blocking -------------------------------------------------------------------------------

Result IOHookBlocking::Init(const DeviceSettings& settings) {
    if (settings.schedulerTypeFlags != kSchedulerBlocking) return kFail;
    return Attach(settings, this, this);
}

// The descriptor from the first call carries handle 32, one past the last slot, so SlotOf rejects
// it until the synchronous call has put a real slot there.
Result IOHookBlocking::Open(uint32_t fileId, OpenMode mode, FileSystemFlags* flags, bool& syncOpen,
                            FileDesc& out) {
    if (mode != kOpenRead) return kFail;
    if (!syncOpen) {
        // Nothing opens yet: the kit asks again for the synchronous open.
        Describe(out, kSoundFileSlots, 0);
        return kSuccess;
    }
    char path[kSoundFilePathSize];
    if (!BuildPath(fileId, flags != nullptr && flags->isLanguageSpecific, path)) return kFail;
    const int32_t slot = Claim(fileId, path);
    if (slot < 0) return kFail;
    sysFile& file = slots_[slot].file;
    if (!file.OpenPath(slots_[slot].path, kSysFileSynchronous, 0) || !file.IsReady()) {
        file.Close();
        Free(slot);
        return kFail;
    }
    Describe(out, slot, static_cast<int64_t>(file.GetSize()));
    g_openFiles.fetch_add(1);
    return kSuccess;
}

void IOHookBlocking::GetDeviceDesc(DeviceDesc& out) {
    DescribeDevice(out, deviceId_, u"TBPD Blocking");
}

Result IOHookBlocking::Read(FileDesc& file, const IoHeuristics&, void* buffer, Transfer& transfer) {
    const int32_t slot = SlotOf(file);
    if (slot < 0) return kFail;
    // Without a callback the byte count comes back directly. A read that ends short, such as 100
    // of 256 bytes, is a failure.
    const uint64_t read = slots_[slot].file.ReadAt(buffer, transfer.filePosition, transfer.requestedSize, 0,
                                                   nullptr, nullptr, 0);
    return read == transfer.requestedSize ? kSuccess : kFail;
}

} // namespace sound::wwise
