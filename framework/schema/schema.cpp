/*
 * Answers questions about the generated schema tables at run time: which type has a number or
 * name, which field has a name, and whether one type descends from another. InstallSchema hands
 * the tables to reflection as one record of pointers and counts. BuildFieldIndex sorts the hashed
 * field names of each type, and FindField and FindFieldByHash find nothing before it has run. The
 * other lookups read the tables directly and need no set-up. In g_TypeTable this code changes only
 * the index pointers and the Lua classes.
 */
#include "framework/schema/schema.h"

#include "core/memory/global_operators.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <algorithm>
#include <cstring>

namespace dc {

// Only examples of the default texts are known; fields refer to entry 0 until more arrive.
constinit const char* const DefaultTexts[] = {""};
constinit const int32_t kDefaultTextCount = 1;

namespace {

constinit const SchemaTables g_schemaTables = {
    g_TypeTable,  kTypeCount,      g_FieldTable, kFieldCount,       g_BoolTable, kBoolCount,
    g_ArrayTable, kArrayCount,     g_MapTable,   kMapCount,         g_EnumTable, kEnumCount,
    g_EnumValues, kEnumValueCount, DefaultTexts, kDefaultTextCount,
};

constinit FieldIndexEntry* g_fieldIndex = nullptr;

// The index's one allocation: the calling thread's current heap once the engine heaps exist,
// before that the run-time library's aligned allocation. A total of 0 still takes a byte.
FieldIndexEntry* FieldIndex_Allocate(size_t count) {
    const size_t bytes = std::max<size_t>(count * sizeof(FieldIndexEntry), 1);
    return static_cast<FieldIndexEntry*>(Mem_GlobalAlloc(bytes, 16));
}

} // namespace

const SchemaTables& GetSchemaTables() {
    return g_schemaTables;
}

void InstallSchema() {
    Reflection_SetTables(&g_schemaTables);
}

void BuildFieldIndex() {
    if (g_fieldIndex != nullptr) return;
    size_t total = 0;
    for (const TypeDesc& type : g_TypeTable) total += static_cast<size_t>(type.fieldCount);
    FieldIndexEntry* entries = FieldIndex_Allocate(total);
    TB_ASSERT(entries != nullptr, "no memory for %zu field index entries", total);
    if (entries == nullptr) return;
    std::memset(static_cast<void*>(entries), 0, total * sizeof(FieldIndexEntry));
    FieldIndexEntry* next = entries;
    for (TypeDesc& type : g_TypeTable) {
        // A type without fields keeps a null fieldIndex, which FindFieldByHash answers with null.
        if (type.fieldCount <= 0) continue;
        type.fieldIndex = next;
        for (int32_t i = 0; i < type.fieldCount; ++i) {
            // Entries hold the absolute g_FieldTable position, so sorting them by hash leaves the
            // fields themselves in range order.
            const int32_t field = type.firstField + i;
            next[i] = {StringHash64(g_FieldTable[field].name), field};
        }
        std::sort(next, next + type.fieldCount,
                  [](const FieldIndexEntry& a, const FieldIndexEntry& b) { return a.hash < b.hash; });
        next += type.fieldCount;
    }
    // Set last, so a failed allocation leaves it null and a later call tries again.
    g_fieldIndex = entries;
}

void ReleaseFieldIndex() {
    if (g_fieldIndex == nullptr) return;
    for (TypeDesc& type : g_TypeTable) type.fieldIndex = nullptr;
    Mem_GlobalFree(g_fieldIndex);
    g_fieldIndex = nullptr;
}

const TypeDesc* TypeByNumber(int32_t type) {
    return type >= 0 && type < kTypeCount ? &g_TypeTable[type] : nullptr;
}

const TypeDesc* FindType(const char* name) {
    if (name == nullptr) return nullptr;
    for (const TypeDesc& type : g_TypeTable) {
        if (std::strcmp(type.name, name) == 0) return &type;
    }
    return nullptr;
}

const FieldDesc* FindFieldByHash(const TypeDesc* type, uint64_t hash) {
    if (type == nullptr || type->fieldIndex == nullptr) return nullptr;
    const FieldIndexEntry* p = type->fieldIndex;
    const FieldIndexEntry* end = p + type->fieldCount;
    int32_t n = type->fieldCount;
    // Lower bound: p ends at the first entry whose hash is not below the wanted one. With 5
    // entries half is 2; if entry 2 is too small, p skips 3 and 2 remain.
    while (n > 0) {
        const int32_t half = n / 2;
        if (p[half].hash < hash) {
            p += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    // p reaches end when all hashes are smaller, so that test must come before p is read.
    if (p == end || p->hash != hash) return nullptr;
    return &g_FieldTable[p->field];
}

const FieldDesc* FindField(const TypeDesc* type, const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    return FindFieldByHash(type, StringHash64(name));
}

bool IsA(int32_t type, int32_t base) {
    // Each step goes to a smaller number, so the walk ends.
    while (type >= 0 && type < kTypeCount) {
        if (type == base) return true;
        type = g_TypeTable[type].baseType;
    }
    return false;
}

// The list search also keeps unlisted numbers from indexing g_TypeTable. Two nulls pass the first
// check and clear an earlier binding.
bool BindLuaClasses(int32_t type, const LuaClassDesc* handleClass, const LuaClassDesc* pointerClass) {
    if ((handleClass == nullptr) != (pointerClass == nullptr)) return false;
    const int32_t* const end = g_LuaBoundTypes + kLuaBoundTypeCount;
    if (std::find(g_LuaBoundTypes, end, type) == end) {
        tb::DebugPrintf("dc::BindLuaClasses: type %d is not bound to Lua\n", type);
        return false;
    }
    g_TypeTable[type].handleLuaClass = handleClass;
    g_TypeTable[type].pointerLuaClass = pointerClass;
    return true;
}

FieldIterator FieldIterator::begin(int32_t type) {
    const TypeDesc* t = TypeByNumber(type);
    // The default iterator has a count of 0, so valid() is false at once.
    if (t == nullptr) return {};
    return {t->firstField, t->fieldCount, 0};
}

} // namespace dc
