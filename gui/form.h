// TForm: the base of every top-level window of the program (forms and dialogs), and what it does for them.
#pragma once

#include <utility>

class wxSize;
class wxTopLevelWindow;

// TForm's work, for any top-level window: clears the toolkit port's "show once the frame extents are
// known" flag (it exists only there).
void MapWithoutFrameExtents(wxTopLevelWindow& Window);
// The window's size without the window manager's frame (menu bar, tool bar and status bar included).
wxSize SizeInsideFrame(const wxTopLevelWindow& Window);
// Gives the window that size inside the frame, whatever the toolkit knows of the frame at the time.
void SetSizeInsideFrame(wxTopLevelWindow& Window, const wxSize& Size);

// A top-level window of the program: TBase is wxFrame, wxDialog or a class derived from one, made with
// TBase's own constructor or Create arguments. Every form and dialog of the program derives from it.
//
// It maps at once when first shown instead of waiting for the window manager's frame extents: the toolkit
// port's wait allocates the window's menu bar, tool bar and controls a few pixels wide on the way
// (critical messages on stderr, and dialogs drawn at the top left with squeezed buttons). When the window
// manager tells the frame's extents later, the frame grows around the window, which keeps its size.
//
// A size that is kept from one run to the next is the window's size inside the window manager's frame
// (SizeInsideFrame, SetSizeInsideFrame below): the program sets exactly that, whenever and whether or not the
// window manager has told its frame, so what is stored is what the next run opens with. The frame's own
// size depends on the window manager, its theme and when it answers, and the toolkit knows it only
// afterwards.
template <typename TBase>
class TForm : public TBase {
 public:
  TForm() = default;
  template <typename TFirst, typename... TRest>
  explicit TForm(TFirst&& First, TRest&&... Rest)
      : TBase(std::forward<TFirst>(First), std::forward<TRest>(Rest)...) {
    MapWithoutFrameExtents(*this);
  }
  template <typename... TArgs>
  bool Create(TArgs&&... Args) {
    const bool made = TBase::Create(std::forward<TArgs>(Args)...);
    if (made) MapWithoutFrameExtents(*this);
    return made;
  }
  void SetSizeInsideFrame(const wxSize& Size) { ::SetSizeInsideFrame(*this, Size); }
};
