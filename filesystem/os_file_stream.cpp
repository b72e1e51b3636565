// The compressed side of the OS file layer: the compressed open and close, and reads, writes
// and seeks of compressed streams.
#include "filesystem/os_file.h"

#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "filesystem/detail/compressed_stream.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

constexpr uint8_t kMagic[4] = {'z', 'l', 'i', 'b'};
// Longer requests are cut into pieces of at most 1 GiB, because avail_in and avail_out are 32-bit
// and would truncate a larger length. A 3 GiB read goes through the outer loop three times.
constexpr uint64_t kZlibChunk = 1u << 30; // zlib counts in 32 bits

// The block comes from malloc with placement new, so it must go back through FreeState and not
// through delete. `zstream` points into the block itself, so a state must not be copied or moved.
// Null when memory runs out.
CompressedStreamState* AllocState(uint32_t flags) {
    void* block = std::malloc(sizeof(CompressedStreamState));
    if (block == nullptr) return nullptr;
    auto* state = new (block) CompressedStreamState;
    state->flags = flags;
    state->size = 0;
    state->position = 0;
    // zlib looks at the allocator fields and next_in before it sets anything up; null allocators
    // select its own defaults.
    state->stream = z_stream{};
    state->zstream = &state->stream;
    state->buffer = state->input;
    state->status = kCS_Ok;
    return state;
}

void FreeState(CompressedStreamState* state) {
    state->~CompressedStreamState();
    std::free(state);
}

// A single read may answer fewer bytes than asked, so this goes on until `count` have arrived. The
// end of the file counts as failure and leaves errno alone, which is why the callers set EIO
// themselves.
bool ReadExactly(int fd, void* buffer, size_t count) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The content decides, not a flag: a file that is too short or does not begin with the magic is
// returned as a plain file, with `stream` left as OSFile_Open set it. Header and stream are read
// through the descriptor and never through stdio, so the two positions do not get mixed up.
OSFileEntry* OpenForReading(const char* path, const char* mode, uint32_t flags) {
    OSFileEntry* file = OSFile_Open(path, mode, flags);
    if (file == nullptr) return nullptr;
    const int fd = fileno(file->file);
    if (OSFile_Size(file) < kCompressedMinFileSize) {
        lseek(fd, 0, SEEK_SET);
        return file;
    }
    uint8_t magic[4];
    if (!ReadExactly(fd, magic, sizeof magic)) {
        OSFile_Close(file, 0);
        errno = EIO;
        return nullptr;
    }
    if (std::memcmp(magic, kMagic, sizeof magic) != 0) {
        // The magic check took four bytes from the descriptor behind stdio's back. Without the
        // rewind a plain reader would start at byte 4.
        lseek(fd, 0, SEEK_SET);
        return file;
    }
    CompressedStreamState* state = AllocState(kCSF_Compressed | kCSF_Reading);
    uint8_t size[8];
    bool ok = state != nullptr && lseek(fd, 4, SEEK_SET) == 4 && ReadExactly(fd, size, sizeof size);
    if (ok) {
        // The size is stored lowest byte first, so the loop starts at the highest: bytes 0, 1, 0,
        // 0, 0, 0, 0, 0 give 256. The descriptor now stands at byte 12, where the zlib stream
        // begins.
        for (int i = 7; i >= 0; --i) state->size = (state->size << 8) | size[i];
        ok = inflateInit2(state->zstream, 15) == Z_OK;
    }
    if (!ok) {
        // Here inflateInit2 failed or was never reached, so there is no zlib state to end and
        // CompressedStream_Free would be the wrong call.
        if (state != nullptr) FreeState(state);
        OSFile_Close(file, 0);
        errno = EIO;
        return nullptr;
    }
    file->stream = state;
    return file;
}

OSFileEntry* OpenForCompressing(const char* path, const char* mode, uint32_t flags) {
    OSFileEntry* file = OSFile_Open(path, mode, flags);
    if (file == nullptr) return nullptr;
    CompressedStreamState* state = AllocState(kCSF_Compressed);
    // The other eight bytes are zero and hold the place of the size, which is known only when
    // OSFile_CloseStream writes it.
    const uint8_t header[kCompressedHeaderSize] = {'z', 'l', 'i', 'b'};
    bool ok = state != nullptr && std::fwrite(header, 1, sizeof header, file->file) == sizeof header &&
              deflateInit(state->zstream, Z_DEFAULT_COMPRESSION) == Z_OK;
    if (!ok) {
        if (state != nullptr) FreeState(state);
        // Abandoning instead of closing keeps a half-made file from replacing the target.
        OSFile_Abandon(file);
        errno = EIO;
        return nullptr;
    }
    file->stream = state;
    return file;
}

// Writes what zlib produced into the staging buffer; false when the file took less.
bool WriteProduced(OSFileEntry* file, CompressedStreamState* state) {
    const size_t produced = kCompressedStreamBufferSize - state->stream.avail_out;
    return std::fwrite(state->buffer, 1, produced, file->file) == produced;
}

// Once the last byte is out, the stream must end there and its checksum must match.
bool VerifyEnd(OSFileEntry* file, CompressedStreamState* state) {
    z_stream& z = state->stream;
    const int fd = fileno(file->file);
    for (;;) {
        // The one-byte probe gives inflate room to show surplus data; in a well-formed stream only
        // the end marker and the checksum are left, and the byte stays unused.
        uint8_t extra;
        z.next_out = &extra;
        z.avail_out = 1;
        int result = inflate(&z, Z_NO_FLUSH);
        if (z.avail_out == 0) return false; // more bytes than the header says
        if (result == Z_STREAM_END) {
            state->status = kCS_Ended;
            return true;
        }
        // Z_BUF_ERROR only means that inflate could make no progress, which is normal when the
        // input has run out, so it is judged below.
        if (result != Z_OK && result != Z_BUF_ERROR) return false;
        if (z.avail_in == 0) {
            ssize_t n;
            do n = read(fd, state->buffer, kCompressedStreamBufferSize);
            while (n < 0 && errno == EINTR);
            if (n <= 0) return false;
            z.next_in = state->buffer;
            z.avail_in = static_cast<uInt>(n);
        } else if (result == Z_BUF_ERROR) {
            // There was both input and room for output, yet nothing moved; another round would
            // loop forever.
            return false;
        }
    }
}

} // namespace

// Read modes always look for the compressed format, with no flag needed. A 'w' mode without
// kOSFileCompress, an 'a' mode and a null mode go straight to OSFile_Open.
OSFileEntry* OSFile_OpenStream(const char* path, const char* mode, uint32_t flags) {
    if (mode != nullptr && mode[0] == 'w' && (flags & kOSFileCompress) != 0)
        return OpenForCompressing(path, mode, flags);
    if (mode != nullptr && mode[0] == 'r') return OpenForReading(path, mode, flags);
    return OSFile_Open(path, mode, flags);
}

bool OSFile_CloseStream(OSFileEntry* file) {
    if (file == nullptr) return false;
    CompressedStreamState* state = file->stream;
    if (state == nullptr) return OSFile_Close(file, 0);
    // The entry lets go of the state before anything is closed, since the state is freed here and
    // the entry must not keep a dangling pointer.
    file->stream = nullptr;
    if ((state->flags & kCSF_Reading) != 0) {
        CompressedStream_Free(state);
        return OSFile_Close(file, 0);
    }
    z_stream& z = state->stream;
    z.next_in = nullptr;
    z.avail_in = 0;
    bool ok = true;
    // Each round drains one staging buffer. deflate answers Z_OK while more output waits and
    // Z_STREAM_END once the checksum is out, so one call is not enough for a large remainder.
    for (int result = Z_OK; ok && result != Z_STREAM_END;) {
        z.next_out = state->buffer;
        z.avail_out = kCompressedStreamBufferSize;
        result = deflate(&z, Z_FINISH);
        ok = (result == Z_OK || result == Z_STREAM_END) && WriteProduced(file, state);
    }
    uint8_t size[8];
    StoreLe64(size, state->size);
    // Seeking to 4 skips the magic and overwrites the zero placeholder in bytes 4 to 11. This
    // comes after the last compressed byte, because the write position is not put back.
    ok = ok && fseeko(file->file, 4, SEEK_SET) == 0 &&
         std::fwrite(size, 1, sizeof size, file->file) == sizeof size;
    CompressedStream_Free(state);
    if (!ok) {
        tb::DebugPrintf("OSFile_CloseStream: finishing the compressed file '%s' failed; it is not written\n",
                        file->targetPath);
        OSFile_Abandon(file);
        return false;
    }
    return OSFile_Close(file, 0);
}

// Requires a state whose inflateInit2 or deflateInit succeeded, since it ends that zlib stream
// before freeing the block.
void CompressedStream_Free(CompressedStreamState* state) {
    if ((state->flags & kCSF_Reading) != 0)
        inflateEnd(state->zstream);
    else
        deflateEnd(state->zstream);
    FreeState(state);
}

// Decompresses straight into the caller's buffer. Input that inflate has not used stays in the
// staging buffer, with next_in and avail_in marking it, and the next call carries on from there.
uint64_t CompressedStream_Read(OSFileEntry* file, CompressedStreamState* state, void* buffer,
                               uint64_t count) {
    if ((state->flags & kCSF_Reading) == 0 || count == 0) return 0;
    // A failure sticks: zlib's state no longer matches the position, so reads are refused until
    // CompressedStream_Seek has started the stream over.
    if (state->status == kCS_Failed) {
        errno = EIO;
        return 0;
    }
    // The header's size bounds every read; past it there is nothing, whatever the stream holds.
    if (state->position > state->size || count > state->size - state->position) {
        // With size 100 and position 90, a request for 20 ends here while one for 10 goes on. The
        // position is compared first so that the subtraction cannot wrap.
        errno = 0;
        return 0;
    }
    z_stream& z = state->stream;
    const int fd = fileno(file->file);
    auto* out = static_cast<uint8_t*>(buffer);
    const uLong before = z.total_out;
    uint64_t left = count;
    bool ok = true;
    while (ok && left > 0) {
        const uint64_t chunk = left < kZlibChunk ? left : kZlibChunk;
        z.next_out = out + (count - left);
        z.avail_out = static_cast<uInt>(chunk);
        while (ok && z.avail_out > 0) {
            // The buffer is refilled only when it is used up; an earlier read would overwrite
            // input that inflate still needs.
            if (z.avail_in == 0) {
                ssize_t n;
                do n = read(fd, state->buffer, kCompressedStreamBufferSize);
                while (n < 0 && errno == EINTR);
                if (n <= 0) {
                    ok = false; // the file ends inside the stream
                    break;
                }
                z.next_in = state->buffer;
                z.avail_in = static_cast<uInt>(n);
            }
            int result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                state->status = kCS_Ended;
                // The stream may end only where the header says. With size 10 and position 4, the
                // end is accepted after exactly 6 bytes and is corruption after 5.
                ok = z.avail_out == 0 && z.total_out - before + (state->position) == state->size;
                break;
            }
            ok = result == Z_OK;
        }
        left -= chunk - z.avail_out;
        if (ok && z.avail_out != 0) ok = false;
    }
    const uint64_t start = state->position;
    state->position += z.total_out - before;
    // inflate can fill the output before it has looked at the checksum, so the read that delivers
    // the last byte checks the end too, and fails as a whole if that is wrong.
    if (ok && state->position == state->size && state->status != kCS_Ended) ok = VerifyEnd(file, state);
    if (!ok) {
        state->status = kCS_Failed;
        tb::DebugPrintf("OSFile_Read: the compressed file '%s' is corrupt or truncated at byte %llu\n",
                        file->targetPath, static_cast<unsigned long long>(state->position));
        // Nothing was handed over, so the position stays where the caller last saw it.
        state->position = start;
        errno = EIO;
        return 0;
    }
    return count;
}

uint64_t CompressedStream_Write(OSFileEntry* file, CompressedStreamState* state, const void* buffer,
                                uint64_t count) {
    if ((state->flags & kCSF_Reading) != 0) return 0;
    z_stream& z = state->stream;
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint64_t left = count;
    do {
        const uint64_t chunk = left < kZlibChunk ? left : kZlibChunk;
        z.next_in = const_cast<uint8_t*>(in + (count - left));
        z.avail_in = static_cast<uInt>(chunk);
        // A staging buffer filled to the brim may mean that more output is waiting, so deflate
        // runs again until it leaves room. That extra call may have nothing to do and answer
        // Z_BUF_ERROR, which is harmless; hence only Z_STREAM_ERROR is tested.
        do {
            z.next_out = state->buffer;
            z.avail_out = kCompressedStreamBufferSize;
            if (deflate(&z, Z_SYNC_FLUSH) == Z_STREAM_ERROR || !WriteProduced(file, state)) return 0;
        } while (z.avail_out == 0);
        left -= chunk;
    } while (left > 0);
    // The size grows only after all of `count` has been written; this total is what the close puts
    // into the header.
    state->size += count;
    state->position += count;
    return count;
}

bool CompressedStream_Seek(OSFileEntry* file, CompressedStreamState* state, int64_t offset, int32_t origin) {
    if ((state->flags & kCSF_Reading) == 0) return origin >= 0 && origin <= 2;
    int64_t target;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target = static_cast<int64_t>(state->position) + offset;
    else if (origin == 2)
        target = static_cast<int64_t>(state->size) + offset;
    else
        return false;
    if (target < 0) return false;
    // inflate only runs forward, so a target behind the position means starting again at byte 12.
    // From position 100 to 40, the stream is reset and 40 bytes are decompressed anew. A failed
    // stream takes the same way back.
    if (static_cast<uint64_t>(target) < state->position || state->status == kCS_Failed) {
        if (lseek(fileno(file->file), kCompressedHeaderSize, SEEK_SET) != kCompressedHeaderSize ||
            inflateReset(state->zstream) != Z_OK) {
            state->status = kCS_Failed;
            return false;
        }
        state->stream.next_in = nullptr;
        // The staged input belongs to the old file offset and would be fed to the fresh stream as
        // its beginning.
        state->stream.avail_in = 0;
        state->position = 0;
        state->status = kCS_Ok;
    }
    uint64_t distance = static_cast<uint64_t>(target) - state->position;
    while (distance > 0) {
        const uint64_t step = distance < kCompressedStreamBufferSize ? distance : kCompressedStreamBufferSize;
        // Skipping forward means decompressing into the scratch buffer. A target past the size
        // fails at the step that would cross it, and the position stays where the earlier steps
        // brought it.
        if (CompressedStream_Read(file, state, state->scratch, step) != step) return false;
        distance -= step;
    }
    return true;
}
