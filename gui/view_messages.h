// Messages the views show to the user: one entry point for the errors and notices of the grids and pages
// (a file that cannot be written, say), so that every such message looks the same and goes through one place.
//
// The views call ShowViewMessage with the text as the user is to read it (translated, plain text) and its
// kind. The program's HTML message box is the place where these end up; until it exists here the message is
// shown in the widget library's own modal message box. A test (or a tool without windows) may take the
// messages over with SetViewMessageSink; nothing is shown then.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class wxWindow;

// The character of a message (its icon), as the message box knows them.
enum TViewMessageKind : uint8_t { vmkInformation, vmkWarning, vmkError };

// Shows Text (plain text) modally in the message box of its kind, over the active window. Never raises: a
// failure to show the message is logged. GUI thread only.
void ShowViewMessage(TViewMessageKind Kind, const std::string& Text, wxWindow* Parent = nullptr);

// Takes every later message instead of showing it (an empty function shows them again).
using TViewMessageSink = std::function<void(TViewMessageKind Kind, const std::string& Text)>;
void SetViewMessageSink(TViewMessageSink Sink);
