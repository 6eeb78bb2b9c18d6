// The ds_* builtins and the direct grid accessors compiled code calls without the registry.
#pragma once
#include "Code/Code_Main.h"

// Registers every data-structure builtin.
void InitFunctions_DataStructures();

// Installs the grid accessors with tests (checks true) or without them (release mode).
void Function_Data_Structures_SetChecks(bool checks);

// The cell (x, y) of grid id, for reading. With checks on, a bad id raises the usual error and gives null, and a
// cell outside the grid prints the console line and gives cell (0, 0) (null for a grid without cells).
const QNValue* ds_grid_get_direct(int id, int x, int y);
// Stores a copy of value in cell (x, y) of grid id; with checks on a bad id or cell stores nothing.
void ds_grid_set_direct(int id, int x, int y, const QNValue& value);
