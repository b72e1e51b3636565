// Shared pieces of the streaming tests: a file double whose opens and reads finish when the
// test says, primitive records laid out as model data holds them, and a resources owner.
#pragma once

#include "render/streaming/prim_resources.h"
#include "render/streaming/streamed_lod_manager.h"
#include "tools/lod_pack_writer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lodtest {

/// A data file: opens succeed or fail, finishing at once or when `Finish` says; reads wait
/// until `Complete` fills them with the file's bytes (offset & 0xFF), fully or short.
class FakeFile final : public sysFileBase {
public:
    struct PendingRead {
        void* buffer;
        uint64_t offset;
        uint64_t count;
        int32_t slot;
        bool done = false;
        bool collected = false;
        uint64_t bytes = 0;
    };

    bool OpenPath(const char*, uint32_t, int32_t) override { return false; }
    bool Open(const char* name, uint32_t, uint32_t kind, int32_t) override {
        ++opens;
        lastName = name;
        lastKind = kind;
        if (refuseOpen) return false;
        opening = true;
        return true;
    }
    bool IsOpen() override { return opening || open; }
    bool PollOpen() override {
        if (opening && openFinishes) {
            opening = false;
            open = openSucceeds;
        }
        return !opening;
    }
    bool IsReady() override { return !opening && open; }
    void Close() override {
        if (open || opening) ++closes;
        open = false;
        opening = false;
    }
    uint64_t GetSize() override { return size; }
    int64_t Seek(int64_t, int32_t) override { return 0; }
    uint64_t ReadNext(void*, uint64_t, uint32_t, sysFileReadCallback, void*, uint32_t) override { return 0; }
    uint64_t ReadIntoSlot(void* buffer, uint64_t offset, uint64_t count, uint32_t, uint32_t,
                          int32_t slot) override {
        reads.push_back({buffer, offset, count, slot});
        return 0;
    }
    uint64_t Read(void*, uint64_t, uint64_t, uint32_t, uint64_t) override { return 0; }
    uint64_t ReadAt(void*, uint64_t, uint64_t, uint32_t, sysFileReadCallback, void*, uint32_t) override {
        return 0;
    }
    bool PollRead(int32_t slot, uint64_t* bytes) override {
        if (bytes != nullptr) *bytes = 0;
        for (PendingRead& read : reads) {
            if (read.slot != slot || read.collected) continue;
            if (!read.done) return false;
            read.collected = true;
            if (bytes != nullptr) *bytes = read.bytes;
            return true;
        }
        return true;
    }
    bool CancelReads(bool, bool) override { return true; }

    /// Finishes read `index` with `bytes` of it arriving (all of it when -1).
    void Complete(size_t index, int64_t bytes = -1) {
        PendingRead& read = reads[index];
        read.bytes = bytes < 0 ? read.count : static_cast<uint64_t>(bytes);
        auto* out = static_cast<uint8_t*>(read.buffer);
        for (uint64_t i = 0; i < read.bytes; ++i) out[i] = static_cast<uint8_t>((read.offset + i) & 0xFF);
        read.done = true;
    }
    void CompleteAll() {
        for (size_t i = 0; i < reads.size(); ++i)
            if (!reads[i].done) Complete(i);
    }
    size_t PendingReads() const {
        size_t pending = 0;
        for (const PendingRead& read : reads) pending += read.done ? 0 : 1;
        return pending;
    }

    uint64_t size = 1ull << 24;
    bool refuseOpen = false;
    bool openFinishes = true;
    bool openSucceeds = true;
    bool opening = false;
    bool open = false;
    int32_t opens = 0;
    int32_t closes = 0;
    std::string lastName;
    uint32_t lastKind = 0;
    std::vector<PendingRead> reads;
};

/// A primitive record followed by its attribute table and stream offset table, as model data
/// lays them out: positions (3 floats, stream 0) and, when `second`, colours (4 bytes, stream 2)
/// and a row value (1 float, stream 2) for semantic 11. Data: stream 0, then stream 2, then
/// the indices.
struct PrimitiveRecord {
    std::vector<uint8_t> bytes;

    renPrimitive* Get() { return reinterpret_cast<renPrimitive*>(bytes.data()); }
    uint64_t Size() const { return bytes.size(); }
};

inline PrimitiveRecord MakePrimitive(uint16_t index, uint64_t streamingId, uint32_t vertices,
                                     uint32_t indices, bool streamed, bool second = false) {
    PrimitiveRecord record;
    const uint32_t attributes = second ? 3 : 1;
    const uint32_t streams = second ? 2 : 1;
    record.bytes.assign(sizeof(renPrimitive) + 8 * attributes + 4 * streams, 0);
    renPrimitive* p = record.Get();
    p->vertexCount = vertices;
    p->indexCount = indices;
    p->indexSize = indices > 0 ? 2 : 0;
    p->streamingId = streamingId;
    p->index = index;
    p->flags = streamed ? kPrimStreamed : 0;
    p->streamCount = static_cast<uint8_t>(streams);
    p->attributeCount = static_cast<uint8_t>(attributes);
    p->attributeTableOffset = sizeof(renPrimitive);
    p->streamTableOffset = static_cast<uint32_t>(sizeof(renPrimitive) + 8 * attributes);
    uint64_t map = ~0ull;  // every field absent
    map &= ~(0xFull << 0); // semantic 0 <- attribute 0
    renVertexAttribute table[3] = {{1, 0, 3, 0, 0, {}}, {2, 8, 4, 0, 2, {}}, {3, 0, 1, 0, 2, {}}};
    if (second) {
        map = (map & ~(0xFull << 4 * 3)) | (1ull << 4 * 3);   // semantic 3 <- attribute 1
        map = (map & ~(0xFull << 4 * 11)) | (2ull << 4 * 11); // semantic 11 <- attribute 2
    }
    p->semanticMap = map;
    std::memcpy(record.bytes.data() + p->attributeTableOffset, table, 8 * attributes);
    const uint32_t stream0 = 0;
    const uint32_t stream2 = 12 * vertices;
    std::memcpy(record.bytes.data() + p->streamTableOffset, &stream0, 4);
    if (second) std::memcpy(record.bytes.data() + p->streamTableOffset + 4, &stream2, 4);
    p->indexOffset = second ? stream2 + 8 * vertices : stream2;
    return record;
}

/// Bytes of the data block MakePrimitive's record addresses.
inline uint64_t PrimitiveDataBytes(uint32_t vertices, uint32_t indices, bool second = false) {
    return 12ull * vertices + (second ? 8ull * vertices : 0) + 2ull * indices;
}

/// A render model's or static mesh's resources with no owner work of their own.
class TestResources final : public renPrimResources {
public:
    TestResources(int32_t primitives, uint32_t rows = 0, void* model = nullptr)
        : renPrimResources(primitives, 2, rows), model_(model) {}
    bool ResolveDependencies() override { return true; }
    bool Create() override { return true; }
    void Release(LodBindingTable*) override { ++releases; }
    void* GetModelParm() override { return model_; }
    int32_t releases = 0;

private:
    void* model_;
};

} // namespace lodtest
