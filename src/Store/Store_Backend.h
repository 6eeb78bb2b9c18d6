// The store client glue's view of the client library. The glue never calls the library directly: it talks to a
// Store::Backend. The product's back end loads the client library beside the program; tests install a scripted
// back end that answers calls and delivers callbacks and call results inside RunCallbacks, in the frame's order.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Store {

// An object through which the library answers: a standing callback for one callback id, or the call result of
// one asynchronous call.
class CCallbackBase {
public:
    virtual ~CCallbackBase() = default;
    virtual void Run(const void* message, bool ioFailure, uint64_t call) = 0;
    virtual void Run(const void* message) = 0;
    virtual int GetCallbackSizeBytes() = 0;
    uint8_t flags = 0; // bit 0: registered with the library
    int id = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Loads the library and resolves its entry points; false with the reason in failure.
    virtual bool Load(std::string& failure) = 0;
    // Starts the library and fetches its interfaces; false with the reason in failure.
    virtual bool Start(std::string& failure) = 0;
    // Delivers every pending callback and call result.
    virtual void RunCallbacks() = 0;
    virtual void Shutdown() = 0;
    // Gives the library up (after a failed start or after Shutdown).
    virtual void Free() = 0;

    virtual void RegisterCallback(CCallbackBase* object, int id) = 0;
    virtual void UnregisterCallback(CCallbackBase* object) = 0;
    virtual void RegisterCallResult(CCallbackBase* object, uint64_t call) = 0;
    virtual void UnregisterCallResult(CCallbackBase* object, uint64_t call) = 0;

    // Which interfaces were fetched.
    virtual bool HasFriends() = 0;
    virtual bool HasUtils() = 0;

    // user
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;
    // friends
    virtual std::string GetPersonaName() = 0;
    virtual std::string GetFriendPersonaName(uint64_t user) = 0;
    virtual bool RequestUserInformation(uint64_t user, bool nameOnly) = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToUser(const char* dialog, uint64_t user) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
    virtual void ActivateGameOverlayToStore(uint32_t app, int flag) = 0;
    // utilities
    virtual bool IsOverlayEnabled() = 0;
    virtual uint32_t GetAppID() = 0;
    // apps
    virtual std::string GetCurrentGameLanguage() = 0;
    virtual std::string GetAvailableGameLanguages() = 0;
    // screenshots
    virtual void HookScreenshots(bool hook) = 0;
    virtual uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int width, int height) = 0;
};

// The product's back end: the client library found beside the program.
std::unique_ptr<Backend> MakeLibraryBackend();
// Replaces the back end the next start-up uses (tests); null returns to the product's.
void SetBackendFactory(std::function<std::unique_ptr<Backend>()> factory);

// Callback ids of the messages the glue subscribes to.
constexpr int kGameOverlayActivated = 331;
constexpr int kScreenshotRequested = 2302;

// The application id of the game (0: the store is not used). Set before start-up.
void SetAppId(int32_t appId);
// Start-up, the per-frame pump and shut-down.
void Init();
void Pump();
void Shutdown();
bool Initialised();
// Registers the store builtins (starting the glue first).
void RegisterBuiltins();
// Forgets a failed or finished start-up so that the next Init starts afresh (tests).
void ResetForTests();

} // namespace Store
