// pulsarin-dev svg-view FILE|@RESOURCE [--quit-after MS]: a live SVG view of a document (or a resource of
// the program) that a person can look at: the picture fills the window and animates; P (or the button)
// pauses and resumes, I and O zoom in and out, C shows the picture rectangle as a checkerboard with a frame,
// A cycles the alignment, Ctrl+T switches between the desktop's theme and a dark one.
#include "render/view/wx/actions.h"
#include "render/view/wx/svg_view.h"
#include "resources/resources.h"
#include "tools/commands.h"
#include "tools/dev_gui.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Opens a window that shows one SVG document, with keys and buttons that change the view.
// DevSvgView checks the source and reads a file's text first, then gives RunGuiDemo a callback
// that calls BuildFrame. BuildFrame shows the named resource if there is one and the text
// otherwise, and ties one action list to both the shortcuts and the buttons. The handlers of the
// actions hold plain pointers to the view, and the list is deleted when the frame is destroyed.
wxFrame* BuildFrame(const std::string& Title, const std::string& Text, const std::string& Resource) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("SVG view: " + Title), wxDefaultPosition,
                            wxSize(640, 480));
  frame->SetName("fmSvgView");
  auto* root = new TLumoraPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pnRoot");
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* view = new TLumoraSvgView(root, wxID_ANY, wxDefaultPosition, wxSize(400, 320), "svView");
  if (Resource.empty())
    view->SetText(Text);
  else
    view->LoadFromResource(Resource);
  column->Add(view, 1, wxEXPAND | wxALL, 8);

  auto* actions = new TLumoraActionList(frame);
  TLumoraAction& pause = actions->Add("actPause", "Pause", {'P', {}});
  pause.SetAutoCheck(true);
  pause.OnExecute = [view](TLumoraAction& A) { view->SetPaused(A.Checked()); };
  TLumoraAction& zoomIn = actions->Add("actZoomIn", "Zoom in", {'I', {}});
  // Zooming in multiplies by the factor that zooming out divides by, so a zoom of 1 goes to 1.25
  // and the opposite action asks for 1 again.
  zoomIn.OnExecute = [view](TLumoraAction&) { view->SetZoom(view->Zoom() * 1.25); };
  TLumoraAction& zoomOut = actions->Add("actZoomOut", "Zoom out", {'O', {}});
  zoomOut.OnExecute = [view](TLumoraAction&) { view->SetZoom(view->Zoom() / 1.25); };
  TLumoraAction& checkers = actions->Add("actCheckers", "Checkerboard", {'C', {}});
  checkers.SetAutoCheck(true);
  checkers.OnExecute = [view](TLumoraAction& A) {
    // Both colours change together, so the checkerboard and the frame come and go as one;
    // unchecking passes clNone for each.
    view->SetColorCheckers(A.Checked() ? 0x00C0C0C0 : clNone);
    view->SetColorInnerBorder(A.Checked() ? 0x00FF8000 : clNone);
  };
  TLumoraAction& align = actions->Add("actAlign", "Alignment", {'A', {}});
  align.OnExecute = [view](TLumoraAction&) {
    // Steps through the values 0 to 3 and wraps: 3 + 1 = 4, and 4 % 4 = 0. The sum is an integer,
    // hence the cast back to the enumeration.
    view->SetAlignment(static_cast<TLumoraSvgAlign>((view->Alignment() + 1) % 4));
  };
  TLumoraAction& dark = actions->Add("actDarkTheme", "Switch theme", {'T', {ssCtrl}});
  dark.OnExecute = [](TLumoraAction&) { ToggleDarkTheme(); };
  actions->InstallShortcuts();

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (TLumoraAction* a : {&pause, &zoomIn, &zoomOut, &checkers, &align, &dark}) {
    // The window name of a button is its action's name with the three letters "act" replaced by
    // "bt": actZoomIn gives btZoomIn. A new action in this loop needs the same prefix.
    auto* b = new wxButton(root, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                           wxString::FromUTF8("bt" + a->Name().substr(3)));
    actions->BindButton(b, *a);
    buttons->Add(b, 0, wxRIGHT, 4);
  }
  column->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  root->SetSizer(column);
  // Destroy events of child windows travel up to the frame as well. Without the comparison the
  // first child to go would delete the list, and a later event would delete it again.
  frame->Bind(wxEVT_DESTROY, [actions, frame](wxWindowDestroyEvent& E) {
    if (E.GetWindow() == frame) delete actions;
    E.Skip();
  });
  view->SetFocus();
  return frame;
}

}  // namespace

int DevSvgView(std::span<char*> Args) {
  static const char* kUsage = "pulsarin-dev svg-view FILE|@RESOURCE [--quit-after MS]";
  // The source has to come first: an argument starting with '-' in its place gives the usage
  // message, so "-" does not mean standard input here.
  if (Args.empty() || Args[0][0] == '-') {
    std::fprintf(stderr, "usage: %s\n", kUsage);
    return 2;
  }
  const std::string source = Args[0];
  std::string text, resource;
  if (source[0] == '@') {
    resource = source.substr(1);
    if (!ResourceExists(resource)) {
      std::fprintf(stderr, "svg-view: there is no resource named %s\n", resource.c_str());
      return 1;
    }
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "svg-view: cannot open %s\n", source.c_str());
      return 1;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The callback refers to local variables of this function, so RunGuiDemo may call it only before
  // it returns. The source is cut off the arguments, which leaves just the options.
  return RunGuiDemo(Args.subspan(1), kUsage, [&] { return BuildFrame(source, text, resource); });
}
