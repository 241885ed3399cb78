// The program's message box: every message, warning, error and question of the windows goes through it.
//
// A box shows an icon of its kind and a text, optionally followed by radio options, labelled input fields and
// a check box, and is closed by a row of buttons. The one-call entry points (information, warning, error,
// yes/no question, a box with custom buttons) all build a TBoxSpec and end in ExecuteBox. BoxSetup gives
// every box its default caption and the translation of its built-in texts; the program fills it once at
// start-up.
//
// What callers rely on: the index of the closing button (the cancel index when the box was closed any other
// way); the default button (Enter) and the cancel button (Escape, the close icon); with inputs or options and
// no buttons given, "OK" and "Cancel"; a rejected validation keeps the box open with the error shown in it;
// a box whose default and cancel button are one and the same and that has a validation method can only be
// left through that button. Boxes are modal, may nest, and may be shown on the GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// The icon and character of a box (the values are stored by nobody, but kept stable).
enum TBoxKind : uint8_t {
  bkInformation = 0,
  bkWarning = 1,
  bkError = 2,
  bkQuestion = 3,
  bkSuccess = 4,
  bkSecurity = 6,
  bkPassword = 7,
  bkDelete = 8,
  bkUpdate = 9,
  bkStop = 10,
  bkTip = 11,
  bkNotification = 12,
  bkSave = 13,
  bkSettings = 14,
  bkAdd = 15,
  bkPlain = 16,  // no icon; the controls under the text are not indented
};
constexpr size_t kBoxKindCount = 17;

using TBoxStrings = std::vector<std::string>;

// One input field of a box.
struct TBoxInput {
  std::string Caption;  // the label above the edit; empty: no label
  std::string Value;    // the edit's initial text
  bool Password = false;
};
using TBoxInputs = std::vector<TBoxInput>;

// One box, as the entry points fill it (InitBoxSpec).
struct TBoxSpec {
  TBoxKind Kind = bkInformation;
  std::string Title;  // the window caption; empty: BoxSetup.Caption, else the application's name
  std::string Text;   // the body, HTML
  std::string Icon;   // the image source of a custom icon; empty: the icon of Kind
  TBoxStrings Options;
  TBoxInputs Inputs;
  std::string CheckText;       // the check box's caption; empty: no check box
  TBoxStrings Buttons;         // captions, left to right; empty: "OK" (and "Cancel" with options or inputs)
  int32_t DefaultButton = -1;  // -1 (or out of range): the first
  int32_t CancelButton = -1;   // -1 (or out of range): the last
  int32_t SelectedOption = -1;
  bool Checked = false;
};

struct TBoxResult {
  int32_t Button = 0;  // the button that closed the box; the cancel index when it was closed otherwise
  int32_t Option = -1;
  TBoxStrings Values;  // the edits' texts in input order
  bool Checked = false;
};

// The process-wide setup of every box. Empty fields fall back as described.
struct TBoxSetup {
  std::string Caption;                                            // the default window caption
  std::function<std::string(const std::string& Text)> Translate;  // "OK", "Cancel", "Yes", "No", ...
  std::function<void(const std::string& Url)> OnLink;             // a clicked link; else the system opens it
  uint8_t ColorMode = 0;                                          // 0 the system's, 1 light, 2 dark
  std::string Css;                                                // extra style-sheet text
  std::array<std::string, kBoxKindCount> Icons;                   // per kind: an image source
  std::string ButtonSuffix;                                       // appended to every button caption
};
extern TBoxSetup BoxSetup;

// Asked when a button other than a distinct cancel button is pressed: true accepts. ErrorText (empty on
// entry) is shown in the box when it refuses ("This value cannot be used." when left empty); FocusIndex
// (-1 on entry) names the edit to focus then.
using TBoxValidateEvent =
    std::function<bool(const TBoxResult& Result, std::string& ErrorText, int32_t& FocusIndex)>;

// A box asked for on a thread other than the GUI thread.
class EInvalidOperation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Text through BoxSetup.Translate when it is set, else unchanged.
std::string BoxTranslate(const std::string& Text);
// Kind, title and text set, both button indexes -1, everything else empty.
TBoxSpec InitBoxSpec(TBoxKind Kind, const std::string& Title, const std::string& Text);

// Plain text (line breaks kept), one "OK" button.
void ShowInfoBox(const std::string& Text, const std::string& Title = {});
void ShowWarningBox(const std::string& Text, const std::string& Title = {});
void ShowErrorBox(const std::string& Text, const std::string& Title = {});
// A question in plain text with two buttons (empty captions: "Yes" and "No"); the first is the default, the
// second the cancel button. True when the first closed the box.
bool ShowMessageBox(const std::string& Text, const std::string& Title, const std::string& FirstCaption = {},
                    const std::string& SecondCaption = {});
// The same with an HTML text.
bool ShowQuestionBox(const std::string& Title, const std::string& Html, const std::string& FirstCaption = {},
                     const std::string& SecondCaption = {});
// An HTML text with the default buttons.
void ShowSimpleBox(TBoxKind Kind, const std::string& Title, const std::string& Html);
// An HTML text with the given buttons; the index of the closing button.
int32_t ShowBox(TBoxKind Kind, const std::string& Title, const std::string& Html, const TBoxStrings& Buttons,
                int32_t DefaultIndex = -1, int32_t CancelIndex = -1);
// Shows the box modally over the active window (else the application's main window) and answers how it was
// closed. Raises EInvalidOperation "A message box can be shown from the main thread only" off the GUI thread.
TBoxResult ExecuteBox(const TBoxSpec& Box, const TBoxValidateEvent& Validate = {});
