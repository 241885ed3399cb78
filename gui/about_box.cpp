// The About box.
#include "gui/about_box.h"

#include "base/format.h"
#include "base/log.h"
#include "core/lang.h"
#include "desktop/online_update.h"
#include "desktop/os_util.h"
#include "gui/form.h"
#include "gui/form_html_view.h"
#include "gui/form_translation.h"
#include "gui/internal/form_util.h"
#include "gui/legend.h"
#include "gui/shared_style.h"
#include "render/view/wx/svg_view.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <exception>

const char* const kProductFullName = "Pulsarin Network Monitor";
const char* const kProductCopyright = "© 2026 Quorvane";
const char* const kProductWebsite = "https://www.quorvane.com/pulsarin/";

namespace {

// The text column: the designed width less the borders, the logo and the gap beside it.
constexpr int kTextWidth = 450 - 2 * 15 - 64 - 15;

class TfmAbout : public TForm<TTranslatedDialog> {
 public:
  explicit TfmAbout(wxWindow* Owner)
      : TForm<TTranslatedDialog>(Owner, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxDEFAULT_DIALOG_STYLE, "fmAbout") {
    TLanguage& lang = GetLanguage();
    // Already scaled for the display, so the sizers below take it as it is; scaling it again would
    // widen the gaps on high-DPI screens.
    const int border = FromDIP(15);
    // The texts below are built translated: the base leaves them (they are no English keys).
    SetTitle(ToWx(Format(lang.Translate("About %s"), {kProductFullName})));

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    pbLogo = new TLumoraSvgView(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(64, 64)), "pbLogo");
    // A logo that fails to load must not keep the box from opening: the exception is logged and
    // the view stays in the layout with its 64 by 64 size.
    try {
      pbLogo->LoadFromResource("MAIN_ICON");
    } catch (const std::exception& e) {
      LogError("about box", e.what());
    }
    pbLogo->SetBackgroundColour(GetBackgroundColour());
    top->Add(pbLogo, 0, wxRIGHT, border);

    auto* texts = new wxBoxSizer(wxVERTICAL);
    lbAppName = new wxStaticText(this, wxID_ANY, ToWx(kProductFullName), wxDefaultPosition, wxDefaultSize, 0,
                                 "lbAppName");
    lbAppName->SetFont(lbAppName->GetFont().Bold());
    SkipTranslation(lbAppName);
    lbVersion =
        new wxStaticText(this, wxID_ANY, ToWx(Format(lang.Translate("Version %s"), {ProductVersion()})),
                         wxDefaultPosition, wxDefaultSize, 0, "lbVersion");
    SkipTranslation(lbVersion);
    lbCopyright = new wxStaticText(this, wxID_ANY, ToWx(kProductCopyright), wxDefaultPosition, wxDefaultSize,
                                   0, "lbCopyright");
    SkipTranslation(lbCopyright);
    // The text column's width is fixed: the view lays its text out at that width and is as tall as it.
    hvFeedback =
        new TFormHtmlView(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(kTextWidth, 20)), "hvFeedback");
    // kTextWidth comes to 450 - 30 - 64 - 15 = 341 pixels before scaling. The height of 20 is only
    // a starting value, since the text is set further down.
    hvFeedback->SetMinSize(FromDIP(wxSize(kTextWidth, 20)));
    SkipTranslation(hvFeedback);
    // Captures nothing, because OpenLink is static and needs no dialog.
    hvFeedback->OnAnchorClick = [](TLumoraElement*, const std::string& Url) { OpenLink(Url); };
    texts->Add(lbAppName, 0, wxBOTTOM, FromDIP(2));
    texts->Add(lbVersion, 0, wxBOTTOM, FromDIP(2));
    texts->Add(lbCopyright, 0, wxBOTTOM, FromDIP(8));
    texts->Add(hvFeedback, 0);
    top->Add(texts, 1, wxEXPAND);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    std::string site = kProductWebsite;
    std::string shown = site.substr(site.find("://") + 3);
    if (shown.ends_with('/')) shown.pop_back();
    lbWebsite = new wxHyperlinkCtrl(this, wxID_ANY, ToWx(shown), ToWx(site), wxDefaultPosition, wxDefaultSize,
                                    wxHL_DEFAULT_STYLE, "lbWebsite");
    lbWebsite->SetFont(lbWebsite->GetFont().Bold().Underlined());
    SkipTranslation(lbWebsite);
    // The handler does not skip the event, so wxWidgets treats it as handled and does not launch
    // the browser a second time.
    lbWebsite->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) { lbWebsiteClick(); });
    btOK = new wxButton(this, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "btOK");
    btOK->SetDefault();
    // With no Cancel button in the box, Escape is tied to OK and closes it the same way.
    SetEscapeId(wxID_OK);
    SetAffirmativeId(wxID_OK);
    bottom->Add(lbWebsite, 0, wxALIGN_BOTTOM);
    bottom->AddStretchSpacer();
    bottom->Add(btOK, 0, wxALIGN_BOTTOM);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 1, wxEXPAND | wxALL, border);
    // The feedback text may need more room than the designed 220 pixels: the box grows, never cuts it. The
    // rows are at least 15 pixels apart, so the text keeps more than 12 pixels above the buttons.
    all->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, border);
    SetSizer(all);
    std::string css(DialogStyleSheet());
    css += ".text{margin:0;padding-top:3px;line-height:1.4}";
    // Must run before the fitting size is computed below, because the view's height follows its
    // text. The translation is plain text, so it is escaped before it goes between the tags.
    hvFeedback->SetHtml(
        "<div class=\"text\">" +
            HtmlEscape(lang.Translate("💬 Questions? 💡 Ideas? 🐛 Bugs? Your feedback shapes this "
                                      "app — we read every message and love hearing from you.")) +
            "</div>",
        css);
    // Each direction takes the larger of the designed and the needed size: if the layout needs 430
    // by 260 at normal scale, the client area becomes 450 by 260.
    const wxSize designed = FromDIP(wxSize(450, 220));
    const wxSize needed = all->ComputeFittingClientSize(this);
    SetClientSize(std::max(designed.GetWidth(), needed.GetWidth()),
                  std::max(designed.GetHeight(), needed.GetHeight()));
    // Comes after the final size is set; centring earlier would leave a box that grew off centre.
    CentreOnParent();
  }

  static void OpenLink(const std::string& Url) {
    if (!GetOSUtil().ShellOpen(Url)) LogError("about box", "the link could not be opened: " + Url);
  }
  void lbWebsiteClick() { OpenLink(kProductWebsite); }

 private:
  // Plain pointers without ownership: the controls are created as children of the dialog, and
  // wxWidgets destroys them with it.
  TLumoraSvgView* pbLogo = nullptr;
  wxStaticText *lbAppName = nullptr, *lbVersion = nullptr, *lbCopyright = nullptr;
  TFormHtmlView* hvFeedback = nullptr;
  wxHyperlinkCtrl* lbWebsite = nullptr;
  wxButton* btOK = nullptr;
};

}  // namespace

void ShowAboutBox(wxWindow* Owner) {
  // The dialog can live on the stack because ShowModal returns only once it has been closed.
  TfmAbout box(Owner);
  box.ShowModal();
}
