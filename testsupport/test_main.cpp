// Test entry: the main thread is registered as the program's start-up would, and a failed
// engine assertion becomes a test failure instead of stopping the binary.
#include "core/system/assert.h"
#include "core/threads/thread.h"
#include "core/threads/thread_init.h"

#include <gtest/gtest.h>

namespace {

bool FailTestOnAssert(const tb::AssertionReport& report) {
    ADD_FAILURE_AT(report.site->file, report.site->line)
        << "ASSERT \"" << report.site->expression << "\" failed - " << report.message;
    return false;
}

class EngineEnvironment : public testing::Environment {
public:
    void SetUp() override {
        Thread_RegisterMain();
        ThreadInit_Run();
        tb::SetAssertHandler(&FailTestOnAssert);
    }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new EngineEnvironment);
    return RUN_ALL_TESTS();
}
