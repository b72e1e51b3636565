// The emitter's spatial step: the cull test, where the sound is and which way it faces, the
// form it goes to the kit in, its movement and its game parameters.
#include "sound/emitter.h"
#include "sound/graph.h"
#include "sound/obstruction.h"
#include "sound/regions.h"

#include "core/threads/critical_section.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_client_helpers.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/requests/frame_request_queues.h"
#include "sound/contexts.h"
#include "sound/emitter_math.h"
#include "sound/script_requests.h"
#include "sound/sound_seams.h"
#include "sound/sound_server.h"

#include <array>
#include <cfloat>

extern "C" {
#include <lua.h>
}

namespace sound::wwise {
namespace {

using namespace soundkit;

// Carries an emitter through one spatial update and hands its place, facing and parameters to the
// kit. UpdateEmitter drives it: ShouldUpdate tests the distance kept from the last pass, a failing
// emitter goes through OnCulled and stops there, and a passing one gets its occlusion and
// obstruction before its Update and region sends. UpdatePosition picks the place to send, then
// calls UpdateParameters, which compares new distances with the old listenerDistance and replaces
// it last. The listener position must be set before emitters are updated.
constexpr float kCurvePushDistance = 2.0f;
constexpr float kDefaultCullRadius = 100.0f;
// Entry i belongs to direction i of ChannelDirections. UpdatePosition pairs them by index, so both
// tables have to be reordered together.
constexpr uint32_t kChannelMasks[6] = {0x1, 0x2, 0x4, 0x8, 0x200, 0x400};

// Has no lock of its own, so setting it must not overlap with emitter updates on another thread.
Float3 g_listenerPosition{};

// Gives 0 when no time source is installed; callers test for a step above 0 before they divide by
// it.
float FrameTimeStep() {
    const EmitterNeighbours& n = EmitterNeighboursNow();
    return n.frameTimeStep != nullptr ? n.frameTimeStep() : 0.0f;
}

// The six channel directions (sin a, 0, cos a) for +30, -30, 0, 0, +110, -110 degrees.
const std::array<Float3, 6>& ChannelDirections() {
    // Filled once, on the first call. Entry 0 comes out as about (0.5, 0, 0.866); entries 2 and 3
    // both point straight ahead, (0, 0, 1).
    static const std::array<Float3, 6> directions = [] {
        constexpr float kDegrees[6] = {30.0f, -30.0f, 0.0f, 0.0f, 110.0f, -110.0f};
        std::array<Float3, 6> d{};
        for (int i = 0; i < 6; ++i) {
            const float a = kDegrees[i] * 3.14159265358979f / 180.0f;
            d[i] = {std::sin(a), 0.0f, std::cos(a)};
        }
        return d;
    }();
    return directions;
}

} // namespace

Float3 ListenerPosition() {
    return g_listenerPosition;
}
void SetListenerPosition(Float3 listener) {
    g_listenerPosition = listener;
}

// A front of (0, 0, 2) at (3, 1, 5) leaves as front (0, 0, -1) and position (-3, 1, 5). The top
// stays at +y whatever the front is.
void ToKitSoundPosition(SoundPosition* out, Float3 at, Float3 front) {
    const float squared = front.x * front.x + front.y * front.y + front.z * front.z;
    // A near-zero front is passed unscaled, since dividing by its length would give huge or
    // infinite components.
    if (squared > 1e-30f) front = Scale(front, 1.0f / std::sqrt(squared));
    out->orientationFront = {front.x, front.y, -front.z};
    out->orientationTop = {0.0f, 1.0f, 0.0f};
    out->position = {-at.x, at.y, at.z};
}

void WwiseEmitter::RefreshPosition() {
    Mat44 world;
    transform.GetWorldMatrix(&world);
    position = MatrixRow(world, 3);
    listenerDistance = Distance(position, g_listenerPosition);
}

// Works on the listenerDistance the last pass left, so a change of distance shows in the result
// one update late.
bool WwiseEmitter::ShouldUpdate() {
    const Server* server = GetServer();
    float cull = server != nullptr ? server->audibleRange : kDefaultCullRadius;
    // A record's own radius replaces the server's range, even a larger one. With a CullRadius of
    // 40, a distance of exactly 40 is already culled.
    if (data != nullptr && data->CustomCullRadius != 0) cull = data->CullRadius;
    if (listenerDistance >= cull && !neverCull) {
        // A culled emitter does not reach UpdateParameters, which otherwise renews the distance.
        // Without this refresh it would keep its out-of-range value and stay culled after the
        // listener came back.
        RefreshPosition();
        return false;
    }
    const EmitterNeighbours& n = EmitterNeighboursNow();
    if (n.slotVisible == nullptr) {
        SoundSeam(eSoundSeam::kModel_SlotVisibility); // visible until models say otherwise
        return true;
    }
    return owner == nullptr || n.slotVisible(owner);
}

// Runs again on each update for which ShouldUpdate fails, so its steps must bear repetition. The
// portal path goes first, so UpdatePathOcclusion works with the path already dropped.
void WwiseEmitter::OnCulled() {
    culled = true;
    DropPortalPath(this);
    StopAllEvents();
    UpdatePathOcclusion(this);
}

Float3 WwiseEmitter::CurvePosition(Float3 listener, const Mat44& world) {
    const EmitterNeighbours& n = EmitterNeighboursNow();
    Float3 point = MatrixRow(world, 3);
    if (n.curveNearest == nullptr) {
        SoundSeam(eSoundSeam::kLevel_Curves);
        return point;
    }
    // The search gets a local copy of the hint, and curveHint changes only when the first search
    // succeeds. A failed search falls back to the emitter's own place.
    float hint = curveHint;
    if (!n.curveNearest(curve, listener, &hint, &point)) return MatrixRow(world, 3);
    curveHint = hint;
    const float d = Distance(listener, point);
    // With the listener 0.5 from the curve, the point moves 2.0 - 0.5 = 1.5 along the forward axis
    // and is then brought back onto the curve. At a distance of 2.0 or more nothing is pushed.
    if (d >= kCurvePushDistance) return point;
    // Close to the curve: place the sound further along the emitter's forward axis.
    const Float3 pushed = Add(point, Scale(Normalized(MatrixRow(world, 2)), kCurvePushDistance - d));
    Float3 again = point;
    // If the second search fails, the first nearest point stands. Its hint is not stored, so the
    // next update starts from the point nearest the listener, not from the pushed one.
    if (n.curveNearest(curve, pushed, &hint, &again)) point = again;
    return point;
}

void WwiseEmitter::UpdatePosition() {
    Mat44 world;
    transform.GetWorldMatrix(&world);
    Float3 truePosition = MatrixRow(world, 3);
    if (overrideActive && !nonRepositioning) truePosition = positionOverride;
    Float3 facing = Normalized(MatrixRow(world, 2));
    if (lockFacing) {
        // The instance list is read under SoundLock. A sentinel that points to itself means an
        // empty list, so the locked facing holds only while the emitter has instances.
        ScopedCriticalSection hold(SoundLock());
        if (sentinel.next != &sentinel) facing = lockedFacing;
    }

    Float3 sent = truePosition;
    float ratio = 1.0f;
    if (curve != nullptr) {
        sent = CurvePosition(g_listenerPosition, world);
    } else if (!nonRepositioning) {
        if (virtualPosition) sent = PortalMixPosition(this);
        const float trueDistance = Distance(truePosition, g_listenerPosition);
        // Tells how much farther away the sent place is than the true one: 15 against 10 gives
        // 1.5. With the listener exactly on the emitter the ratio stays 1, which avoids a division
        // by zero; curve and nonRepositioning emitters keep 1 too.
        if (trueDistance != 0.0f) ratio = Distance(sent, g_listenerPosition) / trueDistance;
    }
    gainRatio = ratio;

    // The forms are tried in a fixed order: separate channels win over position clients, and those
    // win over a split.
    if (separatedChannels) {
        float k = 1.0f;
        // The channels draw together with distance. With collapseStart 10 and collapseEnd 30, a
        // distance of 20 gives k = 0.5, so a channelRadius of 4 becomes 2. Equal start and end
        // never reach the division, because one of the first two tests decides.
        if (listenerDistance > collapseEnd)
            k = 0.0f;
        else if (listenerDistance > collapseStart)
            k -= (listenerDistance - collapseStart) / (collapseEnd - collapseStart);
        const float radius = k * channelRadius;
        const Float3 axisX = Normalized(MatrixRow(world, 0));
        const Float3 axisY = Normalized(MatrixRow(world, 1));
        const Float3 axisZ = Normalized(MatrixRow(world, 2));
        ChannelEmitter channels[6];
        for (int i = 0; i < 6; ++i) {
            const Float3 local = ChannelDirections()[i];
            const Float3 direction =
                Add(Add(Scale(axisX, local.x), Scale(axisY, local.y)), Scale(axisZ, local.z));
            // At radius 0 the six channels share one place but still face their own directions.
            ToKitSoundPosition(&channels[i].position, Add(sent, Scale(direction, radius)), direction);
            channels[i].channelMask = kChannelMasks[i];
        }
        SetMultiplePositions(objectId, channels, 6, kMultiDirections);
    } else if (positionClientCount > 0) {
        // The extra slot is for the emitter itself; FirstUpdate stops collecting at
        // kMaxPositionClients, which keeps count within the array.
        SoundPosition positions[kMaxPositionClients + 1];
        ToKitSoundPosition(&positions[0], sent, facing);
        uint16_t count = 1;
        for (uint32_t i = 0; i < positionClientCount; ++i) {
            // The cast is unchecked and relies on FirstUpdate having stored only clients of the
            // position kind.
            auto* client = static_cast<goAttachmentClient*>(positionClients[i]);
            Mat44 m;
            client->transform.GetWorldMatrix(&m);
            ToKitSoundPosition(&positions[count++], MatrixRow(m, 3), Normalized(MatrixRow(m, 2)));
        }
        SetMultiplePositions(objectId, positions, count, kMultiDirections);
    } else if (splitCount == 0) {
        SoundPosition one;
        ToKitSoundPosition(&one, sent, facing);
        SetPosition(objectId, one);
    } else {
        SoundPosition main, split;
        // The main object stays at the true place while the split one carries the sent place, so
        // the two differ when the sound is heard through portals.
        ToKitSoundPosition(&main, truePosition, facing);
        ToKitSoundPosition(&split, sent, facing);
        SetPosition(objectId, main);
        SetPosition(splitIds[0], split);
    }

    // position still holds what was last stored, so the step is taken before the assignment at the
    // end. moved must be set before UpdateParameters, which turns it into a speed. With a time
    // step of 0, velocity keeps its old value.
    const float dt = FrameTimeStep();
    const Float3 step = Sub(truePosition, position);
    moved = Length(step);
    if (dt > 0.0f) velocity = Scale(step, 1.0f / dt);
    UpdateParameters(sent);
    position = sent;
}

void WwiseEmitter::UpdateParameters(Float3 sent) {
    const EmitterNeighbours& n = EmitterNeighboursNow();
    // The same condition guards EvaluateRTPCFunctions, so no request is queued for a record
    // without functions to evaluate.
    if (owner != nullptr && data != nullptr && data->RTPCCount > 0)
        QueueLuaSoundCallback(ExecuteLuaSoundCallbackRequest(this));

    Float3 player{};
    float health = 0.0f;
    // Without a player the distances and the height below are sent as 0, and the health parameter
    // is not sent at all.
    const bool havePlayer = n.player != nullptr && n.player(&player, &health);
    if (n.player == nullptr) SoundSeam(eSoundSeam::kCreatures_Player);
    if (havePlayer) SetRTPCByName("Health_Varek", health * 100.0f);

    ServePlaybackRate();

    const float l = Distance(sent, g_listenerPosition);
    const float m = havePlayer ? Distance(sent, player) : 0.0f;
    const float h = havePlayer ? sent.y - player.y : 0.0f;
    const tSoundEmitter* r = data;
    if (r != nullptr && r->UseStandardRTPCs != 0) {
        SetRTPCByName("Distance_To_Player", m);
        SetRTPCByName("Distance_Leaving_Player", m > listenerDistance ? m : 0.0f);
        SetRTPCByName("Distance_Approaching_Player", m > listenerDistance ? 0.0f : m);
        SetRTPCByName("Distance_Height", h);
        // The old listenerDistance decides which of the pair gets the value: going from 10 to 12
        // sends 12 as leaving and 0 as approaching. An unchanged distance counts as approaching.
        SetRTPCByName("Distance_Leaving_Listener", l > listenerDistance ? l : 0.0f);
        SetRTPCByName("Distance_Approaching_Listener", l > listenerDistance ? 0.0f : l);
    }
    if (r != nullptr && r->UseVelocityRTPC != 0) {
        const char* name =
            r->VelocityRTPCNameOverride == nullptr ? "Velocity" : RecordText(r->VelocityRTPCNameOverride);
        float value = 0.0f;
        // moved is measured from the last sent place, which for a virtual position is the portal
        // mix. Such an emitter therefore sends 0 and leaves speed as it was.
        if (!virtualPosition) {
            const float dt = FrameTimeStep();
            value = dt > 0.0f ? moved / dt : 0.0f;
            speed = value;
        }
        SetRTPCByName(name, value);
    }
    Server* server = GetServer();
    // Keeps the smallest distance among the emitters that set this flag. The result goes into slot
    // 0, while the parameter sent below reads slot 1.
    if (r != nullptr && r->IsLightOneEmitter != 0 && server != nullptr && l < server->lightDistance[0])
        server->lightDistance[0] = l;
    if (r != nullptr && r->UseDistanceToCameraRTPC != 0) {
        Float3 camera{};
        const bool haveCamera = n.cameraPosition != nullptr && n.cameraPosition(&camera);
        if (n.cameraPosition == nullptr) SoundSeam(eSoundSeam::kCamera_Position);
        SetRTPCByName("Distance_To_Camera", haveCamera ? Distance(sent, camera) : 0.0f);
    }
    SetRTPCByName("Distance_To_Light_One", server != nullptr ? server->lightDistance[1] : FLT_MAX);
    float momentum = 0.0f;
    if (n.momentum == nullptr)
        SoundSeam(eSoundSeam::kCreatures_Momentum);
    else if (owner != nullptr && n.momentum(owner, &momentum))
        SetRTPCByName("Momentum", momentum);
    // Must come last: the comparisons above need the previous distance. The next cull test and the
    // next channel spread read this one.
    listenerDistance = l;
}

// Calls one Lua function per pair and sends its result. A missing function, an error or a result
// that is not a number still sends 0, so the parameter does not keep an old value.
void WwiseEmitter::EvaluateRTPCFunctions() {
    if (owner == nullptr || data == nullptr || data->RTPCCount <= 0) return;
    LuaClientBase* client = LuaFindGameObjectClient(owner, nullptr);
    if (client == nullptr || !client->IsLive()) return;
    // RTPCCount and the array's own count come from the package: the smaller one holds.
    const uint32_t stored = data->RTPCData.Count();
    const uint32_t count =
        stored < static_cast<uint32_t>(data->RTPCCount) ? stored : static_cast<uint32_t>(data->RTPCCount);
    const dc::RTPCPair* pairs = data->RTPCData.Data();
    lua_State* L = client->state;
    for (uint32_t i = 0; i < count && pairs != nullptr; ++i) {
        const dc::RTPCPair& pair = pairs[i];
        const char* function = RecordText(pair.RTPCFunction);
        float value = 0.0f;
        const int top = lua_gettop(L);
        if (function != nullptr && LuaPushHookWithGameObject(client, owner, function)) {
            if (lua_pcall(L, 1, 1, 0) == LUA_OK) {
                int isNumber = 0;
                const lua_Number number = lua_tonumberx(L, -1, &isNumber);
                if (isNumber != 0) value = static_cast<float>(number);
            }
        }
        // Drops the result or the error message, whichever the call left, so the stack does not
        // grow from pair to pair.
        lua_settop(L, top);
        SetRTPCByName(RecordText(pair.RTPCName), value);
    }
}

void WwiseEmitter::FirstUpdate() {
    ContainingZoneSearch(this);
    SoundSeam(eSoundSeam::kZones_Search); // the zone overrides, resolved by the owner's id path
    // Reset before collecting, so a repeated call does not add the same clients twice.
    positionClientCount = 0;
    if (owner == nullptr) return;
    goClientIterator it;
    for (goClientIterator::StartForTypeAndKind(&it, owner, kGoClientTypeSound, kSoundClientPosition);
         it.Current() != nullptr && positionClientCount < kMaxPositionClients; it.Next())
        positionClients[positionClientCount++] = it.Current();
    if (!obstructionChildFlag) return;
    for (goClientIterator::StartForTypeAndKind(&it, owner, kGoClientTypeSound, kSoundClientEmitter);
         it.Current() != nullptr; it.Next()) {
        auto* other = dynamic_cast<WwiseEmitter*>(it.Current());
        // The search does not stop at a match: with several parents the last one visited is kept.
        if (other != nullptr && other->obstructionParentFlag) obstructionParent = other;
    }
}

void UpdateEmitter(WwiseEmitter* emitter) {
    if (!emitter->ShouldUpdate()) {
        emitter->OnCulled();
        return;
    }
    emitter->culled = false;
    const tSoundEmitter* r = emitter->data;
    const bool neverOcclude = r != nullptr && r->NeverOcclude != 0;
    // With zones in use, an emitter that may be occluded but lies in no zone matches none of the
    // branches and keeps its occlusion values.
    if (!AnyGraphsOrPortals()) {
        DropPortalPath(emitter);
        emitter->occlusion = emitter->occlusionTarget = 0.0f;
    } else if (neverOcclude || emitter->breakable) {
        emitter->occlusion = emitter->occlusionTarget = 0.0f;
    } else if (emitter->zoneState.zoneCount > 0) {
        UpdatePortalPath(emitter);
    }
    if (r != nullptr && r->Obstructable != 0 && !emitter->breakable && !emitter->noObstruction &&
        !emitter->obstructionDisabled) {
        ScheduleObstructionRays(emitter);
        CollectObstructionRays(emitter);
    }
    // Comes after the zone and ray steps, so that the values they leave, including the zeros set
    // above, are the ones sent.
    SendObstructionOcclusion(emitter);
    emitter->Update();
    RegionStack stack;
    BuildEmitterRegionStack(emitter, &stack);
    SetRegionAuxSends(emitter, stack);
}

} // namespace sound::wwise
