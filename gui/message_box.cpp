// The program's message box: a dialog built in code whose body is an HTML view (the icon beside the rich
// text), followed by the option radios, the labelled edits, the check box and the row of buttons.
#include "gui/message_box.h"

#include "base/strings.h"
#include "desktop/os_util.h"
#include "gui/form.h"
#include "gui/form_html_view.h"
#include "gui/internal/box_icons.h"
#include "gui/internal/form_util.h"
#include "gui/legend.h"
#include "gui/shared_style.h"
#include "render/view/document.h"
#include "render/view/wx/html_view.h"
#include "render/view/wx/system_colors.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cctype>
#include <string_view>

TBoxSetup BoxSetup;

namespace {

std::string Utf8(const wxString& S) { return S.utf8_string(); }

// Usable as an owner: shown, not minimised, not going away.
bool Usable(wxWindow* W) {
  auto* top = dynamic_cast<wxTopLevelWindow*>(W);
  return top && top->IsShown() && !top->IsIconized() && !top->IsBeingDeleted();
}

wxWindow* OwnerForm() {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* top = dynamic_cast<wxTopLevelWindow*>(w);
    if (top && top->IsActive() && Usable(top)) return top;
  }
  if (wxTheApp) {
    wxWindow* main = wxTheApp->GetTopWindow();
    if (Usable(main)) return main;
  }
  return nullptr;
}

// Control bytes (an exception's message, a host name) would make the view refuse the text as binary and the
// error it was to show would be lost: each becomes U+FFFD.
std::string WithoutControlBytes(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    const auto b = static_cast<uint8_t>(c);
    if (b <= 8 || (b >= 14 && b <= 31) || b == 127)
      out += "\xEF\xBF\xBD";
    else
      out += c;
  }
  return out;
}

// Copied text with the no-break spaces that kept runs of blanks as plain spaces.
std::string PlainSpaces(std::string Text) {
  size_t at = 0;
  while ((at = Text.find("\xC2\xA0", at)) != std::string::npos) Text.replace(at, 2, " ");
  return Text;
}

// "<img src=\"SOURCE\" alt=\"\">" for the custom source, else the setup's source for the kind, else the
// built-in icon; empty when the kind has none.
std::string BoxIconHtml(TBoxKind Kind, const std::string& Custom) {
  std::string source = Custom;
  if (source.empty() && Kind < kBoxKindCount) source = BoxSetup.Icons[Kind];
  if (source.empty() && !BoxIconName(Kind).empty()) source = "#" + std::string(BoxIconName(Kind));
  if (source.empty()) return {};
  return "<img src=\"" + HtmlEscape(source) + "\" alt=\"\">";
}

// The body of a box: as tall as its content up to a maximum, scrolling beyond it.
class TBoxView : public TLumoraHtmlView {
 public:
  explicit TBoxView(wxWindow* Parent)
      : TLumoraHtmlView(Parent, wxID_ANY, wxDefaultPosition, wxSize(440, 40), wxBORDER_NONE, "hvBody") {
    SetColor(clDefault);
  }

  void SetMaxHeight(int Value) { MaxHeight_ = Value; }
  void SetMinHeight(int Value) { MinHeight_ = Value; }
  int ContentHeight() const { return ContentHeight_; }
  bool Scrolling() const { return Scrolling_; }
  void SetTabStop(bool Value) { TabStop_ = Value; }
  bool AcceptsFocusFromKeyboard() const override {
    return TabStop_ && TLumoraHtmlView::AcceptsFocusFromKeyboard();
  }

  void SetViewWidth(int Width) {
    SetMinSize(wxSize(Width, GetMinSize().y));
    SetSize(Width, GetSize().y);
  }

  // Renders the page at the client width and takes its height, within the maximum (scrolling above it)
  // and never below the minimum.
  void FitHeight() {
    TLumoraDocument* doc = GetDocument();
    if (!doc) return;
    const double scale = GetScaleFactor() > 0 ? GetScaleFactor() : 1.0;
    doc->Render(static_cast<float>(std::lround(GetClientSize().x / scale)));
    ContentHeight_ = static_cast<int>(std::lround(doc->GetHeight() * scale));
    Scrolling_ = MaxHeight_ > 0 && ContentHeight_ > MaxHeight_;
    const int height = std::max(Scrolling_ ? MaxHeight_ : ContentHeight_, MinHeight_);
    SetMinSize(wxSize(GetSize().x, height));
    SetSize(GetSize().x, height);
  }

 protected:
  bool DoMouseWheel(int32_t Delta, bool Ctrl, int32_t X, int32_t Y) override {
    if (!Scrolling_ || Ctrl) return true;  // nothing to scroll, and no zoom
    return TLumoraHtmlView::DoMouseWheel(Delta, Ctrl, X, Y);
  }

 private:
  int MaxHeight_ = 0;
  int MinHeight_ = 0;
  int ContentHeight_ = 0;
  bool Scrolling_ = false;
  bool TabStop_ = false;
};

// The box. Created, laid out, shown modally and freed by ExecuteBox.
class TfmBox : public TForm<wxDialog> {
 public:
  TfmBox(wxWindow* Owner, const TBoxSpec& Box, const TBoxValidateEvent& Validate)
      : Box_(Box), Validate_(Validate) {
    Captions_ = Box.Buttons;
    if (Captions_.empty()) {
      Captions_.push_back(BoxTranslate("OK"));
      if (!Box.Options.empty() || !Box.Inputs.empty()) Captions_.push_back(BoxTranslate("Cancel"));
    }
    const int32_t last = static_cast<int32_t>(Captions_.size()) - 1;
    Default_ = Box.DefaultButton < 0 || Box.DefaultButton > last ? 0 : Box.DefaultButton;
    Cancel_ = Box.CancelButton < 0 || Box.CancelButton > last ? last : Box.CancelButton;
    if (Default_ == 0 && Cancel_ == 0) Cancel_ = last;

    std::string caption = Box.Title;
    if (caption.empty()) caption = BoxSetup.Caption;
    if (caption.empty() && wxTheApp) caption = Utf8(wxTheApp->GetAppDisplayName());
    const bool closeIcon = !(Default_ == Cancel_ && Validate_);
    long style = wxCAPTION | wxSYSTEM_MENU | (closeIcon ? wxCLOSE_BOX : 0);
    Owner_ = Owner;
    Create(Owner, wxID_ANY, ToWx(caption), wxDefaultPosition, wxDefaultSize, style, "fmDialog");
    SetEscapeId(wxID_NONE);  // Escape closes through the close rules below

    auto* top = new wxBoxSizer(wxVERTICAL);
    IconHtml_ = BoxIconHtml(Box.Kind, Box.Icon);
    Indent_ = IconHtml_.empty() ? 0 : 46;
    Body_ = new TBoxView(this);
    Body_->SetSize(FromDIP(wxSize(440, 40)));
    Body_->OnAnchorClick = [](TLumoraElement*, const std::string& Url) {
      if (BoxSetup.OnLink)
        BoxSetup.OnLink(Url);
      else
        GetOSUtil().ShellOpen(Url);
    };
    for (int kind = 0; kind < static_cast<int>(kBoxKindCount); ++kind) {
      const std::string svg = BoxIconSvg(kind);
      if (!svg.empty())
        Body_->AddImage(BoxIconName(kind),
                        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(svg.data()), svg.size()));
    }
    top->Add(Body_, 0, wxLEFT | wxTOP | wxRIGHT, FromDIP(20));

    auto* controls = new wxBoxSizer(wxVERTICAL);
    // Each control under the body: Gap above it, counted with its height into the summed height that
    // limits the body's own.
    Summed_ = 64;  // the buttons' row
    auto place = [&](wxWindow* Control, int Gap, int Flags = 0) {
      controls->Add(Control, 0, Flags | wxTOP, FromDIP(Gap));
      Summed_ += Gap + ToDIP(Control->GetBestSize()).y;
    };
    // The toolkit always keeps one radio of a group checked: a hidden first member holds the check while no
    // option is chosen.
    if (!Box.Options.empty()) {
      NoOption_ = new wxRadioButton(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxRB_GROUP,
                                    wxDefaultValidator, "rbNone");
      NoOption_->Hide();
    }
    for (size_t i = 0; i < Box.Options.size(); ++i) {
      auto* rb = new wxRadioButton(this, wxID_ANY, ToWx(Box.Options[i]), wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "rbOption" + std::to_string(i));
      if (static_cast<int32_t>(i) == Box.SelectedOption) rb->SetValue(true);
      rb->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ClearError(); });
      place(rb, i == 0 ? 12 : 4);
      Radios_.push_back(rb);
    }
    if (NoOption_ && (Box.SelectedOption < 0 || Box.SelectedOption >= static_cast<int32_t>(Radios_.size())))
      NoOption_->SetValue(true);
    for (size_t i = 0; i < Box.Inputs.size(); ++i) {
      const TBoxInput& in = Box.Inputs[i];
      wxStaticText* label = nullptr;
      if (!in.Caption.empty()) {
        label = new wxStaticText(this, wxID_ANY, ToWx(in.Caption), wxDefaultPosition, wxDefaultSize, 0,
                                 "lbValue" + std::to_string(i));
        place(label, 12);
      }
      auto* ed = new wxTextCtrl(this, wxID_ANY, ToWx(in.Value), wxDefaultPosition, wxDefaultSize,
                                in.Password ? wxTE_PASSWORD : 0, wxDefaultValidator,
                                i == 0 ? std::string("edValue") : "edValue" + std::to_string(i));
      ed->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ClearError(); });
      place(ed, label ? 4 : 12, wxEXPAND);
      Labels_.push_back(label);
      Edits_.push_back(ed);
    }
    if (!Box.CheckText.empty()) {
      Check_ = new wxCheckBox(this, wxID_ANY, ToWx(Box.CheckText), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "cbCheck");
      Check_->SetValue(Box.Checked);
      place(Check_, 12);
    }
    // Indented beside the icon on the left; on the right they end where the body's text does.
    auto* indented = new wxBoxSizer(wxHORIZONTAL);
    indented->Add(controls, 1, wxLEFT, FromDIP(20) + FromDIP(Indent_));
    indented->Add(FromDIP(20), 0);
    top->Add(indented, 0, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    for (size_t i = 0; i < Captions_.size(); ++i) {
      auto* bt = new wxButton(this, wxID_HIGHEST + 1 + static_cast<int>(i),
                              ToWx(Captions_[i] + BoxSetup.ButtonSuffix), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "btChoice" + std::to_string(i));
      bt->SetMinSize(
          wxSize(std::max(bt->GetBestSize().x, FromDIP(88)), std::max(bt->GetBestSize().y, FromDIP(26))));
      const int32_t index = static_cast<int32_t>(i);
      bt->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) { ButtonClick(index); });
      if (index == Default_) bt->SetDefault();
      buttons->Add(bt, 0, i == 0 ? 0 : wxLEFT, FromDIP(8));
      Buttons_.push_back(bt);
    }
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(20));
    top->Insert(top->GetItemCount() - 1, 0, FromDIP(18));  // the buttons' gap under the last control
    SetSizer(top);
    // The view comes after every other control in the tab order.
    if (!Buttons_.empty()) Body_->MoveAfterInTabOrder(Buttons_.back());

    Bind(wxEVT_CLOSE_WINDOW, &TfmBox::FormCloseQuery, this);
    Bind(wxEVT_CHAR_HOOK, &TfmBox::FormKeyDown, this);
    Bind(wxEVT_DPI_CHANGED, [this](wxDPIChangedEvent& Event) {
      Event.Skip();
      if (!LayoutDone_) return;
      Body_->SetMaxHeight(MaxViewHeight());
      BuildDocument();
      Layout();
      Fit();
    });
    Result_ = ResultFor(Cancel_);
    LayoutBox();
    PlaceBox();
  }

  // The control focused when the box appears: the first edit, else a checked option, else the default button.
  void FocusFirst() {
    wxWindow* focus = Buttons_[static_cast<size_t>(Default_)];
    for (auto it = Radios_.rbegin(); it != Radios_.rend(); ++it)
      if ((*it)->GetValue()) {
        focus = *it;
        break;
      }
    if (!Edits_.empty()) focus = Edits_.front();
    focus->SetFocus();
  }

  const TBoxResult& Result() const { return Result_; }

 private:
  TBoxResult ResultFor(int32_t Button) const {
    TBoxResult r;
    r.Button = Button;
    for (size_t i = 0; i < Radios_.size(); ++i)
      if (Radios_[i]->GetValue()) r.Option = static_cast<int32_t>(i);
    for (wxTextCtrl* ed : Edits_) r.Values.push_back(Utf8(ed->GetValue()));
    r.Checked = Check_ && Check_->GetValue();
    return r;
  }

  void ButtonClick(int32_t Index) {
    ClosedByButton_ = true;
    if (Index == Cancel_ && Cancel_ != Default_) {
      EndModal(wxID_CANCEL);
      return;
    }
    TBoxResult r = ResultFor(Index);
    if (Validate_) {
      std::string error;
      int32_t focus = -1;
      if (!Validate_(r, error, focus)) {
        ClosedByButton_ = false;
        if (error.empty()) error = BoxTranslate("This value cannot be used.");
        ShowError(error);
        if (!Edits_.empty()) {
          if (focus < 0 || focus >= static_cast<int32_t>(Edits_.size())) focus = 0;
          Edits_[static_cast<size_t>(focus)]->SetFocus();
        }
        return;
      }
    }
    Result_ = std::move(r);
    EndModal(wxID_OK);
  }

  void ShowError(const std::string& Error) {
    Body_->SetMinHeight(Body_->GetSize().y);  // the box does not shrink while the error shows
    Error_ = Error;
    ErrorShown_ = true;
    BuildDocument();
    Layout();
    Fit();
  }

  void ClearError() {
    if (!ErrorShown_) return;
    ErrorShown_ = false;
    Error_.clear();
    BuildDocument();
    Layout();
    Fit();
  }

  // The work area of the owner's display, else of the display under the pointer, else the primary one.
  wxRect WorkArea() const {
    int index = Owner_ ? wxDisplay::GetFromWindow(Owner_) : wxNOT_FOUND;
    if (index == wxNOT_FOUND) index = wxDisplay::GetFromPoint(wxGetMousePosition());
    if (index == wxNOT_FOUND) index = 0;
    return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
  }

  int MaxViewHeight() const {
    const wxRect work = WorkArea();
    return std::max(FromDIP(80), std::min(work.height - FromDIP(Summed_ + 88), work.height * 6 / 10));
  }

  // The view's width and height, widened while the text is tall.
  void LayoutBox() {
    int rowWidth = 0;
    for (wxButton* b : Buttons_) rowWidth += b->GetMinSize().x;
    if (Buttons_.size() > 1) rowWidth += FromDIP(8) * static_cast<int>(Buttons_.size() - 1);
    int choiceWidth = 0;
    for (wxRadioButton* r : Radios_) choiceWidth = std::max(choiceWidth, r->GetBestSize().x);
    if (Check_) choiceWidth = std::max(choiceWidth, Check_->GetBestSize().x);
    const wxRect work = WorkArea();
    const int available = work.width - FromDIP(56);
    const int wanted = std::max({FromDIP(Indent_) + choiceWidth, rowWidth, FromDIP(440)});
    const int limit = std::max(available, rowWidth);
    Body_->SetViewWidth(std::min(wanted, limit));
    Body_->SetMaxHeight(MaxViewHeight());
    Body_->SetMinHeight(0);
    BuildDocument();
    for (const int width : {560, 720}) {
      if (Body_->ContentHeight() <= FromDIP(160)) break;
      const int candidate = std::min(FromDIP(width), available);
      if (candidate > Body_->GetSize().x) {
        Body_->SetViewWidth(candidate);
        Body_->FitHeight();
      }
    }
    Body_->SetTabStop(Body_->Scrolling());
    LayoutDone_ = true;
    Layout();
    Fit();
  }

  // Centred on the owner (or the work area), then kept inside the work area.
  void PlaceBox() {
    const wxRect work = WorkArea();
    const wxRect around = Owner_ ? Owner_->GetScreenRect() : work;
    const wxSize size = GetSize();
    const int left = around.x + (around.width - size.x) / 2;
    const int top = around.y + (around.height - size.y) / 2;
    Move(std::max(work.x, std::min(left, work.GetRight() + 1 - size.x)),
         std::max(work.y, std::min(top, work.GetBottom() + 1 - size.y)));
  }

  // The body document: the icon beside the text (or the error icon and text while an error shows).
  void BuildDocument() {
    const bool dark = BoxSetup.ColorMode == 1 ? false : BoxSetup.ColorMode == 2 ? true : IsDarkFormColor();
    Body_->SetColorScheme(dark ? lcsDark : lcsLight);
    std::string html = "<html><head><style>";
    html += SharedStyleSheet();
    html += DialogStyleSheet();
    html += ".row>img+div{padding-top:6px}";
    html += BoxSetup.Css;
    html += "body{" + BodyCssFor(Body_->GetFont()) + "}</style></head><body><div class=\"row\">";
    html += ErrorShown_ ? BoxIconHtml(bkError, {}) : IconHtml_;
    html += "<div>";
    html += ErrorShown_ ? TextToHtml(Error_) : Box_.Text;
    html += "</div></div></body></html>";
    LoadHtmlText(*Body_, WithoutControlBytes(html));
    Body_->FitHeight();
    Body_->SetTabStop(Body_->Scrolling());
  }

  // The body's whole text, as copying shows it.
  std::string BodyText() const {
    TLumoraDocument* doc = Body_->GetDocument();
    if (!doc) return {};
    doc->SelectAll();
    std::string text = doc->GetSelectedText();
    doc->ClearSelection();
    return PlainSpaces(std::string(Trim(text)));
  }

  // Closing by the title bar or Escape.
  void FormCloseQuery(wxCloseEvent& Event) {
    if (!ClosedByButton_ && Default_ == Cancel_) {
      ButtonClick(Default_);
      if (!ClosedByButton_) {
        if (Event.CanVeto()) Event.Veto();
        return;
      }
      return;  // the button ended the box
    }
    if (IsModal()) EndModal(wxID_CANCEL);
  }

  void FormKeyDown(wxKeyEvent& Event) {
    if (Event.GetKeyCode() == WXK_ESCAPE && !Event.HasAnyModifiers()) {
      Close();
      return;
    }
    // Enter presses the default button, wherever the focus is but on another button.
    if ((Event.GetKeyCode() == WXK_RETURN || Event.GetKeyCode() == WXK_NUMPAD_ENTER) &&
        !Event.HasAnyModifiers() && !dynamic_cast<wxButton*>(FindFocus())) {
      ButtonClick(Default_);
      return;
    }
    const bool ctrl = Event.ControlDown() || Event.MetaDown();
    if (ctrl && !Event.AltDown() && (Event.GetKeyCode() == 'C' || Event.GetKeyCode() == 'c')) {
      auto* edit = dynamic_cast<wxTextCtrl*>(FindFocus());
      long from = 0, to = 0;
      if (edit) edit->GetSelection(&from, &to);
      if (!edit || from == to) {
        TLumoraDocument* doc = Body_->GetDocument();
        if (doc && doc->HasSelection())
          SetClipboardText(PlainSpaces(doc->GetSelectedText()));
        else
          SetClipboardText(CopyText());
        return;
      }
    }
    Event.Skip();
  }

  // What Ctrl+C copies: the caption, the text, the captions of the options, labels and check box, and the
  // buttons in brackets.
  std::string CopyText() const {
    std::string s = Utf8(GetTitle()) + "\r\n\r\n" + BodyText() + "\r\n";
    for (const std::string& o : Box_.Options) s += "\r\n" + o;
    for (const TBoxInput& in : Box_.Inputs)
      if (!in.Caption.empty()) s += "\r\n" + in.Caption;
    if (!Box_.CheckText.empty()) s += "\r\n" + Box_.CheckText;
    std::string row;
    for (const std::string& c : Captions_) {
      std::string plain;
      for (size_t i = 0; i < c.size(); ++i) {
        if (c[i] == '&') {
          if (i + 1 < c.size() && c[i + 1] == '&') plain += '&', ++i;
          continue;
        }
        plain += c[i];
      }
      row += "[" + plain + "]  ";
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return s + "\r\n" + row + "\r\n";
  }

  TBoxSpec Box_;
  TBoxValidateEvent Validate_;
  TBoxStrings Captions_;
  int32_t Default_ = 0;
  int32_t Cancel_ = 0;
  int Indent_ = 0;
  wxWindow* Owner_ = nullptr;
  TBoxView* Body_ = nullptr;
  std::string IconHtml_;
  std::string Error_;
  int Summed_ = 0;
  bool LayoutDone_ = false;
  std::vector<wxRadioButton*> Radios_;
  wxRadioButton* NoOption_ = nullptr;
  std::vector<wxStaticText*> Labels_;
  std::vector<wxTextCtrl*> Edits_;
  wxCheckBox* Check_ = nullptr;
  std::vector<wxButton*> Buttons_;
  bool ClosedByButton_ = false;
  bool ErrorShown_ = false;
  TBoxResult Result_;
};

}  // namespace

std::string BoxTranslate(const std::string& Text) {
  return BoxSetup.Translate ? BoxSetup.Translate(Text) : Text;
}

TBoxSpec InitBoxSpec(TBoxKind Kind, const std::string& Title, const std::string& Text) {
  TBoxSpec box;
  box.Kind = Kind;
  box.Title = Title;
  box.Text = Text;
  box.DefaultButton = -1;
  box.CancelButton = -1;
  return box;
}

void ShowInfoBox(const std::string& Text, const std::string& Title) {
  ExecuteBox(InitBoxSpec(bkInformation, Title, TextToHtml(Text)));
}

void ShowWarningBox(const std::string& Text, const std::string& Title) {
  ExecuteBox(InitBoxSpec(bkWarning, Title, TextToHtml(Text)));
}

void ShowErrorBox(const std::string& Text, const std::string& Title) {
  ExecuteBox(InitBoxSpec(bkError, Title, TextToHtml(Text)));
}

bool ShowMessageBox(const std::string& Text, const std::string& Title, const std::string& FirstCaption,
                    const std::string& SecondCaption) {
  return ShowQuestionBox(Title, TextToHtml(Text), FirstCaption, SecondCaption);
}

bool ShowQuestionBox(const std::string& Title, const std::string& Html, const std::string& FirstCaption,
                     const std::string& SecondCaption) {
  TBoxSpec box = InitBoxSpec(bkQuestion, Title, Html);
  box.Buttons = {FirstCaption.empty() ? BoxTranslate("Yes") : FirstCaption,
                 SecondCaption.empty() ? BoxTranslate("No") : SecondCaption};
  box.DefaultButton = 0;
  box.CancelButton = 1;
  return ExecuteBox(box).Button == 0;
}

void ShowSimpleBox(TBoxKind Kind, const std::string& Title, const std::string& Html) {
  ExecuteBox(InitBoxSpec(Kind, Title, Html));
}

int32_t ShowBox(TBoxKind Kind, const std::string& Title, const std::string& Html, const TBoxStrings& Buttons,
                int32_t DefaultIndex, int32_t CancelIndex) {
  TBoxSpec box = InitBoxSpec(Kind, Title, Html);
  box.Buttons = Buttons;
  box.DefaultButton = DefaultIndex;
  box.CancelButton = CancelIndex;
  return ExecuteBox(box).Button;
}

TBoxResult ExecuteBox(const TBoxSpec& Box, const TBoxValidateEvent& Validate) {
  if (!wxThread::IsMain()) throw EInvalidOperation("A message box can be shown from the main thread only");
  wxWindow* owner = OwnerForm();
  auto* form = new TfmBox(owner, Box, Validate);
  form->FocusFirst();
  if (!owner) form->Raise();
  form->ShowModal();
  TBoxResult result = form->Result();
  delete form;  // a modal dialog that has ended may be freed at once
  return result;
}
