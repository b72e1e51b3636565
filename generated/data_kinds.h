// The data kinds: classes whose objects come from block pools that packages reserve per heap.
// One ordered list of every kind; a row whose class is built carries its size and the address
// of its kind pointer, and start-up registers it with the named pool registry (game
// initialisation then makes the kind records). A row whose class is not built yet has size 0
// and registers nothing: its owner fills it in.
#pragma once

#include <cstddef>
#include <cstdint>

struct NamedPoolType;

struct DataKindRow {
    const char* name;
    uint32_t alignment;
    uint32_t size;        // sizeof the class; 0 while the class is not built
    NamedPoolType** slot; // the class's kind pointer; null while the class is not built
    const char* owner;    // the subsystem that owns the class
};

constexpr size_t kDataKindRowCount = 45;

/// The rows in their fixed order.
const DataKindRow* DataKinds_Rows(size_t* count);
/// Registers every built row in order; returns how many were registered. Start-up only.
int32_t DataKinds_Register();
/// Rows whose class is not built yet.
int32_t DataKinds_Missing();
