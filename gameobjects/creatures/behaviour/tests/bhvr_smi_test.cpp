// Data-described machines: entries, exits and handlers in their order (chained handlers, the
// first target of a chain, a transition to an ancestor, the last entered state's request),
// names and declarations, shared parameters (two clients, a 17th image), the checks that turn a
// malformed image into a client without a machine, a cycle of transitions; the run-time
// parameter pool; a broadcast reaching the behaviours of attached objects first.
#include "core/memory/global_operators.h"
#include "framework/server/svr_globals.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/creatures/behaviour/bhvr_broadcast.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_executor.h"
#include "gameobjects/creatures/behaviour/bhvr_smi.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_smi_test_support.h"
#include "gameobjects/tests/go_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace bhvr_expr_test;
using namespace bhvr_smi_test;

// Bank operand of the variable opcodes: 254 addresses a client's own variables and 255 the
// parameters of its image. Chart writes through both, "speed" and "title" through 255 and "label"
// through 254.
constexpr uint8_t kVariables = 254;
constexpr uint8_t kParameters = 255;

bhvrEvent Event(int32_t number) {
    bhvrEvent event{};
    event.number = number;
    return event;
}

/// trace = trace * 10 + digit (variable slot 0), then an optional target, chain or name goto.
Routine Trace(int digit, uint32_t target = 0, bool chain = false) {
    Routine r;
    // Each run appends one decimal digit, so the number in slot 0 reads left to right as the order
    // of the runs: 1 and then 2 gives 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12. Digit 0 leaves a trace
    // of 0 unchanged, so a run with it at the start does not show.
    r.var(PushVarInt, kVariables, 0).i(10).op(MultiplyInt).i(digit).op(AddInt).var(SaveVarInt, kVariables, 0).op(Pop);
    if (chain) r.op(ChainEvent);
    // 0 can mean "no target" because no state has that id: the first record lies after 28 fixed
    // bytes and 8 bytes per machine, so ids start at 36.
    if (target != 0) r.op(Goto).u32(target);
    r.i(0).end();
    return r;
}

// Keeps the image bytes and the parameter record that points into them together. It is held by
// unique_ptr, so both addresses stay the same while the fixture's vector of records grows.
struct Owned {
    std::vector<uint8_t> bytes;
    bhvrClientParm parm;
};

// Builds clients from image bytes and keeps both alive for the length of a test. TearDown then
// checks that the clients left no shared image and no live heap block behind, so a test need not
// release its clients itself.
class DataMachineTest : public testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        CountingHeap::Install();
        // The baseline is taken after memory and node pool are up, so what they hold is not
        // counted against the test.
        live_ = CountingHeap::Live();
    }
    void TearDown() override {
        // The clients must go before the two checks: their strings and their use of the shared
        // images end only with their destructors.
        clients_.clear();
        EXPECT_EQ(bhvrSMI_SharedImageCount(), 0);
        EXPECT_EQ(CountingHeap::Live(), live_) << "every string slot released";
    }
    // A client is built by placement new in a block from Mem_GlobalAlloc, so it is destroyed by an
    // explicit destructor call and its block goes back through Mem_GlobalFree.
    struct Deleter {
        void operator()(bhvrSMIClient* c) const {
            c->~bhvrSMIClient();
            Mem_GlobalFree(c);
        }
    };
    using ClientPtr = std::unique_ptr<bhvrSMIClient, Deleter>;

    /// A client of machine `selector` of the image (a copy kept by the fixture).
    bhvrSMIClient* Client(const std::vector<uint8_t>& image, int8_t selector = 0, const char* name = "SM_Test") {
        auto owned = std::make_unique<Owned>();
        // Every call stores a fresh copy, so two clients made from the same vector have different
        // data addresses. The sharing test depends on this to get many images out of one chart.
        owned->bytes = image;
        owned->parm.typeWord = kBhvrServerId;
        owned->parm.kind = kBhvrKindImage;
        owned->parm.selector = selector;
        // Points into the copy just made. Those bytes must not be resized or freed while a client
        // reads them, which is why images_ is emptied nowhere in the tests.
        owned->parm.data = owned->bytes.data();
        owned->parm.dataBytes = static_cast<uint32_t>(owned->bytes.size());
        // At most 15 characters are taken, so the longer row texts of the malformed-image test
        // arrive cut.
        std::strncpy(owned->parm.dataName, name, 15);
        void* memory = Mem_GlobalAlloc(sizeof(bhvrSMIClient), 16);
        auto* client = new (memory) bhvrSMIClient(&owned->parm, nullptr);
        images_.push_back(std::move(owned));
        clients_.emplace_back(client);
        return client;
    }
    // Dereferences slot 0 without a check: the client must have a machine whose first declaration
    // is the trace.
    int32_t TraceOf(bhvrSMIClient* c) { return static_cast<int32_t>(*c->GetVariable(0)); }

    // Root(enter 1 -> A) { A(enter 2; 10010: 3 chain -> B; exit 4) B(enter 6; 10020: -> Root;
    // exit 7) E(enter 5 -> B) { D(enter 8) } }; Root 10010: 9 -> D; Root exit 1.
    std::vector<uint8_t> Chart(ImageBuilder* out = nullptr) {
        ImageBuilder b;
        // The reference stays valid because no second machine is added; AddMachine appends to a
        // vector and could move the first.
        Machine& m = b.AddMachine("Shrine");
        // Slots follow the declarations in record order: trace is 0, label 1, cells 2 to 4, and
        // D's heat, declared below, 5 and 6. The machine has 7 variable slots in all.
        m.root.decls = {{kSliInt, "trace", 1}, {kSliString, "label", 1}, {kSliInt, "cells", 3}};
        m.root.Child("A");
        m.root.Child("B");
        m.root.Child("E").Child("D");
        // References once the children no longer move.
        State& a = m.root.children[0];
        State& bs = m.root.children[1];
        State& e = m.root.children[2];
        State& d = e.children[0];
        d.decls = {{kSliFloat, "heat", 2}};
        b.parameters = {{kSliFloat, "speed", 1}, {kSliString, "title", 1}};
        const int global = b.Reserve(); // routine 0: the image's initialiser
        m.initialiser = b.Reserve();
        m.root.enter = b.Reserve();
        m.root.exit = b.Reserve();
        const int rootHandler = b.Reserve();
        m.root.handlers.push_back({{10010}, rootHandler});
        a.enter = b.Reserve();
        a.exit = b.Reserve();
        const int aHandler = b.Reserve();
        // One handler for two ids. Build sets the top bit on every id but the last, so 10010 is
        // found only if the reader goes on past 10001.
        a.handlers.push_back({{10001, 10010}, aHandler});
        bs.enter = b.Reserve();
        bs.exit = b.Reserve();
        const int bHandler = b.Reserve();
        bs.handlers.push_back({{10020}, bHandler});
        e.enter = b.Reserve();
        d.enter = b.Reserve();
        // Ids depend on the record sizes, so every entry and handler has to be in place by now.
        // The root's own part takes 28 bytes (12 fixed, 4 each for entry and exit, 8 for the
        // handler), giving Shrine 36, A 36 + 28 = 64, B 96, E 124 and D 140. Filling the reserved
        // routines later changes none of these.
        b.Layout();
        const uint32_t A = b.Id("A"), B = b.Id("B"), D = b.Id("D"), R = b.Id("Shrine");
        Routine g;
        g.f(2.5f).var(SaveVarFloat, kParameters, 0).op(Pop);
        // The text is joined at run time instead of being a ready constant, so the parameter holds
        // a string made by the routine, and the heap count in TearDown covers its release.
        g.s("ban").s("ner").op(AddString).var(SaveVarString, kParameters, 1).op(Pop).i(0).end();
        b.Set(global, g);
        Routine init;
        init.s("ma").s("de").op(AddString).var(SaveVarString, kVariables, 1).op(Pop).i(0).end();
        b.Set(m.initialiser, init);
        b.Set(m.root.enter, Trace(1, A));
        b.Set(m.root.exit, Trace(1));
        b.Set(rootHandler, Trace(9, D));
        b.Set(a.enter, Trace(2));
        b.Set(a.exit, Trace(4));
        b.Set(aHandler, Trace(3, B, true));
        b.Set(bs.enter, Trace(6));
        b.Set(bs.exit, Trace(7));
        b.Set(bHandler, Trace(0, R));
        b.Set(e.enter, Trace(5, B));
        b.Set(d.enter, Trace(8));
        std::vector<uint8_t> image = b.Build();
        // The copy carries the id map too, which lets a caller turn state names into record
        // offsets.
        if (out != nullptr) *out = b;
        return image;
    }

    size_t live_ = 0;
    std::vector<std::unique_ptr<Owned>> images_;
    std::vector<ClientPtr> clients_;
};

TEST_F(DataMachineTest, EntriesExitsAndHandlersRunInTheirOrder) {
    ImageBuilder b;
    const std::vector<uint8_t> image = Chart(&b);
    bhvrSMIClient* c = Client(image);
    ASSERT_TRUE(c->HasMachine());
    EXPECT_EQ(TraceOf(c), 12) << "root entered, then A by the root's request";
    EXPECT_STREQ(c->GetCurrentStateName(), "A");
    EXPECT_STREQ(c->GetMachineName(), "Shrine");

    // A's handler chains to the root's: both run, A's target (B) came first and wins. The id is
    // compared in its low 16 bits.
    *c->GetVariable(0) = 0;
    EXPECT_TRUE(c->HandleEvent(nullptr, Event(10010 | 0x30000)));
    // From 0: A's handler adds 3, the chained root handler 9, A's exit 4 and B's entry 6. Both
    // handlers finish before the first exit runs.
    EXPECT_EQ(TraceOf(c), 3946);
    EXPECT_STREQ(c->GetCurrentStateName(), "B");

    // To an ancestor: B exits, the root neither exits nor enters again.
    *c->GetVariable(0) = 0;
    EXPECT_TRUE(c->HandleEvent(nullptr, Event(10020)));
    // B's handler adds digit 0, which leaves the trace at 0, and B's exit then makes it 7. A
    // second entry of the root would have added a 1.
    EXPECT_EQ(TraceOf(c), 7);
    EXPECT_STREQ(c->GetCurrentStateName(), "Shrine");

    // The root's own handler to D: E's entry asks for B, but D is entered last and asks for
    // nothing, so the move ends in D.
    *c->GetVariable(0) = 0;
    EXPECT_TRUE(c->HandleEvent(nullptr, Event(10010)));
    // The root's handler adds 9, E's entry 5 and D's entry 8. Going on to B would have added a 6.
    EXPECT_EQ(TraceOf(c), 958);
    EXPECT_STREQ(c->GetCurrentStateName(), "D");
    // The root, E and D: the active states are the whole path down to the current one.
    EXPECT_EQ(c->ActiveCount(), 3);

    // Nothing handles it: false, nothing moves.
    EXPECT_FALSE(c->HandleEvent(nullptr, Event(10077)));
    EXPECT_EQ(TraceOf(c), 958);

    // Reset does not initialise a running machine again; Stop runs every exit, innermost first.
    c->Reset(true);
    EXPECT_EQ(TraceOf(c), 958);
    EXPECT_STREQ(c->GetCurrentStateName(), "D");
    c->HandleEvent(nullptr, Event(10020 + 0)); // D, E and the root have no handler for it
    EXPECT_EQ(TraceOf(c), 958);
    *c->GetVariable(0) = 5;
    c->Stop();
    // D and E have no exit routine, so only the root's exit adds its digit: 5 * 10 + 1 = 51.
    EXPECT_EQ(TraceOf(c), 51);
    EXPECT_EQ(c->ActiveCount(), 0);
    // The root has a handler for 10010, but after Stop no state is active to offer it the event.
    EXPECT_FALSE(c->HandleEvent(nullptr, Event(10010)));
}

TEST_F(DataMachineTest, NamesAndDeclarationsAnswerQueries) {
    bhvrSMIClient* c = Client(Chart());
    // The id is the offset of the record in the body: 28 fixed bytes and one 8-byte machine entry
    // come before the root. The odd spelling shows that state names are matched without regard to
    // case.
    EXPECT_EQ(c->FindStateByName("sHRINE"), static_cast<int32_t>(28 + 8));
    // D's record is nested inside E's, after E's own 16 bytes, so its id is the larger one.
    EXPECT_GT(c->FindStateByName("d"), c->FindStateByName("e"));
    EXPECT_EQ(c->FindStateByName("Nowhere"), -1);

    int32_t length = 0;
    const char* group = nullptr;
    const char* name = nullptr;
    // An array is described at its first slot only. cells starts at 2, so slot 3 further down
    // answers with no type although it can be read and written.
    EXPECT_EQ(c->DescribeVariable(2, &length, &group, &name), kSliInt);
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(name, "cells");
    EXPECT_STREQ(group, "Shrine");
    EXPECT_EQ(c->DescribeVariable(5, &length, &group, &name), kSliFloat);
    EXPECT_EQ(length, 2);
    EXPECT_STREQ(group, "D");
    EXPECT_EQ(c->DescribeVariable(3, &length, &group, &name), kBhvrTypeNone) << "inside an array";
    EXPECT_EQ(c->DescribeParameter(1, &length, &name), kSliString);
    EXPECT_STREQ(name, "title");
    // Valid variable slots are 0 to 6 and valid parameter slots 0 and 1; the first index past each
    // gives null.
    EXPECT_EQ(c->GetVariable(7), nullptr);
    EXPECT_EQ(c->GetParameter(2), nullptr);

    *c->GetVariable(3) = 44;
    uint64_t value = 0;
    // Element 1 of cells is slot 2 + 1 = 3, the one written just above.
    EXPECT_EQ(c->ReadNamedValue("Shrine", "cells", &value, 1), kSliInt);
    EXPECT_EQ(value, 44u);
    // A value other than 0 is put in first, so that a read that stores 0 can be told from one that
    // stores nothing.
    value = 5;
    EXPECT_EQ(c->ReadNamedValue("Shrine", "cells", &value, -3), kSliInt) << "a negative element reads the first";
    EXPECT_EQ(value, 0u);
    value = 5;
    // The type is still returned for an element out of range, so the type alone does not tell a
    // caller that a value was written.
    EXPECT_EQ(c->ReadNamedValue("Shrine", "cells", &value, 9), kSliInt) << "past the slots: unchanged";
    EXPECT_EQ(value, 5u);
    // Unlike the state names above, which ignore case.
    EXPECT_EQ(c->ReadNamedValue("shrine", "cells", &value, 0), kBhvrTypeNone) << "group names are exact";
    EXPECT_EQ(c->ReadNamedValue(nullptr, "title", &value, 0), kSliString);
    // A string value is the address of its text, carried in the 64-bit slot.
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(value)), "banner");
    EXPECT_EQ(c->ReadNamedValue(nullptr, "speed", &value, 0), kSliFloat);
    float speed = 0;
    // A float lies in the first four bytes of the 64-bit slot as raw bits, so it is copied out;
    // converting the integer would give another number.
    std::memcpy(&speed, &value, 4);
    EXPECT_EQ(speed, 2.5f) << "the image's initialiser ran";
    EXPECT_EQ(c->ReadNamedValue("Shrine", "label", &value, 0), kSliString);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(value)), "made");
}

TEST_F(DataMachineTest, TheServerAnswersANamedValueFromItsContextsMachines) {
    bhvrServer server;
    svrMultiClientParm contextParm{};
    contextParm.typeWord = kBhvrServerId | kSvrContextBit;
    bhvrContext context(&contextParm, nullptr);
    // The context is entered by hand, as is the client in its list below, because the query walks
    // the server's active contexts.
    server.activeContexts.entries[server.activeContexts.count++] = &context;
    bhvrSMIClient* c = Client(Chart());
    context.active.PushBack(c);
    ++context.activeClientCount;
    uint64_t value = 0;
    EXPECT_EQ(bhvrServer_GetNamedValue(&server, "speed", &value, 0), kSliFloat);
    float speed = 0;
    std::memcpy(&speed, &value, 4);
    EXPECT_EQ(speed, 2.5f);
    EXPECT_EQ(bhvrServer_GetNamedValue(&server, "trace", &value, 0), kBhvrTypeNone) << "variables need a group";
    EXPECT_EQ(bhvrServer_GetNamedValue(nullptr, "speed", &value, 0), kBhvrTypeNone);
    while (svrClientList* l = context.active.head) context.active.Unlink(l);
    // server and context are locals, while the client lives until TearDown. It is unlinked and the
    // context dropped here so that neither keeps a pointer to an object that is gone.
    server.activeContexts.count = 0;
    HFTB_Clear();
}

TEST_F(DataMachineTest, ClientsOfAnImageShareItsParametersUpToSixteenImages) {
    const std::vector<uint8_t> image = Chart();
    bhvrSMIClient* first = Client(image);
    // The second client reads the same copy of the image (the fixture copies per client).
    auto owned = std::make_unique<Owned>();
    // Copying the record copies the data pointer, so both clients read the bytes kept by the first
    // record; the new record's own byte vector stays empty.
    owned->parm = images_.back()->parm;
    void* memory = Mem_GlobalAlloc(sizeof(bhvrSMIClient), 16);
    clients_.emplace_back(new (memory) bhvrSMIClient(&owned->parm, nullptr));
    images_.push_back(std::move(owned));
    bhvrSMIClient* second = clients_.back().get();
    EXPECT_EQ(bhvrSMI_SharedImageCount(), 1);
    first->SetParameter(0, 77);
    EXPECT_EQ(*second->GetParameter(0), 77u);
    EXPECT_NE(first->GetVariable(0), second->GetVariable(0)) << "variables are each client's own";
    // Only the client goes. Its record stays in images_, because the second client still reads the
    // bytes in it.
    clients_.erase(clients_.begin());
    EXPECT_EQ(*second->GetParameter(0), 77u) << "kept while a user is left";
    EXPECT_EQ(bhvrSMI_SharedImageCount(), 1);
    clients_.clear();
    EXPECT_EQ(bhvrSMI_SharedImageCount(), 0);

    // Sixteen images share; the seventeenth gets its own array.
    for (int i = 0; i < kSmiSharedImages; ++i) Client(image);
    // The contents are equal but every client has its own copy, so an image is told apart by where
    // its data lies and not by its bytes.
    EXPECT_EQ(bhvrSMI_SharedImageCount(), kSmiSharedImages);
    bhvrSMIClient* extra = Client(image);
    EXPECT_EQ(bhvrSMI_SharedImageCount(), kSmiSharedImages);
    ASSERT_NE(extra->GetParameter(1), nullptr);
    // The client outside the shared table still had the image's initialiser run on its own array.
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(*extra->GetParameter(1))), "banner");
}

TEST_F(DataMachineTest, AMalformedImageGivesAClientWithoutAMachine) {
    ImageBuilder b;
    const std::vector<uint8_t> good = Chart(&b);
    // Ids count from the start of the body, and 12 header bytes come before it in the image.
    const uint32_t root = b.Id("Shrine") + 12;  // image offsets of records
    const uint32_t d = b.Id("D") + 12;
    auto word = [&](const std::vector<uint8_t>& image, uint32_t at) {
        uint32_t w = 0;
        std::memcpy(&w, image.data() + at, 4);
        return w;
    };
    // Takes the image by value, so each row changes one word of its own copy and good stays intact
    // for the last check.
    auto set = [&](std::vector<uint8_t> image, uint32_t at, uint32_t value) {
        std::memcpy(image.data() + at, &value, 4);
        return image;
    };
    // The name table's offset is body word 16. Its first word packs the parameter slots in the low
    // half and the number of declarations in the high half, 2 and 2 here; the next word packs the
    // first declaration's slot and type.
    const uint32_t names = word(good, 12 + 16) + 12;
    struct Row {
        const char* what;
        std::vector<uint8_t> image;
        int8_t selector;
    };
    // 40 bytes are the 12 header bytes and the 28 fixed body bytes, so the image ends just before
    // its machine table.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
    std::vector<uint8_t> unterminated = good;
    unterminated.resize(unterminated.size() - 1); // the last name loses its NUL
    // Each row breaks one rule. Body word 8 is the code offset, 24 the machine count and 28 the
    // first machine's variable count, 7 in the good image against 40 here. D's record runs from
    // 140 to 156, where its parent E ends too, so 8 more bytes reach past E. D's parent word is
    // E's id, 124, while 28 + 8 is the root's.
    const Row rows[] = {
        {"cut short", truncated, 0},
        {"a name without its NUL", unterminated, 0},
        {"the code section past the end", set(good, 12 + 8, 0x7FFFFFFF), 0},
        {"the root's size past the end", set(good, root, 4u << 24 | 0xFFFFFF), 0},
        {"a record of kind 5", set(good, root, 5u << 24 | (word(good, root) & 0xFFFFFF)), 0},
        {"a nested record's parent wrong", set(good, d + 4, 28 + 8), 0},
        {"a nested record past its parent", set(good, d, 4u << 24 | ((word(good, d) & 0xFFFFFF) + 8)), 0},
        {"an entry of kind 7", set(good, root + 12, 7u << 24), 0},
        {"a routine past the code", set(good, root + 12, 1u << 24 | 0xFFFFF0), 0},
        {"more parameter slots than the image has", set(good, names, 9u | 2u << 16), 0},
        {"a machine with more variables than its groups hold", set(good, 12 + 28, 40), 0},
        {"a declaration of type 6", set(good, names + 4, 0u | 6u << 16), 0},
        {"no machine 1", good, 1},
        {"no machines", set(good, 12 + 24, 0), 0},
    };
    for (const Row& row : rows) {
        bhvrSMIClient* c = Client(row.image, row.selector, row.what);
        // The constructor still yields an object that can be used: every query on it gives an
        // empty answer, and events are reported as not handled.
        EXPECT_FALSE(c->HasMachine()) << row.what;
        EXPECT_EQ(c->FindStateByName("A"), -1) << row.what;
        EXPECT_FALSE(c->HandleEvent(nullptr, Event(10010))) << row.what;
        EXPECT_EQ(c->GetVariable(0), nullptr) << row.what;
        EXPECT_STREQ(c->GetMachineName(), "") << row.what;
    }
    EXPECT_TRUE(Client(good)->HasMachine()) << "the unchanged image";

    // Seventeen levels of states are too deep; sixteen are fine.
    for (int depth : {16, 17}) {
        ImageBuilder deep;
        State* s = &deep.AddMachine("Deep").root;
        // The root is level 1, so the loop adds depth - 1 nested states. Each state gets a single
        // child, so the pointer into the parent's vector stays valid.
        for (int i = 1; i < depth; ++i) s = &s->Child("L" + std::to_string(i));
        EXPECT_EQ(Client(deep.Build())->HasMachine(), depth == 16) << depth;
    }
}

TEST_F(DataMachineTest, ACycleOfTransitionsAndForeignTargetsAreCut) {
    ImageBuilder b;
    Machine& m = b.AddMachine("Loop");
    m.root.decls = {{kSliInt, "trace", 1}};
    m.root.Child("P");
    m.root.Child("Q");
    State& p = m.root.children[0];
    State& q = m.root.children[1];
    p.enter = b.Reserve();
    q.enter = b.Reserve();
    const int toP = b.Reserve();
    m.root.handlers.push_back({{10030}, toP});
    m.root.handlers.push_back({{10031}, b.Reserve()});
    m.root.handlers.push_back({{10032}, b.Reserve()});
    b.Layout();
    // P's entry asks for Q and Q's for P, so following every request would never end.
    b.Set(p.enter, Trace(1, b.Id("Q")));
    b.Set(q.enter, Trace(2, b.Id("P")));
    b.Set(toP, Trace(3, b.Id("P")));
    // The smallest id in this image is 36, so 5 lies before the first record.
    b.Set(m.root.handlers[1].routine, Trace(4, 5)); // not a state id
    Routine byName;
    byName.s("nowhere").op(GotoName).i(0).end();
    b.Set(m.root.handlers[2].routine, byName);
    bhvrSMIClient* c = Client(b.Build());
    ASSERT_TRUE(c->HasMachine());
    EXPECT_TRUE(c->HandleEvent(nullptr, Event(10030)));
    // The root and at most one of P and Q. Which of them the cut leaves current is not fixed here;
    // the checks below only need it to stay the same.
    EXPECT_LE(c->ActiveCount(), 2);
    const int32_t state = c->FindStateByName(c->GetCurrentStateName());
    // The event counts as handled although its target is dropped: the handler ran.
    EXPECT_TRUE(c->HandleEvent(nullptr, Event(10031)));
    EXPECT_EQ(c->FindStateByName(c->GetCurrentStateName()), state) << "a target that is no state is dropped";
    EXPECT_TRUE(c->HandleEvent(nullptr, Event(10032)));
    EXPECT_EQ(c->FindStateByName(c->GetCurrentStateName()), state);
}

TEST(BehaviourParmPool, RunTimeRecordsGoBackWithTheirClient) {
    svrtest::StartMemory();
    // Counts are compared with this value and not with 0, as other records may already be taken.
    const int32_t before = bhvrClientParm_TakenCount();
    bhvrClientParm* parm = bhvrClientParm_Take();
    ASSERT_NE(parm, nullptr);
    bhvrClientParm_InitForName(parm, "LuaUI", nullptr);
    EXPECT_EQ(parm->ownsParm, 1);
    EXPECT_EQ(bhvrClientParm_TakenCount(), before + 1);
    void* memory = Mem_GlobalAlloc(sizeof(bhvrLuaUIClient), 16);
    auto* client = new (memory) bhvrLuaUIClient(parm, nullptr);
    EXPECT_TRUE(bhvrClient_DestroySelf(client));
    EXPECT_EQ(bhvrClientParm_TakenCount(), before) << "the destructor gave it back";

    std::vector<bhvrClientParm*> taken;
    while (bhvrClientParm* p = bhvrClientParm_Take()) taken.push_back(p);
    // Take gives null once the pool is empty, which ends the loop. The records are handed back at
    // once, since the pool outlives this test.
    EXPECT_EQ(static_cast<int32_t>(taken.size()), kBhvrParmPoolSize - before);
    for (bhvrClientParm* p : taken) bhvrClientParm_Give(p);
    bhvrClientParm stack{};
    bhvrClientParm_Give(&stack); // not of the pool: left alone
    EXPECT_EQ(bhvrClientParm_TakenCount(), before);
}

// A state that notes which client handled each event.
std::vector<const bhvrHFSMClient*>* g_order = nullptr;
// Reports every event as handled, so the delivery test also shows that one client's answer does
// not keep the broadcast from the others.
class NotingState : public hfsmState {
public:
    hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent&, bool* handled) override {
        // Null except around the broadcast, so events handled at other times are not noted.
        if (g_order != nullptr) g_order->push_back(client);
        *handled = true;
        return nullptr;
    }
};
class NotingMachine : public hfsMachine {
public:
    hfsmState* Start(bhvrHFSMClient*, const bhvrEvent&) override { return &state; }
    NotingState state;
};
class NotingCreator : public HFSMCreatorBase {
public:
    hfsMachine* CreateMachine(goGameObject*) override {
        void* block = Mem_GlobalAlloc(sizeof(NotingMachine), 16);
        return block != nullptr ? new (block) NotingMachine : nullptr;
    }
    const char* GetName() const override { return "Noting"; }
    uint32_t GetInstanceDataSize() const override { return 0; }
    uint32_t GetMachineNameCount() const override { return 0; }
    void GetMachineName(uint64_t* out, uint32_t) const override { *out = 0; }
};

class LinkedDeliveryTest : public gotest::GameObjectTest {};

TEST_F(LinkedDeliveryTest, ABroadcastReachesTheBehavioursOfAttachedObjectsFirstAndOnce) {
    HFTB_Clear();
    bhvrServer server;
    // The clients are made for this server id, so the server is in the table before the first of
    // them is built.
    svrServerTable[kBhvrServerId] = &server;
    NotingCreator creator;
    const uint8_t selector = HFTB_AddCreator(&creator);
    bhvrClientParm parm;
    parm.typeWord = kBhvrServerId;
    parm.selector = static_cast<int8_t>(selector);
    goGameObject* top = Make("GO_Top");
    goGameObject* middle = Make("GO_Middle", top);
    goGameObject* bottom = Make("GO_Bottom", middle);
    auto make = [&](goGameObject* owner) {
        void* memory = Mem_GlobalAlloc(sizeof(bhvrHFSMClient), 16);
        return new (memory) bhvrHFSMClient(&parm, owner);
    };
    bhvrHFSMClient* topClient = make(top);
    bhvrHFSMClient* middleClient = make(middle);
    bhvrHFSMClient* bottomClient = make(bottom); // in no context: reached only as an attached object's
    svrMultiClientParm contextParm{};
    contextParm.typeWord = kBhvrServerId | kSvrContextBit;
    bhvrContext context(&contextParm, nullptr);
    server.activeContexts.entries[server.activeContexts.count++] = &context;
    // The list order is top, then middle, the opposite of the expected delivery, so the result
    // cannot come from walking the list alone.
    for (bhvrHFSMClient* c : {topClient, middleClient}) {
        context.active.PushBack(c);
        ++context.activeClientCount;
        c->stateFlags |= kSvrStateActive;
    }
    std::vector<const bhvrHFSMClient*> order;
    g_order = &order;
    bhvrServer_BroadcastImmediate(&server, Event(103));
    // middle is both in the context and attached to top, yet is noted once. bottom, which no
    // context lists, comes first as the innermost attached object.
    EXPECT_EQ(order, (std::vector<const bhvrHFSMClient*>{bottomClient, middleClient, topClient}));
    // order is a local, so the global must not keep its address after the test.
    g_order = nullptr;

    while (svrClientList* c = context.active.head) context.active.Unlink(c);
    server.activeContexts.count = 0;
    for (bhvrHFSMClient* c : {bottomClient, middleClient, topClient}) {
        c->~bhvrHFSMClient();
        Mem_GlobalFree(c);
    }
    // The table must not keep the address of the local server once the test returns.
    svrServerTable[kBhvrServerId] = nullptr;
    HFTB_Clear();
}

} // namespace
