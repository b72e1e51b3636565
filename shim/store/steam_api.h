// The store client calls the engine makes (`steam::`), with their meanings: start-up and
// shutdown, callbacks delivered inside SteamAPI_RunCallbacks, and the user, friends,
// user-statistics, applications and utilities interfaces. Which store answers is chosen once
// before start-up (local_store.h): by default none, so SteamAPI_Init fails and every interface
// accessor answers null; the in-process store serves tests and can be chosen by a setting.
//
//   steam::CCallback<Game, steam::UserStatsReceived_t> statsCallback;
//   statsCallback.Register(&game, &Game::OnStats); // before or after SteamAPI_Init
//   if (steam::SteamAPI_Init()) ... once a frame: steam::SteamAPI_RunCallbacks();
#pragma once

#include <cstdint>

namespace steam {

using HSteamUser = int32_t;
using AppId_t = uint32_t;
using SteamAPICall_t = uint64_t;

enum EResult : int32_t {
    k_EResultOK = 1,
    k_EResultFail = 2,
};

class CSteamID {
public:
    constexpr CSteamID() = default;
    constexpr explicit CSteamID(uint64_t id) : id_(id) {}
    constexpr uint64_t ConvertToUint64() const { return id_; }
    /// The low 32 bits: the account number.
    constexpr uint32_t GetAccountID() const { return static_cast<uint32_t>(id_); }

private:
    uint64_t id_ = 0;
};

struct GameOverlayActivated_t {
    static constexpr int k_iCallback = 331;
    uint8_t m_bActive;
};
static_assert(sizeof(GameOverlayActivated_t) == 1);

struct UserStatsReceived_t {
    static constexpr int k_iCallback = 1101;
    uint64_t m_nGameID;
    EResult m_eResult;
    CSteamID m_steamIDUser;
};
static_assert(sizeof(UserStatsReceived_t) == 24);

/// A registered callback. Delivered only inside SteamAPI_RunCallbacks, on its thread.
class CCallbackBase {
public:
    static constexpr uint8_t k_ECallbackFlagsRegistered = 0x01;
    static constexpr uint8_t k_ECallbackFlagsGameServer = 0x02;

    CCallbackBase() = default;
    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;
    virtual void Run(void* param, bool ioFailure, SteamAPICall_t call) = 0;
    virtual void Run(void* param) = 0;
    virtual int GetCallbackSizeBytes() = 0;
    virtual ~CCallbackBase() = default;

    uint8_t m_nCallbackFlags = 0;
    int m_iCallback = 0;
};

void SteamAPI_RegisterCallback(CCallbackBase* callback, int callbackId);
void SteamAPI_UnregisterCallback(CCallbackBase* callback);

/// A callback of a record of `kSize` bytes; unregisters itself when destroyed.
template <int kSize> class CCallbackImpl : public CCallbackBase {
public:
    ~CCallbackImpl() override {
        if ((m_nCallbackFlags & k_ECallbackFlagsRegistered) != 0) SteamAPI_UnregisterCallback(this);
    }
    void Run(void* param, bool, SteamAPICall_t) override { Run(param); }
    void Run(void* param) override = 0;
    int GetCallbackSizeBytes() override { return kSize; }
};

/// A callback that calls a member of a target object with the record.
template <class T, class P, bool kGameServer = false> class CCallback : public CCallbackImpl<sizeof(P)> {
public:
    using Handler = void (T::*)(P*);

    CCallback() = default;
    CCallback(T* target, Handler handler) { Register(target, handler); }
    /// Registering again first unregisters.
    void Register(T* target, Handler handler) {
        if ((this->m_nCallbackFlags & CCallbackBase::k_ECallbackFlagsRegistered) != 0) Unregister();
        if constexpr (kGameServer) this->m_nCallbackFlags |= CCallbackBase::k_ECallbackFlagsGameServer;
        target_ = target;
        handler_ = handler;
        SteamAPI_RegisterCallback(this, P::k_iCallback);
    }
    void Unregister() { SteamAPI_UnregisterCallback(this); }
    using CCallbackImpl<sizeof(P)>::Run;
    void Run(void* param) override {
        if (target_ != nullptr && handler_ != nullptr) (target_->*handler_)(static_cast<P*>(param));
    }

private:
    T* target_ = nullptr;
    Handler handler_ = nullptr;
};

/// True when a store client runs. May be called more than once; each success wants its
/// SteamAPI_Shutdown only in the sense that the first shutdown stops the client.
bool SteamAPI_Init();
void SteamAPI_Shutdown();
/// Delivers the queued callbacks, oldest first, to every callback registered for their id in
/// registration order. Nothing without a running client.
void SteamAPI_RunCallbacks();
/// 0 without a running client.
HSteamUser SteamAPI_GetHSteamUser();
/// The interface of that version for the user, or null (no client, unknown version).
void* SteamInternal_FindOrCreateUserInterface(HSteamUser user, const char* version);

class ISteamUser {
public:
    virtual bool BLoggedOn() = 0;
    virtual CSteamID GetSteamID() = 0;

protected:
    ~ISteamUser() = default;
};

class ISteamFriends {
public:
    virtual const char* GetPersonaName() = 0;
    virtual bool SetRichPresence(const char* key, const char* value) = 0;

protected:
    ~ISteamFriends() = default;
};

class ISteamUserStats {
public:
    /// The answer arrives later as a UserStatsReceived_t callback.
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    /// "" for an unknown achievement or key.
    virtual const char* GetAchievementDisplayAttribute(const char* name, const char* key) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool StoreStats() = 0;

protected:
    ~ISteamUserStats() = default;
};

class ISteamApps {
public:
    virtual const char* GetCurrentGameLanguage() = 0;

protected:
    ~ISteamApps() = default;
};

class ISteamUtils {
public:
    virtual AppId_t GetAppID() = 0;
    virtual const char* GetIPCountry() = 0;
    /// The utilities' yes/no query about the machine the client runs on (slot 34 of the
    /// interface): the effective atmosphere quality, the stored options record and the device
    /// set-up read it.
    virtual bool IsSteamRunningOnSteamDeck() = 0;

protected:
    ~ISteamUtils() = default;
};

using InputHandle_t = uint64_t;

enum ESteamInputType : int32_t {
    k_ESteamInputType_Unknown = 0,
    k_ESteamInputType_SteamController = 1,
    k_ESteamInputType_XBox360Controller = 2,
    k_ESteamInputType_XBoxOneController = 3,
    k_ESteamInputType_GenericGamepad = 4,
    k_ESteamInputType_PS4Controller = 5,
    k_ESteamInputType_PS5Controller = 13,
};

/// The input interface: which controller model stands behind a gamepad index.
class ISteamInput {
public:
    virtual bool Init(bool explicitlyCallRunFrame) = 0;
    /// 0 when no controller stands behind the index.
    virtual InputHandle_t GetControllerForGamepadIndex(int index) = 0;
    virtual ESteamInputType GetInputTypeForHandle(InputHandle_t handle) = 0;

protected:
    ~ISteamInput() = default;
};

inline constexpr const char* kSteamUserVersion = "SteamUser021";
inline constexpr const char* kSteamFriendsVersion = "SteamFriends017";
inline constexpr const char* kSteamUserStatsVersion = "STEAMUSERSTATS_INTERFACE_VERSION012";
inline constexpr const char* kSteamAppsVersion = "STEAMAPPS_INTERFACE_VERSION008";
inline constexpr const char* kSteamUtilsVersion = "SteamUtils010";
inline constexpr const char* kSteamInputVersion = "SteamInput005";

/// The interface accessors: null without a running client.
ISteamUser* SteamUser();
ISteamFriends* SteamFriends();
ISteamUserStats* SteamUserStats();
ISteamApps* SteamApps();
ISteamUtils* SteamUtils();
ISteamInput* SteamInput();

} // namespace steam
