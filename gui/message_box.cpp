// The program's message box.
//
// The body of this box is a plain one made of the widget library's standard controls: the text is shown as
// plain text (the HTML reduced to its text), the icon is the desktop theme's icon of the kind. It is the
// stand-in until the box that shows its body in the program's HTML view replaces this file's body; the
// entry points, the control names, the buttons, the default and cancel rules, the validation and the results
// are already those of that box, so callers do not change when it comes.
#include "gui/message_box.h"

#include "render/view/system_colors.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cctype>
#include <string_view>

TBoxSetup BoxSetup;

namespace {

// ---- Text helpers of the plain body.

// Plain text as the HTML the entry points hand on: escaped, line breaks as <br>, runs of blanks kept.
std::string PlainToHtml(const std::string& Text) {
  std::string out;
  out.reserve(Text.size() + 16);
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        out += "<br>";
        break;
      case '\n':
        out += "<br>";
        break;
      case '\t':
        out += " &nbsp; &nbsp;";
        break;
      case ' ':
        if (i + 1 < Text.size() && Text[i + 1] == ' ') {
          out += " &nbsp;";
          ++i;
        } else {
          out += ' ';
        }
        break;
      default:
        out += c;
    }
  }
  return out;
}

void AppendCodePoint(std::string& Out, uint32_t Cp) {
  if (Cp == 0 || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) Cp = 0xFFFD;
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

bool LowerEquals(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char c = A[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != B[i]) return false;
  }
  return true;
}

// The text of an HTML body as the plain body shows it: tags dropped (line breaks for <br> and the ends of
// blocks), character references resolved, blanks collapsed as a browser would.
std::string HtmlToPlain(const std::string& Html) {
  std::string out;
  bool blank = false;
  auto lineBreak = [&] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    blank = true;  // no blank at the start of a line
  };
  for (size_t i = 0; i < Html.size();) {
    const char c = Html[i];
    if (c == '<') {
      const size_t end = Html.find('>', i);
      if (end == std::string::npos) break;
      std::string_view tag(Html.data() + i + 1, end - i - 1);
      const bool closing = !tag.empty() && tag[0] == '/';
      if (closing) tag.remove_prefix(1);
      size_t n = 0;
      while (n < tag.size() && std::isalnum(static_cast<unsigned char>(tag[n]))) ++n;
      const std::string_view name = tag.substr(0, n);
      if (LowerEquals(name, "br") || (closing && (LowerEquals(name, "p") || LowerEquals(name, "div") ||
                                                  LowerEquals(name, "li") || LowerEquals(name, "tr"))))
        lineBreak();
      i = end + 1;
      continue;
    }
    if (c == '&') {
      const size_t end = Html.find(';', i);
      if (end != std::string::npos && end - i <= 10) {
        const std::string_view ref(Html.data() + i + 1, end - i - 1);
        bool known = true;
        if (ref == "amp")
          out += '&';
        else if (ref == "lt")
          out += '<';
        else if (ref == "gt")
          out += '>';
        else if (ref == "quot")
          out += '"';
        else if (ref == "apos")
          out += '\'';
        else if (ref == "nbsp")
          out += ' ';
        else if (!ref.empty() && ref[0] == '#') {
          uint32_t cp = 0;
          const bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
          for (size_t k = hex ? 2 : 1; k < ref.size(); ++k) {
            const char d = ref[k];
            const int v = d >= '0' && d <= '9'          ? d - '0'
                          : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                          : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                        : -1;
            if (v < 0 || cp > 0x10FFFF) {
              cp = 0xFFFD;
              break;
            }
            cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
          }
          AppendCodePoint(out, cp);
        } else {
          known = false;
        }
        if (known) {
          blank = false;
          i = end + 1;
          continue;
        }
      }
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!blank) out += ' ';
      blank = true;
    } else {
      out += c;
      blank = false;
    }
    ++i;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  size_t start = 0;
  while (start < out.size() && (out[start] == ' ' || out[start] == '\n')) ++start;
  return out.substr(start);
}

wxString Wx(const std::string& S) { return wxString::FromUTF8(S.data(), S.size()); }
std::string Utf8(const wxString& S) { return S.utf8_string(); }

wxArtID ArtOfKind(TBoxKind Kind) {
  switch (Kind) {
    case bkWarning:
    case bkSecurity:
    case bkPassword:
      return wxART_WARNING;
    case bkError:
    case bkStop:
    case bkDelete:
      return wxART_ERROR;
    case bkQuestion:
      return wxART_QUESTION;
    case bkPlain:
      return wxArtID();
    default:
      return wxART_INFORMATION;
  }
}

// The icon's name, kept as the icon control's label (for tools that read a box).
wxString IconName(const wxArtID& Art) {
  if (Art == wxART_ERROR) return "error";
  if (Art == wxART_WARNING) return "warning";
  if (Art == wxART_QUESTION) return "question";
  if (Art == wxART_INFORMATION) return "information";
  return wxString();
}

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

// The box. Created, laid out, shown modally and freed by ExecuteBox.
class TfmBox : public wxDialog {
 public:
  TfmBox(wxWindow* Owner, const TBoxSpec& Spec, const TBoxValidateEvent& Validate)
      : Spec_(Spec), Validate_(Validate) {
    Captions_ = Spec.Buttons;
    if (Captions_.empty()) {
      Captions_.push_back(BoxTranslate("OK"));
      if (!Spec.Options.empty() || !Spec.Inputs.empty()) Captions_.push_back(BoxTranslate("Cancel"));
    }
    const int32_t last = static_cast<int32_t>(Captions_.size()) - 1;
    Default_ = Spec.DefaultButton < 0 || Spec.DefaultButton > last ? 0 : Spec.DefaultButton;
    Cancel_ = Spec.CancelButton < 0 || Spec.CancelButton > last ? last : Spec.CancelButton;
    if (Default_ == 0 && Cancel_ == 0) Cancel_ = last;

    std::string caption = Spec.Title;
    if (caption.empty()) caption = BoxSetup.Caption;
    if (caption.empty() && wxTheApp) caption = Utf8(wxTheApp->GetAppDisplayName());
    const bool closeIcon = !(Default_ == Cancel_ && Validate_);
    long style = wxCAPTION | wxSYSTEM_MENU | (closeIcon ? wxCLOSE_BOX : 0);
    Create(Owner, wxID_ANY, Wx(caption), wxDefaultPosition, wxDefaultSize, style, "fmDialog");
    SetEscapeId(wxID_NONE);  // Escape closes through the close rules below

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const wxArtID art = ArtOfKind(Spec.Kind);
    Indent_ = art.empty() ? 0 : 46;
    Icon_ = new wxStaticBitmap(this, wxID_ANY, art.empty() ? wxNullBitmap : IconBitmap(art),
                               wxDefaultPosition, FromDIP(wxSize(32, 32)), 0, "imIcon");
    Icon_->SetLabel(IconName(art));
    if (art.empty()) Icon_->Hide();
    row->Add(Icon_, 0, wxRIGHT, FromDIP(14));
    Body_ = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, "hvBody");
    row->Add(Body_, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(row, 0, wxEXPAND | wxLEFT | wxTOP | wxRIGHT, FromDIP(20));
    ShowText(HtmlToPlain(Spec.Text));

    auto* controls = new wxBoxSizer(wxVERTICAL);
    // The toolkit always keeps one radio of a group checked: a hidden first member holds the check while no
    // option is chosen.
    if (!Spec.Options.empty()) {
      NoOption_ = new wxRadioButton(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxRB_GROUP,
                                    wxDefaultValidator, "rbNone");
      NoOption_->Hide();
    }
    for (size_t i = 0; i < Spec.Options.size(); ++i) {
      auto* rb = new wxRadioButton(this, wxID_ANY, Wx(Spec.Options[i]), wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "rbOption" + std::to_string(i));
      if (static_cast<int32_t>(i) == Spec.SelectedOption) rb->SetValue(true);
      rb->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ClearError(); });
      controls->Add(rb, 0, wxTOP, FromDIP(i == 0 ? 12 : 4));
      Radios_.push_back(rb);
    }
    if (NoOption_ && (Spec.SelectedOption < 0 || Spec.SelectedOption >= static_cast<int32_t>(Radios_.size())))
      NoOption_->SetValue(true);
    for (size_t i = 0; i < Spec.Inputs.size(); ++i) {
      const TBoxInput& in = Spec.Inputs[i];
      wxStaticText* label = nullptr;
      if (!in.Caption.empty()) {
        label = new wxStaticText(this, wxID_ANY, Wx(in.Caption), wxDefaultPosition, wxDefaultSize, 0,
                                 "lbValue" + std::to_string(i));
        controls->Add(label, 0, wxTOP, FromDIP(12));
      }
      auto* ed = new wxTextCtrl(this, wxID_ANY, Wx(in.Value), wxDefaultPosition, wxDefaultSize,
                                in.Password ? wxTE_PASSWORD : 0, wxDefaultValidator,
                                i == 0 ? std::string("edValue") : "edValue" + std::to_string(i));
      ed->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ClearError(); });
      controls->Add(ed, 0, wxEXPAND | wxTOP, FromDIP(label ? 4 : 12));
      Labels_.push_back(label);
      Edits_.push_back(ed);
    }
    if (!Spec.CheckText.empty()) {
      Check_ = new wxCheckBox(this, wxID_ANY, Wx(Spec.CheckText), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "cbCheck");
      Check_->SetValue(Spec.Checked);
      controls->Add(Check_, 0, wxTOP, FromDIP(12));
    }
    top->Add(controls, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(20) + FromDIP(Indent_));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    for (size_t i = 0; i < Captions_.size(); ++i) {
      auto* bt = new wxButton(this, wxID_HIGHEST + 1 + static_cast<int>(i),
                              Wx(Captions_[i] + BoxSetup.ButtonSuffix), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "btChoice" + std::to_string(i));
      bt->SetMinSize(
          wxSize(std::max(bt->GetBestSize().x, FromDIP(88)), std::max(bt->GetBestSize().y, FromDIP(26))));
      const int32_t index = static_cast<int32_t>(i);
      bt->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) { ButtonClick(index); });
      if (index == Default_) bt->SetDefault();
      buttons->Add(bt, 0, i == 0 ? 0 : wxLEFT, FromDIP(8));
      Buttons_.push_back(bt);
    }
    top->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(20));
    SetSizerAndFit(top);

    Bind(wxEVT_CLOSE_WINDOW, &TfmBox::FormCloseQuery, this);
    Bind(wxEVT_CHAR_HOOK, &TfmBox::FormKeyDown, this);
    Result_ = ResultFor(Cancel_);
    if (Owner)
      CentreOnParent();
    else
      CentreOnScreen();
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
  wxBitmap IconBitmap(const wxArtID& Art) {
    return wxArtProvider::GetBitmap(Art, wxART_MESSAGE_BOX, FromDIP(wxSize(32, 32)));
  }

  void ShowText(const std::string& Text) {
    Body_->SetLabelText(Wx(Text));
    Body_->Wrap(FromDIP(440));
  }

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
    ErrorShown_ = true;
    Icon_->SetBitmap(IconBitmap(wxART_ERROR));
    Icon_->SetLabel(IconName(wxART_ERROR));
    Icon_->Show();
    ShowText(Error);
    Layout();
    Fit();
  }

  void ClearError() {
    if (!ErrorShown_) return;
    ErrorShown_ = false;
    const wxArtID art = ArtOfKind(Spec_.Kind);
    Icon_->SetLabel(IconName(art));
    if (art.empty())
      Icon_->Hide();
    else
      Icon_->SetBitmap(IconBitmap(art));
    ShowText(HtmlToPlain(Spec_.Text));
    Layout();
    Fit();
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
        SetClipboardText(CopyText());
        return;
      }
    }
    Event.Skip();
  }

  // What Ctrl+C copies: the caption, the text, the captions of the options, labels and check box, and the
  // buttons in brackets.
  std::string CopyText() const {
    std::string s = Utf8(GetTitle()) + "\r\n\r\n" + Utf8(Body_->GetLabel()) + "\r\n";
    for (const std::string& o : Spec_.Options) s += "\r\n" + o;
    for (const TBoxInput& in : Spec_.Inputs)
      if (!in.Caption.empty()) s += "\r\n" + in.Caption;
    if (!Spec_.CheckText.empty()) s += "\r\n" + Spec_.CheckText;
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

  TBoxSpec Spec_;
  TBoxValidateEvent Validate_;
  TBoxStrings Captions_;
  int32_t Default_ = 0;
  int32_t Cancel_ = 0;
  int Indent_ = 0;
  wxStaticBitmap* Icon_ = nullptr;
  wxStaticText* Body_ = nullptr;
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
  TBoxSpec spec;
  spec.Kind = Kind;
  spec.Title = Title;
  spec.Text = Text;
  spec.DefaultButton = -1;
  spec.CancelButton = -1;
  return spec;
}

void ShowInfoBox(const std::string& Text, const std::string& Title) {
  ExecuteBox(InitBoxSpec(bkInformation, Title, PlainToHtml(Text)));
}

void ShowWarningBox(const std::string& Text, const std::string& Title) {
  ExecuteBox(InitBoxSpec(bkWarning, Title, PlainToHtml(Text)));
}

void ShowErrorBox(const std::string& Text, const std::string& Title) {
  ExecuteBox(InitBoxSpec(bkError, Title, PlainToHtml(Text)));
}

bool ShowMessageBox(const std::string& Text, const std::string& Title, const std::string& FirstCaption,
                    const std::string& SecondCaption) {
  return ShowQuestionBox(Title, PlainToHtml(Text), FirstCaption, SecondCaption);
}

bool ShowQuestionBox(const std::string& Title, const std::string& Html, const std::string& FirstCaption,
                     const std::string& SecondCaption) {
  TBoxSpec spec = InitBoxSpec(bkQuestion, Title, Html);
  spec.Buttons = {FirstCaption.empty() ? BoxTranslate("Yes") : FirstCaption,
                  SecondCaption.empty() ? BoxTranslate("No") : SecondCaption};
  spec.DefaultButton = 0;
  spec.CancelButton = 1;
  return ExecuteBox(spec).Button == 0;
}

void ShowSimpleBox(TBoxKind Kind, const std::string& Title, const std::string& Html) {
  ExecuteBox(InitBoxSpec(Kind, Title, Html));
}

int32_t ShowBox(TBoxKind Kind, const std::string& Title, const std::string& Html, const TBoxStrings& Buttons,
                int32_t DefaultIndex, int32_t CancelIndex) {
  TBoxSpec spec = InitBoxSpec(Kind, Title, Html);
  spec.Buttons = Buttons;
  spec.DefaultButton = DefaultIndex;
  spec.CancelButton = CancelIndex;
  return ExecuteBox(spec).Button;
}

TBoxResult ExecuteBox(const TBoxSpec& Spec, const TBoxValidateEvent& Validate) {
  if (!wxThread::IsMain()) throw EInvalidOperation("A message box can be shown from the main thread only");
  wxWindow* owner = OwnerForm();
  auto* box = new TfmBox(owner, Spec, Validate);
  box->FocusFirst();
  if (!owner) box->Raise();
  box->ShowModal();
  TBoxResult result = box->Result();
  delete box;  // a modal dialog that has ended may be freed at once
  return result;
}
