/*
 * Serves the file interface from a blob already in memory when the file was opened with
 * kSysFileMemory, and hands the call to sysFile otherwise. The two opens judge by the flags passed
 * in; the other overrides judge by the flags stored in the object, so the mode holds until another
 * open. Both memory opens go through MemFile_Find, which sets the data pointer, size and position
 * that the later calls use.
 */
#include "filesystem/sys_file_mem.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The release store pairs with the acquire load in MemFile_Find, so a thread that sees the pointer
// also sees what was written before it was installed.
constinit std::atomic<MemFileLookup> g_lookup{nullptr};

} // namespace

void MemFile_SetLookup(MemFileLookup lookup) {
    g_lookup.store(lookup, std::memory_order_release);
}

int32_t MemFile_Find(sysFileMem* file, const char* name) {
    file->memorySize = 0;
    file->memoryPosition = 0;
    file->data = nullptr;
    std::snprintf(file->name, sizeof file->name, "%s", name);
    // A 58-character name gives 5 + 58 characters plus the terminator, exactly the 64 bytes of the
    // key; a longer one would be cut and could match another blob. The answer is 0 on every path,
    // so callers must look at data.
    if (std::strlen(name) > static_cast<size_t>(kMemFileNameMax)) {
        tb::DebugPrintf("MemFile_Find: the embedded file name '%.64s...' is longer than %d characters\n",
                        name, kMemFileNameMax);
        return 0;
    }
    char key[64];
    std::snprintf(key, sizeof key, "FILE_%s", name);
    MemFileLookup lookup = g_lookup.load(std::memory_order_acquire);
    const auto* blob =
        static_cast<const uint8_t*>(lookup != nullptr ? lookup(StringHash64NoCase(key)) : nullptr);
    if (blob == nullptr) return 0;
    uint32_t size;
    std::memcpy(&size, blob, sizeof size);
    file->memorySize = size;
    file->data = blob + sizeof size;
    return 0;
}

bool sysFileMem::OpenPath(const char* path, uint32_t openFlags, int32_t queue) {
    if ((openFlags & kSysFileMemory) == 0) return sysFile::OpenPath(path, openFlags, queue);
    // Names the base class outright: the virtual Close skips sysFile's handle when the file is
    // already in memory mode. It also has to run before the flags change.
    if (sysFile::IsOpen()) sysFile::Close();
    flags = openFlags;
    MemFile_Find(this, path);
    return data != nullptr && memorySize != 0;
}

bool sysFileMem::Open(const char* resourceName, uint32_t openFlags, uint32_t kind, int32_t queue) {
    if ((openFlags & kSysFileMemory) == 0) return sysFile::Open(resourceName, openFlags, kind, queue);
    if (sysFile::IsOpen()) sysFile::Close();
    flags = openFlags;
    resourceKind = kind;
    MemFile_Find(this, resourceName);
    return data != nullptr && memorySize != 0;
}

bool sysFileMem::IsOpen() {
    return InMemoryMode() ? data != nullptr && memorySize != 0 : sysFile::IsOpen();
}

bool sysFileMem::PollOpen() {
    return InMemoryMode() ? data != nullptr : sysFile::PollOpen();
}

bool sysFileMem::IsReady() {
    return InMemoryMode() ? data != nullptr : sysFile::IsReady();
}

void sysFileMem::Close() {
    if (!InMemoryMode()) sysFile::Close();
    memorySize = 0;
    memoryPosition = 0;
    data = nullptr;
}

uint64_t sysFileMem::GetSize() {
    return InMemoryMode() ? memorySize : sysFile::GetSize();
}

int64_t sysFileMem::Seek(int64_t offset, int32_t origin) {
    if (!InMemoryMode()) return sysFile::Seek(offset, origin);
    // Nothing is clamped. With size 10, offset -4 from origin 2 wraps in unsigned arithmetic to
    // position 6; an unknown origin leaves the position alone.
    if (origin == 0)
        memoryPosition = static_cast<uint64_t>(offset);
    else if (origin == 1)
        memoryPosition += static_cast<uint64_t>(offset);
    else if (origin == 2)
        memoryPosition = memorySize + static_cast<uint64_t>(offset);
    return static_cast<int64_t>(memoryPosition);
}

uint64_t sysFileMem::ReadNext(void* buffer, uint64_t count, uint32_t hint, sysFileReadCallback callback,
                              void* context, uint32_t tag) {
    if (!InMemoryMode()) return sysFile::ReadNext(buffer, count, hint, callback, context, tag);
    // A position at or past the end (a seek may put it there) copies nothing.
    const uint64_t left = memoryPosition >= memorySize ? 0 : memorySize - memoryPosition;
    // With size 10, position 8 and count 5, 2 bytes are left, so 2 are copied and the position
    // ends at 10.
    const uint64_t copied = count < left ? count : left;
    if (copied > 0) std::memcpy(buffer, data + memoryPosition, copied);
    memoryPosition += copied;
    if (callback != nullptr) callback(context, tag, 0, 1);
    return copied;
}

bool sysFileMem::PollRead(int32_t slot, uint64_t* bytes) {
    if (!InMemoryMode()) return sysFile::PollRead(slot, bytes);
    if (bytes != nullptr) *bytes = memoryPosition;
    return memoryPosition >= memorySize;
}

bool sysFileMem::CancelReads(bool wait, bool release) {
    return InMemoryMode() ? false : sysFile::CancelReads(wait, release);
}
