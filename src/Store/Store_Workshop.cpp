// Workshop items (create, update, subscribe, install state, downloads into the save area) and workshop queries.
// Answers reach scripts as asynchronous events of subtype 69; installed items' folders join the file sandbox's
// allow-list so the file builtins can read them.
#include "Base/Base_Console.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Data_Structures.h"
#include "Support/Support_Async.h"
#include "Support/LoadSave.h"
#include "Store/Store_Glue.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_File.h"
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Store {
namespace {
using namespace builtin;

// Item state flags.
constexpr uint32_t kStateLegacy = 2, kStateInstalled = 4, kStateNeedsUpdate = 8, kStateDownloading = 16,
                   kStateDownloadPending = 32;

// Reads argument i as text and turns a null into "", so the library and path calls below receive a
// real, possibly empty, string.
const char* Text0(QNValue* args, int i) {
    const char* t = S(args, i);
    return t ? t : "";
}
// Scripts carry ids and handles as signed 64-bit numbers while the library wants them unsigned.
// The cast keeps the bits, so -1 becomes 0xFFFFFFFFFFFFFFFF, and the (int64_t) casts elsewhere
// undo it.
uint64_t Id64(QNValue* args, int i) { return (uint64_t)QNGetInt64(args, i); }
// The bool parameter reduces a masked state bit to one value: state & 16 arrives as true and is
// stored as 1, not 16.
void AddFlag(int map, const char* key, bool on) { DsMap_AddInt(map, key, on ? 1 : 0); }

// A new event map with its type and request id.
int RequestMap(const char* type, int requestId, int result) {
    // The caller adds its own keys to the returned map and then posts it. The lambdas below pass 0
    // as result when the call itself failed (io), and the library's own code otherwise.
    int map = DsMap_Create();
    DsMap_AddString(map, "event_type", type);
    DsMap_AddInt(map, "id", requestId);
    DsMap_AddInt(map, "result", result);
    return map;
}

// Lets the sandbox read an installed item's folder (a legacy item names its file: its folder is used).
void AllowFolder(const char* folder, uint32_t state) {
    std::string path = folder;
    // For a legacy item "/ws/12/a.bin" becomes "/ws/12". A bare "a.bin" has no folder part and
    // becomes empty, which the next check turns away. Both kinds of slash are searched for, so
    // either path style is cut correctly.
    if (state & kStateLegacy) {
        size_t slash = path.find_last_of("/\\");
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    // The same folder can come here several times: at start, on an install notice and on each
    // install info request. The prefix test keeps it from being added again when it, or a folder
    // above it, is already listed.
    if (path.empty() || SandboxAllowList_ContainsPrefix(eSandbox_Read, path.c_str())) return;
    g_MainConsole.Output("Adding Workshop Item to whitelist: %s\n", path.c_str());
    SandboxAllowList_Add(eSandbox_Read, path.c_str(), true);
}

// Looks up where the item lies on disk and opens that folder for reading. An item without install
// info is passed over silently; size and stamp are filled because the call asks for them, and are
// not used here.
void AllowInstalledItem(uint64_t id) {
    uint32_t state = Api().GetItemState(id);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[1024];
    if (Api().GetItemInstallInfo(id, &size, folder, sizeof folder, &stamp)) {
        // Ends the text inside the buffer even if the path filled all 1024 bytes, since
        // AllowFolder reads it as a C string.
        folder[sizeof folder - 1] = 0;
        AllowFolder(folder, state);
    }
}

// Holds the handlers for notices that come without a request from a script, so their events carry
// no "id" key, unlike the maps from RequestMap. The handlers live as long as the object in g_ugc,
// from UGC_Init to UGC_Shutdown.
struct CUGCCallbacks {
    CCallback<RemoteStoragePublishedFileSubscribed_t> subscribed{
        kRemoteStoragePublishedFileSubscribed, [](const RemoteStoragePublishedFileSubscribed_t& m) {
            // Notices can concern other apps of the same user; those are dropped before anything
            // is logged or posted.
            if (m.m_nAppID != Api().GetAppID()) return;
            // The log shows the low 32 bits of the id: 4294967301 (2^32 + 5) appears as 5. The
            // event gets the full 64 bits.
            g_MainConsole.Output("Steam UGC - an item was subscribed (%ld)\n", (long)(uint32_t)m.m_nPublishedFileId);
            Post("ugc_item_subscribed", m.m_nPublishedFileId);
        }};
    CCallback<RemoteStoragePublishedFileUnsubscribed_t> unsubscribed{
        kRemoteStoragePublishedFileUnsubscribed, [](const RemoteStoragePublishedFileUnsubscribed_t& m) {
            if (m.m_nAppID != Api().GetAppID()) return;
            g_MainConsole.Output("Steam UGC - an item was unsubscribed (%ld)\n",
                                 (long)(uint32_t)m.m_nPublishedFileId);
            Post("ugc_item_unsubscribed", m.m_nPublishedFileId);
        }};
    CCallback<ItemInstalled_t> installed{kItemInstalled, [](const ItemInstalled_t& m) {
                                             if (m.m_unAppID != Api().GetAppID()) return;
                                             g_MainConsole.Output("SteamUGC - an item was installed (%x)\n",
                                                                  (unsigned)(uint32_t)m.m_nPublishedFileId);
                                             // The folder is allowed before the event is posted,
                                             // so a script that reacts to the event by opening the
                                             // item's files finds them readable.
                                             AllowInstalledItem(m.m_nPublishedFileId);
                                             Post("ugc_item_installed", m.m_nPublishedFileId);
                                         }};

    // Static, because the handlers above are lambdas without captures and have no object to call
    // it on.
    static void Post(const char* type, uint64_t id) {
        int map = DsMap_Create();
        DsMap_AddString(map, "event_type", type);
        DsMap_AddInt64(map, "published_file_id", (int64_t)id);
        Async_PostEvent(map, eAsyncEvent_Steam);
    }
};
// Empty until UGC_Init fills it and again after UGC_Shutdown, so no handler object exists outside
// that span.
std::unique_ptr<CUGCCallbacks> g_ugc;

// ---- items ----

BUILTIN(steam_ugc_create_item) {
    ARGS(2);
    // Without the library the script gets -1, no request id is used up and no event will follow.
    if (!Initialised()) return Real(result, -1);
    // The id is taken before the call so that the lambda can capture it. The script receives the
    // same number as its return value and matches it against "id" in the later event.
    int id = Async_TakeId();
    AwaitCall<CreateItemResult_t>(kCreateItemResult, Api().CreateItem(U(args, 0), I(args, 1)),
                                  [id](auto&, const CreateItemResult_t& m, bool io) {
                                      int map = RequestMap("ugc_create_item", id, io ? 0 : m.m_eResult);
                                      AddFlag(map, "legal_agreement_required",
                                              m.m_bUserNeedsToAcceptWorkshopLegalAgreement);
                                      // Stored as a 64-bit integer because a double holds whole
                                      // numbers exactly just up to 2^53, and an altered id would
                                      // name another item.
                                      DsMap_AddInt64(map, "published_file_id", (int64_t)m.m_nPublishedFileId);
                                      Async_PostEvent(map, eAsyncEvent_Steam);
                                  });
    Real(result, id);
}
BUILTIN(steam_ugc_start_item_update) {
    ARGS(2);
    if (!Initialised()) return; // no result at all
    // The returned handle identifies a pending update. The set_item builtins below stage changes
    // on it, and steam_ugc_submit_item_update sends them, so the order is start, set, submit.
    Int64Result(result, (int64_t)Api().StartItemUpdate(U(args, 0), Id64(args, 1)));
}
BUILTIN(steam_ugc_set_item_title) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    // The argument is the update handle from steam_ugc_start_item_update, not the item's published
    // id. The 1 means the library accepted the text for the update, not that it has been uploaded.
    Real(result, Api().SetItemTitle(Id64(args, 0), Text0(args, 1)) ? 1 : 0);
}
BUILTIN(steam_ugc_set_item_description) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    Real(result, Api().SetItemDescription(Id64(args, 0), Text0(args, 1)) ? 1 : 0);
}
BUILTIN(steam_ugc_set_item_visibility) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    Real(result, Api().SetItemVisibility(Id64(args, 0), I(args, 1)) ? 1 : 0);
}
BUILTIN(steam_ugc_set_item_tags) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    // The texts of the array's first row, in order; other elements are skipped. Anything else gives no tags.
    std::vector<const char*> tags;
    // The vector keeps pointers, not copies, so the script's strings must stay untouched until
    // SetItemTags has been called.
    const QNValue& array = args[1];
    // The kind is masked before comparing because the field can hold other bits besides the type.
    // The row count and the row pointer are both tested before row 0 is touched, so an empty array
    // simply yields no tags.
    if ((array.kind & KIND_MASK) == VALUE_ARRAY && array.arr && array.arr->m_rowCount > 0 && array.arr->m_pRows) {
        const QNArrayRow& row = array.arr->m_pRows[0];
        // A row without values ends the loop at once. For ["map", 5, "co-op"] the number is passed
        // over and two tags remain, in that order.
        for (int i = 0; row.values && i < row.length; ++i)
            if ((row.values[i].kind & KIND_MASK) == VALUE_STRING)
                if (const char* t = QNValue_GetCString(&row.values[i])) tags.push_back(t);
    }
    // With no usable text the library is not called, so the update's tags are left as they were
    // and the script gets 0.
    if (tags.empty()) return Real(result, 0);
    Real(result, Api().SetItemTags(Id64(args, 0), tags.data(), (int32_t)tags.size()) ? 1 : 0);
}
BUILTIN(steam_ugc_set_item_content) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    const char* folder = Text0(args, 1);
    // The save area is tried first and the game's bundle second, so a folder present in both is
    // taken from the save area. The second test below checks whichever path came out of this.
    std::string path = LoadSave_MapSavePath(folder);
    if (path.empty() || !File_DirectoryExists(path.c_str())) path = LoadSave_MapBundlePath(folder);
    if (path.empty() || !File_DirectoryExists(path.c_str())) {
        g_MainConsole.Output("ERROR:failed to find content directory %s\n", folder);
        return Real(result, 0);
    }
    g_MainConsole.Output("Found content directory: %s\n", path.c_str());
    bool ok = Api().SetItemContent(Id64(args, 0), path.c_str());
    g_MainConsole.Output("SetItemContent result=%d\n", ok ? 1 : 0);
    Real(result, ok ? 1 : 0);
}
BUILTIN(steam_ugc_set_item_preview) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    const char* file = Text0(args, 1);
    std::string path;
    // Same preference as for content: a file in the save area hides one of the same name in the
    // bundle. If neither exists, path stays empty and the check below reports it.
    if (LoadSave_SaveFileExists(file)) path = LoadSave_MapSavePath(file);
    else if (LoadSave_BundleFileExists(file)) path = LoadSave_MapBundlePath(file);
    // The limit leaves room for the terminator in 1024 bytes: 1023 characters pass, 1024 are
    // refused.
    if (path.empty() || path.size() >= 1024) {
        g_MainConsole.Output("ERROR:failed to find preview file %s\n", file);
        return Real(result, 0);
    }
    g_MainConsole.Output("found preview file: %s\n", path.c_str());
    bool ok = Api().SetItemPreview(Id64(args, 0), path.c_str());
    g_MainConsole.Output("SetItemPreview result=%d\n", ok ? 1 : 0);
    Real(result, ok ? 1 : 0);
}
BUILTIN(steam_ugc_submit_item_update) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    // The id returned at once says that the request was made; whether the upload worked is known
    // when the "ugc_update_item" event arrives. Until then the update handle can be given to
    // steam_ugc_get_item_update_progress.
    int id = Async_TakeId();
    AwaitCall<SubmitItemUpdateResult_t>(kSubmitItemUpdateResult,
                                        Api().SubmitItemUpdate(Id64(args, 0), Text0(args, 1)),
                                        [id](auto&, const SubmitItemUpdateResult_t& m, bool io) {
                                            int map = RequestMap("ugc_update_item", id, io ? 0 : m.m_eResult);
                                            AddFlag(map, "legal_agreement_required",
                                                    m.m_bUserNeedsToAcceptWorkshopLegalAgreement);
                                            Async_PostEvent(map, eAsyncEvent_Steam);
                                        });
    Real(result, id);
}
BUILTIN(steam_ugc_get_item_update_progress) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    // Both counts start at zero, so the map reports 0 of 0 if the library writes nothing to them.
    uint64_t processed = 0, total = 0;
    int32_t status = Api().GetItemUpdateProgress(Id64(args, 0), &processed, &total);
    int map = I(args, 1);
    // A negative map index means the script gave no map to fill; the builtin still answers 1.
    if (map >= 0) {
        // The names are indexed by the status code, so their order must follow the library's
        // numbering: 3 gives "UploadingContent", while 6 or -1 falls outside the table and gives
        // "unknown".
        static const char* const kNames[] = {"Invalid",           "PreparingConfig",      "PreparingContent",
                                             "UploadingContent",  "UploadingPreviewFile", "CommittingChanges"};
        DsMap_Clear(map);
        DsMap_AddInt(map, "status_code", status);
        DsMap_AddString(map, "status_string", status >= 0 && status <= 5 ? kNames[status] : "unknown");
        DsMap_AddDouble(map, "bytes_processed", (double)processed);
        DsMap_AddDouble(map, "bytes_total", (double)total);
    }
    // The 1 says that the question was asked, not that an update is running: a handle with status
    // 0 also returns 1, with "Invalid" in the map.
    Real(result, 1);
}
// Subscribe and unsubscribe answer with the same map.
template <typename Message>
void AwaitSubscription(int callbackId, uint64_t call, const char* type, int id) {
    // The lambda keeps type as a bare pointer and runs after this function has returned, so
    // callers must pass text that outlives the request. Both callers pass string literals.
    AwaitCall<Message>(callbackId, call, [type, id](auto&, const Message& m, bool io) {
        int map = RequestMap(type, id, io ? 0 : m.m_eResult);
        DsMap_AddInt64(map, "published_file_id", (int64_t)m.m_nPublishedFileId);
        Async_PostEvent(map, eAsyncEvent_Steam);
    });
}
BUILTIN(steam_ugc_subscribe_item) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    int id = Async_TakeId();
    // The two message types differ but share the members m_eResult and m_nPublishedFileId, which
    // is all the template relies on.
    AwaitSubscription<RemoteStorageSubscribePublishedFileResult_t>(
        kRemoteStorageSubscribeResult, Api().SubscribeItem(Id64(args, 0)), "ugc_subscribe_item", id);
    Real(result, id);
}
BUILTIN(steam_ugc_unsubscribe_item) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    int id = Async_TakeId();
    AwaitSubscription<RemoteStorageUnsubscribePublishedFileResult_t>(
        kRemoteStorageUnsubscribeResult, Api().UnsubscribeItem(Id64(args, 0)), "ugc_unsubscribe_item", id);
    Real(result, id);
}
BUILTIN(steam_ugc_num_subscribed_items) {
    if (!Initialised()) return Real(result, -1);
    Real(result, (double)Api().GetNumSubscribedItems());
}
// The subscribed ids, as many as the library says there are and no more than it returned.
std::vector<uint64_t> SubscribedItems() {
    std::vector<uint64_t> ids(Api().GetNumSubscribedItems());
    // With no subscriptions there is no buffer to fill, so the second call is skipped.
    if (ids.empty()) return ids;
    uint32_t got = Api().GetSubscribedItems(ids.data(), (uint32_t)ids.size());
    // The vector starts out filled with zeros. If 5 were announced and 4 delivered, the fifth
    // entry would pass for an item with id 0 unless it is cut off here.
    ids.resize(std::min<size_t>(got, ids.size()));
    return ids;
}
BUILTIN(steam_ugc_get_subscribed_items) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    int list = I(args, 0);
    if (list < 0) return Real(result, 0);
    // The list is emptied before the items are fetched, so it holds no old ids even when the user
    // has no subscriptions.
    DsList_Clear(list);
    std::vector<uint64_t> ids = SubscribedItems();
    for (uint64_t id : ids) DsList_AddInt64(list, (int64_t)id);
    Real(result, (double)ids.size());
}
BUILTIN(steam_ugc_get_item_install_info) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    uint64_t id = Id64(args, 0);
    int map = I(args, 1);
    // The state is needed twice: for the "legacy_item" flag and for AllowFolder, which must know
    // whether the path names a file or a folder.
    uint32_t state = Api().GetItemState(id);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[512];
    bool ok = Api().GetItemInstallInfo(id, &size, folder, sizeof folder, &stamp);
    // Runs whether or not the call succeeded; the text itself is used only where ok is true.
    folder[sizeof folder - 1] = 0;
    if (map >= 0) {
        // Cleared before ok is looked at, so after a failure the script finds an empty map rather
        // than values of an earlier item.
        DsMap_Clear(map);
        if (ok) {
            DsMap_AddDouble(map, "size_on_disk", (double)size);
            AddFlag(map, "legacy_item", state & kStateLegacy);
            DsMap_AddString(map, "folder", folder);
        }
    }
    // Stands outside the map block on purpose: a script that passes a negative map index still
    // gets the folder opened for reading.
    if (ok) AllowFolder(folder, state);
    Real(result, ok ? 1 : 0);
}
BUILTIN(steam_ugc_get_item_update_info) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    uint64_t id = Id64(args, 0);
    int map = I(args, 1);
    uint32_t state = Api().GetItemState(id);
    uint64_t downloaded = 0, total = 0;
    // Decides the return value and whether the map is filled. The state flags come from
    // GetItemState, yet they too are left out when there is no download info.
    bool ok = Api().GetItemDownloadInfo(id, &downloaded, &total);
    if (map >= 0) {
        DsMap_Clear(map);
        if (ok) {
            // The flags are separate bits of one number: a state of 12 (4 + 8) gives 1 for
            // "is_installed" and "needs_update" and 0 for the other three.
            AddFlag(map, "needs_update", state & kStateNeedsUpdate);
            AddFlag(map, "is_downloading", state & kStateDownloading);
            DsMap_AddDouble(map, "bytes_downloaded", (double)downloaded);
            DsMap_AddDouble(map, "bytes_total", (double)total);
            AddFlag(map, "is_legacy", state & kStateLegacy);
            AddFlag(map, "is_download_pending", state & kStateDownloadPending);
            AddFlag(map, "is_installed", state & kStateInstalled);
        }
    }
    Real(result, ok ? 1 : 0);
}
BUILTIN(steam_ugc_download) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    uint64_t handle = Id64(args, 0);
    // An owned copy, cut at 1023 characters, because the answer arrives after the script's
    // arguments may be gone.
    std::string dest(Text0(args, 1), strnlen(Text0(args, 1), 1023));
    // The file lands in the save area: a name the save mapping refuses (absolute, or leaving it by "..") is not
    // downloaded at all.
    std::string location = LoadSave_MapSavePath(dest.c_str());
    // Refusal comes before an id is taken, so -1 here means that no "ugc_download" event will
    // follow.
    if (dest.empty() || location.empty() || location.size() >= 2048) {
        g_MainConsole.Output("steam_ugc_download: refusing destination %s outside the save area\n", dest.c_str());
        return Real(result, -1);
    }
    int id = Async_TakeId();
    AwaitCall<RemoteStorageDownloadUGCResult_t>(
        kRemoteStorageDownloadUGCResult, Api().UGCDownloadToLocation(handle, location.c_str(), 0),
        [id, dest](auto&, const RemoteStorageDownloadUGCResult_t& m, bool io) {
            int map = RequestMap("ugc_download", id, io ? 0 : m.m_eResult);
            // The length is capped by the array's size in case the name fills it without a
            // terminator. sizeof gives that size because the member is an array, despite its
            // pointer-like prefix.
            std::string original(m.m_pchFileName, strnlen(m.m_pchFileName, sizeof m.m_pchFileName));
            DsMap_AddString(map, "original_filename", original.c_str());
            // This is the name as the script gave it, not the full mapped path, so the script can
            // use it directly with the file builtins.
            DsMap_AddString(map, "dest_filename", dest.c_str());
            DsMap_AddInt64(map, "ugc_handle", (int64_t)m.m_hFile);
            Async_PostEvent(map, eAsyncEvent_Steam);
        });
    Real(result, id);
}

// ---- queries ----

// A text member of a details record, never read past its array.
template <size_t N>
std::string Member(const char (&text)[N]) {
    // N is deduced from the array, so each member brings its own limit and a plain pointer will
    // not compile here.
    return std::string(text, strnlen(text, N));
}

// Shared by query results and single item requests, so scripts find the same keys in both. The
// record must have been filled successfully; both callers check that first.
void AddItemDetails(int map, const SteamUGCDetails_t& d) {
    DsMap_AddInt64(map, "published_file_id", (int64_t)d.m_nPublishedFileId);
    DsMap_AddInt(map, "result", d.m_eResult);
    DsMap_AddInt(map, "file_type", d.m_eFileType);
    // Unsigned 32-bit values go in as doubles, which hold them exactly; in a signed 32-bit int,
    // anything above 2147483647 would turn negative.
    DsMap_AddDouble(map, "creator_app_id", d.m_nCreatorAppID);
    DsMap_AddDouble(map, "consumer_app_id", d.m_nConsumerAppID);
    DsMap_AddString(map, "title", Member(d.m_rgchTitle).c_str());
    DsMap_AddString(map, "description", Member(d.m_rgchDescription).c_str());
    DsMap_AddInt64(map, "steam_id_owner", (int64_t)d.m_ulSteamIDOwner);
    DsMap_AddDouble(map, "time_created", d.m_rtimeCreated);
    DsMap_AddDouble(map, "time_updated", d.m_rtimeUpdated);
    DsMap_AddDouble(map, "time_added_to_user_list", d.m_rtimeAddedToUserList);
    DsMap_AddInt(map, "visibility", d.m_eVisibility);
    AddFlag(map, "banned", d.m_bBanned);
    AddFlag(map, "accepted_for_use", d.m_bAcceptedForUse);
    AddFlag(map, "tags_truncated", d.m_bTagsTruncated);
    DsMap_AddString(map, "tags", Member(d.m_rgchTags).c_str());
    DsMap_AddInt64(map, "handle_file", (int64_t)d.m_hFile);
    DsMap_AddInt64(map, "handle_preview_file", (int64_t)d.m_hPreviewFile);
    DsMap_AddString(map, "filename", Member(d.m_pchFileName).c_str());
    DsMap_AddInt(map, "file_size", d.m_nFileSize);
    DsMap_AddInt(map, "preview_file_size", d.m_nPreviewFileSize);
    DsMap_AddString(map, "url", Member(d.m_rgchURL).c_str());
    DsMap_AddDouble(map, "votes_up", d.m_unVotesUp);
    DsMap_AddDouble(map, "votes_down", d.m_unVotesDown);
    DsMap_AddDouble(map, "score", d.m_flScore);
    DsMap_AddDouble(map, "num_children", d.m_unNumChildren);
    // The low 32 bits of a Steam ID are the account number. It is stored signed, so 4294967290
    // appears as -6.
    DsMap_AddInt(map, "account_id_owner", (int32_t)(uint32_t)d.m_ulSteamIDOwner);
}

// Turns a finished query into one "ugc_query" event: reads each result into a map of its own,
// hangs these in a list under the event map, releases the query and posts.
void OnQueryCompleted(int id, const SteamUGCQueryCompleted_t& m, bool io) {
    int resultCode = io ? 0 : m.m_eResult;
    int map = DsMap_Create();
    DsMap_AddInt(map, "id", id);
    DsMap_AddString(map, "event_type", "ugc_query");
    DsMap_AddInt(map, "result", resultCode);
    DsMap_AddDouble(map, "num_results", m.m_unNumResultsReturned);
    DsMap_AddDouble(map, "total_matching", m.m_unTotalMatchingResults);
    DsMap_AddInt64(map, "ugc_query_handle", (int64_t)m.m_handle);
    AddFlag(map, "cached_data", m.m_bCachedData);
    // 1 is the library's success code. After a failure or with no results the key "results_list"
    // is absent, so scripts must test for it before using it.
    if (resultCode == 1 && m.m_unNumResultsReturned > 0) {
        int list = DsList_Create();
        DsMap_AddList(map, "results_list", list);
        // One record is reused for all results. It lives on the heap because its text arrays make
        // it large for the stack.
        auto details = std::make_unique<SteamUGCDetails_t>();
        for (uint32_t i = 0; i < m.m_unNumResultsReturned; ++i) {
            // A result that can't be read is left out, so the list may be shorter than
            // "num_results".
            if (!Api().GetQueryUGCResult(m.m_handle, i, details.get())) continue;
            int item = DsMap_Create();
            AddItemDetails(item, *details);
            DsList_AddMap(list, item);
        }
    }
    // Must come after the loop, which still reads through the handle, and runs for failed queries
    // too so that they are not leaked. By the time the script sees "ugc_query_handle" the query is
    // gone; the value serves to recognise it, not to send it again.
    Api().ReleaseQueryUGCRequest(m.m_handle);
    Async_PostEvent(map, eAsyncEvent_Steam);
}

BUILTIN(steam_ugc_create_query_user) {
    ARGS(4);
    // Returned as a 64-bit integer like a real handle. Read as unsigned, -1 has all bits set,
    // which is the library's invalid query handle.
    if (!Initialised()) return Int64Result(result, -1);
    // The call wants the account number, which is the low half of the 64-bit Steam ID.
    uint32_t account = (uint32_t)(Api().GetSteamID() & 0xffffffffu);
    // The short form asks about the current user and this app as consumer, with 0 as creator app.
    // The script's last argument is the page.
    Int64Result(result, (int64_t)Api().CreateQueryUserUGCRequest(account, I(args, 0), I(args, 1), I(args, 2), 0,
                                                                 Api().GetAppID(), U(args, 3)));
}
BUILTIN(steam_ugc_create_query_user_ex) {
    ARGS(7);
    if (!Initialised()) return Int64Result(result, -1);
    // The script's order differs from the library's: the page comes fourth and the account and the
    // two app ids follow it. That is why the indexes run 4, 0, 1, 2, 5, 6, 3.
    Int64Result(result, (int64_t)Api().CreateQueryUserUGCRequest(U(args, 4), I(args, 0), I(args, 1),
                                                                 I(args, 2), U(args, 5),
                                                                 U(args, 6), U(args, 3)));
}
BUILTIN(steam_ugc_create_query_all) {
    ARGS(3);
    if (!Initialised()) return Int64Result(result, -1);
    Int64Result(result, (int64_t)Api().CreateQueryAllUGCRequest(I(args, 0), I(args, 1), 0, Api().GetAppID(),
                                                                U(args, 2)));
}
BUILTIN(steam_ugc_create_query_all_ex) {
    ARGS(5);
    if (!Initialised()) return Int64Result(result, -1);
    // Here too the page comes before the app ids in the script's order, so the indexes run 0, 1,
    // 3, 4, 2.
    Int64Result(result, (int64_t)Api().CreateQueryAllUGCRequest(I(args, 0), I(args, 1), U(args, 3),
                                                                U(args, 4), U(args, 2)));
}

// The query filters: (query handle, one argument) → 1 when the library took it.
#define QUERY_FILTER(name, call)                                                                                    \
    BUILTIN(name) {                                                                                                 \
        ARGS(2);                                                                                                    \
        if (!Initialised()) return Real(result, -1);                                                                \
        uint64_t query = Id64(args, 0);                                                                             \
        Real(result, (call) ? 1 : 0);                                                                               \
    }
// Each call expression uses query and args, names that exist inside the macro's body. Filters act
// on a query that has been created but not yet sent, so scripts must set them before
// steam_ugc_send_query.
QUERY_FILTER(steam_ugc_query_set_cloud_filename_filter, Api().SetCloudFileNameFilter(query, Text0(args, 1)))
QUERY_FILTER(steam_ugc_query_set_match_any_tag, Api().SetMatchAnyTag(query, I(args, 1) != 0))
QUERY_FILTER(steam_ugc_query_set_search_text, Api().SetSearchText(query, Text0(args, 1)))
QUERY_FILTER(steam_ugc_query_set_ranked_by_trend_days, Api().SetRankedByTrendDays(query, U(args, 1)))
QUERY_FILTER(steam_ugc_query_add_required_tag, Api().AddRequiredTag(query, Text0(args, 1)))
QUERY_FILTER(steam_ugc_query_add_excluded_tag, Api().AddExcludedTag(query, Text0(args, 1)))
QUERY_FILTER(steam_ugc_query_set_return_long_description, Api().SetReturnLongDescription(query, I(args, 1) != 0))
QUERY_FILTER(steam_ugc_query_set_return_total_only, Api().SetReturnTotalOnly(query, I(args, 1) != 0))
QUERY_FILTER(steam_ugc_query_set_allow_cached_response, Api().SetAllowCachedResponse(query, U(args, 1)))
#undef QUERY_FILTER

BUILTIN(steam_ugc_send_query) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    // Last step of a query: create, filter, send. OnQueryCompleted releases the handle when the
    // answer comes, so another page needs a new query.
    int id = Async_TakeId();
    AwaitCall<SteamUGCQueryCompleted_t>(kSteamUGCQueryCompleted, Api().SendQueryUGCRequest(Id64(args, 0)),
                                        [id](auto&, const SteamUGCQueryCompleted_t& m, bool io) {
                                            OnQueryCompleted(id, m, io);
                                        });
    Real(result, id);
}
BUILTIN(steam_ugc_request_item_details) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    int id = Async_TakeId();
    AwaitCall<SteamUGCRequestUGCDetailsResult_t>(
        kSteamUGCRequestUGCDetailsResult, Api().RequestUGCDetails(Id64(args, 0), U(args, 1)),
        [id](auto&, const SteamUGCRequestUGCDetailsResult_t& m, bool io) {
            // The result code sits inside the details record; the message has no separate one.
            int resultCode = io ? 0 : m.m_details.m_eResult;
            int map = DsMap_Create();
            DsMap_AddInt(map, "id", id);
            DsMap_AddString(map, "event_type", "ugc_item_details");
            DsMap_AddInt(map, "result", resultCode);
            AddFlag(map, "cached_data", m.m_bCachedData);
            // The item's fields go straight into the event map, not into a list as with queries.
            // "result" is written a second time here, with the same value 1. On failure the map
            // has no item fields, not even the published id.
            if (resultCode == 1) AddItemDetails(map, m.m_details);
            Async_PostEvent(map, eAsyncEvent_Steam);
        });
    Real(result, id);
}

} // namespace

void UGC_Init() {
    // Created before the interface check, so the handlers exist even if the function returns early
    // below.
    g_ugc = std::make_unique<CUGCCallbacks>();
    if (Api().BLoggedOn()) g_MainConsole.Output("Logged in steam user id %ld\n", (long)(uint32_t)Api().GetSteamID());
    // The item calls further down need the UGC interface, so without it the start ends here and no
    // folders are opened.
    if (!HasInterface(kUGCInterface) || !Api().HasUGC()) {
        g_MainConsole.Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    // Items installed in earlier sessions bring no install notice, so their folders are allowed
    // here. Subscribed items not yet on disk are passed over by AllowInstalledItem and handled by
    // the installed callback later.
    std::vector<uint64_t> ids = SubscribedItems();
    g_MainConsole.Output("Found %d subscribed items\n", (int)Api().GetNumSubscribedItems());
    for (uint64_t id : ids) AllowInstalledItem(id);
}

// Destroys the handlers; if UGC_Init was not called there is nothing to destroy and this does
// nothing.
void UGC_Shutdown() { g_ugc.reset(); }

// Appends to the caller's table without clearing it. A builtin defined above can be reached
// through this table once it has an entry here.
void AddWorkshopBuiltins(std::vector<StoreBuiltin>& out) {
// The script name and the function come from the same token, so they can't drift apart. The count
// is written by hand and must equal the ARGS number in the builtin's body;
// steam_ugc_num_subscribed_items has no ARGS and is entered with 0.
#define ENTRY(name, n) out.push_back({#name, F_##name, n})
    ENTRY(steam_ugc_download, 2);
    ENTRY(steam_ugc_create_item, 2);
    ENTRY(steam_ugc_start_item_update, 2);
    ENTRY(steam_ugc_set_item_title, 2);
    ENTRY(steam_ugc_set_item_description, 2);
    ENTRY(steam_ugc_set_item_visibility, 2);
    ENTRY(steam_ugc_set_item_tags, 2);
    ENTRY(steam_ugc_set_item_content, 2);
    ENTRY(steam_ugc_set_item_preview, 2);
    ENTRY(steam_ugc_submit_item_update, 2);
    ENTRY(steam_ugc_get_item_update_progress, 2);
    ENTRY(steam_ugc_subscribe_item, 1);
    ENTRY(steam_ugc_unsubscribe_item, 1);
    ENTRY(steam_ugc_num_subscribed_items, 0);
    ENTRY(steam_ugc_get_subscribed_items, 1);
    ENTRY(steam_ugc_get_item_install_info, 2);
    ENTRY(steam_ugc_get_item_update_info, 2);
    ENTRY(steam_ugc_request_item_details, 2);
    ENTRY(steam_ugc_create_query_user, 4);
    ENTRY(steam_ugc_create_query_user_ex, 7);
    ENTRY(steam_ugc_create_query_all, 3);
    ENTRY(steam_ugc_create_query_all_ex, 5);
    ENTRY(steam_ugc_query_set_cloud_filename_filter, 2);
    ENTRY(steam_ugc_query_set_match_any_tag, 2);
    ENTRY(steam_ugc_query_set_search_text, 2);
    ENTRY(steam_ugc_query_set_ranked_by_trend_days, 2);
    ENTRY(steam_ugc_query_add_required_tag, 2);
    ENTRY(steam_ugc_query_add_excluded_tag, 2);
    ENTRY(steam_ugc_query_set_return_long_description, 2);
    ENTRY(steam_ugc_query_set_return_total_only, 2);
    ENTRY(steam_ugc_query_set_allow_cached_response, 2);
    ENTRY(steam_ugc_send_query, 1);
#undef ENTRY
}

} // namespace Store
