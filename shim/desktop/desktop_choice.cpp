// Which desktop a run gets, and why (no SDL here).
#include "shim/desktop/desktop.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace desktop {

Choice Choose(Request request, const char* settingsValue, bool displayNamed) {
    // Zeroed, so window is false and each early return below means headless.
    Choice choice = {};
    auto say = [&choice](const char* text) {
        std::snprintf(choice.reason, sizeof choice.reason, "%s", text);
    };
    if (request == Request::kHeadless) {
        say("--headless");
        return choice;
    }
    const bool settingsWindow = settingsValue != nullptr && strcasecmp(settingsValue, "Window") == 0;
    const bool settingsHeadless = settingsValue != nullptr && strcasecmp(settingsValue, "Headless") == 0;
    // An unknown value is only logged, then handled as if the setting were absent. Null and empty
    // values pass silently, and --headless has already returned.
    if (settingsValue != nullptr && settingsValue[0] != '\0' && !settingsWindow && !settingsHeadless)
        std::fprintf(
            stderr,
            "desktop: settings.ini's Desktop value \"%.40s\" is neither Window nor Headless; ignored\n",
            settingsValue);
    // --window wins even over a "Headless" setting; the setting decides only when the command line
    // asks for nothing.
    const bool asked = request == Request::kWindow || (request == Request::kDefault && settingsWindow);
    const char* who = request == Request::kWindow ? "--window" : "settings.ini";
    if (!asked) {
        // Only Request::kDefault gets here, so the reason depends on the settings alone.
        say(settingsHeadless ? "settings.ini asks for it"
                             : "no --window, and settings.ini does not ask for a window");
        return choice;
    }
    // Checked after the request, so a missing display is given as the reason only when a window
    // was wanted.
    if (!displayNamed) {
        std::snprintf(choice.reason, sizeof choice.reason,
                      "%s asks for a window, but no display is named "
                      "(DISPLAY and WAYLAND_DISPLAY are unset)",
                      who);
        return choice;
    }
    choice.window = true;
    std::snprintf(choice.reason, sizeof choice.reason, "%s", who);
    return choice;
}

} // namespace desktop
