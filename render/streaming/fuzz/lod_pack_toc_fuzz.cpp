// LOD pack TOCs: the check, then for a TOC it passes a table made from it, a package whose
// embedded index is the input's tail (checked the same way) attached to it, and lookups of
// every key of both, as the tables and the primitives' registration use them.
#include "render/streaming/lod_pack_toc.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte splits the input into the table and the package's index.
    if (size < 1) return 0;
    const size_t split = 1 + (size_t{data[0]} * 16 < size - 1 ? size_t{data[0]} * 16 : size - 1);
    uint64_t tableSize = 0;
    if (!LodToc_Check(data + 1, split - 1, &tableSize, nullptr)) return 0;
    if (tableSize > split - 1) __builtin_trap();
    LodPackToc* table = LodPackToc::Create(data + 1, tableSize, "Fuzz");
    if (table == nullptr) return 0;
    for (uint32_t m = 0; m < table->MeshCount(); ++m) {
        const int64_t found = table->FindMesh(table->Mesh(m).key);
        if (found < 0 || found > m || table->Mesh(static_cast<uint32_t>(found)).key != table->Mesh(m).key)
            __builtin_trap(); // the first entry of a key is found
        if (table->Mesh(m).blockIndex >= table->BlockCount()) __builtin_trap();
    }
    const size_t rest = size - split;
    LodBindingTable* package = LodBindingTable_Init(nullptr, (data[0] & 1) != 0 ? "Fuzz" : "Other",
                                                    (data[0] & 2) != 0 ? kLodPackageFlagged : 0,
                                                    rest > 0 ? data + split : nullptr, rest, 4);
    if (package != nullptr) {
        const bool attached = table->AttachPackage(package);
        if (attached != table->HasContext(package)) __builtin_trap();
        if (table->AttachPackage(package)) __builtin_trap(); // a second offer adds nothing
        if (package->index != nullptr) {
            uint32_t blocks;
            uint32_t meshes;
            std::memcpy(&blocks, package->index, sizeof blocks);
            std::memcpy(&meshes, package->index + 4, sizeof meshes);
            for (uint32_t m = 0; m < meshes; ++m) {
                uint64_t key;
                std::memcpy(&key,
                            package->index + kLodTocHeaderSize + uint64_t{blocks + m} * kLodTocRecordSize + 8,
                            sizeof key);
                (void)table->FindMesh(key);
            }
        }
        (void)LodBindingTable_LowerBound(package, table, 0);
        table->RemoveContext(package);
        if (table->HasContext(package)) __builtin_trap();
        LodBindingTable_Destroy(package);
    }
    LodPackToc::Destroy(table);
    return 0;
}
