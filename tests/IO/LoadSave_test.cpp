#include "Support/LoadSave.h"
#include "IO/LoadSaveFOpen.h"
#include "Support/Support_File.h"
#include "Platform/MemoryManager.h"
#include "os/OS_Files.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

using Sandbox = FileSandboxTest;

TEST_F(Sandbox, MappingOrder) {
    std::string outside = root + "/elsewhere/x.txt";
    SandboxAllowList_Add(eSandbox_Write, (root + "/chosen/save.png").c_str(), false);
    SandboxAllowList_Add(eSandbox_Read, (root + "/chosen/open.png").c_str(), false);
    SandboxAllowList_Add(eSandbox_Write, (root + "/tmpr").c_str(), true);
    struct { std::string name, bundle, save; } cases[] = {
        {"data.txt", program + "/data.txt", saveRoot + "data.txt"},
        {"sub\\dir\\f.txt", program + "/sub/dir/f.txt", saveRoot + "sub/dir/f.txt"},
        {"./a/../b.txt", program + "/b.txt", saveRoot + "b.txt"},
        {program + "/abs.txt", program + "/abs.txt", saveRoot + "abs.txt"},
        {saveRoot + "in/save.txt", saveRoot + "in/save.txt", saveRoot + "in/save.txt"},
        {outside, "", ""},
        {"../escape.txt", "", ""},
        {root + "/prog2/sibling.txt", "", ""},               // a sibling whose name extends the root's
        {root + "/chosen/save.png", "", root + "/chosen/save.png"},
        {root + "/chosen/open.png", root + "/chosen/open.png", ""},
        {root + "/chosen/SAVE.png", "", ""},                   // names keep their letter case
        {root + "/tmpr/deep/f.bin", "", root + "/tmpr/deep/f.bin"},
        {root + "/tmpranother/f.bin", "", ""},
        {"", "", ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(LoadSave_MapBundlePath(c.name.c_str()), c.bundle) << c.name;
        EXPECT_EQ(LoadSave_MapSavePath(c.name.c_str()), c.save) << c.name;
    }
    EXPECT_TRUE(HasLine("Error! not allowing save with filename '" + outside + "'\n"));
    // The bounded form refuses a name that does not fit rather than cutting it.
    char small[8] = "x";
    EXPECT_FALSE(LoadSave_MapSavePath(small, sizeof small, "long_name.txt"));
    EXPECT_STREQ(small, "");
    char big[1024];
    EXPECT_TRUE(LoadSave_MapSavePath(big, sizeof big, "a.txt"));
    EXPECT_EQ(big, saveRoot + "a.txt");
}

TEST_F(Sandbox, WorkingFolderApartFromProgramFolder) {
    std::string work2 = root + "/work";
    mkdir(work2.c_str(), 0755);
    ASSERT_EQ(chdir(work2.c_str()), 0);
    EXPECT_EQ(LoadSave_MapBundlePath("a.txt"), program + "/a.txt");
    EXPECT_EQ(LoadSave_MapSavePath("a.txt"), saveRoot + "a.txt");
    // A name in the program folder (the game's working directory) is still read in place, written redirected.
    EXPECT_EQ(LoadSave_MapBundlePath((program + "/g.dat").c_str()), program + "/g.dat");
    EXPECT_EQ(LoadSave_MapSavePath((program + "/g.dat").c_str()), saveRoot + "g.dat");
}

TEST_F(Sandbox, SaveAreaBelowTheCurrentFolderIsNotRedirectedTwice) {
    ASSERT_EQ(chdir(root.c_str()), 0); // like running from the home folder that holds the save area
    std::string inSave = saveRoot + "keep.txt";
    EXPECT_EQ(LoadSave_MapSavePath(inSave.c_str()), inSave);
    EXPECT_EQ(LoadSave_MapSavePath("rel.txt"), saveRoot + "rel.txt");
    ASSERT_TRUE(LoadSave_WriteSaveFile(inSave.c_str(), "k", 1));
    EXPECT_EQ(ReadFile(inSave), "k");
}

TEST_F(Sandbox, SaveRootFollowsXdgDataHomeOrHome) {
    EXPECT_EQ(saveRoot, dataHome + "/Cobblewick/");
    unsetenv("XDG_DATA_HOME");
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", (root + "/home").c_str(), 1);
    LoadSave_SetProjectName("Game");
    EXPECT_EQ(std::string(LoadSave_GetSaveRoot()), root + "/home/.local/share/Game/");
    EXPECT_EQ(LoadSave_DataHome(), root + "/home/.local/share");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(LoadSave_DataHome(), root + "/home/.local/share");
    setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(Sandbox, WholeFileWritesUseATemporaryNameAndReportFailure) {
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/er/f.txt", "one", 3));
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/er/f.txt", "two!", 4));
    EXPECT_EQ(ReadFile(saveRoot + "deep/er/f.txt"), "two!");
    std::vector<Platform_Files::DirEntry> entries;
    ASSERT_TRUE(Platform_Files::ListDirectory((saveRoot + "deep/er").c_str(), entries));
    ASSERT_EQ(entries.size(), 1u); // no temporary file left behind
    EXPECT_EQ(entries[0].name, "f.txt");
    EXPECT_EQ(entries[0].attributes, 32);

    WriteFile(saveRoot + "blocker", "file where a folder should be");
    EXPECT_FALSE(LoadSave_WriteSaveFile("blocker/f.txt", "x", 1));
    mkdir((saveRoot + "adir").c_str(), 0755);
    EXPECT_FALSE(LoadSave_WriteSaveFile("adir", "x", 1));
    EXPECT_FALSE(LoadSave_WriteSaveFile((root + "/outside.txt").c_str(), "x", 1));
    EXPECT_FALSE(FileExists(root + "/outside.txt"));
    // A read-only folder: the write fails and the old file is intact.
    WriteFile(saveRoot + "ro/f.txt", "old");
    chmod((saveRoot + "ro").c_str(), 0555);
    if (access((saveRoot + "ro").c_str(), W_OK) != 0) { // not running as root
        EXPECT_FALSE(LoadSave_WriteSaveFile("ro/f.txt", "new", 3));
        EXPECT_EQ(ReadFile(saveRoot + "ro/f.txt"), "old");
    }
    chmod((saveRoot + "ro").c_str(), 0755);
}

TEST_F(Sandbox, ExistenceReadAndDelete) {
    WriteFile(program + "/b.txt", "bundle");
    WriteFile(saveRoot + "s.txt", "save");
    size_t n = 0;
    EXPECT_TRUE(LoadSave_BundleFileExists("b.txt"));
    EXPECT_FALSE(LoadSave_SaveFileExists("b.txt"));
    EXPECT_TRUE(LoadSave_SaveFileExists("s.txt"));
    uint8_t* d = LoadSave_ReadBundleFile("b.txt", &n);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string((char*)d, n), "bundle");
    MEM_FREE(d);
    mkdir((program + "/folder").c_str(), 0755);
    EXPECT_FALSE(LoadSave_BundleFileExists("folder")); // folders are not files
    EXPECT_FALSE(LoadSave_DeleteSaveFile("b.txt"));
    EXPECT_TRUE(FileExists(program + "/b.txt"));
    EXPECT_TRUE(LoadSave_DeleteSaveFile("s.txt"));
    EXPECT_FALSE(FileExists(saveRoot + "s.txt"));
    WriteFile(saveRoot + "empty", "");
    d = LoadSave_ReadSaveFile("empty", &n);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(n, 0u);
    MEM_FREE(d);
}

// Without a save root (no folder for it could be found) nothing is written but names the user chose: a relative
// name, one in the program folder and any other absolute name are refused with the console line, not written
// wherever they point.
TEST_F(Sandbox, WithoutASaveRootOnlyChosenNamesAreWritten) {
    LoadSave_SetProjectName("");
    ASSERT_STREQ(LoadSave_GetSaveRoot(), "");
    std::string chosen = root + "/chosen/out.txt";
    SandboxAllowList_Add(eSandbox_Write, chosen.c_str(), false);
    for (std::string name : {std::string("rel.txt"), program + "/abs.txt", root + "/elsewhere/x.txt"}) {
        Lines().clear();
        EXPECT_EQ(LoadSave_MapSavePath(name.c_str()), "") << name;
        EXPECT_FALSE(LoadSave_WriteSaveFile(name.c_str(), "x", 1)) << name;
        EXPECT_TRUE(HasLine("Error! not allowing save with filename '" + LoadSave_FullName(name.c_str()) + "'\n"))
            << name;
    }
    EXPECT_FALSE(FileExists(program + "/rel.txt"));
    EXPECT_FALSE(FileExists(program + "/abs.txt"));
    EXPECT_EQ(LoadSave_MapSavePath(chosen.c_str()), chosen);
    ASSERT_TRUE(LoadSave_WriteSaveFile(chosen.c_str(), "kept", 4));
    EXPECT_EQ(ReadFile(chosen), "kept");
    // Reading from the program folder goes on as before.
    EXPECT_EQ(LoadSave_MapBundlePath("data.txt"), program + "/data.txt");
}

TEST_F(Sandbox, InMemoryFiles) {
    WriteFile(program + "/bom.txt", "\xEF\xBB\xBFhi");
    LoadSaveFile* t = LoadSave_fopen("bom.txt", "rt");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(LoadSave_ftell(t), 3);
    LoadSave_fclose(t);
    LoadSaveFile* b = LoadSave_fopen("bom.txt", "rb");
    EXPECT_EQ(LoadSave_ftell(b), 0);
    LoadSave_fclose(b);
    EXPECT_EQ(LoadSave_fopen("missing.txt", "r"), nullptr);

    // Append keeps the old bytes (here from the program folder) and writes the whole file to the save area.
    WriteFile(program + "/log.txt", "old");
    LoadSaveFile* a = LoadSave_fopen("log.txt", "a+");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(LoadSave_fputs(a, "\na\nb\r\nc"), 9);
    EXPECT_TRUE(LoadSave_fclose(a));
    EXPECT_EQ(ReadFile(saveRoot + "log.txt"), "old\r\na\r\nb\r\nc");

    LoadSaveFile* r = LoadSave_fopenMemory("  -1.5e2x\r\n", 11, true);
    double v = 0;
    EXPECT_EQ(LoadSave_freadreal(r, &v), 8);
    EXPECT_EQ(v, -150);
    EXPECT_EQ(LoadSave_fgetc(r), 'x');
    EXPECT_TRUE(LoadSave_feoln(r));
    LoadSave_fseek(r, 0, 2);
    EXPECT_TRUE(LoadSave_feof(r));
    EXPECT_EQ(LoadSave_fgetc(r), 0xFF);
    EXPECT_EQ(LoadSave_ftell(r), 12);
    LoadSave_fclose(r);

    LoadSaveFile* w = LoadSave_fopen((root + "/nowhere.txt").c_str(), "w");
    LoadSave_fputs(w, "x");
    EXPECT_FALSE(LoadSave_fclose(w)); // the refused write-back is reported
}

TEST_F(Sandbox, RecursiveDeleteNeverFollowsLinks) {
    std::string victim = root + "/victim";
    WriteFile(victim + "/precious.txt", "keep");
    std::string doomed = saveRoot + "doomed";
    WriteFile(doomed + "/sub/file.txt", "x");
    WriteFile(doomed + "/ro.txt", "x");
    chmod((doomed + "/ro.txt").c_str(), 0444);
    ASSERT_EQ(symlink(victim.c_str(), (doomed + "/link").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (doomed + "/sub/link2").c_str()), 0);
    EXPECT_TRUE(File_DeleteDirectory(doomed.c_str()));
    EXPECT_FALSE(FileExists(doomed));
    EXPECT_EQ(ReadFile(victim + "/precious.txt"), "keep");
    // A link given as the folder itself is not followed either.
    std::string link = saveRoot + "linkdir";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_FALSE(File_DeleteDirectory(link.c_str()));
    EXPECT_TRUE(FileExists(victim + "/precious.txt"));
}

// A folder inside the one deleted that may not be written (its entries could not be removed) is made writable
// first, as a read-only file is. Run as an ordinary user: one that may write anything would not show it.
TEST_F(Sandbox, RecursiveDeleteTakesReadOnlyFoldersToo) {
    std::string doomed = saveRoot + "guarded";
    WriteFile(doomed + "/locked/deeper/file.txt", "x");
    WriteFile(doomed + "/locked/file.txt", "x");
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0) {
        const struct passwd* nobody = getpwnam("nobody");
        if (!nobody) GTEST_SKIP() << "no ordinary user to run as";
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        // The way down to the save area is open to it; the save area and the tree are its own.
        for (std::string up = saveRoot; up.size() > root.size(); up = up.substr(0, up.find_last_of('/', up.size() - 2) + 1))
            ASSERT_EQ(chmod(up.c_str(), 0755), 0) << up;
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        for (const std::string& p : {saveRoot, doomed, doomed + "/locked", doomed + "/locked/deeper",
                                     doomed + "/locked/file.txt", doomed + "/locked/deeper/file.txt"})
            ASSERT_EQ(chown(p.c_str(), uid, gid), 0) << p;
    }
    ASSERT_EQ(chmod((doomed + "/locked/deeper").c_str(), 0555), 0);
    ASSERT_EQ(chmod((doomed + "/locked").c_str(), 0555), 0);
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(gid) != 0 || setuid(uid) != 0)) std::_Exit(2);
            const bool deleted = File_DeleteDirectory(doomed.c_str());
            std::_Exit(deleted && access(doomed.c_str(), F_OK) != 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Sandbox, PathTextAndFolderChains) {
    struct { const char* name; const char* dir; const char* file; const char* ext; } cases[] = {
        {"a\\b/c.txt", "a\\b", "c.txt", ".txt"}, {"c.txt", "", "c.txt", ".txt"}, {"/c", "", "c", ""},
        {"a.b\\c", "a.b", "c", ".b\\c"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(File_GetDirectory(c.name), c.dir) << c.name;
        EXPECT_EQ(File_GetName(c.name), c.file);
        EXPECT_EQ(File_GetExtension(c.name), c.ext);
    }
    std::string chain = root + "/x/y/z";
    EXPECT_TRUE(File_CreateDirectoryChain((chain + "\\").c_str()));
    EXPECT_TRUE(File_DirectoryExists(chain.c_str()));
    EXPECT_FALSE(File_CreateDirectoryChain("single"));
    EXPECT_EQ(File_SplitArguments("a \"b c\" d\\\"e  "), (std::vector<std::string>{"a", "b c", "d\"e"}));
}
