// The data kinds: classes whose objects come from block pools that packages reserve per heap.
// One ordered list of every kind; a row whose class is built carries its size and the address
// of its kind pointer, and start-up registers it with the named pool registry (game
// initialisation then makes the kind records). A row whose class is not built yet has size 0
// and registers nothing: its owner fills it in. A row left without a class on purpose says why.
#pragma once

#include <cstddef>
#include <cstdint>

struct NamedPoolType;

struct DataKindRow {
    const char* name;
    uint32_t alignment;
    uint32_t size;                 // sizeof the class; 0 while the class is not built
    NamedPoolType** slot;          // the class's kind pointer; null while the class is not built
    const char* owner;             // the subsystem that owns the class
    const char* unbuilt = nullptr; // why the row stays without a class (null: its owner builds it)
};

constexpr size_t kDataKindRowCount = 45;

/// The rows in their fixed order.
const DataKindRow* DataKinds_Rows(size_t* count);
/// Registers every built row in order; returns how many were registered. A row is refused, with
/// one line, when the registry's 64 entries are used or a kind of the same upper-cased name is
/// registered already. Start-up only.
int32_t DataKinds_Register();
/// Rows whose class is not built yet.
int32_t DataKinds_Missing();
/// The run report's words on the registry: "<n> of 45 registered", then the rows left without a
/// class on purpose with their reasons and the count of rows still waiting for their owners, as
/// "('CustomDriverData': no record to pool; 31 wait for their classes)". Always terminated.
void DataKinds_Describe(int32_t registered, char* out, size_t capacity);
