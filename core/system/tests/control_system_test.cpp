#include "core/system/control_system.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlSystem, ConstructionGivesTwoZeroedBlocks) {
    int data = 0;
    for (void* argument : {static_cast<void*>(&data), static_cast<void*>(nullptr)}) {
        sysControlSystem control(argument);
        EXPECT_EQ(control.Data(), argument);
        ASSERT_NE(control.WorkingBlock(0), nullptr);
        ASSERT_NE(control.WorkingBlock(1), nullptr);
        EXPECT_NE(control.WorkingBlock(0), control.WorkingBlock(1));
        for (int b = 0; b < 2; ++b) {
            for (uint32_t i = 0; i < sysControlSystem::kWorkingBlockBytes; ++i) {
                EXPECT_EQ(control.WorkingBlock(b)[i], 0) << b << ":" << i;
            }
        }
    }
}

// A controller that takes one block over; the base must skip it and still free the other.
class TakingController final : public sysControlSystem {
public:
    TakingController() : sysControlSystem(nullptr) {}
    ~TakingController() override {
        delete[] blocks_[0];
        blocks_[0] = nullptr;
    }
};

TEST(ControlSystem, ANullBlockIsSkippedAtDestruction) {
    sysControlSystem* control = new TakingController;
    delete control; // the sanitizers catch a double or missing free
}

} // namespace
