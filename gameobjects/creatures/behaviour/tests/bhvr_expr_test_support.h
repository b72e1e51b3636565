// Test code for the expression interpreter: a routine assembler, a counting string heap on the
// global allocator and a recording native module. Shared by the tests, the fuzz target and the
// benchmark.
#pragma once

#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bhvr_expr_test {

/// Opcodes by name (the interpreter's numbering).
enum Op : uint8_t {
    // Routine::op writes these values unchanged as the opcode byte, so renumbering one changes
    // what an assembled routine means without any compile error.
    PushImmFloat = 0,
    PushImmInt = 1,
    PushVarFloat = 2,
    PushVarInt = 3,
    PushVarBool = 4,
    PushVarString = 5,
    SaveVarFloat = 6,
    SaveVarInt = 7,
    SaveVarBool = 8,
    SaveVarString = 9,
    PushArrayFloat = 10,
    PushArrayInt = 11,
    PushArrayBool = 12,
    PushArrayString = 13,
    SaveArrayFloat = 14,
    SaveArrayInt = 15,
    SaveArrayBool = 16,
    SaveArrayString = 17,
    CallFloat = 18,
    CallInt = 19,
    CallBool = 20,
    CallString = 21,
    CvtRelToAbs = 22,
    JumpIfFalse = 23,
    Jump = 24,
    PushImmTRUE = 25,
    PushImmFALSE = 26,
    NegateInt = 27,
    NegateFloat = 28,
    AddInt = 29,
    AddFloat = 30,
    SubtractInt = 31,
    SubtractFloat = 32,
    MultiplyInt = 33,
    MultiplyFloat = 34,
    DivideInt = 35,
    DivideFloat = 36,
    Modulus = 37,
    CvtBoolToFloat = 38,
    CvtBoolToInt = 39,
    CvtFloatToBool = 40,
    CvtFloatToInt = 41,
    CvtIntToBool = 42,
    CvtIntToFloat = 43,
    CvtStringToFloat = 44,
    CvtStringToInt = 45,
    CvtStringToBool = 46,
    Not = 47,
    And = 48,
    Or = 49,
    Xor = 50,
    LessThanInt = 51,
    LessThanFloat = 52,
    LessThanString = 53,
    LessThanEqInt = 54,
    LessThanEqFloat = 55,
    LessThanEqString = 56,
    GreaterThanInt = 57,
    GreaterThanFloat = 58,
    GreaterThanString = 59,
    GreaterThanEqInt = 60,
    GreaterThanEqFloat = 61,
    GreaterThanEqString = 62,
    EqualInt = 63,
    EqualFloat = 64,
    EqualBool = 65,
    EqualString = 66,
    Pop = 67,
    Swap = 68,
    Dup = 69,
    Rot = 70,
    Goto = 71,
    ChainEvent = 72,
    Exit = 73,
    CallFunction = 74,
    Return = 75,
    GotoName = 76,
    IncNetVar = 77,
    // The numbering has gaps from here on: 78 to 81, 83 to 86, 93 and 94 have no name, but
    // Routine::op takes any byte, so a raw number still works.
    AnyNetVar = 82,
    SumNetVar = 87,
    AddString = 88,
    CvtFloatToString = 89,
    CvtIntToString = 90,
    CvtBoolToString = 91,
    PushVarFloatAddress = 92,
    PushVarStringAddress = 95,
};

/// A routine and its string pool, little-endian.
struct Routine {
    std::vector<uint8_t> code;
    std::string pool;

    Routine& op(uint8_t o) {
        code.push_back(o);
        return *this;
    }
    // Low byte first: 0x01020304 is appended as 04 03 02 01.
    Routine& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Routine& u16(uint16_t v) {
        code.push_back(static_cast<uint8_t>(v));
        code.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    // Copies the bit pattern rather than converting the number: 1.0f is 0x3F800000, so 00 00 80 3F
    // follows the opcode.
    Routine& f(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        return op(PushImmFloat).u32(bits);
    }
    Routine& i(int32_t value) { return op(PushImmInt).u32(static_cast<uint32_t>(value)); }
    // Six bytes in all: the opcode, one scope byte and a four-byte index.
    Routine& var(uint8_t o, uint8_t scope, uint32_t index) {
        op(o).code.push_back(scope);
        return u32(index);
    }
    /// A pool constant (appended to the pool, NUL-terminated).
    Routine& s(const char* text) {
        // Taken before the append, so it names the text's first character: s("ab") then s("c")
        // give offsets 0 and 3. The operand has 16 bits, so the pool must stay within 64 KiB.
        // Equal texts are not merged.
        const auto offset = static_cast<uint16_t>(pool.size());
        pool.append(text);
        pool.push_back('\0');
        return op(CvtRelToAbs).u16(offset);
    }
    /// A jump whose offset is patched later: returns the position of the offset.
    size_t jump(uint8_t o) {
        // The zero only holds the place. Keep the returned position and pass it to land once the
        // target has been reached; later appends do not move it.
        op(o).u16(0);
        return code.size() - 2;
    }
    /// Points the jump at `at` to the current end.
    void land(size_t at) {
        // The distance counts from the byte after the two-byte offset. With the opcode at 0, `at`
        // is 1; if the code has grown to 8 bytes, rel is 8 - 3 = 5. It must fit a signed 16-bit
        // number.
        const auto rel =
            static_cast<int16_t>(static_cast<int64_t>(code.size()) - static_cast<int64_t>(at + 2));
        code[at] = static_cast<uint8_t>(rel);
        code[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(rel) >> 8);
    }
    Routine& end() { return op(Pop).op(Exit); }
};

/// A string heap on the global allocator that knows its blocks and counts what is live.
struct CountingHeap {
    // Holds the address of each block's count byte, one below the text pointer that callers see.
    // The static is shared by every file that includes this header.
    static std::set<const void*>& Blocks() {
        static std::set<const void*> blocks;
        return blocks;
    }
    // Only ever goes up, so a test compares it with an earlier reading; Live is the figure that
    // falls when blocks are freed.
    static size_t& Made() {
        static size_t made = 0;
        return made;
    }
    static void Install() {
        // Static, so the pointer passed to sliStringHeap_Install stays valid after this returns.
        // The lambdas are matched to the fields by position and capture nothing; they share state
        // through Blocks and Made.
        static const sliStringHeap heap = {
            [](const void* text) { return Blocks().count(static_cast<const char*>(text) - 1) != 0; },
            [](uint32_t length) -> char* {
                // Two extra bytes: the count in front and the NUL behind. A length of 3 takes 5
                // bytes, with the count at 0, the text at 1 to 3 and the NUL at 4.
                auto* block = static_cast<char*>(std::malloc(length + 2u));
                block[0] = 0;
                block[length + 1] = '\0';
                Blocks().insert(block);
                ++Made();
                return block + 1;
            },
            [](char* text) {
                auto* count = reinterpret_cast<uint8_t*>(text - 1);
                // A count of zero, as in a new block, means the text is left alone. Nothing in
                // this heap raises the count, so it has to be raised elsewhere before a drop can
                // free the block: from 2 it falls to 1 and stays, from 1 it falls to 0 and goes.
                if (*count == 0) return;
                if (--*count == 0) {
                    // Removed from the set before the memory is given back, so the set never lists
                    // an address that malloc may hand out again.
                    Blocks().erase(count);
                    std::free(count);
                }
            },
        };
        sliStringHeap_Install(&heap);
    }
    static size_t Live() { return Blocks().size(); }
    static char* New(const char* text) {
        char* s = sliString_Concat(text, nullptr);
        return s;
    }
    // Valid only for text from this heap, since it reads the byte in front of the pointer.
    static uint8_t Count(const char* text) { return static_cast<uint8_t>(text[-1]); }
};

/// A native module that records what routines ask of it: variables by index (typed), the
/// functions' calls (each pops its argument count and arguments), net-variable operations.
class RecordingModule final : public sliModule {
public:
    struct Variable {
        uint64_t value;
        // Handed back as the result of GetVariable and SetVariable, so it tells the interpreter
        // how to read the raw value.
        int32_t type;
    };
    std::map<uint32_t, Variable> variables;
    std::vector<std::string> log;
    int32_t netValue = 7;

    int32_t GetVariable(const sliContext*, uint32_t nameHash, uint64_t* out, int32_t index) override {
        // Logged before the lookup, so requests for unknown variables are recorded too. The index
        // appears only in the log: 5[0] and 5[2] read the same entry.
        log.push_back("get " + std::to_string(nameHash) + "[" + std::to_string(index) + "]");
        auto it = variables.find(nameHash);
        if (it == variables.end()) return kSliNotHandled;
        *out = it->second.value;
        return it->second.type;
    }
    int32_t SetVariable(const sliContext*, uint32_t nameHash, uint64_t value, int32_t index) override {
        log.push_back("set " + std::to_string(nameHash) + "[" + std::to_string(index) + "]");
        auto it = variables.find(nameHash);
        if (it == variables.end()) return kSliNotHandled;
        // Replaces the value and keeps the type; a set never creates a variable, so tests must
        // fill the map first.
        it->second.value = value;
        return it->second.type;
    }
    /// Function n answers n + the sum of its integer arguments as an integer; 999 is unknown.
    int32_t CallFunction(sliInterpreter* interp, uint32_t nameHash, uint64_t* result) override {
        log.push_back("call " + std::to_string(nameHash));
        // Returns before anything is popped, so the count and the arguments are still on the stack
        // for the caller.
        if (nameHash == 999) return kSliNotHandled;
        // An unchecked downcast: the interpreter passed in must be a bhvrExprContext.
        auto* c = static_cast<bhvrExprContext*>(interp);
        const int32_t argc = c->PopInt();
        uint32_t sum = nameHash;
        // The stack check ends the loop early when the count claims more arguments than there are;
        // a negative count pops none.
        for (int32_t a = 0; a < argc && c->GetTop() > 0; ++a) {
            if (c->PeekType() == kSliString) {
                // A popped string is dropped here, or its block would still show in the live
                // count; it adds nothing to the sum.
                sliString_Drop(c->PopString());
            } else {
                // Function 5 with arguments 2 and 3 answers 10. Unsigned addition lets negative
                // arguments and overflow wrap in a defined way.
                sum += static_cast<uint32_t>(c->PopInt());
            }
        }
        *result = sum;
        return kSliInt;
    }
    void ModifyNetVar(sliInterpreter*, int32_t operation, uint32_t index) override {
        log.push_back("modify " + std::to_string(operation) + " " + std::to_string(index));
    }
    int32_t QueryNetVar(sliInterpreter*, int32_t operation, uint32_t index, int32_t* out) override {
        log.push_back("query " + std::to_string(operation) + " " + std::to_string(index));
        *out = netValue + operation;
        return kSliInt;
    }
};

/// A machine with three variables: 0 an integer, 1 a string, 2 an integer array of 3; parameter
/// 0 a float; states "Idle" (4) and "Run" (9).
class TestMachine final : public bhvrClient {
public:
    TestMachine() : bhvrClient(Parm(), nullptr) {}
    // Static because it is called to build the base, before the machine itself exists; the one
    // shared parm outlives every machine.
    static const svrClientParm* Parm() {
        static const svrClientParm parm{};
        return &parm;
    }
    // For index 2 this is the first of three elements, matching the length DescribeVariable
    // reports; the two must be changed together.
    uint64_t* GetVariable(int32_t index) override {
        return index == 0 ? &scalar : index == 1 ? &text : index == 2 ? array : nullptr;
    }
    // An unknown index is ignored, and index 2 writes only the array's first element.
    void SetVariable(int32_t index, uint64_t value) override {
        if (uint64_t* p = GetVariable(index)) *p = value;
    }
    int32_t DescribeVariable(int32_t slot, int32_t* length, const char**, const char**) override {
        if (slot < 0 || slot > 2) return kBhvrTypeNone;
        *length = slot == 2 ? 3 : 1;
        return slot == 1 ? kSliString : kSliInt;
    }
    uint64_t* GetParameter(int32_t index) override { return index == 0 ? &parameter : nullptr; }
    int32_t DescribeParameter(int32_t slot, int32_t* length, const char**) override {
        if (slot != 0) return kBhvrTypeNone;
        *length = 1;
        return kSliFloat;
    }
    // The match is exact, so "idle" gives 0, the answer for an unknown name. The name must not be
    // null, as it goes into a std::string.
    int32_t FindStateByName(const char* name) override {
        const std::string n = name;
        return n == "Idle" ? 4 : n == "Run" ? 9 : 0;
    }
    uint64_t scalar = 0;
    uint64_t text = 0;
    uint64_t array[3] = {10, 20, 30};
    uint64_t parameter = 0;
};

// Reads the low 32 bits as a float's bit pattern: 0x3F800000 gives 1.0. The upper half is ignored.
inline float AsFloat(uint64_t v) {
    const auto bits = static_cast<uint32_t>(v);
    float f = 0;
    std::memcpy(&f, &bits, 4);
    return f;
}
// Also keeps only the low 32 bits, so 0xFFFFFFFF gives -1.
inline int32_t AsInt(uint64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

} // namespace bhvr_expr_test
