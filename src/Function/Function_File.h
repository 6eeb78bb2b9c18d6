// File, INI and process builtins.
#pragma once

void InitFunctions_File();
// Both file tables emptied (open files are closed first); called when the builtins are registered.
void FileTable_ResetText();
void FileTable_ResetBinary();
// At game end: open binary files are closed (their data reaches the disk) and the asynchronous request list is
// emptied (running transfers are stopped; nothing more is delivered).
void FileTable_CloseAll();
// The command-line parameters scripts read with parameter_count and parameter_string.
void FileFunctions_SetParameters(int argc, const char* const* argv);
// Drops the open INI file without writing it.
void FileFunctions_CloseIni();
