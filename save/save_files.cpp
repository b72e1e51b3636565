// The two files the save game reads beside the container: the developer checkpoint file and the
// save-data thumbnail.
#include "save/save_game.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "filesystem/resource_path.h"
#include "filesystem/sys_file.h"
#include "save/save_stream.h"

#include <cstdio>

namespace {

/// The thumbnail is the save service's icon, a small picture: anything larger is refused.
constexpr uint64_t kThumbnailMax = 1u << 20;

// A one-time cache. The image block comes from Mem_Alloc and belongs to this record until
// SaveThumbnail_Forget frees it; tried records an attempt, successful or not, so a missing file is
// looked for once.
struct Thumbnail {
    void* image;
    uint32_t size;
    bool tried;
};
constinit Thumbnail g_thumbnail{};

// A short read counts as failure, and a count of 0 succeeds without touching the file.
bool ReadAll(sysFile& file, void* buffer, uint64_t offset, uint64_t count) {
    return count == 0 || file.Read(buffer, offset, count, 0, 0) == count;
}

} // namespace

// Loads the three sections into the shared stream buffers and sets their counters, but parses
// nothing; SaveGame_ParseLoaded does that next.
bool SaveGame_ReadCheckpointFile(const char* folder) {
    char path[kSysFileNameSize];
    const int written =
        std::snprintf(path, sizeof path, "%s/%s%s", folder, kCheckpointName, kCheckpointExtension);
    // snprintf returns the length the whole path needs, so a value at or over the buffer size
    // means it was cut.
    if (written < 0 || static_cast<size_t>(written) >= sizeof path) return false;
    sysFile file;
    // The file layer opens regular files only: a pipe or a device in its place is refused.
    if (!file.OpenPath(path, kSysFileSynchronous, kAsyncFileDefaultQueue) || !file.IsReady()) {
        tb::DebugPrintf("SaveGame: the checkpoint file \"%s\" cannot be opened\n", path);
        return false;
    }
    const uint64_t size = file.GetSize();
    uint32_t lengths[3] = {};
    if (size < sizeof lengths || size > kCheckpointFileMax || !ReadAll(file, lengths, 0, sizeof lengths)) {
        tb::DebugPrintf("SaveGame: the checkpoint file \"%s\" (%llu bytes) is refused\n", path,
                        static_cast<unsigned long long>(size));
        file.Close();
        return false;
    }
    SaveStream& stream = SaveData_Stream();
    uint8_t* const buffers[3] = {stream.main, stream.progression, stream.worldState};
    const uint32_t capacity[3] = {kSaveMainSize, kSaveProgressionSize, kSaveWorldStateSize};
    // Sections follow the three lengths without gaps. Lengths 100, 50 and 30 put them at bytes 12,
    // 112 and 162.
    uint64_t offset = sizeof lengths;
    bool ok = buffers[0] != nullptr && buffers[1] != nullptr && buffers[2] != nullptr;
    for (int i = 0; i < 3 && ok; ++i) {
        // Sections lie where their declared lengths put them; each read stops at its buffer and
        // at the end of the file.
        const uint64_t left = offset < size ? size - offset : 0;
        // With those lengths and a file of 150 bytes, the second section gets 38 bytes and the
        // third gets none, and neither counts as a failure.
        uint64_t count = lengths[i];
        if (count > capacity[i]) count = capacity[i];
        if (count > left) count = left;
        ok = ReadAll(file, buffers[i], offset, count);
        stream.counter[i] = static_cast<uint32_t>(count);
        // The step is the declared length and not the clipped count, so a section larger than its
        // buffer does not shift the next one.
        offset += lengths[i];
    }
    file.Close();
    if (!ok) {
        // SaveGame_CheckpointAvailable judges by the main counter, so half-read buffers must not
        // leave one set.
        stream.counter[0] = stream.counter[1] = stream.counter[2] = 0;
        tb::DebugPrintf("SaveGame: the checkpoint file \"%s\" could not be read\n", path);
        return false;
    }
    SaveData_ClearAutoChosen();
    SaveData_SetCurrentSlot(-1);
    return true;
}

// Both outputs are optional. The image pointer stays valid until SaveThumbnail_Forget.
bool SaveThumbnail_Load(const void** image, uint32_t* size) {
    if (!g_thumbnail.tried) {
        g_thumbnail.tried = true;
        char path[kSysFileNameSize];
        sysFile file;
        if (wadBuildResourcePath(kSaveThumbnailName, path, sizeof path, 0) &&
            file.OpenPath(path, kSysFileSynchronous, kAsyncFileDefaultQueue) && file.IsReady()) {
            const uint64_t bytes = file.GetSize();
            void* block =
                bytes > 0 && bytes <= kThumbnailMax ? Mem_Alloc(static_cast<uint32_t>(bytes), 16) : nullptr;
            if (block != nullptr && ReadAll(file, block, 0, bytes)) {
                g_thumbnail.image = block;
                g_thumbnail.size = static_cast<uint32_t>(bytes);
            } else {
                // A block that could not be filled is freed here, since the cache never takes it
                // over.
                if (block != nullptr) Mem_Free(block);
                tb::DebugPrintf("SaveGame: \"%s\" (%llu bytes) is not used as the save thumbnail\n", path,
                                static_cast<unsigned long long>(bytes));
            }
            file.Close();
        } else {
            tb::DebugPrintf("SaveGame: no save thumbnail \"%s\"\n", kSaveThumbnailName);
        }
    }
    if (image != nullptr) *image = g_thumbnail.image;
    if (size != nullptr) *size = g_thumbnail.size;
    return g_thumbnail.image != nullptr;
}

const void* SaveThumbnail_Publish() {
    const void* image = nullptr;
    uint32_t size = 0;
    if (SaveThumbnail_Load(&image, &size) && size != 0) SaveData_SetDescription(image, size);
    return image;
}

// Clearing tried as well lets the next load look for the file again.
void SaveThumbnail_Forget() {
    if (g_thumbnail.image != nullptr) Mem_Free(g_thumbnail.image);
    g_thumbnail = Thumbnail{};
}
