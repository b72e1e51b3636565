/*
 * Implements the byte streams over a window of memory and over a FILE. The memory streams move a
 * cursor towards a fixed end; the file streams keep a byte count beside the file's own position
 * and adjust it by what fwrite, fread or a seek achieved. A flag records whether a stream opened
 * its file itself, and only then does the stream close it.
 */
#include "core/system/byte_stream.h"

#include "core/system/file_info.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tb {
namespace {

void CopyName(char (&name)[kStreamNameSize], const char* text) {
    // Stopping at 127 characters leaves room for the terminator; a null text gives an empty name.
    size_t length = text != nullptr ? strnlen(text, kStreamNameSize - 1) : 0;
    if (length > 0) std::memcpy(name, text, length);
    name[length] = '\0';
}

// The bytes from `file`'s current position to its end; the position is left unchanged.
// 0 when the file cannot be positioned (a pipe, say).
uint64_t BytesToEnd(FILE* file) {
    off_t position = ftello(file);
    if (position < 0) return 0;
    if (fseeko(file, 0, SEEK_END) != 0) return 0;
    off_t end = ftello(file);
    // Measuring left the position at the end, where the next read would find nothing.
    fseeko(file, position, SEEK_SET);
    // A position beyond the end gives 0 here instead of a huge wrapped unsigned difference.
    return end > position ? static_cast<uint64_t>(end - position) : 0;
}

} // namespace

OutBuffer::~OutBuffer() = default;

uint64_t OutBuffer::PadToAlignment(uint64_t alignment) {
    static constexpr uint8_t kZeros[128] = {};
    const uint64_t position = GetSize();
    // Rounds up with a mask, which works only for powers of two: position 13 and alignment 8 give
    // (20 & ~7) - 13 = 3, and an aligned position gives 0.
    const uint64_t pad = ((position + alignment - 1) & ~(alignment - 1)) - position;
    uint64_t written = 0;
    // A pad of 200 is one chunk of 128 here and a rest of 72 below. A short write does not stop
    // the loop; the sum shows it.
    for (uint64_t chunk = 0; chunk < pad / sizeof(kZeros); ++chunk) written += Write(kZeros, sizeof(kZeros));
    if (pad % sizeof(kZeros) != 0) written += Write(kZeros, pad % sizeof(kZeros));
    return written;
}
InBuffer::~InBuffer() = default;

bool InBuffer::ReadExact(void* buffer, uint64_t length) {
    if (GetRemaining() < length) return false;
    return Read(buffer, length) == length;
}

// Memory output.

MemoryOutBuffer::MemoryOutBuffer(void* start, uint64_t length)
    : start_(static_cast<uint8_t*>(start)), cursor_(start_), end_(start_ + length) {}

uint64_t MemoryOutBuffer::GetSize() {
    return static_cast<uint64_t>(cursor_ - start_);
}

uint64_t MemoryOutBuffer::Write(const void* data, uint64_t length) {
    uint64_t n = std::min<uint64_t>(length, static_cast<uint64_t>(end_ - cursor_));
    // memcpy requires valid pointers even for zero bytes, so an empty window or a null source with
    // length 0 must not reach it.
    if (n != 0) {
        std::memcpy(cursor_, data, n);
        cursor_ += n;
    }
    return n;
}

void MemoryOutBuffer::Flush() {}

const char* MemoryOutBuffer::GetName() {
    return "memory";
}

void MemoryOutBuffer::Reset() {
    cursor_ = start_;
}

uint64_t MemoryOutBuffer::GetCapacity() const {
    return static_cast<uint64_t>(end_ - start_);
}

// Memory input.

MemoryInBuffer::MemoryInBuffer(const void* start, uint64_t length)
    : cursor_(static_cast<const uint8_t*>(start)), end_(cursor_ + length) {}

uint64_t MemoryInBuffer::GetRemaining() {
    return static_cast<uint64_t>(end_ - cursor_);
}

uint64_t MemoryInBuffer::Read(void* buffer, uint64_t length) {
    uint64_t n = std::min(length, GetRemaining());
    if (n != 0) {
        std::memcpy(buffer, cursor_, n);
        cursor_ += n;
    }
    return n;
}

void MemoryInBuffer::Skip(uint64_t length) {
    // Without the limit the cursor would pass end_, and GetRemaining would wrap to a huge count.
    cursor_ += std::min(length, GetRemaining());
}

const char* MemoryInBuffer::GetName() {
    return "memory";
}

// File output.

FileOutBuffer::FileOutBuffer() : file_(nullptr), count_(0), name_{}, ownsFile_(0) {}

FileOutBuffer::FileOutBuffer(FILE* file, const char* name) : file_(file), count_(0), name_{}, ownsFile_(0) {
    if (file_ == nullptr) return;
    CopyName(name_, name);
    // ftello answers -1 for a file without a position, such as a pipe; the count then starts at 0.
    off_t position = ftello(file_);
    count_ = position > 0 ? static_cast<uint64_t>(position) : 0;
}

FileOutBuffer::~FileOutBuffer() {
    if (ownsFile_ != 0 && file_ != nullptr) fclose(file_);
}

bool FileOutBuffer::Open(const char* path) {
    // A file handed to the constructor is not closed here; the stream just lets go of it.
    if (ownsFile_ != 0 && file_ != nullptr) fclose(file_);
    ownsFile_ = 0;
    file_ = fopen(path, "wb");
    if (file_ == nullptr) return false;
    CopyName(name_, path);
    ownsFile_ = 1;
    return true;
}

uint64_t FileOutBuffer::GetSize() {
    return count_;
}

uint64_t FileOutBuffer::Write(const void* data, uint64_t length) {
    if (file_ == nullptr) return 0;
    // With an element size of 1, the item count fwrite returns is a byte count.
    uint64_t written = fwrite(data, 1, length, file_);
    count_ += written;
    return written;
}

void FileOutBuffer::Flush() {
    if (file_ != nullptr) fflush(file_);
}

const char* FileOutBuffer::GetName() {
    return name_;
}

// File input.

FileInBuffer::FileInBuffer() : file_(nullptr), count_(0), name_{}, ownsFile_(0) {}

FileInBuffer::FileInBuffer(FILE* file, const char* name) : file_(file), count_(0), name_{}, ownsFile_(0) {
    if (file_ == nullptr) return;
    // A file that cannot be positioned measures 0, so this stream then reads nothing from it.
    count_ = BytesToEnd(file_);
    CopyName(name_, name);
}

FileInBuffer::~FileInBuffer() {
    if (ownsFile_ != 0 && file_ != nullptr) fclose(file_);
}

bool FileInBuffer::Open(const char* path) {
    if (ownsFile_ != 0 && file_ != nullptr) fclose(file_);
    ownsFile_ = 0;
    // Cleared before the open, so that after a failure GetRemaining does not report the previous
    // file's bytes.
    count_ = 0;
    const int fd = File_OpenRegular(path, O_RDONLY); // a pipe or device would never end
    file_ = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (file_ == nullptr) {
        // When fdopen fails the descriptor is still ours to close; once it succeeds, fclose closes
        // the descriptor too.
        if (fd >= 0) close(fd);
        return false;
    }
    count_ = BytesToEnd(file_);
    CopyName(name_, path);
    ownsFile_ = 1;
    return true;
}

uint64_t FileInBuffer::GetRemaining() {
    return count_;
}

uint64_t FileInBuffer::Read(void* buffer, uint64_t length) {
    if (file_ == nullptr) return 0;
    // Bytes appended after the stream measured the file are outside its window.
    uint64_t n = std::min(length, count_);
    if (n == 0) return 0;
    uint64_t read = fread(buffer, 1, n, file_);
    // Only what arrived is taken off, so after a short read the missing bytes still count as
    // remaining.
    count_ -= read;
    return read;
}

void FileInBuffer::Skip(uint64_t length) {
    if (length == 0 || file_ == nullptr) return;
    // fseeko accepts a target beyond the end of a file, so this limit is what keeps the stream
    // inside its window.
    uint64_t k = std::min(length, count_);
    // A failed seek leaves the count as it was, since nothing was skipped.
    if (fseeko(file_, static_cast<off_t>(k), SEEK_CUR) == 0) count_ -= k;
}

const char* FileInBuffer::GetName() {
    return name_;
}

} // namespace tb
