// What the editor's commands share with its file scripts.
#pragma once
#include "../Scripts.h"

// Whether the image may be replaced (New, Open) or the editor closed: true at once without unsaved changes;
// with them, once the person has had them saved or chosen to throw them away.
bool EditorMayReplaceImage(CInstance* self, CInstance* other);
