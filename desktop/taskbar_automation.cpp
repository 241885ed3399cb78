// The panel widget's background thread.
#include "desktop/taskbar_automation.h"

#include "desktop/taskbar.h"

#include <wx/app.h>

void QueueToGuiThread(std::function<void()> Fn) {
  if (wxTheApp) wxTheApp->CallAfter(std::move(Fn));
}

TAutomation::TAutomation(std::function<void()> OnStart)
    : TSignalledThread("taskbar automation"), OnStart_(std::move(OnStart)) {}

TAutomation::~TAutomation() { TerminateAndWait(); }

void TAutomation::Run() {
  // Wait for a panel: a desktop may start its panel after the program.
  for (int step = 0; step < PanelWaitSteps && !Terminated(); ++step) {
    TMultimonTray& tray = MultimonTray();
    tray.Refresh();
    bool found = false;
    {
      TMultimonTrayReadLock lock(tray);
      found = tray.Count() > 0;
    }
    if (found || WakeEvent.WaitFor(1000) == wrSignaled) break;
  }
  NotifyStarted();
}

void TAutomation::NotifyStarted() {
  if (StartQueued_.exchange(true)) return;
  if (OnStart_) QueueToGuiThread(OnStart_);
}
