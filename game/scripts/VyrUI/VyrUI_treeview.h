// Tree views: the pieces the scripts and the object's events share.
#pragma once
#include "VyrUI_widget.h"

// An entry of a node's map (undefined when there is none), and storing one.
kxl::Value VyrUI_TreeviewNode(CInstance* self, CInstance* other, const kxl::Value& node, const char* key);
void VyrUI_TreeviewSetNode(CInstance* self, CInstance* other, const kxl::Value& node, const char* key, const kxl::Value& v);
// The size of the sprite held in a field of the tree view run as self.
double VyrUI_TreeviewSpriteWidth(CInstance* self, CInstance* other, int32_t slot);
double VyrUI_TreeviewSpriteHeight(CInstance* self, CInstance* other, int32_t slot);
// The record of the shown rows of the tree view run as self (what its last whole-tree measure found): none yet (the
// tree view is made), and given back with its maps and list (the tree view ends).
void VyrUI_TreeviewRowsNone(CInstance* self);
void VyrUI_TreeviewRowsFree(CInstance* self, CInstance* other);
// Invalidates the container of the tree view run as self when the tree view is shown.
void VyrUI_TreeviewRedrawIfShown(CInstance* self, CInstance* other);
// The thumb position p of a bar whose travel is `travel` for the content offset `value` of `valueMax`: the ratio
// rounded and kept within 0..travel. A bar with no range or no travel stands at 0.
double VyrUI_TreeviewThumbFor(double value, double valueMax, double travel);
// A nine-slice of `sprite` whose block starts at sub-image k over (x, y, w, h): the corners unscaled first, then the
// four edges and the centre stretched (pieces of no size draw nothing).
void VyrUI_TreeviewNineSlice(CInstance* self, CInstance* other, const kxl::Value& sprite, double k, double x, double y, double w,
                             double h);
