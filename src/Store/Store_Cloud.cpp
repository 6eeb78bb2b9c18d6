// Cloud files of the store (write, read, delete, share, quota) and publishing a cloud file to the workshop. Shares
// and publishes answer only on the console; no asynchronous event comes from this family.
#include "Base/Base_Console.h"
#include "Function/Function_Builtin.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Store/Store_Glue.h"
#include <cstring>
#include <memory>
#include <string>

namespace Store {
namespace {
using namespace builtin;

// The one publish under way: its two shares, then the publish call.
struct PublishState {
    // True from an accepted publish until it is answered or abandoned. While it is set,
    // steam_publish_workshop_file turns a second publish away, so one set of fields is enough.
    bool inProgress = false;
    // Keeps a failure of either share until the last one has answered, because only then is the
    // publish given up.
    bool shareFailed = false;
    // Shares still to be answered: 2 with a preview, 1 without. OnPublishShare counts it down.
    int32_t pendingShares = 0;
    // Copies of the script's texts: the publish call is made from a later callback, after the
    // builtin that received them has returned.
    std::string file, preview, title, description;
    std::unique_ptr<CCallResult<RemoteStoragePublishFileResult_t>> record;
};
PublishState g_publish;

// Turns a null argument text into "", so strlen, *preview and the std::string assignments below
// can use the result untested.
const char* Text0(QNValue* args, int i) {
    const char* t = S(args, i);
    return t ? t : "";
}

// Writes a cloud file as steam_file_write does: forget, write, then sync to every platform.
bool WriteCloudFile(const char* name, const void* data, int32_t size) {
    // Only the write decides the return value; the results of the forget and of the sync are
    // ignored. After a failed write the sync is skipped.
    Api().FileForget(name);
    if (!Api().FileWrite(name, data, size)) return false;
    Api().SetSyncPlatforms(name, -1);
    return true;
}

// The path of a file the script names: the save area's copy first, then the one beside the program; "" if none.
std::string LocalFile(const char* name) {
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = LoadSave_MapSavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_MapBundlePath(name);
    // A path of 1024 characters or more counts as no file at all (1023 still passes), so callers
    // have one failure to test for: the empty string.
    return path.size() < 1024 ? path : std::string();
}

void OnPublished(CCallResult<RemoteStoragePublishFileResult_t>&, const RemoteStoragePublishFileResult_t& m,
                 bool ioFailure) {
    if (!ioFailure && m.m_eResult == 1) g_MainConsole.Output("workshop publish success\n");
    else g_MainConsole.Output("Error publishing to workshop - error code %d\n", m.m_eResult);
    // Cleared on success and on failure alike; otherwise every later publish would be refused as
    // already in progress.
    g_publish.inProgress = false;
}

// Answers both the file's share and the preview's. Each answer reports itself on the console and
// lowers pendingShares; the one that brings it to zero either abandons the publish or sends it.
void OnPublishShare(CCallResult<RemoteStorageFileShareResult_t>&, const RemoteStorageFileShareResult_t& m,
                    bool ioFailure) {
    if (ioFailure) {
        g_MainConsole.Output("File share failed: IO Failure\n");
        g_publish.shareFailed = true;
    } else if (m.m_eResult != 1) {
        g_MainConsole.Output("File share failed with error: %d\n", m.m_eResult);
        g_publish.shareFailed = true;
    } else {
        g_MainConsole.Output("File share success\n");
    }
    // With a preview the count goes from 2 to 1 and the first answer stops here; the second brings
    // it to 0 and goes on. The order in which the two shares answer does not matter.
    if (--g_publish.pendingShares > 0) return;
    if (g_publish.shareFailed) {
        g_publish.inProgress = false; // abandoned: the share said why
        return;
    }
    if (!g_publish.record) return;
    // Uses the stored copies of the texts. inProgress stays set until OnPublished hears the result
    // of this call.
    uint64_t call = Api().PublishWorkshopFile(g_publish.file.c_str(), g_publish.preview.c_str(), Api().GetAppID(),
                                              g_publish.title.c_str(), g_publish.description.c_str(), 0, nullptr, 0, 0);
    g_publish.record->Set(call, OnPublished);
}

// The -1 keeps "store not started" apart from a plain no (0). The test must also come before
// Api(), which dereferences the back end; the builtins below follow the same pattern.
BUILTIN(steam_is_cloud_enabled_for_app) {
    if (!Initialised()) return Real(result, -1);
    Real(result, Api().IsCloudEnabledForApp() ? 1 : 0);
}
BUILTIN(steam_is_cloud_enabled_for_account) {
    if (!Initialised()) return Real(result, -1);
    Real(result, Api().IsCloudEnabledForAccount() ? 1 : 0);
}
BUILTIN(steam_get_quota_total) {
    if (!Initialised()) return Real(result, -1);
    uint64_t total, available;
    // The return value is not looked at. The default GetQuota sets both counts to 0 before it
    // answers false, so the script then reads 0.
    Api().GetQuota(&total, &available);
    Real(result, (double)total);
}
BUILTIN(steam_get_quota_free) {
    if (!Initialised()) return Real(result, -1);
    uint64_t total, available;
    Api().GetQuota(&total, &available);
    Real(result, (double)available);
}
BUILTIN(steam_file_write) {
    ARGS(3);
    if (!Initialised()) return Real(result, -1);
    const char* name = Text0(args, 0);
    const char* data = Text0(args, 1);
    // Never more than the text holds: a larger size would hand the library bytes past its end.
    int32_t size = I(args, 2);
    // The size asked for is held between 0 and the text's length: for "abc", 10 becomes 3 and -5
    // becomes 0. The terminating zero is not counted.
    int32_t length = (int32_t)std::strlen(data);
    if (size > length) size = length;
    if (size < 0) size = 0;
    Real(result, WriteCloudFile(name, data, size) ? 1 : 0);
}
BUILTIN(steam_file_write_file) {
    ARGS(2);
    if (!Initialised()) return Real(result, -1);
    const char* name = Text0(args, 0);
    const char* local = Text0(args, 1);
    std::string path = LocalFile(local);
    // Covers both a file found in neither place and a path that LocalFile turned down for its
    // length.
    if (path.empty()) {
        g_MainConsole.Output("Failed to find local file %s\n", local);
        return Real(result, 0);
    }
    size_t size = 0;
    uint8_t* data = LoadSave_ReadWholeFile(path.c_str(), &size);
    if (!data) {
        g_MainConsole.Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return Real(result, 0);
    }
    // The cloud call takes a 32-bit size, so a larger file is refused before WriteCloudFile runs
    // and the cloud copy is not forgotten. The buffer is freed whatever the outcome.
    bool ok = size <= 0x7fffffff && WriteCloudFile(name, data, (int32_t)size);
    MEM_FREE(data);
    Real(result, ok ? 1 : 0);
}
// Returns the file as text. Every failure gives "", the same as an empty file; only a missing file
// is also reported on the console.
BUILTIN(steam_file_read) {
    ARGS(1);
    if (!Initialised()) return Text(result, "");
    const char* name = Text0(args, 0);
    if (!Api().FileExists(name)) {
        g_MainConsole.Output("File read failed: file does not exist\n");
        return Text(result, "");
    }
    int32_t size = Api().GetFileSize(name);
    if (size <= 0) return Text(result, "");
    std::string content((size_t)size, '\0');
    // A short read counts as a failure, so the script does not get part of a file padded with zero
    // bytes.
    if (Api().FileRead(name, content.data(), size) != size) return Text(result, "");
    Text(result, content.c_str()); // up to the first zero byte
}
BUILTIN(steam_file_delete) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    Real(result, Api().FileDelete(Text0(args, 0)) ? 1 : 0);
}
BUILTIN(steam_file_exists) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    Real(result, Api().FileExists(Text0(args, 0)) ? 1 : 0);
}
BUILTIN(steam_file_size) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    Real(result, Api().GetFileSize(Text0(args, 0)));
}
BUILTIN(steam_file_persisted) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    Real(result, Api().FilePersisted(Text0(args, 0)) ? 1 : 0);
}
// Returns 1 once the share has been asked for, not once it has succeeded; the outcome appears
// later on the console. Not being logged on or a missing cloud file gives 0 at once.
BUILTIN(steam_file_share) {
    ARGS(1);
    if (!Initialised()) return Real(result, -1);
    const char* name = Text0(args, 0);
    if (!Api().BLoggedOn()) {
        g_MainConsole.Output("File share failed: must be logged on\n");
        return Real(result, 0);
    }
    if (!Api().FileExists(name)) {
        g_MainConsole.Output("File share failed: \"%s\" does not exist, must write first\n", name);
        return Real(result, 0);
    }
    g_MainConsole.Output("Uploading %s to cloud...\n", name);
    AwaitCall<RemoteStorageFileShareResult_t>(
        kRemoteStorageFileShareResult, Api().FileShare(name),
        [](auto&, const RemoteStorageFileShareResult_t& m, bool ioFailure) {
            if (ioFailure) g_MainConsole.Output("File share failed : IO Failure\n");
            else if (m.m_eResult != 1) g_MainConsole.Output("File share failed with error: %d\n", m.m_eResult);
            else g_MainConsole.Output("File share success\n");
        });
    Real(result, 1);
}
BUILTIN(steam_publish_workshop_file) {
    ARGS(4);
    if (!Initialised()) return Real(result, -1);
    const char* file = Text0(args, 0);
    const char* preview = Text0(args, 1);
    if (g_publish.inProgress) {
        g_MainConsole.Output("Workshop publish already in progress...\n");
        return Real(result, 0);
    }
    // The main file is tested first and the preview only when one is named. With an existing file
    // and preview "", the result is null and the publish goes on.
    const char* missing = !Api().FileExists(file) ? file : (*preview && !Api().FileExists(preview)) ? preview : nullptr;
    if (missing) {
        g_MainConsole.Output("Write file \"%s\" to remote storage first\n", missing);
        return Real(result, 0);
    }
    if (!Api().BLoggedOn()) {
        g_MainConsole.Output("Workshop publish error - user must be logged on\n");
        return Real(result, 0);
    }
    g_MainConsole.Output("workshop publish - uploading to cloud...\n");
    // Set to the full count before the first share is sent, so that one answer cannot finish a
    // publish that has two shares.
    g_publish.pendingShares = *preview ? 2 : 1;
    g_publish.inProgress = true;
    // Clears what an earlier abandoned publish left behind; otherwise this one would be given up
    // even if its shares succeed.
    g_publish.shareFailed = false;
    g_publish.file = file;
    g_publish.preview = preview;
    g_publish.title = Text0(args, 2);
    g_publish.description = Text0(args, 3);
    AwaitCall<RemoteStorageFileShareResult_t>(kRemoteStorageFileShareResult, Api().FileShare(file), OnPublishShare);
    if (*preview)
        AwaitCall<RemoteStorageFileShareResult_t>(kRemoteStorageFileShareResult,
                                                  Api().FileShare(g_publish.preview.c_str()), OnPublishShare);
    Real(result, 1);
}

} // namespace

// Starts from an empty state, dropping any earlier publish, and makes the record that
// OnPublishShare later arms with the publish call.
void RemoteStorage_Init() {
    g_publish = PublishState{};
    g_publish.record =
        std::make_unique<CCallResult<RemoteStoragePublishFileResult_t>>(kRemoteStoragePublishFileResult, false);
}

// Destroys the record and forgets a publish under way. Store::Shutdown calls this before
// CallResults_DropAll and while the back end is still held.
void RemoteStorage_Shutdown() { g_publish = PublishState{}; }

// The counts match the ARGS of the builtins above. The order here is free, since RegisterBuiltins
// looks the entries up by name.
void AddCloudBuiltins(std::vector<StoreBuiltin>& out) {
#define ENTRY(name, n) out.push_back({#name, F_##name, n})
    ENTRY(steam_is_cloud_enabled_for_app, 0);
    ENTRY(steam_is_cloud_enabled_for_account, 0);
    ENTRY(steam_get_quota_total, 0);
    ENTRY(steam_get_quota_free, 0);
    ENTRY(steam_file_write, 3);
    ENTRY(steam_file_write_file, 2);
    ENTRY(steam_file_read, 1);
    ENTRY(steam_file_delete, 1);
    ENTRY(steam_file_exists, 1);
    ENTRY(steam_file_size, 1);
    ENTRY(steam_file_persisted, 1);
    ENTRY(steam_file_share, 1);
    ENTRY(steam_publish_workshop_file, 4);
#undef ENTRY
}

} // namespace Store
