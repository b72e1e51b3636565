/*
 * Tests waypoint records by walking their stored offsets and counts, returning the text of the
 * first mismatch or null. Each step proves that a word lies inside its blob before reading it,
 * then uses that word to bound the next read, so the order of the tests matters. The graph check
 * cuts its record into a layer blob and a tile blob and hands both the same column count. The
 * layer test is shared by the layer blob and by the merged tiles of a raw blob. Nothing is kept
 * between calls.
 */
#include "nav/wyp_record_check.h"

#include "core/system/byte_order.h"
#include "nav/wyp_client_parm.h"

namespace {

// Both magics are compared as little-endian words, so the bytes of this one lie in the record as
// 52 4C 54 44, the reverse of the quoted text.
constexpr uint32_t kLayerMagic = 0x44544c52; // "DTLR"
constexpr uint32_t kTileMagic = 0x444E4156;  // "DNAV"
// Offsets inside a stored layer (after its size word).
constexpr uint32_t kLayerWidth = 48;
constexpr uint32_t kLayerColumn = 56;
constexpr uint32_t kLayerCompressed = 60;
constexpr uint32_t kLayerGrid = 64;

// Whether [at, at + bytes) lies inside a blob of `size` bytes.
bool Inside(uint64_t at, uint64_t bytes, uint32_t size) {
    // Testing the start first keeps size - at from wrapping, and no sum is formed that could
    // overflow. With size 100, 4 bytes at 96 pass, 4 bytes at 97 fail, and 0 bytes at 100 pass.
    return at <= size && bytes <= size - at;
}

// Does no bounds test of its own: call it only after Inside or a minimum-size test has covered the
// four bytes.
uint32_t U32(const uint8_t* p, uint64_t at) {
    return LoadLe32(p + at);
}

// For counts stored signed. Callers must reject a negative value before widening it to 64 bits,
// where it would become a huge offset.
int32_t I32(const uint8_t* p, uint64_t at) {
    return static_cast<int32_t>(LoadLe32(p + at));
}

} // namespace

const char* wypCheck_Layer(const uint8_t* layer, uint32_t size, int64_t column) {
    // Must stay first: it makes the fixed fields below readable and keeps the later subtraction of
    // the minimum size from wrapping. A layer of 150 bytes may claim at most 31 bytes of
    // compressed grids.
    if (size < kWypLayerMinSize) return "a layer record is shorter than 119 bytes";
    if (U32(layer, 0) != kLayerMagic) return "a layer record does not begin with \"DTLR\"";
    if (U32(layer, 4) != 1) return "a layer record is not of version 1";
    const uint32_t width = layer[kLayerWidth], height = layer[kLayerWidth + 1];
    const uint32_t minX = layer[kLayerWidth + 2], maxX = layer[kLayerWidth + 3];
    const uint32_t minY = layer[kLayerWidth + 4], maxY = layer[kLayerWidth + 5];
    // Bounds are inclusive cell indices, so a width of 48 allows a maxX of at most 47, and minX
    // may equal maxX.
    if (width == 0 || height == 0 || minX > maxX || maxX >= width || minY > maxY || maxY >= height)
        return "a layer's size and bounds do not agree";
    // A negative column skips the test. The parameter is 64 bits wide so that every 32-bit column
    // number stays non-negative.
    if (column >= 0 && U32(layer, kLayerColumn) != static_cast<uint64_t>(column))
        return "a layer names another column than the one that lists it";
    // The grids and the 15 bytes the alignment move may take lie inside the record.
    if (U32(layer, kLayerCompressed) > size - kWypLayerMinSize)
        return "a layer's compressed grids pass its end";
    // A layer of 48 x 48 must state 6912. Width and height are single bytes, so the product cannot
    // overflow.
    if (U32(layer, kLayerGrid) != 3u * width * height) return "a layer's grid size is not 3 x width x height";
    return nullptr;
}

const char* wypCheck_LayerBlob(const uint8_t* blob, uint32_t size, uint32_t columns) {
    // The product is taken in 64 bits; in 32 bits a count of 0x40000001 would wrap to 4 and pass.
    if (!Inside(0, uint64_t{columns} * 4, size))
        return "the layer blob holds fewer column offsets than columns";
    // Column tables and layer records follow each other without overlap, as they are written:
    // the alignment move runs once on each record and rewrites nothing another part reads.
    uint64_t end = uint64_t{columns} * 4;
    // The variable end only moves forward. With 2 columns the table ends at 8; a column at 8 with
    // one layer moves end to 16, and a 119-byte layer at 16 moves it to 139, so the next column
    // must start at 139 or later. Gaps are accepted.
    for (uint32_t c = 0; c < columns; ++c) {
        const uint32_t at = U32(blob, uint64_t{c} * 4);
        if (at < uint64_t{columns} * 4 || !Inside(at, 4, size))
            return "a column of the layer blob lies outside it";
        // A column's table inside an earlier layer would be rewritten by that layer's move.
        if (at < end) return "a column of the layer blob lies over another column or layer";
        // A column without layers still needs its own count word holding 0, since an offset of 0
        // would point into the column table and is refused above.
        const uint32_t count = U32(blob, at);
        if (count > kWypMaxLayers) return "a column of the layer blob holds more than 16 layers";
        if (!Inside(uint64_t{at} + 4, uint64_t{count} * 4, size))
            return "a column's layer offsets pass the blob";
        end = uint64_t{at} + 4 + uint64_t{count} * 4;
        for (uint32_t l = 0; l < count; ++l) {
            const uint32_t record = U32(blob, uint64_t{at} + 4 + uint64_t{l} * 4);
            if (record < end || !Inside(record, 4, size))
                return "a layer record lies outside the blob or over another";
            const uint32_t stored = U32(blob, record);
            if (!Inside(uint64_t{record} + 4, stored, size)) return "a layer record passes the blob's end";
            if (const char* why = wypCheck_Layer(blob + record + 4, stored, c)) return why;
            end = uint64_t{record} + 4 + stored;
        }
    }
    return nullptr;
}

const char* wypCheck_TileBlob(const uint8_t* blob, uint32_t size, uint32_t columns) {
    if (!Inside(0, uint64_t{columns} * 4, size))
        return "the tile blob holds fewer column offsets than columns";
    for (uint32_t c = 0; c < columns; ++c) {
        const uint32_t at = U32(blob, uint64_t{c} * 4);
        if (at < uint64_t{columns} * 4 || !Inside(at, 4, size))
            return "a column of the tile blob lies outside it";
        const uint32_t count = U32(blob, at);
        if (count > kWypMaxLayers) return "a column of the tile blob holds more than 16 tiles";
        if (!Inside(uint64_t{at} + 4, uint64_t{count} * 4, size))
            return "a column's tile offsets pass the blob";
        for (uint32_t t = 0; t < count; ++t) {
            const uint32_t tile = U32(blob, uint64_t{at} + 4 + uint64_t{t} * 4);
            // Slots keep their position, so an empty one is skipped rather than ending the list.
            if (tile == 0) continue; // no tile for this layer
            if (!Inside(tile, 4, size)) return "a tile lies outside the tile blob";
            const uint32_t bytes = U32(blob, tile);
            // At least 4 bytes are required so that the magic can be read next. A size of 0 is
            // refused; absence is told by the offset alone.
            if (bytes < 4 || !Inside(uint64_t{tile} + 4, bytes, size))
                return "a tile passes the tile blob's end";
            if (U32(blob, uint64_t{tile} + 4) != kTileMagic) return "a tile does not begin with \"DNAV\"";
        }
    }
    return nullptr;
}

const char* wypCheck_GraphRecord(const uint8_t* record, uint32_t size) {
    constexpr uint32_t kBlobs = kWypGraphHeaderOffset + kWypGraphHeaderBytes;
    if (size < kBlobs) return "the graph record is shorter than its navigation header";
    const uint8_t* header = record + kWypGraphHeaderOffset;
    const uint32_t layerBytes = U32(header, kWypHeaderLayerBytes);
    const uint32_t tileBytes = U32(header, kWypHeaderTileBytes);
    // The two sizes are added in 64 bits. Once the sum fits, both blobs can be passed on as
    // separate ranges; the tile blob starts right where the layer blob ends, without padding.
    if (!Inside(kBlobs, uint64_t{layerBytes} + tileBytes, size))
        return "the graph's blobs pass the record's end";
    const uint32_t columns = U32(header, kWypHeaderColumns);
    if (const char* why = wypCheck_LayerBlob(record + kBlobs, layerBytes, columns)) return why;
    return wypCheck_TileBlob(record + kBlobs + layerBytes, tileBytes, columns);
}

const char* wypCheck_CurveRecord(const uint8_t* record, uint32_t size) {
    if (size < kWypCurvePointsOffset) return "the curve record is shorter than its header";
    // Two 16-bit counts share one run of 8-byte points: 10 and 5 need 120 bytes after the header.
    const uint64_t points = uint64_t{LoadLe16(record + 112)} + LoadLe16(record + 114);
    if (!Inside(kWypCurvePointsOffset, points * 8, size)) return "the curve's points pass the record's end";
    return nullptr;
}

const char* wypCheck_SourceMeshRecord(const uint8_t* record, uint32_t size) {
    if (size < kWypSourceMeshDataOffset) return "the source-mesh record is shorter than its head";
    // Zero here means the record carries no data, and the size word is then not looked at.
    if (I32(record, 88) == 0) return nullptr;
    const int32_t bytes = I32(record, 92);
    if (bytes < 0 || !Inside(kWypSourceMeshDataOffset, uint32_t(bytes), size))
        return "the source-mesh data passes the record's end";
    return nullptr;
}

const char* wypCheck_SourceMeshData(const uint8_t* data, uint32_t size, uint32_t columns) {
    if (!Inside(0, uint64_t{columns} * 4, size))
        return "the source meshes hold fewer column offsets than columns";
    // The column table ends where the first column begins: a table of another count shows.
    uint64_t first = size;
    // Takes the smallest offset, so columns may be stored in any order. For 3 columns it must be
    // 12; data written for 4 columns starts at 16 and is refused.
    for (uint32_t c = 0; c < columns; ++c) {
        const uint32_t at = U32(data, uint64_t{c} * 4);
        if (at < first) first = at;
    }
    if (columns > 0 && first != uint64_t{columns} * 4)
        return "the source meshes' column table is not of the graph's column count";
    for (uint32_t c = 0; c < columns; ++c) {
        const uint32_t at = U32(data, uint64_t{c} * 4);
        if (!Inside(at, 16, size)) return "a source-mesh column lies outside the data";
        const uint32_t meshes = U32(data, uint64_t{at} + 12);
        if (!Inside(uint64_t{at} + 16, uint64_t{meshes} * 4, size))
            return "a column's mesh offsets pass the data";
        for (uint32_t m = 0; m < meshes; ++m) {
            // Mesh offsets count from the start of the data, not from their column.
            const uint64_t mesh = U32(data, uint64_t{at} + 16 + uint64_t{m} * 4);
            if (!Inside(mesh, 36, size)) return "a source mesh lies outside the data";
            const int32_t floats = I32(data, mesh + 32);
            if (floats < 0 || floats % 3 != 0) return "a source mesh's vertex count is not 3 floats a vertex";
            // The vertex count is in floats: 12 floats are 4 vertices, which puts the index count
            // 84 bytes after the mesh's start.
            const uint64_t indexAt = mesh + 36 + uint64_t(floats) * 4;
            if (!Inside(indexAt, 4, size)) return "a source mesh's vertices pass the data's end";
            const int32_t indices = I32(data, indexAt);
            if (indices < 0 || indices % 3 != 0) return "a source mesh's index count is not 3 a triangle";
            if (!Inside(indexAt + 4, uint64_t(indices) * 4, size))
                return "a source mesh's indices pass the data's end";
            const int32_t vertices = floats / 3;
            for (int32_t i = 0; i < indices; ++i) {
                const int32_t index = I32(data, indexAt + 4 + uint64_t(i) * 4);
                // A mesh without vertices passes only when it has no indices either.
                if (index < 0 || index >= vertices) return "a source mesh's index names no vertex";
            }
        }
    }
    return nullptr;
}

const char* wypCheck_RawBlobRecord(const uint8_t* record, uint32_t size) {
    if (size < kWypRawBlobDataOffset) return "the raw blob is shorter than its head";
    const int32_t bytes = I32(record, 12);
    if (bytes < 0 || !Inside(kWypRawBlobDataOffset, uint32_t(bytes), size))
        return "the raw blob's data passes the record's end";
    // An empty blob is accepted without an entry count.
    if (bytes == 0) return nullptr;
    const uint8_t* data = record + kWypRawBlobDataOffset;
    const uint32_t end = uint32_t(bytes);
    if (end < 4) return "the raw blob's data has no entry count";
    const int32_t entries = I32(data, 0);
    if (entries < 0) return "the raw blob's entry count is negative";
    uint64_t at = 4;
    // Entries have no offset table, so at walks them in sequence. The entry count needs no cap, as
    // each entry must fit in the remaining bytes or the walk stops.
    for (int32_t e = 0; e < entries; ++e) {
        if (!Inside(at, 12, end)) return "a merged tile passes the raw blob's end";
        const int32_t graphs = I32(data, at + 8);
        if (graphs < 0 || uint32_t(graphs) > kWypMaxMergedGraphs)
            return "a merged tile names more than 8 graphs";
        // An entry at 4 with 2 graphs has its layer count at 4 + 12 + 16 = 32.
        at += 12 + uint64_t(graphs) * 8;
        if (!Inside(at, 4, end)) return "a merged tile's graphs pass the raw blob's end";
        const int32_t layers = I32(data, at);
        if (layers < 0 || uint32_t(layers) > kWypMaxLayers) return "a merged tile holds more than 16 layers";
        at += 4;
        for (int32_t l = 0; l < layers; ++l) {
            if (!Inside(at, 4, end)) return "a merged tile's layer passes the raw blob's end";
            const uint32_t layerBytes = U32(data, at);
            if (!Inside(at + 4, layerBytes, end)) return "a merged tile's layer passes the raw blob's end";
            // No column table lists these layers, so -1 leaves their column number untested.
            if (const char* why = wypCheck_Layer(data + at + 4, layerBytes, -1)) return why;
            at += 4 + uint64_t{layerBytes};
            if (!Inside(at, 4, end)) return "a merged tile's navigation tile passes the raw blob's end";
            const int32_t tileBytes = I32(data, at);
            if (tileBytes < 0 || !Inside(at + 4, uint32_t(tileBytes), end))
                return "a merged tile's navigation tile passes the raw blob's end";
            // Here a size of 0 stands for no tile. The length test comes before the magic so that
            // the read stays inside.
            if (tileBytes > 0 && (tileBytes < 4 || U32(data, at + 4) != kTileMagic))
                return "a merged tile's navigation tile does not begin with \"DNAV\"";
            at += 4 + uint64_t(tileBytes);
        }
    }
    return nullptr;
}
