// What every test of the whole main window sets up first.
#pragma once

#include "core/call_queue.h"
#include "core/settings.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/wx/queued_calls.h"

// The SVG image renderer (once per process) and the GUI dispatcher, as the program installs them at start;
// no check of the maker's site and no panel widget, unless a test asks for them.
inline void PrepareMainWindowTest() {
  static const bool once = [] {
    RegisterSvgImageRenderer();
    return true;
  }();
  (void)once;
  SetGuiDispatcher(GuiCallDispatcher());
  TSettingsManager& s = GetSettingsManager();
  s.WriteBool("AUTO_UPDATE", false);
  s.WriteBool("TASKBAR_ENABLED", false);
  s.Save();
}
