/*
 * Keeps the kit's character, effector and property records on the heap and turns two joints toward
 * their effectors. Callers create a character first, since the other create calls return null
 * without one, then set joint rotations, effector rotations, reach weights and a non-zero mask,
 * run Solve and read the joints back. Solve reads the animated rotations and writes the solved
 * ones, so its input survives. Effector reads, the setters on an effector set and the solve also
 * leave a count and the current control word in the set's view, which test::View hands out as a
 * copy.
 */
#include "shim/humanik/humanik.h"

#include "shim/humanik/test_view.h"

#include <cmath>
#include <cstring>
#include <new>

namespace humanik {

struct Character {
    int32_t effectorCount;
};

// Two rotations per joint: Solve reads `animated` and writes `solved`. Keeping them apart lets a
// second solve start from the same pose instead of adding to the first.
struct CharacterState {
    float animated[kJointCount][4];
    float solved[kJointCount][4];
};

struct Effector {
    float translation[4];
    float rotation[4];
    float scale[4];
    float weights[kWeightChannels];
};

// The mask is held twice: Solve reads `mask`, tests read the copy in `view`, and
// SetSolvingStepMask keeps the two equal.
struct EffectorSetState {
    Effector effectors[kEffectorCount];
    uint32_t mask;
    test::EffectorSetView view;
};

struct PropertySetState {
    int32_t reserved;
};

namespace {

constexpr float kIdentity[4] = {0.0f, 0.0f, 0.0f, 1.0f};

bool ValidId(int32_t id) {
    return id >= 0 && id < kEffectorCount;
}

// Runs before the callers check the id, so a call with a bad id is counted too. The const_cast
// lets reads be recorded; writing is well defined because CreateEffectorSetState makes the records
// non-const.
void Note(const EffectorSetState* effectors, test::CallKind kind) {
    if (effectors == nullptr) return;
    auto& view = const_cast<EffectorSetState*>(effectors)->view;
    ++view.calls[kind];
    view.controlWord[kind] = ReadControlWord();
}

void Copy4(float* out, const float* in) {
    std::memcpy(out, in, 4 * sizeof(float));
}

// Along the shorter arc; nearly equal rotations blend linearly. The result is normalised.
void Slerp(const float a[4], const float b[4], float t, float out[4]) {
    float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    float sign = 1.0f;
    // q and -q are the same rotation, so a negative dot product means the other sign of b is
    // nearer.
    if (d < 0.0f) {
        d = -d;
        sign = -1.0f;
    }
    float wa = 1.0f - t;
    float wb = t;
    // Near d = 1 the sine goes to 0 and the division would blow up, so the linear weights stay.
    // Halfway from identity to a quarter turn, d is 0.7071 and angle 0.7854, giving wa = wb =
    // 0.3827 / 0.7071 = 0.5412.
    if (d < 0.9995f) {
        const float angle = std::acos(d);
        const float s = std::sin(angle);
        wa = std::sin((1.0f - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    float length = 0.0f;
    for (int i = 0; i < 4; ++i) {
        out[i] = wa * a[i] + sign * wb * b[i];
        length += out[i] * out[i];
    }
    // A sum too short to normalise, or a NaN length, gives `a` back unchanged.
    if (length > 1e-30f) {
        const float inverse = 1.0f / std::sqrt(length);
        for (int i = 0; i < 4; ++i) out[i] *= inverse;
    } else {
        Copy4(out, a);
    }
}

} // namespace

Character* CreateCharacter() {
    return new (std::nothrow) Character{kEffectorCount};
}
void DestroyCharacter(Character* character) {
    delete character;
}

CharacterState* CreateCharacterState(const Character* character) {
    if (character == nullptr) return nullptr;
    auto* state = new (std::nothrow) CharacterState{};
    if (state == nullptr) return nullptr;
    // Identity instead of the zeroed memory, so a joint nobody set still holds a valid rotation.
    for (int32_t j = 0; j < kJointCount; ++j) {
        Copy4(state->animated[j], kIdentity);
        Copy4(state->solved[j], kIdentity);
    }
    return state;
}
void DestroyCharacterState(CharacterState* state) {
    delete state;
}

EffectorSetState* CreateEffectorSetState(const Character* character) {
    if (character == nullptr) return nullptr;
    auto* effectors = new (std::nothrow) EffectorSetState{};
    if (effectors == nullptr) return nullptr;
    // The weights and mask stay zero, so a new set pulls no joint until the caller sets both.
    for (Effector& e : effectors->effectors) {
        Copy4(e.rotation, kIdentity);
        const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        Copy4(e.scale, one);
    }
    return effectors;
}
void DestroyEffectorSetState(EffectorSetState* effectors) {
    delete effectors;
}

PropertySetState* CreatePropertySetState(const Character* character) {
    return character != nullptr ? new (std::nothrow) PropertySetState{} : nullptr;
}
void DestroyPropertySetState(PropertySetState* properties) {
    delete properties;
}

void SetJointRotation(CharacterState* state, JointId joint, const float rotation[4]) {
    if (state == nullptr || joint < 0 || joint >= kJointCount) return;
    Copy4(state->animated[joint], rotation);
    // Also replaces the solved rotation, so a read before the next solve gives the animation's
    // value, not an old result.
    Copy4(state->solved[joint], rotation);
}

void GetJointRotation(const CharacterState* state, JointId joint, float out[4]) {
    if (state == nullptr || joint < 0 || joint >= kJointCount) return Copy4(out, kIdentity);
    Copy4(out, state->solved[joint]);
}

// Expands to a whole function body and relies on the parameter names effectors, id and out.
#define HUMANIK_READ(field)                                                                                  \
    Note(effectors, test::kEffectorRead);                                                                    \
    if (effectors == nullptr || !ValidId(id)) {                                                              \
        std::memset(out, 0, 4 * sizeof(float));                                                              \
        return;                                                                                              \
    }                                                                                                        \
    Copy4(out, effectors->effectors[id].field)

#define HUMANIK_WRITE(field)                                                                                 \
    Note(effectors, test::kEffectorWrite);                                                                   \
    if (effectors != nullptr && ValidId(id)) Copy4(effectors->effectors[id].field, value)

void GetEffectorTranslation(const EffectorSetState* effectors, int32_t id, float out[4]) {
    HUMANIK_READ(translation);
}
void GetEffectorRotation(const EffectorSetState* effectors, int32_t id, float out[4]) {
    HUMANIK_READ(rotation);
}
void GetEffectorScale(const EffectorSetState* effectors, int32_t id, float out[4]) {
    HUMANIK_READ(scale);
}
void SetEffectorTranslation(EffectorSetState* effectors, int32_t id, const float value[4]) {
    HUMANIK_WRITE(translation);
}
void SetEffectorRotation(EffectorSetState* effectors, int32_t id, const float value[4]) {
    HUMANIK_WRITE(rotation);
}
void SetEffectorScale(EffectorSetState* effectors, int32_t id, const float value[4]) {
    HUMANIK_WRITE(scale);
}

#undef HUMANIK_READ
#undef HUMANIK_WRITE

void SetSolvingStepMask(EffectorSetState* effectors, uint32_t mask) {
    Note(effectors, test::kMaskWrite);
    if (effectors == nullptr) return;
    effectors->mask = mask;
    effectors->view.mask = mask;
}

void SetEffectorWeight(EffectorSetState* effectors, int32_t id, int32_t channel, float value) {
    // Set before Note, so the recorded word is the kit's.
    ScopedControlWord word;
    Note(effectors, test::kWeightWrite);
    if (effectors == nullptr || !ValidId(id) || channel < 0 || channel >= kWeightChannels) return;
    // NaN fails the first comparison and so becomes 0; 3.0 becomes 1 and 0.25 passes unchanged.
    effectors->effectors[id].weights[channel] = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

float GetEffectorWeight(const EffectorSetState* effectors, int32_t id, int32_t channel) {
    if (effectors == nullptr || !ValidId(id) || channel < 0 || channel >= kWeightChannels) return 0.0f;
    return effectors->effectors[id].weights[channel];
}

bool Solve(const Character* character, CharacterState* state, EffectorSetState* effectors,
           const PropertySetState* properties) {
    if (character == nullptr || state == nullptr || effectors == nullptr || properties == nullptr)
        return false;
    // After the null check, so a refused call neither changes the word nor counts.
    ScopedControlWord word;
    Note(effectors, test::kSolve);
    ++effectors->view.solveCount;
    Copy4(state->solved[HipsJoint], state->animated[HipsJoint]);
    const struct {
        JointId joint;
        EffectorId effector;
    } turned[] = {{ChestEndJoint, ChestEndEffector}, {HeadJoint, HeadEffector}};
    for (const auto& t : turned) {
        const Effector& e = effectors->effectors[t.effector];
        // With mask 0 the reach is 0 and the joint gets its animated rotation, normalised,
        // whatever its weight.
        const float reach = effectors->mask != 0 ? e.weights[1] : 0.0f;
        Slerp(state->animated[t.joint], e.rotation, reach, state->solved[t.joint]);
    }
    return true;
}

namespace test {

EffectorSetView View(const EffectorSetState* effectors) {
    return effectors != nullptr ? effectors->view : EffectorSetView{};
}

} // namespace test

} // namespace humanik
