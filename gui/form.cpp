// TForm's work: mapping without waiting for the frame extents, and the outer size.
#include "gui/form.h"

#include <wx/event.h>
#include <wx/toplevel.h>

#include <memory>

namespace {

// Reaches the port's protected "show after the frame extents are known" flag.
struct TFrameWaitFlag : wxTopLevelWindow {
  static bool Clear(wxTopLevelWindow& Window) {
#ifdef __WXGTK__
    Window.*(&TFrameWaitFlag::m_deferShow) = false;
    return true;
#else
    (void)Window;
    return false;
#endif
  }
};

}  // namespace

void MapWithoutFrameExtents(wxTopLevelWindow& Window) { TFrameWaitFlag::Clear(Window); }

void KeepOuterSize(wxTopLevelWindow& Window, const wxSize& Size) {
  Window.SetSize(Size);
  // The decorations become known after the window is mapped: the frame then grows around an unchanged
  // client area, which shows as a size event with the client size of the event before.
  struct TState {
    wxSize Outer, LastClient;
  };
  auto state = std::make_shared<TState>(TState{Window.GetSize(), Window.GetClientSize()});
  Window.Bind(wxEVT_SIZE, [&Window, state](wxSizeEvent& E) {
    E.Skip();
    const wxSize client = Window.GetClientSize();
    if (state->Outer != wxDefaultSize && client == state->LastClient && Window.GetSize() != state->Outer &&
        !Window.IsMaximized()) {
      const wxSize outer = state->Outer;
      state->Outer = wxDefaultSize;
      Window.CallAfter([&Window, outer] {
        if (!Window.IsMaximized()) Window.SetSize(outer);
      });
    }
    state->LastClient = client;
  });
}
