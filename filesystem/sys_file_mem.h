// A file embedded in a package: a blob registered as "FILE_" + name holding {u32 size, bytes},
// read through the sysFile interface. Opened with kSysFileMemory it reads from memory;
// without it, it is a plain sysFile. Owned by one thread at a time; the blob belongs to its
// package and must outlive the file.
#pragma once

#include "filesystem/sys_file.h"

#include <cstdint>

constexpr int32_t kMemFileNameMax = 58; // "FILE_" + name fits a 64-byte key

/// Finds a registered blob by the case-insensitive 64-bit name hash of its key; null when
/// none. The name registry installs it once the package lookups exist.
using MemFileLookup = const void* (*)(uint64_t nameHash);
/// Installs the lookup (null: no blob is ever found). Main thread, at start-up.
void MemFile_SetLookup(MemFileLookup lookup);

class sysFileMem;

/// Looks up "FILE_" + name and points the file at the blob (data null when none, or when the
/// name is longer than 58 characters). The position becomes 0. Answers 0.
int32_t MemFile_Find(sysFileMem* file, const char* name);

class sysFileMem : public sysFile {
public:
    sysFileMem() = default;

    /// Memory mode: finds the blob named `path`; true when it has data and a size.
    bool OpenPath(const char* path, uint32_t flags, int32_t queue) override;
    /// Memory mode: finds the blob named `name` (no resource path is built).
    bool Open(const char* name, uint32_t flags, uint32_t kind, int32_t queue) override;
    bool IsOpen() override;
    bool PollOpen() override;
    bool IsReady() override;
    void Close() override;
    uint64_t GetSize() override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    /// Memory mode: copies what is left up to `count`, calls the callback with success at once.
    uint64_t ReadNext(void* buffer, uint64_t count, uint32_t hint, sysFileReadCallback callback,
                      void* context, uint32_t tag) override;
    /// Memory mode: `bytes` gets the position; true once it has reached the size.
    bool PollRead(int32_t slot, uint64_t* bytes) override;
    /// Memory mode: nothing is pending; false.
    bool CancelReads(bool wait, bool release) override;

    uint64_t memorySize = 0;
    uint64_t memoryPosition = 0;
    const uint8_t* data = nullptr; // the first byte after the blob's size word

private:
    bool InMemoryMode() const { return (flags & kSysFileMemory) != 0; }
};
