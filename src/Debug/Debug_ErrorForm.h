// The error-report dialog every runtime error ends in (Copy, Clear, Abort and, for errors that are not fatal, Ignore)
// and the name tables that turn the current event into words for the error text.
#pragma once
#include <cstdint>
#include <string>

// The dialog text for an error message: CR LF, a line of 43 underscores, CR LF, then the message with each line
// break as CR LF (a CR or LF with one CR or LF right after it counts once) and each tab as 7 blanks.
std::string ErrorForm_PrepareText(const char* message);
// Shows the dialog for a prepared text, in a text area that scrolls; true when the user chose Abort. Only Abort and
// Ignore end it (closing it from its title bar does not). Without a display the text is printed and the answer is
// Ignore when it is allowed, else Abort. "Copy" puts the text on the clipboard and "Clear" forgets it (the box
// shows a blank, a later "Copy" does nothing); both keep the dialog open.
bool ErrorDialog_Show(const char* text, bool ignoreAllowed);

// Event descriptions (the text is valid until the next call).
const char* Event_Describe(int type, int subtype);
const char* Event_GetKeyName(int key);
const char* Event_GetMouseName(int subtype);
const char* Event_GetOtherName(int subtype);
const char* Event_GetAsyncName(int subtype);
