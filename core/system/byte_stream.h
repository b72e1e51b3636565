// Byte streams: the interface for producing and consuming bytes without knowing where they go
// or come from, and its memory and file streams. Streams are plain objects, normally on the
// caller's stack for one document, owned by one thread at a time. They never throw: every
// operation answers a byte count, and a short count is the only sign of a full window, a
// missing file or an I/O error. An input stream never reads past its window.
//
//   tb::FileInBuffer in;
//   if (!in.Open(path)) return false;
//   std::vector<char> text(in.GetRemaining() + 1);
//   if (!in.ReadExact(text.data(), text.size() - 1)) return false;
#pragma once

#include <cstdint>
#include <cstdio>

namespace tb {

/// Where bytes go. Virtual operations in this order: destructor, GetSize, Write, Flush, GetName.
class OutBuffer {
public:
    virtual ~OutBuffer();
    /// Bytes written so far.
    virtual uint64_t GetSize() = 0;
    /// Writes up to `length` bytes; answers how many were written.
    virtual uint64_t Write(const void* data, uint64_t length) = 0;
    virtual void Flush() = 0;
    /// The destination's name, for messages.
    virtual const char* GetName() = 0;

    /// Writes zero bytes until GetSize() is a multiple of `alignment` (a power of two), in
    /// 128-byte chunks and then the rest; answers how many were written.
    uint64_t PadToAlignment(uint64_t alignment);
};

/// Where bytes come from. Virtual operations in this order: destructor, GetRemaining, Read,
/// Skip, GetName.
class InBuffer {
public:
    virtual ~InBuffer();
    /// Bytes that can still be read.
    virtual uint64_t GetRemaining() = 0;
    /// Reads up to `length` bytes, never more than remain; answers how many were read.
    virtual uint64_t Read(void* buffer, uint64_t length) = 0;
    /// Moves forward by up to `length` bytes, never past the end.
    virtual void Skip(uint64_t length) = 0;
    virtual const char* GetName() = 0;

    /// Reads exactly `length` bytes, or consumes nothing and answers false when fewer remain.
    /// False as well when the source fails part way (what was read is then consumed).
    [[nodiscard]] bool ReadExact(void* buffer, uint64_t length);
};

/// Writes into a caller's window of memory; never allocates, grows or frees it.
class MemoryOutBuffer final : public OutBuffer {
public:
    MemoryOutBuffer(void* start, uint64_t length);

    uint64_t GetSize() override;
    /// Copies what fits; a full window takes nothing more.
    uint64_t Write(const void* data, uint64_t length) override;
    void Flush() override;
    /// "memory".
    const char* GetName() override;

    /// Starts over at the window's start; the bytes are not cleared.
    void Reset();
    uint64_t GetCapacity() const;

private:
    uint8_t* start_;
    uint8_t* cursor_;
    uint8_t* end_;
};

/// Reads from a caller's window of memory.
class MemoryInBuffer final : public InBuffer {
public:
    MemoryInBuffer(const void* start, uint64_t length);

    uint64_t GetRemaining() override;
    uint64_t Read(void* buffer, uint64_t length) override;
    void Skip(uint64_t length) override;
    /// "memory".
    const char* GetName() override;

private:
    const uint8_t* cursor_;
    const uint8_t* end_;
};

constexpr int kStreamNameSize = 128; // names keep their first 127 characters

/// Writes to a run-time library FILE. Without a file every operation is harmless.
class FileOutBuffer final : public OutBuffer {
public:
    FileOutBuffer();
    /// Over a file the caller keeps (never closed here). The size starts at the file's
    /// current position; a null file leaves the stream without a file and with no name.
    FileOutBuffer(FILE* file, const char* name);
    /// Closes the file when the stream opened it.
    ~FileOutBuffer() override;
    FileOutBuffer(const FileOutBuffer&) = delete;
    FileOutBuffer& operator=(const FileOutBuffer&) = delete;

    /// Creates or truncates `path` ("wb"). False leaves the stream without a file. A file
    /// this stream opened before is closed first.
    bool Open(const char* path);

    uint64_t GetSize() override;
    uint64_t Write(const void* data, uint64_t length) override;
    void Flush() override;
    const char* GetName() override;

private:
    FILE* file_;
    uint64_t count_; // bytes written, from the position at construction
    char name_[kStreamNameSize];
    uint8_t ownsFile_;
};

/// Reads from a run-time library FILE, within the bytes that lay between the position at
/// construction (or the start, after Open) and the end of the file at that time.
class FileInBuffer final : public InBuffer {
public:
    FileInBuffer();
    /// Over a file the caller keeps (never closed here), from its current position, which is
    /// left where it was.
    FileInBuffer(FILE* file, const char* name);
    ~FileInBuffer() override;
    FileInBuffer(const FileInBuffer&) = delete;
    FileInBuffer& operator=(const FileInBuffer&) = delete;

    /// Opens `path` for reading ("rb"). False leaves the stream without a file.
    bool Open(const char* path);

    uint64_t GetRemaining() override;
    uint64_t Read(void* buffer, uint64_t length) override;
    void Skip(uint64_t length) override;
    const char* GetName() override;

private:
    FILE* file_;
    uint64_t count_; // bytes left to read
    char name_[kStreamNameSize];
    uint8_t ownsFile_;
};

} // namespace tb
