// Data-described state machines: a compiled state-machine image from a package holds machines
// whose states' enter, exit and handler routines are bytecode for the expression interpreter,
// with typed variables per client and parameters shared by every client of the image. An image
// is checked once (every offset, size, nesting, name and declaration; the verdict is kept) before
// a client reads it: an invalid one gives a client without a machine and one log line. In a
// package an image is a sized blob (its byte count, then the image). Main thread.
//
//   bhvrClientParm* parm = bhvrClientParm_Take();
//   bhvrClientParm_InitForName(parm, "SM_Shrine", nullptr);       // kind 0, the image and its size
//   auto* client = new (block) bhvrSMIClient(parm, object);       // the root entered
//   client->Receive(event);                                       // its handlers run
#pragma once

#include "gameobjects/creatures/behaviour/bhvr_clients.h"

#include <cstdint>

/// States active at once (the deepest path, root included).
constexpr int32_t kSmiMaxActive = 16;
/// Images whose parameters are shared at once; a further image's clients get their own.
constexpr int32_t kSmiSharedImages = 16;
/// Transitions one event (or Init) may chain before the rest is dropped.
constexpr int32_t kSmiMaxTransitions = 64;
/// Variable and parameter slots of a machine or an image (slot indices are 16-bit).
constexpr uint32_t kSmiMaxSlots = 0xFFFF;

/// A checked image: the body (12 bytes into the image) and its sections, all body offsets.
struct bhvrSMIImage {
    const uint8_t* body = nullptr;
    uint32_t bodyBytes = 0;
    uint32_t code = 0, codeEnd = 0;
    uint32_t strings = 0, stringsEnd = 0;
    uint32_t names = 0, namesEnd = 0;
    uint32_t parameterCount = 0;
    uint32_t machineCount = 0;

    uint32_t Word(uint32_t at) const;
    /// Text of a name-table offset (checked to end with a NUL inside the table).
    const char* Name(uint32_t nameOffset) const;
};

/// Checks the image (`imageBytes` bytes at `image`) and fills `out`; false for an invalid image,
/// logged once with `name`. The verdict is kept by the image's address, size and content.
bool bhvrSMI_CheckImage(const void* image, uint32_t imageBytes, const char* name, bhvrSMIImage* out);

/// A data-described machine's client: its memory is a block of the context's client storage.
class bhvrSMIClient final : public bhvrClient {
public:
    /// Init at once.
    bhvrSMIClient(const bhvrClientParm* parm, goGameObject* owner);
    /// Releases its string slots, its variables and its share of the parameters.
    ~bhvrSMIClient() override;

    uint64_t* GetVariable(int32_t index) override;
    void SetVariable(int32_t index, uint64_t value) override;
    int32_t DescribeVariable(int32_t slot, int32_t* length, const char** group, const char** name) override;
    uint64_t* GetParameter(int32_t index) override;
    void SetParameter(int32_t index, uint64_t value) override;
    int32_t DescribeParameter(int32_t slot, int32_t* length, const char** name) override;
    /// Case-insensitive; -1 when no state of the machine has the name.
    int32_t FindStateByName(const char* name) override;
    /// The handlers of the active states for the event's id, innermost first (a handler that
    /// chains lets the next outer one run); the first target named wins. The executor is unused.
    bool HandleEvent(bhvrExecutor* executor, const bhvrEvent& event) override;
    /// Once: the image checked, parameters shared, variables initialised, the root entered.
    void Init() override;
    /// Every active state's exit, innermost first.
    void Stop() override;
    /// Init when asked (which leaves a running machine as it is).
    void Reset(bool reinitialise) override;
    int32_t FreesItself() const override { return 0; }
    int32_t ReadNamedValue(const char* group, const char* name, uint64_t* out, int32_t element) override;
    const char* GetMachineName() const override;
    /// The innermost active state's name ("" when none is active).
    const char* GetCurrentStateName() const override;

    const bhvrClientParm* Parm() const { return static_cast<const bhvrClientParm*>(parameters); }
    bool HasMachine() const { return image.body != nullptr; }
    int32_t ActiveCount() const { return top + 1; }
    uint32_t ActiveState(int32_t i) const { return activeStates[i]; }

private:
    void RunRoutine(uint32_t codeOffset, const bhvrEvent* event, uint32_t* target, uint32_t* chain);
    /// Moves to `target` (a state of the machine) and on to what the entered states ask for.
    void TransitionTo(uint32_t target, int32_t* budget);
    void EnterPushed(uint32_t state, uint32_t* target);
    bool IsState(uint32_t id) const;
    void ReleaseSlots();

    bhvrSMIImage image;
    uint32_t rootState = 0;
    uint32_t variableCount = 0;
    uint64_t* parameterSlots = nullptr;
    uint64_t* variables = nullptr;
    bool privateParameters = false;
    int32_t top = -1;
    uint32_t activeStates[kSmiMaxActive] = {};
};

/// The data-described client whose routine runs now, or null.
bhvrClient* bhvrSMI_RunningClient();
/// Images whose parameters are shared now.
int32_t bhvrSMI_SharedImageCount();
