// The chunk check at each of its limits: for every rule, the value at the limit passes and the
// next one is refused. Chunks are assembled here byte by byte, so that one field moves at a time.
#include "lua/clients/lua_chunk_check.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// These are the VM's own opcode numbers and go unchanged into the low six bits of an instruction,
// so they must stay in step with the Lua library. The gaps, such as 14 to 20, are opcodes that
// these tests don't emit.
enum Op : uint32_t {
    kMove = 0,
    kLoadK = 1,
    kLoadKx = 2,
    kLoadBool = 3,
    kLoadNil = 4,
    kGetUpval = 5,
    kGetTabUp = 6,
    kGetTable = 7,
    kSetTabUp = 8,
    kSetUpval = 9,
    kSetTable = 10,
    kNewTable = 11,
    kSelf = 12,
    kAdd = 13,
    kLen = 21,
    kConcat = 22,
    kJmp = 23,
    kEq = 24,
    kTest = 27,
    kTestSet = 28,
    kCall = 29,
    kTailCall = 30,
    kReturn = 31,
    kForLoop = 32,
    kForPrep = 33,
    kTForCall = 34,
    kTForLoop = 35,
    kSetList = 36,
    kClosure = 37,
    kVarArg = 38,
    kExtraArg = 39,
};

// Six bits of opcode, eight of A, nine of C and nine of B, with C below B. kRet, for example, is
// 31 | (1 << 23) = 0x0080001F. Nothing is masked, so A must stay below 256 and B and C below 512,
// or a value spills into its neighbour.
uint32_t ABC(uint32_t op, uint32_t a, uint32_t b, uint32_t c) {
    return op | (a << 6) | (c << 14) | (b << 23);
}
// Bx is one 18-bit field in the place of C and B.
uint32_t ABx(uint32_t op, uint32_t a, uint32_t bx) {
    return op | (a << 6) | (bx << 14);
}
// A signed offset is stored with 131071 added: 0 becomes 131071 and -1 becomes 131070. The VM adds
// the offset to the index of the next instruction, so 0 goes on to the next one and -1 repeats the
// jump itself.
uint32_t AsBx(uint32_t op, uint32_t a, int32_t sbx) {
    return ABx(op, a, static_cast<uint32_t>(sbx + 131071));
}
// Ax takes all 26 bits above the opcode; EXTRAARG uses it to carry an index too large for Bx.
uint32_t Ax(uint32_t op, uint32_t ax) {
    return op | (ax << 6);
}
// B is the number of returned values plus one, so 1 returns nothing and touches no register.
const uint32_t kRet = ABC(kReturn, 0, 1, 0);
constexpr uint32_t kRk = 256; // an RK operand naming a constant

// One function as the library dumps it; constants are nils, there is no source and no locals.
struct Fn {
    uint8_t params = 0;
    // Ten slots make 0 to 9 the valid registers, which is why the register limits below are 9.
    uint8_t maxStack = 10;
    // The defaults form a function that passes the check, so a refusal can be put down to the one
    // field a test changes.
    std::vector<uint32_t> code{kRet};
    // Three constants give the indices 0 to 2.
    uint32_t constants = 3;
    std::vector<Fn> protos;
    // Each pair is (in stack, index). The default takes register 0 of the enclosing function,
    // which exists in a stack of 10.
    std::vector<std::array<uint8_t, 2>> upvalues{{1, 0}};
    int64_t lines = -1; // -1: one per instruction
    std::vector<std::string> names;
    // Lets the stated count differ from the names that are really written, so a test can claim
    // entries the chunk doesn't hold.
    int64_t namesCount = -1;    // -1: names.size()
    uint64_t lastNameExtra = 0; // added to the last name's stated size
};

// Low byte first, whatever the machine running the test; Put64 does the same for string sizes.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The fields have no markers, so their order is the format: a reader finds each one only by having
// read those before it. Moving a line here would make the check misread the rest of the chunk.
void Dump(const Fn& f, std::vector<uint8_t>& out) {
    // The first and last source lines of the function, both zero.
    Put32(out, 0);
    Put32(out, 0);
    out.push_back(f.params);
    out.push_back(1); // vararg
    out.push_back(f.maxStack);
    Put32(out, uint32_t(f.code.size()));
    for (uint32_t i : f.code) Put32(out, i);
    Put32(out, f.constants);
    // A nil constant is just its type byte, 0, with no value after it, so n constants take n
    // bytes.
    out.insert(out.end(), f.constants, 0);
    Put32(out, uint32_t(f.protos.size()));
    // A nested function is written whole, with its own debug part, before the outer one goes on to
    // its upvalues.
    for (const Fn& p : f.protos) Dump(p, out);
    Put32(out, uint32_t(f.upvalues.size()));
    for (const auto& u : f.upvalues) out.insert(out.end(), u.begin(), u.end());
    Put64(out, 0); // no source
    const uint32_t lines = f.lines < 0 ? uint32_t(f.code.size()) : uint32_t(f.lines);
    Put32(out, lines);
    for (uint32_t i = 0; i < lines; ++i) Put32(out, 1);
    Put32(out, 0); // locals
    Put32(out, f.namesCount < 0 ? uint32_t(f.names.size()) : uint32_t(f.namesCount));
    for (size_t n = 0; n < f.names.size(); ++n) {
        const std::string& name = f.names[n];
        // Only the last name can overstate its size. It is also the last thing in an outermost
        // function, so the overrun goes past the end of the chunk and not into a following field.
        const uint64_t extra = n + 1 == f.names.size() ? f.lastNameExtra : 0;
        // The stored size counts the closing zero byte: "_ENV" is written as 5 and five bytes. An
        // empty name is the size 0 with no bytes at all.
        Put64(out, (name.empty() ? 0 : name.size() + 1) + extra);
        if (!name.empty()) out.insert(out.end(), name.c_str(), name.c_str() + name.size() + 1);
    }
}

std::vector<uint8_t> Chunk(const Fn& f) {
    tools::ByteVector compiled;
    std::string error;
    // Compiled for its header alone. Taking the header from the library itself keeps it in
    // agreement with the library's format and type sizes, so a refusal comes from the function
    // record that follows.
    EXPECT_TRUE(tools::CompileLuaChunk("return", "=h", &compiled, &error)) << error;
    std::vector<uint8_t> out(compiled.begin(), compiled.begin() + 18); // this library's header
    Dump(f, out);
    return out;
}

// "" when the check passes, else its reason.
std::string Refusal(const Fn& f) {
    const std::vector<uint8_t> bytes = Chunk(f);
    const char* reason = nullptr;
    return LuaChunk_Check(bytes.data(), bytes.size(), &reason) ? "" : reason;
}

constexpr char kOperand[] = "an instruction with an operand out of range";

// A family of chunks that differ in one value: `limit` must pass, `limit + 1` (or the step
// given) must be refused with `reason`.
struct Bound {
    const char* name;
    // Builds a fresh function for each value, so nothing carries over from the accepted chunk to
    // the refused one.
    std::function<Fn(int64_t)> make;
    int64_t limit;
    const char* reason;
    // Use -1 for a limit on the low side: a backward jump to instruction 0 passes and one to -1 is
    // refused.
    int64_t step = 1;
};

// Both sides matter: a check that refused too much would fail at the limit, and one that was off
// by one would fail a step further.
void ExpectBounds(const std::vector<Bound>& bounds) {
    for (const Bound& b : bounds) {
        EXPECT_EQ(Refusal(b.make(b.limit)), "") << b.name << " at " << b.limit;
        EXPECT_EQ(Refusal(b.make(b.limit + b.step)), b.reason) << b.name << " at " << b.limit + b.step;
    }
}

Fn WithCode(std::vector<uint32_t> code) {
    Fn f;
    f.code = std::move(code);
    // Two nested functions, so that CLOSURE may name 0 or 1.
    f.protos.resize(2);
    return f;
}

TEST(LuaChunkBounds, StackSizesAndRegistersOfEveryInstructionForm) {
    luatest::StartMemory();
    std::vector<Bound> bounds = {
        {"stack size",
         [](int64_t n) {
             Fn f;
             // The value is cut to one byte, so the limit and the step after it must both stay
             // below 256; here they are 250 and 251.
             f.maxStack = uint8_t(n);
             return f;
         },
         250, "a stack size out of range"},
        {"parameters",
         [](int64_t n) {
             Fn f;
             // The stack has 10 slots and parameters live in it, so 10 of them fit and 11 don't.
             f.params = uint8_t(n);
             return f;
         },
         10, "a stack size out of range"},
    };
    // Each form with its highest register at `top`, in a stack of 10.
    const struct {
        const char* name;
        // Each form works back from the highest register it should touch to its operands. At t = 9
        // the instruction just fits, and at t = 10 it goes one register too far.
        std::function<std::vector<uint32_t>(uint32_t)> code;
    } forms[] = {
        {"MOVE A",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABC(kMove, t, 0, 0), kRet};
         }},
        {"MOVE B",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABC(kMove, 0, t, 0), kRet};
         }},
        {"LOADK A",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABx(kLoadK, t, 0), kRet};
         }},
        {"LOADNIL A+B",
         [](uint32_t t) {
             // LOADNIL clears A to A + B: with t = 9, A is 7 and B is 2, so registers 7, 8 and 9.
             return std::vector<uint32_t>{ABC(kLoadNil, t - 2, 2, 0), kRet};
         }},
        {"GETUPVAL A",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABC(kGetUpval, t, 0, 0), kRet};
         }},
        {"GETTABLE C",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABC(kGetTable, 0, 0, t), kRet};
         }},
        {"SETTABLE A",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABC(kSetTable, t, 0, 0), kRet};
         }},
        {"NEWTABLE A",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABC(kNewTable, t, 0, 0), kRet};
         }},
        {"SELF A+1",
         [](uint32_t t) {
             // SELF writes two registers, the method to A and the object to A + 1, so A must stop
             // one below the top.
             return std::vector<uint32_t>{ABC(kSelf, t - 1, 0, 0), kRet};
         }},
        {"ADD B",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABC(kAdd, 0, t, 0), kRet};
         }},
        {"LEN B",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABC(kLen, 0, t, 0), kRet};
         }},
        {"CONCAT C",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABC(kConcat, 0, t - 1, t), kRet};
         }},
        {"JMP closing from A-1",
         [](uint32_t t) {
             // A jump with a non-zero A closes upvalues from register A - 1 up, and 0 closes none;
             // t + 1 = 10 therefore stands for register 9.
             return std::vector<uint32_t>{AsBx(kJmp, t + 1, 0), kRet};
         }},
        {"TEST A",
         [](uint32_t t) {
             // The VM reads the instruction after a test as its jump, so a JMP has to follow; the
             // same goes for TESTSET and EQ.
             return std::vector<uint32_t>{ABC(kTest, t, 0, 0), AsBx(kJmp, 0, 0), kRet};
         }},
        {"TESTSET B",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABC(kTestSet, 0, t, 0), AsBx(kJmp, 0, 0), kRet};
         }},
        {"CALL A+B-1",
         [](uint32_t t) {
             // B is the number of arguments plus one: with t = 9, B is 10 and the nine arguments
             // fill registers 1 to 9 above the function in 0.
             return std::vector<uint32_t>{ABC(kCall, 0, t + 1, 1), kRet};
         }},
        {"CALL A+C-2",
         [](uint32_t t) {
             // C is the number of results plus one, and the results start at A itself: C = 11 puts
             // ten of them in registers 0 to 9.
             return std::vector<uint32_t>{ABC(kCall, 0, 1, t + 2), kRet};
         }},
        {"TAILCALL A+B-1",
         [](uint32_t t) {
             // The RETURN after a tail call has B = 0, returning everything up to the stack top
             // that the call leaves.
             return std::vector<uint32_t>{ABC(kTailCall, 0, t + 1, 0), ABC(kReturn, 0, 0, 0)};
         }},
        {"RETURN A+B-2", [](uint32_t t) { return std::vector<uint32_t>{ABC(kReturn, 0, t + 2, 0)}; }},
        {"FORPREP and FORLOOP A+3",
         [](uint32_t t) {
             // A numeric loop uses four registers from A: index, limit, step and the visible
             // variable. With t = 9 they are 6 to 9. The FORLOOP at 1 jumps to 1 + 1 - 1 = 1,
             // itself, so both jumps stay inside the code.
             return std::vector<uint32_t>{AsBx(kForPrep, t - 3, 0), AsBx(kForLoop, t - 3, -1), kRet};
         }},
        {"TFORCALL A+2+C",
         [](uint32_t t) {
             // TFORCALL puts its C results from A + 3 on: A = 6 and C = 1 give register 9. The
             // TFORLOOP that has to follow stays on low registers, so it can't be the cause of the
             // refusal.
             return std::vector<uint32_t>{ABC(kTForCall, t - 3, 0, 1), AsBx(kTForLoop, 0, -2), kRet};
         }},
        {"SETLIST A+B",
         [](uint32_t t) {
             // SETLIST stores registers A + 1 to A + B, here 8 and 9 for t = 9. The NEWTABLE on
             // the same A is needed because the check accepts a SETLIST only for a table it can
             // trace back.
             return std::vector<uint32_t>{ABC(kNewTable, t - 2, 0, 0), ABC(kSetList, t - 2, 2, 1), kRet};
         }},
        {"CLOSURE A",
         [](uint32_t t) {
             return std::vector<uint32_t>{ABx(kClosure, t, 0), kRet};
         }},
        {"VARARG A+B-2",
         [](uint32_t t) {
             // B is the number of values plus one, so B = 11 copies ten values to registers 0 to
             // 9.
             return std::vector<uint32_t>{ABC(kVarArg, 0, t + 2, 0), kRet};
         }},
    };
    for (const auto& form : forms) {
        auto code = form.code;
        bounds.push_back(
            {form.name, [code](int64_t top) { return WithCode(code(uint32_t(top))); }, 9, kOperand});
    }
    ExpectBounds(bounds);
}

TEST(LuaChunkBounds, ConstantsUpvaluesAndNestedFunctionsNamedByInstructions) {
    luatest::StartMemory();
    // Three constants, two upvalues, two nested functions.
    auto with = [](std::function<std::vector<uint32_t>(uint32_t)> code) {
        return [code](int64_t index) {
            Fn f = WithCode(code(uint32_t(index)));
            // A second upvalue makes 1 a valid index, so the upvalue limits are tested above zero.
            f.upvalues = {{1, 0}, {1, 0}};
            return f;
        };
    };
    using Code = std::vector<uint32_t>;
    ExpectBounds({
        {"LOADK Bx", with([](uint32_t k) {
             return Code{ABx(kLoadK, 0, k), kRet};
         }),
         2, kOperand},
        {"LOADKX Ax", with([](uint32_t k) {
             // LOADKX has no index of its own and takes it from the EXTRAARG behind it, so the
             // bound must be applied to that second instruction.
             return Code{ABx(kLoadKx, 0, 0), Ax(kExtraArg, k), kRet};
         }),
         2, kOperand},
        {"ADD B constant", with([](uint32_t k) {
             // kRk + k selects a constant instead of a register: 258 names constant 2 and passes,
             // while 259 names a fourth constant that doesn't exist.
             return Code{ABC(kAdd, 0, kRk + k, 0), kRet};
         }),
         2, kOperand},
        {"ADD C constant", with([](uint32_t k) {
             return Code{ABC(kAdd, 0, 0, kRk + k), kRet};
         }),
         2, kOperand},
        {"GETTABUP C constant", with([](uint32_t k) {
             return Code{ABC(kGetTabUp, 0, 0, kRk + k), kRet};
         }),
         2, kOperand},
        {"SETTABUP C constant", with([](uint32_t k) {
             return Code{ABC(kSetTabUp, 0, 0, kRk + k), kRet};
         }),
         2, kOperand},
        {"EQ B constant", with([](uint32_t k) {
             return Code{ABC(kEq, 0, kRk + k, 0), AsBx(kJmp, 0, 0), kRet};
         }),
         2, kOperand},
        {"GETUPVAL B", with([](uint32_t u) {
             return Code{ABC(kGetUpval, 0, u, 0), kRet};
         }),
         1, kOperand},
        {"SETUPVAL B", with([](uint32_t u) {
             return Code{ABC(kSetUpval, 0, u, 0), kRet};
         }),
         1, kOperand},
        {"GETTABUP B", with([](uint32_t u) {
             return Code{ABC(kGetTabUp, 0, u, 0), kRet};
         }),
         1, kOperand},
        {"SETTABUP A", with([](uint32_t u) {
             // SETTABUP keeps its upvalue in A, where most instructions have a register, so the
             // limit here is the upvalue count and not the stack size.
             return Code{ABC(kSetTabUp, u, 0, 0), kRet};
         }),
         1, kOperand},
        {"CLOSURE Bx", with([](uint32_t p) {
             return Code{ABx(kClosure, 0, p), kRet};
         }),
         1, kOperand},
    });
}

TEST(LuaChunkBounds, JumpTargetsStayInsideTheCode) {
    luatest::StartMemory();
    using Code = std::vector<uint32_t>;
    const uint32_t move = ABC(kMove, 0, 0, 0);
    // Three instructions: a jump at 0 reaches 2 and not 3; one at 1 reaches 0 and not -1.
    ExpectBounds({
        {"JMP forward",
         [&](int64_t to) {
             // The target is the jump's index + 1 + offset. From 0, reaching 2 takes an offset of
             // 1; the next value aims at 3, just past the last instruction.
             return WithCode(Code{AsBx(kJmp, 0, int32_t(to - 1)), move, kRet});
         },
         2, kOperand},
        {"FORPREP forward",
         [&](int64_t to) {
             return WithCode(Code{AsBx(kForPrep, 0, int32_t(to - 1)), move, kRet});
         },
         2, kOperand},
        {"JMP backward",
         [&](int64_t to) {
             // The jump sits at 1, so the offset is to - 2: -2 reaches 0, and -3 would land before
             // the code.
             return WithCode(Code{move, AsBx(kJmp, 0, int32_t(to - 2)), kRet});
         },
         0, kOperand, -1},
        {"FORLOOP backward",
         [&](int64_t to) {
             return WithCode(Code{move, AsBx(kForLoop, 0, int32_t(to - 2)), kRet});
         },
         0, kOperand, -1},
        {"TFORLOOP backward",
         [&](int64_t to) {
             return WithCode(Code{move, AsBx(kTForLoop, 0, int32_t(to - 2)), kRet});
         },
         0, kOperand, -1},
        {"LOADBOOL skipping to",
         [&](int64_t to) {
             // LOADBOOL with a non-zero C skips one instruction and has no offset to vary, so the
             // instruction itself moves: at 0 it lands on 2, at 1 on 3, outside the code.
             const uint32_t skip = ABC(kLoadBool, 0, 1, 1);
             return WithCode(to == 2 ? Code{skip, kRet, kRet} : Code{move, skip, kRet});
         },
         2, kOperand},
    });
}

TEST(LuaChunkBounds, CountsOfTheFunctionRecord) {
    luatest::StartMemory();
    constexpr char kUpvalueRange[] = "an upvalue out of its enclosing function's range";
    // The nested function takes upvalue (in stack, index) from a function of stack 10 and two
    // upvalues.
    auto nested = [](uint8_t inStack) {
        return [inStack](int64_t index) {
            Fn f;
            f.upvalues = {{1, 0}, {1, 0}};
            Fn inner;
            // The same index is judged against different ranges: registers 0 to 9 when the flag is
            // 1, upvalues 0 and 1 when it is 0. Hence the two limits below, 9 and 1.
            inner.upvalues = {{inStack, uint8_t(index)}};
            f.protos.push_back(inner);
            return f;
        };
    };
    ExpectBounds({
        {"upvalues",
         [](int64_t n) {
             Fn f;
             f.upvalues.assign(size_t(n), {1, 0});
             return f;
         },
         255, "too many upvalues"},
        {"an enclosing upvalue", nested(0), 1, kUpvalueRange},
        {"an enclosing register", nested(1), 9, kUpvalueRange},
        {"in-stack flag",
         [](int64_t flag) {
             Fn f;
             Fn inner;
             // Index 0 is valid for a register and for an upvalue alike, so a refusal at 2 can
             // only be due to the flag.
             inner.upvalues = {{uint8_t(flag), 0}};
             f.protos.push_back(inner);
             return f;
         },
         1, kUpvalueRange},
        {"line entries",
         [](int64_t n) {
             Fn f;
             f.code = {ABC(kMove, 0, 0, 0), kRet};
             // Two instructions allow two line entries; a third is refused.
             f.lines = n;
             return f;
         },
         2, "line information that does not match the code"},
        {"line entries below the code",
         [](int64_t n) {
             Fn f;
             f.code = {ABC(kMove, 0, 0, 0), kRet};
             // No entries at all is accepted too, as in a chunk stripped of its line information.
             // One entry for two instructions is neither complete nor absent, and is refused.
             f.lines = n;
             return f;
         },
         0, "line information that does not match the code"},
        {"upvalue names",
         [](int64_t n) {
             Fn f;
             f.upvalues = {{1, 0}, {1, 0}};
             f.names.assign(size_t(n), "u");
             return f;
         },
         2, "more upvalue names than upvalues"},
        // The names end the chunk: a count or a string that reaches its last byte passes.
        {"names count at the end",
         [](int64_t n) {
             Fn f;
             // Two upvalues are declared so that the claimed count of 2 doesn't break the rule on
             // more names than upvalues first. The single empty name takes eight bytes, so a
             // second one can't fit in what is left.
             f.upvalues = {{1, 0}, {1, 0}};
             f.names = {""};
             f.namesCount = n;
             return f;
         },
         1, "a count larger than the chunk"},
        {"name size at the end",
         [](int64_t extra) {
             Fn f;
             f.names = {"_ENV"};
             // "_ENV" is stated as 5 bytes and has exactly five left in the chunk; one more would
             // read past its end.
             f.lastNameExtra = uint64_t(extra);
             return f;
         },
         0, "a string longer than the chunk"},
        {"nesting",
         [](int64_t depth) {
             Fn f;
             // Each round wraps the function built so far in a new outer one, so depth 0 is a lone
             // function. The outer ones have no upvalues, and the innermost takes register 0 of
             // its encloser, so depth is the only thing that varies.
             for (int64_t d = 0; d < depth; ++d) {
                 Fn outer;
                 outer.upvalues.clear();
                 outer.protos.push_back(std::move(f));
                 f = std::move(outer);
             }
             return f;
         },
         kLuaChunkMaxNesting, "functions nested too deep"},
        {"NEWTABLE array size",
         [](int64_t e) {
             // Table sizes are packed with three low bits and an exponent above them, meaning (8 +
             // low bits) << (exponent - 1). Exponent 28 gives 8 << 27 = 2^30, while 29 would give
             // 2^31, too big for a signed 32-bit int.
             return WithCode({ABC(kNewTable, 0, uint32_t(e) << 3, 0), kRet});
         },
         28, kOperand},
        {"NEWTABLE hash size",
         [](int64_t e) {
             return WithCode({ABC(kNewTable, 0, 0, uint32_t(e) << 3), kRet});
         },
         28, kOperand},
        {"CONCAT first below last",
         [](int64_t b) {
             // CONCAT joins registers B to C and needs at least two: 2 to 3 passes, 3 to 3 is
             // refused.
             return WithCode({ABC(kConcat, 0, uint32_t(b), 3), kRet});
         },
         2, kOperand},
    });
}

// What the VM assumes of the code around an instruction: a stack top set just before, and a
// SETLIST's table untouched since its NEWTABLE.
TEST(LuaChunkBounds, FlowRulesAtTheirEdges) {
    luatest::StartMemory();
    constexpr char kTop[] = "values taken up to a stack top that nothing set";
    constexpr char kList[] = "a SETLIST whose table is not its NEWTABLE's";
    // B = 0 makes the call take its arguments up to the current stack top, so the instruction
    // right before it must have set that top, by a CALL with C = 0 or a VARARG with B = 0.
    const uint32_t open = ABC(kCall, 1, 0, 1);
    // NEWTABLE 2, X, LOADK 3, SETLIST 2: X must leave register 2 alone.
    auto between = [](uint32_t x) {
        // The LOADK after x fills register 3 again, so x may overwrite the list's value without
        // harm; the outcome depends on register 2 alone.
        return WithCode({ABC(kNewTable, 2, 0, 0), x, ABx(kLoadK, 3, 0), ABC(kSetList, 2, 1, 1), kRet});
    };
    const struct {
        const char* name;
        // Jump cases follow index + 1 + offset. The jump into the open call goes from 0 to 2 and
        // skips the CALL at 1 that sets the top. Of the jumps back from 3, -4 reaches the NEWTABLE
        // at 0, while -3 reaches 1 and would run the SETLIST again without a new table. CONCAT
        // counts as touching all its operand registers, not just its result, so a range of 1 to 2
        // is refused and 3 to 4 passes.
        Fn fn;
        const char* reason;
    } cases[] = {
        {"a call setting the top from the same base", WithCode({ABC(kCall, 1, 1, 0), open, kRet}), ""},
        {"a call setting the top from below", WithCode({ABC(kCall, 0, 1, 0), open, kRet}), kTop},
        {"varargs setting the top from the same base", WithCode({ABC(kVarArg, 1, 0, 0), open, kRet}), ""},
        {"varargs setting the top from below", WithCode({ABC(kVarArg, 0, 0, 0), open, kRet}), kTop},
        {"a jump into the open call", WithCode({AsBx(kJmp, 0, 1), ABC(kCall, 1, 1, 0), open, kRet}), kTop},
        // JMP at 0 into NEWTABLE 0 (1), LOADK 1 (2), SETLIST 0 (3), RETURN (4).
        {"a jump onto the NEWTABLE",
         WithCode(
             {AsBx(kJmp, 0, 0), ABC(kNewTable, 0, 0, 0), ABx(kLoadK, 1, 0), ABC(kSetList, 0, 1, 1), kRet}),
         ""},
        {"a jump past the NEWTABLE",
         WithCode(
             {AsBx(kJmp, 0, 1), ABC(kNewTable, 0, 0, 0), ABx(kLoadK, 1, 0), ABC(kSetList, 0, 1, 1), kRet}),
         kList},
        {"a jump onto the SETLIST",
         WithCode(
             {AsBx(kJmp, 0, 2), ABC(kNewTable, 0, 0, 0), ABx(kLoadK, 1, 0), ABC(kSetList, 0, 1, 1), kRet}),
         kList},
        {"a jump back from after onto the NEWTABLE",
         WithCode(
             {ABC(kNewTable, 0, 0, 0), ABx(kLoadK, 1, 0), ABC(kSetList, 0, 1, 1), AsBx(kJmp, 0, -4), kRet}),
         ""},
        {"a jump back from after past the NEWTABLE",
         WithCode(
             {ABC(kNewTable, 0, 0, 0), ABx(kLoadK, 1, 0), ABC(kSetList, 0, 1, 1), AsBx(kJmp, 0, -3), kRet}),
         kList},
        {"LOADK below the table", between(ABx(kLoadK, 1, 0)), ""},
        {"LOADK into the table", between(ABx(kLoadK, 2, 0)), kList},
        {"LOADNIL up to below the table", between(ABC(kLoadNil, 0, 1, 0)), ""},
        {"LOADNIL up to the table", between(ABC(kLoadNil, 0, 2, 0)), kList},
        {"CONCAT of registers below the table", between(ABC(kConcat, 0, 0, 1)), ""},
        {"CONCAT of registers up to the table", between(ABC(kConcat, 0, 1, 2)), kList},
        {"CONCAT of registers from the table", between(ABC(kConcat, 0, 2, 3)), kList},
        {"CONCAT of registers above the table", between(ABC(kConcat, 0, 3, 4)), ""},
        {"SELF below the table", between(ABC(kSelf, 0, 0, 0)), ""},
        {"SELF whose second register is the table", between(ABC(kSelf, 1, 0, 0)), kList},
        {"a call above the table", between(ABC(kCall, 3, 1, 1)), ""},
        {"a call at the table", between(ABC(kCall, 2, 1, 1)), kList},
    };
    // An empty reason means the chunk must pass; each refused case sits beside a near twin that is
    // accepted, which shows where the rule's edge lies.
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.fn), c.reason) << c.name;
}

} // namespace
