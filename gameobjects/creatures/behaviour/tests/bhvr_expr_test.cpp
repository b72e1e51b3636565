// The expression interpreter as tables: values and conversions (also under a German locale),
// faults that end a routine with type 8, string reference counts against a counting heap,
// functions with frames, the scopes and the modules, the running-script scope.
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_expr_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <locale.h>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
#include <sanitizer/lsan_interface.h>
// Set in address-sanitizer builds only, where the leak checker's interface is available to
// ThreadLocale.
#define BHVR_EXPR_LSAN 1
#endif

using namespace bhvr_expr_test;

namespace {

// Scopes 252 to 255 belong to the interpreter and the machine; the small scope numbers used below
// (0, 1, 7) select a module.
constexpr uint8_t kParameters = 255;
constexpr uint8_t kVariables = 254;
constexpr uint8_t kArguments = 253;
constexpr uint8_t kLocals = 252;

// Runs hand-assembled routines against one module and one machine. Every string must be back on
// the heap's books by TearDown, so each test drops the references a run hands to it.
class BhvrExprTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountingHeap::Install();
        // Only slot 0 is filled. The empty ones serve the fault case that reads through scope 1.
        modules_[0] = &module_;
        // Taken after the heap is installed, so strings alive from before do not count as leaks of
        // the test.
        baseline_ = CountingHeap::Live();
    }
    void TearDown() override {
        EXPECT_EQ(CountingHeap::Live(), baseline_) << "every string a routine made is released";
        sliStringHeap_Install(nullptr);
    }
    // Each call gets a fresh context, so stack and temporaries never carry over, while values
    // stored in machine_ and module_ do. Leaving out `target` and `chain` runs the routine without
    // places for a transition or a chain.
    int32_t Run(const Routine& r, int32_t requested, uint64_t* value, uint32_t* target = nullptr,
                uint32_t* chain = nullptr) {
        bhvrExprContext context(modules_, nullptr);
        context.machine = &machine_;
        return context.Run(r.code.data(), static_cast<uint32_t>(r.code.size()), r.pool.data(),
                           static_cast<uint32_t>(r.pool.size()), value, requested, target, chain);
    }

    RecordingModule module_;
    sliModule* modules_[kSliModuleCount] = {};
    TestMachine machine_;
    size_t baseline_ = 0;
};

float Nan() {
    return std::nanf("");
}

struct ValueCase {
    const char* name;
    std::function<void(Routine&)> body; // leaves one value to Pop
    int32_t requested;
    // The type of the popped value itself, which can differ from the requested one: an int asked
    // for as a float answers kSliInt with the float's bits in the slot.
    int32_t type;      // the answered type
    uint64_t expected; // compared as the requested type's slot
};

std::vector<ValueCase> ValueCases() {
    // These helpers capture by value because the functions they return are called long after the
    // helper's own arguments are gone.
    const auto str = [](const char* text, uint8_t cvt) { return [=](Routine& r) { r.s(text).op(cvt); }; };
    const auto two = [](float a, float b, uint8_t o) { return [=](Routine& r) { r.f(a).f(b).op(o); }; };
    const auto ints = [](int32_t a, int32_t b, uint8_t o) { return [=](Routine& r) { r.i(a).i(b).op(o); }; };
    // A float sits in the low 32 bits of a slot with the upper half zero; memcpy takes its bits
    // without converting the number.
    const auto fl = [](float f) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        return uint64_t{bits};
    };
    // Going through uint32_t keeps the upper half zero: -1 becomes 0xFFFFFFFF, not 64 set bits.
    const auto in = [](int32_t i) { return uint64_t{static_cast<uint32_t>(i)}; };
    // Some rows need working out. Rot turns 1 2 3 into 2 3 1, so the subtraction gives 3 - 1 = 2.
    // Xor treats its sides as truth values, so TRUE and 5 give 0. Ordered comparisons with NaN
    // come out true and equality false. Division and modulus by 0 give 0 instead of ending the
    // routine, and 0x10000 squared wraps to 0. A string asked for as an int is not parsed: "12"
    // gives 0, while CvtStringToInt would read it.
    return {
        {"hex text", str("0x1F", CvtStringToInt), kSliInt, kSliInt, 31},
        {"octal text", str("010", CvtStringToInt), kSliInt, kSliInt, 8},
        {"text with a tail", str("  42abc", CvtStringToInt), kSliInt, kSliInt, 42},
        {"text past int range", str("99999999999", CvtStringToInt), kSliInt, kSliInt, in(INT_MAX)},
        {"decimal point", str("1.5", CvtStringToFloat), kSliFloat, kSliFloat, fl(1.5f)},
        {"unparsable float", str("abc", CvtStringToFloat), kSliFloat, kSliFloat, fl(0.0f)},
        {"bool of 0…", str("0abc", CvtStringToBool), kSliBool, kSliBool, 0},
        {"bool of False", str("False", CvtStringToBool), kSliBool, kSliBool, 0},
        {"bool of f", str("f", CvtStringToBool), kSliBool, kSliBool, 0},
        {"bool of empty", str("", CvtStringToBool), kSliBool, kSliBool, 0},
        {"bool of null", [](Routine& r) { r.var(PushVarString, kVariables, 1).op(CvtStringToBool); },
         kSliBool, kSliBool, 0},
        {"bool of yes", str("yes", CvtStringToBool), kSliBool, kSliBool, 1},
        {"NaN to int", [](Routine& r) { r.f(std::nanf("")).op(CvtFloatToInt); }, kSliInt, kSliInt, 0},
        {"huge to int", [](Routine& r) { r.f(3e9f).op(CvtFloatToInt); }, kSliInt, kSliInt, in(INT_MAX)},
        {"-huge to int", [](Routine& r) { r.f(-3e9f).op(CvtFloatToInt); }, kSliInt, kSliInt, in(INT_MIN)},
        {"truncation", [](Routine& r) { r.f(-2.7f).op(CvtFloatToInt); }, kSliInt, kSliInt, in(-2)},
        {"INT_MIN / -1", ints(INT_MIN, -1, DivideInt), kSliInt, kSliInt, in(INT_MIN)},
        {"INT_MIN % -1", ints(INT_MIN, -1, Modulus), kSliInt, kSliInt, 0},
        {"divide by 0", ints(7, 0, DivideInt), kSliInt, kSliInt, 0},
        {"modulus by 0", ints(7, 0, Modulus), kSliInt, kSliInt, 0},
        {"modulus sign", ints(-7, 3, Modulus), kSliInt, kSliInt, in(-1)},
        {"float divide by 0", two(1.0f, 0.0f, DivideFloat), kSliFloat, kSliFloat, fl(0.0f)},
        {"add wraps", ints(INT_MAX, 1, AddInt), kSliInt, kSliInt, in(INT_MIN)},
        {"subtract wraps", ints(INT_MIN, 1, SubtractInt), kSliInt, kSliInt, in(INT_MAX)},
        {"multiply wraps", ints(0x10000, 0x10000, MultiplyInt), kSliInt, kSliInt, 0},
        {"negate INT_MIN", [](Routine& r) { r.i(INT_MIN).op(NegateInt); }, kSliInt, kSliInt, in(INT_MIN)},
        {"NaN <", two(Nan(), 1.0f, LessThanFloat), kSliBool, kSliBool, 1},
        {"NaN <=", two(1.0f, Nan(), LessThanEqFloat), kSliBool, kSliBool, 1},
        {"NaN >", two(Nan(), 1.0f, GreaterThanFloat), kSliBool, kSliBool, 1},
        {"NaN >=", two(Nan(), Nan(), GreaterThanEqFloat), kSliBool, kSliBool, 1},
        {"NaN == NaN", two(Nan(), Nan(), EqualFloat), kSliBool, kSliBool, 0},
        {"2 < 1", two(2.0f, 1.0f, LessThanFloat), kSliBool, kSliBool, 0},
        {"-0 == 0", two(-0.0f, 0.0f, EqualFloat), kSliBool, kSliBool, 1},
        {"-0 as bool", [](Routine& r) { r.f(-0.0f).op(CvtFloatToBool); }, kSliBool, kSliBool, 0},
        {"int compare", ints(-1, 0, LessThanInt), kSliBool, kSliBool, 1},
        {"string < ignores case", [](Routine& r) { r.s("abc").s("ABD").op(LessThanString); }, kSliBool,
         kSliBool, 1},
        {"string == ignores case", [](Routine& r) { r.s("Hello").s("hELLO").op(EqualString); }, kSliBool,
         kSliBool, 1},
        {"null == empty", [](Routine& r) { r.var(PushVarString, kVariables, 1).s("").op(EqualString); },
         kSliBool, kSliBool, 1},
        {"xor", [](Routine& r) { r.op(PushImmTRUE).i(5).op(Xor); }, kSliBool, kSliBool, 0},
        {"rot", [](Routine& r) { r.i(1).i(2).i(3).op(Rot).op(SubtractInt); }, kSliInt, kSliInt, in(2)},
        {"int asked as float", [](Routine& r) { r.i(-3); }, kSliFloat, kSliInt, fl(-3.0f)},
        {"NaN asked as bool", [](Routine& r) { r.f(Nan()); }, kSliBool, kSliFloat, 0},
        {"float asked as int", [](Routine& r) { r.f(2.9f); }, kSliInt, kSliFloat, 2},
        {"string asked as int", [](Routine& r) { r.s("12"); }, kSliInt, kSliString, 0},
        {"string asked as bool", [](Routine& r) { r.s("x"); }, kSliBool, kSliString, 1},
        {"int asked as string", [](Routine& r) { r.i(5); }, kSliString, kSliInt, 0},
    };
}

/// The thread runs in the named locale while the object lives (null when it is not installed).
class ThreadLocale {
public:
    explicit ThreadLocale(const char* name) : locale_(Load(name)) {
        // uselocale returns the locale it replaces, kept for the destructor. When loading failed
        // the thread's locale is left alone.
        if (locale_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(locale_);
    }
    ~ThreadLocale() {
        if (locale_ == static_cast<locale_t>(nullptr)) return;
        // The old locale goes back first, because a locale must not be freed while the thread
        // still uses it.
        uselocale(previous_);
        freelocale(locale_);
    }
    bool Active() const { return locale_ != static_cast<locale_t>(nullptr); }

private:
    static locale_t Load(const char* name) {
#ifdef BHVR_EXPR_LSAN
        __lsan::ScopedDisabler cached; // the C library keeps a loaded locale's names for good
#endif
        return newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    }
    locale_t locale_;
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

TEST_F(BhvrExprTest, ValuesAndConversionsInEveryLocale) {
    for (const char* name : {"C", "de_DE.UTF-8"}) {
        ThreadLocale locale(name);
        if (!locale.Active()) {
            std::printf("[ note ] locale %s is not installed here: the table ran in \"C\" only\n", name);
            continue;
        }
        // Proves that the locale change reached the C library. Otherwise the German pass could
        // succeed without testing a decimal comma at all.
        char probe[8];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        if (std::string(name) != "C") EXPECT_STREQ(probe, "1,5") << "the locale is in force";
        for (const ValueCase& c : ValueCases()) {
            Routine r;
            c.body(r);
            r.end();
            // A marker that no row expects, so a run that forgot to write its result would show
            // even where the answer is 0.
            uint64_t value = 12345;
            EXPECT_EQ(Run(r, c.requested, &value), c.type) << c.name << " in " << name;
            EXPECT_EQ(value, c.expected) << c.name << " in " << name;
        }
    }
}

TEST_F(BhvrExprTest, FaultsEndTheRoutineWithNoValue) {
    struct Case {
        const char* name;
        // Each body starts with an empty stack, so a case such as "add of one" has exactly the
        // operands it pushes.
        std::function<void(Routine&)> body; // runs after a first Pop of 5
    };
    // Jump offsets count from the byte after the operand. A Jump takes 3 bytes, so an offset of -3
    // lands on the same Jump again, and the run has to give up by itself.
    const Case cases[] = {
        {"Pop on an empty stack", [](Routine& r) { r.op(Pop); }},
        {"stack overflow",
         [](Routine& r) {
             // The stack has 64 slots, so the last of these pushes is one too many.
             for (int i = 0; i < 65; ++i) r.i(i);
         }},
        {"Swap of one", [](Routine& r) { r.i(1).op(Swap); }},
        {"Rot of two", [](Routine& r) { r.i(1).i(2).op(Rot); }},
        {"Dup of none", [](Routine& r) { r.op(Dup); }},
        {"add of one", [](Routine& r) { r.i(1).op(AddInt); }},
        {"jump past the code", [](Routine& r) { r.op(Jump).u16(100); }},
        {"jump before the code", [](Routine& r) { r.op(Jump).u16(static_cast<uint16_t>(-200)); }},
        {"call outside the code", [](Routine& r) { r.i(0).i(0).op(CallFunction).u32(1000); }},
        {"call with more arguments than the stack", [](Routine& r) { r.i(5).i(0).op(CallFunction).u32(0); }},
        {"Return outside a function", [](Routine& r) { r.op(Return); }},
        {"temporary 512", [](Routine& r) { r.var(PushVarInt, kLocals, 512); }},
        {"argument outside a function", [](Routine& r) { r.var(PushVarInt, kArguments, 0); }},
        {"pool offset outside", [](Routine& r) { r.op(CvtRelToAbs).u16(500); }},
        {"pool text without NUL",
         [](Routine& r) {
             r.s("abc");
             // Takes away the NUL that ends "abc", leaving a text that runs to the very end of the
             // pool.
             r.pool.pop_back();
         }},
        {"scope of no module", [](Routine& r) { r.var(PushVarInt, 7, 0); }},
        {"module slot left empty", [](Routine& r) { r.var(PushVarInt, 1, 0); }},
        {"variable the module lacks", [](Routine& r) { r.var(PushVarInt, 0, 12); }},
        {"function the module lacks", [](Routine& r) { r.i(0).var(CallInt, 0, 999); }},
        {"a float into a string variable", [](Routine& r) { r.f(1.0f).var(SaveVarFloat, kVariables, 1); }},
        {"Pop of an address", [](Routine& r) { r.var(PushVarFloatAddress, kVariables, 0).op(Pop); }},
        {"no Exit at the end", [](Routine& r) { r.i(1).op(Pop); }},
        {"a loop that never ends", [](Routine& r) { r.op(Jump).u16(static_cast<uint16_t>(-3)); }},
        {"operand cut off", [](Routine& r) { r.op(PushImmInt).code.push_back(1); }},
    };
    for (const Case& c : cases) {
        Routine r;
        // A result, and a temporary that owns a string: both released at the fault.
        r.i(5).op(Pop).s("a").s("b").op(AddString).var(SaveVarString, kLocals, 0).op(Pop);
        c.body(r);
        // In these two cases the missing tail is the fault under test, so no Exit may follow.
        if (std::string(c.name) != "no Exit at the end" && std::string(c.name) != "operand cut off")
            r.op(Exit);
        uint64_t value = 1;
        // The 5 popped before the fault is thrown away too: the run answers no type, and the slot,
        // preset to 1, must be 0.
        EXPECT_EQ(Run(r, kSliInt, &value), kSliNotHandled) << c.name;
        EXPECT_EQ(value, 0u) << c.name;
    }
}

TEST_F(BhvrExprTest, EndsTargetsAndChains) {
    uint64_t value = 0;
    // Markers: a run that asks for no transition or chain must still set both to 0.
    uint32_t target = 77;
    uint32_t chain = 77;
    Routine none;
    // Leaves the 3 on the stack. Only a Pop makes a result, so the run answers no type.
    none.i(3).op(Exit);
    EXPECT_EQ(Run(none, kSliInt, &value, &target, &chain), kSliNotHandled) << "no Pop ran";
    EXPECT_EQ(target, 0u);
    EXPECT_EQ(chain, 0u);

    Routine go;
    // Goto only notes its target and the routine goes on, which is why ChainEvent and the final
    // Pop still take effect. The pushed 1 is for that Pop, not an operand of ChainEvent.
    go.op(Goto).u32(12).op(ChainEvent).i(1).end();
    EXPECT_EQ(Run(go, kSliNotHandled, &value), kSliInt) << "Goto without a target skips its operand";
    EXPECT_EQ(Run(go, kSliNotHandled, &value, &target, &chain), kSliInt);
    EXPECT_EQ(target, 12u);
    EXPECT_EQ(chain, 1u);

    Routine byName;
    // "Run" resolves to state 9 in the test machine. The second lookup fails and must not reset
    // that target to 0.
    byName.s("Run").op(GotoName).s("Nowhere").op(GotoName).op(Exit);
    EXPECT_EQ(Run(byName, kSliNotHandled, &value, &target), kSliNotHandled);
    EXPECT_EQ(target, 9u) << "a name the machine lacks keeps the found target";

    Routine above;
    // The 4 is already the result when the unknown opcode stops the run, so the 5 behind it is
    // never pushed.
    above.i(4).op(Pop).op(200).i(5).end();
    EXPECT_EQ(Run(above, kSliInt, &value), kSliInt) << "an opcode above 95 ends like Exit";
    EXPECT_EQ(value, 4u);

    // JumpIfFalse tests the whole slot: -0.0 (sign bit set) does not jump.
    Routine negZero;
    // The slot holds 0x80000000, which is not zero, so the code falls through to the 1.
    // CvtFloatToBool in the value table judges the same number by value and gives 0.
    negZero.f(-0.0f);
    // jump() leaves the offset open and returns its place; land() fills it in once the destination
    // is known.
    const size_t skip = negZero.jump(JumpIfFalse);
    negZero.i(1).op(Pop).op(Exit);
    negZero.land(skip);
    negZero.i(2).end();
    EXPECT_EQ(Run(negZero, kSliInt, &value), kSliInt);
    EXPECT_EQ(value, 1u);
}

TEST_F(BhvrExprTest, StringsAndTheirCounts) {
    uint64_t value = 0;
    const size_t made = CountingHeap::Made();

    Routine zero;
    zero.f(0.0f).op(CvtFloatToString).i(0).op(CvtIntToString).op(AddString).end();
    ASSERT_EQ(Run(zero, kSliString, &value), kSliString);
    EXPECT_STREQ(reinterpret_cast<const char*>(value), "00");
    // A string asked for as a string arrives with one reference that now belongs to the caller.
    sliString_Drop(reinterpret_cast<char*>(value));
    EXPECT_EQ(CountingHeap::Made(), made + 1) << "\"0\" is static: only the concatenation is new";

    struct Formatted {
        float f;
        const char* text;
    };
    // Stays in force to the end of the test, so the texts must keep their decimal point where the
    // locale prints a comma. Where the locale is missing, the object does nothing and the checks
    // run under the current one.
    ThreadLocale german("de_DE.UTF-8");
    for (const Formatted& c :
         {Formatted{1.5f, "1.5"}, Formatted{1e20f, "1e+20"}, Formatted{-0.25f, "-0.25"}}) {
        Routine r;
        r.f(c.f).op(CvtFloatToString).end();
        ASSERT_EQ(Run(r, kSliString, &value), kSliString);
        EXPECT_STREQ(reinterpret_cast<const char*>(value), c.text);
        EXPECT_EQ(CountingHeap::Count(reinterpret_cast<const char*>(value)), 1)
            << "handed over with one reference";
        sliString_Drop(reinterpret_cast<char*>(value));
    }

    // AddString with an empty side moves the other string over and makes nothing.
    char* held = CountingHeap::New("abc");
    sliString_Retain(held); // the machine variable's reference
    machine_.text = reinterpret_cast<uintptr_t>(held);
    const size_t before = CountingHeap::Made();
    Routine empty;
    // Tries both sides: first "abc" + "", then, after the Swap, "" + "abc". The count of 2 at the
    // end is the variable's reference plus the one handed to the test.
    empty.var(PushVarString, kVariables, 1).s("").op(AddString).s("").op(Swap).op(AddString).end();
    ASSERT_EQ(Run(empty, kSliString, &value), kSliString);
    EXPECT_EQ(value, reinterpret_cast<uintptr_t>(held));
    EXPECT_EQ(CountingHeap::Made(), before);
    EXPECT_EQ(CountingHeap::Count(held), 2);
    sliString_Drop(held);

    // Dup retains: two releasing opcodes on the copies leave the variable's reference alone.
    Routine dup;
    // EqualString releases both copies at once, and the two conversions release one each. The
    // first Pop takes a bool, but the last one decides the answer, an int: 1 for the true bool
    // plus 0 for "abc" as a number.
    dup.var(PushVarString, kVariables, 1)
        .op(Dup)
        .op(EqualString)
        .op(Pop)
        .var(PushVarString, kVariables, 1)
        .op(Dup)
        .op(CvtStringToBool)
        .op(Swap)
        .op(CvtStringToInt)
        .op(AddInt)
        .end();
    EXPECT_EQ(Run(dup, kSliInt, &value), kSliInt);
    EXPECT_EQ(CountingHeap::Count(held), 1);

    // A variable's string replaced: the old loses its reference, the new one gains one.
    Routine save;
    // A save leaves its value on the stack, and that is what end() pops. As nothing is requested,
    // the run answers kSliString without handing over a reference, so only the variable's count of
    // 1 remains.
    save.s("x").s("y").op(AddString).var(SaveVarString, kVariables, 1).end();
    EXPECT_EQ(Run(save, kSliNotHandled, &value), kSliString);
    EXPECT_EQ(CountingHeap::Live(), baseline_ + 1) << "abc freed, xy held by the variable";
    char* xy = reinterpret_cast<char*>(machine_.text);
    EXPECT_STREQ(xy, "xy");
    EXPECT_EQ(CountingHeap::Count(xy), 1);
    // Gives up the variable's reference by hand so that TearDown finds the heap level, then clears
    // the slot so that it does not point at a freed string.
    sliString_Drop(xy);
    machine_.text = 0;

    // Temporaries that received strings are released at the end; a saturated count is kept.
    Routine temps;
    // The second store replaces a string with itself, and the count must still come out even.
    // After the final Pop one more copy is left on the stack, which the end of the run has to
    // release as well.
    temps.s("t")
        .s("u")
        .op(AddString)
        .var(SaveVarString, kLocals, 3)
        .var(SaveVarString, kLocals, 3)
        .var(PushVarString, kLocals, 3)
        .end();
    EXPECT_EQ(Run(temps, kSliNotHandled, &value), kSliString);
    char* full = CountingHeap::New("full");
    // The count is one byte and sticks at 255. From there a drop no longer lowers it, as the true
    // number of holders is lost.
    for (int i = 0; i < 300; ++i) sliString_Retain(full);
    EXPECT_EQ(CountingHeap::Count(full), 255);
    for (int i = 0; i < 300; ++i) sliString_Drop(full);
    EXPECT_EQ(CountingHeap::Count(full), 255) << "never freed";
    // The count is the byte before the text. Setting it to 1 lets the next drop free the string,
    // which TearDown's leak check needs.
    full[-1] = 1;
    sliString_Drop(full);
}

TEST_F(BhvrExprTest, FunctionsWithFramesAndScopes) {
    // The module has to know a variable and its type before a routine may use it; an unknown one
    // ends the run.
    module_.variables[5] = {0, kSliInt};
    // f(a, b, text): local0 = a + b; module var 5 = local0 * 10 + length-ish of text; recursion
    // g(n) sums n..1 into module var 6 through its argument.
    Routine r;
    // The call takes its three arguments, then their number (3) and the number of temporaries (1).
    // Dup and AddString make the text "ss", so the function receives a counted string that must be
    // released on return.
    r.i(3).i(4).s("s").op(Dup).op(AddString).i(3).i(1);
    const size_t callF = r.code.size();
    r.op(CallFunction).u32(0);
    r.op(Pop); // the 0 that Return leaves
    r.var(PushVarInt, 0, 5).end();
    const size_t fStart = r.code.size();
    r.var(PushVarInt, kArguments, 0)
        .var(PushVarInt, kArguments, 1)
        .op(AddInt)
        .var(SaveVarInt, kLocals, 0)
        .op(Pop);
    r.var(PushVarInt, kLocals, 0)
        .i(10)
        .op(MultiplyInt)
        .var(PushVarString, kArguments, 2)
        .op(CvtStringToBool)
        .op(CvtBoolToInt)
        .op(AddInt)
        .var(SaveVarInt, 0, 5)
        .op(Pop)
        .op(Return);
    // The call's offset counts from the byte after its operand: one opcode byte plus four offset
    // bytes behind callF. It is patched here because the function's start was not known when the
    // call was written.
    const auto rel = static_cast<int32_t>(fStart - (callF + 5));
    std::memcpy(&r.code[callF + 1], &rel, 4);
    uint64_t value = 0;
    EXPECT_EQ(Run(r, kSliInt, &value), kSliInt);
    // (3 + 4) * 10 = 70, plus 1 because the text is not empty.
    EXPECT_EQ(value, 71u);

    // Recursion: g(n) { if (n) { var6 += n; g(n - 1) } }, each frame restored on return.
    module_.variables[6] = {0, kSliInt};
    Routine g;
    g.i(20).i(1).i(0);
    const size_t call0 = g.code.size();
    g.op(CallFunction).u32(0).op(Pop).var(PushVarInt, 0, 6).end();
    const size_t gStart = g.code.size();
    g.var(PushVarInt, kArguments, 0);
    const size_t done = g.jump(JumpIfFalse);
    g.var(PushVarInt, 0, 6).var(PushVarInt, kArguments, 0).op(AddInt).var(SaveVarInt, 0, 6).op(Pop);
    // Pushes n - 1 as the argument, then one argument and no temporaries for the inner call.
    g.var(PushVarInt, kArguments, 0).i(1).op(SubtractInt).i(1).i(0);
    const size_t call1 = g.code.size();
    g.op(CallFunction).u32(0).op(Pop);
    g.land(done);
    g.op(Return);
    for (size_t at : {call0, call1}) {
        // The first call jumps forward into g. The second sits inside g, so its offset is
        // negative.
        const auto to = static_cast<int32_t>(gStart - (at + 5));
        std::memcpy(&g.code[at + 1], &to, 4);
    }
    // From 20 down to 0 there are 21 frames, and at 5 slots each they would need 105.
    EXPECT_EQ(Run(g, kSliInt, &value), kSliNotHandled) << "depth 20 does not fit 64 slots";
    // Stores made before the fault are not undone, so the partial sum has to be cleared for the
    // next run.
    module_.variables[6] = {0, kSliInt};
    // Byte 0 is the push opcode and byte 1 the low byte of its number, so this turns 20 into 10.
    // The 11 frames take 55 slots, and the sum 10 + 9 + ... + 1 is 55 as well.
    g.code[1] = 10; // g(10): 5 slots a frame
    EXPECT_EQ(Run(g, kSliInt, &value), kSliInt);
    EXPECT_EQ(value, 55u);
}

TEST_F(BhvrExprTest, VariablesModulesAndNetVariables) {
    uint64_t value = 0;
    Routine arrays;
    // An index outside the array reads 0 and does not end the routine, unlike a variable the
    // module lacks. SaveArrayInt takes the value and then the index, and leaves the 77 on the
    // stack for the sum.
    arrays.i(2)
        .var(PushArrayInt, kVariables, 2)
        .i(-1)
        .var(PushArrayInt, kVariables, 2)
        .op(AddInt)
        .i(3)
        .var(PushArrayInt, kVariables, 2)
        .op(AddInt)
        .i(77)
        .i(0)
        .var(SaveArrayInt, kVariables, 2)
        .op(AddInt)
        .var(PushVarInt, kParameters, 4)
        .op(AddInt)
        .end();
    EXPECT_EQ(Run(arrays, kSliInt, &value), kSliInt);
    EXPECT_EQ(value, 107u) << "30 + 0 (negative) + 0 (past the length) + 77; a missing parameter reads 0";
    EXPECT_EQ(machine_.array[0], 77u);

    module_.variables[42] = {0, kSliFloat};
    Routine mod;
    // CallInt takes its arguments and then their number, so function 100 gets the single argument
    // 4. The total is 2 + 104 + 12 = 118.
    mod.f(2.5f)
        .var(SaveVarFloat, 0, 42)
        .op(Pop)
        .var(PushVarInt, 0, 42)
        .i(4)
        .i(1)
        .var(CallInt, 0, 100)
        .op(AddInt)
        .var(IncNetVar, 0, 8)
        .var(SumNetVar, 0, 8)
        .op(AddInt)
        .end();
    EXPECT_EQ(Run(mod, kSliInt, &value), kSliInt);
    EXPECT_EQ(value, 2u + 104u + 12u) << "2.5 read as 2, call 100 + 4, the sum query";
    // A store asks the variable's type first.
    const std::vector<std::string> expected = {"get 42[-1]", "set 42[-1]", "get 42[-1]",
                                               "call 100",   "modify 0 8", "query 5 8"};
    EXPECT_EQ(module_.log, expected);
}

// The running script is what natives see while a routine of an entity runs, and nests.
class RunningProbe final : public sliModule {
public:
    int32_t GetVariable(const sliContext*, uint32_t, uint64_t* out, int32_t) override {
        *out = reinterpret_cast<uintptr_t>(sliRunning().levelEntity);
        return kSliInt;
    }
    int32_t SetVariable(const sliContext*, uint32_t, uint64_t, int32_t) override { return kSliNotHandled; }
    int32_t CallFunction(sliInterpreter*, uint32_t, uint64_t*) override { return kSliNotHandled; }
    int32_t QueryNetVar(sliInterpreter*, int32_t, uint32_t, int32_t*) override { return kSliNotHandled; }
};

TEST_F(BhvrExprTest, RunningScriptScope) {
    RunningProbe probe;
    sliModule* modules[kSliModuleCount] = {&probe};
    int entity = 0;
    int ui = 0;
    // Stands for a script that is already running when the entity's routine starts, so that the
    // run has something to restore.
    sliRunScope outer(nullptr, &ui, nullptr);
    bhvrExprContext context(modules, nullptr);
    // The entity is what the run announces as the running script while its code executes.
    context.entity = &entity;
    Routine r;
    r.var(PushVarInt, 0, 1).end();
    uint64_t value = 0;
    EXPECT_EQ(context.Run(r.code.data(), static_cast<uint32_t>(r.code.size()), nullptr, 0, &value, kSliInt),
              kSliInt);
    // Only the low 32 bits are compared, because an int slot keeps no more of the address.
    EXPECT_EQ(static_cast<uint32_t>(value), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&entity)));
    EXPECT_EQ(sliRunning().interfaceScript, &ui) << "the outer script runs again after the run";
    EXPECT_EQ(sliRunning().levelEntity, nullptr);
}

TEST(BhvrExprOpcodes, Sizes) {
    // The ranges include both ends and together cover 0 to 255 without a gap. A size counts the
    // opcode byte itself: 1 has no operand, 3 a 16-bit one, 5 a 32-bit one. From 96 on the 0 means
    // there is no such opcode, in line with opcode 200 ending a run.
    const struct {
        int from, to, bytes;
    } ranges[] = {{0, 1, 5},   {2, 21, 6},  {22, 24, 3}, {25, 70, 1}, {71, 71, 5}, {72, 73, 1},
                  {74, 74, 5}, {75, 76, 1}, {77, 87, 6}, {88, 91, 1}, {92, 95, 6}, {96, 255, 0}};
    // The inner counter is an int because a uint8_t would wrap from 255 to 0 and never pass the
    // last range's end.
    for (const auto& range : ranges)
        for (int op = range.from; op <= range.to; ++op)
            EXPECT_EQ(bhvrExpr_OpcodeBytes(static_cast<uint8_t>(op)), range.bytes) << op;
}

} // namespace
