// The store tests' scripted back end and fixture: the fake records what the glue asks, answers from its fields,
// and delivers queued callbacks and call results inside RunCallbacks, in the order they were queued.
#pragma once
#include "Base/Base_Console.h"
#include "Store/Store_Backend.h"
#include "Store/Store_Glue.h"
#include "Function/Function_Data_Structures.h"
#include "Support/Support_Async.h"
#include "Support/Support_Data_Structures.h"
#include "../TestSupport/BuiltinCall.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using Store::UserStatsReceived_t;
using Store::UserStatsStored_t;
using Store::UserAchievementStored_t;
using Store::LeaderboardFindResult_t;
using Store::LeaderboardScoresDownloaded_t;
using Store::LeaderboardScoreUploaded_t;
using Store::LeaderboardEntry_t;
using Store::RemoteStorageFileShareResult_t;
using Store::RemoteStoragePublishFileResult_t;
using Store::RemoteStorageSubscribePublishedFileResult_t;
using Store::RemoteStorageUnsubscribePublishedFileResult_t;
using Store::RemoteStorageDownloadUGCResult_t;
using Store::RemoteStoragePublishedFileSubscribed_t;
using Store::RemoteStoragePublishedFileUnsubscribed_t;
using Store::ItemInstalled_t;
using Store::CreateItemResult_t;
using Store::SubmitItemUpdateResult_t;
using Store::SteamUGCQueryCompleted_t;
using Store::SteamUGCDetails_t;
using Store::SteamUGCRequestUGCDetailsResult_t;

// Stands in for the store client so tests can drive the glue without one. An asynchronous request
// goes through NewCall, which hands out a handle; the glue registers a record under that handle,
// and the test finds it with LastCall and queues a reply with Answer. Standing callbacks are
// reached by id through Send instead. Nothing is delivered until RunCallbacks drains the queue, so
// a test sets its fields and queues its messages first, then calls Frame on the fixture, which
// pumps the store and turns async events into text in g_events.
struct FakeStore : Store::Backend {
    bool loads = true, starts = true, friends = true, utils = true, loggedOn = true;
    bool userStats = true, remoteStorage = true, ugc = true;
    std::vector<std::string> calls;
    // Keyed by object, so one record holds one id, and registering it again replaces the id. The
    // pointers are not owned: a record has to be unregistered before it is destroyed, or Send
    // would call through a dead pointer.
    std::map<Store::CCallbackBase*, int> callbacks;
    std::map<uint64_t, Store::CCallbackBase*> results; // call handle -> the record waiting for it
    std::deque<std::function<void()>> queued;
    std::map<uint64_t, std::string> knownNames;
    // Too large for a double to hold exactly: values of this size are 16 apart there and this one
    // ends in 0xf, so a trip through a real number changes it. The low 32 bits are 0x00abcdef,
    // which is 11259375.
    uint64_t steamId = 0x0110000100abcdefULL;
    // Above 2147483647, so an app id that passes through a signed 32-bit integer shows up as a
    // negative number in the recorded calls.
    uint32_t appId = 4000000000u;
    // Starts well away from 0, which LastCall uses to say that no call matched.
    uint64_t nextCall = 1000;

    // An asynchronous call: recorded, answered later by Answer with the handle it returns.
    std::vector<std::pair<uint64_t, std::string>> asyncCalls;
    // Records the text twice: in calls, in sequence with the synchronous requests, and in
    // asyncCalls with its handle for LastCall. The handle returned is the one just recorded, as
    // the increment comes after: the first call gets 1000 and the second 1001.
    uint64_t NewCall(const std::string& what) {
        calls.push_back(what);
        asyncCalls.push_back({nextCall, what});
        return nextCall++;
    }
    // Queues a call result for the record waiting on `call` (none: dropped, as the library does).
    template <typename Message>
    void Answer(uint64_t call, const Message& m, bool ioFailure = false) {
        // The message is copied into the closure, so the test's own object may go out of scope
        // before delivery. The record is looked up only when the closure runs, so one registered
        // or unregistered after Answer was called still counts.
        queued.push_back([this, call, m, ioFailure] {
            auto it = results.find(call);
            if (it == results.end()) return;
            Store::CCallbackBase* record = it->second;
            // A call result is delivered once. The entry goes before Run, so the record is free to
            // register for another call, or to unregister itself, while it handles this one.
            results.erase(it);
            record->Run(&m, ioFailure, call);
        });
    }
    // Queues a standing callback's message.
    template <typename Message>
    void Send(int id, const Message& m) {
        queued.push_back([this, id, m] {
            // The targets are gathered first because a record may register or unregister callbacks
            // from inside Run, and erasing from the map while looping over it would invalidate the
            // iterator. They run in the map's pointer order, not in the order of registration.
            std::vector<Store::CCallbackBase*> targets;
            for (auto& [object, cbId] : callbacks)
                if (cbId == id) targets.push_back(object);
            for (Store::CCallbackBase* o : targets) o->Run(&m);
        });
    }
    // The message is a single byte, so this suits only callbacks whose handler reads no more than
    // that from the pointer it gets. Larger messages need Send with the full struct.
    void Queue(int id, uint8_t byte) { Send(id, byte); }
    // The handle of the last asynchronous call whose record starts with `prefix`.
    uint64_t LastCall(const std::string& prefix) const {
        // Searches from the newest call back, and rfind with position 0 matches only at the start
        // of the text. "subscribe " therefore does not find "unsubscribe 5", but "create " finds
        // both leaderboard and item creation, so give enough of the text to tell them apart.
        for (auto it = asyncCalls.rbegin(); it != asyncCalls.rend(); ++it)
            if (it->second.rfind(prefix, 0) == 0) return it->first;
        return 0;
    }

    bool Load(std::string& failure) override {
        if (!loads) failure = "Error loading the store client library";
        return loads;
    }
    bool Start(std::string& failure) override {
        if (!starts) failure = "the store client is not running";
        return starts;
    }
    void RunCallbacks() override {
        // Runs until the queue is empty, so a message queued by a callback is delivered in the
        // same call. Each closure is moved out and popped before it runs, which leaves the deque
        // free to grow meanwhile.
        while (!queued.empty()) {
            auto next = std::move(queued.front());
            queued.pop_front();
            next();
        }
    }
    void Shutdown() override { calls.push_back("Shutdown"); }
    void Free() override {}
    void RegisterCallback(Store::CCallbackBase* o, int id) override { callbacks[o] = id; }
    void UnregisterCallback(Store::CCallbackBase* o) override { callbacks.erase(o); }
    void RegisterCallResult(Store::CCallbackBase* o, uint64_t call) override { results[call] = o; }
    void UnregisterCallResult(Store::CCallbackBase* o, uint64_t call) override {
        // Erases the entry only if it still belongs to this record. When another record has since
        // registered for the same call, a late unregister from the old one leaves it alone.
        auto it = results.find(call);
        if (it != results.end() && it->second == o) results.erase(it);
    }
    // The client and its interfaces: every version is there unless named missing; the fetches are recorded.
    std::set<std::string> missingInterfaces;
    std::vector<std::string> interfaceRequests;
    void (*warningHook)(int32_t, const char*) = nullptr;
    // The fake serves as its own client pointer, and GetInterface compares against it, so a glue
    // that passes on any other pointer gets null.
    void* Client() override { return this; }
    int32_t GetHSteamUser() override { return 7; }
    int32_t GetHSteamPipe() override { return 3; }
    void* GetInterface(void* client, int32_t user, int32_t pipe, const char* version) override {
        if (client != this) return nullptr;
        // Recorded as version, user and pipe, so a correct fetch ends in " 7 3". The two numbers
        // differ so that swapped arguments show. A missing interface is recorded too, before null
        // is returned, while a request with the wrong client is not.
        interfaceRequests.push_back(std::string(version) + " " + std::to_string(user) + " " + std::to_string(pipe));
        return missingInterfaces.count(version) ? nullptr : this;
    }
    void SetWarningMessageHook(void (*hook)(int32_t, const char*)) override { warningHook = hook; }
    bool HasFriends() override { return friends; }
    bool HasUtils() override { return utils; }
    bool HasUserStats() override { return userStats; }
    bool HasRemoteStorage() override { return remoteStorage; }
    bool HasUGC() override { return ugc; }
    bool BLoggedOn() override { return loggedOn; }
    uint64_t GetSteamID() override { return steamId; }
    std::string GetPersonaName() override { return "Marl"; }
    std::string GetFriendPersonaName(uint64_t u) override { return knownNames[u]; }
    bool RequestUserInformation(uint64_t u, bool) override { return !knownNames.count(u); }
    void ActivateGameOverlay(const char* d) override { calls.push_back(std::string("overlay ") + d); }
    void ActivateGameOverlayToUser(const char* d, uint64_t u) override {
        calls.push_back("user " + std::string(d) + " " + std::to_string(u));
    }
    void ActivateGameOverlayToWebPage(const char* url) override { calls.push_back(std::string("web ") + url); }
    void ActivateGameOverlayToStore(uint32_t app, int f) override {
        calls.push_back("store " + std::to_string(app) + " " + std::to_string(f));
    }
    bool IsOverlayEnabled() override { return true; }
    uint32_t GetAppID() override { return appId; }
    std::string GetCurrentGameLanguage() override { return "english"; }
    std::string GetAvailableGameLanguages() override { return "english,german"; }
    void HookScreenshots(bool h) override { calls.push_back(h ? "hook" : "unhook"); }
    uint32_t AddScreenshotToLibrary(const char* path, const char*, int w, int h) override {
        calls.push_back("shot " + std::string(path) + " " + std::to_string(w) + "x" + std::to_string(h));
        // A handle above the signed 32-bit range: read as an int it would become -16.
        return 0xfffffff0u;
    }

    // ---- cloud files ----
    std::map<std::string, std::string> files;
    bool FileWrite(const char* name, const void* data, int32_t size) override {
        calls.push_back("write " + std::string(name) + " " + std::to_string(size));
        // Built from pointer and size, so zero bytes inside the data survive. An earlier file of
        // the same name is replaced whole.
        files[name] = std::string(static_cast<const char*>(data), (size_t)size);
        return true;
    }
    int32_t FileRead(const char* name, void* out, int32_t size) override {
        auto it = files.find(name);
        if (it == files.end()) return 0;
        // Copies no more than the file holds and returns that count: asking for 10 bytes of a
        // 4-byte file gives 4 and leaves the rest of the buffer alone. A missing file returns 0,
        // just like an empty one, so FileExists is needed to tell them apart.
        int32_t n = std::min<int32_t>(size, (int32_t)it->second.size());
        std::memcpy(out, it->second.data(), (size_t)n);
        return n;
    }
    bool FileForget(const char* name) override {
        // Only recorded: the file stays in the map, so FileExists and FilePersisted go on
        // returning true for it.
        calls.push_back("forget " + std::string(name));
        return true;
    }
    bool FileDelete(const char* name) override { return files.erase(name) > 0; }
    uint64_t FileShare(const char* name) override { return NewCall("share " + std::string(name)); }
    bool SetSyncPlatforms(const char* name, int32_t platforms) override {
        calls.push_back("sync " + std::string(name) + " " + std::to_string(platforms));
        return true;
    }
    bool FileExists(const char* name) override { return files.count(name) > 0; }
    bool FilePersisted(const char* name) override { return files.count(name) > 0; }
    int32_t GetFileSize(const char* name) override {
        auto it = files.find(name);
        return it == files.end() ? 0 : (int32_t)it->second.size();
    }
    // Both figures need more than 32 bits, so a narrowed value shows up at once. They differ by
    // 1000 bytes, which tells total from available.
    bool GetQuota(uint64_t* total, uint64_t* available) override {
        *total = 100000000000ull;
        *available = 99999999000ull;
        return true;
    }
    bool IsCloudEnabledForAccount() override { return true; }
    // Differs from the account's answer on purpose of the test: a glue that asks the wrong one of
    // the two gets the opposite result.
    bool IsCloudEnabledForApp() override { return false; }
    uint64_t PublishWorkshopFile(const char* file, const char* preview, uint32_t app, const char* title,
                                 const char* description, int32_t, const char* const*, int32_t, int32_t) override {
        // The app id and texts are joined with '|' so that titles and descriptions containing
        // spaces stay readable as separate fields. The unnamed arguments at the end are not part
        // of the record.
        return NewCall("publish " + std::string(file) + "|" + preview + "|" + std::to_string(app) + "|" + title +
                       "|" + description);
    }

    // ---- stats ----
    std::map<std::string, int32_t> intStats;
    std::map<std::string, float> floatStats;
    std::map<std::string, bool> achievements;
    // The answer StoreStats gives. The stores counter goes up either way, so a refused store still
    // counts as an attempt.
    bool acceptStores = true;
    int stores = 0;
    bool RequestCurrentStats() override {
        calls.push_back("request stats");
        return true;
    }
    bool GetAchievement(const char* name, bool* achieved) override {
        // The output is written even for an unknown name, as false; only the return value tells
        // "not earned" from "no such achievement".
        auto it = achievements.find(name);
        *achieved = it != achievements.end() && it->second;
        return it != achievements.end();
    }
    bool SetAchievement(const char* name) override {
        // A name exists only if the test put it in the map beforehand. Setting an unknown one
        // fails and adds nothing; the clear and stat setters below keep the same rule.
        if (!achievements.count(name)) return false;
        achievements[name] = true;
        return true;
    }
    bool ClearAchievement(const char* name) override {
        if (!achievements.count(name)) return false;
        achievements[name] = false;
        return true;
    }
    bool GetStat(const char* name, int32_t* v) override {
        auto it = intStats.find(name);
        *v = it == intStats.end() ? 0 : it->second;
        return it != intStats.end();
    }
    bool GetStat(const char* name, float* v) override {
        auto it = floatStats.find(name);
        *v = it == floatStats.end() ? 0 : it->second;
        return it != floatStats.end();
    }
    bool SetStat(const char* name, int32_t v) override {
        if (!intStats.count(name)) return false;
        intStats[name] = v;
        return true;
    }
    bool SetStat(const char* name, float v) override {
        if (!floatStats.count(name)) return false;
        floatStats[name] = v;
        return true;
    }
    bool UpdateAvgRateStat(const char* name, float count, double seconds) override {
        if (!floatStats.count(name)) return false;
        // Stores the rate of this one update and keeps no running average: a count of 30 over 10
        // seconds leaves 3, whatever was there before.
        floatStats[name] = (float)(count / seconds);
        return true;
    }
    bool StoreStats() override {
        ++stores;
        return acceptStores;
    }
    bool ResetAllStats(bool achievementsToo) override {
        calls.push_back(achievementsToo ? "reset all" : "reset stats");
        return true;
    }

    // ---- leaderboards ----
    std::map<uint64_t, std::string> boardNames;
    std::vector<LeaderboardEntry_t> entries;
    std::vector<std::vector<int32_t>> entryDetails;
    uint64_t FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) override {
        return NewCall("create " + std::string(name) + " " + std::to_string(sort) + " " + std::to_string(display));
    }
    uint64_t FindLeaderboard(const char* name) override { return NewCall("find " + std::string(name)); }
    std::string GetLeaderboardName(uint64_t handle) override { return boardNames[handle]; }
    uint64_t DownloadLeaderboardEntries(uint64_t handle, int32_t type, int32_t start, int32_t end) override {
        return NewCall("download " + std::to_string(handle) + " " + std::to_string(type) + " " +
                       std::to_string(start) + " " + std::to_string(end));
    }
    // Entries are shared by all boards, as the handle is ignored. An index outside entries makes
    // at() throw. Details are optional per entry and cut at max: three stored details with a max
    // of 2 copy two, and slots with no stored detail are left as the caller had them.
    bool GetDownloadedLeaderboardEntry(uint64_t, int32_t index, LeaderboardEntry_t* entry, int32_t* details,
                                       int32_t max) override {
        *entry = entries.at((size_t)index);
        if ((size_t)index < entryDetails.size())
            for (size_t k = 0; k < entryDetails[(size_t)index].size() && (int32_t)k < max; ++k)
                details[k] = entryDetails[(size_t)index][k];
        return true;
    }
    uint64_t UploadLeaderboardScore(uint64_t handle, int32_t method, int32_t score, const int32_t* details,
                                    int32_t count) override {
        std::string d;
        // Details are printed unsigned, so a stored -1 appears as 4294967295 in the recorded text.
        for (int i = 0; i < count; ++i) d += " " + std::to_string((uint32_t)details[i]);
        return NewCall("upload " + std::to_string(handle) + " " + std::to_string(method) + " " +
                       std::to_string(score) + d);
    }

    // ---- workshop ----
    std::vector<uint64_t> subscribed;
    std::map<uint64_t, uint32_t> itemStates;
    std::map<uint64_t, std::string> installFolders;
    int32_t updateStatus = 3;
    uint64_t CreateItem(uint32_t app, int32_t type) override {
        return NewCall("create item " + std::to_string(app) + " " + std::to_string(type));
    }
    // Answers at once with a handle derived from the item, so no call result is involved: item 5
    // gives 65541, and a later submit is recorded as "submit 65541" plus the note. Using the item
    // id in place of the handle would show there.
    uint64_t StartItemUpdate(uint32_t, uint64_t item) override { return item + 0x10000; }
    bool SetItemTitle(uint64_t, const char* t) override {
        calls.push_back("title " + std::string(t));
        return true;
    }
    bool SetItemDescription(uint64_t, const char*) override { return true; }
    bool SetItemVisibility(uint64_t, int32_t v) override { return v >= 0 && v <= 2; }
    bool SetItemTags(uint64_t, const char* const* tags, int32_t n) override {
        std::string t = "tags";
        for (int i = 0; i < n; ++i) t += " " + std::string(tags[i]);
        calls.push_back(t);
        return true;
    }
    bool SetItemContent(uint64_t, const char* path) override {
        calls.push_back("content " + std::string(path));
        return true;
    }
    bool SetItemPreview(uint64_t, const char* path) override {
        calls.push_back("preview " + std::string(path));
        return true;
    }
    uint64_t SubmitItemUpdate(uint64_t handle, const char* note) override {
        return NewCall("submit " + std::to_string(handle) + " " + note);
    }
    int32_t GetItemUpdateProgress(uint64_t, uint64_t* processed, uint64_t* total) override {
        *processed = 300;
        *total = 5000000000ull;
        return updateStatus;
    }
    uint64_t SubscribeItem(uint64_t id) override { return NewCall("subscribe " + std::to_string(id)); }
    uint64_t UnsubscribeItem(uint64_t id) override { return NewCall("unsubscribe " + std::to_string(id)); }
    uint32_t GetNumSubscribedItems() override { return (uint32_t)subscribed.size(); }
    uint32_t GetSubscribedItems(uint64_t* out, uint32_t max) override {
        uint32_t n = std::min<uint32_t>(max, (uint32_t)subscribed.size());
        for (uint32_t i = 0; i < n; ++i) out[i] = subscribed[i];
        return n;
    }
    uint32_t GetItemState(uint64_t id) override { return itemStates[id]; }
    bool GetItemInstallInfo(uint64_t id, uint64_t* size, char* folder, uint32_t folderSize,
                            uint32_t* stamp) override {
        auto it = installFolders.find(id);
        if (it == installFolders.end()) return false;
        *size = 4096;
        // Cuts the path to fit and always ends it with a zero when folderSize is not 0: "/items/5"
        // in an 8-byte buffer becomes "/items/".
        std::snprintf(folder, folderSize, "%s", it->second.c_str());
        *stamp = 7;
        return true;
    }
    bool GetItemDownloadInfo(uint64_t id, uint64_t* downloaded, uint64_t* total) override {
        if (!itemStates.count(id)) return false;
        *downloaded = 10;
        *total = 20;
        return true;
    }
    uint64_t UGCDownloadToLocation(uint64_t handle, const char* location, uint32_t priority) override {
        return NewCall("ugc download " + std::to_string(handle) + " " + location + " " + std::to_string(priority));
    }

    // ---- queries ----
    std::vector<SteamUGCDetails_t> queryResults;
    std::set<uint32_t> failingResults;
    uint64_t CreateQueryUserUGCRequest(uint32_t account, int32_t list, int32_t matching, int32_t sort,
                                       uint32_t creator, uint32_t consumer, uint32_t page) override {
        calls.push_back("query user " + std::to_string(account) + " " + std::to_string(list) + " " +
                        std::to_string(matching) + " " + std::to_string(sort) + " " + std::to_string(creator) + " " +
                        std::to_string(consumer) + " " + std::to_string(page));
        return 0x7000;
    }
    uint64_t CreateQueryAllUGCRequest(int32_t type, int32_t matching, uint32_t creator, uint32_t consumer,
                                      uint32_t page) override {
        calls.push_back("query all " + std::to_string(type) + " " + std::to_string(matching) + " " +
                        std::to_string(creator) + " " + std::to_string(consumer) + " " + std::to_string(page));
        return 0x7001;
    }
    uint64_t SendQueryUGCRequest(uint64_t query) override { return NewCall("send " + std::to_string(query)); }
    bool GetQueryUGCResult(uint64_t, uint32_t index, SteamUGCDetails_t* out) override {
        // On failure the output struct is left untouched. An index listed in failingResults fails
        // even when queryResults has an entry for it, which lets a test break one result in the
        // middle of a page.
        if (failingResults.count(index) || index >= queryResults.size()) return false;
        *out = queryResults[index];
        return true;
    }
    bool ReleaseQueryUGCRequest(uint64_t query) override {
        calls.push_back("release " + std::to_string(query));
        return true;
    }
    // This setter and the ones below accept only the handle of a user query, 0x7000. A query over
    // all items has 0x7001 and is refused, so a test gets both outcomes by choosing the query
    // type.
    bool AddRequiredTag(uint64_t query, const char*) override { return query == 0x7000; }
    bool AddExcludedTag(uint64_t query, const char*) override { return query == 0x7000; }
    bool SetReturnLongDescription(uint64_t query, bool) override { return query == 0x7000; }
    bool SetReturnTotalOnly(uint64_t query, bool) override { return query == 0x7000; }
    bool SetAllowCachedResponse(uint64_t query, uint32_t) override { return query == 0x7000; }
    bool SetCloudFileNameFilter(uint64_t query, const char*) override { return query == 0x7000; }
    bool SetMatchAnyTag(uint64_t query, bool) override { return query == 0x7000; }
    bool SetSearchText(uint64_t query, const char*) override { return query == 0x7000; }
    bool SetRankedByTrendDays(uint64_t query, uint32_t) override { return query == 0x7000; }
    uint64_t RequestUGCDetails(uint64_t id, uint32_t age) override {
        return NewCall("details " + std::to_string(id) + " " + std::to_string(age));
    }
};

// Not an owner: the unique_ptr goes to whoever calls the factory, so tests must not delete this or
// use it after the glue has dropped its back end.
inline FakeStore* g_fake = nullptr;
inline std::string g_console; // every console line while a test runs
inline std::vector<std::map<std::string, std::string>> g_events;

// Keeps the asynchronous events as text: every key of async_load, nested lists of maps flattened as
// "key[i].member".
inline void CaptureMap(std::map<std::string, std::string>& e, int mapId, const std::string& prefix) {
    CDS_Map* m = DsMap_Get(mapId);
    if (!m) return;
    for (DsMapNode* n = m->FindFirst(); n; n = m->NextInOrder(n)) {
        const char* k = QNValue_GetCString(&n->key);
        if (!k) continue;
        std::string key = prefix + k;
        // Strings are kept as they are, 64-bit integers are printed unsigned so that large ids
        // stay exact, and other values are truncated to whole numbers: 2.7 is kept as "2".
        if (const char* v = QNValue_GetCString(&n->value)) e[key] = v;
        else if ((n->value.kind & KIND_MASK) == VALUE_INT64) e[key] = std::to_string((uint64_t)n->value.v64);
        else e[key] = std::to_string((long long)ValueToReal(&n->value));
        QNValue plain = n->value;
        plain.kind &= KIND_MASK; // without a nested list's mark
        if (key == "results_list") // the one nested list of maps the store's events carry
            if (CDS_List* list = g_DsLists.Get((int)ValueToReal(&plain)))
                for (int i = 0; i < list->Size(); ++i) {
                    QNValue entry = *list->GetEntry(i);
                    entry.kind &= KIND_MASK; // without the entry's map mark
                    // The prefix makes keys such as "results_list[0].title" for a member named
                    // title. As the test above compares the full key, a list inside such an entry
                    // is not followed, so the recursion stops one level down.
                    CaptureMap(e, (int)ValueToReal(&entry), key + "[" + std::to_string(i) + "].");
                }
    }
}
// Installed as the async event runner. It copies the load map into text at once, so tests can
// inspect events after the map is gone. The subtype goes in first, so a map key of that name would
// replace it.
inline void Capture(int subtype) {
    std::map<std::string, std::string> e{{"subtype", std::to_string(subtype)}};
    CaptureMap(e, Async_GetLoadMap(), "");
    g_events.push_back(e);
}

class StoreGlue : public FileSandboxTest {
protected:
    void SetUp() override {
        FileSandboxTest::SetUp();
        // Static, so the builtins are registered once per process and not again for each test in
        // the same run.
        static bool registered = false;
        if (!registered) {
            Store::SetAppId(0);
            Store::RegisterBuiltins();
            registered = true;
        }
        ErrorLog::Install();
        Async_SetEventRunner(Capture);
        g_events.clear();
        g_console.clear();
        // Static because Console_SetTap is given its address, which has to stay valid after SetUp
        // returns, until TearDown passes null.
        static const ConsoleTap tap{[] { return true; }, [](const char* text) { g_console += text; }};
        Console_SetTap(&tap);
    }
    static bool Printed(const std::string& text) { return g_console.find(text) != std::string::npos; }
    static size_t Count(const std::string& text) {
        size_t n = 0;
        // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
        for (size_t at = g_console.find(text); at != std::string::npos; at = g_console.find(text, at + 1)) ++n;
        return n;
    }
    void TearDown() override {
        // The glue is reset first, while the tap and event runner are still in place; only then
        // are the hooks removed. The sandbox base goes last, the reverse of SetUp.
        Store::ResetForTests();
        Console_SetTap(nullptr);
        Store::SetBackendFactory(nullptr);
        Store::SetAppId(0);
        Async_EndAll();
        Async_SetEventRunner(nullptr);
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        FileSandboxTest::TearDown();
    }
    // Starts the glue over a new fake; `prepare` sets the fake up before the families start.
    void StartFake(int appId = 480, std::function<void(FakeStore&)> prepare = nullptr) {
        // The factory keeps its own copy of prepare, since it is stored and may run after
        // StartFake's argument is gone. The app id and factory both have to be set before Init.
        Store::SetBackendFactory([prepare] {
            auto f = std::make_unique<FakeStore>();
            g_fake = f.get();
            if (prepare) prepare(*f);
            return f;
        });
        Store::SetAppId(appId);
        Store::Init();
    }
    // The first event of the type (and, when given, with the key's value); fails the test when there is none.
    static std::map<std::string, std::string> Event(const std::string& type, const std::string& key = "",
                                                    const std::string& value = "") {
        for (auto& e : g_events)
            if (e.count("event_type") && e.at("event_type") == type && (key.empty() || (e.count(key) && e.at(key) == value)))
                return e;
        std::string seen;
        for (auto& e : g_events) seen += (e.count("event_type") ? e.at("event_type") : "?") + " ";
        // Does not stop the test: it marks a failure, lists the types seen, and returns an empty
        // map, on which at() would then throw.
        ADD_FAILURE() << "no " << type << " event; seen: " << seen;
        return {};
    }
    // Runs the frame's store pump, then the asynchronous pass.
    void Frame() {
        // Pumping first lets an event raised by a callback be captured in the same frame; the
        // other way round it would wait for the next one.
        Store::Pump();
        Async_ProcessList();
    }
};
