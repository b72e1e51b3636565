#include "core/threads/thread.h"
#include "generated/startup.h"

#include <cstdio>

int main() {
    Startup_Run();
    const sysThread* main = Thread_GetMain();
    std::printf("Wyrmfall: %s registered (thread %u)\n", main->name, main->id);
    return 0;
}
