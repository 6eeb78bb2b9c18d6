// The TFile library built beside the program, called the way the editor calls it (through the DLL layer, by the
// names its data gives), on real files; and the cross-file-system move, on a tmpfs when there is one and through
// the rename seam of its file operations in any case. Then every function the editor's data gives for the library.
#include "Code/Code_Main.h"
#include "Extension/Extension_Main.h"
#include "Runner/Runner_Load.h"
#include "Support/Support_Library.h"
#include "TFile_Core.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <variant>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Runs the file library on real files in a temporary folder and checks both the answers and what
// is left on disk. The first fixture defines five functions by hand and calls them through the DLL
// layer; the seam test calls the C++ functions directly with a replaced rename; the second fixture
// reads its definitions from the editor's data and calls them by script name. Both fixtures point
// the game folder at the library's folder before defining, and remove their files afterwards. The
// steps within a test build on one another, because files, open handles, the open ini file and the
// last error persist between calls.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Replaces the file's content; the temporary stream is flushed and closed at the end of the
// statement, so the file can be read right after. The folder must already exist.
void WriteAll(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Bare names of one folder, not of those below it. They are sorted because a directory iterator
// gives no fixed order; comparing the whole list also reveals files that should not be there.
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
        // Argument kinds, 1 for a text: one path for the first three functions, two for copy and
        // move.
        int one[1] = {1}, two[2] = {1, 1};
        m_exists = DLL_Define("TFile.dll", "TF_file_exists", 0, 1, one, false);
        m_dirExists = DLL_Define("TFile.dll", "TF_directory_exists", 0, 1, one, false);
        m_dirCreate = DLL_Define("TFile.dll", "TF_directory_create", 0, 1, one, false);
        m_copy = DLL_Define("TFile.dll", "TF_file_copy", 0, 2, two, false);
        m_move = DLL_Define("TFile.dll", "TF_file_move", 0, 2, two, false);
        ASSERT_GE(m_move, 0) << "TFile.so is built beside the program";
        m_root = fs::temp_directory_path() / ("kxl_tfile_" + std::to_string(getpid()));
        // A run that was cut short may have left a folder with the same process id; starting from
        // an empty one keeps the listings exact.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override {
        fs::remove_all(m_root);
        g_Load.gameDir = m_savedGameDir;
    }
    // Without b only one argument is passed; the second value stays undefined and is freed all the
    // same.
    double Call(int id, const std::string& a, const std::string* b = nullptr) {
        QNValue args[2] = {QNValue_MakeUndefined(), QNValue_MakeUndefined()};
        QNValue_MakeString(&args[0], a.c_str());
        if (b) QNValue_MakeString(&args[1], b->c_str());
        QNValue result = QNValue_MakeUndefined();
        DLL_Call(id, b ? 2 : 1, args, &result);
        QNValue_Free(&args[0]);
        QNValue_Free(&args[1]);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(result.kind, (uint32_t)VALUE_REAL);
        return result.val;
    }
    double Call2(int id, const fs::path& a, const fs::path& b) {
        // A named string, since Call takes a pointer to it and it has to live until the call is
        // over.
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
    // Each path goes to both functions: a file is not a folder, a folder is not a file, and a
    // missing or empty path is neither. A separator at the end of a folder's path is accepted.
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
    // The lower-case name is a separate export of the library and gets its own definition.
    int alias = DLL_Define("TFile.dll", "tf_file_exists", 0, 1, one, false);
    EXPECT_EQ(Call(alias, (m_root / "a file.txt").string()), 1);
}

TEST_F(TFileLibrary, FolderCreationMakesTheFoldersAbove) {
    // None of a, b and ç exists yet, so a single call has to make all three.
    EXPECT_EQ(Call(m_dirCreate, Backslashed(m_root / "a" / "b" / "ç")), 1);
    EXPECT_TRUE(fs::is_directory(m_root / "a" / "b" / "ç"));
    EXPECT_EQ(Call(m_dirCreate, (m_root / "a").string()), 1) << "an existing folder";
    WriteAll(m_root / "plain", "x");
    EXPECT_EQ(Call(m_dirCreate, (m_root / "plain" / "sub").string()), 0) << "a file stands in the way";
    // An existing folder counts as success, but an existing file under the wanted name does not.
    EXPECT_EQ(Call(m_dirCreate, (m_root / "plain").string()), 0);
    EXPECT_EQ(Call(m_dirCreate, ""), 0);
}

TEST_F(TFileLibrary, CopyReplacesTheTargetAndKeepsTheSource) {
    std::string content(200000, '\0');
    // Multiplying by 7 runs through all 256 byte values, zero and line ends included: index 37
    // gives 259, stored as 3. A copy that stopped at a zero byte or converted line ends would
    // differ.
    for (size_t i = 0; i < content.size(); ++i) content[i] = (char)(i * 7);
    WriteAll(m_root / "src.bin", content);
    // Sets the execute bit, which a newly written file normally lacks, so the check below shows
    // that the copy takes over the source's permissions.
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
    // Opening the target for writing would empty the source here, so the library has to recognise
    // that both paths name one file.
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
    // The refused copies left nothing behind: no x, no folder none and no temporary file.
    EXPECT_EQ(Listing(m_root), (std::vector<std::string>{"dst.bin", "folder", "src.bin"}));
}

TEST_F(TFileLibrary, MoveWithinAFileSystemAndOntoItself) {
    WriteAll(m_root / "one.txt", "one");
    WriteAll(m_root / "two.txt", "two");
    // A move replaces an existing target, unlike the rename functions tested further down.
    EXPECT_EQ(Call2(m_move, m_root / "one.txt", m_root / "two.txt"), 1);
    EXPECT_FALSE(fs::exists(m_root / "one.txt"));
    EXPECT_EQ(ReadAll(m_root / "two.txt"), "one");
    std::string self = Backslashed(m_root / "two.txt");
    EXPECT_EQ(Call(m_move, (m_root / "two.txt").string(), &self), 1);
    EXPECT_EQ(ReadAll(m_root / "two.txt"), "one") << "moved onto itself, the file stays in place";
    // Two names for one file: rename() then does nothing and reports success, so the content has
    // to be there whichever way the library handles it.
    fs::create_hard_link(m_root / "two.txt", m_root / "link.txt");
    EXPECT_EQ(Call2(m_move, m_root / "two.txt", m_root / "link.txt"), 1);
    EXPECT_EQ(ReadAll(m_root / "link.txt"), "one");
    EXPECT_EQ(Call2(m_move, m_root / "missing", m_root / "x"), 0);
}

TEST_F(TFileLibrary, MoveAcrossFileSystemsCopiesThenDeletes) {
    fs::path shm = "/dev/shm";
    struct stat a, b;
    // Equal device numbers mean one file system, where a plain rename would succeed and the copy
    // would not be tried.
    if (stat(m_root.c_str(), &a) != 0 || stat(shm.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system (a tmpfs at /dev/shm) to move to; the seam test covers it";
    // The folder is shared by the whole machine, so the process id keeps runs apart.
    fs::path target = shm / ("kxl_tfile_" + std::to_string(getpid()) + ".txt");
    WriteAll(m_root / "far.txt", "across");
    EXPECT_EQ(Call2(m_move, m_root / "far.txt", target), 1);
    EXPECT_FALSE(fs::exists(m_root / "far.txt"));
    EXPECT_EQ(ReadAll(target), "across");
    // The way back crosses the file systems too, and it also removes the file from the shared
    // folder.
    EXPECT_EQ(Call2(m_move, target, m_root / "back.txt"), 1);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(ReadAll(m_root / "back.txt"), "across");
}

TEST(TFileMove, RenameRefusedAcrossFileSystemsFallsBackToCopyAndDelete) {
    fs::path root = fs::temp_directory_path() / ("kxl_tfile_seam_" + std::to_string(getpid()));
    fs::create_directories(root);
    WriteAll(root / "a.txt", "payload");
    // Stands in for rename and fails as the real one does between two file systems: -1 with errno
    // set to EXDEV, the one error that leads to the copy.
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
    // Neither a c.txt nor a partial copy may appear, since a refusal such as EACCES must not start
    // the copy.
    EXPECT_EQ(Listing(root), (std::vector<std::string>{"b.txt"}));

    // A folder too: its tree is copied (a link as a link), then the original deleted.
    fs::create_directories(root / "tree" / "sub");
    WriteAll(root / "tree" / "sub" / "f.txt", "inside");
    // The link holds the full path of the original sub folder, so it points to nothing once tree
    // has been deleted.
    fs::create_directory_symlink(root / "tree" / "sub", root / "tree" / "link");
    EXPECT_TRUE(TFile::DirectoryMove((root / "tree").c_str(), (root / "moved").c_str(), crossDevice));
    EXPECT_FALSE(fs::exists(root / "tree"));
    EXPECT_EQ(ReadAll(root / "moved" / "sub" / "f.txt"), "inside");
    // is_symlink looks at the link itself, so it holds although the link's target is gone; a copy
    // that followed the link would have made a folder here.
    EXPECT_TRUE(fs::is_symlink(root / "moved" / "link"));
    EXPECT_FALSE(TFile::DirectoryMove((root / "moved").c_str(), (root / "again").c_str(), denied));
    // The refused folder move left moved in place and made no again.
    EXPECT_EQ(Listing(root), (std::vector<std::string>{"b.txt", "moved"}));
    fs::remove_all(root);
}

// Every function the editor's data gives for the library, defined as start-up defines them (from the rows of
// game/data/game.txt: external name, argument and result types) and called through the DLL layer, on a small
// folder made and removed by each test.
namespace {
using TfValue = std::variant<double, std::string>;

// One function of the library: name is what scripts call, external is what the library exports,
// and kinds is in the form DLL_Define takes.
struct Row {
    std::string name, external;
    int id = 0;
    bool textResult = false;
    std::vector<int> kinds; // 1 text, 0 real
};

// The extension_function rows of the editor's data.
std::vector<Row> EditorRows() {
    // If the data cannot be opened there are no rows, and the test that expects 45 of them fails
    // first of all on their number.
    std::ifstream in(std::string(TESSARA_SOURCE_DIR) + "/game/data/game.txt");
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word, result, type;
        words >> word;
        // Lines of other sorts, and empty ones, for which word stays empty, are passed over.
        if (word != "extension_function") continue;
        Row r;
        // After the first word come name, id, external name and result type; whatever remains is
        // argument types. A rest of "tf_x 3 TF_x r s r" would give id 3, a real result and kinds
        // {1, 0}.
        words >> r.name >> r.id >> r.external >> result;
        r.textResult = result == "s";
        while (words >> type) r.kinds.push_back(type == "s" ? 1 : 0);
        rows.push_back(r);
    }
    return rows;
}

class TFileFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        Extension_Install();
        m_savedGameDir = g_Load.gameDir;
        g_Load.gameDir = TFILE_FOLDER;
        // Tests look functions up by script name, while the definition uses the external one. A
        // failed definition keeps its negative id here, which the test of the 45 functions checks.
        for (const Row& r : EditorRows()) {
            m_rows[r.name] = r;
            m_ids[r.name] = DLL_Define("TFile.dll", r.external.c_str(), 0, (int)r.kinds.size(), r.kinds.data(),
                                       r.textResult);
        }
        m_root = fs::temp_directory_path() / ("kxl_tfile_fn_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        // The working folder belongs to the whole process and one test changes it, so it is
        // remembered here.
        m_savedCwd = fs::current_path();
    }
    void TearDown() override {
        // Goes back first, because the process may still be working inside the folder that is
        // removed next.
        fs::current_path(m_savedCwd);
        fs::remove_all(m_root);
        g_Load.gameDir = m_savedGameDir;
    }
    // Calls a function by its script name; a text result is answered as text, a real one as its number.
    TfValue Call(const std::string& name, std::vector<TfValue> args = {}) {
        // Looking up an unknown name in m_ids below would add it with id 0, which may be another
        // function, so the missing name is reported here.
        EXPECT_TRUE(m_ids.count(name)) << name;
        std::vector<QNValue> values;
        for (const TfValue& a : args) {
            QNValue v = QNValue_MakeUndefined();
            if (const std::string* s = std::get_if<std::string>(&a)) QNValue_MakeString(&v, s->c_str());
            else v = QNValue_MakeReal(std::get<double>(a));
            // The vector takes a plain copy of v; only the copies are freed after the call, each
            // text once.
            values.push_back(v);
        }
        QNValue result = QNValue_MakeUndefined();
        EXPECT_TRUE(DLL_Call(m_ids[name], (int)values.size(), values.data(), &result)) << name;
        for (QNValue& v : values) QNValue_Free(&v);
        TfValue answer;
        // The text is copied into the answer before the result that holds it is freed.
        if ((result.kind & KIND_MASK) == VALUE_STRING) answer = std::string(QNValue_GetCString(&result));
        else answer = result.val;
        QNValue_Free(&result);
        // The answer's type must be the one the data declares. A call that was not made gives a
        // real 0, so this catches it for functions that return text.
        EXPECT_EQ(std::holds_alternative<std::string>(answer), m_rows[name].textResult) << name;
        return answer;
    }
    double Real(const std::string& name, std::vector<TfValue> args = {}) {
        TfValue a = Call(name, std::move(args));
        // NAN equals nothing, so a text answer where a number is expected fails any EXPECT_EQ.
        return std::holds_alternative<double>(a) ? std::get<double>(a) : NAN;
    }
    std::string Text(const std::string& name, std::vector<TfValue> args = {}) {
        TfValue a = Call(name, std::move(args));
        // "<real>" is an answer the tests never expect, so a number in place of a text shows up as
        // a mismatch.
        return std::holds_alternative<std::string>(a) ? std::get<std::string>(a) : "<real>";
    }
    std::string P(const fs::path& relative) const { return (m_root / relative).string(); }

    std::map<std::string, Row> m_rows;
    std::map<std::string, int> m_ids;
    fs::path m_root, m_savedCwd;
    std::string m_savedGameDir;
};

// Texts are quoted and numbers are not, so the text "5" and the number 5 never compare equal.
std::string Show(const TfValue& a) {
    if (const std::string* s = std::get_if<std::string>(&a)) return "\"" + *s + "\"";
    std::ostringstream o;
    o << std::get<double>(a);
    return o.str();
}
} // namespace

TEST_F(TFileFunctions, TheDataGivesAll45AndTheLibraryExportsThem) {
    std::vector<Row> rows = EditorRows();
    // Fatal, because the checks on the ids at the end read the first and last of the set and mean
    // nothing for a shorter table.
    ASSERT_EQ(rows.size(), 45u);
    std::set<int> ids;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ids.insert(r.id);
        EXPECT_GE(m_ids[r.name], 0) << r.external << " is exported";
        std::string expected = r.name;
        // The external name is the script name with its first three letters in capitals:
        // tf_file_copy becomes TF_file_copy. The function with id 1 is the exception handled on
        // the next line.
        expected.replace(0, 3, "TF_");
        if (r.id == 1) expected = "TF_get_status";
        EXPECT_EQ(r.external, expected);
        // The script names are exported too.
        EXPECT_GE(DLL_Define("TFile.dll", r.name.c_str(), 0, (int)r.kinds.size(), r.kinds.data(), r.textResult), 0);
    }
    // 45 different ids with 1 as the lowest and 45 as the highest can only be 1 to 45 without a
    // gap.
    EXPECT_EQ(ids.size(), 45u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 45);
}

// Names, folders, searches and ini files, step by step on one folder.
TEST_F(TFileFunctions, NamesFoldersSearchesAndIniFiles) {
    WriteAll(m_root / "a.txt", "12345");
    // A name that begins with a dot counts as hidden: its attributes are expected to be 34, 2 more
    // than the 32 of a.txt.
    WriteAll(m_root / ".hidden", "");
    fs::create_directories(m_root / "d" / "sub");
    WriteAll(m_root / "d" / "sub" / "x.png", "png");
    struct Step {
        std::string function;
        std::vector<TfValue> args;
        TfValue expected;
    };
    // One running sequence, so the order matters: a.txt becomes b.txt, d becomes e, and later rows
    // use the new names. Both rename functions refuse a taken name. A copy of e into its own sub
    // folder is refused and leaves no inner behind. A search that finds nothing leaves none open,
    // so closing it gives 0. Section and key names match in any case, and a text that is not a
    // number reads as the default. tf_get_error is "" once later calls have succeeded.
    const Step steps[] = {
        {"tf_file_get_size", {P("a.txt")}, 5.0},
        {"tf_file_get_size", {P("d")}, -1.0},
        {"tf_file_get_size", {P("missing")}, -1.0},
        {"tf_get_error", {}, std::string("file_get_size: No such file or directory")},
        {"tf_file_get_attributes", {P("a.txt")}, 32.0},
        {"tf_file_get_attributes", {P("d")}, 16.0},
        {"tf_file_get_attributes", {P(".hidden")}, 34.0},
        {"tf_file_get_attributes", {P("missing")}, -1.0},
        {"tf_file_set_attributes", {P("a.txt"), 33.0}, 1.0},
        {"tf_file_get_attributes", {P("a.txt")}, 33.0},
        {"tf_file_set_attributes", {P("a.txt"), 32.0}, 1.0},
        {"tf_file_get_attributes", {P("a.txt")}, 32.0},
        {"tf_get_error", {}, std::string()},
        // Renames never replace; a file is renamed by the file function, a folder by the folder one.
        {"tf_file_rename", {P("a.txt"), P("b.txt")}, 1.0},
        {"tf_file_rename", {P("b.txt"), P(".hidden")}, 0.0},
        {"tf_file_rename", {P("d"), P("e")}, 0.0},
        {"tf_directory_rename", {P("d"), P("e")}, 1.0},
        {"tf_directory_rename", {P("b.txt"), P("f")}, 0.0},
        {"tf_directory_rename", {P("e"), P("b.txt")}, 0.0},
        // Searches give bare names, * . * meaning every name.
        {"tf_file_find_first", {P("e/sub/*.png")}, std::string("x.png")},
        {"tf_file_find_next", {}, std::string()},
        {"tf_file_find_close", {}, 1.0},
        {"tf_file_find_close", {}, 0.0},
        {"tf_file_find_next", {}, std::string()},
        {"tf_file_find_first", {P("e/*.*")}, std::string("sub")},
        {"tf_file_find_first", {P("e/*.jpg")}, std::string()},
        {"tf_file_find_first", {P("nowhere/*")}, std::string()},
        {"tf_file_find_close", {}, 0.0},
        // Copy, move and delete of folders.
        {"tf_directory_copy", {P("e"), P("copy")}, 1.0},
        {"tf_file_exists", {P("copy/sub/x.png")}, 1.0},
        {"tf_directory_copy", {P("e"), P("e/sub/inner")}, 0.0},
        {"tf_directory_exists", {P("e/sub/inner")}, 0.0},
        {"tf_directory_copy", {P("b.txt"), P("g")}, 0.0},
        {"tf_directory_move", {P("copy"), P("moved")}, 1.0},
        {"tf_directory_exists", {P("copy")}, 0.0},
        {"tf_directory_move", {P("moved"), P("e")}, 0.0},
        {"tf_file_delete", {P("moved")}, 0.0},
        {"tf_directory_delete", {P("moved")}, 1.0},
        {"tf_directory_exists", {P("moved")}, 0.0},
        {"tf_directory_delete", {P("b.txt")}, 0.0},
        {"tf_file_delete", {P("b.txt")}, 1.0},
        {"tf_file_delete", {P("b.txt")}, 0.0},
        // Ini files: reads answer the default until a value is written; closing writes the file.
        {"tf_ini_read_string", {"s", "k", "none"}, std::string("none")},
        {"tf_ini_write_string", {"s", "k", "v"}, 0.0},
        {"tf_ini_open", {P("settings.ini")}, 1.0},
        {"tf_ini_read_real", {"Window", "Width", 7.0}, 7.0},
        {"tf_ini_write_real", {"Window", "Width", 640.0}, 1.0},
        {"tf_ini_write_real", {"Window", "Scale", 1.5}, 1.0},
        {"tf_ini_write_string", {"Paths", "Last", "C:\\art\\tiles.png"}, 1.0},
        {"tf_ini_write_string", {"Paths", "", "x"}, 0.0},
        {"tf_ini_read_real", {"window", "WIDTH", 7.0}, 640.0},
        {"tf_ini_read_string", {"Paths", "Last", ""}, std::string("C:\\art\\tiles.png")},
        {"tf_ini_read_real", {"Paths", "Last", 3.0}, 3.0},
        {"tf_ini_close", {}, 1.0},
        {"tf_ini_close", {}, 0.0},
        {"tf_ini_open", {P("settings.ini")}, 1.0},
        {"tf_ini_read_real", {"Window", "Scale", 0.0}, 1.5},
        {"tf_ini_close", {}, 1.0},
        {"tf_ini_open", {P("e")}, 0.0},
        // The working folder.
        {"tf_set_working_directory", {P("e")}, 1.0},
        {"tf_get_working_directory", {}, (fs::canonical(m_root) / "e").string()},
        {"tf_file_exists", {"sub/x.png"}, 1.0},
        {"tf_set_working_directory", {P("none")}, 0.0},
        {"tf_get_error", {}, std::string("set_working_directory: No such file or directory")},
    };
    for (const Step& s : steps) {
        // The trace shows the call with its arguments, since many rows share a function name.
        std::string trace = s.function + "(";
        for (const TfValue& a : s.args) trace += Show(a) + " ";
        SCOPED_TRACE(trace + ")");
        EXPECT_EQ(Show(Call(s.function, s.args)), Show(s.expected));
    }
    // Sections and keys keep the order and spelling of their first writing, 640.0 is written
    // without decimals, and the refused write with an empty key has left nothing.
    EXPECT_EQ(ReadAll(m_root / "settings.ini"), "[Window]\nWidth=640\nScale=1.5\n[Paths]\nLast=C:\\art\\tiles.png\n");
    // The steps ended with e as the working folder of the process.
    fs::current_path(m_savedCwd);
    for (const auto& e : fs::recursive_directory_iterator(m_root))
        EXPECT_EQ(e.path().filename().string().find(".tfwrite"), std::string::npos) << "no temporary file is left";
}

TEST_F(TFileFunctions, IniKeepsWhatItDoesNotChange) {
    // Windows line ends, a comment, spaces around "=" and an empty line: details a plain rewrite
    // of the values would lose.
    WriteAll(m_root / "keep.ini", "; made by hand\r\n[A]\r\nx = 1\r\n\r\n[B]\r\ny=2\r\n");
    EXPECT_EQ(Real("tf_ini_open", {P("keep.ini")}), 1);
    // The spaces around "=" do not belong to the value: "x = 1" reads as "1".
    EXPECT_EQ(Text("tf_ini_read_string", {"A", "x", ""}), "1");
    EXPECT_EQ(Real("tf_ini_close", {}), 1);
    // Closing after reads alone must not write, or the line ends would already have changed here.
    EXPECT_EQ(ReadAll(m_root / "keep.ini"), "; made by hand\r\n[A]\r\nx = 1\r\n\r\n[B]\r\ny=2\r\n") << "untouched";
    EXPECT_EQ(Real("tf_ini_open", {P("keep.ini")}), 1);
    EXPECT_EQ(Real("tf_ini_write_string", {"A", "z", "3"}), 1);
    // A line break inside a value would start a new line in the file, so it is stored as a space.
    EXPECT_EQ(Real("tf_ini_write_string", {"B", "y", "two\nlines"}), 1);
    EXPECT_EQ(Real("tf_ini_close", {}), 1);
    // The new key goes below the last key of its section, before the empty line, and y changes in
    // place. Writing turns the line ends into "\n", but the comment and the spacing of x stay.
    EXPECT_EQ(ReadAll(m_root / "keep.ini"), "; made by hand\n[A]\nx = 1\nz=3\n\n[B]\ny=two lines\n");
}

TEST_F(TFileFunctions, TextFilesByHandle) {
    double w = Real("tf_file_text_open_write", {P("t.txt")});
    // Handles start at 1, because 0 is the answer of a failed open.
    ASSERT_GE(w, 1);
    EXPECT_EQ(Real("tf_file_text_write_string", {w, "first line"}), 1);
    EXPECT_EQ(Real("tf_file_text_writeln", {w}), 1);
    EXPECT_EQ(Real("tf_file_text_write_real", {w, 42.0}), 1);
    // Reals are written with nothing between them, so without this space the file would hold
    // "42-2.25".
    EXPECT_EQ(Real("tf_file_text_write_string", {w, " "}), 1);
    EXPECT_EQ(Real("tf_file_text_write_real", {w, -2.25}), 1);
    EXPECT_EQ(Real("tf_file_text_read_real", {w}), 0) << "a file open to write is not read";
    EXPECT_FALSE(fs::exists(m_root / "t.txt")) << "the file takes its name when it is whole";
    EXPECT_EQ(Real("tf_file_text_close", {w}), 1);
    EXPECT_EQ(ReadAll(m_root / "t.txt"), "first line\n42 -2.25");
    double a = Real("tf_file_text_open_append", {P("t.txt")});
    // The file ends without a line end, so one is added before "last", or the word would join
    // "-2.25".
    EXPECT_EQ(Real("tf_file_text_writeln", {a}), 1);
    EXPECT_EQ(Real("tf_file_text_write_string", {a, "last"}), 1);
    EXPECT_EQ(Real("tf_file_text_close", {a}), 1);

    double r = Real("tf_file_text_open_read", {P("t.txt")});
    ASSERT_GE(r, 1);
    EXPECT_NE(r, w) << "a handle is never given twice";
    EXPECT_EQ(Real("tf_file_text_eoln", {r}), 0);
    EXPECT_EQ(Text("tf_file_text_read_string", {r}), "first line");
    // Reading a string stops in front of the line end and does not take it; readln has to step
    // over it before the next line can be read.
    EXPECT_EQ(Real("tf_file_text_eoln", {r}), 1);
    EXPECT_EQ(Real("tf_file_text_readln", {r}), 1);
    EXPECT_EQ(Real("tf_file_text_read_real", {r}), 42);
    EXPECT_EQ(Real("tf_file_text_read_real", {r}), -2.25);
    // The two reals used up the second line except for its line end.
    EXPECT_EQ(Real("tf_file_text_readln", {r}), 1);
    EXPECT_EQ(Real("tf_file_text_eof", {r}), 0);
    EXPECT_EQ(Text("tf_file_text_read_string", {r}), "last");
    EXPECT_EQ(Real("tf_file_text_eof", {r}), 1);
    EXPECT_EQ(Real("tf_file_text_write_string", {r, "x"}), 0) << "a file open to read is not written";
    EXPECT_EQ(Real("tf_file_text_close", {r}), 1);
    // A missing file, a missing folder and a folder in place of a file: each open answers 0
    // instead of a handle.
    EXPECT_EQ(Real("tf_file_text_open_read", {P("missing.txt")}), 0);
    EXPECT_EQ(Real("tf_file_text_open_write", {P("no/folder.txt")}), 0);
    EXPECT_EQ(Real("tf_file_text_open_write", {m_root.string()}), 0);
}

TEST_F(TFileFunctions, BinaryFilesByHandle) {
    double b = Real("tf_file_bin_open", {P("b.bin"), 2.0});
    ASSERT_GE(b, 1);
    // Only the low eight bits are stored: 263 becomes 7 and -1 becomes 255, so the file holds 1,
    // 255, 7, 255.
    for (double v : {1.0, 255.0, 256.0 + 7, -1.0}) EXPECT_EQ(Real("tf_file_bin_write_byte", {b, v}), 1);
    EXPECT_EQ(Real("tf_file_bin_size", {b}), 4);
    EXPECT_EQ(Real("tf_file_bin_position", {b}), 4);
    // -1 cannot be mistaken for a byte, which is read as 0 to 255.
    EXPECT_EQ(Real("tf_file_bin_read_byte", {b}), -1) << "the end of the file";
    EXPECT_EQ(Real("tf_file_bin_seek", {b, 1.0}), 1);
    EXPECT_EQ(Real("tf_file_bin_read_byte", {b}), 255);
    EXPECT_EQ(Real("tf_file_bin_read_byte", {b}), 7);
    // A refused seek leaves the position alone: 1 from the seek plus two bytes read is 3.
    EXPECT_EQ(Real("tf_file_bin_seek", {b, -3.0}), 0);
    EXPECT_EQ(Real("tf_file_bin_position", {b}), 3);
    EXPECT_EQ(Real("tf_file_bin_close", {b}), 1);
    EXPECT_EQ(ReadAll(m_root / "b.bin"), std::string("\x01\xff\x07\xff", 4));
    // Mode 1 writes over the start and keeps the rest; mode 0 only reads.
    b = Real("tf_file_bin_open", {P("b.bin"), 1.0});
    EXPECT_EQ(Real("tf_file_bin_write_byte", {b, 9.0}), 1);
    EXPECT_EQ(Real("tf_file_bin_close", {b}), 1);
    // The first byte has gone from 1 to 9 and the other three are as before, so opening in this
    // mode does not empty the file.
    EXPECT_EQ(ReadAll(m_root / "b.bin"), std::string("\x09\xff\x07\xff", 4));
    b = Real("tf_file_bin_open", {P("b.bin"), 0.0});
    EXPECT_EQ(Real("tf_file_bin_write_byte", {b, 1.0}), 0);
    EXPECT_EQ(Real("tf_file_bin_read_byte", {b}), 9);
    EXPECT_EQ(Real("tf_file_bin_close", {b}), 1);
    // Only 0, 1 and 2 are modes, and 0.5 is refused instead of being cut down to 0.
    for (double mode : {-1.0, 3.0, 0.5}) EXPECT_EQ(Real("tf_file_bin_open", {P("b.bin"), mode}), 0);
    // Mode 0 does not create the file, whereas mode 2 made b.bin above.
    EXPECT_EQ(Real("tf_file_bin_open", {P("missing.bin"), 0.0}), 0);
}

// A handle that is not open, or open as the other kind, answers 0 or the empty text and changes nothing.
TEST_F(TFileFunctions, BadHandlesAreRefused) {
    WriteAll(m_root / "t.txt", "text\n");
    double text = Real("tf_file_text_open_read", {P("t.txt")});
    double bin = Real("tf_file_bin_open", {P("b.bin"), 2.0});
    // Opened and closed again to get a number that was a valid handle a moment ago.
    double closed = Real("tf_file_bin_open", {P("c.bin"), 2.0});
    EXPECT_EQ(Real("tf_file_bin_close", {closed}), 1);
    // 1.5 must not be cut down to handle 1, and the huge, infinite and NaN values have no integer
    // form, so the library has to check the range before converting them.
    const double bad[] = {0, -1, 1.5, 1e300, (double)INFINITY, (double)NAN, closed, 123456};
    const char* textFunctions[] = {"tf_file_text_close", "tf_file_text_writeln", "tf_file_text_read_real",
                                   "tf_file_text_readln", "tf_file_text_eof", "tf_file_text_eoln"};
    const char* binFunctions[] = {"tf_file_bin_close", "tf_file_bin_read_byte", "tf_file_bin_position",
                                  "tf_file_bin_size"};
    for (double h : bad) {
        SCOPED_TRACE(h);
        for (const char* f : textFunctions) EXPECT_EQ(Real(f, {h}), 0) << f;
        // For a bad handle the byte read answers 0, which sets it apart from the -1 at the end of
        // a file.
        for (const char* f : binFunctions) EXPECT_EQ(Real(f, {h}), 0) << f;
        EXPECT_EQ(Text("tf_file_text_read_string", {h}), "");
        EXPECT_EQ(Real("tf_file_text_write_string", {h, "x"}), 0);
        EXPECT_EQ(Real("tf_file_text_write_real", {h, 1.0}), 0);
        EXPECT_EQ(Real("tf_file_bin_write_byte", {h, 1.0}), 0);
        EXPECT_EQ(Real("tf_file_bin_seek", {h, 0.0}), 0);
    }
    // The error is that of the latest failure, and the seek is the last call in the loop.
    EXPECT_EQ(Text("tf_get_error", {}), std::string("file_bin_seek: ") + strerror(EBADF));
    // The other kind's handle.
    for (const char* f : textFunctions) EXPECT_EQ(Real(f, {bin}), 0) << f;
    // A close through the wrong kind of function must not close the file; the reads and closes at
    // the end rely on that.
    for (const char* f : binFunctions) EXPECT_EQ(Real(f, {text}), 0) << f;
    EXPECT_EQ(Real("tf_file_bin_write_byte", {text, 1.0}), 0);
    EXPECT_EQ(ReadAll(m_root / "t.txt"), "text\n");
    // Still empty: nothing was written through the text functions.
    EXPECT_EQ(Real("tf_file_bin_size", {bin}), 0);
    // The first line is still there to read, so the refused calls did not move the position.
    EXPECT_EQ(Text("tf_file_text_read_string", {text}), "text") << "the handles still work";
    EXPECT_EQ(Real("tf_file_text_close", {text}), 1);
    EXPECT_EQ(Real("tf_file_bin_close", {bin}), 1);
}

TEST_F(TFileFunctions, OpenFilesAreBounded) {
    std::vector<double> handles;
    for (int i = 0;; ++i) {
        // Even rounds open a binary file and odd rounds a text file, each under a new name, so the
        // bound found is the one both kinds share.
        double h = Real(i % 2 ? "tf_file_text_open_append" : "tf_file_bin_open",
                        i % 2 ? std::vector<TfValue>{P(std::to_string(i))} : std::vector<TfValue>{P(std::to_string(i)), 2.0});
        // 0 is the refusal the loop waits for; the assertion below ends the test if it never
        // comes.
        if (h == 0) break;
        handles.push_back(h);
        ASSERT_LT(i, 1000) << "no bound";
    }
    // 32 files open together, 16 of each kind.
    EXPECT_EQ(handles.size(), 32u);
    EXPECT_EQ(Real("tf_file_bin_close", {handles[0]}), 1);
    double again = Real("tf_file_bin_open", {P("again"), 2.0});
    EXPECT_GE(again, 1) << "a closed handle makes room";
    // The new handle is binary like the one it replaces, so the closing loop can still tell the
    // kind from the index.
    handles[0] = again;
    for (size_t i = 0; i < handles.size(); ++i)
        EXPECT_EQ(Real(i % 2 ? "tf_file_text_close" : "tf_file_bin_close", {handles[i]}), 1);
}

// A folder delete removes a link inside it as a link, and a folder copy copies it as a link: what it points to is
// never entered.
TEST_F(TFileFunctions, RecursiveDeleteAndCopyDoNotFollowLinks) {
    // precious.txt lies outside the tree and can be reached from it only through the two links,
    // one to a folder and one to the file itself.
    fs::create_directories(m_root / "outside" / "deep");
    WriteAll(m_root / "outside" / "deep" / "precious.txt", "keep");
    fs::create_directories(m_root / "tree" / "sub");
    WriteAll(m_root / "tree" / "sub" / "own.txt", "own");
    fs::create_directory_symlink(m_root / "outside", m_root / "tree" / "sub" / "link");
    fs::create_symlink(m_root / "outside" / "deep" / "precious.txt", m_root / "tree" / "file-link");

    EXPECT_EQ(Real("tf_directory_copy", {P("tree"), P("copy")}), 1);
    EXPECT_TRUE(fs::is_symlink(m_root / "copy" / "sub" / "link"));
    // The copied link holds the same path as the original, so it leads to the same folder outside.
    EXPECT_EQ(fs::read_symlink(m_root / "copy" / "sub" / "link"), m_root / "outside");
    EXPECT_TRUE(fs::is_symlink(m_root / "copy" / "file-link"));
    EXPECT_EQ(ReadAll(m_root / "copy" / "sub" / "own.txt"), "own");

    for (const char* tree : {"tree", "copy"}) {
        SCOPED_TRACE(tree);
        EXPECT_EQ(Real("tf_directory_delete", {P(tree)}), 1);
        // symlink_status does not follow links, so a link left under this name would still count
        // as existing, even one that points to nothing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_root / tree)));
        // Checked after each delete, since both trees hold links that lead to this file.
        EXPECT_EQ(ReadAll(m_root / "outside" / "deep" / "precious.txt"), "keep");
    }
    // A link named as the folder to delete goes, and what it points to stays.
    fs::create_directory_symlink(m_root / "outside", m_root / "alias");
    // With a slash at the end the system resolves the link to the folder behind it, so the library
    // has to drop the slash to remove the link itself.
    EXPECT_EQ(Real("tf_directory_delete", {P("alias") + "/"}), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_root / "alias")));
    EXPECT_EQ(ReadAll(m_root / "outside" / "deep" / "precious.txt"), "keep");
}
