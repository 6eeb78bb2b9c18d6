// A runner whose compiled game is one of the test scenarios: "-game DIR/NAME.game" runs scenario NAME (the file
// must exist, as a game file must).
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include "TestGame.h"
#include "Runner/Runner_Main.h"
#include <string>
#include <unistd.h>

namespace {
std::string g_path;

bool LoadScenario() {
    std::string name = g_GameFilePath;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name = name.substr(0, dot);
    return TestGame::Install(name);
}
} // namespace

int main(int argc, char** argv) {
    Subsystem::Loader_SetGameInstaller(LoadScenario);
    return Runner_Main(argc, argv);
}
