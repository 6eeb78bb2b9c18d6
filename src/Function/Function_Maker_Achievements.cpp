// Achievements, leaderboards and cloud storage. There is no online service on this platform: the builtins check
// their arguments and give fixed answers, while the pending-post cache (a queue of achievement posts kept in the
// save area) survives from run to run and a worker would drain it, with a back-off after a failed post, once a
// service reports itself available.
#include "Function/Function_Maker_Internal.h"
#include "Support/Support_Async.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"
#include <cstring>
#include <vector>

namespace {
// Gates both the worker and the post builtins. While it is false, AchievementCache_Step returns at
// once and PostChecks answers false, so queued entries simply wait.
bool g_available = false;
// The queue is a doubly linked list with the next entry to post at its head. g_head and g_tail are
// either both null or both set. Link and Unlink keep that rule but leave g_count to their callers.
AchievementEntry* g_head = nullptr;
AchievementEntry* g_tail = nullptr;
int g_count = 0;
// Tells that the list was altered since the last load, save or clear. AchievementCache_Save
// consults it for an empty list only, to decide whether the old file has to go; a list with
// entries is written whatever the flag says.
bool g_changed = false;
int g_state = ACH_IDLE;
// The entry whose outcome is awaited. It stays linked in the list during the post, so a save made
// meanwhile still contains it. It has to be nulled whenever that entry is deleted, or the worker
// would follow a dangling pointer.
AchievementEntry* g_posting = nullptr;
int g_wait = 0;
TAchievementPost g_postHook = nullptr;

// Counted in calls of AchievementCache_Step that reach the waiting state, not in time: at 60 calls
// a second it comes to ten seconds.
constexpr int kRetryFrames = 600;

std::string CacheFileName() { return std::string("player") + "achievementcache.dat"; }

// Puts an entry at the tail. It must not be in the list already, since both of its links are
// overwritten. New entries and failed posts both come in this way.
void Link(AchievementEntry* e) {
    e->next = nullptr;
    e->previous = g_tail;
    if (g_tail) g_tail->next = e;
    else g_head = e;
    g_tail = e;
}
// Where a neighbour is missing, the head or tail moves instead, so taking out a sole entry leaves
// both null. The entry is not freed: the caller deletes it or links it again.
void Unlink(AchievementEntry* e) {
    if (e->previous) e->previous->next = e->next;
    else g_head = e->next;
    if (e->next) e->next->previous = e->previous;
    else g_tail = e->previous;
    e->next = e->previous = nullptr;
}

// Adds an entry in memory only; writing the file is up to the caller, which also holds the lock.
// The name and the four value bytes are copied, so the caller's buffers may go away afterwards.
bool Append(int32_t kind, const char* name, const uint8_t value[4]) {
    // Checked before anything is allocated. With 2048 entries one more is let in, which makes
    // 2049; the next is refused.
    if (g_count >= kAchievementCacheMax) return false;
    auto* e = new AchievementEntry();
    e->kind = kind;
    e->name = name ? name : "";
    std::memcpy(e->value, value, 4);
    Link(e);
    ++g_count;
    g_changed = true;
    return true;
}

// Writes the low byte first whatever the machine's own byte order: 258 becomes 2, 1, 0, 0.
// AchievementCache_Load puts the number together in the same order.
void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}
} // namespace

void Achievements_SetAvailable(bool on) { g_available = on; }
bool Achievements_Available() { return g_available; }
int AchievementCache_Count() { return g_count; }
AchievementEntry* AchievementCache_Head() { return g_head; }
int AchievementCache_State() { return g_state; }
// Only the number changes here. Removing a posted entry or requeuing a failed one is left to the
// next AchievementCache_Step that gets past its availability check.
void AchievementCache_SetState(int state) {
    MutexScope hold(maker::AchievementLock());
    g_state = state;
}
int AchievementCache_WaitCounter() { return g_wait; }
void AchievementCache_SetPostHook(TAchievementPost hook) { g_postHook = hook; }

// Frees the list without touching the save file. As g_changed is dropped too, an
// AchievementCache_Save right after this finds an empty, unchanged list and leaves the file alone.
void AchievementCache_Clear() {
    MutexScope hold(maker::AchievementLock());
    while (g_head) {
        AchievementEntry* e = g_head;
        Unlink(e);
        delete e;
    }
    g_count = 0;
    g_changed = false;
    g_state = ACH_IDLE;
    // The entry it pointed to was deleted by the loop above.
    g_posting = nullptr;
    g_wait = 0;
}

// Rewrites the whole file from the list. It takes the lock itself although AchievementCache_Add
// and AchievementCache_Remove call it with the lock held, so the lock must allow the same thread
// to enter again.
void AchievementCache_Save() {
    MutexScope hold(maker::AchievementLock());
    std::string name = CacheFileName();
    if (!g_head) {
        // Every entry was posted: the file must not bring them back at the next start.
        if (g_changed && LoadSave_SaveFileExists(name.c_str())) LoadSave_DeleteSaveFile(name.c_str());
        g_changed = false;
        return;
    }
    std::vector<uint8_t> image;
    // One record is the kind in four bytes, the name, a zero byte and the four value bytes as they
    // lie in memory. A name of three letters thus takes 4 + 3 + 1 + 4 = 12 bytes. There is no
    // count or header; the reader goes on until the data runs out.
    for (AchievementEntry* e = g_head; e; e = e->next) {
        PutLE32(image, (uint32_t)e->kind);
        image.insert(image.end(), e->name.begin(), e->name.end());
        image.push_back(0);
        image.insert(image.end(), e->value, e->value + 4);
    }
    LoadSave_WriteSaveFile(name.c_str(), image.data(), image.size());
    g_changed = false;
}

void AchievementCache_Load() {
    MutexScope hold(maker::AchievementLock());
    // A list that already has entries is kept as it is; reading the file on top of it would queue
    // its entries twice.
    if (g_head) return;
    size_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(CacheFileName().c_str(), &size);
    if (!data) return;
    size_t pos = 0;
    // Nine bytes are the shortest record: kind, empty name, its zero byte and the value. The
    // subtraction cannot wrap, because pos only ever moves to an end that was checked against
    // size.
    while (size - pos >= 9) {
        // The top byte is widened to unsigned before the shift, so a value of 128 or more does not
        // overflow a signed int.
        int32_t kind = (int32_t)(data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16 | (uint32_t)data[pos + 3] << 24);
        const uint8_t* nameStart = data + pos + 4;
        // The search is limited to the bytes left, so a name without its zero byte ends the load
        // and does not run past the buffer.
        const void* zero = std::memchr(nameStart, 0, size - pos - 4);
        if (!zero) break;
        size_t nameLength = (const uint8_t*)zero - nameStart;
        size_t end = pos + 4 + nameLength + 1 + 4;
        // A record cut short in its value is dropped. The entries read before it stay in the list.
        if (end > size) break;
        std::string name((const char*)nameStart, nameLength);
        // A full cache also ends the load. Each way out of the loop is a break, so the buffer is
        // still freed below.
        if (!Append(kind, name.c_str(), data + pos + 4 + nameLength + 1)) break;
        pos = end;
    }
    MEM_FREE(data);
    // What was read is what the file holds.
    g_changed = false;
}

// Returns false, with the file untouched, when the cache is full. Otherwise the file is rewritten
// at once, so the entry does not depend on an orderly shut-down to be kept.
bool AchievementCache_Add(int32_t kind, const char* name, const uint8_t value[4]) {
    MutexScope hold(maker::AchievementLock());
    if (!Append(kind, name, value)) return false;
    AchievementCache_Save();
    return true;
}

// Unlinks and deletes the entry, then saves; the caller's pointer is dead afterwards. Removing the
// last entry makes the save delete the file.
void AchievementCache_Remove(AchievementEntry* entry) {
    if (!entry) return;
    MutexScope hold(maker::AchievementLock());
    // If the entry was being posted, the state stays as it is. The posted and failed cases of the
    // worker therefore test g_posting before they use it.
    if (g_posting == entry) g_posting = nullptr;
    Unlink(entry);
    --g_count;
    g_changed = true;
    delete entry;
    AchievementCache_Save();
}

// Makes at most one state change per call: idle to posting, then to posted or failed through
// AchievementCache_SetState, and from there back to idle, after a wait if the post failed. With an
// empty list nothing moves, not even the wait counter.
void AchievementCache_Step() {
    if (!g_available || !g_head) return;
    MutexScope hold(maker::AchievementLock());
    switch (g_state) {
    case ACH_IDLE: {
        AchievementEntry* e = g_head;
        if (e->kind >= 1 && e->kind <= 3) {
            g_posting = e;
            // The state is set before the hook runs, so a hook that reports its outcome at once
            // through AchievementCache_SetState is not overwritten afterwards.
            g_state = ACH_POSTING;
            if (g_postHook) g_postHook(e->kind, e->name.c_str(), e->value);
        } else {
            // A kind outside 1 to 3, which a loaded file may contain, cannot be posted. The entry
            // is dropped so that it does not block those behind it, and the worker then waits as
            // after a failure.
            AchievementCache_Remove(e);
            g_wait = kRetryFrames;
            g_state = ACH_WAITING;
        }
        break;
    }
    case ACH_POSTING: break;
    case ACH_POSTED:
        if (g_posting) AchievementCache_Remove(g_posting);
        g_posting = nullptr;
        g_state = ACH_IDLE;
        break;
    case ACH_FAILED:
        g_wait = kRetryFrames;
        g_state = ACH_WAITING;
        if (g_posting) {
            // The failed post goes to the back of the queue.
            AchievementEntry* e = g_posting;
            // The same entry is relinked, not copied, so g_count stays right. With A, B, C queued
            // and A failed, the order becomes B, C, A and B is tried next.
            Unlink(e);
            Link(e);
            g_changed = true;
            AchievementCache_Save();
        }
        g_posting = nullptr;
        break;
    case ACH_WAITING:
        // The 600th waiting call brings the counter to 0 and the state to idle; the next post
        // starts on the call after that.
        if (g_wait > 0) --g_wait;
        if (g_wait <= 0) g_state = ACH_IDLE;
        break;
    default: g_state = ACH_IDLE; break;
    }
}

// ---- the builtins ---------------------------------------------------------------------------------------------

namespace maker {
namespace {
MAKER_FN(F_achievement_available) { SetReal(result, g_available ? 1 : 0); }
// Leaves result as the caller set it up, unlike F_Zero, which writes a number.
MAKER_FN(F_Nothing) {}
MAKER_FN(F_Zero) { SetReal(result, 0); }
MAKER_FN(F_EmptyText) { SetText(result, ""); }
MAKER_FN(F_achievement_show) {
    Int(argc, args, 0);
    Text(argc, args, 1);
}
MAKER_FN(F_ReadText) { Text(argc, args, 0); }
MAKER_FN(F_ReadTextZero) {
    Text(argc, args, 0);
    SetReal(result, 0);
}
MAKER_FN(F_achievement_load_leaderboard) {
    Text(argc, args, 0);
    for (int i = 1; i < 4; ++i) Int(argc, args, i);
    SetReal(result, 0);
}
MAKER_FN(F_achievement_send_challenge) {
    Text(argc, args, 0);
    Text(argc, args, 1);
    Int(argc, args, 2);
    Int(argc, args, 3);
    Text(argc, args, 4);
    SetReal(result, 0);
}
MAKER_FN(F_achievement_show_challenge_notifications) {
    for (int i = 0; i < 3; ++i) Int(argc, args, i);
}
MAKER_FN(F_achievement_event) {
    Console("Calling F_Quon_AchievementEvent\n");
    Text(argc, args, 0);
    SetReal(result, 0);
}

// The post checks; true when the call may go to the platform.
bool PostChecks(QNValue& result, int argc, QNValue* args) {
    SetReal(result, 0);
    if (argc != 2) {
        Error("Illegal argument count");
        return false;
    }
    if (!IsString(args[0]) || !IsNumber(args[1])) {
        Error("Illegal argument type");
        return false;
    }
    return g_available;
}
MAKER_FN(F_achievement_post) {
    if (!PostChecks(result, argc, args)) return;
    float value = QNGetFloat(args, 1);
    (void)value; // the platform's post hook takes it; nothing here
}
MAKER_FN(F_achievement_post_score) {
    if (!PostChecks(result, argc, args)) return;
    int32_t value = QNGetInt32(args, 1);
    (void)value;
}
MAKER_FN(F_TwoTexts) {
    Text(argc, args, 0);
    Text(argc, args, 1);
}
MAKER_FN(F_achievement_map_leaderboard) {
    Text(argc, args, 0);
    Text(argc, args, 1);
    // The third argument is read only if it was passed, so a call with two texts does not reach
    // past args.
    if (argc >= 3) Int(argc, args, 2);
}
MAKER_FN(F_ThreeTexts) {
    for (int i = 0; i < 3; ++i) Text(argc, args, i);
}
MAKER_FN(F_openfeint_send_result) {
    Int(argc, args, 0);
    Text(argc, args, 1);
}

// ---- cloud ----

bool CloudChecks(QNValue& result, int argc, QNValue* args) {
    SetReal(result, 0);
    if (argc != 2) {
        Error("Illegal argument count");
        return false;
    }
    if (!IsString(args[0]) && !IsString(args[1])) {
        Error("Illegal argument type");
        return false;
    }
    return true;
}
MAKER_FN(F_cloud_file_save) {
    if (!CloudChecks(result, argc, args)) return;
    const char* name = Text(argc, args, 0);
    Text(argc, args, 1);
    size_t size = 0;
    uint8_t* data = nullptr;
    // The save area is searched first, so a saved file hides a bundled one of the same name. If
    // neither has it, the result stays at the 0 that CloudChecks wrote.
    if (LoadSave_SaveFileExists(name)) data = LoadSave_ReadSaveFile(name, &size);
    else if (LoadSave_BundleFileExists(name)) data = LoadSave_ReadBundleFile(name, &size);
    else {
        Console("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    if (!data) {
        Console("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The whole file, zero-terminated, goes to the platform's cloud hook (nothing here).
    MEM_FREE(data);
    SetReal(result, Async_NextId());
}
MAKER_FN(F_cloud_string_save) {
    if (!CloudChecks(result, argc, args)) return;
    Text(argc, args, 0);
    Text(argc, args, 1);
    SetReal(result, Async_NextId());
}
MAKER_FN(F_cloud_synchronise) {
    // The platform's synchronise hook would be handed Cloud_Completion; there is no service here.
    SetReal(result, Async_NextId());
}
} // namespace

void RegisterAchievements() {
    // The Quon_ names are aliases that share their functions with the achievement_ names; a change
    // to one function shows under both.
    Code_Function_Register("Quon_AchievementsAvailable", F_achievement_available, 0);
    Code_Function_Register("Quon_LoginAchievements", F_Nothing, 0);
    Code_Function_Register("Quon_LogoutAchievements", F_Nothing, 0);
    Code_Function_Register("Quon_PostAchievement", F_achievement_post, 2);
    Code_Function_Register("Quon_PostScore", F_achievement_post_score, 2);
    Code_Function_Register("achievement_available", F_achievement_available, 0);
    Code_Function_Register("achievement_login", F_Nothing, 0);
    Code_Function_Register("achievement_logout", F_Nothing, 0);
    Code_Function_Register("achievement_reset", F_Nothing, 0);
    Code_Function_Register("achievement_show_achievements", F_Nothing, 0);
    Code_Function_Register("achievement_show_leaderboards", F_Nothing, 0);
    Code_Function_Register("achievement_load_friends", F_Nothing, 0);
    Code_Function_Register("achievement_get_challenges", F_Nothing, 0);
    Code_Function_Register("achievement_load_progress", F_Zero, 0);
    Code_Function_Register("achievement_show", F_achievement_show, 2);
    Code_Function_Register("achievement_get_pic", F_ReadText, 1);
    Code_Function_Register("achievement_get_info", F_ReadTextZero, 1);
    Code_Function_Register("achievement_load_leaderboard", F_achievement_load_leaderboard, 4);
    Code_Function_Register("achievement_send_challenge", F_achievement_send_challenge, 5);
    Code_Function_Register("achievement_show_challenge_notifications", F_achievement_show_challenge_notifications, 3);
    Code_Function_Register("achievement_event", F_achievement_event, 1);
    Code_Function_Register("achievement_post", F_achievement_post, 2);
    Code_Function_Register("achievement_increment", F_achievement_post, 2);
    Code_Function_Register("achievement_post_score", F_achievement_post_score, 2);
}

void RegisterCloud() {
    Code_Function_Register("cloud_file_save", F_cloud_file_save, 2);
    Code_Function_Register("cloud_string_save", F_cloud_string_save, 2);
    Code_Function_Register("cloud_synchronise", F_cloud_synchronise, 0);
}

void RegisterAchievementMapping() {
    Code_Function_Register("Quon_OF_AddAchievement", F_TwoTexts, 2);
    Code_Function_Register("Quon_OF_AddLeaderboard", F_achievement_map_leaderboard, 3);
    Code_Function_Register("Quon_OF_IsOnline", F_Zero, 0);
    Code_Function_Register("Quon_OF_StartDashboard", F_Nothing, 0);
    Code_Function_Register("Quon_OF_SendChallenge", F_ThreeTexts, 3);
    Code_Function_Register("Quon_OF_SendInvite", F_ReadText, 1);
    Code_Function_Register("Quon_OF_SendSocial", F_ThreeTexts, 3);
    Code_Function_Register("Quon_OF_SetURL", F_ReadText, 1);
    Code_Function_Register("Quon_OF_AcceptChallenge", F_EmptyText, 0);
    Code_Function_Register("Quon_OF_SendChallengeResult", F_openfeint_send_result, 2);
    Code_Function_Register("achievement_map_achievement", F_TwoTexts, 2);
    Code_Function_Register("achievement_map_leaderboard", F_achievement_map_leaderboard, 3);
    Code_Function_Register("achievement_login_status", F_Zero, 0);
    Code_Function_Register("openfeint_start", F_Nothing, 0);
    Code_Function_Register("openfeint_send_challenge", F_ThreeTexts, 3);
    Code_Function_Register("openfeint_send_invite", F_ReadText, 1);
    Code_Function_Register("openfeint_send_social", F_ThreeTexts, 3);
    Code_Function_Register("openfeint_set_url", F_ReadText, 1);
    Code_Function_Register("openfeint_accept_challenge", F_EmptyText, 0);
    Code_Function_Register("openfeint_send_result", F_openfeint_send_result, 2);
}
} // namespace maker

// Turns the request's status and data into the event map. A negative status puts the text under
// errorString, a positive one under resultString, and 0 fills description and resultString from
// the two texts.
int Cloud_Completion(HTTP_REQ_CONTEXT* req, void*, int* mapId) {
    int status = req->m_HttpStatus;
    // The data is two zero-terminated texts (description, then result) when the status is 0, else one.
    const char* first = "";
    const char* second = "";
    std::string a, b;
    if (req->m_pData && req->m_DataCapacity > 0) {
        const char* d = (const char*)req->m_pData;
        size_t n = (size_t)req->m_DataCapacity;
        size_t l1 = strnlen(d, n);
        a.assign(d, l1);
        // Each length is bounded by the bytes left, so a missing zero byte does no harm. For
        // "Done", zero, "ok", zero, n is 8 and l1 is 4; as 5 < 8, the second text starts at byte 5
        // and is "ok". With one text only, b stays empty.
        if (l1 + 1 < n) b.assign(d + l1 + 1, strnlen(d + l1 + 1, n - l1 - 1));
        // These point into a and b, which have to live until the map is made.
        first = a.c_str();
        second = b.c_str();
    }
    *mapId = DsMap_CreateFromPairs(5, "id", (double)req->m_ID, (const char*)nullptr, "errorString", 0.0,
                                   status < 0 ? first : (const char*)nullptr, "resultString", 0.0,
                                   status > 0 ? first : status == 0 ? second : (const char*)nullptr, "status",
                                   (double)status, (const char*)nullptr, "description", 0.0,
                                   status == 0 ? first : (const char*)nullptr);
    return eAsyncEvent_Cloud;
}
