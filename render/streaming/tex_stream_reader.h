// The texture streaming reader: one thread, "TexStream", that carries out batches of file
// commands for the texture streamer. It keeps up to 8 pack files open, reads byte ranges into a
// 100 MiB staging buffer and copies or de-tiles them into the committed pages of streamed
// textures. The streamer fills a batch and hands it over with one atomic exchange of the count;
// the thread gives it back by setting the count to 0. A failed command cancels its owner for
// the rest of the batch. No lock: the count is the hand-over.
//
//   renTexStreamReader reader;
//   reader.Start(slots);                        // the thread and the staging buffer
//   renTexStreamCmd cmds[3];
//   renTexStreamCmd_Open(&cmds[0], nullptr, "/mnt/a.texpack");
//   renTexStreamCmd_Read(&cmds[1], tex, offset, length);
//   renTexStreamCmd_ChunkList(&cmds[2], tex, length, tex->memory, descriptor);
//   if (reader.IsIdle()) reader.Submit(cmds, 3);
//   ...                                        // IsIdle again: IsWanted(tex) tells whether it landed
//   reader.Stop();
#pragma once

#include "core/threads/event.h"
#include "core/threads/thread.h"
#include "filesystem/mount.h"
#include "filesystem/sys_file.h"
#include "shim/kdx/tlx.h"

#include <atomic>
#include <cstdint>

struct renStreamedTex;

constexpr int32_t kTexStreamCommands = 192;
constexpr int32_t kTexStreamFiles = 8;
constexpr uint32_t kTexStreamStagingBytes = 0x6400000; // 100 MiB
// A pack path is built under the mount root: it takes the mount paths' one limit.
constexpr int32_t kTexStreamNameBytes = static_cast<int32_t>(kMountPathSize);
constexpr int32_t kTexStreamReadsPerBatch = kSysFileRequestSlots;
constexpr int32_t kTexStreamSlotWords = 176; // 11,264 slots
constexpr int32_t kTexStreamMaxSubresources = 256;

enum eTexStreamKind : uint32_t {
    kTexCmdOpen = 0,
    kTexCmdClose = 1,
    kTexCmdCloseAll = 2,
    kTexCmdRead = 3,
    kTexCmdCopy = 4,
    kTexCmdDetile = 5,
    kTexCmdChunkList = 6,
};

struct renTexStreamCmd {
    renStreamedTex* owner; // or null
    uint32_t kind;         // eTexStreamKind
    union {
        char name[kTexStreamNameBytes];
        struct {
            uint64_t fileOffset;
            uint32_t length;
            int32_t sequence; // -1 when built; the thread numbers the batch's reads
        } read;
        struct {
            uint8_t* destination;
            uint32_t length;
            kdx::Tlx::Texture descriptor;
            int8_t firstMip;
            int8_t lastMip; // < 0: the descriptor's last
        } copy;             // kinds 4 and 5 (4 uses destination and length)
    };
};

/// False (command left a close-all) for a name of kTexStreamNameBytes bytes or more.
bool renTexStreamCmd_Open(renTexStreamCmd* cmd, renStreamedTex* owner, const char* path);
void renTexStreamCmd_Close(renTexStreamCmd* cmd, uint32_t kind);
void renTexStreamCmd_Read(renTexStreamCmd* cmd, renStreamedTex* owner, uint64_t fileOffset, uint32_t length);
void renTexStreamCmd_Copy(renTexStreamCmd* cmd, renStreamedTex* owner, uint8_t* destination, uint32_t length);
void renTexStreamCmd_Detile(renTexStreamCmd* cmd, renStreamedTex* owner, uint8_t* destination,
                            uint32_t length, const kdx::Tlx::Texture& descriptor, int8_t firstMip,
                            int8_t lastMip);
void renTexStreamCmd_ChunkList(renTexStreamCmd* cmd, renStreamedTex* owner, uint32_t length,
                               uint8_t* destination, const kdx::Tlx::Texture& descriptor);

/// Chunk-list records (in the staging buffer at the consume cursor).
enum eTexChunkType : uint32_t {
    kTexChunkA = 1, // 12 bytes
    kTexChunkEnd = 2,
    kTexChunkMips = 3, // 16 bytes: type, data offset, mips from the end, slice, mip count, spare
    kTexChunkB = 4,    // 12 bytes
    kTexChunkC = 5,    // 260 bytes
};

/// One surface to de-tile: source and destination ranges already checked.
struct renTexDetileSpan {
    const uint8_t* source; // of mip first, slice 0
    int32_t firstMip;
    int32_t lastMip;
};

/// The surfaces of mips first..last of the descriptor: false when they do not lie inside
/// `sourceBytes` behind the source start, or inside [begin, end) of the destination.
bool renTexStream_CheckMips(const kdx::Tlx::Texture& descriptor, int32_t firstMip, int32_t lastMip,
                            uint64_t sourceBytes, const uint8_t* destination, const uint8_t* begin,
                            const uint8_t* end);

/// Walks a chunk list of `length` bytes: every type 3 record is checked (mips from the end in
/// 1..last + 1, the mips inside the chain, slice below the slice count, source inside the list,
/// destination inside [begin, end)) and handed to `visit`. False, having visited the records
/// before it, at the first bad record or when the list does not end inside its length.
bool renTexStream_WalkChunkList(const uint8_t* list, uint32_t length, const kdx::Tlx::Texture& descriptor,
                                uint8_t* destination, const uint8_t* begin, const uint8_t* end,
                                void (*visit)(void* context, const renTexDetileSpan& span), void* context);

/// De-tiles mips a..b (b < 0: the last) of every slice from `source` (mip a, slice 0 first)
/// into the destination at each surface's own offset. False for more than 256 surfaces.
bool renTexStream_DetileMips(uint8_t* destination, const uint8_t* source, int32_t firstMip, int32_t lastMip,
                             const kdx::Tlx::Texture& descriptor);

class renTexStreamReader {
public:
    renTexStreamReader();
    /// Stops (waiting for issued reads), joins the thread, frees the staging buffer.
    ~renTexStreamReader();
    renTexStreamReader(const renTexStreamReader&) = delete;
    renTexStreamReader& operator=(const renTexStreamReader&) = delete;

    /// The staging buffer and the thread over the slot array (bit i of the cancel set is
    /// slot i). False when the buffer or the thread could not be had.
    bool Start(renStreamedTex* slots, int32_t slotCount);
    bool Started() const { return started_; }
    /// Copies the commands (at most 192), fences, then exchanges the count. Only when idle;
    /// false (nothing handed over) otherwise or for a bad count.
    bool Submit(const renTexStreamCmd* commands, int32_t count);
    bool IsIdle() const { return count_.load(std::memory_order_acquire) == 0; }
    /// True when the owner was not cancelled in the last batch. Read only while idle.
    bool IsWanted(const renStreamedTex* owner) const;
    /// Running off, then waits in 100 ms steps for the batch to end (its reads collected).
    void Stop();
    /// Stop, then joins the thread, closes the files and frees staging. Start may follow.
    void Shutdown();
    bool Running() const { return running_.load(std::memory_order_relaxed) != 0; }

    // Counters for tests and the bench (written by the thread, read while idle).
    uint32_t BatchStamp() const { return batchStamp_.load(std::memory_order_relaxed); }
    int32_t OpenFiles() const;
    const char* FileName(int32_t slot) const { return files_[slot].name; }
    uint32_t StagingSize() const { return stagingSize_; }

private:
    struct FileSlot {
        char name[kTexStreamNameBytes];
        sysFile file;
        uint32_t stamp;
    };

    static void ThreadMain(void* self);
    void Run();
    void RunBatch(int32_t count);
    void IssuePass(int32_t count);
    void ConsumePass(int32_t count);
    void CancelCovered(int32_t count, int32_t read);
    bool ConsumeOne(renTexStreamCmd& cmd);
    void OpenFile(const char* name);
    void CloseSlot(int32_t slot);
    /// Waits for every read the slot's file still has (they write into staging).
    void DrainSlot(int32_t slot);
    int32_t FindSlot(const char* name) const;
    void Cancel(const renStreamedTex* owner);
    bool Cancelled(const renStreamedTex* owner) const;
    /// The owner's committed range, or false when it has none (or no owner).
    bool CommittedRange(const renStreamedTex* owner, const uint8_t** begin, const uint8_t** end) const;

    sysThread thread_{};
    // Set by Submit and Stop: an idle reader sleeps on it instead of waking every few ms.
    sysEvent wake_{win32::INVALID_HANDLE_VALUE, {}};
    std::atomic<int32_t> count_{0};
    renTexStreamCmd commands_[kTexStreamCommands];
    int32_t readFile_[kTexStreamCommands]; // the file slot each read went to, -1 for none
    uint32_t readAt_[kTexStreamCommands];  // where each read lies in staging
    FileSlot files_[kTexStreamFiles];
    uint8_t* staging_ = nullptr;
    uint32_t consume_ = 0;
    uint32_t fill_ = 0;
    uint32_t stagingSize_ = kTexStreamStagingBytes;
    int32_t current_ = -1;
    int32_t sequence_ = 0;
    std::atomic<uint32_t> batchStamp_{0}; // read by others as a hint
    std::atomic<uint8_t> running_{0};
    bool started_ = false;
    renStreamedTex* slots_ = nullptr;
    int32_t slotCount_ = 0;
    uint64_t cancel_[kTexStreamSlotWords] = {};
};
