// Waypoint parameter records: which kinds make one, in-place and copied graphs that read the
// same, names, the source-mesh key, the layers' alignment move once per loaded image, curves'
// arrays, and the release of everything a record owns.
#include "nav/wyp_client_parm.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "framework/schema/schema.h"
#include "gameobjects/tests/go_test_support.h"
#include "nav/tests/wyp_test_records.h"
#include "nav/wyp_server.h"
#include "resources/wad_chunk.h"
#include "testsupport/log_capture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using tools::ByteVector;

// A record in a heap block, as the loader hands a large payload over.
struct HeapRecord {
    // The bytes are copied, so the alignment move in one test can rewrite this block without
    // touching the ByteVector it came from.
    explicit HeapRecord(const ByteVector& bytes) : size(uint32_t(bytes.size())) {
        // The 256 alignment carries meaning: the tests check layer payloads by absolute address
        // modulo 16, which offsets inside the record can satisfy only if the block itself starts
        // on such a boundary.
        data = static_cast<uint8_t*>(Mem_Alloc(size, 256));
        std::memcpy(data, bytes.data(), size);
    }
    ~HeapRecord() {
        // Exactly one side may free the block. Once a parm keeps the record in place, the test
        // sets takenOver and the free is left to the release of that parm; in the copied and
        // refused cases it happens here.
        if (!takenOver) Mem_Free(data);
    }
    const svrClientType* Record() const { return reinterpret_cast<const svrClientType*>(data); }
    uint8_t* data;
    uint32_t size;
    bool takenOver = false;
};

// The last guid word is a parameter because the source-mesh key is derived from it, and one test
// needs a value that overflows.
WadChunkHeader Entry(const char* name, uint32_t length, uint16_t flags = 0, uint32_t lastGuidWord = 0x77) {
    WadChunkHeader header{};
    header.type = kWadChunkClientParm;
    header.length = length;
    header.flags = flags;
    header.guid[0] = 0x5D3A0007;
    header.guid[1] = 0x4000;
    header.guid[2] = 0x80000000;
    header.guid[3] = lastGuidWord;
    // Copying one byte less than the field holds leaves the final zero from the initialiser in
    // place, so even an overlong name stays terminated.
    std::strncpy(header.name, name, sizeof header.name - 1);
    return header;
}

class WaypointParmTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        dc::InstallSchema();
        // The type word has to be set before the context is built from this parm on the next line.
        contextParm_.typeWord = kWypServerId | kSvrContextBit;
        context_ = std::make_unique<wypServerContext>(&contextParm_);
    }
    void TearDown() override {
        // The context goes first, so the live counts below are read when nothing should be holding
        // a record any more, and before the base fixture is torn down.
        context_.reset();
        for (uint8_t kind = 0; kind < kWypClientKinds; ++kind)
            EXPECT_EQ(wypClientParm_LiveCount(kind), 0) << "kind " << int(kind) << " left a record";
        GameObjectTest::TearDown();
    }
    // The entry is passed by pointer because creation writes to it: kWypEntryReferenced in its
    // flags tells the caller whether the block was taken over. Release wants the same entry again.
    svrClientParm* Make(WadChunkHeader* entry, const HeapRecord& record) {
        return context_->CreateClientParm(entry, record.Record());
    }

    // Declared ahead of context_, which is given its address, so that member destruction in
    // reverse order also ends the context before the parm.
    svrMultiClientParm contextParm_{};
    std::unique_ptr<wypServerContext> context_;
};

// A kind that makes no record is not an error: the four null results here must leave parmsRefused
// at 0, unlike a damaged record, which raises it.
TEST_F(WaypointParmTest, EachKindMakesItsRecordOrNone) {
    struct Case {
        const char* what;
        ByteVector record;
        bool made;
    };
    ByteVector curveWithoutPoints = tools::WaypointCurveRecordBytes(wyptest::Curve(0, 0));
    // The low 16 bits of the first word hold the server id and the kind starts at bit 16. Three
    // words give the 12 bytes of a bare header.
    ByteVector headerOnly6 = tools::Bytes32({kWypServerId | 6u << 16, 0, 0});
    ByteVector headerOnly7 = tools::Bytes32({kWypServerId | 7u << 16, 0, 0});
    ByteVector pointOfInterest = tools::Bytes32({kWypServerId | 5u << 16, 0, 0, 0});
    ByteVector unknown = tools::Bytes32({kWypServerId | 8u << 16, 0, 0, 0});
    // Borrows the layout of an obstacle record with nothing in it; only the first word is then
    // overwritten to change the kind.
    ByteVector path = tools::WaypointObstacleRecordBytes(0, 0);
    tools::Set32(&path, 0, kWypServerId | 3u << 16); // a data-component record of kind 3
    const Case cases[] = {
        {"graph", tools::WaypointGraphRecordBytes(wyptest::TwoColumnGraph()), true},
        {"curve", tools::WaypointCurveRecordBytes(wyptest::Curve(2, 1)), true},
        {"curve of no points", curveWithoutPoints, true},
        {"obstacle", tools::WaypointObstacleRecordBytes(2, 8), true},
        {"traverse path record", path, true},
        {"point of interest", pointOfInterest, false},
        {"source meshes", tools::WaypointSourceMeshRecordBytes(wyptest::SourceMeshes(2)), true},
        {"source meshes, header only (12 bytes)", headerOnly6, false},
        {"raw blob", tools::WaypointRawBlobRecordBytes({wyptest::Merged(2, 2)}), true},
        {"raw blob, header only (12 bytes)", headerOnly7, false},
        {"kind 8", unknown, false},
    };
    for (const Case& c : cases) {
        HeapRecord record(c.record);
        WadChunkHeader entry = Entry("WYP_Case", record.size);
        svrClientParm* parm = Make(&entry, record);
        EXPECT_EQ(parm != nullptr, c.made) << c.what;
        // Null is the expected result for some cases, so the loop moves on before the parm is read
        // or released.
        if (parm == nullptr) continue;
        EXPECT_EQ(parm->ServerId(), kWypServerId) << c.what;
        // The expected kind is taken from the record itself: a first word of server id plus 3u <<
        // 16 shifts down to 3.
        EXPECT_EQ(parm->Kind(), LoadLe32(record.data) >> 16) << c.what;
        context_->ReleaseClientParm(&entry, parm);
    }
    EXPECT_EQ(context_->parmsRefused, 0);
}

// Both records start from identical bytes and differ only in the in-place flag of their entries,
// so any difference in what is read comes from the placing.
TEST_F(WaypointParmTest, InPlaceAndCopiedGraphsReadTheSameAndTheCopyIsOneBlock) {
    const ByteVector bytes = tools::WaypointGraphRecordBytes(wyptest::TwoColumnGraph());
    HeapRecord placed(bytes), copied(bytes);
    WadChunkHeader inPlaceEntry = Entry("NAV_Graph", placed.size, kWypEntryUsableInPlace);
    WadChunkHeader copyEntry = Entry("NAV_Graph", copied.size);
    auto* a = static_cast<wypGraphClientParm*>(Make(&inPlaceEntry, placed));
    auto* b = static_cast<wypGraphClientParm*>(Make(&copyEntry, copied));
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // Ownership is read from the entry after creation. If the flag is set and takenOver stayed
    // false, both the parm's release and the HeapRecord would free the block.
    placed.takenOver = (inPlaceEntry.flags & kWypEntryReferenced) != 0;
    EXPECT_TRUE(placed.takenOver) << "0x2000 in, 0x4000 set";
    EXPECT_EQ(copyEntry.flags & kWypEntryReferenced, 0);
    EXPECT_EQ(a->record, placed.data);
    // In place, the 96 bytes ahead of the header stay in the block; the copy drops them, which is
    // why its record and header pointers coincide.
    EXPECT_EQ(a->header, placed.data + 96);
    EXPECT_EQ(b->record, b->header) << "the copy starts at the header (the package block is 256-aligned)";
    for (const wypGraphClientParm* p : {a, b}) {
        EXPECT_EQ(p->layers, p->header + 124);
        EXPECT_EQ(p->tiles, p->layers + p->layerBytes);
        EXPECT_EQ(p->columns, 2u);
    }
    // The sizes are asserted first because the comparison below reads a->tileBytes bytes from both
    // records.
    ASSERT_EQ(a->layerBytes, b->layerBytes);
    ASSERT_EQ(a->tileBytes, b->tileBytes);
    EXPECT_EQ(std::memcmp(a->tiles, b->tiles, a->tileBytes), 0);
    // Each layer's grids, wherever the move put them, hold the same bytes.
    for (uint32_t c = 0; c < 2; ++c) {
        // The layer area opens with one 32-bit offset per column, counted from the start of the
        // area. Column 1 reads the word at byte 4 and adds it to layers.
        const uint8_t* ca = a->layers + LoadLe32(a->layers + c * 4);
        const uint8_t* cb = b->layers + LoadLe32(b->layers + c * 4);
        for (uint32_t l = 0; l < LoadLe32(ca); ++l) {
            // A column starts with its layer count, followed by the layer offsets. These too count
            // from layers, not from the column: layer 1 is found through the word at ca + 8.
            const uint8_t* la = a->layers + LoadLe32(ca + 4 + l * 4);
            const uint8_t* lb = b->layers + LoadLe32(cb + 4 + l * 4);
            // The word 64 bytes into a layer is the length of its grids, which bounds the
            // comparison. Each side locates its payload separately, since the padding ahead of it
            // may differ.
            const uint32_t grids = LoadLe32(la + 64);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(wypLayer_Payload(la)) % 16, 0u);
            EXPECT_EQ(std::memcmp(wypLayer_Payload(la), wypLayer_Payload(lb), grids), 0) << c << "/" << l;
            EXPECT_EQ(wypLayer_Payload(la)[0], 0x40) << "the first grid byte";
        }
    }
    EXPECT_FALSE(a->Dynamic());
    context_->ReleaseClientParm(&inPlaceEntry, a);
    context_->ReleaseClientParm(&copyEntry, b);
}

TEST_F(WaypointParmTest, TheAlignmentMoveRunsOncePerLoadedImage) {
    const ByteVector bytes = tools::WaypointGraphRecordBytes(wyptest::TwoColumnGraph());
    HeapRecord image(bytes);
    WadChunkHeader first = Entry("NAV_Graph", image.size, kWypEntryUsableInPlace);
    auto* inPlace = static_cast<wypGraphClientParm*>(Make(&first, image));
    ASSERT_NE(inPlace, nullptr);
    image.takenOver = true;
    // The snapshot is taken after the first creation, so it holds the image as the move left it.
    const std::vector<uint8_t> moved(image.data, image.data + image.size);
    // Without this check the later comparison would prove little, because an image that never
    // moved would also count as untouched.
    EXPECT_NE(std::memcmp(moved.data(), bytes.data(), bytes.size()), 0) << "the grids moved";
    // A second record over the same image: the block is taken, so it copies what is there,
    // which is aligned already, and moves nothing again.
    WadChunkHeader second = first;
    // The second entry was copied after the first creation, so it already carries the referenced
    // flag next to the in-place one.
    auto* again = static_cast<wypGraphClientParm*>(Make(&second, image));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->inPlace, 0);
    EXPECT_EQ(std::memcmp(image.data, moved.data(), moved.size()), 0) << "the image is untouched";
    // The comparison skips the first 96 bytes of the image because the copy begins at the header.
    EXPECT_EQ(std::memcmp(again->header, image.data + 96, image.size - 96), 0)
        << "the copy is the aligned image";
    context_->ReleaseClientParm(&second, again);
    context_->ReleaseClientParm(&first, inPlace);
}

TEST_F(WaypointParmTest, NamesKeyCurveArraysAndSourceMeshesWithoutData) {
    struct NameCase {
        const char* entry;
        const char* name;
    };
    const NameCase names[] = {
        {"CRV_Path", "Path"}, {"Path", "Path"}, {"A_B_C", "B_C"}, {"_Lead", "Lead"}, {"", ""}};
    const ByteVector curveBytes = tools::WaypointCurveRecordBytes(wyptest::Curve(3, 2));
    // Everything up to and including the first underscore is dropped, so "A_B_C" keeps "B_C", and
    // a name without an underscore is kept whole.
    for (const NameCase& c : names) {
        HeapRecord record(curveBytes);
        WadChunkHeader entry = Entry(c.entry, record.size);
        auto* parm = static_cast<wypCurveClientParm*>(Make(&entry, record));
        ASSERT_NE(parm, nullptr) << c.entry;
        EXPECT_STREQ(parm->name, c.name) << c.entry;
        EXPECT_EQ(parm->typeWord, (kWypServerId | 1u << 16) | kSvrDataComponentBit);
        EXPECT_EQ(parm->animChannelFirst, 0xFFFF);
        // The radius profile (C1) in the second slot, the second profile (C2) in the first.
        const wypCurveHeader* curve = parm->curve;
        EXPECT_EQ(curve->radiusCount, 3);
        EXPECT_EQ(curve->secondCount, 2);
        ASSERT_TRUE(curve->radiusPoints != nullptr && curve->secondPoints != nullptr);
        // Points are pairs of floats: the y of point 2 is at 2 * 2 + 1 = 5, and the x of point 1
        // in the other array at 1 * 2 = 2.
        EXPECT_FLOAT_EQ(curve->radiusPoints[5], 3.0f) << "point 2's y";
        EXPECT_FLOAT_EQ(curve->secondPoints[2], 2.0f) << "point 1's x";
        // The hash comes from the record and not from the entry: it is the same for each entry
        // name in the table.
        EXPECT_EQ(curve->nameHash, tools::NameHash64("CRV_Path"));
        // An array pointing into the record's block would dangle, since HeapRecord frees that
        // block at the end of each pass.
        EXPECT_NE(static_cast<const void*>(curve->radiusPoints), record.data + 128) << "always copied";
        context_->ReleaseClientParm(&entry, parm);
    }
    {
        HeapRecord record(tools::WaypointCurveRecordBytes(wyptest::Curve(0, 0)));
        WadChunkHeader entry = Entry("CRV_Empty", record.size, kWypEntryUsableInPlace);
        auto* parm = static_cast<wypCurveClientParm*>(Make(&entry, record));
        ASSERT_NE(parm, nullptr);
        // A count of zero leaves the pointer null, so code walking a profile has to go by the
        // count.
        EXPECT_EQ(parm->curve->radiusPoints, nullptr);
        EXPECT_EQ(parm->curve->secondPoints, nullptr);
        EXPECT_EQ(entry.flags & kWypEntryReferenced, 0) << "curves never stay in place";
        context_->ReleaseClientParm(&entry, parm);
    }

    // The source-mesh key: 0x100 more in the last word, with no carry into the third.
    const Guid graph{1, 2, 3, 0xFFFFFF80u};
    // The addition wraps within 32 bits: 0xFFFFFF80 + 0x100 leaves 0x80, and with index 2 the
    // added 0x200 leaves 0x180.
    const Guid key = wypGraphCompanionKey(graph, 1);
    EXPECT_EQ(key.w3, 0x80u);
    EXPECT_EQ(key.w2, 3u);
    EXPECT_EQ(wypGraphCompanionKey(graph, 2).w3, 0x180u);
    HeapRecord record(tools::WaypointGraphRecordBytes(wyptest::TwoColumnGraph()));
    // The same overflowing last word goes in through the entry, to show that creation derives the
    // key from the entry's guid by the same rule.
    WadChunkHeader entry = Entry("NAV_Graph", record.size, 0, 0xFFFFFF80u);
    auto* parm = static_cast<wypGraphClientParm*>(Make(&entry, record));
    ASSERT_NE(parm, nullptr);
    EXPECT_EQ(parm->sourceMeshKey, (Guid{0x5D3A0007, 0x4000, 0x80000000, 0x80}));
    context_->ReleaseClientParm(&entry, parm);

    // Source meshes without data: no data pointer, nothing taken over.
    ByteVector noData = tools::WaypointSourceMeshRecordBytes({});
    HeapRecord empty(noData);
    WadChunkHeader meshEntry = Entry("NAV_Graph_Source", empty.size, kWypEntryUsableInPlace);
    auto* mesh = static_cast<wypSourceMeshClientParm*>(Make(&meshEntry, empty));
    ASSERT_NE(mesh, nullptr);
    // A complete record with no meshes still makes a parm, whereas the bare 12-byte header in the
    // kinds test makes none.
    EXPECT_EQ(mesh->present, 0);
    EXPECT_EQ(mesh->data, nullptr);
    EXPECT_EQ(meshEntry.flags & kWypEntryReferenced, 0);
    context_->ReleaseClientParm(&meshEntry, mesh);
}

TEST_F(WaypointParmTest, ARefusedRecordGetsNoParmAndOneLineNamingIt) {
    // The capture has to exist before the record is created, or the refusal line would be missed.
    testsupport::LogCapture log;
    tools::WaypointGraphDesc graph = wyptest::TwoColumnGraph();
    // One byte under the minimum of 119, so the smallest possible shortfall is enough for a
    // refusal.
    graph.columns[0].layers[0].storedSize = 118;
    HeapRecord record(tools::WaypointGraphRecordBytes(graph));
    WadChunkHeader entry = Entry("NAV_Broken", record.size, kWypEntryUsableInPlace);
    EXPECT_EQ(Make(&entry, record), nullptr);
    // The entry offered the block in place, yet a refusal leaves ownership with the HeapRecord,
    // whose destructor frees it.
    EXPECT_EQ(entry.flags & kWypEntryReferenced, 0) << "nothing taken";
    EXPECT_EQ(context_->parmsRefused, 1);
    EXPECT_EQ(log.Count("waypoints: package '(none)': record 'NAV_Broken' (graph) refused: a layer record is "
                        "shorter than 119 bytes"),
              1);
}

} // namespace
