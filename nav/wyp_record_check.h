// The check of waypoint records before a parameter record is built from them: every count,
// offset and size of a graph's layer and tile blobs, of a source-mesh record's columns and
// meshes, of a raw blob's merged tiles and of a curve's point arrays must lie inside its blob,
// layer records must say "DTLR" version 1 with sizes of at least 119 bytes and a consistent
// 48-byte block, at most 16 layers a column or merged tile and 8 graphs a merged tile, and every
// mesh index must name one of its vertices. Each answers null when the record holds, else a
// static text saying what does not. Reads only; unaligned; any thread.
//
//   if (const char* why = wypCheck_GraphRecord(record, header->length)) refuse(why);
#pragma once

#include <cstdint>

/// A graph record (kind 0) of `size` bytes: the header, both blobs with the header's column
/// count N.
const char* wypCheck_GraphRecord(const uint8_t* record, uint32_t size);
/// A compressed layer blob of N columns (the layers' grids as stored, before the alignment move).
const char* wypCheck_LayerBlob(const uint8_t* blob, uint32_t size, uint32_t columns);
/// A prebuilt tile blob of N columns; an offset 0 is a layer without a tile.
const char* wypCheck_TileBlob(const uint8_t* blob, uint32_t size, uint32_t columns);
/// One stored layer without its size word (`size` bytes, the size word's value); `column` is the
/// column its block must name, -1 for any.
const char* wypCheck_Layer(const uint8_t* layer, uint32_t size, int64_t column);
/// A curve record (kind 1): its header and both point arrays.
const char* wypCheck_CurveRecord(const uint8_t* record, uint32_t size);
/// A source-mesh record (kind 6): presence, size and data inside the record. Its columns need
/// the graph's count: wypCheck_SourceMeshData.
const char* wypCheck_SourceMeshRecord(const uint8_t* record, uint32_t size);
/// Source-mesh data of a graph of N columns: the column table of N offsets ends where the
/// first column record begins.
const char* wypCheck_SourceMeshData(const uint8_t* data, uint32_t size, uint32_t columns);
/// A raw-blob record (kind 7) and its merged tiles.
const char* wypCheck_RawBlobRecord(const uint8_t* record, uint32_t size);
