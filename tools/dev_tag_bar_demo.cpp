// pulsarin-dev tag-bar-demo: three tag bars a person can use: a filter bar (one scrolling row, click to
// check), an editor (add with "+", rename by double click or F2, recolour by the swatch, delete by the cross
// or Delete) and a read-only bar with icons; every event is written to the log below them and to standard
// output.
#include "render/view/wx/actions.h"
#include "render/view/wx/tag_bar.h"
#include "tools/commands.h"
#include "tools/dev_gui.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <string>

namespace {

// Opens a window with three tag bars filled from one table of samples and reports what a person
// does to the first two. BuildTagBarFrame makes the log control first, because the say lambda
// writes to it and the handlers that wire installs call say; the log is laid out last, at the
// bottom. The read-only bar is not wired and so logs nothing. One action list serves the buttons
// and the theme shortcut, and DevTagBarDemo passes the builder to RunGuiDemo.
struct TSampleTag {
  const char* Name;
  TLumoraWebColor Color;
  const char* Lead;
  const char* Trail;
};

// The two symbols are written as escaped UTF-8 bytes, so the strings do not depend on the encoding
// of the source file.
const TSampleTag kTags[] = {
    {"web", TLumoraWebColor::Create(33, 150, 243), "", ""},
    {"database", TLumoraWebColor::Create(76, 175, 80), "", ""},
    {"env: prod", TLumoraWebColor::Create(244, 67, 54), "", ""},
    {"env: test", TLumoraWebColor::Create(255, 152, 0), "", ""},
    {"site: Berlin", TLumoraWebColor::Create(156, 39, 176), "", ""},
    {"backup", TLumoraWebColor::Create(0, 150, 136), "", ""},
    {"critical", TLumoraWebColor::Create(121, 85, 72), "\xE2\x9A\xA0", ""},  // ⚠
    {"vpn", TLumoraWebColor::Create(96, 125, 139), "", "\xE2\x86\x97"},      // ↗
};

// The alpha is set to 0 before the conversion, so colours that differ only in alpha give the same
// text.
std::string Hex(const TLumoraWebColor& C) {
  return "#" + TLumoraWebColor::ToHex(TLumoraWebColor::WithAlpha(C, 0));
}

wxFrame* BuildTagBarFrame() {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Tag bar demo", wxDefaultPosition, wxSize(720, 560));
  frame->SetName("fmTagBarDemo");
  auto* root = new TLumoraPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pnRoot");
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* log = new wxTextCtrl(root, wxID_ANY, "", wxDefaultPosition, wxSize(-1, 120),
                             wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "edLog");
  auto say = [log](const std::string& Line) {
    log->AppendText(wxString::FromUTF8(Line) + "\n");
    std::printf("%s\n", Line.c_str());
    // Output to a pipe or a file is normally held in a buffer; flushing lets a reader see each
    // event as it happens.
    std::fflush(stdout);
  };
  // The handlers outlive this call, so they capture say, Who and Bar by value; a reference to a
  // parameter would dangle as soon as wire returned.
  auto wire = [say](TLumoraTagBar* Bar, const std::string& Who) {
    Bar->OnTagChecked = [say, Who, Bar](TLumoraTagBarCore*, int32_t Id, bool Checked) {
      TLumoraTagDef t;
      // The event carries only the id, so the name for the log line is fetched from the bar.
      Bar->FindTag(Id, t);
      say(Who + ": checked " + std::to_string(Id) + " (" + t.Name + ") " + (Checked ? "on" : "off"));
    };
    // Clearing Allow refuses the new tag. The comparison is exact, so "Web" can be added next to
    // "web". The log line is built after the loop and therefore tells the outcome.
    Bar->OnTagAdding = [say, Who, Bar](TLumoraTagBarCore*, const std::string& Text, const TLumoraWebColor& C,
                                       bool& Allow) {
      // As the settings dialog does: names are unique.
      for (int32_t i = 0; i < Bar->GetCount(); ++i)
        if (Bar->GetTag(i).Name == Text) Allow = false;
      say(Who + ": adding \"" + Text + "\" " + Hex(C) + (Allow ? "" : " refused: the name exists"));
    };
    // Leaves its bool untouched, as the deleting handler does, so these two only log and have no
    // say in the result.
    Bar->OnTagChanging = [say, Who](TLumoraTagBarCore*, int32_t Id, const std::string& Text,
                                    const TLumoraWebColor& C, bool&) {
      say(Who + ": changing " + std::to_string(Id) + " to \"" + Text + "\" " + Hex(C));
    };
    Bar->OnTagDeleting = [say, Who](TLumoraTagBarCore*, int32_t Id, bool&) {
      say(Who + ": deleting " + std::to_string(Id));
    };
  };
  // Adds to the column at once, so each call has to come just before its bar is added for the text
  // to stand above it.
  auto caption = [root, column](const char* Text) {
    column->Add(new wxStaticText(root, wxID_ANY, wxString::FromUTF8(Text)), 0, wxLEFT | wxRIGHT | wxTOP, 8);
  };

  caption("Filter (one scrolling row; click, Space or Enter checks a tag; wheel or Shift+wheel scrolls)");
  auto* filter = new TLumoraTagBar(root, wxID_ANY, wxDefaultPosition, wxSize(300, 40), "tgFilter");
  filter->SetColor(clDefault);
  filter->SetTagShape(tsRoundedRect);
  // With automatic height off, the bar's height comes from the minimum size set below: 40 pixels,
  // as the sizer gives it no share of the spare height. The -1 leaves the width open, and wxEXPAND
  // stretches it.
  filter->SetAutoHeight(false);
  filter->SetScrollMode(smHorizontal);
  filter->SetOptions({tboShowAll, tboAllowCheck});
  filter->SetMinSize(wxSize(-1, 40));
  wire(filter, "filter");
  column->Add(filter, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);

  caption(
      "Editor (\"+\" adds, double click or F2 renames, the swatch recolours, the cross or Delete removes)");
  auto* editor = new TLumoraTagBar(root, wxID_ANY, wxDefaultPosition, wxSize(300, 130), "tgEditor");
  editor->SetTagShape(tsRoundedRect);
  editor->SetAutoHeight(false);
  editor->SetScrollMode(smVertical);
  editor->SetShowBorder(true);
  // Unlike the filter, this set has no tboAllowCheck; tboAlwaysChecked takes its place.
  editor->SetOptions(
      {tboShowAll, tboShowDismiss, tboAllowCreate, tboAllowEdit, tboAlwaysChecked, tboShowColorSwatch});
  editor->SetEmptyMessage("No tags defined");
  editor->SetMinSize(wxSize(-1, 130));
  wire(editor, "editor");
  column->Add(editor, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);

  caption("Read only (pills, icons, the height follows the rows)");
  auto* shown = new TLumoraTagBar(root, wxID_ANY, wxDefaultPosition, wxSize(300, 36), "tgReadOnly");
  shown->SetOptions({tboShowAll, tboReadOnly});
  column->Add(shown, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);

  for (const TSampleTag& t : kTags) {
    filter->AddTag(t.Name, t.Color, t.Lead, t.Trail);
    editor->AddTag(t.Name, t.Color, t.Lead, t.Trail);
    const int32_t id = shown->AddTag(t.Name, t.Color, t.Lead, t.Trail);
    // Goes by the id that AddTag returned, not by the position in the table: with ids 1 to 8, tags
    // 3 and 6 would be checked.
    if (id % 3 == 0) shown->SetTagChecked(id, true);
  }

  auto* actions = new TLumoraActionList(frame);
  TLumoraAction& dark = actions->Add("actDarkTheme", "Switch theme", {'T', {ssCtrl}});
  dark.OnExecute = [](TLumoraAction&) { ToggleDarkTheme(); };
  TLumoraAction& enable = actions->Add("actEnable", "Enable the filter");
  enable.SetAutoCheck(true);
  // A new window starts enabled, so the action starts checked to match, and the first click
  // disables the filter. It is set before OnExecute is assigned, so no handler of ours runs for
  // it.
  enable.SetChecked(true);
  enable.OnExecute = [filter](TLumoraAction& A) { filter->Enable(A.Checked()); };
  actions->InstallShortcuts();
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* themeButton =
      new wxButton(root, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "btTheme");
  actions->BindButton(themeButton, dark);
  auto* enableButton =
      new wxButton(root, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "btEnable");
  actions->BindButton(enableButton, enable);
  buttons->Add(themeButton, 0, wxRIGHT, 8);
  buttons->Add(enableButton, 0);
  column->Add(buttons, 0, wxALL, 8);
  // The log is the only item in the column with a proportion of 1, so it takes all the height left
  // over when the window grows.
  column->Add(log, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  root->SetSizer(column);
  // Destroy events of children reach the frame too; the comparison makes sure that the list is
  // deleted once, for the frame itself, and not when the first child goes.
  frame->Bind(wxEVT_DESTROY, [actions, frame](wxWindowDestroyEvent& E) {
    if (E.GetWindow() == frame) delete actions;
    E.Skip();
  });
  filter->SetFocus();
  return frame;
}

}  // namespace

int DevTagBarDemo(std::span<char*> Args) {
  return RunGuiDemo(Args, "pulsarin-dev tag-bar-demo [--quit-after MS]", BuildTagBarFrame);
}
