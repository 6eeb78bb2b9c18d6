// The display and window builtins of the drawing family (registered by its registrar).
#pragma once
#include <vector>

void InitFunctions_Display();
// Per display: the part of the rectangle on it (zeros when it does not overlap) and the display's own rectangle,
// four numbers each (left, top, right, bottom).
std::vector<double> GR_Window_VisibleRects(double x1, double y1, double x2, double y2);
// Compiled code's twin of window_set_caption.
void window_set_caption_direct(const char* caption);
// The vector-sprite antialiasing switch and level (0 to 1).
bool Display_SwfAntialias();
float Display_SwfAntialiasLevel();
