#include "lua/clients/lua_chunk_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Named, so that a unity build keeps these apart from other files' helpers.
namespace chunk_check {

// The binary chunk of Debian's Lua 5.2: signature, version 5.2, official format, little-endian,
// 4-byte int, 8-byte size_t, 4-byte instructions, 8-byte floating numbers, then the tail that
// catches conversion damage.
constexpr uint8_t kHeader[] = {0x1B, 'L',  'u',  'a',  0x52, 0x00, 0x01, 0x04, 0x08,
                               0x04, 0x08, 0x00, 0x19, 0x93, '\r', '\n', 0x1A, '\n'};

// Instruction fields: op 6 bits, A 8, C 9, B 9; Bx is C and B together, sBx Bx less half its range.
constexpr uint32_t Op(uint32_t i) {
    return i & 0x3F;
}
constexpr uint32_t A(uint32_t i) {
    return (i >> 6) & 0xFF;
}
constexpr uint32_t C(uint32_t i) {
    return (i >> 14) & 0x1FF;
}
constexpr uint32_t B(uint32_t i) {
    return (i >> 23) & 0x1FF;
}
constexpr uint32_t Bx(uint32_t i) {
    return i >> 14;
}
constexpr int64_t SBx(uint32_t i) {
    return static_cast<int64_t>(Bx(i)) - 131071;
}
constexpr uint32_t Ax(uint32_t i) {
    return i >> 6;
}
constexpr uint32_t kConstantBit = 0x100; // an RK operand naming a constant

// A NEWTABLE size ("floating byte": mantissa 8-15 shifted by the exponent less one) that the VM's
// int holds; a larger one turns negative there and the table code indexes before its array.
constexpr bool SizeFits(uint32_t x) {
    return ((x >> 3) & 0x1F) <= 28;
}

enum : uint32_t {
    kMove,
    kLoadK,
    kLoadKx,
    kLoadBool,
    kLoadNil,
    kGetUpval,
    kGetTabUp,
    kGetTable,
    kSetTabUp,
    kSetUpval,
    kSetTable,
    kNewTable,
    kSelf,
    kAdd,
    kSub,
    kMul,
    kDiv,
    kMod,
    kPow,
    kUnm,
    kNot,
    kLen,
    kConcat,
    kJmp,
    kEq,
    kLt,
    kLe,
    kTest,
    kTestSet,
    kCall,
    kTailCall,
    kReturn,
    kForLoop,
    kForPrep,
    kTForCall,
    kTForLoop,
    kSetList,
    kClosure,
    kVarArg,
    kExtraArg,
    kOpCount
};

constexpr uint32_t kMaxStack = 250;

struct Reader {
    const uint8_t* p;
    size_t size;
    size_t pos;
    const char* reason;

    bool Fail(const char* why) {
        if (reason == nullptr) reason = why;
        return false;
    }
    bool Bytes(size_t n, const uint8_t** out) {
        if (n > size - pos) return Fail("truncated");
        *out = p + pos;
        pos += n;
        return true;
    }
    bool Byte(uint32_t* out) {
        const uint8_t* b;
        if (!Bytes(1, &b)) return false;
        *out = *b;
        return true;
    }
    bool Int(uint32_t* out) {
        const uint8_t* b;
        if (!Bytes(4, &b)) return false;
        int32_t value;
        std::memcpy(&value, b, 4);
        if (value < 0) return Fail("a negative count");
        *out = static_cast<uint32_t>(value);
        return true;
    }
    /// A count of items of at least `itemSize` bytes each that the bytes left can hold.
    bool Count(size_t itemSize, uint32_t* out) {
        if (!Int(out)) return false;
        if (uint64_t(*out) * itemSize > size - pos) return Fail("a count larger than the chunk");
        return true;
    }
    /// A string: its size (0 for none) and that many bytes; `required` refuses none.
    bool String(bool required) {
        const uint8_t* b;
        if (!Bytes(8, &b)) return false;
        uint64_t length;
        std::memcpy(&length, b, 8);
        if (length == 0) return required ? Fail("a missing string") : true;
        if (length > size - pos) return Fail("a string longer than the chunk");
        pos += static_cast<size_t>(length);
        return true;
    }
};

struct Function {
    uint32_t maxStack;
    uint32_t vararg;
    uint32_t upvalues;
    uint32_t constants;
    uint32_t protos;
    uint32_t codeSize;
    const uint8_t* code;
};

uint32_t Instruction(const Function& f, uint32_t pc) {
    uint32_t i;
    std::memcpy(&i, f.code + 4 * size_t(pc), 4);
    return i;
}

bool CheckCode(Reader& r, const Function& f) {
    if (f.codeSize == 0) return r.Fail("a function without code");
    auto reg = [&](uint64_t x) { return x < f.maxStack; };
    auto rk = [&](uint32_t x) { return (x & kConstantBit) != 0 ? (x & 0xFF) < f.constants : reg(x); };
    auto opAt = [&](uint32_t pc) { return pc < f.codeSize ? Op(Instruction(f, pc)) : kOpCount; };
    auto target = [&](uint32_t pc, uint32_t i) {
        const int64_t to = int64_t(pc) + 1 + SBx(i);
        return to >= 0 && to < int64_t(f.codeSize);
    };
    const uint32_t last = Op(Instruction(f, f.codeSize - 1));
    if (last != kReturn && last != kJmp) return r.Fail("code that runs past its end");
    for (uint32_t pc = 0; pc < f.codeSize; ++pc) {
        const uint32_t i = Instruction(f, pc);
        const uint32_t a = A(i), b = B(i), c = C(i);
        bool ok = true;
        switch (Op(i)) {
        case kMove:
        case kUnm:
        case kNot:
        case kLen:
            ok = reg(a) && reg(b);
            break;
        case kLoadK:
            ok = reg(a) && Bx(i) < f.constants;
            break;
        case kLoadKx:
            ok = reg(a) && opAt(pc + 1) == kExtraArg && Ax(Instruction(f, pc + 1)) < f.constants;
            break;
        case kLoadBool:
            ok = reg(a) && (c == 0 || pc + 2 < f.codeSize);
            break;
        case kLoadNil:
            ok = reg(uint64_t(a) + b);
            break;
        case kGetUpval:
        case kSetUpval:
            ok = reg(a) && b < f.upvalues;
            break;
        case kGetTabUp:
            ok = reg(a) && b < f.upvalues && rk(c);
            break;
        case kGetTable:
            ok = reg(a) && reg(b) && rk(c);
            break;
        case kSetTabUp:
            ok = a < f.upvalues && rk(b) && rk(c);
            break;
        case kSetTable:
            ok = reg(a) && rk(b) && rk(c);
            break;
        case kNewTable:
            ok = reg(a) && SizeFits(b) && SizeFits(c);
            break;
        case kSelf:
            ok = reg(uint64_t(a) + 1) && reg(b) && rk(c);
            break;
        case kAdd:
        case kSub:
        case kMul:
        case kDiv:
        case kMod:
        case kPow:
            ok = reg(a) && rk(b) && rk(c);
            break;
        case kConcat:
            ok = reg(a) && b < c && reg(c);
            break;
        case kJmp:
            ok = target(pc, i) && (a == 0 || reg(a - 1));
            break;
        case kEq:
        case kLt:
        case kLe:
            ok = rk(b) && rk(c) && opAt(pc + 1) == kJmp; // the VM takes the next jump blindly
            break;
        case kTest:
            ok = reg(a) && opAt(pc + 1) == kJmp;
            break;
        case kTestSet:
            ok = reg(a) && reg(b) && opAt(pc + 1) == kJmp;
            break;
        case kCall:
            ok = reg(a) && (b == 0 || reg(uint64_t(a) + b - 1)) && (c < 2 || reg(uint64_t(a) + c - 2));
            break;
        case kTailCall:
            ok = reg(a) && (b == 0 || reg(uint64_t(a) + b - 1));
            break;
        case kReturn:
            ok = b == 1 || (reg(a) && (b < 2 || reg(uint64_t(a) + b - 2)));
            break;
        case kForLoop:
        case kForPrep:
            ok = reg(uint64_t(a) + 3) && target(pc, i);
            break;
        case kTForCall:
            ok = reg(uint64_t(a) + 2 + c) && opAt(pc + 1) == kTForLoop;
            break;
        case kTForLoop:
            ok = reg(uint64_t(a) + 1) && target(pc, i);
            break;
        case kSetList:
            ok = reg(a) && (b == 0 || reg(uint64_t(a) + b)) && (c != 0 || opAt(pc + 1) == kExtraArg);
            break;
        case kClosure:
            ok = reg(a) && Bx(i) < f.protos;
            break;
        case kVarArg:
            // Without varargs the VM counts minus the parameters and sets the top below the frame.
            if (f.vararg == 0) return r.Fail("a VARARG in a function that takes no varargs");
            ok = reg(a) && (b < 2 || reg(uint64_t(a) + b - 2));
            break;
        case kExtraArg:
            break;
        default:
            return r.Fail("an unknown instruction");
        }
        if (!ok) return r.Fail("an instruction with an operand out of range");
    }
    return true;
}

// Whether the instruction may change register `x` (calls clobber everything from their base).
bool Writes(uint32_t i, uint32_t x) {
    const uint32_t a = A(i);
    switch (Op(i)) {
    case kMove:
    case kLoadK:
    case kLoadKx:
    case kLoadBool:
    case kGetUpval:
    case kGetTabUp:
    case kGetTable:
    case kNewTable:
    case kAdd:
    case kSub:
    case kMul:
    case kDiv:
    case kMod:
    case kPow:
    case kUnm:
    case kNot:
    case kLen:
    case kClosure:
    case kTestSet:
    case kTForLoop:
        return x == a;
    case kLoadNil:
        return x >= a && x <= a + B(i);
    case kSelf:
        return x == a || x == a + 1;
    case kConcat:
        return x == a || (x >= B(i) && x <= C(i));
    case kForLoop:
    case kForPrep:
        return x >= a && x <= a + 3;
    case kCall:
    case kTailCall:
    case kTForCall:
    case kVarArg:
        return x >= a;
    default:
        return false;
    }
}

// The places an instruction jumps to besides the next one (at most two).
int Targets(const Function& f, uint32_t pc, uint32_t out[2]) {
    const uint32_t i = Instruction(f, pc);
    switch (Op(i)) {
    case kJmp:
    case kForLoop:
    case kForPrep:
    case kTForLoop:
        out[0] = static_cast<uint32_t>(int64_t(pc) + 1 + SBx(i));
        return 1;
    case kLoadBool:
        if (C(i) == 0) return 0;
        out[0] = pc + 2;
        return 1;
    case kEq:
    case kLt:
    case kLe:
    case kTest:
    case kTestSet:
        out[0] = pc + 2; // the jump after them is skipped
        return 1;
    default:
        return 0;
    }
}

// What the VM assumes without checking: a call or vararg that sets the stack top (C = 0, B = 0)
// is followed by an instruction that takes its values up to that top (B = 0), which follows
// nothing else and is entered from nowhere else; the register a SETLIST fills holds the table of
// its NEWTABLE (directly, or through the SETLIST before it), untouched and entered only through
// the code between them.
bool CheckFlow(Reader& r, const Function& f) {
    std::vector<uint32_t> lowestSource(f.codeSize, UINT32_MAX), highestSource(f.codeSize, 0);
    for (uint32_t pc = 0; pc < f.codeSize; ++pc) {
        uint32_t targets[2];
        for (int t = Targets(f, pc, targets) - 1; t >= 0; --t) {
            lowestSource[targets[t]] = std::min(lowestSource[targets[t]], pc);
            highestSource[targets[t]] = std::max(highestSource[targets[t]], pc);
        }
    }
    // No jump into (first, last] from outside [first, last).
    auto closed = [&](uint32_t first, uint32_t last) {
        for (uint32_t t = first + 1; t <= last; ++t)
            if (lowestSource[t] != UINT32_MAX && (lowestSource[t] < first || highestSource[t] >= last))
                return false;
        return true;
    };
    auto setsTop = [](uint32_t i) {
        const uint32_t op = Op(i);
        return ((op == kCall || op == kTailCall) && C(i) == 0) || (op == kVarArg && B(i) == 0);
    };
    auto takesTop = [](uint32_t i) {
        const uint32_t op = Op(i);
        return (op == kCall || op == kTailCall || op == kReturn || op == kSetList) && B(i) == 0;
    };
    for (uint32_t pc = 0; pc < f.codeSize; ++pc) {
        const uint32_t i = Instruction(f, pc);
        // A top left below the frame's registers would keep the collector from marking them.
        if (setsTop(i) && (pc + 1 >= f.codeSize || !takesTop(Instruction(f, pc + 1))))
            return r.Fail("a stack top set that the next instruction does not take");
        if (takesTop(i)) {
            const uint32_t previous = pc > 0 ? Instruction(f, pc - 1) : 0;
            if (pc == 0 || !setsTop(previous) || A(previous) < A(i) || lowestSource[pc] != UINT32_MAX)
                return r.Fail("values taken up to a stack top that nothing set");
        }
        if (Op(i) != kSetList) continue;
        uint32_t q = pc;
        bool found = false;
        while (q > 0 && !found) {
            const uint32_t before = Instruction(f, --q);
            if ((Op(before) == kNewTable || Op(before) == kSetList) && A(before) == A(i))
                found = true;
            else if (Writes(before, A(i)))
                break;
        }
        if (!found || !closed(q, pc)) return r.Fail("a SETLIST whose table is not its NEWTABLE's");
    }
    return true;
}

// Walks one function in the loader's order: header words, code, constants, nested functions,
// upvalues, debug information. A nested function's upvalues come from this function's registers
// (checked against `enclosingStack` as they are read) or its upvalues (whose count comes after
// the nested functions: each reports in `needs` one past the largest index it takes).
bool CheckFunction(Reader& r, int depth, const uint32_t* enclosingStack, uint32_t* needs) {
    if (depth > kLuaChunkMaxNesting) return r.Fail("functions nested too deep");
    uint32_t lineDefined, lastLine, params, vararg, maxStack;
    if (!r.Int(&lineDefined) || !r.Int(&lastLine) || !r.Byte(&params) || !r.Byte(&vararg) ||
        !r.Byte(&maxStack))
        return false;
    if (maxStack > kMaxStack || params > maxStack) return r.Fail("a stack size out of range");
    Function f{};
    f.maxStack = maxStack;
    f.vararg = vararg;
    if (!r.Count(4, &f.codeSize) || !r.Bytes(4 * size_t(f.codeSize), &f.code)) return false;
    if (!r.Count(1, &f.constants)) return false;
    const uint8_t* skip;
    for (uint32_t k = 0; k < f.constants; ++k) {
        uint32_t type;
        if (!r.Byte(&type)) return false;
        if (type == 0) continue;                           // nil
        if (type == 1 && !r.Bytes(1, &skip)) return false; // boolean
        if (type == 3 && !r.Bytes(8, &skip)) return false; // number
        if (type == 4 && !r.String(true)) return false;    // string
        if (type != 1 && type != 3 && type != 4) return r.Fail("a constant of an unknown type");
    }
    if (!r.Count(1, &f.protos)) return false;
    uint32_t nestedNeeds = 0;
    for (uint32_t n = 0; n < f.protos; ++n) {
        uint32_t need = 0;
        if (!CheckFunction(r, depth + 1, &f.maxStack, &need)) return false;
        if (need > nestedNeeds) nestedNeeds = need;
    }
    const uint8_t* pairs;
    if (!r.Count(2, &f.upvalues) || !r.Bytes(2 * size_t(f.upvalues), &pairs)) return false;
    if (f.upvalues > 255) return r.Fail("too many upvalues");
    if (nestedNeeds > f.upvalues) return r.Fail("an upvalue out of its enclosing function's range");
    if (enclosingStack != nullptr) {
        for (uint32_t u = 0; u < f.upvalues; ++u) {
            const uint32_t inStack = pairs[2 * u], index = pairs[2 * u + 1];
            if (inStack > 1 || (inStack == 1 && index >= *enclosingStack))
                return r.Fail("an upvalue out of its enclosing function's range");
            if (inStack == 0 && index + 1 > *needs) *needs = index + 1;
        }
    }
    // Debug information: the source, line numbers (none, or one per instruction), locals and
    // upvalue names (no more than upvalues: Lua's loader writes them into the upvalue array).
    uint32_t lines, locals, names;
    if (!r.String(false) || !r.Count(4, &lines)) return false;
    if (lines != 0 && lines != f.codeSize) return r.Fail("line information that does not match the code");
    if (!r.Bytes(4 * size_t(lines), &skip) || !r.Count(16, &locals)) return false;
    for (uint32_t l = 0; l < locals; ++l)
        if (!r.String(true) || !r.Bytes(8, &skip)) return false;
    if (!r.Count(8, &names)) return false;
    if (names > f.upvalues) return r.Fail("more upvalue names than upvalues");
    for (uint32_t u = 0; u < names; ++u)
        if (!r.String(false)) return false;
    return CheckCode(r, f) && CheckFlow(r, f);
}

} // namespace chunk_check

bool LuaChunk_Check(const uint8_t* bytes, size_t size, const char** reason) {
    chunk_check::Reader r{bytes, size, 0, nullptr};
    const uint8_t* header;
    bool ok = r.Bytes(sizeof chunk_check::kHeader, &header);
    if (ok && std::memcmp(header, chunk_check::kHeader, sizeof chunk_check::kHeader) != 0)
        ok = r.Fail("not a chunk of this Lua library");
    // The main function's upvalues are made by the loader, not taken from an enclosing function.
    ok = ok && chunk_check::CheckFunction(r, 0, nullptr, nullptr);
    if (!ok && reason != nullptr) *reason = r.reason;
    return ok;
}
