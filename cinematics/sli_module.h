// The level-script interpreter's side that game modules see: script value types, the rows of a
// module's native and variable tables, the interpreter's value stack, and the module base class
// (`sliModule`) whose slots the interpreter calls. Only what the game module needs is here; the
// interpreter itself and its 309 natives come with the level-script module. Main thread.
//
//   sliInterpreter interp;                       // a script pushed its arguments and their count
//   uint64_t result = 0;
//   int32_t type = GameModule_Instance().CallFunction(&interp, StringHash32NoCase("FadeIn"), &result);
#pragma once

#include <cstddef>
#include <cstdint>

/// Type codes of script values (shared with the interpreter).
enum eSliType : int32_t {
    kSliFloat = 0,
    kSliInt = 1,
    kSliBool = 2,
    kSliString = 3,
    kSliNotHandled = 8, // a name the module does not have: the interpreter asks its next module
};

class wadContext;

/// The calling script's context; "playerLevelID" answers only while `flags` is non-zero. The
/// data modules search the variables of `level` (the package whose script runs; null without
/// one).
struct sliContext {
    uint32_t flags;
    wadContext* level = nullptr;
};

/// One value of the interpreter's stack: ints travel as 32-bit values, floats as their 32-bit
/// pattern, bools as 0 or 1, strings as a pointer to text whose preceding byte is a count.
struct sliValue {
    uint64_t value;
    uint8_t type;
};

constexpr int32_t kSliStackDepth = 64;

/// The least of the interpreter a native call needs: the value stack, its top (the number of
/// entries in use) and the current call's argument count. Argument i of a call is the entry at
/// top - argc + i.
struct sliInterpreter {
    sliValue stack[kSliStackDepth];
    int32_t top;
    int32_t argumentCount;
};

struct sliNativeEntry;
/// A native body: (interpreter, out result, its row) returning a type code.
using sliNativeFunction = int32_t (*)(sliInterpreter* interp, uint64_t* result, const sliNativeEntry* entry);

struct sliNativeEntry {
    const char* name; // e.g. "FadeIn"
    sliNativeFunction function;
    const char* signature; // "i_sff", "i_i|i_s", "f_s...", "b": passed through unread
    uint32_t nameHash;     // case-insensitive 32-bit name hash of name
};

/// (context, mode: 1 get / 0 set, value, element index) returning a type code.
using sliVariableAccessor = int32_t (*)(const sliContext* context, uint8_t isGet, uint64_t* value,
                                        int32_t index);

struct sliVariableEntry {
    const char* name; // e.g. "fadeAlpha"
    sliVariableAccessor accessor;
    const char* typeName;  // "int", "float", "bool" or "string"
    uint32_t elementCount; // 0 for a scalar; arrays give their size
    uint32_t nameHash;     // case-insensitive 32-bit name hash of name
};

/// A module of names the interpreter asks in turn. Slot order: destructor, GetVariable,
/// SetVariable, CallFunction, ReservedOperation, ReservedQuery.
class sliModule {
public:
    virtual ~sliModule() = default;
    virtual int32_t GetVariable(const sliContext* context, uint32_t nameHash, uint64_t* out,
                                int32_t index) = 0;
    virtual int32_t SetVariable(const sliContext* context, uint32_t nameHash, uint64_t value,
                                int32_t index) = 0;
    virtual int32_t CallFunction(sliInterpreter* interp, uint32_t nameHash, uint64_t* result) = 0;
    virtual void ReservedOperation() {}
    virtual int32_t ReservedQuery() = 0;
};

// The script string heap: a string value points at text whose preceding byte is its reference
// count; the block starts at that byte.

/// Whether the text lies in the script string heap.
bool sliStringHeap_Owns(const void* text);
/// A new string of the text with count 0 (length + 2 bytes); null when the heap has no room.
char* sliString_New(const char* text);
/// Drops one reference: the block is freed when the count goes from 1 to 0. A count already 0
/// is logged once and kept (it never wraps to 255).
void sliString_Release(char* text);
