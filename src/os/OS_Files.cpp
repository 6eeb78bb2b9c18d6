/*
 * Looks at, lists, writes, renames and deletes files and folders through POSIX calls, reporting
 * failure by return value. A whole-file write goes to a temporary file in the target's folder, is
 * synced, and is then renamed over the target, so a reader finds the old content or the new, never
 * a part. The part-file calls spread the same steps over a longer recording. The calls ending in
 * Under take a root and a relative path: OpenParentUnder walks down to the parent folder without
 * following links below the root, and the work is then done relative to that folder's descriptor.
 */
#include "os/OS_Files.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform_Files {

// The result has no closing slash unless it is "/" itself. The buffer doubles while the path does
// not fit; another failure gives "/".
std::string CurrentDirectory() {
    std::vector<char> buf(PATH_MAX);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    std::string s(buf.data());
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string ExecutableDirectory() {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return CurrentDirectory() + "/";
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string s(buf.data(), (size_t)n);
    size_t slash = s.rfind('/');
    // Unlike CurrentDirectory, the result ends in a slash, ready for a file name: "/opt/app/run"
    // gives "/opt/app/".
    return slash == std::string::npos ? CurrentDirectory() + "/" : s.substr(0, slash + 1);
}

std::string TempDirectory() {
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string s = (t && *t) ? t : "/tmp";
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool IsRegularFile(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const char* path) {
    struct stat st;
    // lstat looks at the name itself, so a link that points nowhere exists here, while
    // IsRegularFile and IsDirectory follow it and say false.
    return path && *path && lstat(path, &st) == 0;
}

bool IsDevice(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

bool IsReadable(const char* path) { return path && *path && access(path, R_OK) == 0; }

// A folder passes too when it may be searched; callers that want a program must also ask
// IsRegularFile.
bool IsExecutable(const char* path) { return path && *path && access(path, X_OK) == 0; }

bool IsWritable(const char* path) { return path && *path && access(path, W_OK) == 0; }

bool IsSymbolicLink(const char* path) {
    struct stat st;
    return path && *path && lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// Adds up bits: 16 for a folder, 32 for a regular file, 1 when nobody has write permission, 2 for
// a name starting with a dot. A read-only regular file ".conf" gives 32 + 1 + 2 = 35.
static int AttributesOf(const char* name, const struct stat& st) {
    int a = 0;
    if (S_ISDIR(st.st_mode)) a |= 16;
    else if (S_ISREG(st.st_mode)) a |= 32;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) a |= 1;
    if (name && name[0] == '.') a |= 2;
    return a;
}

// The type and permissions are those of a link's target, but the dot is looked for in the link's
// own name. The answer is -1 when the path cannot be examined.
int Attributes(const char* path) {
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0) return -1;
    const char* base = std::strrchr(path, '/');
    return AttributesOf(base ? base + 1 : path, st);
}

bool CreateDirectory(const char* path) {
    if (!path || !*path) return false;
    if (mkdir(path, 0755) == 0) return true;
    // A folder that is already there counts as success; a file of that name does not. Missing
    // parents are not made.
    return errno == EEXIST && IsDirectory(path);
}

// Empties the folder but leaves the folder itself for the caller to remove. It works through
// descriptors, and O_NOFOLLOW refuses a link, so the deletion does not wander out of the tree. It
// stops at the first failure; what was deleted before that stays deleted.
static bool DeleteTreeAt(int parentFd, const char* name) {
    int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // A folder that may not be written keeps its entries: it is made writable first, as a read-only file would be.
    struct stat own;
    if (fstat(fd, &own) == 0 && !(own.st_mode & S_IWUSR)) (void)fchmod(fd, (own.st_mode & 07777) | S_IWUSR);
    // From here the stream owns fd and closedir closes it; only when fdopendir fails must fd be
    // closed by hand.
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (struct dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        struct stat st;
        // A link to a folder is seen as a link, so it is unlinked below and its target is left
        // alone.
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) { ok = false; break; }
        if (S_ISDIR(st.st_mode)) {
            if (!DeleteTreeAt(fd, e->d_name) || unlinkat(fd, e->d_name, AT_REMOVEDIR) != 0) { ok = false; break; }
        } else if (unlinkat(fd, e->d_name, 0) != 0) {
            ok = false;
            break;
        }
    }
    closedir(d);
    return ok;
}

bool DeleteTree(const char* path) {
    if (!path || !*path) return false;
    struct stat st;
    // lstat, so that a link is not taken for the folder behind it.
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (!DeleteTreeAt(AT_FDCWD, path)) return false;
    return rmdir(path) == 0;
}

bool DeleteFile(const char* path) {
    struct stat st;
    // Removes a link itself, not its target, and so also one that points nowhere.
    if (!path || !*path || lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(path) == 0;
}

bool Rename(const char* from, const char* to) {
    if (!from || !to || !*from || !*to) return false;
    // Never replaces: an existing destination makes the rename fail.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // Only these two errors mean the flag is unsupported; others, such as an existing destination,
    // are final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name too.
    if (link(from, to) != 0) return false;
    // Until this succeeds the file has both names. Folders cannot be hard-linked, so on such a
    // file system renaming one fails at the link above.
    return unlink(from) == 0;
}

// Temporary files of earlier writes of path that never reached their rename (the program was ended during the
// write): "<name>.tmp" and six characters, untouched for kStaleSeconds.
static void RemoveStaleTemporariesAt(int folder, const std::string& leaf) {
    constexpr time_t kStaleSeconds = 600;
    std::string prefix = leaf + ".tmp";
    // closedir closes the descriptor it was given, so the stream gets a copy and the caller keeps
    // its own.
    int copy = dup(folder);
    DIR* d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!d) {
        if (copy >= 0) close(copy);
        return;
    }
    // The copy shares its read position with the caller's descriptor, so an earlier listing could
    // have left it at the end.
    rewinddir(d);
    int fd = dirfd(d);
    time_t now = time(nullptr);
    while (struct dirent* e = readdir(d)) {
        size_t n = std::strlen(e->d_name);
        // For "a.ini" the prefix is "a.ini.tmp", so only names of 9 + 6 = 15 characters match.
        // Both writers make six-character endings; a change there must be made here too.
        if (n != prefix.size() + 6 || std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // The age test spares a temporary file that another write may still be filling.
        if (now - st.st_mtime >= kStaleSeconds) unlinkat(fd, e->d_name, 0);
    }
    closedir(d);
}

static void RemoveStaleTemporaries(const std::string& path) {
    size_t slash = path.rfind('/');
    // "a.ini" lies in ".", "/a.ini" in "/", and "x/a.ini" in "x".
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    RemoveStaleTemporariesAt(fd, slash == std::string::npos ? path : path.substr(slash + 1));
    close(fd);
}

// Makes a rename in the folder of path durable.
static bool SyncFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Syncing a file does not cover its name, which is an entry of the folder; hence the folder's
    // own fsync.
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Writes all of data to fd, going on after interrupted writes; false when a write fails.
static bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part: if 4096 of 10000 bytes go out, the next round starts there
        // with 5904 left.
        p += n;
        left -= (size_t)n;
    }
    return true;
}

// The name a write to path lands on: where a link at path points (the link itself stays as its owner made it).
// False for a link that points nowhere.
static bool WriteTarget(const char* path, std::string* target) {
    struct stat link;
    // A path that does not exist yet fails here and is used as it stands.
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = realpath(path, nullptr);
        if (!real) return false;
        *target = real;
        std::free(real);
        return true;
    }
    *target = path;
    return true;
}

// The permissions a file written at path gets: those of the file it replaces, else the usual ones.
static mode_t ModeFor(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0) return st.st_mode & 07777;
    // The mask can only be read by setting it, so it is put straight back. With a mask of 022 a
    // new file gets 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool WriteFileAtomic(const char* path, const void* data, size_t size) {
    if (!path || !*path || (size && !data)) return false;
    // A name that is a link is written where the link points. A link that points nowhere is a failure, not a
    // file made in its place.
    std::string target;
    if (!WriteTarget(path, &target)) return false;
    // From here path means the resolved target, so the temporary file, the permissions and the
    // folder sync all belong to the place really written.
    path = target.c_str();
    if (IsDirectory(path)) return false;
    RemoveStaleTemporaries(path);
    // Made beside the target because a rename cannot cross file systems.
    std::string tmpl = std::string(path) + ".tmpXXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, size);
    // mkstemp creates the file for its owner alone, so the permissions are set before the rename
    // shows it under the real name.
    if (ok && fchmod(fd, ModeFor(path)) != 0) ok = false;
    // The bytes reach the disk before the name does, and the name before the call reports success.
    if (ok && fsync(fd) != 0) ok = false;
    // Closing can report a write error that was held back until now.
    if (close(fd) != 0) ok = false;
    if (ok && std::rename(tmpl.c_str(), path) != 0) ok = false;
    if (!ok) unlink(tmpl.c_str());
    // A failure here returns false although the new content is already in place: only its survival
    // of a crash is in doubt.
    if (ok && !SyncFolderOf(path)) ok = false;
    return ok;
}

// Opens a stream on a new file beside the target, which stays untouched until CommitPartFile
// renames over it. On failure out is left empty.
bool OpenPartFile(const char* path, PartFile* out) {
    *out = PartFile{};
    if (!path || !*path) return false;
    std::string target;
    if (!WriteTarget(path, &target) || IsDirectory(target.c_str())) return false;
    // The ".part" ending keeps these files out of the clearing of stale temporaries, which looks
    // for ".tmp".
    std::string tmpl = target + ".partXXXXXX";
    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Once fdopen succeeds the stream owns fd; before that both the descriptor and the file must
    // be cleaned up here.
    std::FILE* f = fchmod(fd, ModeFor(target.c_str())) == 0 ? fdopen(fd, "w+b") : nullptr;
    if (!f) {
        close(fd);
        unlink(tmpl.c_str());
        return false;
    }
    out->file = f;
    out->temp = tmpl;
    out->target = target;
    return true;
}

// Closes the stream whatever happens and empties part, so a second call returns false. When the
// commit fails after that, the recording stays on disk under its temporary name.
bool CommitPartFile(PartFile* part) {
    if (!part->file) return false;
    // A write that failed earlier (a full disk, a size limit) leaves its mark on the stream: the part file is cut
    // short and must not replace the target.
    bool ok = !std::ferror(part->file) && std::fflush(part->file) == 0 && fsync(fileno(part->file)) == 0;
    if (std::fclose(part->file) != 0) ok = false;
    if (ok && std::rename(part->temp.c_str(), part->target.c_str()) != 0) ok = false;
    if (ok) SyncFolderOf(part->target); // the recording is in place; a folder sync that fails loses nothing more
    *part = PartFile{};
    return ok;
}

// Gives up without renaming: the target is unchanged and the temporary file stays. An already
// empty part is accepted.
void ClosePartFile(PartFile* part) {
    if (part->file) std::fclose(part->file);
    *part = PartFile{};
}

// ---- inside a root, never following links ----

int OpenParentUnder(const char* root, const char* relative, std::string* leaf, bool create) {
    // Returns a descriptor of the folder holding the last part, which the caller must close, and
    // puts that part in leaf without checking that it exists. For "saves/one/a.ini" it opens root,
    // "saves" and "one", and leaf is "a.ini".
    if (!root || !*root || !relative) return -1;
    std::vector<std::string> parts;
    std::string rel = relative;
    for (size_t i = 0; i <= rel.size();) {
        size_t j = rel.find('/', i);
        if (j == std::string::npos) j = rel.size();
        std::string part = rel.substr(i, j - i);
        // Refused anywhere in the path, even where it would stay below the root. Empty parts and
        // "." are dropped, so a leading slash does not leave the root either.
        if (part == "..") return -1;
        if (!part.empty() && part != ".") parts.push_back(part);
        i = j + 1;
    }
    // A path that names the root itself is refused, so the callers cannot delete or replace it.
    if (parts.empty()) return -1;
    int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t k = 0; fd >= 0 && k + 1 < parts.size(); ++k) {
        // The result is ignored: the folder may already exist, and the openat below decides
        // whether a real folder is there.
        if (create) mkdirat(fd, parts[k].c_str(), 0755);
        // Opening one part at a time matters: O_NOFOLLOW guards only the last part of a path, so a
        // longer path could pass through a link.
        int next = openat(fd, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    if (fd >= 0 && leaf) *leaf = parts.back();
    return fd;
}

// Same steps as WriteFileAtomic, but relative to the open folder, and a link at the target is
// refused instead of followed. Missing folders on the way are made and stay even when the write
// fails.
bool WriteFileAtomicUnder(const char* root, const char* relative, const void* data, size_t size) {
    std::string leaf;
    int dir = OpenParentUnder(root, relative, &leaf, true);
    if (dir < 0) return false;
    struct stat st;
    bool exists = fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Never written through: a link or a folder in the way is a failure.
    if (exists && !S_ISREG(st.st_mode)) {
        close(dir);
        return false;
    }
    RemoveStaleTemporariesAt(dir, leaf);
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        // mkstemp takes a path, not a folder descriptor, so the name is made here. The mask keeps
        // 24 bits, which print as exactly six hex digits, the length the stale clearing expects.
        std::snprintf(suffix, sizeof suffix, ".tmp%06x", (unsigned)((getpid() * 7919u + (unsigned)time(nullptr) * 31u +
                                                                    (unsigned)attempt * 104729u) & 0xFFFFFF));
        tmp = leaf + suffix;
        fd = openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is worth another attempt, which shifts the number; O_EXCL
        // makes sure an existing file is never opened.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        close(dir);
        return false;
    }
    bool ok = WriteAll(fd, data, size);
    mode_t mode;
    if (exists) mode = st.st_mode & 07777;
    else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (ok && fchmod(fd, mode) != 0) ok = false;
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && renameat(dir, tmp.c_str(), dir, leaf.c_str()) != 0) ok = false;
    if (!ok) unlinkat(dir, tmp.c_str(), 0);
    if (ok && fsync(dir) != 0) ok = false;
    close(dir);
    return ok;
}

bool DeleteFileUnder(const char* root, const char* relative) {
    std::string leaf;
    int dir = OpenParentUnder(root, relative, &leaf, false);
    if (dir < 0) return false;
    struct stat st;
    // A link is removed as a link; a folder is refused.
    bool ok = fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
              unlinkat(dir, leaf.c_str(), 0) == 0;
    close(dir);
    return ok;
}

bool DeleteTreeUnder(const char* root, const char* relative) {
    std::string leaf;
    int dir = OpenParentUnder(root, relative, &leaf, false);
    if (dir < 0) return false;
    struct stat st;
    // DeleteTreeAt only empties the folder, so the unlinkat after it removes the folder itself.
    bool ok = fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
              DeleteTreeAt(dir, leaf.c_str()) && unlinkat(dir, leaf.c_str(), AT_REMOVEDIR) == 0;
    close(dir);
    return ok;
}

bool CreateDirectoryUnder(const char* root, const char* relative) {
    std::string leaf;
    int dir = OpenParentUnder(root, relative, &leaf, true);
    if (dir < 0) return false;
    mkdirat(dir, leaf.c_str(), 0755);
    struct stat st;
    // The check, not mkdirat, gives the answer: a folder that was already there is a success, a
    // file or a link of that name is not.
    bool ok = fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    close(dir);
    return ok;
}

bool RenameUnder(const char* root, const char* from, const char* to) {
    std::string a, b;
    int da = OpenParentUnder(root, from, &a, false);
    // Not reached when the source's parent is missing, so no destination folders are made for
    // nothing.
    int db = da < 0 ? -1 : OpenParentUnder(root, to, &b, true);
    // An existing destination fails. There is no hard-link fallback as in Rename, so a file system
    // without the flag fails too.
    bool ok = da >= 0 && db >= 0 && renameat2(da, a.c_str(), db, b.c_str(), RENAME_NOREPLACE) == 0;
    if (da >= 0) close(da);
    if (db >= 0) close(db);
    return ok;
}

// Adds to out without clearing it, in the order the system gives, which is not sorted.
bool ListDirectory(const char* path, std::vector<DirEntry>& out) {
    DIR* d = (path && *path) ? opendir(path) : nullptr;
    if (!d) return false;
    int fd = dirfd(d);
    while (struct dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        struct stat st;
        // Links are followed, so a link to a folder is listed as a folder.
        if (fstatat(fd, e->d_name, &st, 0) != 0) continue; // dangling link
        out.push_back({e->d_name, S_ISDIR(st.st_mode), AttributesOf(e->d_name, st)});
    }
    closedir(d);
    return true;
}

} // namespace Platform_Files
