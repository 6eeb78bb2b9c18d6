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

// The messages the library answers with, laid out as the client library lays them out.
struct UserStatsReceived_t {
    uint64_t m_nGameID;
    int32_t m_eResult;
    uint64_t m_steamIDUser;
};
struct UserStatsStored_t {
    uint64_t m_nGameID;
    int32_t m_eResult;
};
struct UserAchievementStored_t {
    uint64_t m_nGameID;
    uint8_t m_bGroupAchievement;
    char m_rgchAchievementName[128];
    uint32_t m_nCurProgress;
    uint32_t m_nMaxProgress;
};
struct LeaderboardFindResult_t {
    uint64_t m_hSteamLeaderboard;
    uint8_t m_bLeaderboardFound;
};
struct LeaderboardScoresDownloaded_t {
    uint64_t m_hSteamLeaderboard;
    uint64_t m_hSteamLeaderboardEntries;
    int32_t m_cEntryCount;
};
struct LeaderboardScoreUploaded_t {
    uint8_t m_bSuccess;
    uint64_t m_hSteamLeaderboard;
    int32_t m_nScore;
    uint8_t m_bScoreChanged;
    int32_t m_nGlobalRankNew;
    int32_t m_nGlobalRankPrevious;
};
struct LeaderboardEntry_t {
    uint64_t m_steamIDUser;
    int32_t m_nGlobalRank;
    int32_t m_nScore;
    int32_t m_cDetails;
    uint64_t m_hUGC;
};
struct RemoteStorageFileShareResult_t {
    int32_t m_eResult;
    uint64_t m_hFile;
    char m_rgchFilename[260];
};
struct RemoteStoragePublishFileResult_t {
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
    uint8_t m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct RemoteStorageSubscribePublishedFileResult_t {
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
};
struct RemoteStorageUnsubscribePublishedFileResult_t {
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
};
struct RemoteStorageDownloadUGCResult_t {
    int32_t m_eResult;
    uint64_t m_hFile;
    uint32_t m_nAppID;
    int32_t m_nSizeInBytes;
    char m_pchFileName[260];
    uint64_t m_ulSteamIDOwner;
};
struct RemoteStoragePublishedFileSubscribed_t {
    uint64_t m_nPublishedFileId;
    uint32_t m_nAppID;
};
struct RemoteStoragePublishedFileUnsubscribed_t {
    uint64_t m_nPublishedFileId;
    uint32_t m_nAppID;
};
struct ItemInstalled_t {
    uint32_t m_unAppID;
    uint64_t m_nPublishedFileId;
};
struct CreateItemResult_t {
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
    uint8_t m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct SubmitItemUpdateResult_t {
    int32_t m_eResult;
    uint8_t m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct SteamUGCQueryCompleted_t {
    uint64_t m_handle;
    int32_t m_eResult;
    uint32_t m_unNumResultsReturned;
    uint32_t m_unTotalMatchingResults;
    uint8_t m_bCachedData;
};
struct SteamUGCDetails_t {
    uint64_t m_nPublishedFileId;
    int32_t m_eResult;
    int32_t m_eFileType;
    uint32_t m_nCreatorAppID;
    uint32_t m_nConsumerAppID;
    char m_rgchTitle[129];
    char m_rgchDescription[8000];
    uint64_t m_ulSteamIDOwner;
    uint32_t m_rtimeCreated;
    uint32_t m_rtimeUpdated;
    uint32_t m_rtimeAddedToUserList;
    int32_t m_eVisibility;
    uint8_t m_bBanned;
    uint8_t m_bAcceptedForUse;
    uint8_t m_bTagsTruncated;
    char m_rgchTags[1025];
    uint64_t m_hFile;
    uint64_t m_hPreviewFile;
    char m_pchFileName[260];
    int32_t m_nFileSize;
    int32_t m_nPreviewFileSize;
    char m_rgchURL[256];
    uint32_t m_unVotesUp;
    uint32_t m_unVotesDown;
    float m_flScore;
    uint32_t m_unNumChildren;
};
struct SteamUGCRequestUGCDetailsResult_t {
    SteamUGCDetails_t m_details;
    uint8_t m_bCachedData;
};

// Callback ids of the messages the glue subscribes to or waits for.
constexpr int kGameOverlayActivated = 331;
constexpr int kUserStatsReceived = 1101;
constexpr int kUserStatsStored = 1102;
constexpr int kUserAchievementStored = 1103;
constexpr int kLeaderboardFindResult = 1104;
constexpr int kLeaderboardScoresDownloaded = 1105;
constexpr int kLeaderboardScoreUploaded = 1106;
constexpr int kRemoteStorageFileShareResult = 1307;
constexpr int kRemoteStoragePublishFileResult = 1309;
constexpr int kRemoteStorageSubscribeResult = 1313;
constexpr int kRemoteStorageUnsubscribeResult = 1315;
constexpr int kRemoteStorageDownloadUGCResult = 1317;
constexpr int kRemoteStoragePublishedFileSubscribed = 1321;
constexpr int kRemoteStoragePublishedFileUnsubscribed = 1322;
constexpr int kScreenshotRequested = 2302;
constexpr int kSteamUGCQueryCompleted = 3401;
constexpr int kSteamUGCRequestUGCDetailsResult = 3402;
constexpr int kCreateItemResult = 3403;
constexpr int kSubmitItemUpdateResult = 3404;
constexpr int kItemInstalled = 3405;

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

    // The client interface (null when the library gives none; asked afresh for every interface), the user and
    // pipe handles, and one interface of the client by its version string (null: the library has no such
    // version). The utilities interface is asked with the pipe handle only (user 0).
    virtual void* Client() { return nullptr; }
    virtual int32_t GetHSteamUser() { return 0; }
    virtual int32_t GetHSteamPipe() { return 0; }
    virtual void* GetInterface(void* client, int32_t user, int32_t pipe, const char* version) {
        (void)client, (void)user, (void)pipe, (void)version;
        return nullptr;
    }
    // Hands the client the hook its warning messages go to.
    virtual void SetWarningMessageHook(void (*hook)(int32_t severity, const char* text)) { (void)hook; }

    // What the library offers of the families (checked with the interface set).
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

    // The families below answer neutrally unless a back end overrides them (the product's back end never starts,
    // so only test back ends do). Asynchronous calls return the call handle their result will carry (0: none).
    virtual bool HasUserStats() { return false; }
    virtual bool HasRemoteStorage() { return false; }
    virtual bool HasUGC() { return false; }

    // remote storage
    virtual bool FileWrite(const char*, const void*, int32_t) { return false; }
    virtual int32_t FileRead(const char*, void*, int32_t) { return 0; }
    virtual bool FileForget(const char*) { return false; }
    virtual bool FileDelete(const char*) { return false; }
    virtual uint64_t FileShare(const char*) { return 0; }
    virtual bool SetSyncPlatforms(const char*, int32_t) { return false; }
    virtual bool FileExists(const char*) { return false; }
    virtual bool FilePersisted(const char*) { return false; }
    virtual int32_t GetFileSize(const char*) { return 0; }
    virtual bool GetQuota(uint64_t* total, uint64_t* available) {
        *total = *available = 0;
        return false;
    }
    virtual bool IsCloudEnabledForAccount() { return false; }
    virtual bool IsCloudEnabledForApp() { return false; }
    virtual uint64_t PublishWorkshopFile(const char*, const char*, uint32_t, const char*, const char*, int32_t,
                                         const char* const*, int32_t, int32_t) {
        return 0;
    }
    virtual uint64_t UGCDownloadToLocation(uint64_t, const char*, uint32_t) { return 0; }

    // user stats
    virtual bool RequestCurrentStats() { return false; }
    virtual bool GetAchievement(const char*, bool* achieved) {
        *achieved = false;
        return false;
    }
    virtual bool SetAchievement(const char*) { return false; }
    virtual bool ClearAchievement(const char*) { return false; }
    virtual bool GetStat(const char*, int32_t* value) {
        *value = 0;
        return false;
    }
    virtual bool GetStat(const char*, float* value) {
        *value = 0;
        return false;
    }
    virtual bool SetStat(const char*, int32_t) { return false; }
    virtual bool SetStat(const char*, float) { return false; }
    virtual bool UpdateAvgRateStat(const char*, float, double) { return false; }
    virtual bool StoreStats() { return false; }
    virtual bool ResetAllStats(bool) { return false; }

    // leaderboards
    virtual uint64_t FindOrCreateLeaderboard(const char*, int32_t, int32_t) { return 0; }
    virtual uint64_t FindLeaderboard(const char*) { return 0; }
    virtual std::string GetLeaderboardName(uint64_t) { return {}; }
    virtual uint64_t DownloadLeaderboardEntries(uint64_t, int32_t, int32_t, int32_t) { return 0; }
    virtual bool GetDownloadedLeaderboardEntry(uint64_t, int32_t, LeaderboardEntry_t* entry, int32_t*, int32_t) {
        *entry = {};
        return false;
    }
    virtual uint64_t UploadLeaderboardScore(uint64_t, int32_t, int32_t, const int32_t*, int32_t) { return 0; }

    // workshop items
    virtual uint64_t CreateItem(uint32_t, int32_t) { return 0; }
    virtual uint64_t StartItemUpdate(uint32_t, uint64_t) { return 0; }
    virtual bool SetItemTitle(uint64_t, const char*) { return false; }
    virtual bool SetItemDescription(uint64_t, const char*) { return false; }
    virtual bool SetItemVisibility(uint64_t, int32_t) { return false; }
    virtual bool SetItemTags(uint64_t, const char* const*, int32_t) { return false; }
    virtual bool SetItemContent(uint64_t, const char*) { return false; }
    virtual bool SetItemPreview(uint64_t, const char*) { return false; }
    virtual uint64_t SubmitItemUpdate(uint64_t, const char*) { return 0; }
    virtual int32_t GetItemUpdateProgress(uint64_t, uint64_t* processed, uint64_t* total) {
        *processed = *total = 0;
        return 0;
    }
    virtual uint64_t SubscribeItem(uint64_t) { return 0; }
    virtual uint64_t UnsubscribeItem(uint64_t) { return 0; }
    virtual uint32_t GetNumSubscribedItems() { return 0; }
    virtual uint32_t GetSubscribedItems(uint64_t*, uint32_t) { return 0; }
    virtual uint32_t GetItemState(uint64_t) { return 0; }
    virtual bool GetItemInstallInfo(uint64_t, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                                    uint32_t* timeStamp) {
        *sizeOnDisk = 0;
        if (folderSize) folder[0] = 0;
        *timeStamp = 0;
        return false;
    }
    virtual bool GetItemDownloadInfo(uint64_t, uint64_t* downloaded, uint64_t* total) {
        *downloaded = *total = 0;
        return false;
    }

    // workshop queries
    virtual uint64_t CreateQueryUserUGCRequest(uint32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t) {
        return ~0ull;
    }
    virtual uint64_t CreateQueryAllUGCRequest(int32_t, int32_t, uint32_t, uint32_t, uint32_t) { return ~0ull; }
    virtual uint64_t SendQueryUGCRequest(uint64_t) { return 0; }
    virtual bool GetQueryUGCResult(uint64_t, uint32_t, SteamUGCDetails_t*) { return false; }
    virtual bool ReleaseQueryUGCRequest(uint64_t) { return false; }
    virtual bool AddRequiredTag(uint64_t, const char*) { return false; }
    virtual bool AddExcludedTag(uint64_t, const char*) { return false; }
    virtual bool SetReturnLongDescription(uint64_t, bool) { return false; }
    virtual bool SetReturnTotalOnly(uint64_t, bool) { return false; }
    virtual bool SetAllowCachedResponse(uint64_t, uint32_t) { return false; }
    virtual bool SetCloudFileNameFilter(uint64_t, const char*) { return false; }
    virtual bool SetMatchAnyTag(uint64_t, bool) { return false; }
    virtual bool SetSearchText(uint64_t, const char*) { return false; }
    virtual bool SetRankedByTrendDays(uint64_t, uint32_t) { return false; }
    virtual uint64_t RequestUGCDetails(uint64_t, uint32_t) { return 0; }
};

// The product's back end: the client library found beside the program.
std::unique_ptr<Backend> MakeLibraryBackend();
// The folder the product's back end looks for the client library in (tests); empty is beside the program.
void SetLibraryFolder(const std::string& folder);
// Replaces the back end the next start-up uses (tests); null returns to the product's.
void SetBackendFactory(std::function<std::unique_ptr<Backend>()> factory);


// The interfaces the glue fetches from the client at start-up, in the order it asks for them.
enum StoreInterface : int {
    kUserInterface = 0,
    kFriendsInterface,
    kUtilsInterface,
    kMatchmakingInterface,
    kMatchmakingServersInterface,
    kUserStatsInterface,
    kAppsInterface,
    kNetworkingInterface,
    kRemoteStorageInterface,
    kScreenshotsInterface,
    kHttpInterface,
    kUnifiedMessagesInterface,
    kControllerInterface,
    kUGCInterface,
    kAppListInterface,
    kMusicInterface,
    kMusicRemoteInterface,
    kHtmlSurfaceInterface,
    kInventoryInterface,
    kVideoInterface,
    kInterfaceCount
};
extern const char* const kInterfaceVersions[kInterfaceCount];
// Whether the running glue holds that interface (a missing one leaves it and the ones after it out).
bool HasInterface(StoreInterface which);

// The application id of the game (0: the store is not used). Set before start-up; start-up writes it into
// "steam_appid.txt" in the save area, where the client library looks for it.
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
