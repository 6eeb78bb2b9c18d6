// The user's stats and achievements, stored once per frame while a change waits, and the leaderboards: found by
// name (itself an asynchronous call), with uploads and downloads queued until their board is found. Uploads and
// downloads answer scripts through asynchronous events of subtype 69.
#include "Base/Base_Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Data_Structures.h"
#include "Support/Support_Async.h"
#include "Store/Store_Glue.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Digest.h"
#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Store {
namespace {
using namespace builtin;

// Counts the terminating zero, so a leaderboard name has at most 127 bytes.
constexpr int kNameBytes = 128;
// The most rows one download keeps; OnDownloaded clamps the library's count to it.
constexpr int kMaxEntries = 100;
// Counted in 32-bit words per entry, not in bytes.
constexpr int kMaxDetails = 64;
// 256 bytes make 64 words, the same as kMaxDetails, so the details of a full upload fit into one
// downloaded entry.
constexpr int kMaxUploadBytes = 256;

// ---- stats and achievements ----

struct UserStatCallbacks {
    CCallback<UserStatsStored_t> stored{kUserStatsStored, [](const UserStatsStored_t& m) {
                                            // Messages for another game are ignored here and in
                                            // the two handlers below.
                                            if (!ForThisGame(m.m_nGameID)) return;
                                            if (m.m_eResult == 1) g_MainConsole.Output("StoreStats - success\n");
                                            else if (m.m_eResult == 8)
                                                g_MainConsole.Output("StoreStats - some failed to validate\n");
                                            else g_MainConsole.Output("Error storing stats\n");
                                        }};
    CCallback<UserAchievementStored_t> achievement{kUserAchievementStored, [](const UserAchievementStored_t& m) {
                                                       if (ForThisGame(m.m_nGameID))
                                                           g_MainConsole.Output("achievement store SUCCESS\n");
                                                   }};
    // The handler captures this, so the object has to stay at one address; g_stats keeps it on the
    // heap for its whole life.
    CCallback<UserStatsReceived_t> received{kUserStatsReceived, [this](const UserStatsReceived_t& m) {
                                                if (!ForThisGame(m.m_nGameID)) return;
                                                if (m.m_eResult == 1) {
                                                    g_MainConsole.Output(
                                                        "Received stats and achievements from Steam\n");
                                                    // Opens the stat and achievement builtins. A later
                                                    // failed message does not set it back; only a new
                                                    // object made by UserStats_Init starts at false
                                                    // again.
                                                    ready = true;
                                                } else {
                                                    g_MainConsole.Output("RequestStats - failed: %d\n", m.m_eResult);
                                                }
                                            }};
    bool ready = false;
    // Set by an accepted change and cleared by UserStats_StoreSent. Several changes within a frame
    // share this one flag and so lead to one store.
    bool storePending = false;

    // A message names its game by a 64-bit id: the application id in the low half, 0 in the high half.
    static bool ForThisGame(uint64_t gameId) { return gameId == (uint64_t)Api().GetAppID(); }
};
// Exists from UserStats_Init to UserStats_Shutdown. Making it registers the three callbacks and
// destroying it unregisters them, both through Api().
std::unique_ptr<UserStatCallbacks> g_stats;

bool StatsReady() { return g_stats && g_stats->ready; }

// A change the library accepted waits for the next frame's store.
double Changed(bool accepted) {
    // Callers check StatsReady() first, as g_stats is used here without a test. A refused change
    // leaves an earlier pending store in place.
    if (accepted) g_stats->storePending = true;
    return accepted ? 1 : 0;
}

// Turns a null string argument into "", so that the library and BoundedName get a real string.
const char* Text0(QNValue* args, int i) {
    const char* t = S(args, i);
    return t ? t : "";
}

// The setters share these answers: -1 while the glue is off, 0 while the stats have not arrived or
// when the library refuses the change, 1 when it accepts.
BUILTIN(steam_set_achievement) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    if (!StatsReady()) return Real(result, 0);
    Real(result, Changed(Api().SetAchievement(Text0(args, 0))));
}
BUILTIN(steam_get_achievement) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    if (!StatsReady()) return Real(result, 0);
    bool achieved = false;
    // && binds tighter than ?:, so the answer is 1 only if the call succeeded and the achievement
    // is also set. An unknown name and a locked achievement both give 0.
    Real(result, Api().GetAchievement(Text0(args, 0), &achieved) && achieved ? 1 : 0);
}
BUILTIN(steam_clear_achievement) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    if (!StatsReady()) return Real(result, 0);
    Real(result, Changed(Api().ClearAchievement(Text0(args, 0))));
}
BUILTIN(steam_set_stat_int) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    if (!StatsReady()) return Real(result, 0);
    // steam_set_stat_float calls SetStat too; the type of this argument is what marks the stat as
    // an integer one.
    Real(result, Changed(Api().SetStat(Text0(args, 0), (int32_t)I(args, 1))));
}
BUILTIN(steam_set_stat_float) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    if (!StatsReady()) return Real(result, 0);
    Real(result, Changed(Api().SetStat(Text0(args, 0), (float)QNGetReal(args, 1))));
}
BUILTIN(steam_set_stat_avg_rate) {
    ARGS(3);
    if (!Initialised()) return Real(result, -1);
    if (!StatsReady()) return Real(result, 0);
    // Only the count is narrowed to float; the session length is passed on as read.
    Real(result, Changed(Api().UpdateAvgRateStat(Text0(args, 0), (float)QNGetReal(args, 1), QNGetReal(args, 2))));
}
BUILTIN(steam_get_stat_int) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    int32_t value = 0;
    // 0 stands for a stat of 0, a failed read and stats not yet received alike; steam_stats_ready
    // tells the last case apart.
    Real(result, StatsReady() && Api().GetStat(Text0(args, 0), &value) ? value : 0);
}
// steam_get_stat_float and steam_get_stat_avg_rate read the same way.
void GetStatFloat(QNValue& result, QNValue* args) {
    if (!Initialised()) return Real(result, -1);
    float value = 0;
    Real(result, StatsReady() && Api().GetStat(Text0(args, 0), &value) ? value : 0);
}
BUILTIN(steam_get_stat_float) {
    ARGS(1);
    GetStatFloat(result, args);
}
BUILTIN(steam_get_stat_avg_rate) {
    ARGS(1);
    GetStatFloat(result, args);
}
// Does nothing unless the glue runs, the stats have arrived and the interface is there. No result
// is written, so a script gets no word of whether the reset took place.
void ResetStats(bool achievementsToo) {
    if (!Initialised() || !StatsReady() || !HasInterface(kUserStatsInterface) || !Api().HasUserStats()) return;
    Api().ResetAllStats(achievementsToo);
    // The reset also waits for the next store, like a single change, whatever ResetAllStats
    // returned.
    g_stats->storePending = true;
}
BUILTIN(steam_reset_all_stats) { ResetStats(false); }
BUILTIN(steam_reset_all_stats_achievements) { ResetStats(true); }
BUILTIN(steam_stats_ready) {
    if (!Initialised()) return Real(result, -1);
    Real(result, StatsReady() ? 1 : 0);
}

// ---- leaderboards ----

struct LeaderboardSlot {
    // Stays 0 until OnFound fills it in, so it means something only together with found.
    uint64_t handle = 0;
    std::string name;
    bool found = false;
    // Set once a create call was issued for this name, so that a second steam_create_leaderboard
    // issues no other.
    bool createRequested = false;
};

// An upload or download waiting for its leaderboard to be found.
struct QueuedLeaderboardRequest {
    std::string name;
    bool isUpload = false;
    int32_t requestType = 0; // downloads: 0 global, 1 around the user, 2 friends
    int32_t score = 0;
    // Handed to the library unchanged; what the numbers count from depends on requestType.
    int32_t rangeStart = 0, rangeEnd = 0;
    int32_t requestId = 0; // downloads: the asynchronous request that delivers them
    // For uploads: the number already returned to the script, repeated as "post_id" in the event.
    int32_t postId = 0;
    bool force = false; // uploads: replace the board's score even when it is worse
    std::vector<int32_t> details;
};

// What a download fills, in the response area of its asynchronous request.
struct LeaderboardScores {
    // This struct is laid over the raw bytes of a request and cleared with memset, so its members
    // must stay plain data: no std::string or std::vector.
    uint64_t handle;
    char name[kNameBytes];
    int32_t count;
    LeaderboardEntry_t entries[kMaxEntries];
    struct {
        // How many of the words below are valid, 0 to kMaxDetails.
        int32_t count;
        int32_t words[kMaxDetails];
    } details[kMaxEntries];
};

struct Leaderboards {
    std::vector<LeaderboardSlot> slots;
    std::list<QueuedLeaderboardRequest> queue; // newest first
    // Starts at 1 again with each UserStats_Init, so post ids are unique only within one run of
    // the glue.
    int32_t nextPostId = 1;
};
Leaderboards g_boards;

// Cuts a name to 127 bytes. Slots and queued requests are both keyed by the cut name, so two names
// that differ only after byte 127 mean the same board.
std::string BoundedName(const char* name) { return std::string(name, strnlen(name, kNameBytes - 1)); }

// The pointer is good only until slots next grows or loses an element; look the name up again
// after that.
LeaderboardSlot* FindSlot(const std::string& name) {
    for (LeaderboardSlot& s : g_boards.slots)
        if (s.name == name) return &s;
    return nullptr;
}

void IssueFind(const std::string& name, bool isCreate, int32_t sort, int32_t display);

// Declared ahead because the two call each other: the handler set by ArmFind calls OnFound, and
// OnFound arms the record again after an I/O failure.
void OnFound(CCallResult<LeaderboardFindResult_t>& self, const LeaderboardFindResult_t& m, bool ioFailure,
             const std::string& name, bool isCreate, int32_t sort, int32_t display);

// Issues FindLeaderboard or FindOrCreateLeaderboard and waits for its answer on record.
void ArmFind(CCallResult<LeaderboardFindResult_t>& record, const std::string& name, bool isCreate, int32_t sort,
             int32_t display) {
    // sort and display matter only when the board may be created; a plain find ignores them.
    uint64_t call = isCreate ? Api().FindOrCreateLeaderboard(name.c_str(), sort, display)
                             : Api().FindLeaderboard(name.c_str());
    // Everything is captured by value, since the answer comes long after the caller's strings are
    // gone.
    record.Set(call, [name, isCreate, sort, display](auto& self, const LeaderboardFindResult_t& m, bool io) {
        OnFound(self, m, io, name, isCreate, sort, display);
    });
}

void IssueFind(const std::string& name, bool isCreate, int32_t sort, int32_t display) {
    // Nobody keeps this pointer: the record deletes itself after its answer, or
    // CallResults_DropAll deletes it at shut-down.
    ArmFind(*new CCallResult<LeaderboardFindResult_t>(kLeaderboardFindResult, true), name, isCreate, sort, display);
}

// The board is known (found) or a find is under way; in the second case nothing is issued again.
bool FindForTransfer(const std::string& name, uint64_t* handle) {
    // A slot that is not yet found already has a call under way, so the caller only has to queue
    // its request. The handle is usable only when true is returned.
    if (LeaderboardSlot* s = FindSlot(name)) {
        *handle = s->handle;
        return s->found;
    }
    // The slot must exist before the answer arrives: OnFound looks it up by name and gives up
    // without it.
    g_boards.slots.push_back({0, name, false, false});
    IssueFind(name, false, 0, 0);
    return false;
}

void OnUploaded(int32_t postId, const LeaderboardScoreUploaded_t& m, bool ioFailure) {
    std::string name = Api().GetLeaderboardName(m.m_hSteamLeaderboard);
    int success = 0, updated = 0;
    if (ioFailure) {
        g_MainConsole.Output("IO Error uploading score %d to \"%s\"\n", m.m_nScore, name.c_str());
    } else if (!m.m_bSuccess) {
        g_MainConsole.Output("Failed to upload score %d to \"%s\"\n", m.m_nScore, name.c_str());
    } else {
        success = 1;
        // Stays 0 for an upload that succeeded but did not beat the stored score, so "success" 1
        // with "updated" 0 is a normal outcome.
        updated = m.m_bScoreChanged ? 1 : 0;
        g_MainConsole.Output(updated ? "uploaded score %d to lb %s - score was updated\n"
                                     : "uploaded score %d to lb %s - score was not updated\n",
                             m.m_nScore, name.c_str());
    }
    // The event is posted after failures too, with "success" 0, so the script hears about each
    // upload that got an answer.
    int map = DsMap_Create();
    DsMap_AddString(map, "event_type", "leaderboard_upload");
    DsMap_AddString(map, "lb_name", name.c_str());
    DsMap_AddInt(map, "success", success);
    DsMap_AddInt(map, "updated", updated);
    DsMap_AddInt(map, "post_id", postId);
    DsMap_AddInt(map, "score", m.m_nScore);
    Async_PostEvent(map, eAsyncEvent_Steam);
}

void SendUpload(uint64_t handle, int32_t method, int32_t score, const std::vector<int32_t>& details, int32_t postId) {
    // Without details the library gets a null pointer and a count of 0.
    uint64_t call = Api().UploadLeaderboardScore(handle, method, score, details.empty() ? nullptr : details.data(),
                                                 (int32_t)details.size());
    AwaitCall<LeaderboardScoreUploaded_t>(kLeaderboardScoreUploaded, call,
                                          [postId](auto&, const LeaderboardScoreUploaded_t& m, bool io) {
                                              OnUploaded(postId, m, io);
                                          });
}

// The request the download with this id waits on, or null (walked under the data-structure lock).
HTTP_REQ_CONTEXT* DownloadRequest(int id) {
    DsMutexHold hold;
    for (HTTP_REQ_CONTEXT* r = Async_Head(); r; r = r->m_pNext)
        if (r->m_ID == id) return r;
    return nullptr;
}

void OnDownloaded(int requestId, const LeaderboardScoresDownloaded_t& m, bool ioFailure) {
    // The answer carries only the request's id, not a pointer, so a request that went away in the
    // meantime shows up here as null.
    HTTP_REQ_CONTEXT* req = DownloadRequest(requestId);
    if (!req || !req->m_pData) {
        g_MainConsole.Output("ERROR: failed to identify context for leaderboard download result\n");
        return;
    }
    if (ioFailure) {
        // A negative status makes DownloadReply build the failed event, which does not read the
        // response area.
        req->m_HttpStatus = -1;
        g_MainConsole.Output("Download leaderboard scores: IO Failure\n");
        req->m_Status = eAsync_Finished;
        return;
    }
    req->m_HttpStatus = 1;
    auto* scores = reinterpret_cast<LeaderboardScores*>(req->m_pData);
    // Clears names, counts and rows first, so that nothing undefined is left behind the entries
    // filled below.
    std::memset(scores, 0, sizeof *scores);
    scores->handle = m.m_hSteamLeaderboard;
    // With 250 entries reported, 100 are kept; a negative count becomes 0.
    scores->count = std::clamp(m.m_cEntryCount, 0, kMaxEntries);
    std::string name = BoundedName(Api().GetLeaderboardName(m.m_hSteamLeaderboard).c_str());
    // The name has at most 127 bytes, so with its terminator it fits the 128-byte field.
    std::memcpy(scores->name, name.c_str(), name.size() + 1);
    g_MainConsole.Output("got scores for lb:%s %d entries\n", scores->name, scores->count);
    for (int i = 0; i < scores->count; ++i) {
        Api().GetDownloadedLeaderboardEntry(m.m_hSteamLeaderboardEntries, i, &scores->entries[i],
                                            scores->details[i].words, kMaxDetails);
        // The entry's own count is clamped to the array: 70 reported words become 64, which keeps
        // DownloadReply from reading past words.
        scores->details[i].count = std::clamp(scores->entries[i].m_cDetails, 0, kMaxDetails);
    }
    // Set last, once the scores are complete, because it marks the request as finished.
    req->m_Status = eAsync_Finished;
}

void SendDownload(uint64_t handle, int32_t type, int32_t start, int32_t end, int requestId) {
    AwaitCall<LeaderboardScoresDownloaded_t>(kLeaderboardScoresDownloaded,
                                             Api().DownloadLeaderboardEntries(handle, type, start, end),
                                             [requestId](auto&, const LeaderboardScoresDownloaded_t& m, bool io) {
                                                 OnDownloaded(requestId, m, io);
                                             });
}

// Sends every queued request whose board is now found; the others keep their places.
void SendQueue() {
    // The queue is newest first and is walked from the front, so of two waiting uploads with post
    // ids 1 and 2 the second is sent before the first.
    for (auto it = g_boards.queue.begin(); it != g_boards.queue.end();) {
        LeaderboardSlot* slot = FindSlot(it->name);
        if (!slot || !slot->found) {
            ++it;
            continue;
        }
        std::string name = Api().GetLeaderboardName(slot->handle);
        if (it->isUpload) {
            g_MainConsole.Output("Sending queued LB post: %s, %d \n", name.c_str(), it->score);
            // The method is 2 to force the score onto the board and 1 to keep the better one;
            // Upload makes the same choice.
            SendUpload(slot->handle, it->force ? 2 : 1, it->score, it->details, it->postId);
        } else {
            g_MainConsole.Output("Sending queued LB get: %s, %d, %d, %d, %d \n", name.c_str(), it->requestId,
                                 it->requestType, it->rangeStart, it->rangeEnd);
            SendDownload(slot->handle, it->requestType, it->rangeStart, it->rangeEnd, it->requestId);
        }
        // erase returns the next element, so the loop must not step on again here.
        it = g_boards.queue.erase(it);
    }
}

void OnFound(CCallResult<LeaderboardFindResult_t>& self, const LeaderboardFindResult_t& m, bool ioFailure,
             const std::string& name, bool isCreate, int32_t sort, int32_t display) {
    // Looked up by name on each answer, since a slot's address may have changed while the call was
    // under way.
    LeaderboardSlot* slot = FindSlot(name);
    if (!slot) {
        g_MainConsole.Output("ERROR: failed to find entry for leaderboard: %s\n", name.c_str());
        return;
    }
    if (ioFailure) {
        g_MainConsole.Output("IO Error finding leaderboard \"%s\" - retrying\n", name.c_str());
        // Arming self again keeps the one-shot record alive, as its pending call is no longer 0
        // when the handler returns. name lives in the running handler, which Deliver copied
        // beforehand, so replacing the stored handler does not destroy it.
        ArmFind(self, name, isCreate, sort, display);
        return;
    }
    if (m.m_bLeaderboardFound) {
        g_MainConsole.Output("found leaderboard: %s\n", name.c_str());
        // Both fields must be set before SendQueue, which skips boards not marked found and sends
        // with the slot's handle.
        slot->found = true;
        slot->handle = m.m_hSteamLeaderboard;
        SendQueue();
        return;
    }
    g_MainConsole.Output("Failed to find leaderboard \"%s\"\n", name.c_str());
    // Requests for this board can no longer be sent, so they all leave the queue; those for other
    // boards stay.
    for (auto it = g_boards.queue.begin(); it != g_boards.queue.end();) {
        if (it->name != name) {
            ++it;
            continue;
        }
        if (!it->isUpload) { // delivered as a failed download; a queued upload just vanishes
            if (HTTP_REQ_CONTEXT* req = DownloadRequest(it->requestId)) {
                // The same -1 as after an I/O failure, so the script gets the same failed event in
                // both cases.
                req->m_HttpStatus = -1;
                req->m_Status = eAsync_Finished;
            }
        }
        it = g_boards.queue.erase(it);
    }
    *slot = g_boards.slots.back();
    // The last slot has taken this one's place, so removal moves a single element and the order of
    // slots changes. With the name forgotten, a later upload, download or create starts a new
    // find.
    g_boards.slots.pop_back();
}

BUILTIN(steam_create_leaderboard) {
    ARGS(3);
    if (!Initialised()) return Real(result, -1);
    std::string name = BoundedName(Text0(args, 0));
    int32_t sort = I(args, 1), display = I(args, 2);
    if (!Api().BLoggedOn()) {
        g_MainConsole.Output("Create leaderboard failed: must be logged on\n");
        return Real(result, 0);
    }
    LeaderboardSlot* slot = FindSlot(name);
    if (!slot) {
        g_boards.slots.push_back({0, name, false, false});
        // Taken after the push, which may have moved the whole vector.
        slot = &g_boards.slots.back();
    }
    // A plain find under way does not hold back the create, as only the create call can make a
    // missing board. A board already found needs neither.
    if (!slot->found && !slot->createRequested) {
        slot->createRequested = true;
        IssueFind(name, true, sort, display);
    }
    // 1 means that the board is known or a create was asked for, not that it exists yet.
    Real(result, 1);
}

// The four upload builtins: details from a buffer's first bytes (up to its position) when a buffer is given.
void Upload(QNValue& result, const char* rawName, int32_t score, int32_t buffer, bool force) {
    if (!Initialised()) return Real(result, -1);
    if (!Api().BLoggedOn()) {
        g_MainConsole.Output("Upload score failed: must be logged on\n");
        return Real(result, -1);
    }
    std::vector<int32_t> details;
    // The builtins without a buffer pass -1 and so skip this part.
    if (buffer >= 0) {
        IBuffer* b = BufferTable_Get(buffer);
        if (!b) {
            // The score itself is still uploaded, only without details.
            g_MainConsole.Output("buffer index %d does not exist - no data will be uploaded\n", buffer);
        } else {
            // The position marks how much was written, so it gives the length, held within the
            // buffer's size.
            int n = std::clamp(b->m_Position, 0, b->m_Size);
            if (n > kMaxUploadBytes) {
                g_MainConsole.Output(
                    "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", n);
                n = kMaxUploadBytes;
            }
            if (n > 0) {
                // Zero-filled, so the bytes that complete the last word are 0.
                uint8_t area[kMaxUploadBytes] = {};
                std::memcpy(area, b->m_pData, (size_t)n);
                // Rounds up to whole words: 5 bytes give (5 + 3) / 4 = 2 words, the last three
                // bytes of which are 0.
                details.resize((size_t)(n + 3) / 4);
                std::memcpy(details.data(), area, details.size() * 4);
            }
        }
    }
    std::string name = BoundedName(rawName);
    // Taken before it is known whether the upload goes out now or waits, so either way the event
    // carries the id returned below.
    int32_t postId = g_boards.nextPostId++;
    uint64_t handle = 0;
    if (FindForTransfer(name, &handle)) {
        SendUpload(handle, force ? 2 : 1, score, details, postId);
    } else {
        QueuedLeaderboardRequest q;
        q.name = name;
        q.isUpload = true;
        q.score = score;
        q.postId = postId;
        q.force = force;
        q.details = std::move(details);
        // Goes to the front, as the queue is kept newest first; OnFound sends or drops it.
        g_boards.queue.push_front(std::move(q));
    }
    Real(result, postId);
}
BUILTIN(steam_upload_score) {
    ARGS(2);
    Upload(result, Text0(args, 0), I(args, 1), -1, false);
}
BUILTIN(steam_upload_score_ext) {
    ARGS(3);
    Upload(result, Text0(args, 0), I(args, 1), -1, B(args, 2));
}
BUILTIN(steam_upload_score_buffer) {
    ARGS(3);
    Upload(result, Text0(args, 0), I(args, 1), I(args, 2), false);
}
BUILTIN(steam_upload_score_buffer_ext) {
    ARGS(4);
    Upload(result, Text0(args, 0), I(args, 1), I(args, 2), B(args, 3));
}

// A persona name inside the JSON text: double quotes and backslashes escaped, nothing else.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A name like a"b becomes a\"b, which keeps the quote from ending the JSON string early.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Builds the "leaderboard_download" event of a finished download.
int DownloadReply(HTTP_REQ_CONTEXT* req, void*, int* mapId) {
    int map = DsMap_Create();
    DsMap_AddString(map, "event_type", "leaderboard_download");
    DsMap_AddInt(map, "id", req->m_ID);
    // Covers an I/O failure as well as a board that was not found. "lb_name" and "entries" are
    // then the number 0 instead of strings, so a script should look at "status" first.
    if (req->m_HttpStatus < 0 || !req->m_pData) {
        DsMap_AddInt(map, "status", -1);
        DsMap_AddInt(map, "lb_name", 0);
        DsMap_AddInt(map, "num_entries", 0);
        DsMap_AddInt(map, "entries", 0);
        *mapId = map;
        return eAsyncEvent_Steam;
    }
    const auto* scores = reinterpret_cast<const LeaderboardScores*>(req->m_pData);
    std::string text = "{\n\"entries\": [\n";
    // Takes only fixed text and two numbers; names and encoded data, whose length varies, are
    // added to text directly.
    char line[512];
    for (int i = 0; i < scores->count; ++i) {
        const LeaderboardEntry_t& e = scores->entries[i];
        // Names are asked for when the event is built, not when the scores arrive.
        std::string name = Escaped(Api().GetFriendPersonaName(e.m_steamIDUser));
        text += "{ \"name\":\"" + name + "\" , ";
        if (scores->details[i].count > 0) {
            size_t bytes = (size_t)scores->details[i].count * 4;
            // Room for the Base64 text and one spare byte: 3 words are 12 bytes, giving 4 * (14 /
            // 3) + 1 = 17. The resize then cuts the string to the length really written.
            std::string data(4 * ((bytes + 2) / 3) + 1, '\0');
            data.resize(Base64_Encode(scores->details[i].words, bytes, data.data()));
            std::snprintf(line, sizeof line, "\"score\":%d , \"rank\":%d, \"data\":\"", e.m_nScore, e.m_nGlobalRank);
            text += line + data + "\" }";
        } else {
            std::snprintf(line, sizeof line, "\"score\":%d , \"rank\":%d }", e.m_nScore, e.m_nGlobalRank);
            text += line;
        }
        // A comma stands between entries but not after the last one, which JSON would not accept.
        text += i + 1 < scores->count ? ",\n" : "\n";
    }
    text += "]}";
    DsMap_AddInt(map, "status", 0);
    DsMap_AddString(map, "lb_name", scores->name);
    DsMap_AddInt(map, "num_entries", scores->count);
    DsMap_AddString(map, "entries", text.c_str());
    *mapId = map;
    return eAsyncEvent_Steam;
}

void Download(QNValue& result, const char* rawName, int32_t type, int32_t start, int32_t end) {
    if (!Initialised()) return Real(result, -1);
    if (!Api().BLoggedOn()) {
        g_MainConsole.Output("Download scores failed: must be logged on\n");
        return Real(result, -1);
    }
    // Made before the board is looked up, because its id goes into the queue or the answer's
    // handler. The response area has the size of LeaderboardScores, the type OnDownloaded lays
    // over it.
    auto* req = new HTTP_REQ_CONTEXT(nullptr, (int)sizeof(LeaderboardScores), DownloadReply, nullptr, nullptr, false);
    // It stays made (and waits) until the scores or the failure arrive.
    std::string name = BoundedName(rawName);
    uint64_t handle = 0;
    if (FindForTransfer(name, &handle)) {
        SendDownload(handle, type, start, end, req->m_ID);
    } else {
        QueuedLeaderboardRequest q;
        q.name = name;
        q.requestType = type;
        q.rangeStart = start;
        q.rangeEnd = end;
        q.requestId = req->m_ID;
        g_boards.queue.push_front(std::move(q));
    }
    // The same number comes back as "id" in the event, so a script can match the answer to its
    // call.
    Real(result, req->m_ID);
}
BUILTIN(steam_download_scores) {
    ARGS(3);
    Download(result, Text0(args, 0), 0, I(args, 1), I(args, 2));
}
BUILTIN(steam_download_scores_around_user) {
    ARGS(3);
    // Type 1 counts the range from the user's own rank, so -2 to 2 asks for up to five rows.
    Download(result, Text0(args, 0), 1, I(args, 1), I(args, 2));
}
BUILTIN(steam_download_friends_scores) {
    ARGS(1);
    // A friends download takes no range, so zeros are passed.
    Download(result, Text0(args, 0), 2, 0, 0);
}

} // namespace

void UserStats_Init() {
    // The callbacks must be registered before RequestCurrentStats below, whose answer arrives
    // through received.
    g_stats = std::make_unique<UserStatCallbacks>();
    g_boards = Leaderboards{};
    // Room for 64 boards up front; more still work, but the vector then moves its slots.
    g_boards.slots.reserve(64);
    Api().RequestCurrentStats();
}

void UserStats_Shutdown() {
    // Unregisters the callbacks through Api(), so the back end must still be valid when this runs.
    g_stats.reset();
    g_boards = Leaderboards{}; // waiting downloads stay in the request list, never completed
}

bool UserStats_StorePending() { return StatsReady() && g_stats->storePending; }
void UserStats_StoreSent(bool accepted) {
    // A refused store leaves the mark set, so UserStats_StorePending stays true and the pump can
    // try again.
    if (g_stats && accepted) g_stats->storePending = false;
}

void AddStatsBuiltins(std::vector<StoreBuiltin>& out) {
// Makes the script name and the F_ routine from one word, so the two cannot drift apart. n has to
// agree with the ARGS count in the builtin's body.
#define ENTRY(name, n) out.push_back({#name, F_##name, n})
    ENTRY(steam_set_achievement, 1);
    ENTRY(steam_get_achievement, 1);
    ENTRY(steam_clear_achievement, 1);
    ENTRY(steam_set_stat_int, 2);
    ENTRY(steam_set_stat_float, 2);
    ENTRY(steam_set_stat_avg_rate, 3);
    ENTRY(steam_get_stat_int, 1);
    ENTRY(steam_get_stat_float, 1);
    ENTRY(steam_get_stat_avg_rate, 1);
    ENTRY(steam_reset_all_stats, 0);
    ENTRY(steam_reset_all_stats_achievements, 0);
    ENTRY(steam_stats_ready, 0);
    ENTRY(steam_create_leaderboard, 3);
    ENTRY(steam_upload_score, 2);
    ENTRY(steam_download_scores_around_user, 3);
    ENTRY(steam_download_scores, 3);
    ENTRY(steam_download_friends_scores, 1);
    ENTRY(steam_upload_score_buffer, 3);
    ENTRY(steam_upload_score_ext, 3);
    ENTRY(steam_upload_score_buffer_ext, 4);
#undef ENTRY
}

} // namespace Store
