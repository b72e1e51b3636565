/*
 * Turns four tab-separated tables into a Schema, then flattens every type into a list of field
 * records and checks the result. Reading goes enumerations, their values, types, members, since
 * each table refers to those before it. Numbers in the tables are indexes into the schema's
 * vectors, which is why rows must arrive in order. The expansion needs a schema that was read
 * successfully, and it leaves records that point into the types' member lists, so those lists must
 * not change while the records are in use. Problems are printed to stderr and reported by a false
 * result.
 */
#include "framework/schema/generator/schema_model.h"

#include "core/text/string_hash.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

namespace schemagen {

namespace {

// An empty cell between two tabs is kept, but one after the last tab is lost: "a\t\tb" gives three
// cells and "a\t" only one. A row whose last column is empty therefore fails the column count in
// ReadRows.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t')) cells.push_back(cell);
    return cells;
}

/// Rows of a table, without the '#' header line and blank lines.
bool ReadRows(const std::string& path, size_t columns, std::vector<std::vector<std::string>>* rows) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        return false;
    }
    std::string line;
    // Skipped lines are counted too, so the number matches what an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        // A '#' at the start hides a line anywhere in the table, not only at the top.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells = SplitTabs(line);
        if (cells.size() != columns) {
            std::fprintf(stderr, "%s:%d: %zu columns, expected %zu\n", path.c_str(), number, cells.size(),
                         columns);
            return false;
        }
        // The line number becomes an extra last cell, added after the column count is checked.
        // Callers find it at the index equal to the column count, such as row[6] for the six
        // columns of types.tsv.
        cells.push_back(std::to_string(number));
        rows->push_back(std::move(cells));
    }
    return true;
}

// Accepts a decimal number only when it takes up the whole text. For "12x" the conversion stops
// after 2 of 3 characters and the result is false, though *value already holds 12. Text without
// digits and numbers beyond 64 bits make stoll throw, which also ends in false.
bool ParseInt(const std::string& text, int64_t* value) {
    if (text.empty()) return false;
    size_t used = 0;
    try {
        *value = std::stoll(text, &used, 10);
    } catch (...) {
        return false;
    }
    return used == text.size();
}

// Zero needs its own test, because it would pass the bit test.
bool IsPowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Turns the storage column of a member row into a tree of Storage nodes. typeByName fills up while
// types.tsv is read, so a lookup made during that phase sees only earlier types, while member rows
// see them all.
struct Parser {
    Schema* schema;
    std::unordered_map<std::string, int32_t> typeByName;
    std::string error;

    // Keeps the first message, which comes from the place where parsing broke. It returns false so
    // that callers can report and leave in one statement.
    bool Fail(const std::string& message) {
        if (error.empty()) error = message;
        return false;
    }

    bool TypeRef(const std::string& name, int32_t* type) {
        auto it = typeByName.find(name);
        if (it == typeByName.end()) return Fail("unknown type '" + name + "'");
        *type = it->second;
        return true;
    }

    // A miss returns false without a message, because the word may still be the name of a type.
    // Scalars are tried first, so a type called "u32" could not be reached by that name.
    bool Scalar(const std::string& token, Storage* s) {
        static const std::map<std::string, std::pair<Kind, uint32_t>> kScalars = {
            {"i8", {Kind::Int, 1}},      {"i16", {Kind::Int, 2}},       {"i32", {Kind::Int, 4}},
            {"i64", {Kind::Int, 8}},     {"u8", {Kind::UInt, 1}},       {"u16", {Kind::UInt, 2}},
            {"u32", {Kind::UInt, 4}},    {"u64", {Kind::UInt, 8}},      {"f16", {Kind::Float, 2}},
            {"f32", {Kind::Float, 4}},   {"hash", {Kind::NameHash, 8}}, {"bool", {Kind::Bool, 1}},
            {"text", {Kind::String, 8}}, {"ptr", {Kind::Pointer, 8}},
        };
        auto it = kScalars.find(token);
        if (it == kScalars.end()) return false;
        s->kind = it->second.first;
        s->width = it->second.second;
        return true;
    }

    // enum E#k N / flags E#k N
    bool Enumerated(const std::vector<std::string>& words, Storage* s) {
        // Parse handles single words before it gets here, so words[1] exists even though the word
        // count is checked only below.
        const size_t hashAt = words[1].find('#');
        int64_t index = 0, width = 0;
        if (words.size() != 3 || hashAt == std::string::npos ||
            !ParseInt(words[1].substr(hashAt + 1), &index) || !ParseInt(words[2], &width)) {
            return Fail("bad enumeration storage");
        }
        if (index < 0 || index >= static_cast<int64_t>(schema->enums.size()))
            return Fail("enumeration out of range");
        // The name repeats what the index already says. A table in which the enumerations were
        // renumbered is thus caught instead of silently binding members to the wrong one.
        if (schema->enums[index].name != words[1].substr(0, hashAt)) {
            return Fail("enumeration " + std::to_string(index) + " is not '" + words[1].substr(0, hashAt) +
                        "'");
        }
        if (width != 1 && width != 2 && width != 4 && width != 8) return Fail("bad enumeration width");
        s->kind = Kind::UInt;
        s->width = static_cast<uint32_t>(width);
        s->enumIndex = static_cast<int32_t>(index);
        s->enumKind = words[0] == "flags" ? 2 : 1;
        return true;
    }

    // Recursive: maps parse a key and a value, arrays an element. Storage is split at blanks, so a
    // type name that contains one cannot be referred to here.
    bool Parse(const std::string& text, Storage* s) {
        // Maps must be recognised before arrays: "map hash to u32[4]" ends in ']' but is a map
        // whose value is the array. The first " to ", at position 8, splits it into "hash" and
        // "u32[4]".
        if (text.rfind("map ", 0) == 0) {
            const size_t to = text.find(" to ");
            if (to == std::string::npos) return Fail("map without ' to '");
            s->kind = Kind::Map;
            s->key = std::make_shared<Storage>();
            s->value = std::make_shared<Storage>();
            return Parse(text.substr(4, to - 4), s->key.get()) && Parse(text.substr(to + 4), s->value.get());
        }
        if (!text.empty() && text.back() == ']') {
            const size_t open = text.rfind('[');
            if (open == std::string::npos) return Fail("bad array");
            int64_t count = 0;
            const std::string inside = text.substr(open + 1, text.size() - open - 2);
            // Empty brackets leave the count at 0, which marks an array without a fixed length. A
            // written "[0]" is refused so that it cannot be taken for that form.
            if (!inside.empty() && (!ParseInt(inside, &count) || count <= 0)) return Fail("bad array count");
            s->kind = Kind::Array;
            s->count = static_cast<uint32_t>(count);
            s->element = std::make_shared<Storage>();
            if (!Parse(text.substr(0, open), s->element.get())) return false;
            // "u8[2][3]" ends up here: the last bracket pair is taken off first, and the element
            // "u8[2]" is an array itself.
            if (s->element->kind == Kind::Array || s->element->kind == Kind::Map)
                return Fail("nested container");
            return true;
        }
        std::vector<std::string> words;
        std::istringstream in(text);
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty()) return Fail("empty storage");
        if (words.size() == 1) {
            if (Scalar(words[0], s)) return true;
            s->kind = Kind::Struct;
            return TypeRef(words[0], &s->type);
        }
        if (words[0] == "bool" && words.size() == 2) {
            int64_t width = 0;
            if (!ParseInt(words[1], &width) || (width != 1 && width != 2 && width != 4 && width != 8)) {
                return Fail("bad bool width");
            }
            s->kind = Kind::Bool;
            s->width = static_cast<uint32_t>(width);
            return true;
        }
        // Only the type's number is kept and nothing is embedded, so a type may point to itself or
        // to a type in a later row.
        if ((words[0] == "ptr" || words[0] == "link") && words.size() == 2) {
            s->kind = words[0] == "ptr" ? Kind::Pointer : Kind::Link;
            s->width = 8;
            return TypeRef(words[1], &s->type);
        }
        if (words[0] == "enum" || words[0] == "flags") return Enumerated(words, s);
        return Fail("unknown storage '" + text + "'");
    }
};

} // namespace

// "a::b" becomes "a_b", while a single colon is kept. Two names can flatten to the same text, such
// as "a::b" and "a_b"; ExpandAndCheck refuses that.
std::string FlatTypeName(const std::string& name) {
    std::string flat;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            flat += '_';
            ++i;
        } else {
            flat += name[i];
        }
    }
    return flat;
}

// The schema must come in empty, because row numbers are compared with the current vector sizes.
// On failure it is left partly filled.
bool ReadSchema(const std::string& dir, Schema* schema) {
    std::vector<std::vector<std::string>> typeRows, memberRows, enumRows, valueRows;
    if (!ReadRows(dir + "/types.tsv", 6, &typeRows) || !ReadRows(dir + "/members.tsv", 5, &memberRows) ||
        !ReadRows(dir + "/enums.tsv", 3, &enumRows) || !ReadRows(dir + "/enum_values.tsv", 4, &valueRows)) {
        return false;
    }
    Parser parser{schema, {}, {}};

    for (const auto& row : enumRows) {
        int64_t number = 0;
        if (!ParseInt(row[0], &number) || number != static_cast<int64_t>(schema->enums.size())) {
            std::fprintf(stderr, "enums.tsv:%s: enumerations must be numbered 0, 1, 2 ...\n", row[3].c_str());
            return false;
        }
        schema->enums.push_back({row[1], row[2], {}});
    }
    for (const auto& row : valueRows) {
        int64_t number = 0, value = 0;
        // The range tests come before the lookup, so enums[number] is only reached with a valid
        // index. The name column is a cross-check, as with enumeration storage.
        if (!ParseInt(row[0], &number) || number < 0 ||
            number >= static_cast<int64_t>(schema->enums.size()) || schema->enums[number].name != row[1] ||
            !ParseInt(row[3], &value)) {
            std::fprintf(stderr, "enum_values.tsv:%s: bad row\n", row[4].c_str());
            return false;
        }
        schema->enums[number].values.push_back({row[2], value});
    }

    for (const auto& row : typeRows) {
        Type type;
        int64_t number = 0, size = 0, alignment = 0;
        if (!ParseInt(row[0], &number) || number != static_cast<int64_t>(schema->types.size()) ||
            !ParseInt(row[3], &size) || !ParseInt(row[4], &alignment) || size < 0 || alignment < 0) {
            std::fprintf(stderr, "types.tsv:%s: bad number, size or alignment\n", row[6].c_str());
            return false;
        }
        type.number = static_cast<int32_t>(number);
        type.name = row[1];
        type.size = static_cast<uint64_t>(size);
        type.alignment = static_cast<uint64_t>(alignment);
        if (row[2] != "-") {
            // The type itself is entered in the map further down, so a base is always an earlier
            // row. This rules out cycles of bases, and Build can follow them without end checks.
            if (!parser.TypeRef(row[2], &type.base)) {
                std::fprintf(stderr, "types.tsv:%s: base '%s' must come earlier\n", row[6].c_str(),
                             row[2].c_str());
                return false;
            }
        }
        std::istringstream traits(row[5]);
        for (std::string trait; std::getline(traits, trait, ',');) {
            if (trait == "lua")
                type.luaBound = true;
            else if (trait == "client")
                type.clientClass = true;
            else if (trait == "template")
                type.templated = true;
            else if (trait != "-") {
                std::fprintf(stderr, "types.tsv:%s: unknown trait '%s'\n", row[6].c_str(), trait.c_str());
                return false;
            }
        }
        // Name and number are used here, before the type is moved into the schema below.
        if (!parser.typeByName.emplace(type.name, type.number).second) {
            std::fprintf(stderr, "types.tsv:%s: '%s' named twice\n", row[6].c_str(), type.name.c_str());
            return false;
        }
        schema->types.push_back(std::move(type));
    }

    int32_t previousType = 0;
    for (const auto& row : memberRows) {
        Member member;
        int32_t type = -1;
        int64_t offset = 0;
        member.line = std::stoi(row[5]);
        // Cleared for each row, so that an empty text after a failure means the offset was at
        // fault and not a name or the storage.
        parser.error.clear();
        if (!parser.TypeRef(row[0], &type) || !ParseInt(row[2], &offset) || offset < 0 || offset > 0xFFFF ||
            !parser.Parse(row[3], &member.storage)) {
            std::fprintf(stderr, "members.tsv:%d: %s\n", member.line,
                         parser.error.empty() ? "bad offset" : parser.error.c_str());
            return false;
        }
        // Members of one type must stand together, and the types must come in the order of
        // types.tsv.
        if (type < previousType) {
            std::fprintf(stderr, "members.tsv:%d: rows must follow type order\n", member.line);
            return false;
        }
        previousType = type;
        member.name = row[1];
        member.offset = static_cast<uint32_t>(offset);
        const std::string& marks = row[4];
        // "*" makes the member nullable and "!" fixed. Both together are accepted only as "*!".
        if (marks != "-" && marks != "*" && marks != "!" && marks != "*!") {
            std::fprintf(stderr, "members.tsv:%d: unknown marks '%s'\n", member.line, marks.c_str());
            return false;
        }
        member.nullable = marks.find('*') != std::string::npos;
        member.fixed = marks.find('!') != std::string::npos;
        schema->types[type].members.push_back(std::move(member));
    }
    return true;
}

// Bytes the storage takes inside its owner. Maps and arrays without a fixed length take 12
// whatever they hold; a fixed array multiplies, so u32[4] takes 16. A struct's size is the one
// declared in types.tsv, which CheckLayout compares with the fields.
uint64_t StorageWidth(const Schema& schema, const Storage& s) {
    switch (s.kind) {
    case Kind::Struct:
        return schema.types[s.type].size;
    case Kind::Map:
        return 12;
    case Kind::Array:
        return s.count == 0 ? 12 : s.count * StorageWidth(schema, *s.element);
    default:
        return s.width;
    }
}

// Scalars align to their own width and a fixed array to its element, so u32[4] needs 4. Maps and
// open arrays need 8 although they take 12 bytes, which leaves room for a small field right behind
// them.
uint64_t StorageAlignment(const Schema& schema, const Storage& s) {
    switch (s.kind) {
    case Kind::Struct:
        return schema.types[s.type].alignment;
    case Kind::Map:
        return 8;
    case Kind::Array:
        return s.count == 0 ? 8 : StorageAlignment(schema, *s.element);
    default:
        return s.width;
    }
}

// True for the first templated type in a chain of bases. Types derived from it inherit its symbol
// record with the base's records and must not add a second one.
bool IsTemplateRoot(const Schema& schema, int32_t type) {
    const Type& t = schema.types[type];
    return t.templated && (t.base < 0 || !schema.types[t.base].templated);
}

namespace {

// Builds the flat record list of each type depth first, then checks it. An error only clears ok,
// so one run can report many problems.
struct Expander {
    Schema* schema;
    std::vector<int> state; // 0 not built, 1 building, 2 built
    bool ok = true;

    void Error(const Type& type, const std::string& message) {
        std::fprintf(stderr, "schema: %s: %s\n", type.name.c_str(), message.c_str());
        ok = false;
    }

    // Each type is built once and the result is reused wherever it is embedded or serves as a
    // base. The returned reference points into schema->ranges, which must have its full size
    // before the first call and must not be resized during the recursion.
    const std::vector<Record>& Build(int32_t number) {
        std::vector<Record>& range = schema->ranges[number];
        if (state[number] == 2) return range;
        const Type& type = schema->types[number];
        // Coming back to a type that is still being built means its struct members lead back to
        // itself. The list returned is still empty, and the error keeps ExpandAndCheck from going
        // on to the layout checks.
        if (state[number] == 1) {
            Error(type, "embeds itself");
            return range;
        }
        state[number] = 1;
        std::vector<Record> records;
        // Base records are copied to the front, so the parent and null indexes inside them stay
        // right without a shift.
        if (type.base >= 0) records = Build(type.base);
        if (IsTemplateRoot(*schema, number)) {
            const uint64_t baseSize = type.base >= 0 ? schema->types[type.base].size : 0;
            Record symbol;
            symbol.name = "TemplateSymbol";
            // The symbol goes to the first multiple of 8 at or after the base's end: a base of 12
            // bytes gives (12 + 7) / 8 * 8 = 16, no base gives 0.
            symbol.offset = static_cast<uint32_t>((baseSize + 7) / 8 * 8);
            symbol.size = 8;
            symbol.kind = Kind::String;
            symbol.flags = 2;
            symbol.declaringType = number;
            records.push_back(symbol);
        }
        for (const Member& m : type.members) {
            const Storage& s = m.storage;
            // An index and not a reference, because the push_backs below can move the records.
            const int32_t at = static_cast<int32_t>(records.size());
            Record r;
            r.name = m.name;
            r.offset = m.offset;
            r.kind = s.kind;
            // Structs and maps are recorded with size 0. Their real extent is worked out from the
            // storage pointer when the layout is checked.
            r.size = (s.kind == Kind::Struct || s.kind == Kind::Map)
                         ? 0
                         : static_cast<uint32_t>(StorageWidth(*schema, s));
            r.flags = m.fixed ? 1 : 0;
            r.enumKind = s.enumKind;
            r.enumIndex = s.enumIndex;
            r.declaringType = number;
            r.typeRef = s.type;
            r.storage = &s;
            records.push_back(r);
            if (s.kind == Kind::Struct) {
                const std::vector<Record>& inner = Build(s.type);
                const int32_t first = static_cast<int32_t>(records.size());
                // Copies the embedded type's records as children. With "pos" at offset 16, an
                // inner "x" at 4 becomes "pos::x" at 20. The inner indexes count from that type's
                // own list and are moved by first; its top-level records get the struct's own
                // record as parent.
                for (const Record& e : inner) {
                    Record f = e;
                    f.name = m.name + "::" + e.name;
                    f.offset = e.offset + m.offset;
                    f.parent = e.parent < 0 ? at : e.parent + first;
                    f.null = e.null < 0 ? -1 : e.null + first;
                    records.push_back(f);
                }
            }
            if (m.nullable) {
                // The index is taken just before the push and so names the flag's record, which
                // comes after any records of an embedded struct. The flag is the byte right behind
                // the storage: a u32 at offset 8 has it at 12, a map at 16 has it at 28.
                records[at].null = static_cast<int32_t>(records.size());
                Record flag;
                flag.name = m.name + "_IsNull";
                flag.offset = static_cast<uint32_t>(m.offset + StorageWidth(*schema, s));
                flag.size = 1;
                flag.kind = Kind::Bool;
                flag.flags = 2;
                flag.declaringType = number;
                records.push_back(flag);
            }
        }
        range = std::move(records);
        state[number] = 2;
        return range;
    }

    // Direct records (not flattened) of a range with their storage extents.
    struct Extent {
        // end is one past the last byte, so fields that only touch do not overlap.
        uint64_t begin, end, alignment;
        const Record* record;
    };

    Extent ExtentOf(const Record& r) {
        // The generated symbol and null flag have no storage. Their size doubles as their
        // alignment, 8 for the symbol and 1 for the flag.
        if (r.storage == nullptr) return {r.offset, r.offset + r.size, r.size, &r};
        return {r.offset, r.offset + StorageWidth(*schema, *r.storage), StorageAlignment(*schema, *r.storage),
                &r};
    }

    void CheckLayout(int32_t number) {
        const Type& type = schema->types[number];
        // A type of size 0 must have alignment 0 and no records. It takes no part in the checks
        // below.
        if (type.size == 0) {
            if (type.alignment != 0 || !schema->ranges[number].empty())
                Error(type, "an empty type has no fields");
            return;
        }
        if (!IsPowerOfTwo(type.alignment) || type.alignment > 16)
            Error(type, "alignment must be 1, 2, 4, 8 or 16");
        if (type.size % type.alignment != 0) Error(type, "size is not a multiple of the alignment");
        if (type.base >= 0) {
            const Type& base = schema->types[type.base];
            if (base.size > type.size || base.alignment > type.alignment)
                Error(type, "smaller than its base");
        }
        std::vector<Extent> extents;
        for (const Record& r : schema->ranges[number]) {
            // Records with a parent are parts of an embedded struct, whose own extent already
            // covers them; counting them again would report an overlap.
            if (r.parent >= 0) continue;
            Extent e = ExtentOf(r);
            // Alignment 0 comes from an embedded empty type. It is tested first because the
            // remainder by 0 is undefined.
            if (e.alignment == 0 || e.begin % e.alignment != 0) Error(type, r.name + " is misaligned");
            if (e.alignment > type.alignment) Error(type, r.name + " needs a larger alignment than the type");
            if (e.end > type.size) Error(type, r.name + " ends past the type's size");
            if (r.kind == Kind::Struct && schema->types[r.typeRef].size == 0)
                Error(type, r.name + " embeds an empty type");
            if (r.kind == Kind::Array && r.storage->element->kind == Kind::Struct &&
                schema->types[r.storage->element->type].size == 0) {
                Error(type, r.name + " holds an empty type");
            }
            extents.push_back(e);
        }
        std::sort(extents.begin(), extents.end(),
                  [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
        for (size_t i = 1; i < extents.size(); ++i) {
            // After sorting by start, comparing neighbours is enough: if a field reaches into a
            // later one, it also reaches into the next. Extents 0-8 and 4-8 clash, 0-4 and 4-8 do
            // not.
            if (extents[i].begin < extents[i - 1].end) {
                Error(type, extents[i - 1].record->name + " and " + extents[i].record->name + " overlap");
            }
        }
        for (const Member& m : type.members) {
            // Compares with the base's full size, padding included. With a base of 16 bytes whose
            // last field ends at 12, a member at 12 overlaps nothing but is still refused.
            if (type.base >= 0 && m.offset < schema->types[type.base].size)
                Error(type, m.name + " lies inside the base");
        }
    }

    // Works on the flattened names, base fields included, so a derived type cannot reuse the name
    // of an inherited field. Different names with equal hashes are refused as well, so within a
    // type a hash identifies one field.
    void CheckNames(int32_t number) {
        const Type& type = schema->types[number];
        std::set<std::string> names;
        std::set<uint64_t> hashes;
        for (const Record& r : schema->ranges[number]) {
            const uint64_t hash = StringHash64(r.name.c_str());
            if (!names.insert(r.name).second) Error(type, "two fields named " + r.name);
            if (!hashes.insert(hash).second) Error(type, "two field names hash alike: " + r.name);
            if (hash == 0) Error(type, r.name + " hashes to 0");
            if (r.name.empty()) Error(type, "a field without a name");
        }
    }
};

} // namespace

bool ExpandAndCheck(Schema* schema) {
    Expander expander{schema, std::vector<int>(schema->types.size(), 0)};
    // Gives ranges its final size before Build hands out references into it.
    schema->ranges.assign(schema->types.size(), {});
    for (size_t i = 0; i < schema->types.size(); ++i) expander.Build(static_cast<int32_t>(i));
    // After a failed expansion some lists are incomplete, and checking them would report errors
    // that only follow from the first.
    if (!expander.ok) return false;
    std::set<std::string> flatNames;
    for (size_t i = 0; i < schema->types.size(); ++i) {
        const Type& type = schema->types[i];
        if (type.base >= static_cast<int32_t>(i)) expander.Error(type, "its base must have a smaller number");
        if (!flatNames.insert(FlatTypeName(type.name)).second) expander.Error(type, "its flat name is taken");
        for (const Member& m : type.members) {
            if (m.storage.enumIndex >= 0 && m.storage.kind != Kind::UInt)
                expander.Error(type, m.name + ": enumeration on a non-integer");
        }
        expander.CheckLayout(static_cast<int32_t>(i));
        expander.CheckNames(static_cast<int32_t>(i));
    }
    // The loop does not stop at a bad type, so errors from all types are printed before this
    // result.
    return expander.ok;
}

} // namespace schemagen
