// TForm: the base of every top-level window of the program (forms and dialogs), and what it does for them.
#pragma once

#include <utility>

class wxSize;
class wxTopLevelWindow;

// A top-level window of the program: TBase is wxFrame, wxDialog or a class derived from one, made with
// TBase's own constructor or Create arguments. Every form and dialog of the program derives from it.
//
// It maps at once when first shown instead of waiting for the window manager's frame extents: the toolkit
// port's wait allocates the window's menu bar, tool bar and controls a few pixels wide on the way
// (critical messages on stderr, and dialogs drawn at the top left with squeezed buttons). The decorations
// are taken from the last window of its kind meanwhile, and when the window manager has told them the frame
// grows around the client area, which keeps its size. A window whose size is an outer one (one kept in the
// settings) asks for it with SetOuterSize.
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
  // Before the first Show: the window's outer size, decorations included. The toolkit takes it as the client
  // size until the decorations are known; the window then gets Size once more, unless it is maximised.
  void SetOuterSize(const wxSize& Size) { KeepOuterSize(*this, Size); }
};

// TForm's work, for any top-level window: clears the toolkit port's "show once the frame extents are
// known" flag (it exists only there), and sets the outer size as SetOuterSize says.
void MapWithoutFrameExtents(wxTopLevelWindow& Window);
void KeepOuterSize(wxTopLevelWindow& Window, const wxSize& Size);
