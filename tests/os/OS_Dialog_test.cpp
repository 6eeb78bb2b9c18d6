// The desktop dialog back end: the argument vectors it starts zenity or kdialog with, a stand-in dialog program
// on the PATH that records what it was given, and the cancel when neither program is installed.
#include "os/OS_Dialog.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class DesktopDialogs : public ::testing::Test {
protected:
    std::string dir, oldPath;
    void SetUp() override {
        char tmpl[] = "/tmp/tessara_dialog_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        pdlg::SetBackend(nullptr);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        std::system(("rm -rf " + dir).c_str());
    }
    // A stand-in "zenity" that writes each argument on its own line to args.txt, prints the reply and exits
    // with the given status.
    void FakeZenity(const std::string& reply, int status) {
        std::string path = dir + "/zenity";
        std::ofstream f(path);
        f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << dir << "/args.txt'\nprintf '%s\\n' '"
          << reply << "'\nexit " << status << "\n";
        f.close();
        chmod(path.c_str(), 0755);
        setenv("PATH", dir.c_str(), 1);
    }
    std::string Args() {
        std::ifstream f(dir + "/args.txt");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};
} // namespace

TEST_F(DesktopDialogs, CommandsForBothTools) {
    pdlg::Request save;
    save.kind = pdlg::SAVE_FILE;
    save.title = "Save as";
    save.filters = pdlg::ParseFilter("Images|*.png;*.bmp|All files|*");
    save.initialFolder = "/home/u";
    save.initialName = "tiles.png";
    EXPECT_EQ(pdlg::BuildCommand("zenity", save),
              (std::vector<std::string>{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                        "--filename=/home/u/tiles.png", "--file-filter=Images | *.png *.bmp",
                                        "--file-filter=All files | *", "--title=Save as"}));
    EXPECT_EQ(pdlg::BuildCommand("kdialog", save),
              (std::vector<std::string>{"kdialog", "--title", "Save as", "--getsavefilename", "/home/u/tiles.png",
                                        "*.png *.bmp|Images\n*|All files"}));
    pdlg::Request entry;
    entry.kind = pdlg::TEXT_ENTRY;
    entry.text = "Name?";
    entry.defaultText = "x";
    EXPECT_EQ(pdlg::BuildCommand("zenity", entry),
              (std::vector<std::string>{"zenity", "--entry", "--text=Name?", "--entry-text=x"}));
}

TEST_F(DesktopDialogs, TextsReachTheProgramAsTheyAre) {
    FakeZenity("/chosen/file.png", 0);
    pdlg::Request r;
    r.kind = pdlg::OPEN_FILE;
    r.title = "it's $(rm -rf ~) `x`; \"q\"";
    pdlg::Result res = pdlg::Run(r);
    EXPECT_TRUE(res.ok);
    EXPECT_EQ(res.text, "/chosen/file.png");
    EXPECT_EQ(Args(), "--file-selection\n--title=it's $(rm -rf ~) `x`; \"q\"\n");

    FakeZenity("ignored", 1); // cancelled
    r.kind = pdlg::QUESTION;
    EXPECT_FALSE(pdlg::Run(r).ok);

    FakeZenity("user|secret|with bar", 0);
    r.kind = pdlg::LOGIN;
    res = pdlg::Run(r);
    EXPECT_TRUE(res.ok);
    EXPECT_EQ(res.text, "user");
    EXPECT_EQ(res.text2, "secret|with bar");
}

TEST_F(DesktopDialogs, NoDialogProgramCountsAsCancel) {
    setenv("PATH", dir.c_str(), 1); // an empty folder
    EXPECT_EQ(pdlg::FindDialogTool(), "");
    testing::internal::CaptureStdout();
    pdlg::Request r;
    r.kind = pdlg::TEXT_ENTRY;
    pdlg::Result res = pdlg::Run(r);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.text, "");
    // Said so by the caller on the runner's console, not printed here past it.
    EXPECT_TRUE(res.noTool);
    EXPECT_EQ(out, "");
}
