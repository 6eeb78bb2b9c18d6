/*
 * Defines the one shared hook set, its pointers null until installed.
 */
#include "Base/Base_AsyncEvent.h"

AsyncEventHooks g_AsyncEventHooks;
