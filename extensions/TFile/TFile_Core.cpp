#include "TFile_Core.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string Normal(const char* name) {
    std::string n = name ? name : "";
    for (char& c : n)
        if (c == '\\') c = '/';
    return n;
}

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

bool Copy(const std::string& from, const std::string& to, const struct stat& src) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    std::string temp = to + ".tfcopy-XXXXXX";
    int out = mkostemp(&temp[0], O_CLOEXEC);
    if (out < 0) {
        close(in);
        return false;
    }
    // The copy is on the disk before it takes the target's name: a move deletes its original next, and a crash
    // between the two must not leave an empty file where the user's was.
    bool ok = CopyContents(in, out) && fchmod(out, src.st_mode & 07777) == 0 && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    close(in);
    if (ok && rename(temp.c_str(), to.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}
} // namespace

namespace TFile {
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
