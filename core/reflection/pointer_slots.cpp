#include "core/reflection/pointer_slots.h"

#include "core/reflection/field_access.h"
#include "core/reflection/schema_records.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace dc;

// The elements of an array or map whose data a fixup placed in the data are slots of the
// instance too: they are checked the same way, and a container whose elements run past the
// data, or that nests beyond what is checked, is emptied.
struct PointerSlotScan {
    const SchemaTables* tables;
    const PointerSlotScanInput* in;
    uint64_t budget; // field visits left; overlapping containers must not multiply the work
    PointerSlotReport report{};

    static constexpr int kMaxDepth = 8;

    bool Covered(uint64_t at) const {
        return in->fixups != nullptr && std::binary_search(in->fixups, in->fixups + in->fixupCount, at);
    }
    // A link field the link table names holds the offset of its GUID text, which the client
    // reads when it registers its links.
    bool NamedByLink(uint64_t at) const {
        for (uint32_t i = 0; i < in->linkCount; ++i) {
            uint32_t link;
            std::memcpy(&link, in->links + 4 * uint64_t{i}, sizeof link);
            if (link == at) return true;
        }
        return false;
    }
    // Whether the 8-byte slot at `at` is one to look at: it begins inside the given data (a
    // slot the data only begins still holds its first bytes; zeros follow) and fits the room.
    bool InData(uint64_t at) const { return at < in->dataLength && at + 8 <= in->dataBytes; }
    uint64_t Stored(uint64_t at) const {
        uint64_t stored;
        std::memcpy(&stored, in->data + at, sizeof stored);
        return stored;
    }
    // Zeroes `bytes` from `at` (the slot and, for a container, its count).
    void Clear(const FieldDesc* field, uint64_t at, uint32_t bytes, const char* reason) {
        if (report.cleared++ == 0) {
            report.field = field->name != nullptr ? field->name : "";
            report.offset = at;
            report.reason = reason;
        }
        std::memset(in->data + at, 0, at + bytes <= in->dataBytes ? bytes : 8);
    }
    void Check(const FieldDesc* field, uint64_t at) {
        if (!InData(at) || Covered(at)) return;
        if (Stored(at) != 0) Clear(field, at, 8, "holds a pointer no fixup covers");
    }
    // A text slot: covered, its characters end inside the data.
    void CheckText(const FieldDesc* field, uint64_t at) {
        if (!InData(at)) return;
        if (!Covered(at) || !in->endTexts) return Check(field, at);
        const uint64_t first = Stored(at) - reinterpret_cast<uintptr_t>(in->data);
        if (first >= in->dataBytes || std::memchr(in->data + first, 0, in->dataBytes - first) == nullptr)
            Clear(field, at, 8, "holds a text that runs past the data");
    }
    // One slot of `kind` (a field, an element or a map value) at `at`.
    void Slot(const FieldDesc* field, FieldKind kind, int32_t aux, uint64_t at, int depth) {
        switch (kind) {
        case kFK_NameHash:
            if (in->referencesArePointers) CheckText(field, at);
            break;
        case kFK_String:
            CheckText(field, at);
            break;
        case kFK_Pointer:
            Check(field, at);
            break;
        case kFK_Link:
            if (!NamedByLink(at)) Check(field, at);
            break;
        case kFK_Array:
            WalkArray(field, aux, at, depth);
            break;
        case kFK_Map:
            WalkMap(field, aux, at, depth);
            break;
        case kFK_Struct: // an element or map value; a type's own range holds its members flattened
            Walk(aux, at, depth);
            break;
        default:
            break;
        }
    }
    void Walk(int32_t typeIndex, uint64_t base, int depth) {
        if (typeIndex < 0 || typeIndex >= tables->typeCount) return;
        const TypeDesc& type = tables->types[typeIndex];
        if (type.firstField < 0 || type.fieldCount < 0 ||
            int64_t(type.firstField) + type.fieldCount > tables->fieldCount)
            return;
        budget -= budget < uint64_t(type.fieldCount) ? budget : uint64_t(type.fieldCount);
        for (int32_t i = 0; i < type.fieldCount; ++i) {
            const FieldDesc* field = &tables->fields[type.firstField + i];
            if (field->Kind() == kFK_Struct) continue;
            Slot(field, field->Kind(), field->aux, base + field->offset, depth);
        }
    }
    // The elements of a container at `at`: `stride` bytes apart from the data a fixup placed
    // in the instance. Each visit takes the element's slots.
    template <class Visit>
    void WalkContainer(const FieldDesc* field, uint64_t at, uint64_t stride, int depth, Visit&& visit) {
        if (!InData(at)) return;
        if (!Covered(at)) {
            if (Stored(at) != 0) Clear(field, at, 12, "holds a pointer no fixup covers");
            return;
        }
        uint32_t count = 0;
        if (at + 12 <= in->dataBytes) std::memcpy(&count, in->data + at + 8, sizeof count);
        if (count == 0) return;
        const uint64_t first = Stored(at) - reinterpret_cast<uintptr_t>(in->data); // checked inside
        if (stride == 0 || first > in->dataLength || count > (in->dataLength - first) / stride)
            return Clear(field, at, 12, "has elements past the default data");
        if (depth >= kMaxDepth || budget < count)
            return Clear(field, at, 12, "nests deeper than its elements are checked");
        budget -= count;
        for (uint32_t i = 0; i < count; ++i) visit(first + i * stride);
    }
    void WalkArray(const FieldDesc* field, int32_t aux, uint64_t at, int depth) {
        if (aux < 0 || aux >= tables->arrayCount) return;
        const ArrayDesc& array = tables->arrays[aux];
        uint64_t stride = 0;
        FieldKind kind = kFK_Struct;
        int32_t elementAux = array.element;
        if (array.elementIsStruct) {
            if (array.element < 0 || array.element >= tables->typeCount) return;
            stride = tables->types[array.element].size;
        } else {
            if (array.element < 0 || array.element >= tables->fieldCount) return;
            const FieldDesc& element = tables->fields[array.element];
            stride = element.size;
            kind = element.Kind();
            elementAux = element.aux;
        }
        const auto visit = [&](uint64_t element) { Slot(field, kind, elementAux, element, depth + 1); };
        if (array.fixedCount == 0) return WalkContainer(field, at, stride, depth, visit);
        // A fixed array lies in place.
        for (uint32_t i = 0; i < array.fixedCount && stride != 0; ++i) {
            if (at + i * stride >= in->dataLength) return;
            visit(at + i * stride);
        }
    }
    void WalkMap(const FieldDesc* field, int32_t aux, uint64_t at, int depth) {
        if (aux < 0 || aux >= tables->mapCount) return;
        const MapDesc& map = tables->maps[aux];
        if (map.valueRecord < 0 || map.valueRecord >= tables->fieldCount) return;
        const FieldDesc& value = tables->fields[map.valueRecord];
        WalkContainer(field, at, Field_MapSlotStride(&map), depth, [&](uint64_t slot) {
            Slot(field, value.Kind(), value.aux, slot + value.offset, depth + 1);
        });
    }
};

} // namespace

PointerSlotReport Reflection_ClearUncoveredPointers(const PointerSlotScanInput& input) {
    const SchemaTables* tables = Reflection_Tables();
    if (tables == nullptr || input.data == nullptr || input.dataLength > input.dataBytes) return {};
    // Valid data visits each of its fields about once; the budget only stops data whose
    // containers point into each other.
    PointerSlotScan scan{tables, &input, 64 * (uint64_t(input.dataBytes) + 64)};
    scan.Walk(input.type, 0, 0);
    return scan.report;
}
