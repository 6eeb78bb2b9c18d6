#include "TFile_Core.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TFile::Normal;

namespace {
bool Stat(const std::string& path, struct stat* st) { return !path.empty() && stat(path.c_str(), st) == 0; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}

bool CopyContents(int in, int out) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t r = read(in, buffer, sizeof buffer);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return true;
        if (!WriteAll(out, buffer, (size_t)r)) return false;
    }
}

// Source and target checks shared by copy and move: the source is a regular file and the target no folder.
// `same` tells whether the target already is the source.
bool Check(const std::string& from, const std::string& to, struct stat* src, bool* same) {
    *same = false;
    if (!Stat(from, src) || !S_ISREG(src->st_mode) || to.empty()) return false;
    struct stat dst;
    if (Stat(to, &dst)) {
        if (S_ISDIR(dst.st_mode)) return false;
        *same = SameFile(*src, dst);
    }
    return true;
}

bool Refuse(int error) {
    errno = error;
    return false;
}

// Writes `to` under a temporary name in its folder, synced and renamed into place: `fill` writes the contents.
// The file is on the disk before it takes the target's name: a move deletes its original next, and a crash
// between the two must not leave an empty file where the user's was.
bool WriteThroughTemporary(const std::string& to, mode_t mode, const std::function<bool(int)>& fill) {
    std::string temp = to + ".tfwrite-XXXXXX";
    int out = mkostemp(&temp[0], O_CLOEXEC);
    if (out < 0) return false;
    bool ok = fill(out) && fchmod(out, mode & 07777) == 0 && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    if (ok && rename(temp.c_str(), to.c_str()) == 0) return true;
    int error = errno;
    unlink(temp.c_str());
    return Refuse(error);
}

bool CopyFrom(int in, const std::string& to, mode_t mode) {
    return WriteThroughTemporary(to, mode, [in](int out) { return CopyContents(in, out); });
}

bool Copy(const std::string& from, const std::string& to, const struct stat& src) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    bool ok = CopyFrom(in, to, src.st_mode);
    close(in);
    return ok;
}
} // namespace

namespace TFile {
std::string Normal(const char* name) {
    std::string n = name ? name : "";
    for (char& c : n)
        if (c == '\\') c = '/';
    return n;
}

bool FileExists(const char* name) {
    struct stat st;
    return Stat(Normal(name), &st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(const char* name) {
    struct stat st;
    return Stat(Normal(name), &st) && S_ISDIR(st.st_mode);
}

bool DirectoryCreate(const char* name) {
    std::string path = Normal(name);
    if (path.empty()) return false;
    for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1))
        mkdir(path.substr(0, p).c_str(), 0777);
    mkdir(path.c_str(), 0777);
    return DirectoryExists(path.c_str());
}

bool FileCopy(const char* from, const char* to) {
    std::string a = Normal(from), b = Normal(to);
    struct stat src;
    bool same;
    if (!Check(a, b, &src, &same)) return false;
    if (same) return true;
    return Copy(a, b, src);
}

bool FileMove(const char* from, const char* to, TRename renameFile) {
    std::string a = Normal(from), b = Normal(to);
    struct stat src;
    bool same;
    if (!Check(a, b, &src, &same)) return false;
    if (same) return true;
    if ((renameFile ? renameFile : ::rename)(a.c_str(), b.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    // Another file system: copy, then delete the original; a copy whose original stays is taken back.
    if (!Copy(a, b, src)) return false;
    if (unlink(a.c_str()) == 0) return true;
    unlink(b.c_str());
    return false;
}
} // namespace TFile

// Folders, attributes, deletes and renames.
namespace {
const int kMaxDepth = 256; // folder levels a recursive delete or copy enters

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool Lstat(const std::string& path, struct stat* st) { return !path.empty() && lstat(path.c_str(), st) == 0; }

// Deletes `name` in the folder `parent`. A folder is opened without following a link, so a link (even one put in
// a folder's place meanwhile) is only ever unlinked.
bool DeleteTree(int parent, const char* name, int depth) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOTDIR && errno != ELOOP) return false;
        return unlinkat(parent, name, 0) == 0;
    }
    if (depth >= kMaxDepth) {
        close(fd);
        return Refuse(ELOOP);
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (struct dirent* e = readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        ok = DeleteTree(dirfd(dir), e->d_name, depth + 1) && ok;
    }
    closedir(dir);
    return ok && unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Copies the folder open as `from` into the folder `to` (made when missing): files through a temporary name,
// links as links, folders entered without following a link.
bool CopyTree(int from, const std::string& to, mode_t mode, int depth) {
    DIR* dir = fdopendir(from);
    if (!dir) {
        close(from);
        return false;
    }
    struct stat st;
    bool ok = depth < kMaxDepth || Refuse(ELOOP);
    if (ok && mkdir(to.c_str(), mode & 07777) != 0 && errno != EEXIST) ok = false;
    if (ok && (!Lstat(to, &st) || !S_ISDIR(st.st_mode))) ok = Refuse(ENOTDIR);
    if (!ok) {
        int error = errno;
        closedir(dir);
        return Refuse(error);
    }
    while (struct dirent* e = readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        std::string target = to + "/" + e->d_name;
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
        } else if (S_ISLNK(st.st_mode)) {
            std::string link(4096, '\0');
            ssize_t n = readlinkat(dirfd(dir), e->d_name, &link[0], link.size());
            unlink(target.c_str());
            bool made = n >= 0 && n < (ssize_t)link.size() &&
                        symlink(link.substr(0, (size_t)n).c_str(), target.c_str()) == 0;
            ok = made && ok;
        } else if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ok = sub >= 0 && CopyTree(sub, target, st.st_mode, depth + 1) && ok;
        } else if (S_ISREG(st.st_mode)) {
            int in = openat(dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            ok = in >= 0 && CopyFrom(in, target, st.st_mode) && ok;
            if (in >= 0) close(in);
        } // devices, pipes and sockets are not copied
    }
    closedir(dir);
    return ok;
}

// True when `inner` is `outer` or lies inside it (both existing).
bool Inside(const std::string& inner, const std::string& outer) {
    char* a = realpath(inner.c_str(), nullptr);
    char* b = realpath(outer.c_str(), nullptr);
    bool inside = false;
    if (a && b) {
        std::string i = a, o = b;
        inside = i == o || (i.size() > o.size() && i.compare(0, o.size(), o) == 0 && (o == "/" || i[o.size()] == '/'));
    }
    free(a);
    free(b);
    return inside;
}

// Renames to a name not taken yet.
bool RenameNew(const std::string& from, const std::string& to) {
    struct stat st;
    if (to.empty()) return Refuse(ENOENT);
    if (Lstat(to, &st)) return Refuse(EEXIST);
    return rename(from.c_str(), to.c_str()) == 0;
}
} // namespace

namespace TFile {
bool WriteWholeFile(const std::string& path, const std::string& contents) {
    struct stat st;
    mode_t mode = Stat(path, &st) ? (st.st_mode & 07777) : 0644;
    return WriteThroughTemporary(path, mode, [&](int out) { return WriteAll(out, contents.data(), contents.size()); });
}

int FileGetAttributes(const char* name) {
    std::string path = WithoutTrailingSlashes(Normal(name));
    struct stat st;
    if (!Stat(path, &st)) return -1;
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    int attributes = 0;
    if (!(st.st_mode & S_IWUSR)) attributes |= ATTR_READONLY;
    if (base.size() > 1 && base[0] == '.' && base != "..") attributes |= ATTR_HIDDEN;
    if (S_ISDIR(st.st_mode)) attributes |= ATTR_DIRECTORY;
    if (S_ISREG(st.st_mode)) attributes |= ATTR_ARCHIVE;
    return attributes;
}

bool FileSetAttributes(const char* name, int attributes) {
    std::string path = Normal(name);
    struct stat st;
    if (!Stat(path, &st)) return false;
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & ATTR_READONLY) ? (mode & ~(mode_t)0222) : (mode | S_IWUSR);
    return chmod(path.c_str(), mode) == 0;
}

double FileGetSize(const char* name) {
    struct stat st;
    if (!Stat(Normal(name), &st)) return -1;
    if (!S_ISREG(st.st_mode)) return Refuse(EISDIR), -1;
    return (double)st.st_size;
}

bool FileDelete(const char* name) {
    std::string path = Normal(name);
    struct stat st;
    if (!Lstat(path, &st)) return false;
    if (S_ISDIR(st.st_mode)) return Refuse(EISDIR);
    return unlink(path.c_str()) == 0;
}

bool FileRename(const char* from, const char* to) {
    std::string a = Normal(from);
    struct stat st;
    if (!Lstat(a, &st)) return false;
    if (S_ISDIR(st.st_mode)) return Refuse(EISDIR);
    return RenameNew(a, Normal(to));
}

bool DirectoryRename(const char* from, const char* to) {
    std::string a = WithoutTrailingSlashes(Normal(from));
    struct stat st;
    if (!Lstat(a, &st)) return false;
    if (!S_ISDIR(st.st_mode)) return Refuse(ENOTDIR);
    return RenameNew(a, WithoutTrailingSlashes(Normal(to)));
}

bool DirectoryDelete(const char* name) {
    std::string path = WithoutTrailingSlashes(Normal(name));
    struct stat st;
    if (!Lstat(path, &st)) return false;
    if (S_ISLNK(st.st_mode)) return unlink(path.c_str()) == 0; // the link goes, what it points to stays
    if (!S_ISDIR(st.st_mode)) return Refuse(ENOTDIR);
    if (path == "/") return Refuse(EPERM);
    return DeleteTree(AT_FDCWD, path.c_str(), 0);
}

bool DirectoryCopy(const char* from, const char* to) {
    std::string a = WithoutTrailingSlashes(Normal(from)), b = WithoutTrailingSlashes(Normal(to));
    struct stat st;
    if (!Stat(a, &st)) return false;
    if (!S_ISDIR(st.st_mode) || b.empty()) return Refuse(ENOTDIR);
    struct stat existing;
    bool made = !Lstat(b, &existing);
    if (made && mkdir(b.c_str(), st.st_mode & 07777) != 0) return false;
    if (Inside(b, a)) { // the copy would copy itself without end
        if (made) rmdir(b.c_str());
        return Refuse(EINVAL);
    }
    int fd = open(a.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 && CopyTree(fd, b, st.st_mode, 0);
}

bool DirectoryMove(const char* from, const char* to, TRename renameFolder) {
    std::string a = WithoutTrailingSlashes(Normal(from)), b = WithoutTrailingSlashes(Normal(to));
    struct stat st;
    if (!Lstat(a, &st)) return false;
    if (!S_ISDIR(st.st_mode)) return Refuse(ENOTDIR);
    if (b.empty()) return Refuse(ENOENT);
    if (Lstat(b, &st)) return Refuse(EEXIST);
    if ((renameFolder ? renameFolder : ::rename)(a.c_str(), b.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    // Another file system: copy, then delete the original; a copy that fails part way is taken back.
    if (!DirectoryCopy(a.c_str(), b.c_str())) {
        int error = errno;
        DirectoryDelete(b.c_str());
        return Refuse(error);
    }
    return DirectoryDelete(a.c_str());
}

bool SetWorkingDirectory(const char* name) {
    std::string path = Normal(name);
    return !path.empty() && chdir(path.c_str()) == 0;
}

std::string GetWorkingDirectory() {
    char* cwd = getcwd(nullptr, 0);
    std::string s = cwd ? cwd : "";
    free(cwd);
    return s;
}
} // namespace TFile
