// The bulk tags dialog.
#include "gui/bulk_tags.h"

#include "core/lang.h"
#include "gui/form.h"
#include "gui/internal/form_util.h"
#include "gui/state_switch.h"
#include "gui/tag_bar_helpers.h"
#include "render/view/wx/tag_bar.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// Lets the user choose between adding and removing, check tags in a bar, and read the effect in
// one sentence before confirming. The constructor builds the controls and fills the bar, then ties
// both change events to UpdateSummary, which rereads the controls and has BulkTagsSummary word the
// sentence. The host count arrives separately through SetHostCount, so BulkTagsDialog calls that
// before it shows the form. The results are read from the controls while the form still exists.
class TfmBulkTags : public TForm<wxDialog> {
 public:
  explicit TfmBulkTags(wxWindow* Owner)
      : TForm<wxDialog>(Owner, wxID_ANY, Translate("Tags"), wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "fmBulkTags") {
    auto* top = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(12);
    top->Add(MakeLabel(this, "lbOperation", Translate("Operation")), 0, wxLEFT | wxRIGHT | wxTOP, gap);
    swMode = new TStateSwitch(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(260, 26)), "swMode");
    // The order matters: RemoveMode takes index 1 for removing, so the two items cannot be swapped
    // or preceded by another without changing it.
    swMode->SetItems({GetLanguage().Translate("Add Tags"), GetLanguage().Translate("Remove Tags")});
    swMode->FitItems();
    swMode->SetItemIndex(0);
    top->Add(swMode, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(4));
    top->Add(MakeLabel(this, "lbTags", Translate("Tags")), 0, wxLEFT | wxRIGHT | wxTOP, gap);
    tgBulk = new TLumoraTagBar(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(400, 150)), "tgBulk");
    tgBulk->SetTagShape(tsRoundedRect);
    tgBulk->SetScrollMode(smVertical);
    tgBulk->SetShowBorder(true);
    tgBulk->SetOptions(TLumoraTagBarOptions{tboShowAll, tboAllowCheck});
    tgBulk->SetAutoHeight(false);
    tgBulk->SetMinSize(FromDIP(wxSize(400, 150)));
    tgBulk->SetEmptyMessage(GetLanguage().Translate("No tags defined - add them in Settings"));
    // This is the one item with a stretch proportion, so extra height from resizing the dialog
    // goes to the tag bar.
    top->Add(tgBulk, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));
    lbSummary =
        new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, "lbSummary");
    top->Add(lbSummary, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
    btOK = new wxButton(this, wxID_OK, Translate("OK"), wxDefaultPosition, wxDefaultSize, 0,
                        wxDefaultValidator, "btOK");
    btCancel = new wxButton(this, wxID_CANCEL, Translate("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "btCancel");
    btOK->SetDefault();
    top->Add(ButtonRow({btOK, btCancel}, this), 0, wxEXPAND | wxALL, gap);
    SetSizerAndFit(top);

    FillTagBar(*tgBulk);
    // The handlers are set after the bar is filled, so the first text comes from the explicit call
    // below, still with a host count of 0.
    swMode->OnClick = [this](TStateSwitch&) { UpdateSummary(); };
    tgBulk->OnTagChecked = [this](TLumoraTagBarCore*, int32_t, bool) { UpdateSummary(); };
    UpdateSummary();
    CentreOnParent();
  }

  void SetHostCount(int32_t Count) {
    HostCount_ = Count;
    UpdateSummary();
  }
  bool RemoveMode() const { return swMode->ItemIndex() == 1; }
  std::vector<int32_t> CheckedIDs() const { return GetCheckedTagIDs(*tgBulk); }

 private:
  void UpdateSummary() {
    std::vector<int32_t> checked;
    tgBulk->GetCheckedIds(checked);
    lbSummary->SetLabelText(
        ToWx(BulkTagsSummary(RemoveMode(), HostCount_, static_cast<int32_t>(checked.size()))));
  }

  TStateSwitch* swMode = nullptr;
  TLumoraTagBar* tgBulk = nullptr;
  wxStaticText* lbSummary = nullptr;
  wxButton* btOK = nullptr;
  wxButton* btCancel = nullptr;
  int32_t HostCount_ = 0;
};

}  // namespace

// Two counts need two plural choices: the tag phrase is formed first and then inserted into the
// sentence chosen by HostCount. With Remove, 1 host and 5 tags, "5 tags" goes into the singular
// form, giving "Remove 5 tags from 1 host".
std::string BulkTagsSummary(bool Remove, int32_t HostCount, int32_t TagCount) {
  const TLanguage& lang = GetLanguage();
  const std::string tags = lang.FormatPlural("%d tag", "%d tags", TagCount);
  if (Remove)
    return lang.FormatPluralArgs("Remove %1:s from %0:d host", "Remove %1:s from %0:d hosts", HostCount,
                                 {HostCount, tags});
  return lang.FormatPluralArgs("Add %1:s to %0:d host", "Add %1:s to %0:d hosts", HostCount,
                               {HostCount, tags});
}

bool BulkTagsDialog(wxWindow* Owner, int32_t HostCount, bool& Remove, std::vector<int32_t>& TagIDs) {
  TfmBulkTags form(Owner);
  form.SetHostCount(HostCount);
  // OK is not tied to the checks, so a true answer can come with no tags.
  if (form.ShowModal() != wxID_OK) return false;
  Remove = form.RemoveMode();
  TagIDs = form.CheckedIDs();
  return true;
}
