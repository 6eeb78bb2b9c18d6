// The program's entry point.
#include "Win32/Win32_Main.h"

int main(int argc, char** argv) { return Runner_Main(argc, argv); }
