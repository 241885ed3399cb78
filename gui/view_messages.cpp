// Messages of the views: the program's message box.
#include "gui/view_messages.h"

#include "base/log.h"
#include "gui/message_box.h"

#include <exception>
#include <utility>

namespace {

// Hands each view message to the installed sink or, when that is empty, to the message box of its
// kind. The sink is a function-local static, so it is built on first use.
TViewMessageSink& Sink() {
  static TViewMessageSink sink;
  return sink;
}

}  // namespace

void SetViewMessageSink(TViewMessageSink Sink_) { Sink() = std::move(Sink_); }

void ShowViewMessage(TViewMessageKind Kind, const std::string& Text, wxWindow* Parent) {
  (void)Parent;  // the box shows over the active window
  try {
    // The sink runs inside the try as well, so what it throws is logged too.
    if (Sink()) {
      Sink()(Kind, Text);
      return;
    }
    switch (Kind) {
      case vmkInformation:
        ShowInfoBox(Text);
        break;
      case vmkWarning:
        ShowWarningBox(Text);
        break;
      case vmkError:
        ShowErrorBox(Text);
        break;
    }
  } catch (const std::exception& e) {
    LogError("view message", e.what());
  } catch (...) {
    LogError("view message", "unknown exception");
  }
}
