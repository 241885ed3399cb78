// pulsarin-dev dialog host|probes|tags|settings: one of the program's dialogs on a temporary home with a few
// sample tags and hosts, for a person to use; what the dialog answered is printed when it closes.
#include "base/strings.h"
#include "core/call_queue.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/settings.h"
#include "core/tag_manager.h"
#include "gui/add_host.h"
#include "gui/bulk_tags.h"
#include "gui/host_checks.h"
#include "gui/message_box.h"
#include "gui/settings.h"
#include "render/view/wx/queued_calls.h"
#include "tools/commands.h"
#include "tools/dev_gui.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "pulsarin-dev dialog host|probes|tags|settings [--language NAME]";

// Adds samples only when the loaded list is empty, so existing tags are never mixed with them.
// created is an output GetOrCreate asks for; its value is not needed here.
void SeedTags() {
  TTagManager& tm = GetTagManager();
  tm.Load();
  if (tm.Count() > 0) return;
  bool created = false;
  for (const char* name : {"prod", "staging", "web", "db", "eu-west", "us-east", "backup", "vpn", "printer"})
    tm.GetOrCreate(name, created);
}

void PrintHost(const THost& H) {
  std::printf("host %d: target \"%s\", name \"%s\", custom %d (%d/%d/%d), %d probes, tags", H.ID,
              H.Address.c_str(), H.DisplayName.c_str(), H.UseCustomSettings, H.ThresholdGood,
              H.ThresholdDegraded, H.ThresholdCritical, H.Checks.Count());
  // The host stores tag numbers only. A number without a tag is left out of the line rather than
  // followed as a null pointer.
  for (const int32_t id : H.TagIDs)
    if (const TTag* t = GetTagManager().FindByID(id)) std::printf(" %s", t->Name.c_str());
  std::printf("\n");
}

// The saved hosts are loaded before the dialog opens. A null result means it was cancelled, which
// counts as success like in the other dialogs: the exit code is 0.
int ShowHost() {
  GetHostManager().LoadHosts();
  THost* host = AddHostDialog(nullptr);
  if (!host) {
    std::printf("cancelled\n");
    return 0;
  }
  PrintHost(*host);
  // Then the same host in the edit mode, to see what was stored.
  if (EditHostDialog(nullptr, host)) PrintHost(*host);
  return 0;
}

// The checks are sample data in a local object: the dialog edits them in place, and the result is
// printed but not saved. Add returns a pointer to an entry that checks holds, so it is not deleted
// here.
int ShowProbes() {
  THostChecks checks;
  checks.Add(ckTcp)->Port = 22;
  THostCheck* http = checks.Add(ckHttp);
  http->Scheme = csHttps;
  http->Port = 443;
  http->Path = "/health";
  http->Contains = "ok";
  if (!HostChecksDialog(nullptr, checks, "example.org")) {
    std::printf("cancelled\n");
    return 0;
  }
  std::printf("interval %d s\n", checks.Interval);
  for (const auto& c : checks.Items) std::printf("%s\n", c->TargetText("example.org").c_str());
  return 0;
}

int ShowTags() {
  bool remove = false;
  std::vector<int32_t> ids;
  if (!BulkTagsDialog(nullptr, 3, remove, ids)) {
    std::printf("cancelled\n");
    return 0;
  }
  std::printf("%s:", remove ? "remove" : "add");
  for (const int32_t id : ids)
    if (const TTag* t = GetTagManager().FindByID(id)) std::printf(" %s", t->Name.c_str());
  std::printf("\n");
  return 0;
}

int ShowSettings() {
  bool tagsEdited = false;
  const bool ok = ShowSettingsDialog(nullptr, spGeneral, &tagsEdited);
  // The two parts are independent, so a dialog can be cancelled and still report edited tags.
  std::printf("%s%s\n", ok ? "saved" : "cancelled", tagsEdited ? ", tags edited" : "");
  return 0;
}

}  // namespace

int DevDialog(std::span<char*> Args) {
  std::string which;
  std::string language;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string a = Args[i];
    // --language as the last argument has no name to take and falls through to the usage error. So
    // does a second dialog name: "host tags" returns 2, because which is already set.
    if (a == "--language" && i + 1 < Args.size())
      language = Args[++i];
    else if (which.empty() && (a == "host" || a == "probes" || a == "tags" || a == "settings"))
      which = a;
    else {
      std::fprintf(stderr, "usage: %s\n", kUsage);
      return 2;
    }
  }
  if (which.empty()) {
    std::fprintf(stderr, "usage: %s\n", kUsage);
    return 2;
  }
  // Created before the first use of the settings and tags, which should find the temporary home,
  // and kept in scope until the dialogs have closed.
  TDevTempHome home;
  GetSettingsManager();  // made first: it selects the stored language, which --language then replaces
  if (!language.empty()) GetLanguage().SetLanguage(language);
  SeedTags();
  return RunGuiDialogs([&] {
    SetGuiDispatcher(GuiCallDispatcher());
    BoxSetup.Caption = "Pulsarin";
    // The language is looked up at each call instead of being captured, so message boxes follow a
    // change made in the settings dialog.
    BoxSetup.Translate = [](const std::string& T) { return GetLanguage().Translate(T); };
    if (which == "host") return ShowHost();
    if (which == "probes") return ShowProbes();
    if (which == "tags") return ShowTags();
    // The argument loop admits only four names, so settings is the one left here.
    return ShowSettings();
  });
}
