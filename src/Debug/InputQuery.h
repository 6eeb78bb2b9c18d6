// The engine asks its user for a line of text, a yes/no answer, an acknowledgement or a user name and password.
// Modal forms wait for the answer; asynchronous forms return a request id at once, show one dialog at a time
// from a queue, and deliver each answer as an asynchronous event of subtype 63 ("Dialog") whose result map
// carries the request id and the answer.
#pragma once
#include <string>

constexpr size_t INPUTQUERY_TEXT_LIMIT = 8193; // bytes of an answer kept (the text buffer less its terminator)

// Modal: true on OK with the answer stored; false on Cancel (the answer untouched).
bool InputQuery_Run(const char* caption, const char* message, const char* defaultText, std::string* answer);
// Modal: true for Yes.
bool InputQuery_Question(const char* caption, const char* message);
// Modal message with one OK button.
void InputQuery_Message(const char* caption, const char* message);

int InputQuery_GetStringAsync(const char* caption, const char* message, const char* defaultText);
int InputQuery_QuestionAsync(const char* caption, const char* message);
int InputQuery_MessageAsync(const char* caption, const char* message);
int InputQuery_LoginAsync(const char* userName, const char* password);
// The asynchronous forms are requests of the asynchronous request list: the asynchronous pass of each frame
// delivers the answer of the dialog that closed, and the next queued dialog opens then.
// Number of asynchronous dialogs not yet delivered.
int InputQuery_PendingCount();
// Withdraws every asynchronous dialog not yet delivered; dialogs still open are left to close on their own.
void InputQuery_Shutdown();

// The longest leading decimal number of a text (blanks, sign, digits, point, exponent); 0 when there is none.
double InputQuery_LeadingNumber(const char* text);
// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
std::string InputQuery_Cut(const std::string& text, size_t limit);
