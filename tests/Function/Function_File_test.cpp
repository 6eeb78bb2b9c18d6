#include "Function/Function_File.h"
#include "Support/LoadSave.h"
#include "Support/Support_Various.h"
#include "../TestSupport/BuiltinCall.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <gtest/gtest.h>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <thread>

class FileBuiltins : public FileSandboxTest {
protected:
    void SetUp() override {
        FileSandboxTest::SetUp();
        static bool registered = false;
        if (!registered) InitFunctions_File();
        registered = true;
        FileTable_ResetText();
        FileTable_ResetBinary();
        FileFunctions_CloseIni();
        ErrorLog::Install();
    }
    void TearDown() override {
        FileTable_ResetText();
        FileTable_ResetBinary();
        FileFunctions_CloseIni();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        FileSandboxTest::TearDown();
    }
};

TEST_F(FileBuiltins, TextFilesReadLineByLine) {
    WriteFile(program + "/t.txt", "a\r\nb\n 2.5 rest");
    int f = (int)Call("file_text_open_read", {"t.txt"}).Num();
    ASSERT_GE(f, 1);
    EXPECT_EQ(Call("file_text_read_string", {f}).Text(), "a");
    EXPECT_EQ(Call("file_text_read_string", {f}).Text(), ""); // the line end is not consumed
    EXPECT_EQ(Call("file_text_eoln", {f}).Num(), 1);
    EXPECT_EQ(Call("file_text_readln", {f}).Text(), "\r\n");
    EXPECT_EQ(Call("file_text_readln", {f}).Text(), "b\n");
    EXPECT_EQ(Call("file_text_read_real", {f}).Num(), 2.5);
    EXPECT_EQ(Call("file_text_readln", {f}).Text(), " rest");
    EXPECT_EQ(Call("file_text_eof", {f}).Num(), 1);
    Call("file_text_write_string", {f, "x"});
    EXPECT_TRUE(ErrorLog::Has("File not opened for writing."));
    Call("file_text_close", {f});
    Call("file_text_read_string", {f});
    EXPECT_TRUE(ErrorLog::Has("File is not opened for reading."));
    Call("file_text_close", {0});
    EXPECT_TRUE(ErrorLog::Has("Trying to close text file that has not been opened."));
    EXPECT_EQ(Call("file_text_open_read", {"none.txt"}).Num(), -1);
    EXPECT_TRUE(HasLine("ERROR!!! :: Failed to open file: none.txt\n"));
    int s = (int)Call("file_text_open_from_string", {"from\nstring"}).Num();
    EXPECT_EQ(Call("file_text_read_string", {s}).Text(), "from");
    EXPECT_EQ(Call("file_text_open_from_string", {5}).Num(), -1);
    EXPECT_TRUE(HasLine("ERROR!!! :: wrong type for filename\n"));
}

// Numbers are read as the longest decimal number after white space; what is not one is left for the next read.
TEST_F(FileBuiltins, TextFilesReadOnlyDecimalNumbers) {
    struct { const char* text; double number; const char* rest; } cases[] = {
        {"0x1A", 0, "x1A"},     {" nan 5", 0, "nan 5"}, {"inf", 0, "inf"},       {"-infinity", 0, "-infinity"},
        {"\t-1.5e3x", -1500, "x"}, {"2e", 2, "e"},       {".5.5", 0.5, ".5"},      {"+.e1", 0, "+.e1"},
        {"1e+", 1, "e+"},       {"7E-1;", 0.7, ";"},    {"12", 12, ""},
    };
    for (auto& c : cases) {
        int f = (int)Call("file_text_open_from_string", {c.text}).Num();
        ASSERT_GE(f, 1);
        EXPECT_EQ(Call("file_text_read_real", {f}).Num(), c.number) << c.text;
        EXPECT_EQ(Call("file_text_read_string", {f}).Text(), c.rest) << c.text;
        Call("file_text_close", {f});
    }
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

TEST_F(FileBuiltins, TextFilesWriteOnCloseWithCrLf) {
    int f = (int)Call("file_text_open_write", {"out\\w.txt"}).Num();
    ASSERT_GE(f, 1);
    Call("file_text_write_string", {f, "a\nb"});
    Call("file_text_writeln", {f});
    Call("file_text_write_real", {f, 0.5});
    EXPECT_FALSE(FileExists(saveRoot + "out/w.txt")); // nothing reaches the disk before the close
    Call("file_text_close", {f});
    EXPECT_EQ(ReadFile(saveRoot + "out/w.txt"), "a\r\nb\r\n0.5 ");
    WriteFile(program + "/log.txt", "first");
    int a = (int)Call("file_text_open_append", {"log.txt"}).Num();
    Call("file_text_write_string", {a, "+second"});
    Call("file_text_close", {a});
    EXPECT_EQ(ReadFile(saveRoot + "log.txt"), "first+second");
    EXPECT_EQ(ReadFile(program + "/log.txt"), "first");
    EXPECT_EQ(Call("file_text_open_write", {(root + "/outside.txt").c_str()}).Num(), -1);
}

TEST_F(FileBuiltins, AtMostThirtyOneOpenFiles) {
    WriteFile(program + "/t.txt", "x");
    for (int i = 1; i <= 31; ++i) ASSERT_EQ(Call("file_text_open_read", {"t.txt"}).Num(), i);
    EXPECT_EQ(Call("file_text_open_read", {"t.txt"}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Cannot open another file (maximum exceeded)."));
    ErrorLog::Texts().clear();
    for (int i = 1; i <= 31; ++i) ASSERT_EQ(Call("file_bin_open", {"t.txt", 0}).Num(), i);
    EXPECT_EQ(Call("file_bin_open", {"t.txt", 0}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Cannot open another file (maximum exceeded)."));
}

TEST_F(FileBuiltins, BinaryFiles) {
    EXPECT_EQ(Call("file_bin_open", {"b.bin", 0}).Num(), -1);
    EXPECT_TRUE(HasLine("Error opening binary file b.bin\n"));
    int w = (int)Call("file_bin_open", {"b.bin", 1}).Num();
    ASSERT_GE(w, 1);
    for (int v : {1, 2, 256 + 3}) Call("file_bin_write_byte", {w, v});
    EXPECT_EQ(Call("file_bin_size", {w}).Num(), 3);
    Call("file_bin_read_byte", {w});
    EXPECT_TRUE(ErrorLog::Has("Error reading byte."));
    Call("file_bin_close", {w});
    EXPECT_EQ(ReadFile(saveRoot + "b.bin"), std::string("\x01\x02\x03", 3));
    // Read and write: old bytes kept, position at the start.
    int rw = (int)Call("file_bin_open", {"b.bin", 2}).Num();
    EXPECT_EQ(Call("file_bin_read_byte", {rw}).Num(), 1);
    Call("file_bin_seek", {rw, 2});
    Call("file_bin_write_byte", {rw, 9});
    EXPECT_EQ(Call("file_bin_position", {rw}).Num(), 3);
    Call("file_bin_close", {rw});
    EXPECT_EQ(ReadFile(saveRoot + "b.bin"), std::string("\x01\x02\x09", 3));
    int r = (int)Call("file_bin_open", {"b.bin", 0}).Num();
    Call("file_bin_write_byte", {r, 7}); // read-only mode: nothing
    Call("file_bin_rewrite", {r});
    Call("file_bin_write_byte", {r, 5});
    Call("file_bin_close", {r});
    EXPECT_EQ(ReadFile(saveRoot + "b.bin"), "\x05");
    Call("file_bin_close", {r});
    EXPECT_TRUE(ErrorLog::Has("Trying to close unopened file."));
    // Files still open at game end are written.
    int g = (int)Call("file_bin_open", {"end.bin", 1}).Num();
    Call("file_bin_write_byte", {g, 65});
    FileTable_CloseAll();
    EXPECT_EQ(ReadFile(saveRoot + "end.bin"), "A");
}

TEST_F(FileBuiltins, NamesAndFolders) {
    WriteFile(program + "/only_bundle.txt", "b");
    WriteFile(saveRoot + "saved.txt", "s");
    EXPECT_EQ(Call("file_exists", {"only_bundle.txt"}).Num(), 1);
    EXPECT_EQ(Call("file_exists", {"saved.txt"}).Num(), 1);
    EXPECT_EQ(Call("file_exists", {"neither.txt"}).Num(), 0);
    EXPECT_EQ(Call("file_delete", {"only_bundle.txt"}).Num(), 0);
    EXPECT_TRUE(FileExists(program + "/only_bundle.txt"));
    EXPECT_EQ(Call("file_copy", {"only_bundle.txt", "copies/c.txt"}).Num(), 0);
    EXPECT_EQ(ReadFile(saveRoot + "copies/c.txt"), "b");
    EXPECT_EQ(Call("file_copy", {"neither.txt", "x.txt"}).Num(), -1);
    EXPECT_TRUE(HasLine("Unable to open source file neither.txt\n"));
    EXPECT_EQ(Call("file_rename", {"saved.txt", "renamed.txt"}).Num(), 1);
    EXPECT_EQ(ReadFile(saveRoot + "renamed.txt"), "s");
    EXPECT_EQ(Call("file_rename", {"only_bundle.txt", "r2.txt"}).Num(), 0);
    EXPECT_EQ(Call("file_delete", {"renamed.txt"}).Num(), 1);
    EXPECT_EQ(Call("file_attributes", {"only_bundle.txt", 0}).Num(), 32);
    EXPECT_EQ(Call("file_attributes", {"neither", 0}).Num(), 0);

    EXPECT_EQ(Call("directory_create", {"a/b/c"}).Num(), 1);
    EXPECT_EQ(Call("directory_exists", {"a/b"}).Num(), 1);
    WriteFile(saveRoot + "a/b/c/f.txt", "x");
    Call("directory_destroy", {"a"});
    EXPECT_EQ(Call("directory_exists", {"a"}).Num(), 0);

    mkdir((saveRoot + "sub").c_str(), 0755);
    WriteFile(saveRoot + "one.txt", "1");
    struct { const char* mask; int attrs; std::vector<std::string> names; } cases[] = {
        {"*", 0, {"one.txt", "only_bundle.txt"}},                    // folders only when asked for
        {"*", 16, {"copies", "one.txt", "sub", "only_bundle.txt"}},
        {"*.txt", 0, {"one.txt", "only_bundle.txt"}},
        {"*.png", 0, {}},
    };
    for (auto& c : cases) {
        std::vector<std::string> got;
        for (std::string n = Call("file_find_first", {c.mask, c.attrs}).Text(); !n.empty();
             n = Call("file_find_next").Text())
            got.push_back(n);
        Call("file_find_close");
        EXPECT_EQ(got, c.names) << c.mask << " " << c.attrs;
    }
}

// The save area's own folder is never destroyed, a rename never replaces an existing file, and a name longer than
// the system takes is refused whole.
TEST_F(FileBuiltins, SaveAreaRootRenamesAndLongNames) {
    WriteFile(saveRoot + "keep.txt", "k");
    for (const std::string& name :
         std::vector<std::string>{".", "", saveRoot, saveRoot.substr(0, saveRoot.size() - 1), program + "/"}) {
        Call("directory_destroy", {name});
        EXPECT_EQ(ReadFile(saveRoot + "keep.txt"), "k") << name;
    }
    EXPECT_TRUE(HasLine("Error! not destroying the save area itself"));

    WriteFile(saveRoot + "other.txt", "o");
    EXPECT_EQ(Call("file_rename", {"keep.txt", "other.txt"}).Num(), 0);
    EXPECT_EQ(ReadFile(saveRoot + "keep.txt"), "k");
    EXPECT_EQ(ReadFile(saveRoot + "other.txt"), "o");

    // 4,000 characters of folders and then a file: too long as a whole, so nothing is made anywhere.
    std::string deep;
    while (deep.size() < 4100) deep += "abcdefghij/";
    deep += "f.txt";
    int f = (int)Call("file_text_open_write", {deep}).Num();
    if (f >= 1) {
        Call("file_text_write_string", {f, "x"});
        Call("file_text_close", {f});
    }
    EXPECT_FALSE(FileExists(saveRoot + "abcdefghij"));
    EXPECT_TRUE(HasLine("Error! file name too long"));
}

// INI keys, sections and values are written on one line each, whatever line breaks they hold; a text file that
// cannot be written says so when closed.
TEST_F(FileBuiltins, IniLineBreaksAndFailedWrites) {
    Call("ini_open", {"s.ini"});
    Call("ini_write_string", {"sec", "key", "a\r\n[evil]\r\nx=1"});
    Call("ini_write_string", {"s\nx", "k\ry", "v"});
    Call("ini_close", {});
    EXPECT_EQ(ReadFile(saveRoot + "s.ini"), "[s x]\r\nk y=\"v\"\r\n[sec]\r\nkey=\"a  [evil]  x=1\"\r\n");
    Call("ini_open", {"s.ini"});
    EXPECT_EQ(Call("ini_section_exists", {"evil"}).Num(), 0);
    Call("ini_close", {});

    mkdir((saveRoot + "folder.txt").c_str(), 0755);
    int f = (int)Call("file_text_open_write", {"folder.txt"}).Num();
    ASSERT_GE(f, 1);
    Call("file_text_write_string", {f, "x"});
    Call("file_text_close", {f});
    EXPECT_TRUE(HasLine("Error! unable to write file"));
}

// A write removes what interrupted writes of the same file left behind (temporary files untouched for ten
// minutes), never a temporary file that may still be in use or one of another file.
TEST_F(FileBuiltins, StaleTemporaryFilesAreRemoved) {
    WriteFile(saveRoot + "notes.txt.tmpAbC123", "old");
    WriteFile(saveRoot + "notes.txt.tmpNew456", "fresh");
    WriteFile(saveRoot + "other.txt.tmpAbC123", "other");
    struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, (saveRoot + "notes.txt.tmpAbC123").c_str(), old, 0);
    utimensat(AT_FDCWD, (saveRoot + "other.txt.tmpAbC123").c_str(), old, 0);
    int f = (int)Call("file_text_open_write", {"notes.txt"}).Num();
    ASSERT_GE(f, 1);
    Call("file_text_write_string", {f, "n"});
    Call("file_text_close", {f});
    EXPECT_EQ(ReadFile(saveRoot + "notes.txt"), "n");
    EXPECT_FALSE(FileExists(saveRoot + "notes.txt.tmpAbC123"));
    EXPECT_TRUE(FileExists(saveRoot + "notes.txt.tmpNew456"));
    EXPECT_TRUE(FileExists(saveRoot + "other.txt.tmpAbC123"));
}

// Symbolic links planted inside the save area are never followed by a write, delete, rename or new folder: what
// lies outside stays as it was.
TEST_F(FileBuiltins, LinksInsideTheSaveAreaAreNotFollowed) {
    std::string outside = root + "/outside";
    WriteFile(outside + "/victim.txt", "precious");
    WriteFile(saveRoot + "a.txt", "a");
    ASSERT_EQ(symlink(outside.c_str(), (saveRoot + "link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), (saveRoot + "leaf.txt").c_str()), 0);
    int f = (int)Call("file_text_open_write", {"link/x.txt"}).Num();
    ASSERT_GE(f, 1);
    Call("file_text_write_string", {f, "x"});
    Call("file_text_close", {f});
    f = (int)Call("file_text_open_write", {"leaf.txt"}).Num();
    ASSERT_GE(f, 1);
    Call("file_text_write_string", {f, "overwritten"});
    Call("file_text_close", {f});
    Call("file_delete", {"link/victim.txt"});
    Call("directory_destroy", {"link"});
    EXPECT_EQ(Call("directory_create", {"link/sub"}).Num(), 0);
    EXPECT_EQ(Call("file_rename", {"a.txt", "link/moved.txt"}).Num(), 0);
    EXPECT_FALSE(FileExists(outside + "/x.txt"));
    EXPECT_FALSE(FileExists(outside + "/sub"));
    EXPECT_FALSE(FileExists(outside + "/moved.txt"));
    EXPECT_EQ(ReadFile(outside + "/victim.txt"), "precious");
    EXPECT_EQ(ReadFile(saveRoot + "a.txt"), "a");
    // Real folders inside the save area still work.
    EXPECT_EQ(Call("directory_create", {"real/sub"}).Num(), 1);
    EXPECT_EQ(Call("file_rename", {"a.txt", "real/sub/moved.txt"}).Num(), 1);
    EXPECT_EQ(ReadFile(saveRoot + "real/sub/moved.txt"), "a");
    Call("directory_destroy", {"real"});
    EXPECT_FALSE(FileExists(saveRoot + "real"));
}

TEST_F(FileBuiltins, FileNameSplitting) {
    struct { const char* fn; std::vector<const char*> args; const char* expect; } cases[] = {
        {"filename_name", {"a/b\\c.txt"}, "c.txt"},
        {"filename_ext", {"a.b\\c"}, ".b\\c"},
        {"filename_ext", {"noext"}, ""},
        {"filename_change_ext", {"a.txt", ".png"}, "a.png"},
        {"filename_change_ext", {"a.txt", "png"}, "apng"},
        {"filename_change_ext", {"a", "png"}, "a.png"},
        {"filename_change_ext", {"a", ""}, "a"},
        {"filename_path", {"dir\\sub/f.txt"}, "dir\\sub/"},
        {"filename_dir", {"dir/sub/f.txt"}, "dir/sub"},
        {"filename_dir", {"nowhere.txt"}, ""},
        {"filename_dir", {"/x"}, "/"},
        {"filename_dir", {"\\x"}, "\\"},
        {"filename_path", {"/x"}, "/"},
        {"filename_dir", {"/a/x"}, "/a"},
        {"filename_drive", {"C:\\x"}, "C:"},
        {"filename_drive", {"/x"}, ""},
    };
    for (auto& c : cases) {
        std::vector<Arg> args;
        for (auto a : c.args) args.emplace_back(a);
        EXPECT_EQ(Call(c.fn, args).Text(), c.expect) << c.fn << " " << c.args[0];
    }
    WriteFile(program + "/here.txt", "x");
    EXPECT_EQ(Call("filename_path", {"here.txt"}).Text(), program + "/");
}

TEST_F(FileBuiltins, IniBuiltins) {
    Call("ini_read_string", {"s", "k", "d"});
    EXPECT_TRUE(ErrorLog::Has("Trying to read from undefined INI file"));
    EXPECT_EQ(Call("ini_read_real", {"s", "k", 4}).Num(), 4);
    Call("ini_key_delete", {"s", "k"});
    EXPECT_TRUE(ErrorLog::Has("Trying to change undefined INI file"));
    EXPECT_EQ(Call("ini_close").Kind(), (uint32_t)VALUE_STRING);

    Call("ini_open", {"game.ini"});
    Call("ini_write_real", {"s", "r", 1.5});
    Call("ini_write_string", {"s", "t", "text"});
    EXPECT_EQ(Call("ini_read_string", {"s", "r", ""}).Text(), "1.500000");
    EXPECT_EQ(Call("ini_read_real", {"s", "r", 0}).Num(), 1.5);
    EXPECT_EQ(Call("ini_read_string", {"s", "missing", 3}).Text(), "3");
    EXPECT_EQ(Call("ini_read_string", {"s", "missing", 2.25}).Text(), "2.25");
    EXPECT_EQ(Call("ini_key_exists", {"s", "t"}).Num(), 1);
    EXPECT_EQ(Call("ini_section_exists", {"S"}).Num(), 0);
    EXPECT_EQ(Call("ini_close").Text(), "[s]\r\nt=\"text\"\r\nr=\"1.500000\"\r\n");
    EXPECT_EQ(ReadFile(saveRoot + "game.ini"), "[s]\r\nt=\"text\"\r\nr=\"1.500000\"\r\n");

    // Values are read as decimal numbers only.
    Call("ini_open_from_string", {"[n]\nhex=0x1A\ninf=inf\nnan=nan\nlead=  -2.5e1kg"});
    for (auto [key, number] : {std::pair{"hex", 0.0}, {"inf", 0.0}, {"nan", 0.0}, {"lead", -25.0}})
        EXPECT_EQ(Call("ini_read_real", {"n", key, 7}).Num(), number) << key;

    Call("ini_open_from_string", {"[a]\nb=c"});
    Call("ini_section_delete", {"a"});
    EXPECT_EQ(Call("ini_close").Text(), "");
}

TEST_F(FileBuiltins, EnvironmentParametersAndPrograms) {
    const char* argv[] = {"tessara", "-game", "x"};
    FileFunctions_SetParameters(3, argv);
    EXPECT_EQ(Call("parameter_count").Num(), 3);
    EXPECT_EQ(Call("parameter_string", {1}).Text(), "-game");
    EXPECT_EQ(Call("parameter_string", {3}).Text(), "");
    unsetenv("LOCALAPPDATA");
    EXPECT_EQ(Call("environment_get_variable", {"LOCALAPPDATA"}).Text(), dataHome);
    EXPECT_EQ(Call("environment_get_variable", {"TESSARA_SURELY_UNSET"}).Text(), "");

    // Arguments go to the program as a vector: shell characters stay literal.
    std::string odd = root + "/odd;name $(x)";
    EXPECT_EQ(Call("execute_program", {"touch", "\"" + odd + "\"", 1}).Num(), 0);
    EXPECT_TRUE(FileExists(odd));
    EXPECT_EQ(Call("execute_program", {"/no/such/program", "", 1}).Num(), -1);
    EXPECT_TRUE(HasLine("Cannot execute /no/such/program\n"));
}

// execute_program with wait returns once the program has ended, and the window's messages are pumped meanwhile.
TEST_F(FileBuiltins, AWaitedProgramKeepsTheWindowsMessagesFlowing) {
    static int pumps;
    pumps = 0;
    TMessagePump old = Support_SetMessagePump([] { ++pumps; });
    std::string done = root + "/done";
    EXPECT_EQ(Call("execute_program", {"sh", "-c \"sleep 0.3; touch '" + done + "'\"", 1}).Num(), 0);
    Support_SetMessagePump(old);
    EXPECT_TRUE(FileExists(done)) << "returned before the program ended";
    EXPECT_GT(pumps, 0) << "no message pumped while waiting";
}

// The single-file family works on the literal name, one file at a time.
TEST_F(FileBuiltins, SingleFileFamily) {
    std::string name = root + "/legacy.txt";
    Call("file_write_string", {"x"});
    EXPECT_TRUE(ErrorLog::Has("File not opened for writing."));
    Call("file_open_write", {name});
    Call("file_write_string", {"one"});
    Call("file_writeln");
    Call("file_write_real", {2.5});
    Call("file_writeln");
    Call("file_write_string", {"last"});
    Call("file_close");
    EXPECT_EQ(ReadFile(name), "one\n    2.5000\nlast");
    Call("file_open_append", {name});
    Call("file_write_string", {"+more\r\nwindows line\r\n"});
    Call("file_close");

    Call("file_open_read", {name});
    EXPECT_EQ(Call("file_read_string").Text(), "one");
    EXPECT_EQ(Call("file_read_real").Num(), 2.5);
    EXPECT_EQ(Call("file_readln").Text(), "\n");
    EXPECT_EQ(Call("file_readln").Text(), "last+more\n");
    EXPECT_EQ(Call("file_read_string").Text(), "windows line");
    EXPECT_EQ(Call("file_eof").Num(), 1);
    EXPECT_EQ(Call("file_read_string").Text(), ""); // the end adds nothing
    Call("file_write_string", {"x"});
    EXPECT_TRUE(ErrorLog::Has("File not opened for writing."));
    Call("file_close");
    ErrorLog::Texts().clear();
    Call("file_eof");
    EXPECT_TRUE(ErrorLog::Has("File is not opened for reading."));
    Call("file_open_read", {root + "/missing.txt"}); // stays closed
    Call("file_read_string");
    EXPECT_TRUE(ErrorLog::Has("File not opened for reading."));
    // A line longer than 1,024 characters comes in pieces.
    WriteFile(root + "/long.txt", std::string(1500, 'z') + "\n");
    Call("file_open_read", {root + "/long.txt"});
    EXPECT_EQ(Call("file_read_string").Text().size(), 1024u);
    EXPECT_EQ(Call("file_read_string").Text().size(), 476u);
    Call("file_close");
}

// The single-file family replaces its file whole when it is closed: until then the old text stays as it was, the
// file keeps its permissions and nothing else is left beside it. A name in no folder that exists is refused.
TEST_F(FileBuiltins, SingleFileFamilyReplacesItsFileWhole) {
    std::string name = root + "/whole.txt";
    WriteFile(name, "old text");
    chmod(name.c_str(), 0640);
    Call("file_open_write", {name});
    Call("file_write_string", {"new"});
    EXPECT_EQ(ReadFile(name), "old text");
    Call("file_close");
    EXPECT_EQ(ReadFile(name), "new");
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    Call("file_open_append", {name});
    Call("file_write_string", {" and more"});
    Call("file_open_read", {name}); // the next open closes, and so writes, the file
    EXPECT_EQ(Call("file_read_string").Text(), "new and more");
    Call("file_close");

    // A name that is a link writes the file it points to; the link stays a link.
    std::string link = root + "/link.txt";
    ASSERT_EQ(symlink(name.c_str(), link.c_str()), 0);
    Call("file_open_write", {link});
    Call("file_write_string", {"through"});
    Call("file_close");
    EXPECT_EQ(ReadFile(name), "through");
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    ErrorLog::Texts().clear();
    Call("file_open_write", {root + "/no/such/folder/x.txt"});
    EXPECT_TRUE(ErrorLog::Has("Error opening file for writing."));
    Call("file_open_append", {root});
    EXPECT_TRUE(ErrorLog::Has("Error opening file for appending."));
    Call("file_write_string", {"x"});
    EXPECT_TRUE(ErrorLog::Has("File not opened for writing."));

    // A backslash separates folders; a file still open at game end is written then.
    mkdir((program + "/sub").c_str(), 0755);
    Call("file_open_write", {"sub\\b.txt"});
    Call("file_write_string", {"kept"});
    FileTable_ResetText();
    EXPECT_EQ(ReadFile(program + "/sub/b.txt"), "kept");
    int entries = 0;
    for (const std::string& d : {root, program + "/sub"}) {
        if (DIR* h = opendir(d.c_str())) {
            while (dirent* e = readdir(h))
                if (std::string(e->d_name).find(".tmp") != std::string::npos) ++entries;
            closedir(h);
        }
    }
    EXPECT_EQ(entries, 0);
}

namespace {
// Waits for a file that a started program writes; its text, or "" when it did not come within ten seconds.
std::string AwaitFileText(const std::string& path) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        std::ifstream f(path);
        if (f) return std::string(std::istreambuf_iterator<char>(f), {});
    }
    return {};
}

void WriteProgram(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
}
} // namespace

// execute_shell opens a document with the desktop's opener, which never reads the name as one of its options; a
// bare program name is the file in the current folder, never one of the same name on the search path.
TEST_F(FileBuiltins, ShellDocumentsAreNeverOptionsOrSearchPathPrograms) {
    std::string bin = root + "/bin";
    mkdir(bin.c_str(), 0755);
    WriteProgram(bin + "/xdg-open", "printf '%s\\n' \"$@\" > " + root + "/o.tmp && mv " + root + "/o.tmp " + root +
                                        "/opened.txt");
    WriteProgram(bin + "/tool", "echo path > " + root + "/r.tmp && mv " + root + "/r.tmp " + root + "/ran.txt");
    WriteProgram(program + "/tool", "echo local \"$1\" > " + root + "/r.tmp && mv " + root + "/r.tmp " + root + "/ran.txt");
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    EXPECT_EQ(Call("execute_shell", {"--help", ""}).Num(), 0);
    std::string opened = AwaitFileText(root + "/opened.txt");
    EXPECT_EQ(Call("execute_shell", {"tool", "arg"}).Num(), 0);
    std::string ran = AwaitFileText(root + "/ran.txt");
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(opened, "./--help\n");
    EXPECT_EQ(ran, "local arg\n");
}

// The save area lies in the application-data folder the environment names (LOCALAPPDATA, or APPDATA for a game
// that asks for the roaming folder) when it is an absolute name here, else in the data home.
TEST_F(FileBuiltins, SaveAreaFollowsTheApplicationDataFolderTheEnvironmentNames) {
    auto resetRoots = [&] {
        LoadSave_ResetRoots();
        LoadSave_SetProjectName("Cobblewick");
        LoadSave_SetProgramDirectory((program + "/").c_str());
        LoadSave_SetWorkingDirectory((program + "/").c_str());
    };
    struct { const char* local; const char* roaming; bool roam; std::string folder; } cases[] = {
        {"/L", nullptr, false, "/L/Cobblewick/"},
        {"/L", "/R", true, "/R/Cobblewick/"},
        {nullptr, "/R", false, "/data/Cobblewick/"},
        {"C:\\Users\\me\\AppData\\Local", nullptr, false, "/data/Cobblewick/"},
    };
    int n = 0;
    for (auto& c : cases) {
        if (c.local) setenv("LOCALAPPDATA", (c.local[0] == '/' ? root + c.local : std::string(c.local)).c_str(), 1);
        else unsetenv("LOCALAPPDATA");
        if (c.roaming) setenv("APPDATA", (root + c.roaming).c_str(), 1);
        else unsetenv("APPDATA");
        resetRoots();
        LoadSave_SetRoamingSaveArea(c.roam);
        std::string file = "f" + std::to_string(n++) + ".txt";
        int f = (int)Call("file_text_open_write", {file}).Num();
        ASSERT_GE(f, 1);
        Call("file_text_write_string", {f, "x"});
        Call("file_text_close", {f});
        EXPECT_EQ(ReadFile(root + c.folder + file), "x") << c.folder;
        EXPECT_EQ(Call("file_exists", {file}).Num(), 1);
    }
    EXPECT_EQ(Call("environment_get_variable", {"LOCALAPPDATA"}).Text(), "C:\\Users\\me\\AppData\\Local");
}

// A file the user chose in an open dialog (its exact name on the read list) is read in place by the file builtins,
// quietly: asking the save area about it first is no refused save. One chosen in a save dialog is written in place.
TEST_F(FileBuiltins, FilesChosenInDialogsAreReadAndWrittenInPlace) {
    std::string picked = root + "/pictures/notes.txt";
    WriteFile(picked, "line\n");
    EXPECT_EQ(Call("file_text_open_read", {picked.c_str()}).Num(), -1); // not chosen yet
    SandboxAllowList_Add(eSandbox_Read, picked.c_str(), false);
    Lines().clear();
    EXPECT_EQ(Call("file_exists", {picked.c_str()}).Num(), 1);
    int f = (int)Call("file_text_open_read", {picked.c_str()}).Num();
    ASSERT_GE(f, 1);
    EXPECT_EQ(Call("file_text_read_string", {f}).Text(), "line");
    Call("file_text_close", {f});
    int b = (int)Call("file_bin_open", {picked.c_str(), 0}).Num();
    ASSERT_GE(b, 1);
    EXPECT_EQ(Call("file_bin_read_byte", {b}).Num(), 'l');
    Call("file_bin_close", {b});
    EXPECT_TRUE(Lines().empty()) << Lines().front();

    std::string chosen = root + "/pictures/out.txt";
    SandboxAllowList_Add(eSandbox_Write, chosen.c_str(), false);
    int w = (int)Call("file_text_open_write", {chosen.c_str()}).Num();
    ASSERT_GE(w, 1);
    Call("file_text_write_string", {w, "saved"});
    Call("file_text_close", {w});
    EXPECT_EQ(ReadFile(chosen), "saved");
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}
