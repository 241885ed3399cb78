// The tag-bar helpers.
#include "gui/tag_bar_helpers.h"

#include "core/tag_manager.h"
#include "render/view/wx/tag_bar.h"

#include <algorithm>

// Fills a bar from the tag manager and reads its checks back. Filling matches CheckedIDs against
// tag.ID but checks the tag by the number AddTag returned; reading goes from that number through
// the tag's name to tag.ID.
void FillTagBar(TLumoraTagBar& Bar, const std::vector<int32_t>* CheckedIDs) {
  Bar.Clear();
  for (const TTag& tag : GetTagManager().GetTags()) {
    const int32_t id = Bar.AddTag(tag.Name, TagColorToWebColor(tag.Color), tag.LeadIcon, tag.TrailIcon);
    if (CheckedIDs && std::find(CheckedIDs->begin(), CheckedIDs->end(), tag.ID) != CheckedIDs->end())
      Bar.SetTagChecked(id, true);
  }
}

std::vector<int32_t> GetCheckedTagIDs(const TLumoraTagBar& Bar) {
  std::vector<int32_t> checked;
  Bar.GetCheckedIds(checked);
  std::vector<int32_t> ids;
  TLumoraTagDef def;
  for (const int32_t id : checked) {
    if (!Bar.FindTag(id, def)) continue;
    if (const TTag* tag = GetTagManager().FindByName(def.Name)) ids.push_back(tag->ID);
  }
  return ids;
}
