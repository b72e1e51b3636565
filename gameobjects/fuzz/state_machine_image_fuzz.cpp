// State-machine images and routines of any content (clang with libFuzzer only). The first byte
// picks the half: with its top bit clear, a routine through the expression interpreter (the
// byte's rest picks the requested type, the second byte the split between code and string pool)
// over a recording module (scopes 0 and 1: typed variables, natives that pop what they are
// given, net variables) and a test machine (an integer, a string, an integer array and a float
// parameter). With it set, an image: the input itself, or (bit 6) a well-formed chart whose bytes
// the input overwrites as (offset, value) pairs; it goes through the checks and, when it passes,
// a client's Init, events of the input's ids, its queries, Stop and its end. Every run must end,
// and every string it made must be gone afterwards.
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/behaviour/bhvr_smi.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_expr_test_support.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_smi_test_support.h"
#include "gameobjects/seams.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace bhvr_expr_test;

// A chart with nested states, handlers (one chaining), declarations, parameters and strings.
std::vector<uint8_t> Chart() {
    bhvr_smi_test::ImageBuilder b;
    bhvr_smi_test::Machine& m = b.AddMachine("Chart");
    m.root.decls = {{kSliInt, "n", 1}, {kSliString, "s", 2}};
    m.root.Child("A").decls = {{kSliFloat, "f", 1}};
    m.root.Child("B").Child("C");
    bhvr_smi_test::State& a = m.root.children[0];
    bhvr_smi_test::State& bs = m.root.children[1];
    b.parameters = {{kSliString, "p", 1}, {kSliInt, "q", 1}};
    const int global = b.Reserve();
    m.initialiser = b.Reserve();
    m.root.enter = b.Reserve();
    const int toC = b.Reserve();
    a.handlers.push_back({{10001, 10002}, toC});
    const int back = b.Reserve();
    m.root.handlers.push_back({{10002, 10003}, back});
    bs.exit = m.root.enter;
    b.Layout();
    Routine g;
    g.s("x").s("y").op(AddString).var(SaveVarString, 255, 0).op(Pop).i(0).end();
    b.Set(global, g);
    Routine init;
    init.s("a").s("b").op(AddString).var(SaveVarString, 254, 1).op(Pop).i(1).end();
    b.Set(m.initialiser, init);
    Routine toA;
    toA.op(Goto).u32(b.Id("A")).i(0).end();
    b.Set(m.root.enter, toA);
    Routine c;
    c.var(PushVarInt, 254, 0).i(1).op(AddInt).var(SaveVarInt, 254, 0).op(Pop).op(ChainEvent);
    c.op(Goto).u32(b.Id("C")).i(0).end();
    b.Set(toC, c);
    Routine r;
    r.s("A").op(GotoName).i(0).end();
    b.Set(back, r);
    return b.Build();
}

void RunImage(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> chart = Chart();
    std::vector<uint8_t> image;
    if ((data[0] & 0x40) != 0) {
        image = chart;
        for (size_t i = 1; i + 2 < size && i < 64; i += 3)
            image[(data[i] | data[i + 1] << 8) % image.size()] = data[i + 2];
    } else {
        image.assign(data + 1, data + size);
    }
    // Its own block, so that a read past its end is caught.
    auto* bytes = static_cast<uint8_t*>(std::malloc(image.size() + 1));
    std::memcpy(bytes, image.data(), image.size());
    bhvrClientParm parm;
    parm.typeWord = kBhvrServerId;
    parm.kind = kBhvrKindImage;
    parm.selector = static_cast<int8_t>(data[0] & 1);
    parm.data = bytes;
    parm.dataBytes = static_cast<uint32_t>(image.size());
    std::strcpy(parm.dataName, "SM_Fuzz");
    {
        bhvrSMIClient client(&parm, nullptr);
        for (size_t i = 0; i < size && i < 16; ++i) {
            bhvrEvent event{};
            event.number = 10000 + data[i] % 5;
            (void)client.HandleEvent(nullptr, event);
        }
        int32_t length = 0;
        const char* group = nullptr;
        const char* name = nullptr;
        for (int32_t slot = 0; slot < 4; ++slot) {
            (void)client.DescribeVariable(slot, &length, &group, &name);
            (void)client.DescribeParameter(slot, &length, &name);
        }
        uint64_t value = 0;
        (void)client.ReadNamedValue("Chart", "s", &value, 1);
        (void)client.ReadNamedValue(nullptr, "q", &value, -1);
        (void)client.FindStateByName("c");
        (void)client.GetCurrentStateName();
        client.Stop();
    }
    std::free(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        CountingHeap::Install();
        return true;
    }();
    (void)ready;
    if (size < 2) return 0;
    if ((data[0] & 0x80) != 0) {
        const size_t before = CountingHeap::Live();
        RunImage(data, size);
        if (CountingHeap::Live() != before) __builtin_trap(); // a slot kept or lost its string
        return 0;
    }
    static RecordingModule module;
    module.log.clear();
    module.variables.clear();
    module.variables[0] = {0, kSliInt};
    module.variables[1] = {0, kSliFloat};
    module.variables[2] = {0, kSliString}; // null until a routine stores one
    module.variables[3] = {1, kSliBool};

    const size_t live = CountingHeap::Live();
    const int32_t requested = data[0] % 9;
    const size_t poolBytes = (size - 1) * (data[1] & 0x3f) / 64;
    const size_t codeBytes = size - 1 - poolBytes;
    // Copies at their own addresses, so that reads past either end are caught.
    auto* code = static_cast<uint8_t*>(std::malloc(codeBytes + 1));
    auto* pool = static_cast<char*>(std::malloc(poolBytes + 1));
    std::memcpy(code, data + 1, codeBytes);
    std::memcpy(pool, data + 1 + codeBytes, poolBytes);
    {
        TestMachine machine;
        sliModule* modules[kSliModuleCount] = {&module, &module, nullptr, nullptr};
        bhvrExprContext context(modules, nullptr);
        context.machine = &machine;
        uint64_t result = 0;
        uint32_t target = 0;
        uint32_t chain = 0;
        const int32_t type =
            context.Run(code, static_cast<uint32_t>(codeBytes), pool, static_cast<uint32_t>(poolBytes),
                        &result, requested, &target, &chain);
        if (type == kSliString && requested == kSliString)
            sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(result)));
        sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(machine.text)));
        uint64_t held = 0;
        if (module.GetVariable(nullptr, 2, &held, -1) == kSliString)
            sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(held)));
    }
    std::free(code);
    std::free(pool);
    // A string whose count reached 255 is kept for good, by design.
    for (auto it = CountingHeap::Blocks().begin(); it != CountingHeap::Blocks().end();) {
        if (*static_cast<const uint8_t*>(*it) == 255) {
            std::free(const_cast<void*>(*it));
            it = CountingHeap::Blocks().erase(it);
        } else {
            ++it;
        }
    }
    if (CountingHeap::Live() != live) __builtin_trap(); // a string kept or lost its reference
    return 0;
}
