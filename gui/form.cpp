// TForm's work: mapping without waiting for the frame extents, and the size inside the frame.
#include "gui/form.h"

#include <wx/toplevel.h>

namespace {

// Reaches the port's protected members: the "show after the frame extents are known" flag, and the size
// without the window manager's decorations.
struct TFrameAccess : wxTopLevelWindow {
  static void ClearDeferShow(wxTopLevelWindow& Window) {
#ifdef __WXGTK__
    Window.*(&TFrameAccess::m_deferShow) = false;
#else
    (void)Window;
#endif
  }
  static wxSize Inside(const wxTopLevelWindow& Window) {
#ifdef __WXGTK__
    int w = 0, h = 0;
    (Window.*(&TFrameAccess::GTKDoGetSize))(&w, &h);
    return wxSize(w, h);
#else
    return Window.GetSize();
#endif
  }
};

}  // namespace

void MapWithoutFrameExtents(wxTopLevelWindow& Window) { TFrameAccess::ClearDeferShow(Window); }

wxSize SizeInsideFrame(const wxTopLevelWindow& Window) { return TFrameAccess::Inside(Window); }

void SetSizeInsideFrame(wxTopLevelWindow& Window, const wxSize& Size) {
  // The toolkit sizes a window by its outer size, from which it takes the decorations it knows at the
  // time (none before the window manager has told them): asking for Size plus exactly those leaves Size
  // inside. Decorations told later grow the frame around the window, which keeps its size.
  Window.SetSize(Size + (Window.GetSize() - TFrameAccess::Inside(Window)));
}
