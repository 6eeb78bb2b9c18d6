// The error dialog's text, its buttons over the message box, and the event name tables.
#include "Debug/Debug_ErrorForm.h"
#include "os/OS_Window.h"
#include <gtest/gtest.h>
#include <deque>

TEST(ErrorForm, TextNormalisation) {
    // This header is expected before every text, so an empty or null message still gives the rule
    // of 43 underscores between two line breaks.
    const std::string head = "\r\n" + std::string(43, '_') + "\r\n";
    struct Case {
        const char* in;
        std::string out;
    };
    // Two bare line feeds in a row make one break, so three make two: the pair gives the first and
    // the leftover one the second. CRLF pairs are kept one for one, so two of them stay two.
    const Case cases[] = {
        {"a\nb", "a\r\nb"},       {"a\r\nb", "a\r\nb"},  {"a\n\nb", "a\r\nb"},  {"a\n\n\nb", "a\r\n\r\nb"},
        {"a\rb", "a\r\nb"},       {"a\tb", "a       b"}, {"", ""},              {"x\r\n\r\ny", "x\r\n\r\ny"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorForm_PrepareText(c.in), head + c.out) << c.in;
    EXPECT_EQ(ErrorForm_PrepareText(nullptr), head);
}

namespace {
// The message box hook captures nothing, so the test and the hook share their state through the
// statics behind these three functions.
std::deque<int>& Answers() {
    static std::deque<int> a;
    return a;
}
std::vector<std::vector<std::string>>& Shown() {
    static std::vector<std::vector<std::string>> s;
    return s;
}
std::vector<std::string>& ShownTexts() {
    static std::vector<std::string> t;
    return t;
}
struct FakeClipboard : pwin::ClipboardBackend {
    std::string text;
    bool HasText() override { return !text.empty(); }
    std::string GetText() override { return text; }
    void SetText(const std::string& t) override { text = t; }
};
} // namespace

TEST(ErrorForm, CopyAbortAndIgnore) {
    FakeClipboard clip;
    pwin::SetClipboardBackend(&clip);
    // Each box shown is recorded and takes one queued answer. The queue must hold an answer for
    // every box the dialog will open, since front() on an empty deque is undefined.
    pwin::SetMessageBoxHook([](const char*, const char* text, const std::vector<std::string>& b, int) {
        Shown().push_back(b);
        ShownTexts().push_back(text);
        int a = Answers().front();
        Answers().pop_front();
        return a;
    });
    // An answer is the index of a button in the list, and only Abort or Ignore ends the dialog.
    // Copy therefore needs a second answer behind it; the result is true for Abort and false for
    // Ignore.
    Answers() = {0, 3}; // Copy, then Ignore
    EXPECT_FALSE(ErrorDialog_Show("caf\xC3\xA9 failed", true));
    EXPECT_EQ(clip.text, "caf\xC3\xA9 failed"); // the bytes as they are
    EXPECT_EQ(Shown().back(), (std::vector<std::string>{"Copy", "Clear", "Abort", "Ignore"}));
    Answers() = {2};
    EXPECT_TRUE(ErrorDialog_Show("fatal", false));
    EXPECT_EQ(Shown().back(), (std::vector<std::string>{"Copy", "Clear", "Abort"})); // no Ignore for fatal errors

    // Clear forgets the text: the box shows one blank and a Copy after it leaves the clipboard alone.
    clip.text = "before";
    ShownTexts().clear();
    // Clear, Copy, Abort: three answers make three boxes, and the last two show the blank.
    Answers() = {1, 0, 2};
    EXPECT_TRUE(ErrorDialog_Show("gone", true));
    EXPECT_EQ(clip.text, "before");
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"gone", " ", " "}));

    // Closed from the title bar (or with Escape) the dialog is no answer: it is shown again until Abort or Ignore.
    ShownTexts().clear();
    Answers() = {pwin::kBoxClosed, pwin::kBoxClosed, 2};
    EXPECT_TRUE(ErrorDialog_Show("closed", true)) << "closing counted as Ignore";
    EXPECT_EQ(ShownTexts().size(), 3u);
    Answers() = {pwin::kBoxClosed, 3};
    EXPECT_FALSE(ErrorDialog_Show("closed", true));
    // The hook has to go before the part below, which expects no box and leaves no answers queued.
    // The clipboard backend is a local of this test, so it is unregistered before it goes out of
    // scope.
    pwin::SetMessageBoxHook(nullptr);
    pwin::SetClipboardBackend(nullptr);

    // Without a display: printed, and the answer is Ignore when allowed.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ErrorDialog_Show("quiet", true));
    EXPECT_TRUE(ErrorDialog_Show("quiet", false));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("quiet"), std::string::npos);
}

TEST(ErrorForm, NameTables) {
    struct Key {
        int key;
        const char* name;
    };
    // The ranges are tried at their ends: 123 is still F12 while 124 is already unknown.
    const Key keys[] = {{49, "1-key"},    {65, "A-key"},     {96, "Keypad-0"}, {105, "Keypad-9"}, {106, "Keypad *"},
                        {112, "F1"},      {123, "F12"},      {124, "<unknown>"}, {20, "<unknown>"}, {13, "<Enter>"},
                        {0, "<no key>"}, {1, "<any key>"}, {46, "<Delete>"}};
    for (const Key& k : keys) EXPECT_STREQ(Event_GetKeyName(k.key), k.name) << k.key;

    struct Ev {
        int type, subtype;
        const char* text;
    };
    // For key events the subtype is a key code, so 13 reads as Enter. Type 7 covers several
    // families by subtype: 12 is User Defined 2, 45 is Outside View 5 and 63 is the async Dialog.
    const Ev evs[] = {
        {5, 13, "Keyboard Event for <Enter> Key"}, {7, 63, "Async Event: Dialog"}, {7, 26, "Other Event: <unknown>"},
        {12, 0, "<Unknown Event>"},                {15, 0, "<Unknown Event>"},     {-1, 0, "<Unknown Event>"},
        {3, 1, " Step Event1"},                    {2, 4, "Alarm Event for alarm 4"},
        {6, 57, "Mouse Event for Glob Right Released"}, {6, 38, "Mouse Event for Joystick 2 Button 3"},
        {6, 17, "Mouse Event for Joystick 1 Right"},    {6, 20, "Mouse Event for <unknown>"},
        {7, 12, "Other Event: User Defined 2"},         {7, 45, "Other Event: Outside View 5"},
        {7, 64, "Async Event: <unknown>"},              {10, 32, "Key Release Event for <Space> Key"},
        {14, 0, "PreCreate Event"},
    };
    for (const Ev& e : evs) EXPECT_STREQ(Event_Describe(e.type, e.subtype), e.text) << e.type << "/" << e.subtype;
    // The pointer from the first call is read only after the call for type 1 has overwritten its
    // text, so a caller that needs two descriptions must copy the first.
    const char* first = Event_Describe(0, 0);
    Event_Describe(1, 0);
    EXPECT_STREQ(first, "Destroy Event"); // the buffer is shared between calls
}
