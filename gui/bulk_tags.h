// The dialog "Tags" with which the user adds tags to, or removes tags from, all selected hosts at once. The
// caller applies the answer through the host manager (adding up to the limit of tags per host).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class wxWindow;

// Shows the dialog for HostCount hosts; on OK sets Remove ("Remove Tags" chosen) and TagIDs (the checked
// tags' identifiers in the bar's order) and answers true; otherwise false and both are left alone.
bool BulkTagsDialog(wxWindow* Owner, int32_t HostCount, bool& Remove, std::vector<int32_t>& TagIDs);
// The one-line summary: "Add 2 tags to 3 hosts", "Remove 1 tag from 1 host", translated with the plural
// forms the counts take.
std::string BulkTagsSummary(bool Remove, int32_t HostCount, int32_t TagCount);
