#include "nav/wyp_nav_world.h"

#include <cstdarg>
#include <cstdio>

namespace {

wypNavWorld g_world;
wypNeighbourHooks g_hooks{};

} // namespace

wypNavWorld& wypNavWorld::Get() {
    return g_world;
}

void wypNavWorld::Init() {
    g_world = wypNavWorld{};
    g_world.initialised = 1;
}

void wypNavWorld::Shutdown() {
    g_world = wypNavWorld{};
}

void wypNavWorld::UpdateObstacles() {}

void wypNeighbours_Set(const wypNeighbourHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : wypNeighbourHooks{};
}

const wypNeighbourHooks& wypNeighbours() {
    return g_hooks;
}

void wypReport(const char* format, ...) {
    if (g_hooks.report == nullptr) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_hooks.report(text);
}
