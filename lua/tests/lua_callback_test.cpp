// Kept script callbacks: the bounded hook name, and targets that no longer resolve.
#include "lua/hooks/lua_callback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(LuaCallback, TheNameIsCutAt31CharactersAndNotTakenWithoutATarget) {
    const std::string longName(40, 'h');
    LuaCallbackDescriptor callback;
    callback.Set({LuaCallbackTarget::kLevel, 18}, longName.c_str());
    EXPECT_EQ(std::strlen(callback.name), 31u);
    EXPECT_EQ(callback.target.target, 18u);

    LuaCallbackDescriptor none;
    none.Set({}, "OnSomething");
    EXPECT_STREQ(none.name, "") << "kind 0 does not look at the name";
    EXPECT_EQ(none.target.kind, LuaCallbackTarget::kNone);
}

TEST(LuaCallback, ATargetThatIsGoneIsSkipped) {
    const LuaCallbackTarget gone[] = {
        {LuaCallbackTarget::kNone, 0},
        {LuaCallbackTarget::kGameObject, 0x1234567}, // no such object
        {LuaCallbackTarget::kLevel, 999},            // no such package
        {7, 1},                                      // no such kind
    };
    for (const LuaCallbackTarget& target : gone) {
        LuaCallbackDescriptor callback;
        callback.Set(target, "OnFastTravelWadsLoaded");
        callback.Invoke(); // nothing to call, nothing raised
    }
    SUCCEED();
}

} // namespace
