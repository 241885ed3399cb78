// pulsarin-dev paint-box-demo: direct and buffered paint boxes on panels of several colours, for a person to
// look at; the boxes without a colour of their own follow their panel and a theme switch.
#include "render/view/wx/actions.h"
#include "render/view/wx/paint_box.h"
#include "tools/commands.h"
#include "tools/dev_gui.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// What every box draws: a frame, a rounded card, a circle, a polyline and a caption with the box's mode and
// scale, in logical pixels.
void DrawSample(TLumoraPaintBox* Box, TLumoraDrawingCanvas& C) {
  const float w = C.Width(), h = C.Height();
  C.SetStrokeColor(TLumoraWebColor::Create(120, 120, 120), 1);
  C.Rectangle(0.5f, 0.5f, w - 1, h - 1);
  C.SetFillColor(TLumoraWebColor::Create(33, 150, 243));
  C.RoundRect(10, 10, w * 0.45f, h * 0.4f, 8);
  C.SetFillColor(TLumoraWebColor::Create(244, 67, 54, 200));
  C.Circle(w * 0.72f, h * 0.32f, h * 0.2f);
  std::vector<TLumoraPointF> wave;
  for (int i = 0; i <= 40; ++i) {
    const float x = 10 + (w - 20) * i / 40.0f;
    wave.push_back(PointF(x, h * 0.68f + 8 * std::sin(i * 0.6f)));
  }
  C.SetStrokeColor(TLumoraWebColor::Create(76, 175, 80), 2);
  C.Polyline(wave);
  // Dark text on light backgrounds, light text on dark ones.
  const bool dark = RelativeLuminance(Box->GetPaintBackground()) < 0.4;
  C.SetFont("", 12, dark ? TLumoraWebColor::Create(235, 235, 235) : TLumoraWebColor::Create(40, 40, 40),
            true);
  char caption[64];
  std::snprintf(caption, sizeof caption, "%s, scale %.2f", Box->Buffered() ? "buffered" : "direct",
                C.Scale());
  C.TextOut(10, h - 22, caption);
}

wxFrame* BuildPaintBoxFrame() {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Paint box demo", wxDefaultPosition, wxSize(760, 620));
  frame->SetName("fmPaintBoxDemo");
  auto* root = new wxPanel(frame);
  auto* rows = new wxBoxSizer(wxVERTICAL);
  struct TRow {
    const char* Name;
    const char* Caption;
    TColor Color;
  } rowSpecs[] = {
      {"pnDefault", "No colour of its own (the form's)", clDefault},
      {"pnWindow", "Window colour", clWindow},
      {"pnHighlight", "Selection colour", clHighlight},
      {"pnSand", "A colour of its own", 0x00C0E0F0},
  };
  for (const TRow& r : rowSpecs) {
    auto* panel = new TLumoraPanel(root, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, r.Name);
    panel->SetColor(r.Color);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    auto* label = new wxStaticText(panel, wxID_ANY, r.Caption);
    // The caption stays readable on its panel, also after a theme switch.
    auto contrast = [label, panel] {
      const TLumoraWebColor bg = EffectiveColorOf(panel);
      label->SetForegroundColour(RelativeLuminance(bg) < 0.4 ? *wxWHITE : *wxBLACK);
    };
    contrast();
    panel->Bind(wxEVT_SYS_COLOUR_CHANGED, [contrast](wxSysColourChangedEvent& E) {
      E.Skip();
      contrast();
    });
    line->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 8);
    for (bool buffered : {false, true}) {
      auto* box =
          new TLumoraPaintBox(panel, wxID_ANY, wxDefaultPosition, wxSize(200, 110),
                              "pb" + std::string(r.Name).substr(2) + (buffered ? "Buffered" : "Direct"));
      box->SetColor(clDefault);
      box->SetBuffered(buffered);
      box->OnPaint = [box](void*, TLumoraDrawingCanvas& C) { DrawSample(box, C); };
      line->Add(box, 0, wxALL, 6);
    }
    panel->SetSizer(line);
    rows->Add(panel, 0, wxEXPAND | wxALL, 4);
  }
  auto* actions = new TLumoraActionList(frame);
  TLumoraAction& dark = actions->Add("actDarkTheme", "Switch theme", {'T', {ssCtrl}});
  dark.SetHint("Switch between the desktop's theme and a dark one");
  dark.OnExecute = [](TLumoraAction&) { ToggleDarkTheme(); };
  actions->InstallShortcuts();
  auto* button =
      new wxButton(root, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "btTheme");
  actions->BindButton(button, dark);
  rows->Add(button, 0, wxALL, 8);
  root->SetSizer(rows);
  frame->Bind(wxEVT_DESTROY, [actions, frame](wxWindowDestroyEvent& E) {
    if (E.GetWindow() == frame) delete actions;
    E.Skip();
  });
  return frame;
}

}  // namespace

int DevPaintBoxDemo(std::span<char*> Args) {
  return RunGuiDemo(Args, "pulsarin-dev paint-box-demo [--quit-after MS]", BuildPaintBoxFrame);
}
