// The feather and additive blend nodes.
#include "anim/anm_client.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_driven_nodes.h"
#include "anim/tree/anm_driver_names.h"

namespace {

// Each of the two node types has its own name for "no driver"; they are not interchangeable.
constexpr uint64_t kNoFeatherDriver = StringHash64NoCase("Driver");
constexpr uint64_t kNoAdditiveDriver = StringHash64NoCase("None");

} // namespace

anmFeatherBlendNode::anmFeatherBlendNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                         const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator) {
    static_assert(sizeof(State) <= kAnmStateBlockBytes);
    entry = group;
    anmBindDataDriver(this, &boundHash_);
}

// boundHash_ also goes by address to the rebind in GetFeatherWeight, so the hash released is the
// one held now, not necessarily the constructor's.
anmFeatherBlendNode::~anmFeatherBlendNode() {
    anmReleaseDataDriver(this, boundHash_);
}

// The first child is the base at full weight. With a real driver the second is set to 1 as well,
// and the driver's value comes in through GetFeatherWeight.
bool anmFeatherBlendNode::Update() {
    const anmFeatherData* d = Data();
    if (childCount == 0 || d == nullptr) return true;
    anmNode* first = NodeAt(GetFirstChild());
    first->weight = 1.0f;
    // With the placeholder the layer keeps the weight it was given.
    if (d->driverHash != kNoFeatherDriver && !IsChildListEnd(first->next)) NodeAt(first->next)->weight = 1.0f;
    return true;
}

const void* anmFeatherBlendNode::GetFeatherJoints() {
    const anmFeatherData* d = Data();
    return d != nullptr ? anmNodeDataArray<uint8_t>(d->items) : nullptr;
}

int32_t anmFeatherBlendNode::GetFeatherJointCount() {
    const anmFeatherData* d = Data();
    return d != nullptr ? d->jointItemCount : 0;
}

const void* anmFeatherBlendNode::GetFeatherFloats() {
    const anmFeatherData* d = Data();
    // The floats follow the joint items in the same array, at 8 bytes an item: after 3 joint items
    // they start at byte 24.
    return d != nullptr ? anmNodeDataArray<uint8_t>(d->items) + 8 * d->jointItemCount : nullptr;
}

int32_t anmFeatherBlendNode::GetFeatherFloatCount() {
    const anmFeatherData* d = Data();
    return d != nullptr ? int32_t(d->floatItemCount) : 0;
}

float anmFeatherBlendNode::GetFeatherWeight() {
    const anmFeatherData* d = Data();
    State* s = GetState();
    if (d == nullptr || s == nullptr || d->driverHash == kNoFeatherDriver) return fadedWeight * weight;
    anmRebindDriver(this, &s->binding, &boundHash_, d->driverHash);
    goDriverInput value;
    (void)ReadDriver(s->binding, d->driverHash, &value);
    float v = value.values[0];
    // A positive value.value serves as the divisor: 30 with 60 gives 0.5.
    if (value.value > 0.0f) v /= value.value;
    // The first reading is latched whether or not the data asks for it; with flag bit 0 set, that
    // reading then replaces each later one.
    if (s->latchedFlag == 0) s->latched = v, s->latchedFlag = 1;
    if ((d->flags & 0x1) != 0) v = s->latched;
    return fadedWeight * weight * v;
}

anmAdditiveBlendNode::anmAdditiveBlendNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                           const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator) {
    entry = group;
}

bool anmAdditiveBlendNode::Update() {
    // The search covers this node and its ancestors below the root. A hit leaves the child weights
    // as they were.
    for (const anmNode* n = this; n != nullptr && n->GetKind() != kAnmNodeRoot; n = n->GetParent())
        if (n->HasFlags(kAnmNodeFinished | kAnmNodeTimed)) return false;
    const anmAdditiveData* d = Data();
    if (d == nullptr) return true;
    // The weight shared by the children after the first: 1 without a driver or for a name that is
    // not built in, 0 without a controller.
    float layers = 1.0f;
    if (d->driverHash != kNoAdditiveDriver) {
        goGameObjectController* controller = DriverController();
        const int32_t id = anmDriver_BuiltInId(d->driverHash);
        if (controller == nullptr) {
            layers = 0.0f;
        } else if (id >= 0) {
            goDriverInput v{};
            (void)controller->GetDriverInput(id, &v);
            (void)controller->GetDriverInputByHash(d->driverHash, &v);
            layers = v.values[0];
            // This id is scaled by its value.value: 3 with 6 gives 0.5, and a divisor near 0 gives
            // 0.
            if (id == 48) layers = v.value > 0.0001f ? layers / v.value : 0.0f;
        }
    }
    bool base = true;
    anmForEachChild(this, [&](anmNode* child) {
        child->weight = base ? 1.0f : layers;
        base = false;
    });
    return true;
}
