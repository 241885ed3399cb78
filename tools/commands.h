// The subcommands of pulsarin-dev. Each lives in a file of its own (dev_NAME.cpp) and is listed in
// kCommands in pulsarin_dev.cpp.
#pragma once

#include <span>
#include <string_view>

// A subcommand gets its own arguments (without the program and subcommand names) and returns the exit code:
// 0 success, 1 the operation failed, 2 the arguments were wrong.
using TDevCommandFn = int (*)(std::span<char*> Args);

struct TDevCommand {
  std::string_view Name;
  std::string_view Usage;  // the arguments, e.g. "HOST PORT"
  std::string_view Help;   // one line
  TDevCommandFn Run;
};

// Subcommands, one declaration per file.
int DevVersion(std::span<char*> Args);
int DevJson(std::span<char*> Args);
int DevTcpConnect(std::span<char*> Args);
int DevFetch(std::span<char*> Args);
int DevCert(std::span<char*> Args);
int DevTls(std::span<char*> Args);
int DevPing(std::span<char*> Args);
int DevTrace(std::span<char*> Args);
int DevResolve(std::span<char*> Args);
int DevAdapters(std::span<char*> Args);
int DevMonitor(std::span<char*> Args);
int DevDrawDemo(std::span<char*> Args);
int DevGraphDemo(std::span<char*> Args);
int DevDecode(std::span<char*> Args);
int DevDigest(std::span<char*> Args);
int DevMail(std::span<char*> Args);
int DevSvg2Png(std::span<char*> Args);
int DevSvgView(std::span<char*> Args);
int DevHtmlView(std::span<char*> Args);
int DevMsgBox(std::span<char*> Args);
int DevPaintBoxDemo(std::span<char*> Args);
int DevTagBarDemo(std::span<char*> Args);
int DevTreeDemo(std::span<char*> Args);
int DevViewsDemo(std::span<char*> Args);
int DevNotifyDemo(std::span<char*> Args);
int DevDialog(std::span<char*> Args);
int DevParseHtml(std::span<char*> Args);
int DevRenderHtml(std::span<char*> Args);
