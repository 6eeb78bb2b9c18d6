// How the editor's scripts read the fields of the editor's own widgets at every step.
#pragma once
#include "../Scripts.h"

// A field of one of the editor's widgets, as the toolkit's getter for it gives it (VyrUI_inputbox_get_text and the
// like: the field of the widget the id names, 0 when it names none). The editor's widget variables hold its own
// widgets, which live as long as it does: the field is read from the widget itself, without the getter's look at
// what the id names. Anything else (an id no longer live, one written over with what is no whole instance id, a
// field never set) goes through the getter.
kxl::Value EditorWidgetField(CInstance* self, CInstance* other, const kxl::Value& widget, int32_t slot, TScriptFunction getter);
