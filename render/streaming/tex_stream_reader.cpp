/*
 * Runs batches of texture commands on a thread of its own, one batch at a time, through a small
 * set of open files and one staging buffer. Submission copies the commands and publishes their
 * count; the thread first issues all the reads, then walks the same commands again, waiting for
 * each read and copying or detiling its bytes into texture memory. Staging is one linear stream
 * whose positions follow from the command lengths alone, so a failure does not shift the data
 * behind it. Failures are recorded per owner in cancel bits, and setting the count back to 0 hands
 * the command area back. Files stay open across batches.
 */
#include "render/streaming/tex_stream_reader.h"

#include "core/system/debug_output.h"
#include "render/dx11/dx_texture.h"
#include "render/streaming/streamed_tex.h"
#include "shim/kdx/gpu_address.h"
#include "shim/win32/virtual_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tlx = kdx::Tlx;
namespace ga = kdx::GpuAddress;

// Commands.

bool renTexStreamCmd_Open(renTexStreamCmd* cmd, renStreamedTex* owner, const char* path) {
    std::memset(cmd, 0, sizeof *cmd);
    cmd->owner = owner;
    // A null path is given the length of one that is too long, so both take the refusal below. The
    // longest path accepted is one byte short of the field, which leaves room for its NUL.
    const size_t length = path != nullptr ? strnlen(path, kTexStreamNameBytes) : kTexStreamNameBytes;
    if (length >= static_cast<size_t>(kTexStreamNameBytes)) {
        // A cut name would open another file: the command closes instead and the reads fail.
        cmd->kind = kTexCmdCloseAll;
        return false;
    }
    cmd->kind = kTexCmdOpen;
    std::memcpy(cmd->name, path, length + 1);
    return true;
}

// Any kind other than close-all becomes a plain close. The owner stays null, so these commands are
// not skipped and cannot cancel a texture.
void renTexStreamCmd_Close(renTexStreamCmd* cmd, uint32_t kind) {
    std::memset(cmd, 0, sizeof *cmd);
    cmd->kind = kind == kTexCmdCloseAll ? kTexCmdCloseAll : kTexCmdClose;
}

void renTexStreamCmd_Read(renTexStreamCmd* cmd, renStreamedTex* owner, uint64_t fileOffset, uint32_t length) {
    std::memset(cmd, 0, sizeof *cmd);
    cmd->owner = owner;
    cmd->kind = kTexCmdRead;
    cmd->read.fileOffset = fileOffset;
    cmd->read.length = length;
    // A placeholder: IssuePass numbers the reads in batch order.
    cmd->read.sequence = -1;
}

void renTexStreamCmd_Copy(renTexStreamCmd* cmd, renStreamedTex* owner, uint8_t* destination,
                          uint32_t length) {
    std::memset(cmd, 0, sizeof *cmd);
    cmd->owner = owner;
    cmd->kind = kTexCmdCopy;
    cmd->copy.destination = destination;
    cmd->copy.length = length;
}

// Built on the copy command, so copies, detiles and chunk lists all keep their length and
// destination in the same fields. The consume pass relies on this when it moves its cursor without
// looking at the kind in detail.
void renTexStreamCmd_Detile(renTexStreamCmd* cmd, renStreamedTex* owner, uint8_t* destination,
                            uint32_t length, const tlx::Texture& descriptor, int8_t firstMip,
                            int8_t lastMip) {
    renTexStreamCmd_Copy(cmd, owner, destination, length);
    cmd->kind = kTexCmdDetile;
    cmd->copy.descriptor = descriptor;
    cmd->copy.firstMip = firstMip;
    cmd->copy.lastMip = lastMip;
}

void renTexStreamCmd_ChunkList(renTexStreamCmd* cmd, renStreamedTex* owner, uint32_t length,
                               uint8_t* destination, const tlx::Texture& descriptor) {
    // The mip range 0 to -1 means the whole chain, but the list names its own mips and its walk
    // does not read these fields.
    renTexStreamCmd_Detile(cmd, owner, destination, length, descriptor, 0, -1);
    cmd->kind = kTexCmdChunkList;
}

// Surfaces.

namespace {

// A cubemap counts six faces and a volume is one surface per mip. Anything else has its slice
// count, raised to 1 so that the loops over surfaces visit at least one.
uint32_t SurfacesPerMip(const tlx::Texture& descriptor) {
    const uint32_t type = descriptor.getTextureType();
    if (type == tlx::kTextureTypeCubemap) return 6;
    if (type == tlx::kTextureType3d) return 1;
    return std::max<uint32_t>(DxPlatformSliceCount(&descriptor), 1);
}

// Copied byte by byte because a position inside a chunk list need not be aligned for a 32-bit
// load.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// Checks each surface of the span twice: its bytes must exist in the source and its place must lie
// in the destination range. DetileMips does not repeat this, so it has to run first on the same
// span.
bool renTexStream_CheckMips(const tlx::Texture& descriptor, int32_t firstMip, int32_t lastMip,
                            uint64_t sourceBytes, const uint8_t* destination, const uint8_t* begin,
                            const uint8_t* end) {
    const int32_t last = static_cast<int32_t>(descriptor.getLastMipLevel());
    if (lastMip < 0) lastMip = last;
    if (firstMip < 0 || firstMip > lastMip || lastMip > last) return false;
    const uint32_t perMip = SurfacesPerMip(descriptor);
    // DetileMips keeps its surface pointers in a fixed array of this size.
    if (uint64_t{perMip} * uint32_t(last + 1) > kTexStreamMaxSubresources) return false;
    // The source begins with the first mip of the span, while offsets count from the texture's
    // base. If the first surface lies at 4096 and the next at 6144, the second is read from source
    // byte 2048 and written at the destination plus 6144.
    uint64_t base = 0;
    uint64_t size = 0;
    if (ga::computeTextureSurfaceOffsetAndSize(&base, &size, &descriptor, static_cast<uint32_t>(firstMip),
                                               0) != tlx::kStatusSuccess)
        return false;
    // Surfaces land at the destination plus their own offset: each must lie inside [begin, end),
    // the destination itself (the texture's base) may lie below the committed pages.
    const auto lo = reinterpret_cast<uintptr_t>(begin);
    // Addresses are compared as integers because the destination may lie outside the range, where
    // pointer arithmetic would not be defined.
    const auto hi = reinterpret_cast<uintptr_t>(end);
    const auto at = reinterpret_cast<uintptr_t>(destination);
    if (hi < lo) return false;
    for (int32_t mip = firstMip; mip <= lastMip; ++mip) {
        for (uint32_t slice = 0; slice < perMip; ++slice) {
            uint64_t offset = 0;
            if (ga::computeTextureSurfaceOffsetAndSize(
                    &offset, &size, &descriptor, static_cast<uint32_t>(mip), slice) != tlx::kStatusSuccess ||
                offset < base)
                return false;
            // Written as a subtraction so that a huge offset or size cannot wrap around and pass.
            if (offset - base > sourceBytes || size > sourceBytes - (offset - base)) return false;
            if (offset > UINTPTR_MAX - at) return false;
            const uintptr_t surface = at + offset;
            if (surface < lo || surface > hi || size > hi - surface) return false;
        }
    }
    return true;
}

bool renTexStream_DetileMips(uint8_t* destination, const uint8_t* source, int32_t firstMip, int32_t lastMip,
                             const tlx::Texture& descriptor) {
    const int32_t last = static_cast<int32_t>(descriptor.getLastMipLevel());
    if (lastMip < 0) lastMip = last;
    const uint32_t mips = static_cast<uint32_t>(last + 1);
    const uint32_t perMip = SurfacesPerMip(descriptor);
    if (uint64_t{perMip} * mips > kTexStreamMaxSubresources || firstMip < 0 || firstMip > lastMip)
        return false;
    // Entries for mips outside the span stay null.
    const void* surfaces[kTexStreamMaxSubresources] = {};
    uint64_t base = 0;
    uint64_t size = 0;
    ga::computeTextureSurfaceOffsetAndSize(&base, &size, &descriptor, static_cast<uint32_t>(firstMip), 0);
    for (int32_t mip = firstMip; mip <= lastMip; ++mip) {
        for (uint32_t slice = 0; slice < perMip; ++slice) {
            uint64_t offset = 0;
            ga::computeTextureSurfaceOffsetAndSize(&offset, &size, &descriptor, static_cast<uint32_t>(mip),
                                                   slice);
            // The table holds all mips of slice 0, then all of slice 1, and so on. With 4 mips,
            // mip 2 of slice 3 is entry 2 + 3 * 4 = 14.
            surfaces[static_cast<uint32_t>(mip) + slice * mips] = source + (offset - base);
        }
    }
    DxDetileTexture(destination, surfaces, &descriptor, firstMip, lastMip);
    return true;
}

// Walks the entries from the start of the list until an end marker, the only way to succeed;
// running out of bytes is a failure. Spans are visited as they are found, so when a later entry
// turns out bad the earlier ones have already been handed on.
bool renTexStream_WalkChunkList(const uint8_t* list, uint32_t length, const tlx::Texture& descriptor,
                                uint8_t* destination, const uint8_t* begin, const uint8_t* end,
                                void (*visit)(void* context, const renTexDetileSpan& span), void* context) {
    if (list == nullptr || length < 8) return false;
    // The list's second word says where its data area begins, and each span's data offset counts
    // from there.
    const uint32_t dataArea = ReadU32(list + 4);
    if (dataArea > length) return false;
    const int32_t last = static_cast<int32_t>(descriptor.getLastMipLevel());
    const uint32_t slices = SurfacesPerMip(descriptor);
    uint32_t at = 0;
    while (at + 4 <= length) {
        const uint32_t type = ReadU32(list + at);
        // A type not matched below counts as a single word and is stepped over.
        uint32_t size = 4;
        if (type == kTexChunkEnd) return true;
        if (type == kTexChunkMips)
            size = 16;
        else if (type == kTexChunkA || type == kTexChunkB)
            size = 12;
        else if (type == kTexChunkC)
            size = 260;
        // The loop condition keeps the position within the list, so the subtraction cannot wrap.
        // An entry cut off by the end of the list is refused before its fields are read.
        if (size > length - at) return false;
        if (type == kTexChunkMips) {
            const uint32_t dataOffset = ReadU32(list + at + 4);
            const int32_t fromEnd = list[at + 8];
            const uint32_t slice = list[at + 9];
            const int32_t count = list[at + 10];
            if (fromEnd < 1 || fromEnd > last + 1 || count < 1 || slice >= slices) return false;
            // Spans name their first mip by distance from the end of the chain. With a last mip of
            // 9, a distance of 3 and a count of 2, the span is mips 7 to 8.
            const int32_t first = last + 1 - fromEnd;
            const int32_t lastOfSpan = first + count - 1;
            if (lastOfSpan > last) return false;
            if (dataOffset > length - dataArea) return false;
            // A span is bounded by the end of the whole list, since entries carry no size for
            // their data.
            const uint64_t sourceBytes = uint64_t{length} - dataArea - dataOffset;
            if (!renTexStream_CheckMips(descriptor, first, lastOfSpan, sourceBytes, destination, begin, end))
                return false;
            if (visit != nullptr) visit(context, {list + dataArea + dataOffset, first, lastOfSpan});
        }
        at += size;
    }
    return false;
}

// The reader.

namespace {

// Used only when the wake event cannot be waited on, so that the loop does not spin.
constexpr uint32_t kIdleSleepMs = 4;
// An idle reader's wait for a batch: a wake it missed costs at most this.
constexpr uint32_t kIdleWaitMs = 100;
constexpr uint32_t kPollSleepMs = 1;
constexpr uint32_t kStopSleepMs = 100;
constexpr int32_t kFileQueue = kAsyncFileDefaultQueue;

struct DetileContext {
    uint8_t* destination;
    const tlx::Texture* descriptor;
};

// The walk has already run CheckMips on this span, so the result is not looked at.
void DetileVisit(void* context, const renTexDetileSpan& span) {
    auto* c = static_cast<DetileContext*>(context);
    renTexStream_DetileMips(c->destination, span.source, span.firstMip, span.lastMip, *c->descriptor);
}

} // namespace

// An empty name marks a free file slot, and -1 marks a command with no read issued.
renTexStreamReader::renTexStreamReader() {
    for (FileSlot& slot : files_) {
        slot.name[0] = '\0';
        slot.stamp = 0;
    }
    std::fill(std::begin(readFile_), std::end(readFile_), -1);
}

renTexStreamReader::~renTexStreamReader() {
    Shutdown();
}

// The order matters. The thread must be gone before its event is closed, and the files are drained
// before staging is released, because their reads write into it. A second call finds nothing left
// to do.
void renTexStreamReader::Shutdown() {
    if (started_) {
        Stop();
        running_.store(0, std::memory_order_relaxed);
        Thread_Join(&thread_, 0);
        Thread_CloseHandle(&thread_);
        Event_Close(&wake_);
        Event_Invalidate(&wake_);
    }
    for (int32_t i = 0; i < kTexStreamFiles; ++i) CloseSlot(i);
    if (staging_ != nullptr) win32::VirtualFree(staging_, 0, win32::MEM_RELEASE);
    staging_ = nullptr;
    started_ = false;
}

bool renTexStreamReader::Start(renStreamedTex* slots, int32_t slotCount) {
    // A reader that has already started keeps its first slot table; the new arguments are ignored.
    if (started_) return true;
    slots_ = slots;
    // The cancel bits hold 64 slots per word, so slots beyond that are cut off. Their owners are
    // treated as unknown and cannot be cancelled.
    slotCount_ = std::min(slotCount, kTexStreamSlotWords * 64);
    stagingSize_ = kTexStreamStagingBytes;
    // A reservation of its own: 100 MiB would crowd the engine's heaps, and pages stay
    // uncommitted by the system until a batch first writes them.
    staging_ = static_cast<uint8_t*>(win32::VirtualAlloc(
        nullptr, stagingSize_, win32::MEM_RESERVE | win32::MEM_COMMIT, win32::PAGE_READWRITE));
    if (staging_ == nullptr) {
        tb::DebugPrintf("renTexStreamReader: no room for the %u-byte staging buffer\n", stagingSize_);
        return false;
    }
    current_ = -1;
    consume_ = fill_ = 0;
    count_.store(0, std::memory_order_relaxed);
    // Set before the thread exists, because Run leaves its loop as soon as it sees 0.
    running_.store(1, std::memory_order_relaxed);
    Event_Init(&wake_, "TexStreamWake");
    Thread_Create(&thread_, &ThreadMain, this, "TexStream", 64 * 1024, 0);
    // Everything made so far is undone, so a later Start can try again from the beginning.
    if (thread_.handle == nullptr) {
        tb::DebugPrintf("renTexStreamReader: the thread did not start (%d)\n", thread_.error);
        running_.store(0, std::memory_order_relaxed);
        Event_Close(&wake_);
        Event_Invalidate(&wake_);
        win32::VirtualFree(staging_, 0, win32::MEM_RELEASE);
        staging_ = nullptr;
        return false;
    }
    started_ = true;
    return true;
}

// Nothing is queued: a batch that cannot be taken now is refused and the caller has to offer it
// again. The thread reads the command area until the count returns to 0, so it must not be
// overwritten earlier.
bool renTexStreamReader::Submit(const renTexStreamCmd* commands, int32_t count) {
    if (!started_ || !Running() || count <= 0 || count > kTexStreamCommands || !IsIdle()) return false;
    std::memcpy(commands_, commands, sizeof(renTexStreamCmd) * static_cast<size_t>(count));
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Published after the commands are in place; the thread's acquiring load of the count then
    // sees them complete.
    count_.exchange(count, std::memory_order_acq_rel);
    Event_Set(&wake_);
    return true;
}

// The answer concerns the latest batch, because the bits are cleared when the next one begins.
// Owners outside the slot table count as wanted.
bool renTexStreamReader::IsWanted(const renStreamedTex* owner) const {
    return !Cancelled(owner);
}

void renTexStreamReader::Stop() {
    // Cleared even when the thread was not started. From here on Submit refuses and both passes
    // stop before their next command.
    running_.store(0, std::memory_order_relaxed);
    if (!started_) return;
    Event_Set(&wake_);
    // A batch in progress stops between commands but still collects its reads before the
    // count goes back to 0: staging is not freed under them.
    while (count_.load(std::memory_order_acquire) != 0) Thread_SleepMs(kStopSleepMs);
}

int32_t renTexStreamReader::OpenFiles() const {
    int32_t open = 0;
    for (const FileSlot& slot : files_) open += slot.name[0] != '\0';
    return open;
}

void renTexStreamReader::ThreadMain(void* self) {
    static_cast<renTexStreamReader*>(self)->Run();
}

void renTexStreamReader::Run() {
    while (running_.load(std::memory_order_relaxed) != 0) {
        const int32_t count = count_.load(std::memory_order_acquire);
        if (count == 0) {
            // A timed-out wait simply goes round again and looks at both the count and the running
            // flag.
            if (wake_.handle == nullptr || wake_.handle == win32::INVALID_HANDLE_VALUE ||
                win32::WaitForSingleObject(wake_.handle, kIdleWaitMs) == win32::WAIT_FAILED)
                Thread_SleepMs(kIdleSleepMs);
            continue;
        }
        RunBatch(std::min(count, kTexStreamCommands));
    }
    // Stop may come while a batch waits: hand the area back so Stop returns.
    if (count_.load(std::memory_order_acquire) != 0) {
        for (int32_t i = 0; i < kTexStreamFiles; ++i) DrainSlot(i);
        count_.store(0, std::memory_order_release);
    }
}

void renTexStreamReader::RunBatch(int32_t count) {
    std::memset(cancel_, 0, sizeof cancel_);
    // The stamp tells OpenFile which files this batch has used and how long ago the others were.
    batchStamp_.fetch_add(1, std::memory_order_relaxed);
    sequence_ = 0;
    fill_ = consume_ = 0;
    std::fill(std::begin(readFile_), std::end(readFile_), -1);
    // Reads that were not issued take their place in the staged order all the same.
    uint32_t at = 0;
    // Positions stop at the end of staging. With 100 MiB of it, reads of 60, 50 and 1 MiB get
    // places 0, 60 and 100: the second does not fit, and the third finds no room behind it.
    for (int32_t i = 0; i < count; ++i) {
        readAt_[i] = at;
        if (commands_[i].kind == kTexCmdRead) at += std::min(commands_[i].read.length, stagingSize_ - at);
    }
    IssuePass(count);
    // The consume pass replays the opens from the start, so it must begin without a current file,
    // as the first pass did.
    current_ = -1;
    ConsumePass(count);
    // Reads of skipped commands still write into staging: collect them before it is reused.
    for (int32_t i = 0; i < kTexStreamFiles; ++i) DrainSlot(i);
    current_ = -1;
    consume_ = fill_ = 0;
    // This comes last: once the count is 0 the submitter may overwrite the commands and Stop may
    // return.
    count_.store(0, std::memory_order_release);
}

// Opens are waited for here, while reads are only started, so they can overlap while the consume
// pass works through them. A plain close is left to that pass.
void renTexStreamReader::IssuePass(int32_t count) {
    for (int32_t i = 0; i < count && running_.load(std::memory_order_relaxed) != 0; ++i) {
        renTexStreamCmd& cmd = commands_[i];
        if (cmd.kind == kTexCmdOpen) {
            OpenFile(cmd.name);
        } else if (cmd.kind == kTexCmdCloseAll) {
            // Close-all takes effect in this pass, so the opens behind it find free slots.
            // ConsumeOne merely passes over it.
            for (int32_t s = 0; s < kTexStreamFiles; ++s) CloseSlot(s);
            current_ = -1;
        } else if (cmd.kind == kTexCmdRead) {
            // The number also picks the file layer's request slot, and the consume pass polls for
            // the same one. It advances for reads that are not issued too.
            cmd.read.sequence = sequence_++;
            // Every read keeps its planned place in staging, issued or not, so the bytes of the
            // reads after it stay where their consumers look. Beyond the file layer's request
            // slots or the staging buffer nothing is issued: the consume pass fails the read.
            const uint32_t at = readAt_[i];
            const bool fits = cmd.read.length <= stagingSize_ - at;
            fill_ = fits ? at + cmd.read.length : stagingSize_;
            // Leaving here keeps the command's file at -1, which the consume pass takes for a
            // failed read.
            if (current_ < 0 || cmd.read.sequence >= kTexStreamReadsPerBatch || !fits) continue;
            files_[current_].file.ReadIntoSlot(staging_ + at, cmd.read.fileOffset, cmd.read.length, 0, 0,
                                               cmd.read.sequence);
            readFile_[i] = current_;
        }
    }
}

// Rebuilds the consumers' positions by adding up their lengths, just as the consume cursor moves.
// If a read of 6144 bytes at 0 fails, consumers of 4096 and 2048 bytes are both cancelled, while
// one starting at 6144 is not, because the ranges exclude their ends.
void renTexStreamReader::CancelCovered(int32_t count, int32_t read) {
    // A read may be merged over several textures: every command that consumes its bytes fails.
    const uint64_t from = readAt_[read];
    const uint64_t to = from + commands_[read].read.length;
    uint64_t at = 0;
    for (int32_t j = 0; j < count; ++j) {
        const renTexStreamCmd& cmd = commands_[j];
        if (cmd.kind != kTexCmdCopy && cmd.kind != kTexCmdDetile && cmd.kind != kTexCmdChunkList) continue;
        const uint64_t end = at + cmd.copy.length;
        if (at < to && end > from) Cancel(cmd.owner);
        at = end;
    }
}

void renTexStreamReader::ConsumePass(int32_t count) {
    for (int32_t i = 0; i < count && running_.load(std::memory_order_relaxed) != 0; ++i) {
        renTexStreamCmd& cmd = commands_[i];
        // Commands without an owner, such as closes, are run whatever has failed.
        const bool skipped = cmd.owner != nullptr && Cancelled(cmd.owner);
        bool ok = true;
        if (!skipped) {
            if (cmd.kind == kTexCmdRead) {
                ok = false;
                const int32_t slot = readFile_[i];
                // The read must have been issued on the very file the replay has current. After a
                // failed open or read there is none, so the reads up to the next open fail as
                // well.
                if (current_ >= 0 && slot == current_) {
                    sysFile& file = files_[slot].file;
                    uint64_t bytes = 0;
                    while (!file.PollRead(cmd.read.sequence, &bytes)) Thread_SleepMs(kPollSleepMs);
                    // A short read counts as failed, since the commands behind it would use bytes
                    // that did not arrive.
                    ok = bytes == cmd.read.length;
                }
                if (!ok) {
                    CancelCovered(count, i);
                    if (current_ >= 0 && slot == current_) {
                        // Closing frees the slot, so the next batch that names this file opens it
                        // afresh.
                        CloseSlot(slot);
                        current_ = -1;
                    }
                }
            } else {
                ok = ConsumeOne(cmd);
            }
        }
        // Every staged command moves the cursor, done or not, so the next one reads its own bytes.
        if (cmd.kind == kTexCmdCopy || cmd.kind == kTexCmdDetile || cmd.kind == kTexCmdChunkList)
            consume_ = cmd.copy.length > stagingSize_ - consume_ ? stagingSize_ : consume_ + cmd.copy.length;
        // After a failed open this cancels only the open's own owner. The owners of the reads
        // behind it are cancelled through CancelCovered.
        if (!ok) Cancel(cmd.owner);
    }
}

bool renTexStreamReader::ConsumeOne(renTexStreamCmd& cmd) {
    switch (cmd.kind) {
    case kTexCmdOpen: {
        // The file was opened in the issue pass, so this is only a lookup by name. It fails when
        // that open failed or the slot has been closed since.
        current_ = FindSlot(cmd.name);
        if (current_ < 0) {
            char line[kTexStreamNameBytes + 32]; // the whole name, which a 128-byte line cut
            std::snprintf(line, sizeof line, "[SetCurFile] file %.*s not found", kTexStreamNameBytes - 1,
                          cmd.name);
            tb::DebugPrintf("%s\n", line);
            return false;
        }
        return true;
    }
    case kTexCmdClose:
        if (current_ >= 0) CloseSlot(current_);
        current_ = -1;
        return true;
    case kTexCmdCloseAll:
        return true;
    case kTexCmdCopy:
    case kTexCmdDetile:
    case kTexCmdChunkList: {
        // Without a current file the staged bytes have no valid read behind them.
        if (current_ < 0) return false;
        const uint32_t length = cmd.copy.length;
        // The inner minimum keeps the difference from wrapping when the cursor is past the filled
        // part. With 6144 bytes filled and 4096 consumed, a command may take at most 2048.
        if (length > fill_ - std::min(fill_, consume_)) return false; // more than was staged
        const uint8_t* begin = nullptr;
        const uint8_t* end = nullptr;
        if (!CommittedRange(cmd.owner, &begin, &end)) return false;
        const uint8_t* source = staging_ + consume_;
        if (cmd.kind == kTexCmdCopy) {
            // The end is compared first, so the subtraction behind it cannot be negative when it
            // is converted to unsigned.
            if (cmd.copy.destination < begin || cmd.copy.destination > end ||
                length > static_cast<uint64_t>(end - cmd.copy.destination))
                return false;
            std::memcpy(cmd.copy.destination, source, length);
            return true;
        }
        if (cmd.kind == kTexCmdDetile) {
            if (!renTexStream_CheckMips(cmd.copy.descriptor, cmd.copy.firstMip, cmd.copy.lastMip, length,
                                        cmd.copy.destination, begin, end))
                return false;
            return renTexStream_DetileMips(cmd.copy.destination, source, cmd.copy.firstMip, cmd.copy.lastMip,
                                           cmd.copy.descriptor);
        }
        // The context points into the command, which outlives the walk.
        DetileContext context{cmd.copy.destination, &cmd.copy.descriptor};
        return renTexStream_WalkChunkList(source, length, cmd.copy.descriptor, cmd.copy.destination, begin,
                                          end, &DetileVisit, &context);
    }
    default:
        return false;
    }
}

void renTexStreamReader::OpenFile(const char* name) {
    current_ = -1;
    // A name without its NUL inside the command would be cut into the name of another file.
    const size_t length = strnlen(name, kTexStreamNameBytes);
    if (length == 0 || length >= static_cast<size_t>(kTexStreamNameBytes)) {
        tb::DebugPrintf("renTexStreamReader: a file name of %zu bytes or more is refused\n", length);
        return;
    }
    int32_t slot = FindSlot(name);
    // The fresh stamp protects the file from being evicted by later opens of the same batch.
    if (slot >= 0) {
        files_[slot].stamp = batchStamp_.load(std::memory_order_relaxed);
        current_ = slot;
        return;
    }
    for (int32_t i = 0; i < kTexStreamFiles && slot < 0; ++i)
        if (files_[i].name[0] == '\0') slot = i;
    if (slot < 0) {
        // Starting at 0 and asking for a greater age spares the files used by this batch. In batch
        // 7, stamps 7, 5 and 6 give ages 0, 2 and 1, so the file stamped 5 is closed. If all have
        // age 0, the open is refused.
        uint32_t oldest = 0;
        for (int32_t i = 0; i < kTexStreamFiles; ++i) {
            // Unsigned subtraction stays right when the stamp wraps: stamp 0xFFFFFFFF seen from
            // batch 1 has age 2.
            const uint32_t age = batchStamp_.load(std::memory_order_relaxed) - files_[i].stamp;
            if (age > oldest) {
                oldest = age;
                slot = i;
            }
        }
        if (slot < 0) {
            char line[128];
            std::snprintf(line, sizeof line, "opened maximum of %d files at once when texture streaming",
                          kTexStreamFiles);
            tb::DebugPrintf("%s\n", line);
            return;
        }
        CloseSlot(slot);
    }
    FileSlot& file = files_[slot];
    std::memcpy(file.name, name, length + 1);
    file.stamp = batchStamp_.load(std::memory_order_relaxed);
    file.file.OpenPath(file.name, 0, kFileQueue);
    while (!file.file.PollOpen()) Thread_SleepMs(kPollSleepMs);
    if (!file.file.IsReady()) {
        char line[128];
        std::snprintf(line, sizeof line, "failed to open texture file '%s'", name);
        tb::DebugPrintf("%s\n", line);
        // Clearing the slot's name makes the lookup in the consume pass fail, which is how the
        // failed open reaches its owner.
        CloseSlot(slot);
        return;
    }
    current_ = slot;
}

// Blocks until the file reports no read outstanding. Staging is reused or released only after
// this.
void renTexStreamReader::DrainSlot(int32_t slot) {
    FileSlot& file = files_[slot];
    while (!file.file.PollRead(-1, nullptr)) Thread_SleepMs(kPollSleepMs);
}

// Reads are collected before the file closes, and the name is cleared last, which marks the slot
// free. A slot that is not open just has its name and stamp reset.
void renTexStreamReader::CloseSlot(int32_t slot) {
    FileSlot& file = files_[slot];
    DrainSlot(slot);
    if (file.file.IsOpen()) file.file.Close();
    file.name[0] = '\0';
    file.stamp = 0;
}

int32_t renTexStreamReader::FindSlot(const char* name) const {
    for (int32_t i = 0; i < kTexStreamFiles; ++i)
        if (files_[i].name[0] != '\0' && std::strncmp(files_[i].name, name, kTexStreamNameBytes) == 0)
            return i;
    return -1;
}

// The owner's index in the slot table picks the bit: slot 70 is bit 6 of word 1. Null owners and
// pointers outside the table are ignored, so they cannot set a bit beyond the array.
void renTexStreamReader::Cancel(const renStreamedTex* owner) {
    if (owner == nullptr || slots_ == nullptr) return;
    const ptrdiff_t index = owner - slots_;
    if (index < 0 || index >= slotCount_) return;
    cancel_[index >> 6] |= uint64_t{1} << (index & 63);
}

bool renTexStreamReader::Cancelled(const renStreamedTex* owner) const {
    if (owner == nullptr || slots_ == nullptr) return false;
    const ptrdiff_t index = owner - slots_;
    if (index < 0 || index >= slotCount_) return false;
    return (cancel_[index >> 6] >> (index & 63) & 1) != 0;
}

// The range that decodes may write to starts at the first committed page, not at the texture's
// base, and ends with the reservation. An owner without memory or committed pages has no such
// range, so the command fails.
bool renTexStreamReader::CommittedRange(const renStreamedTex* owner, const uint8_t** begin,
                                        const uint8_t** end) const {
    if (owner == nullptr || owner->memory == nullptr || owner->committedPages == 0) return false;
    *begin = owner->CommittedBegin();
    *end = owner->memory + owner->reservedBytes;
    return true;
}
