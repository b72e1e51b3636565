// The package writer: emits the chunk stream of a .wad (96-byte headers, optional debug blocks,
// payloads padded to 16 bytes) from calls, for test fixtures and the sample data set. It knows
// the layouts of the tables it writes (wad parm, asset, type, link, fixup and alias tables),
// writes every number little-endian, and lays its own bytes out independently of the loader, so
// that the two check each other. Plain values; one thread at a time.
//
//   tools::WadWriter w;
//   w.BeginScope("WAD_R_System", 2 << 20, 1).WadParm("WAD_R_System", {}).BeginContext("WAD_R_System");
//   w.DataPackage("PKG_Sys", {{"GBL_RenderSettings", 209, tools::Bytes32({65536, 1048576})}});
//   w.EndScope();
//   w.Save("R_System.wad");
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tools {

using ByteVector = std::vector<uint8_t>;

/// A chunk's header: type, flags, length, GUID and the 72-byte name; the payload follows.
constexpr size_t kChunkHeaderBytes = 96;

struct WadGuid {
    uint32_t w[4] = {0, 0, 0, 0};
    bool IsZero() const { return w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0; }
};

/// Parses "8-4-4-4-12" hex text; false for anything else.
bool ParseGuid(const std::string& text, WadGuid* guid);
/// The 36-character upper-case text.
std::string GuidText(const WadGuid& guid);
/// A GUID from four words.
WadGuid MakeGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);

/// Little-endian byte helpers.
ByteVector Bytes32(std::initializer_list<uint32_t> words);
void Put16(ByteVector* out, uint16_t value);
void Put32(ByteVector* out, uint32_t value);
void Put64(ByteVector* out, uint64_t value);
void PutF32(ByteVector* out, float value);
void PutBytes(ByteVector* out, const void* data, size_t size);
void Set32(ByteVector* out, size_t offset, uint32_t value);
void Set64(ByteVector* out, size_t offset, uint64_t value);

/// The case-insensitive 64-bit name hash of asset and registry names.
uint64_t NameHash64(const std::string& name);

/// One record of a wad parm's resource index.
struct ResourceRecord {
    uint8_t serverId;
    uint8_t subKind;
    uint32_t first;
    uint32_t reserved;
};

/// An asset of a data package: its bytes are laid out in the data block at 16-byte steps.
struct Asset {
    std::string name;
    int32_t type = -1;
    ByteVector bytes;
    /// Offsets inside the asset holding a displacement to another position of the same asset
    /// (written as self-relative fixups).
    std::vector<std::pair<uint32_t, uint32_t>> pointers; // {field offset, target offset in the asset}
    /// Offsets inside the asset where a pointer to a named asset is stored (links).
    std::vector<std::pair<uint32_t, std::string>> links;
};

/// A data-component client record: the 88-byte head and the data block. The block's counts
/// and lengths are taken from the vectors unless given.
struct ClientRecordFields {
    uint32_t identity = 0; // server id in byte 0
    uint16_t auxIndex = 0;
    uint16_t animChannelFirst = 0;
    uint16_t animChannelCount = 0;
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t typeIndex = 0;
    uint32_t dataSize = 0;
    uint32_t dataAlign = 0; // values below 5 mean 4
    std::vector<uint32_t> fixups;
    std::vector<uint32_t> links;
    ByteVector defaults;
    int64_t defaultLength = -1; // -1: defaults.size()
};
/// The record's bytes.
ByteVector ClientRecordBytes(const ClientRecordFields& fields);
/// Places a text NUL-terminated at `offset` of a default-data block (growing it as needed).
void PutText(ByteVector* defaults, size_t offset, const std::string& text);

/// The name under which a package gives the next data-component client its GUID.
constexpr const char kClientGuidValueName[] = "DCClientGUID";

/// A script chunk record (type 36): the source path and the module name, each in a 256-byte
/// field (cut to 255 characters and terminated), the 32-bit module flag (1 for a module, 0 for a
/// main chunk), then the precompiled chunk.
struct LuaScriptRecord {
    std::string path;
    std::string module;
    bool isModule = false;
    ByteVector chunk;
};
constexpr size_t kLuaScriptHeaderSize = 516;
ByteVector LuaScriptRecordBytes(const LuaScriptRecord& record);

/// The layout DataPackage wrote, for tests.
struct DataLayout {
    ByteVector data;
    std::vector<uint32_t> offsets; // per asset, in the order given
};

class WadWriter {
public:
    /// Any chunk. `debug` (when not null) is written as a debug block (and sets flag 0x800).
    WadWriter& Chunk(uint16_t type, const std::string& name, const ByteVector& payload, uint16_t flags = 0,
                     const WadGuid& guid = {}, const std::string* debug = nullptr);
    /// A header whose length field is given as is (no payload written unless `payload` holds
    /// bytes): for fixtures of corrupt streams.
    WadWriter& RawChunk(uint16_t type, uint16_t flags, uint32_t length, const std::string& name,
                        const ByteVector& payload, bool pad, const WadGuid& guid = {});
    /// Bytes appended as they are.
    WadWriter& Raw(const ByteVector& bytes);

    WadWriter& NamedValue(const std::string& name, uint32_t value);
    WadWriter& BeginScope(const std::string& name, uint32_t heapSize, uint32_t guidCount);
    WadWriter& EndScope();
    /// The wad parm (type 1, server 22, bit 31) registered under `name`.
    WadWriter& WadParm(const std::string& name, const WadGuid& guid, uint32_t value = 0,
                       uint32_t entryCount = 0, const std::vector<ResourceRecord>& index = {},
                       const ByteVector& lodIndex = {});
    WadWriter& BeginContext(const std::string& name);
    /// A client parm: `record` begins with the parm word (server id in byte 0).
    WadWriter& ClientParm(const std::string& name, const WadGuid& guid, const ByteVector& record,
                          uint16_t flags = 0);
    /// A client parm chunk without payload: found by GUID.
    WadWriter& ClientRef(const std::string& name, const WadGuid& guid, uint16_t flags = 0);
    WadWriter& BeginChildren();
    WadWriter& EndChildren();
    WadWriter& NamedBlob(const std::string& name, const ByteVector& bytes);
    /// The GUID text (or a dotted path ending in one) for the next data-component client: a
    /// sized blob named "DCClientGUID".
    WadWriter& ClientGuidValue(const std::string& text);
    WadWriter& SizedBlob(const std::string& name, const ByteVector& bytes);
    WadWriter& HeapBlob(const std::string& name, const ByteVector& bytes);
    /// An embedded file "FILE_<name>" (a sized blob).
    WadWriter& EmbeddedFile(const std::string& name, const ByteVector& bytes);

    WadWriter& Package(const std::string& name);
    WadWriter& PackageData(const std::string& name, const ByteVector& data);
    /// Entries {name, offset, type}; sorted by name hash here.
    WadWriter& AssetTable(const std::string& name,
                          const std::vector<std::tuple<std::string, uint32_t, int32_t>>& assets);
    /// Per type index 0..N-1 the offsets of its assets.
    WadWriter& TypeTable(const std::string& name, const std::vector<std::vector<uint32_t>>& offsetsByType);
    WadWriter& AssetLinks(const std::string& name,
                          const std::vector<std::pair<uint32_t, std::string>>& links);
    WadWriter& PointerFixups(const std::string& name, const std::vector<uint32_t>& offsets);
    /// Package, data, asset table, links, fixups and (with `typeTable`) the type table.
    WadWriter& DataPackage(const std::string& name, const std::vector<Asset>& assets, bool typeTable = true,
                           DataLayout* layout = nullptr);

    WadWriter& ClientAliases(const std::string& name,
                             const std::vector<std::pair<std::string, WadGuid>>& aliases);
    WadWriter& OpenExternal(uint16_t type, const std::string& name);
    WadWriter& CloseExternal();
    WadWriter& LuaScript(const std::string& name, const LuaScriptRecord& record);
    WadWriter& CacheRecord(const std::string& name, const ByteVector& bytes, uint16_t flags = 0);

    const ByteVector& Bytes() const { return bytes_; }
    /// The stream offset at which each chunk starts, and the stream's end.
    const std::vector<size_t>& ChunkStarts() const { return starts_; }
    size_t ChunkCount() const { return starts_.size(); }
    /// Writes the stream (or, with `compressed`, the "zlib" file form); false on an I/O error.
    bool Save(const std::string& path, bool compressed = false) const;

private:
    ByteVector bytes_;
    std::vector<size_t> starts_;
};

/// The "zlib" file form: "zlib", the u64 uncompressed size, one zlib stream.
ByteVector CompressFile(const ByteVector& plain);

/// Builds a writer from a JSON description (see tools/README.md). False with a message. Files a
/// description names ("sourceFile") are read relative to `baseDir`.
bool WadDescription_Build(const std::string& json, WadWriter* writer, std::string* error,
                          const std::string& baseDir = ".");

} // namespace tools
