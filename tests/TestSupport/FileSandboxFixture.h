// A private save area, program folder and working folder for tests that touch files.
#pragma once
#include "Support/LoadSave.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// SetUp moves the process into a fresh folder and TearDown moves it back. The environment, the
// working folder and the LoadSave roots are process-wide, so a derived fixture that overrides
// either method must still call this one.
class FileSandboxTest : public ::testing::Test {
protected:
    std::string root, dataHome, program, work, saveRoot, oldCwd;
    std::string oldXdg;
    bool hadXdg = false;
    // had separates a variable that was unset from one set to an empty value, as TearDown restores
    // them differently.
    struct SavedVariable {
        const char* name;
        std::string value;
        bool had;
    } appData[2] = {{"LOCALAPPDATA", "", false}, {"APPDATA", "", false}};
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Sink(const char* t) { Lines().push_back(t); }
    TLoadSaveConsoleSink oldSink = nullptr;

    void SetUp() override {
        char tmpl[] = "/tmp/tessara_files_XXXXXX";
        // mkdtemp fills in the X's and creates a folder with a unique name, so runs side by side
        // do not collide. It writes into tmpl, which therefore has to be an array.
        root = mkdtemp(tmpl);
        dataHome = root + "/data";
        program = root + "/prog";
        work = root + "/prog";
        mkdir(program.c_str(), 0755);
        if (const char* x = std::getenv("XDG_DATA_HOME")) { hadXdg = true; oldXdg = x; }
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        // The application-data folders a user may name in the environment stay out of the tests' way.
        for (auto& v : appData) {
            v.had = std::getenv(v.name) != nullptr;
            if (v.had) v.value = std::getenv(v.name);
            unsetenv(v.name);
        }
        char cwd[4096];
        oldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(chdir(program.c_str()), 0);
        // The roots are reset once the environment and working folder point into the sandbox. The
        // save root is read last, after the project name and folders are set.
        LoadSave_ResetRoots();
        LoadSave_SetProjectName("Cobblewick");
        LoadSave_SetProgramDirectory((program + "/").c_str());
        LoadSave_SetWorkingDirectory((program + "/").c_str());
        saveRoot = LoadSave_GetSaveRoot();
        Lines().clear();
        oldSink = LoadSave_SetConsoleSink(Sink);
    }
    void TearDown() override {
        LoadSave_SetConsoleSink(oldSink);
        // The process leaves the sandbox before the folder is removed.
        if (chdir(oldCwd.c_str()) != 0) {}
        if (hadXdg) setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        for (auto& v : appData) {
            if (v.had) setenv(v.name, v.value.c_str(), 1);
            else unsetenv(v.name);
        }
        LoadSave_ResetRoots();
        std::string cmd = "rm -rf '" + root + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        // The path needs a slash, as the part before the last one is created as the folder. The
        // unnamed stream closes at the end of its statement, so the bytes can be read back right
        // after.
        std::string dir = path.substr(0, path.rfind('/'));
        std::string cmd = "mkdir -p '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {}
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path) {
        // A missing file reads as empty text; FileExists tells the two apart.
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static bool FileExists(const std::string& path) {
        struct stat st;
        // True for folders as well as files.
        return stat(path.c_str(), &st) == 0;
    }
    static bool HasLine(const std::string& needle) {
        for (auto& l : Lines())
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
};
