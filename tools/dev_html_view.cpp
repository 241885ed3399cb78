// pulsarin-dev html-view FILE [--zoom Z] [--quit-after MS]: a live HTML view of a page (or an SVG picture)
// that a person can scroll (wheel, keys, the scroll bar), select in (drag, double-click, Ctrl+A) and copy
// from (Ctrl+C), zoom (Ctrl+wheel, Ctrl+0) and follow "#" links in. Other links are printed, not opened.
// Relative references are read from the file's folder. Ctrl+T switches between the desktop's theme and a
// dark one (the page's prefers-color-scheme follows).
//
// pulsarin-dev msgbox [--kind KIND] [--title T] [--html] [--button CAPTION]... [--option CAPTION]...
// [--input CAPTION[=VALUE]]... [--password CAPTION]... [--check CAPTION] [--dark|--light] TEXT: shows one
// message box and prints how it was closed: "button=N option=N checked=0|1", then one "value=TEXT" line per
// input. KIND: information, warning, error, question, success, security, password, delete, update, stop,
// tip, notification, save, settings, add, plain.
#include "gui/form_html_view.h"
#include "gui/legend.h"
#include "gui/message_box.h"
#include "render/view/wx/actions.h"
#include "render/view/wx/html_view.h"
#include "tools/commands.h"
#include "tools/dev_gui.h"

#include <wx/frame.h>
#include <wx/sizer.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

wxFrame* BuildFrame(const std::string& File, const std::string& Text, double Zoom) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("HTML view: " + File), wxDefaultPosition,
                            wxSize(800, 600));
  frame->SetName("fmHtmlView");
  auto* root = new TLumoraPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pnRoot");
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* view =
      new TLumoraHtmlView(root, wxID_ANY, wxDefaultPosition, wxSize(780, 580), wxBORDER_SIMPLE, "hvPage");
  view->OnAnchorClick = [](TLumoraElement*, const std::string& Url) {
    std::printf("link: %s\n", Url.c_str());
    std::fflush(stdout);
  };
  view->SetZoom(Zoom);
  std::error_code error;
  const std::filesystem::path page = std::filesystem::absolute(File, error);
  try {
    view->LoadFromString(Text, error ? std::string(".") : page.parent_path().string());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "html-view: %s\n", e.what());
  }
  column->Add(view, 1, wxEXPAND);
  root->SetSizer(column);
  auto* actions = new TLumoraActionList(frame);
  TLumoraAction& dark = actions->Add("actDarkTheme", "Switch theme", {'T', {ssCtrl}});
  dark.OnExecute = [view](TLumoraAction&) {
    ToggleDarkTheme();
    view->SetColorScheme(FormColorScheme());
  };
  actions->InstallShortcuts();
  frame->Bind(wxEVT_DESTROY, [actions, frame](wxWindowDestroyEvent& E) {
    if (E.GetWindow() == frame) delete actions;
    E.Skip();
  });
  view->SetFocus();
  return frame;
}

struct TKindName {
  const char* Name;
  TBoxKind Kind;
};
constexpr TKindName kKinds[] = {
    {"information", bkInformation},
    {"warning", bkWarning},
    {"error", bkError},
    {"question", bkQuestion},
    {"success", bkSuccess},
    {"security", bkSecurity},
    {"password", bkPassword},
    {"delete", bkDelete},
    {"update", bkUpdate},
    {"stop", bkStop},
    {"tip", bkTip},
    {"notification", bkNotification},
    {"save", bkSave},
    {"settings", bkSettings},
    {"add", bkAdd},
    {"plain", bkPlain},
};

}  // namespace

int DevHtmlView(std::span<char*> Args) {
  static const char* kUsage = "pulsarin-dev html-view FILE [--zoom Z] [--quit-after MS]";
  if (Args.empty() || Args[0][0] == '-') {
    std::fprintf(stderr, "usage: %s\n", kUsage);
    return 2;
  }
  const std::string file = Args[0];
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "html-view: cannot open %s\n", file.c_str());
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  double zoom = 1.0;
  std::vector<char*> rest;
  for (size_t i = 1; i < Args.size(); ++i) {
    if (std::strcmp(Args[i], "--zoom") == 0 && i + 1 < Args.size()) {
      zoom = std::strtod(Args[++i], nullptr);
      continue;
    }
    rest.push_back(Args[i]);
  }
  return RunGuiDemo(std::span<char*>(rest), kUsage, [&] { return BuildFrame(file, text, zoom); });
}

int DevMsgBox(std::span<char*> Args) {
  static const char* kUsage =
      "pulsarin-dev msgbox [--kind KIND] [--title T] [--html] [--button C]... [--option C]... "
      "[--input C[=V]]... [--password C]... [--check C] [--dark|--light] TEXT";
  TBoxSpec box = InitBoxSpec(bkInformation, "", "");
  bool html = false;
  std::string text;
  bool haveText = false;
  uint8_t colorMode = 0;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string a = Args[i];
    const bool more = i + 1 < Args.size();
    if (a == "--kind" && more) {
      const std::string k = Args[++i];
      bool found = false;
      for (const TKindName& n : kKinds)
        if (k == n.Name) {
          box.Kind = n.Kind;
          found = true;
        }
      if (!found) {
        std::fprintf(stderr, "msgbox: unknown kind %s\n", k.c_str());
        return 2;
      }
    } else if (a == "--title" && more) {
      box.Title = Args[++i];
    } else if (a == "--html") {
      html = true;
    } else if (a == "--button" && more) {
      box.Buttons.push_back(Args[++i]);
    } else if (a == "--option" && more) {
      box.Options.push_back(Args[++i]);
    } else if ((a == "--input" || a == "--password") && more) {
      const std::string v = Args[++i];
      const size_t eq = v.find('=');
      box.Inputs.push_back(
          {v.substr(0, eq), eq == std::string::npos ? "" : v.substr(eq + 1), a == "--password"});
    } else if (a == "--check" && more) {
      box.CheckText = Args[++i];
    } else if (a == "--dark") {
      colorMode = 2;
    } else if (a == "--light") {
      colorMode = 1;
    } else if (!a.empty() && a[0] != '-' && !haveText) {
      text = a;
      haveText = true;
    } else {
      std::fprintf(stderr, "usage: %s\n", kUsage);
      return 2;
    }
  }
  if (!haveText) {
    std::fprintf(stderr, "usage: %s\n", kUsage);
    return 2;
  }
  return RunGuiDialogs([&] {
    BoxSetup.Caption = "Pulsarin";
    BoxSetup.ColorMode = colorMode;
    BoxSetup.OnLink = [](const std::string& Url) {
      std::printf("link: %s\n", Url.c_str());
      std::fflush(stdout);
    };
    box.Text = html ? text : TextToHtml(text);
    const TBoxResult r = ExecuteBox(box);
    std::printf("button=%d option=%d checked=%d\n", r.Button, r.Option, r.Checked ? 1 : 0);
    for (const std::string& v : r.Values) std::printf("value=%s\n", v.c_str());
    return 0;
  });
}
