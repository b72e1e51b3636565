// The manager's pack tables: loading them at start, attaching and detaching packages, lookups.
#include "render/streaming/prim_resources.h"
#include "render/streaming/streamed_lod_manager.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "filesystem/resource_path.h"
#include "filesystem/sys_file.h"
#include "resources/install_groups.h"

#include <cstring>

// Clearing the whole array first leaves an empty name after the last one copied, which is where
// LoadPackTables stops. A count of 0 or a null `names` therefore just empties the list.
void renStreamedLodManager::SetPatchPackNames(const char (*names)[kLodPatchNameSize], int32_t count) {
    std::memset(patchNames_, 0, sizeof patchNames_);
    for (int32_t i = 0; i < count && i < kLodPatchCount && names != nullptr; ++i) {
        std::strncpy(patchNames_[i], names[i], kLodPatchNameSize);
        // strncpy writes no terminator when the source fills the field, so a name of 40 characters
        // is cut here to its first 31.
        patchNames_[i][kLodPatchNameSize - 1] = '\0';
    }
}

// Order matters: FindEntry takes the first match, so a patch table answers only for keys that no
// group table it searches holds.
void renStreamedLodManager::LoadPackTables() {
    for (int32_t row = 0; row < InstallGroups_Count(); ++row)
        if (!InstallGroups_IsLanguage(row)) LoadTable(InstallGroups_Row(row)->name);
    for (int32_t i = 0; i < kLodPatchCount && patchNames_[i][0] != '\0'; ++i)
        LoadPatchPackTable(patchNames_[i]);
}

bool renStreamedLodManager::LoadPatchPackTable(const char* name) {
    return LoadTable(name);
}

bool renStreamedLodManager::LoadTable(const char* name) {
    // Names come from the group list and the boot options: they must stay in the pack folder.
    if (!LodPack_IsPlainName(name, kLodPackNameSize)) {
        tb::DebugPrintf("renStreamedLodManager: \"%.40s\" is not a plain pack name; no table loaded\n",
                        name != nullptr ? name : "");
        return false;
    }
    sysFile file;
    if (!file.Open(name, kSysFileSynchronous, kWRK_LodPackToc, kAsyncFileDefaultQueue) || !file.IsReady())
        return false; // a pack without a table is no fault
    const uint64_t fileSize = file.GetSize();
    LodTocHeader header{};
    if (fileSize < sizeof header || file.Read(&header, 0, sizeof header, 0, 0) != sizeof header) {
        tb::DebugPrintf("renStreamedLodManager: the table of '%s' has no header (%llu bytes)\n", name,
                        static_cast<unsigned long long>(fileSize));
        return false;
    }
    // The counts are widened before the addition, because two large 32-bit counts could wrap to a
    // small sum and pass the size test below.
    const uint64_t size =
        kLodTocHeaderSize + kLodTocRecordSize * (uint64_t{header.blockCount} + uint64_t{header.meshCount});
    // Both limits are applied before the allocation, so a damaged count cannot ask for more than
    // the file holds or the cap allows. A file longer than `size` is accepted and its tail is not
    // read.
    if (size > fileSize || size > kLodTocMaxBytes) {
        tb::DebugPrintf("renStreamedLodManager: the table of '%s' needs %llu bytes; the file has %llu\n",
                        name, static_cast<unsigned long long>(size),
                        static_cast<unsigned long long>(fileSize));
        return false;
    }
    if (header.blockCount == 0) return false; // a table without blocks is not kept
    auto* bytes = static_cast<uint8_t*>(Mem_GlobalAlloc(size, 16));
    if (bytes == nullptr) {
        tb::DebugPrintf("renStreamedLodManager: no memory to read the table of '%s'\n", name);
        return false;
    }
    // Reads from offset 0 again, so that the header and its records lie in one contiguous buffer
    // for the check.
    const bool read = file.Read(bytes, 0, size, 0, 0) == size;
    file.Close();
    // Preset for a short read: the condition below then skips LodToc_Check, which would otherwise
    // supply the reason.
    const char* why = "it could not be read";
    uint64_t checked = 0;
    if (!read || !LodToc_Check(bytes, size, &checked, &why)) {
        tb::DebugPrintf("renStreamedLodManager: the table of '%s' is refused: %s\n", name, why);
        Mem_GlobalFree(bytes);
        return false;
    }
    LodPackToc* table = LodPackToc::Create(bytes, checked, name);
    // The temporary buffer goes whether or not Create succeeded, so the table must not keep
    // pointers into it.
    Mem_GlobalFree(bytes);
    if (table == nullptr) return false;
    return AddPackTable(table);
}

// Takes ownership in both outcomes: a table that does not fit is destroyed here, so the caller
// must not touch or free it after false.
bool renStreamedLodManager::AddPackTable(LodPackToc* table) {
    if (table == nullptr) return false;
    if (tableCount_ >= kLodPackMaxTables) {
        // The flag stays set after the first refusal, so a long run of surplus tables logs one
        // line.
        if (!tablesLogged_)
            tb::DebugPrintf("renStreamedLodManager: %d tables are held; '%s' and later ones are not\n",
                            kLodPackMaxTables, table->Name());
        tablesLogged_ = true;
        LodPackToc::Destroy(table);
        return false;
    }
    tables_[tableCount_++] = table;
    return true;
}

bool renStreamedLodManager::AttachPackage(LodBindingTable* package) {
    if (package == nullptr || package->index == nullptr) return false;
    LodTocHeader header;
    std::memcpy(&header, package->index, sizeof header);
    if (header.blockCount == 0) return false;
    if ((header.flags & kLodTocShared) != 0) {
        bool attached = false;
        // The call stands left of `||` on purpose: with the operands swapped, the first success
        // would short-circuit and later tables would never be offered the package.
        for (int32_t i = 0; i < tableCount_; ++i) attached = tables_[i]->AttachPackage(package) || attached;
        return attached;
    }
    for (int32_t i = 0; i < tableCount_; ++i)
        if (std::strcmp(tables_[i]->Name(), package->name) == 0) return tables_[i]->AttachPackage(package);
    // The package brings the only table of its name.
    if (!LodPack_IsPlainName(package->name, kLodPackageNameSize)) return false;
    LodPackToc* table = LodPackToc::Create(package->index, package->indexSize, package->name);
    // No cleanup is needed on failure, since AddPackTable has already destroyed a table it
    // refused.
    if (table == nullptr || !AddPackTable(table)) return false;
    return table->AttachPackage(package);
}

void renStreamedLodManager::DetachPackage(LodBindingTable* package) {
    if (package == nullptr) return;
    for (int32_t t = 0; t < tableCount_; ++t) {
        LodPackToc* table = tables_[t];
        // False means this table did not have the package among its users, so there are no counts
        // to take back.
        if (!table->RemoveContext(package)) continue;
        // The package's primitives that a resident block counted stop counting with it.
        for (uint32_t i = LodBindingTable_LowerBound(package, table, 0); i < package->count; ++i) {
            const LodBinding& binding = package->bindings[i];
            // The bindings are grouped by table and the scan starts at this table's first one, so
            // the first foreign table ends the run.
            if (binding.key.table != table) break;
            renStreamedLod* slot = table->Slot(binding.key.blockIndex);
            // Only primitives flagged installed or created are taken off, and the test on `users`
            // keeps the count from going below zero.
            if (slot != nullptr && slot->users > 0 && binding.primitive != nullptr &&
                (binding.primitive->flags & (kPrimInstalled | kPrimCreated)) != 0)
                --slot->users;
        }
    }
}

renLodKey renStreamedLodManager::FindEntry(uint64_t key, const LodBindingTable* package) const {
    for (int32_t i = 0; i < tableCount_; ++i) {
        LodPackToc* table = tables_[i];
        if (package != nullptr && !table->HasContext(package)) continue;
        const int64_t entry = table->FindMesh(key);
        // Entry 0 is a valid mesh; only a negative result is a miss and moves on to the next
        // table.
        if (entry < 0) continue;
        return {table, table->Mesh(static_cast<uint32_t>(entry)).blockIndex, static_cast<uint32_t>(entry)};
    }
    return {nullptr, 0, 0};
}
