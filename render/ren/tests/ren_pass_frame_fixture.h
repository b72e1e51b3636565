// A device, the pass objects and one context for tests that drive a single pass through its
// frame steps and read the packets it recorded.
#pragma once

#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/ren/ren_passes.h"
#include "render/ren/ren_view.h"
#include "render/ren/tests/ren_test_targets.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace rentest {

class PassFrame : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        BeforePasses();
        ASSERT_TRUE(StartPassFrame(&memory_, &frame_, &context_));
        renBeginFrameViews();
    }
    void TearDown() override {
        StopPassFrame(&context_);
        DxTest::TearDown();
    }
    // What a fixture sets before the pass objects are made.
    virtual void BeforePasses() {}

    // One frame of a pass id with `value`: BeginFrame, Prepare and Execute into a fresh list;
    // the packets of a kind.
    std::vector<const DxCommand*> Frame(int32_t id, uint8_t kind, int32_t value = -1) {
        context_->BeginFrame(frame_.get());
        renAddView(id, value, &view_);
        renFrameView* fv = renGetFrameView(renFrameViewCount() - 1);
        renPassSlot* slot = renGetPassSlot(id);
        slot->pass->BeginFrame(*fv);
        renPassContext pass{context_.get()};
        slot->pass->Prepare(*fv);
        slot->pass->Execute(pass, *fv, *slot);
        return OfKind(kind);
    }
    std::vector<const DxCommand*> OfKind(uint8_t kind) const {
        std::vector<const DxCommand*> out;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next)
            if (p->kind == kind) out.push_back(p);
        return out;
    }
    static std::vector<uint32_t> Shape(const DxCommand* p) {
        const auto* d = static_cast<const DxCmdDispatch*>(p);
        return {d->x, d->y, d->z};
    }

    renView view_;
    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
};

} // namespace rentest
