// Input: a joint count, channel names, then rig-node records (a kind byte and the record's
// bytes) with a byte per link slot naming another node, none or a client outside the graph.
// Every record field is the package's, so counts, joints, modes, kernels, texts and links are
// all hostile; the graph is built, prepared, evaluated twice and its material list applied.
#include "anim/rig/tests/rig_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Done() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    void Bytes(void* out, size_t n) {
        const size_t k = std::min(n, size - std::min(at, size));
        if (k != 0) std::memcpy(out, data + at, k);
        at += k;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Reader in{data, size};
    rigtest::Rig rig(1 + in.Byte() % 8);
    rig.skeleton.flags = (in.Byte() & 1) != 0 ? kAnmSkeletonAllJoints : 0;
    const int channels = in.Byte() % 8;
    for (int c = 0; c < channels; ++c) {
        uint32_t name = 0;
        in.Bytes(&name, 4);
        if (rig.channels->Find(name) == nullptr) rig.Channel(name, float(c));
    }
    std::vector<dc::ClientBase*> made;
    std::vector<uint8_t> linkBytes;
    static int outside = 0;
    while (!in.Done() && made.size() < 64) {
        const int kind = kAnmRigKindFirst + in.Byte() % 9;
        rigtest::NodeRecord& r = rig.Record(kind);
        const uint32_t bytes = uint32_t(dc::TypeByNumber(anmRigKind_SchemaIndex(kind))->size);
        in.Bytes(r.bytes, bytes);
        if (kind == kAnmRigMaterialDriver) {
            // The text lies after the record, terminated or not.
            r.textBytes = uint32_t(sizeof r.bytes) - bytes;
            in.Bytes(r.bytes + bytes, 16);
            rigtest::Put<const char*>(r.bytes, 1176,
                                      reinterpret_cast<const char*>(r.bytes + bytes + in.Byte() % 24));
        }
        dc::ClientBase* n = rig.Make(r);
        if (n == nullptr) continue;
        made.push_back(n);
        for (uint32_t i = 0; i < rigtest::LinkSlots(kind); ++i) linkBytes.push_back(in.Byte());
    }
    size_t next = 0;
    for (dc::ClientBase* n : made) {
        const uint32_t slots = rigtest::LinkSlots(anmRigNode_Kind(n));
        for (uint32_t i = 0; i < slots; ++i) {
            const uint8_t b = next < linkBytes.size() ? linkBytes[next++] : 0;
            n->links[i] = b == 0     ? nullptr
                          : b == 255 ? static_cast<void*>(&outside)
                                     : made[(b - 1) % made.size()];
        }
    }
    anmRigGraph* g = rig.Build();
    if (g == nullptr) return 0;
    g->Evaluate();
    g->Evaluate();
    float block[32 * 8];
    for (int32_t i = 0; i < g->materialDriverCount; ++i)
        g->materialDrivers[i]->ApplyToMaterial(block, 32 * 8, *g, g->materialDriverNodes[i]);
    char name[32];
    for (int32_t v = -1; v < int32_t(g->ValueCount()) + 1; ++v) g->GetOutputName(name, sizeof name, v);
    return 0;
}
