/*
 * Keeps named actions in a fixed array used as a stack: adding pushes one, and running pops from
 * the top until none is left.
 */
#include "app/boot/exit_list.h"

#include "app/boot/step_list.h"
#include "core/system/assert.h"

namespace {

struct ExitAction {
    const char* name;
    void (*action)();
};

constinit ExitAction g_actions[kExitListCapacity] = {};
constinit int32_t g_count = 0;

} // namespace

bool ExitList_Add(const char* name, void (*action)()) {
    TB_ASSERT(g_count < kExitListCapacity, "exit list full (%d actions): raise kExitListCapacity",
              kExitListCapacity);
    if (g_count >= kExitListCapacity || action == nullptr) return false;
    g_actions[g_count++] = {name, action};
    return true;
}

void ExitList_Run() {
    // An action may register another (a late static): it runs too, before the older ones.
    while (g_count > 0) {
        // Copied and its slot cleared before the call, because an action that registers another
        // puts it into this very slot.
        ExitAction entry = g_actions[--g_count];
        g_actions[g_count] = {};
        StepTrace_Note("exit", entry.name);
        entry.action();
    }
}

int32_t ExitList_Count() {
    return g_count;
}
