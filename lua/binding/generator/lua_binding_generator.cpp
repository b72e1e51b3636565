// Build-time tool: reads the schema's data tables and the binding tables in lua/binding/data
// and writes the typed fetches of the bound data types and their Lua tables.
//   lua_binding_generator <schema data dir> <binding data dir> <output dir>
// Fails (non-zero exit, a message on stderr) on a malformed row, an unknown type or field, or
// an accessor whose field has no form it can read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Row = std::vector<std::string>;

bool g_failed = false;

void Fail(const std::string& what) {
    std::fprintf(stderr, "lua_binding_generator: %s\n", what.c_str());
    g_failed = true;
}

// Tab-separated rows; '#' lines and empty lines are skipped.
bool ReadRows(const std::string& path, size_t columns, std::vector<Row>* rows) {
    std::ifstream in(path);
    if (!in) {
        Fail("cannot read " + path);
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        Row row;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) row.push_back(field);
        if (row.size() != columns) {
            Fail(path + ":" + std::to_string(number) + ": expected " + std::to_string(columns) + " columns");
            return false;
        }
        rows->push_back(row);
    }
    return true;
}

std::string Flat(std::string name) {
    for (size_t at; (at = name.find("::")) != std::string::npos;) name.replace(at, 2, "_");
    return name;
}

struct Member {
    uint32_t offset;
    std::string storage;
    bool nullable; // a null flag byte follows the member
};

struct Model {
    std::map<std::string, std::string> base;                      // type -> base ("-" none)
    std::map<std::string, uint32_t> size;                         // type -> bytes
    std::map<std::string, bool> templated;                        // type -> carries TemplateSymbol
    std::map<std::string, std::map<std::string, Member>> members; // type -> member -> record
    struct Bound {
        std::string name, schema;
        bool acceptsStruct, hasSelf;
    };
    std::vector<Bound> bound;
    std::map<std::string, size_t> boundBySchema; // schema type -> index
    std::map<std::string, size_t> boundByName;
};

const Member* FindMember(const Model& model, std::string type, const std::string& name) {
    for (int depth = 0; depth < 64 && type != "-"; ++depth) {
        auto t = model.members.find(type);
        if (t != model.members.end()) {
            auto m = t->second.find(name);
            if (m != t->second.end()) return &m->second;
        }
        auto b = model.base.find(type);
        if (b == model.base.end()) break;
        type = b->second;
    }
    return nullptr;
}

std::string IntegerType(const std::string& storage) {
    static const std::map<std::string, std::string> kTypes = {
        {"i8", "int8_t"},    {"i16", "int16_t"},  {"i32", "int32_t"},  {"i64", "int64_t"}, {"u8", "uint8_t"},
        {"u16", "uint16_t"}, {"u32", "uint32_t"}, {"u64", "uint64_t"}, {"f32", "float"}};
    auto it = kTypes.find(storage);
    return it == kTypes.end() ? std::string() : it->second;
}

// The C++ element type and push policy of an array element's storage; empty when unreadable.
bool Element(const Model& model, const std::string& storage, std::string* type, std::string* push) {
    if (storage == "text") {
        *type = "const char*";
        *push = "luadc::PushText";
        return true;
    }
    if (storage.rfind("ptr ", 0) == 0) {
        const std::string target = storage.substr(4);
        if (model.boundBySchema.count(target) == 0) return false;
        *type = "dc::" + Flat(target) + "*";
        *push = "luadc::PushRecord<dc::" + Flat(target) + ">";
        return true;
    }
    *type = IntegerType(storage);
    *push = "luadc::PushNumber";
    return !type->empty();
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The function expression of an accessor row.
std::string Accessor(const Model& model, const Model::Bound& bound, const std::string& name) {
    const std::string type = "dc::" + Flat(bound.schema);
    auto where = [&](const std::string& field) { return bound.name + "." + name + " (field " + field + ")"; };
    if (name == "New") {
        if (!bound.acceptsStruct) Fail(bound.name + " has New but no struct class");
        return "&LuaDcNew<" + type + ">";
    }
    if (name.rfind("Is", 0) == 0) {
        const std::string field = name.substr(2);
        const Member* m = FindMember(model, bound.schema, field);
        unsigned bytes = 0;
        if (m == nullptr || (std::sscanf(m->storage.c_str(), "enum %*s %u", &bytes) != 1 &&
                             std::sscanf(m->storage.c_str(), "flags %*s %u", &bytes) != 1)) {
            Fail(where(field) + ": no enumeration field");
            return "nullptr";
        }
        const char* integer = bytes == 1   ? "uint8_t"
                              : bytes == 2 ? "uint16_t"
                              : bytes == 4 ? "uint32_t"
                                           : "uint64_t";
        return "&LuaDcIs<" + type + ", " + std::to_string(m->offset) + ", " + integer + ">";
    }
    const bool find = name.rfind("Find", 0) == 0 && EndsWith(name, "Entry");
    const bool length = name.rfind("Get", 0) == 0 && EndsWith(name, "Length");
    const bool entry = name.rfind("Get", 0) == 0 && EndsWith(name, "Entry");
    if (!find && !length && !entry) {
        Fail(bound.name + "." + name + ": no accessor of that form");
        return "nullptr";
    }
    const size_t head = find ? 4 : 3;
    const std::string field = name.substr(head, name.size() - head - (length ? 6 : 5));
    const Member* m = FindMember(model, bound.schema, field);
    if (m == nullptr) {
        Fail(where(field) + ": no such field");
        return "nullptr";
    }
    const std::string offset = std::to_string(m->offset);
    if (find) {
        const std::string prefix = "map hash to ptr ";
        if (m->storage.rfind(prefix, 0) != 0 ||
            model.boundBySchema.count(m->storage.substr(prefix.size())) == 0) {
            Fail(where(field) + ": not a map of name hashes to a bound type");
            return "nullptr";
        }
        return "&LuaDcFind<" + type + ", " + offset + ", dc::" + Flat(m->storage.substr(prefix.size())) + ">";
    }
    std::string elementType, push;
    const size_t open = m->storage.rfind('[');
    if (open == std::string::npos || m->storage.back() != ']' ||
        !Element(model, m->storage.substr(0, open), &elementType, &push)) {
        Fail(where(field) + ": not an array of a readable element");
        return "nullptr";
    }
    const std::string count = m->storage.substr(open + 1, m->storage.size() - open - 2);
    if (count.empty()) {
        if (length) return "&LuaDcArrayLength<" + type + ", " + offset + ", " + elementType + ">";
        return "&LuaDcArrayEntry<" + type + ", " + offset + ", " + elementType + ", " + push + ">";
    }
    if (length) return "&LuaDcFixedLength<" + type + ", " + offset + ", " + elementType + ", " + count + ">";
    return "&LuaDcFixedEntry<" + type + ", " + offset + ", " + elementType + ", " + count + ", " + push + ">";
}

bool ParseValue(const std::string& text, long long* value);
std::string Quote(const std::string& text);

// Byte width of a member's storage; 0 when unknown.
uint32_t Width(const Model& model, const std::string& storage) {
    static const std::map<std::string, uint32_t> kWidths = {
        {"i8", 1},  {"u8", 1},  {"bool", 1}, {"i16", 2}, {"u16", 2},  {"f16", 2},  {"i32", 4},
        {"u32", 4}, {"f32", 4}, {"i64", 8},  {"u64", 8}, {"hash", 8}, {"text", 8}, {"ptr", 8}};
    if (auto it = kWidths.find(storage); it != kWidths.end()) return it->second;
    if (storage.rfind("ptr ", 0) == 0 || storage.rfind("link ", 0) == 0) return 8;
    if (storage.back() == ']') {
        const size_t open = storage.rfind('[');
        if (open + 2 == storage.size()) return 12;
        return uint32_t(std::strtoul(storage.c_str() + open + 1, nullptr, 10)) *
               Width(model, storage.substr(0, open));
    }
    if (storage.rfind("map ", 0) == 0) return 12;
    unsigned bytes = 0;
    if (std::sscanf(storage.c_str(), "enum %*s %u", &bytes) == 1 ||
        std::sscanf(storage.c_str(), "flags %*s %u", &bytes) == 1)
        return bytes;
    if (auto it = model.size.find(storage); it != model.size.end()) return it->second;
    return 0;
}

// A member by its name or its flat schema name ("FXTintR" for FXTint::R), through embedded
// records and bases.
bool FindFlat(const Model& model, const std::string& type, const std::string& name, int depth,
              uint32_t* offset, std::string* storage) {
    if (depth > 16) return false;
    if (const Member* m = FindMember(model, type, name)) {
        *offset = m->offset;
        *storage = m->storage;
        return true;
    }
    for (std::string t = type; t != "-" && model.base.count(t) != 0; t = model.base.at(t)) {
        auto members = model.members.find(t);
        if (members == model.members.end()) continue;
        for (const auto& [member, m] : members->second) {
            if (model.size.count(m.storage) == 0 || name.size() <= member.size() ||
                name.compare(0, member.size(), member) != 0)
                continue;
            uint32_t inner = 0;
            if (FindFlat(model, m.storage, name.substr(member.size()), depth + 1, &inner, storage)) {
                *offset = m.offset + inner;
                return true;
            }
        }
    }
    return false;
}

// A member path ("TweenIn::Time") of a type: its offset and storage, or false.
bool Resolve(const Model& model, std::string type, const std::string& path, uint32_t* offset,
             std::string* storage) {
    *offset = 0;
    size_t from = 0;
    for (;;) {
        const size_t sep = path.find("::", from);
        const std::string name = path.substr(from, sep == std::string::npos ? std::string::npos : sep - from);
        if (name == "TemplateSymbol" && model.templated.count(type) != 0 && model.templated.at(type)) {
            const std::string base = model.base.at(type);
            const uint32_t baseSize = base == "-" ? 0 : model.size.at(base);
            *offset += (baseSize + 7) / 8 * 8;
            *storage = "text";
        } else {
            uint32_t inner = 0;
            if (!FindFlat(model, type, name, 0, &inner, storage)) return false;
            *offset += inner;
        }
        if (sep == std::string::npos) return true;
        if (model.size.count(*storage) == 0) return false; // only embedded records have inner members
        type = *storage;
        from = sep + 2;
    }
}

std::string Unquote(const std::string& value, const std::string& head, bool* ok) {
    *ok = value.size() >= head.size() + 2 && value.compare(0, head.size(), head) == 0 &&
          value[head.size()] == '"' && value.back() == '"' &&
          value.find_first_of("\"\\", head.size() + 1) == value.size() - 1;
    return *ok ? value.substr(head.size() + 1, value.size() - head.size() - 2) : std::string();
}

// One statement writing a default value at an offset of record p; empty (and a failure) when the
// value does not fit the storage.
std::string DefaultWrite(const Model& model, const std::string& where, uint32_t offset,
                         const std::string& storage, const std::string& value,
                         const std::set<std::string>& constructible) {
    const std::string at = std::to_string(offset);
    bool ok = false;
    if (value == "defaults") {
        if (constructible.count(storage) == 0) {
            Fail(where + ": defaults of " + storage + ", which has no default constructor");
            return {};
        }
        return "LuaDcDefault(reinterpret_cast<dc::" + Flat(storage) + "*>(p + " + at + "));";
    }
    if (storage == "text") {
        const std::string text = Unquote(value, "", &ok);
        if (ok) return "luadc::Put<const char*>(p, " + at + ", " + Quote(text) + ");";
    } else if (storage == "hash") {
        const std::string name = Unquote(value, "hash ", &ok);
        if (ok) return "luadc::Put<uint64_t>(p, " + at + ", StringHash64NoCase(" + Quote(name) + "));";
    } else {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (end != value.c_str() && *end == '\0') {
            if (storage == "f32")
                return "luadc::Put<float>(p, " + at + ", static_cast<float>(" + value + "));";
            if (storage == "f16")
                return "luadc::Put<uint16_t>(p, " + at + ", HalfFromFloat(static_cast<float>(" + value +
                       ")));";
            long long integer = 0;
            if (ParseValue(value, &integer)) {
                static const std::map<uint32_t, std::string> kBy = {
                    {1, "uint8_t"}, {2, "uint16_t"}, {4, "uint32_t"}, {8, "uint64_t"}};
                const bool integral = IntegerType(storage).size() > 0 || storage == "bool" ||
                                      storage.rfind("enum ", 0) == 0 || storage.rfind("flags ", 0) == 0;
                const uint32_t width = Width(model, storage);
                const bool fits =
                    width == 8 || (integer >= -(1LL << (8 * width - 1)) && integer < (1LL << (8 * width)));
                if (integral && kBy.count(width) != 0 && fits)
                    return "luadc::Put<" + kBy.at(width) + ">(p, " + at + ", static_cast<" + kBy.at(width) +
                           ">(" + value + "LL));";
            }
            (void)number;
        }
    }
    Fail(where + ": value " + value + " does not fit storage " + storage);
    return {};
}

std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

// The engine-side form of a method: a free function in namespace dc that takes the record first
// (found by argument-dependent lookup, so `IsCameraType(camera, 2)` reads like a member call).
// Indexes count from 0; an index outside the list gives null.
std::string MemberForm(const Model& model, const Model::Bound& bound, const std::string& name) {
    const std::string self = "const " + Flat(bound.schema) + "& self";
    const std::string read = "luadc::ReadField<";
    if (name == "New") return {};
    if (name.rfind("Is", 0) == 0) {
        const Member* m = FindMember(model, bound.schema, name.substr(2));
        unsigned bytes = 0;
        if (m == nullptr || (std::sscanf(m->storage.c_str(), "enum %*s %u", &bytes) != 1 &&
                             std::sscanf(m->storage.c_str(), "flags %*s %u", &bytes) != 1))
            return {};
        const char* integer = bytes == 1   ? "uint8_t"
                              : bytes == 2 ? "uint16_t"
                              : bytes == 4 ? "uint32_t"
                                           : "uint64_t";
        return "inline bool " + name + "(" + self + ", int64_t value) {\n    return " + read + integer +
               ">(&self, " + std::to_string(m->offset) + ") == static_cast<" + integer + ">(value);\n}\n";
    }
    const bool find = name.rfind("Find", 0) == 0 && EndsWith(name, "Entry");
    const bool length = name.rfind("Get", 0) == 0 && EndsWith(name, "Length");
    const size_t head = find ? 4 : 3;
    const std::string field = name.substr(head, name.size() - head - (length ? 6 : 5));
    const Member* m = FindMember(model, bound.schema, field);
    if (m == nullptr) return {};
    const std::string offset = std::to_string(m->offset);
    if (find) {
        const std::string target = Flat(m->storage.substr(std::string("map hash to ptr ").size()));
        return "inline " + target + "* " + name + "(" + self +
               ", uint64_t nameHash) {\n    return LuaDcFindEntry(" + read + "Map<uint64_t, " + target +
               "*>>(&self, " + offset + "), nameHash);\n}\n";
    }
    std::string elementType, push;
    const size_t open = m->storage.rfind('[');
    if (open == std::string::npos || !Element(model, m->storage.substr(0, open), &elementType, &push))
        return {};
    if (elementType.rfind("dc::", 0) == 0) elementType = elementType.substr(4);
    const std::string count = m->storage.substr(open + 1, m->storage.size() - open - 2);
    const bool pointer = elementType.back() == '*';
    const std::string result = pointer ? elementType : "const " + elementType + "*";
    if (!count.empty()) {
        if (length)
            return "inline uint32_t " + name + "(" + self + ") {\n    (void)self;\n    return " + count +
                   ";\n}\n";
        return "inline " + result + " " + name + "(" + self +
               ", uint32_t index) {\n    if (index >= " + count +
               ") return nullptr;\n    return reinterpret_cast<" + result +
               ">(reinterpret_cast<const unsigned char*>(&self) + " + offset + ") + index;\n}\n";
    }
    const std::string array = read + "Array<" + elementType + ">>(&self, " + offset + ")";
    if (length)
        return "inline uint32_t " + name + "(" + self + ") {\n    return luadc::StoredCount(" + array +
               ".Count());\n}\n";
    return "inline " + result + " " + name + "(" + self +
           ", uint32_t index) {\n    const auto list = " + array +
           ";\n    if (list.Data() == nullptr || index >= luadc::StoredCount(list.Count())) return "
           "nullptr;\n    return " +
           (pointer ? "list.Data()[index]" : "list.Data() + index") + ";\n}\n";
}

// Enumeration values as the rows give them (decimal, possibly negative).
bool ParseValue(const std::string& text, long long* value) {
    char* end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0';
}

struct Enumeration {
    std::string name;
    std::vector<std::pair<std::string, long long>> values;
};

// Appends rows (key columns..., name, value) to enumerations in first-seen order.
void Collect(std::vector<Enumeration>* out, const std::string& enumName, const std::string& name,
             const std::string& value) {
    long long v = 0;
    if (!ParseValue(value, &v)) Fail("enumeration " + enumName + ": bad value " + value);
    if (out->empty() || out->back().name != enumName) {
        for (const Enumeration& e : *out)
            if (e.name == enumName) Fail("enumeration " + enumName + " is split");
        out->push_back({enumName, {}});
    }
    for (const auto& [n, unused] : out->back().values)
        if (n == name) Fail("enumeration " + enumName + " repeats " + name);
    out->back().values.push_back({name, v});
}

void EmitEnums(std::ostream& out, const std::string& prefix, const std::vector<Enumeration>& enums) {
    for (size_t i = 0; i < enums.size(); ++i) {
        out << "constexpr const char* " << prefix << "_n" << i << "[] = {";
        for (const auto& [name, value] : enums[i].values) out << Quote(name) << ", ";
        out << "nullptr};\nconstexpr int64_t " << prefix << "_v" << i << "[] = {";
        for (const auto& [name, value] : enums[i].values) out << value << "LL, ";
        out << "};\n";
    }
}

bool WriteIfChanged(const std::string& path, const std::string& text) {
    {
        std::ifstream in(path);
        std::stringstream old;
        old << in.rdbuf();
        if (in && old.str() == text) return true;
    }
    std::ofstream out(path);
    out << text;
    if (!out) {
        Fail("cannot write " + path);
        return false;
    }
    return true;
}

constexpr const char* kBanner = "// Generated by lua_binding_generator from lua/binding/data. Do not edit.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <schema data dir> <binding data dir> <output dir>\n", argv[0]);
        return 2;
    }
    const std::string schemaDir = argv[1], dataDir = argv[2], outDir = argv[3];
    std::vector<Row> types, members, boundRows, functionRows, typeEnumRows, tweaksRows, defaultRows;
    if (!ReadRows(schemaDir + "/types.tsv", 6, &types) ||
        !ReadRows(schemaDir + "/members.tsv", 5, &members) ||
        !ReadRows(dataDir + "/bound_types.tsv", 4, &boundRows) ||
        !ReadRows(dataDir + "/type_functions.tsv", 3, &functionRows) ||
        !ReadRows(dataDir + "/type_enums.tsv", 4, &typeEnumRows) ||
        !ReadRows(dataDir + "/tweaks_enums.tsv", 3, &tweaksRows) ||
        !ReadRows(dataDir + "/defaults.tsv", 3, &defaultRows))
        return 1;

    Model model;
    for (const Row& r : types) {
        model.base[r[1]] = r[2];
        model.size[r[1]] = uint32_t(std::strtoul(r[3].c_str(), nullptr, 10));
        model.templated[r[1]] = r[5].find("template") != std::string::npos;
    }
    for (const Row& r : members)
        model.members[r[0]][r[1]] = {uint32_t(std::strtoul(r[2].c_str(), nullptr, 10)), r[3],
                                     r[4].find('*') != std::string::npos};
    for (const Row& r : boundRows) {
        Model::Bound b{r[0], r[1] == "-" ? r[0] : r[1], r[2] == "yes", r[3] == "yes"};
        if (model.base.count(b.schema) == 0) Fail("bound type " + b.name + ": no schema type " + b.schema);
        if (model.boundByName.count(b.name) != 0) Fail("bound type " + b.name + " listed twice");
        if (b.hasSelf && !b.acceptsStruct)
            Fail("bound type " + b.name + ": a self fetch without a struct class");
        model.boundBySchema[b.schema] = model.bound.size();
        model.boundByName[b.name] = model.bound.size();
        model.bound.push_back(b);
    }
    if (model.bound.size() != 136)
        Fail("expected 136 bound types, got " + std::to_string(model.bound.size()));

    // The per-type tables, in the order the rows first name their types.
    struct TypeTables {
        std::string name;
        std::vector<std::string> functions, methods;
        std::vector<Enumeration> enums;
    };
    std::vector<TypeTables> tables;
    auto tablesOf = [&](const std::string& name) -> TypeTables& {
        for (TypeTables& t : tables)
            if (t.name == name) return t;
        if (model.boundByName.count(name) == 0) Fail("tables for " + name + ", which is no bound type");
        tables.push_back({name, {}, {}, {}});
        return tables.back();
    };
    for (const Row& r : functionRows) {
        TypeTables& t = tablesOf(r[0]);
        if (r[1] == "functions")
            t.functions.push_back(r[2]);
        else if (r[1] == "methods")
            t.methods.push_back(r[2]);
        else
            Fail("type_functions: table " + r[1] + " is neither functions nor methods");
    }
    for (const Row& r : typeEnumRows) Collect(&tablesOf(r[0]).enums, r[1], r[2], r[3]);
    if (tables.size() != 46) Fail("expected tables for 46 types, got " + std::to_string(tables.size()));
    std::vector<Enumeration> tweaks;
    for (const Row& r : tweaksRows) Collect(&tweaks, r[0], r[1], r[2]);
    if (tweaks.size() != 64) Fail("expected 64 tweaks enumerations, got " + std::to_string(tweaks.size()));
    if (g_failed) return 1;

    // Default constructors: one per constructible type, in the order the rows first name them.
    std::set<std::string> constructible;
    for (const Model::Bound& b : model.bound)
        if (b.acceptsStruct) constructible.insert(b.schema);
    std::vector<std::pair<std::string, std::vector<std::string>>> constructors;
    for (const Row& r : defaultRows) {
        if (constructible.count(r[0]) == 0) {
            Fail("defaults for " + r[0] + ", which is no constructible type");
            continue;
        }
        if (constructors.empty() || constructors.back().first != r[0]) {
            for (const auto& c : constructors)
                if (c.first == r[0]) Fail("defaults of " + r[0] + " are split");
            std::vector<std::string> body;
            body.push_back("std::memset(p, 0, sizeof(r));");
            for (std::string t = r[0]; t != "-"; t = model.base[t])
                for (const auto& [name, m] : model.members[t])
                    if (m.nullable)
                        body.push_back("p[" + std::to_string(m.offset + Width(model, m.storage)) + "] = 1;");
            constructors.push_back({r[0], body});
        }
        if (r[1] == "-") continue;
        uint32_t offset = 0;
        std::string storage;
        if (!Resolve(model, r[0], r[1], &offset, &storage)) {
            Fail("defaults of " + r[0] + ": no field " + r[1]);
            continue;
        }
        constructors.back().second.push_back(
            DefaultWrite(model, "defaults of " + r[0] + "." + r[1], offset, storage, r[2], constructible));
    }
    if (constructors.size() != constructible.size())
        Fail("defaults for " + std::to_string(constructors.size()) + " types, expected " +
             std::to_string(constructible.size()));
    if (g_failed) return 1;

    std::ostringstream header;
    header << kBanner << "#pragma once\n\n";
    for (size_t i = 0; i < model.bound.size(); ++i) {
        const Model::Bound& b = model.bound[i];
        header << "template <> struct LuaDcTraits<dc::" << Flat(b.schema)
               << "> {\n    static constexpr int32_t kIndex = " << i
               << ";\n    static constexpr bool kAcceptsStruct = " << (b.acceptsStruct ? "true" : "false")
               << ";\n    static constexpr bool kHasSelf = " << (b.hasSelf ? "true" : "false") << ";\n};\n";
    }

    for (const auto& c : constructors)
        header << "/// Writes the default value of every field (zero where none is given).\nvoid "
                  "LuaDcDefault(dc::"
               << Flat(c.first) << "* record);\n";

    std::ostringstream methods;
    methods << kBanner << "// The methods of the bound data types for engine code.\n#pragma once\n\n"
            << "#include \"lua/lua_dc_accessors.h\"\n\nnamespace dc {\n\n";
    for (const TypeTables& t : tables)
        for (const std::string& n : t.methods) {
            const std::string form = MemberForm(model, model.bound[model.boundByName[t.name]], n);
            if (form.empty()) Fail(t.name + "." + n + ": no engine-side form");
            methods << form << "\n";
        }
    methods << "} // namespace dc\n";

    std::ostringstream defaults;
    defaults << kBanner << "#include \"core/reflection/half_float.h\"\n#include \"core/text/string_hash.h\"\n"
             << "#include \"lua/lua_dc_accessors.h\"\n\n#include <cstring>\n\n";
    for (const auto& c : constructors) {
        const std::string type = "dc::" + Flat(c.first);
        // The one empty type still takes a byte.
        // The values are written once into an image that every call copies: one block copy
        // costs less than clearing the record and storing each value.
        defaults << "static_assert(sizeof(" << type << ") == " << std::max<uint32_t>(model.size[c.first], 1)
                 << ");\n\nvoid LuaDcDefault(" << type << "* record) {\n    static const " << type
                 << " image = [] {\n        " << type
                 << " r;\n        auto* p = reinterpret_cast<unsigned char*>(&r);\n";
        for (const std::string& line : c.second) defaults << "        " << line << "\n";
        defaults << "        return r;\n    }();\n    std::memcpy(record, &image, sizeof(image));\n}\n\n";
    }

    std::ostringstream source;
    source << kBanner << "#include \"core/text/string_hash.h\"\n#include \"lua/lua_binding.h\"\n"
           << "#include \"lua/lua_dc_accessors.h\"\n\nLuaDcClasses g_LuaDcClasses[kLuaDcBoundTypeCount] = "
              "{};\n\n"
           << "const LuaDcBoundType g_LuaDcBoundTypes[kLuaDcBoundTypeCount] = {\n";
    for (const Model::Bound& b : model.bound)
        source << "    {" << Quote(b.name) << ", " << (b.acceptsStruct ? "true" : "false") << ", "
               << (b.hasSelf ? "true" : "false") << "},\n";
    source << "};\n\nnamespace {\n\n";
    auto rows = [&](const std::string& id, const TypeTables& t, const std::vector<std::string>& names) {
        const Model::Bound& b = model.bound[model.boundByName[t.name]];
        source << "constinit LuaClassFunctionEntry " << id << "[] = {\n";
        for (const std::string& n : names)
            source << "    {StringHash64(" << Quote(n) << "), " << Quote(n) << ", " << Accessor(model, b, n)
                   << "},\n";
        source << "    {0, nullptr, nullptr},\n};\n";
    };
    for (size_t i = 0; i < tables.size(); ++i) {
        const TypeTables& t = tables[i];
        const std::string id = "k" + t.name;
        if (!t.functions.empty()) rows(id + "_functions", t, t.functions);
        if (!t.methods.empty()) rows(id + "_methods", t, t.methods);
        if (!t.enums.empty()) {
            EmitEnums(source, id + "_e", t.enums);
            source << "constexpr LuaClassEnumEntry " << id << "_enums[] = {\n";
            for (size_t e = 0; e < t.enums.size(); ++e)
                source << "    {StringHash64(" << Quote(t.enums[e].name) << "), " << id << "_e_n" << e << ", "
                       << id << "_e_v" << e << "},\n";
            source << "    {0, nullptr, nullptr},\n};\n";
        }
    }
    EmitEnums(source, "kTweaks", tweaks);
    source << "\n} // namespace\n\nconst LuaDcTypeTables g_LuaDcTypeTables[kLuaDcTypeTableCount] = {\n";
    for (const TypeTables& t : tables) {
        const std::string id = "k" + t.name;
        source << "    {" << Quote(t.name) << ", " << (t.functions.empty() ? "nullptr" : id + "_functions")
               << ", " << (t.methods.empty() ? "nullptr" : id + "_methods") << ", "
               << (t.enums.empty() ? "nullptr" : id + "_enums") << "},\n";
    }
    source << "};\n\nconst LuaClassEnumEntry g_LuaTweaksEnums[kLuaTweaksEnumCount + 1] = {\n";
    for (size_t e = 0; e < tweaks.size(); ++e)
        source << "    {StringHash64(" << Quote(tweaks[e].name) << "), kTweaks_n" << e << ", kTweaks_v" << e
               << "},\n";
    source << "    {0, nullptr, nullptr},\n};\n";
    if (g_failed) return 1;
    if (!WriteIfChanged(outDir + "/lua_dc_types.h", header.str()) ||
        !WriteIfChanged(outDir + "/lua_dc_tables.cpp", source.str()) ||
        !WriteIfChanged(outDir + "/lua_dc_defaults.cpp", defaults.str()) ||
        !WriteIfChanged(outDir + "/lua_dc_methods.h", methods.str()))
        return 1;
    return 0;
}
