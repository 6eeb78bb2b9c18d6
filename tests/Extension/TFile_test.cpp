// The TFile library built beside the program, called the way the editor calls it (through the DLL layer, by the
// names its data gives), on real files; and the cross-file-system move, on a tmpfs when there is one and through
// the rename seam of its file operations in any case.
#include "Code/Code_Main.h"
#include "Extension/Extension_Main.h"
#include "Runner/Runner_Load.h"
#include "Support/Support_Library.h"
#include "TFile_Core.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void WriteAll(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class TFileLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        Extension_Install(); // tells the library layer where libraries come from
        m_savedGameDir = g_Load.gameDir;
        g_Load.gameDir = TFILE_FOLDER; // the program's folder, where TFile.so is built
        int one[1] = {1}, two[2] = {1, 1};
        m_exists = DLL_Define("TFile.dll", "TF_file_exists", 0, 1, one, false);
        m_dirExists = DLL_Define("TFile.dll", "TF_directory_exists", 0, 1, one, false);
        m_dirCreate = DLL_Define("TFile.dll", "TF_directory_create", 0, 1, one, false);
        m_copy = DLL_Define("TFile.dll", "TF_file_copy", 0, 2, two, false);
        m_move = DLL_Define("TFile.dll", "TF_file_move", 0, 2, two, false);
        ASSERT_GE(m_move, 0) << "TFile.so is built beside the program";
        m_root = fs::temp_directory_path() / ("kxl_tfile_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override {
        fs::remove_all(m_root);
        g_Load.gameDir = m_savedGameDir;
    }
    double Call(int id, const std::string& a, const std::string* b = nullptr) {
        QNValue args[2] = {QNValue_MakeUndefined(), QNValue_MakeUndefined()};
        QNValue_MakeString(&args[0], a.c_str());
        if (b) QNValue_MakeString(&args[1], b->c_str());
        QNValue result = QNValue_MakeUndefined();
        DLL_Call(id, b ? 2 : 1, args, &result);
        QNValue_Free(&args[0]);
        QNValue_Free(&args[1]);
        EXPECT_EQ(result.kind, (uint32_t)VALUE_REAL);
        return result.val;
    }
    double Call2(int id, const fs::path& a, const fs::path& b) {
        std::string second = b.string();
        return Call(id, a.string(), &second);
    }
    // The path with '\' for every separator, as the editor may write it.
    static std::string Backslashed(const fs::path& p) {
        std::string s = p.string();
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }
    int m_exists = -1, m_dirExists = -1, m_dirCreate = -1, m_copy = -1, m_move = -1;
    fs::path m_root;
    std::string m_savedGameDir;
};
} // namespace

TEST_F(TFileLibrary, ExistenceOfFilesAndFolders) {
    WriteAll(m_root / "a file.txt", "x");
    fs::create_directories(m_root / "folder");
    struct Case {
        std::string name;
        double file, folder;
    };
    const Case cases[] = {
        {(m_root / "a file.txt").string(), 1, 0},
        {Backslashed(m_root / "a file.txt"), 1, 0},
        {(m_root / "folder").string(), 0, 1},
        {Backslashed(m_root / "folder") + "\\", 0, 1},
        {(m_root / "missing").string(), 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call(m_exists, c.name), c.file);
        EXPECT_EQ(Call(m_dirExists, c.name), c.folder);
    }
    // The names scripts use are exported too.
    int one[1] = {1};
    int alias = DLL_Define("TFile.dll", "tf_file_exists", 0, 1, one, false);
    EXPECT_EQ(Call(alias, (m_root / "a file.txt").string()), 1);
}

TEST_F(TFileLibrary, FolderCreationMakesTheFoldersAbove) {
    EXPECT_EQ(Call(m_dirCreate, Backslashed(m_root / "a" / "b" / "ç")), 1);
    EXPECT_TRUE(fs::is_directory(m_root / "a" / "b" / "ç"));
    EXPECT_EQ(Call(m_dirCreate, (m_root / "a").string()), 1) << "an existing folder";
    WriteAll(m_root / "plain", "x");
    EXPECT_EQ(Call(m_dirCreate, (m_root / "plain" / "sub").string()), 0) << "a file stands in the way";
    EXPECT_EQ(Call(m_dirCreate, (m_root / "plain").string()), 0);
    EXPECT_EQ(Call(m_dirCreate, ""), 0);
}

TEST_F(TFileLibrary, CopyReplacesTheTargetAndKeepsTheSource) {
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = (char)(i * 7);
    WriteAll(m_root / "src.bin", content);
    fs::permissions(m_root / "src.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    WriteAll(m_root / "dst.bin", "old contents");
    EXPECT_EQ(Call2(m_copy, m_root / "src.bin", m_root / "dst.bin"), 1);
    EXPECT_EQ(ReadAll(m_root / "dst.bin"), content);
    EXPECT_EQ(ReadAll(m_root / "src.bin"), content);
    EXPECT_EQ(fs::status(m_root / "dst.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    EXPECT_EQ(Listing(m_root), (std::vector<std::string>{"dst.bin", "src.bin"})) << "no temporary file is left";

    // Onto itself (even spelt differently) the file stays as it is.
    std::string self = Backslashed(m_root / "." / "src.bin");
    EXPECT_EQ(Call(m_copy, (m_root / "src.bin").string(), &self), 1);
    EXPECT_EQ(ReadAll(m_root / "src.bin"), content);

    fs::create_directories(m_root / "folder");
    struct Refused {
        fs::path from, to;
    };
    const Refused refused[] = {
        {m_root / "missing", m_root / "x"},
        {m_root / "folder", m_root / "x"},              // folders are not copied as files
        {m_root / "src.bin", m_root / "folder"},        // a folder is not replaced by a file
        {m_root / "src.bin", m_root / "none" / "x"},    // the target folder does not exist
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.from.string() + " -> " + r.to.string());
        EXPECT_EQ(Call2(m_copy, r.from, r.to), 0);
    }
    EXPECT_EQ(Listing(m_root), (std::vector<std::string>{"dst.bin", "folder", "src.bin"}));
}

TEST_F(TFileLibrary, MoveWithinAFileSystemAndOntoItself) {
    WriteAll(m_root / "one.txt", "one");
    WriteAll(m_root / "two.txt", "two");
    EXPECT_EQ(Call2(m_move, m_root / "one.txt", m_root / "two.txt"), 1);
    EXPECT_FALSE(fs::exists(m_root / "one.txt"));
    EXPECT_EQ(ReadAll(m_root / "two.txt"), "one");
    std::string self = Backslashed(m_root / "two.txt");
    EXPECT_EQ(Call(m_move, (m_root / "two.txt").string(), &self), 1);
    EXPECT_EQ(ReadAll(m_root / "two.txt"), "one") << "moved onto itself, the file stays in place";
    fs::create_hard_link(m_root / "two.txt", m_root / "link.txt");
    EXPECT_EQ(Call2(m_move, m_root / "two.txt", m_root / "link.txt"), 1);
    EXPECT_EQ(ReadAll(m_root / "link.txt"), "one");
    EXPECT_EQ(Call2(m_move, m_root / "missing", m_root / "x"), 0);
}

TEST_F(TFileLibrary, MoveAcrossFileSystemsCopiesThenDeletes) {
    fs::path shm = "/dev/shm";
    struct stat a, b;
    if (stat(m_root.c_str(), &a) != 0 || stat(shm.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system (a tmpfs at /dev/shm) to move to; the seam test covers it";
    fs::path target = shm / ("kxl_tfile_" + std::to_string(getpid()) + ".txt");
    WriteAll(m_root / "far.txt", "across");
    EXPECT_EQ(Call2(m_move, m_root / "far.txt", target), 1);
    EXPECT_FALSE(fs::exists(m_root / "far.txt"));
    EXPECT_EQ(ReadAll(target), "across");
    EXPECT_EQ(Call2(m_move, target, m_root / "back.txt"), 1);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(ReadAll(m_root / "back.txt"), "across");
}

TEST(TFileMove, RenameRefusedAcrossFileSystemsFallsBackToCopyAndDelete) {
    fs::path root = fs::temp_directory_path() / ("kxl_tfile_seam_" + std::to_string(getpid()));
    fs::create_directories(root);
    WriteAll(root / "a.txt", "payload");
    auto crossDevice = [](const char*, const char*) {
        errno = EXDEV;
        return -1;
    };
    EXPECT_TRUE(TFile::FileMove((root / "a.txt").c_str(), (root / "b.txt").c_str(), crossDevice));
    EXPECT_FALSE(fs::exists(root / "a.txt"));
    EXPECT_EQ(ReadAll(root / "b.txt"), "payload");
    // Any other refusal of the rename is a failed move that leaves the file where it was.
    auto denied = [](const char*, const char*) {
        errno = EACCES;
        return -1;
    };
    EXPECT_FALSE(TFile::FileMove((root / "b.txt").c_str(), (root / "c.txt").c_str(), denied));
    EXPECT_EQ(Listing(root), (std::vector<std::string>{"b.txt"}));
    fs::remove_all(root);
}
