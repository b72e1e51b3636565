// The schema generator's model: the data tables of framework/schema/data read into types,
// members and enumerations, expanded into field ranges and checked. Build-time tool only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace schemagen {

enum class Kind { Int, UInt, Float, CharArray, NameHash, Bool, String, Pointer, Link, Array, Map, Struct };

/// One member's storage, as written in members.tsv.
struct Storage {
    Kind kind = Kind::Int;
    uint32_t width = 0;     // bytes of a scalar
    int32_t type = -1;      // pointee, link target or embedded type
    int32_t enumIndex = -1; // enumeration of an unsigned field
    uint8_t enumKind = 0;   // 1 value, 2 flag set
    uint32_t count = 0;     // fixed array length, 0 for dynamic
    std::shared_ptr<Storage> element, key, value;
};

struct Member {
    std::string name;
    uint32_t offset = 0;
    Storage storage;
    bool nullable = false;
    bool fixed = false;
    int line = 0;
};

struct Type {
    int32_t number = 0;
    std::string name;
    int32_t base = -1;
    uint64_t size = 0;
    uint64_t alignment = 0;
    bool luaBound = false;
    bool clientClass = false;
    bool templated = false;
    std::vector<Member> members;
};

struct EnumValue {
    std::string name;
    int64_t value = 0;
};

struct Enumeration {
    std::string name;
    std::string scope; // owning type, "-" for engine-wide
    std::vector<EnumValue> values;
};

/// One field record before numbering. parent and null are positions in the owning range.
struct Record {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0; // record size: 0 for structs and maps
    Kind kind = Kind::Int;
    uint8_t flags = 0;
    uint8_t enumKind = 0;
    int32_t enumIndex = -1;
    int32_t declaringType = 0;
    int32_t parent = -1;
    int32_t null = -1;
    int32_t typeRef = -1; // pointers, links, structs
    const Storage* storage = nullptr;
};

struct Schema {
    std::vector<Type> types;
    std::vector<Enumeration> enums;
    std::vector<std::vector<Record>> ranges; // per type
};

/// Reads the four tables from `dir`. On failure prints what is wrong and returns false.
bool ReadSchema(const std::string& dir, Schema* schema);

/// Builds every type's range and checks layouts and names. False (with messages) on error.
bool ExpandAndCheck(Schema* schema);

/// Storage bytes and natural alignment of a member's storage.
uint64_t StorageWidth(const Schema& schema, const Storage& storage);
uint64_t StorageAlignment(const Schema& schema, const Storage& storage);

/// Whether the type gets the TemplateSymbol record as its first own record.
bool IsTemplateRoot(const Schema& schema, int32_t type);

/// "tA::tB" -> "tA_tB", the namespace-level name of a nested type.
std::string FlatTypeName(const std::string& name);

} // namespace schemagen
