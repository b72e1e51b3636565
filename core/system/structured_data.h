// The structured-data writer classes of crash and assertion reports: a document of
// MessagePack records written through an abstract byte sink, and the sink that fills the
// crash writer's pre-allocated area. Everything here runs on a crash path: no allocation,
// no stdio, and no lock that a crashed thread could hold forever.
//
//   kdx::StructuredData::CrashWriterContext context;        // made once, at start-up
//   CrashWriterContext_Init(&context, area, sizeof(area));
//   {
//       kdx::StructuredData::StructuredWindowsData data(&context);  // header written
//       data.SetInt32("tb_pcdx_memglbl_LowMem", 0);
//   } // finished, then handed over to the crash writer
#pragma once

#include "core/text/guid.h"

#include <atomic>
#include <cstdint>

namespace kdx::StructuredData {

/// The crash writer's shared record over its data area. Owned by the crash writer; one
/// document writes into it at a time.
struct CrashWriterContext {
    std::atomic<uint32_t> owner; ///< thread id of the writer holding it, 0 when free
    uint32_t depth;              ///< nested holds by that thread
    void* writerThread;          ///< the crash-writer thread, null until one exists
    uint64_t capacity;           ///< bytes the area holds
    std::atomic<uint64_t> used;  ///< bytes written so far, published to the crash writer
    uint8_t* area;               ///< 16-byte aligned start of the area
    uint8_t* dataStart;          ///< where the bytes currently start
    /// The last hand-over: the data's address and length, and a count of hand-overs.
    std::atomic<const uint8_t*> handedData;
    std::atomic<uint64_t> handedLength;
    std::atomic<uint32_t> handOvers;
};

/// Sets the context up over `area` (its start is aligned up to 16 bytes, the capacity
/// shrinks to match). Before any writer uses it; not on a crash path.
void CrashWriterContext_Init(CrashWriterContext* context, void* area, uint64_t capacity);
/// Replaces the whole content with `length` bytes placed at the top of the area, as a writer's
/// hand-over leaves them; false (nothing changed) when they exceed the capacity or another
/// thread holds the context.
bool CrashWriterContext_Replace(CrashWriterContext* context, const void* bytes, uint64_t length);
/// Empties the context as a new writer does (nothing written, data at the start of the area);
/// false when another thread holds it.
bool CrashWriterContext_Reset(CrashWriterContext* context);

/// The abstract byte sink.
class DataWriter {
public:
    DataWriter() = default;
    DataWriter(const DataWriter&) = delete;
    DataWriter& operator=(const DataWriter&) = delete;
    /// Takes up to `length` bytes and returns how many it accepted.
    virtual uint64_t Write(const void* bytes, uint64_t length) = 0;
    virtual void Flush() = 0;
    virtual ~DataWriter() = default;
};

/// The sink over a CrashWriterContext. Holds the context from construction to destruction
/// (recursively for its own thread); when another thread holds it past a bounded wait, the
/// writer stays detached and accepts nothing, rather than blocking a crash forever.
class WindowsUserdataWriter final : public DataWriter {
public:
    explicit WindowsUserdataWriter(CrashWriterContext* context);
    /// Copies as much as fits after the bytes already written; 0 when full or detached.
    uint64_t Write(const void* bytes, uint64_t length) override;
    void Flush() override {}
    /// Moves the bytes to end at the top of the area (start 16-byte aligned), hands their
    /// address and length over to the crash writer and releases the context.
    ~WindowsUserdataWriter() override;

    bool Attached() const { return attached_; }

private:
    CrashWriterContext* context_;
    bool attached_;
};

/// The pair through which the MessagePack encoders write.
struct WriteHandler {
    void* user;
    uint64_t (*write)(void* user, const void* bytes, uint64_t length);
};

/// The standard write function: `user` is a DataWriter; returns its Write count.
uint64_t StructuredData_WriteHandler(void* user, const void* bytes, uint64_t length);

constexpr uint32_t kPassTimestampCount = 141;

/// The document base: flags and the writer that receives the encoded bytes. Each setter
/// appends one value record {0: 2, 2: key, 3: value} and, in immediate mode (the default),
/// flushes the writer. Texts may be null (written empty). No allocation: crash paths use it.
class StructuredData {
public:
    StructuredData(const StructuredData&) = delete;
    StructuredData& operator=(const StructuredData&) = delete;
    virtual ~StructuredData() = default;

    /// Writes the closing record once (later calls do nothing) and flushes the writer in
    /// immediate mode.
    void Finish();
    bool Finished() const { return finished_; }
    bool Immediate() const { return immediate_; }
    void SetImmediate(bool immediate) { immediate_ = immediate; }
    int32_t GuidByteOrder() const { return guidByteOrder_; }
    /// 1: GUIDs are written in RFC 4122 byte order; 0: as they lie in memory.
    void SetGuidByteOrder(int32_t order) { guidByteOrder_ = order; }
    DataWriter* Writer() const { return writer_; }
    /// A handler over this document's writer.
    WriteHandler Handler() const { return WriteHandler{writer_, &StructuredData_WriteHandler}; }

    // Value records. Numbers keep their full-width MessagePack type.
    void SetString(const char* key, const char* text);
    void SetStringArray(const char* key, const char* const* texts, uint32_t count);
    void SetInt32(const char* key, int32_t value);
    void SetUInt32(const char* key, uint32_t value);
    void SetUInt64(const char* key, uint64_t value);
    void SetInt64(const char* key, int64_t value);
    void SetInt16(const char* key, int16_t value);
    void SetUInt16(const char* key, uint16_t value);
    void SetSignedByte(const char* key, int8_t value);
    void SetByte(const char* key, uint8_t value);
    void SetFloat(const char* key, float value);
    void SetDouble(const char* key, double value);
    void SetBool(const char* key, bool value);
    void SetBinary(const char* key, const void* bytes, uint32_t length);
    /// A fixext 16 of extension type 0 holding the GUID's 16 bytes.
    void SetGuid(const char* key, const Guid& guid);
    void SetGuidArray(const char* key, const Guid* guids, uint32_t count);
    // Arrays whose elements each carry their own type byte.
    void SetInt8Array(const char* key, const int8_t* values, uint32_t count);
    void SetInt16Array(const char* key, const int16_t* values, uint32_t count);
    void SetInt32Array(const char* key, const int32_t* values, uint32_t count);
    void SetInt64Array(const char* key, const int64_t* values, uint32_t count);
    void SetUInt8Array(const char* key, const uint8_t* values, uint32_t count);
    void SetUInt16Array(const char* key, const uint16_t* values, uint32_t count);
    void SetUInt32Array(const char* key, const uint32_t* values, uint32_t count);
    void SetUInt64Array(const char* key, const uint64_t* values, uint32_t count);
    void SetFloatArray(const char* key, const float* values, uint32_t count);
    void SetDoubleArray(const char* key, const double* values, uint32_t count);
    /// A non-zero byte is true.
    void SetBoolArray(const char* key, const uint8_t* values, uint32_t count);
    /// "tb_assertion_failure" = true.
    void SetAssertionFailure();
    /// "tb_pass_timestamps" = the 141 values as an array 16 of uint 64.
    void SetPassTimestamps(const uint64_t (&timestamps)[kPassTimestampCount]);
    /// SetString under "QVRRelookSessionName".
    void SetRelookSessionName(const char* text);

protected:
    explicit StructuredData(DataWriter* writer) : writer_(writer) {}

private:
    void EndRecord();

    bool immediate_ = true;
    int32_t guidByteOrder_ = 0;
    DataWriter* writer_;
    bool finished_ = false;
};

/// A document over the crash writer's context, with its sink embedded. Construction takes
/// the context and writes the header record; destruction finishes the document and then
/// hands the data over. Build it on the stack of the reporting thread.
class StructuredWindowsData final : public StructuredData {
public:
    explicit StructuredWindowsData(CrashWriterContext* context);
    ~StructuredWindowsData() override;

private:
    WindowsUserdataWriter userdataWriter_;
};

} // namespace kdx::StructuredData

/// Writes a MessagePack string (fixstr, str 8, str 16 or str 32 header, then the bytes of
/// the NUL-terminated `text`) through the handler. Returns the sum of the counts the write
/// function returned, so a short sink shows as less than header + length.
int32_t StructuredData_WriteString(const kdx::StructuredData::WriteHandler& handler, const char* text);
