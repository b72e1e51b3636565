// The dependency lists of levels: the JSON dependency graph of a package build, the per-level
// signature files, and the "ResourceWads" text of a loaded level. Outside data: every document
// is bounded in size and nesting, parsed into a block the caller gives, and every name is
// checked before it is registered. Any thread; nothing here touches the catalogue.
#pragma once

#include <cstddef>
#include <cstdint>

/// The largest dependency file read, and the deepest nesting accepted.
constexpr size_t kWadJsonMaxText = 1u << 20;
constexpr int32_t kWadJsonMaxDepth = 16;
/// The most characters of a "ResourceWads" text read.
constexpr size_t kWadResourceWadsMaxText = 1023;

struct WadJsonDoc;

/// Bytes of the block a document of `textLength` bytes needs (text, document and values).
size_t WadJson_BlockSize(size_t textLength);
/// Parses `text` (not changed) into `block` (WadJson_BlockSize bytes, 16-aligned). Null, with a
/// message naming `what`, for text that is too long, nests too deep or is not one JSON object.
WadJsonDoc* WadJson_Parse(const char* text, size_t length, void* block, size_t blockSize, const char* what);
/// Ends a document made by WadJson_Parse (its block is the caller's).
void WadJson_Destroy(WadJsonDoc* document);

using WadNeedFn = void (*)(const char* rsrcName, void* user);
/// For each string of the array member `member` (compared exactly): the name after its "R_"
/// prefix goes to `need`. Elements that are not strings, lack the prefix or are no package name
/// are logged naming `what` and passed over; a missing member or a member that is not an array
/// gives nothing. The number of names passed on.
int32_t WadJson_ForEachNeed(const WadJsonDoc* document, const char* member, WadNeedFn need, void* user,
                            const char* what);
/// The same for a "ResourceWads" text: names separated by spaces, carriage returns and line
/// feeds, at most kWadResourceWadsMaxText characters (and up to a NUL) read.
int32_t WadResourceWads_ForEachNeed(const char* text, size_t length, WadNeedFn need, void* user,
                                    const char* what);
/// Names that become file names: 1..max characters of letters, digits, '_', '-' and '.', never
/// "." or "..". Refusals are logged naming `what`.
bool WadStream_IsPackageName(const char* name, size_t max, const char* what);
/// A dependency string: "R_" + a package name of at most 35 characters. The name after the
/// prefix, or null (logged naming `what`).
const char* WadJson_NeedName(const char* text, size_t length, const char* what);
