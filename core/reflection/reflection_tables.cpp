#include "core/reflection/schema_records.h"

#include <atomic>

namespace {

// Set once at start-up; read by every reflection operation.
constinit std::atomic<const dc::SchemaTables*> g_reflectionTables{nullptr};

} // namespace

void Reflection_SetTables(const dc::SchemaTables* tables) {
    g_reflectionTables.store(tables, std::memory_order_release);
}

const dc::SchemaTables* Reflection_Tables() {
    return g_reflectionTables.load(std::memory_order_acquire);
}
