// Level-of-detail pack tables: the table-of-contents format and its check, the in-memory table
// of one pack (`LodPackToc`: a copy of the TOC, its users, a slot pointer and a needed byte per
// block) and a package's binding table, whose records tie the package's streamed primitives to
// the blocks that hold their data. Main thread.
//
//   uint64_t size;
//   if (LodToc_Check(bytes, available, &size, &why))
//       LodPackToc* table = LodPackToc::Create(bytes, size, "01_Uzazi_01");
//   int64_t entry = table->FindMesh(key);   // -1 when the pack has no such mesh
#pragma once

#include <cstddef>
#include <cstdint>

class renStreamedLod;
class renPrimResources;
struct renPrimitive;

constexpr uint32_t kLodTocHeaderSize = 16;
constexpr uint32_t kLodTocRecordSize = 24;
/// Header flags bit 0: the pack serves every package (data file ".lodpack"), else only the
/// package of its name (".ls").
constexpr uint32_t kLodTocShared = 0x1;
/// Block flags bit 0: the block stays resident while primitives use it.
constexpr uint32_t kLodBlockPinned = 0x1;
/// Needed byte bit 0: a flagged package refers to the block.
constexpr uint8_t kLodBlockNeeded = 0x1;
/// The package flag that sets needed bits (the hero's, the companion's and the interface's).
constexpr uint32_t kLodPackageFlagged = 0x20;

constexpr int32_t kLodPackMaxUsers = 96;
constexpr int32_t kLodPackMaxTables = 768;
constexpr size_t kLodPackNameSize = 256;   // 255 characters
constexpr size_t kLodPackageNameSize = 32; // a package's base name, 31 characters
/// The largest TOC accepted: counts from a file must not size an allocation unchecked.
constexpr uint64_t kLodTocMaxBytes = 64ull << 20;

struct LodTocHeader {
    uint32_t blockCount;
    uint32_t meshCount;
    uint32_t bindingCount; // capacity of the binding table of a package carrying this index
    uint32_t flags;
};
static_assert(sizeof(LodTocHeader) == kLodTocHeaderSize);

struct LodBlockEntry {
    uint64_t fileOffset;
    uint32_t unread0;
    uint32_t unread1;
    uint32_t size;
    uint32_t flags;
};
static_assert(sizeof(LodBlockEntry) == kLodTocRecordSize);

struct LodMeshEntry {
    uint32_t blockIndex;
    uint32_t offset; // of the primitive's data inside the block
    uint64_t key;
    uint8_t unread[8];
};
static_assert(sizeof(LodMeshEntry) == kLodTocRecordSize);

/// Checks a TOC of which `available` bytes are at hand: its size 16 + 24 x (B + M) computed in
/// 64 bits, no larger than a TOC may be and no more than is at hand, mesh keys in ascending
/// order (unsigned), every mesh entry naming a block below B and every block's range ending
/// inside 64 bits. The table's own size goes to `tableSize`. False, with the reason in `why`.
[[nodiscard]] bool LodToc_Check(const void* toc, uint64_t available, uint64_t* tableSize, const char** why);

/// A pack name or package name that may name a file: not empty, shorter than `capacity`, no
/// separator, drive colon or "..".
bool LodPack_IsPlainName(const char* name, size_t capacity);

/// Where a primitive's data lies: pack table, block (10.116's LOD index) and mesh entry. A
/// null table: the primitive is not streamed.
struct renLodKey {
    class LodPackToc* table;
    uint32_t blockIndex;
    uint32_t entryIndex;
};
static_assert(sizeof(renLodKey) == 16);

/// One streamed primitive of a package.
struct LodBinding {
    renLodKey key;
    renPrimResources* resources;
    renPrimitive* primitive;
};
static_assert(sizeof(LodBinding) == 32);

/// A package's level-of-detail state: its name and flag, its embedded index (checked) and its
/// bindings, sorted by (pack table address, block index). It stands for the package among a
/// table's users.
struct LodBindingTable {
    void* owner; // the package context, or null
    char name[kLodPackageNameSize];
    uint32_t packageFlags; // kLodPackageFlagged
    uint32_t count;
    uint32_t capacity; // the binding count of the index header
    const uint8_t* index;
    uint64_t indexSize;
    LodBinding* bindings;
};

/// Makes a package's binding table: `capacity` zeroed bindings, and the embedded index when it
/// passes LodToc_Check (a refused index is logged and the table carries none). `index` must
/// live as long as the table. Null when there is no memory.
LodBindingTable* LodBindingTable_Init(void* owner, const char* name, uint32_t packageFlags,
                                      const uint8_t* index, uint64_t indexSize, uint32_t capacity);
/// Frees the table (the caller detaches it first).
void LodBindingTable_Destroy(LodBindingTable* table);
/// The first binding at or after (table, block).
uint32_t LodBindingTable_LowerBound(const LodBindingTable* package, const LodPackToc* table, uint32_t block);

/// The table of one pack, in one block of the "Streaming" heap (the system allocator before
/// the heaps are up): the record, the TOC copy, B slot pointers and B needed bytes. Made when
/// a table is loaded or a package brings its own index; freed only with the manager.
class LodPackToc {
public:
    /// A table from a checked TOC of `size` bytes; the name is cut to 255 characters. Null
    /// (logged) when there is no memory.
    static LodPackToc* Create(const void* toc, uint64_t size, const char* name);
    static void Destroy(LodPackToc* table);

    const LodTocHeader& Header() const { return *reinterpret_cast<const LodTocHeader*>(table_); }
    uint32_t BlockCount() const { return Header().blockCount; }
    uint32_t MeshCount() const { return Header().meshCount; }
    bool Shared() const { return (Header().flags & kLodTocShared) != 0; }
    const LodBlockEntry& Block(uint32_t i) const {
        return reinterpret_cast<const LodBlockEntry*>(table_ + kLodTocHeaderSize)[i];
    }
    const LodMeshEntry& Mesh(uint32_t i) const {
        return reinterpret_cast<const LodMeshEntry*>(table_ + kLodTocHeaderSize)[BlockCount() + i];
    }
    const char* Name() const { return name_; }

    /// The first mesh entry with `key` (lower bound, unsigned), or -1.
    int64_t FindMesh(uint64_t key) const;

    /// Offers a package: a per-package table takes only the package of its name; the first
    /// key of the package's index found here makes it a user, and a flagged package sets the
    /// needed bit of every block it finds. False when it is not added (no match, a user
    /// already, or 96 users: logged).
    bool AttachPackage(LodBindingTable* package);
    /// Removes the package from the users; false when it was none.
    bool RemoveContext(const LodBindingTable* package);
    bool HasContext(const LodBindingTable* package) const;
    int32_t UserCount() const { return userCount_; }
    LodBindingTable* User(int32_t i) const { return users_[i]; }

    renStreamedLod*& Slot(uint32_t block) { return slots_[block]; }
    uint8_t Needed(uint32_t block) const { return needed_[block]; }

private:
    LodPackToc() = default;

    uint8_t* table_ = nullptr; // 8-aligned copy of the TOC
    uint64_t tableSize_ = 0;
    renStreamedLod** slots_ = nullptr;
    uint8_t* needed_ = nullptr;
    int32_t userCount_ = 0;
    bool usersLogged_ = false;
    char name_[kLodPackNameSize] = {};
    LodBindingTable* users_[kLodPackMaxUsers] = {};
};
