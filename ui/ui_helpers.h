// Interface helpers the scripts and the level script use: the argument reader of the
// notification queries, a UI machine's variable for the level script, the interface scissor
// rectangle and the in-vendor flag, and the purge test of a package's lists. Main thread.
#pragma once

#include <cstdint>

struct lua_State;
struct PooledListNode;

/// {subject, kind} from a script's (kind name, subject): "Rune" takes an integer, "Quest" a
/// string hashed ignoring case, the others a string hash (a wrong second argument raises the
/// Lua argument error); any other first argument gives {0, -1}.
struct UiNotificationArgs {
    uint64_t subject;
    int32_t kind;
};
UiNotificationArgs UINotification_ReadArgs(lua_State* L);

// The kinds of a machine value.
constexpr int32_t kUiValueU32 = 0;
constexpr int32_t kUiValueI32 = 1;
constexpr int32_t kUiValueByte = 2;
constexpr int32_t kUiValue64 = 3;
constexpr int32_t kUiValueNone = 8;
/// The Lua UI's "uiFsms" first (kind 3), then the first machine of that name (ignoring case) in
/// the active packages; 8 when nothing answers.
int32_t UI_QueryMachineValue(const char* machine, const char* state, const char* variable, void* out,
                             int32_t column);

/// The interface scissor rectangle in fractions of the screen (initially 0, 1, 0, 1).
void UI_SetScissorRect(float left, float right, float top, float bottom);
const float* UI_ScissorRect();
void UI_SetInVendor(bool inVendor);
bool UI_InVendor();

/// True when the purge test accepts the list's first node or the one after it; false for an
/// empty list.
bool UI_ListHeadInPackage(const PooledListNode* list, bool (*inPackage)(const void* address, void* user),
                          void* user);
