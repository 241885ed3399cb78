// Tests of the native host's stylesheet import: local files with their folder as base, remote sheets
// through a fetch hook served by a real web server on loopback, and the cache of both.
#include "netlib/http/sync.h"
#include "render/view/native_container.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_server.h"
#include "tests/view/recording_host_canvas.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(TLumoraNativeContainer, ImportCssFromLocalFiles) {
  TTempDir dir;
  std::filesystem::create_directories(dir.File("css"));
  WriteFileText(dir.File("css/site.css"), "p { color: red }\r\nh1 { color: blue }");
  WriteFileText(dir.File("css/empty.css"), "");
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);

  std::string text, base = dir.Path();
  host.ImportCss(text, "css/site.css", base);
  EXPECT_EQ(text, "p { color: red }\nh1 { color: blue }\n");
  EXPECT_EQ(base, dir.File("css/"));  // the sheet's own folder, with the delimiter
  EXPECT_TRUE(host.HasCachedCss(dir.File("css/site.css")));

  // The second import comes from the cache, even after the file changed.
  WriteFileText(dir.File("css/site.css"), "p { color: green }");
  text.clear();
  base = dir.Path() + "/";
  host.ImportCss(text, "css/site.css", base);
  EXPECT_EQ(text, "p { color: red }\nh1 { color: blue }\n");
  EXPECT_EQ(base, dir.File("css/"));
  host.ClearCssCache();
  base = dir.Path();
  host.ImportCss(text, "css/site.css", base);
  EXPECT_EQ(text, "p { color: green }\n");

  // A reference relative to an imported sheet resolves against the base it gave; absolute paths and the
  // container's base work too.
  base = dir.File("css/");
  host.ImportCss(text, "empty.css", base);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(host.HasCachedCss(dir.File("css/empty.css")));  // an empty file is cached as well
  host.SetBaseUrl(dir.Path());
  base.clear();
  host.ImportCss(text, "/" + dir.File("css/site.css").substr(1), base);
  EXPECT_EQ(text, "p { color: green }\n");

  // Nothing to read: no text, nothing cached, the base as it was.
  base = dir.Path();
  text = "old";
  host.ImportCss(text, "missing.css", base);
  EXPECT_EQ(text, "");
  EXPECT_EQ(base, dir.Path());
  EXPECT_FALSE(host.HasCachedCss(dir.File("missing.css")));
  host.ImportCss(text, "css", base);  // a folder
  EXPECT_EQ(text, "");
  base = "/dev";
  host.ImportCss(text, "zero", base);
  EXPECT_EQ(text, "");
  // A remote sheet without a fetch hook is not read from anywhere.
  base = "https://example.test/";
  host.ImportCss(text, "a.css", base);
  EXPECT_EQ(text, "");
}

// The view's fetch hook as the program makes it: a GET through the network library; the fetch counts for a
// 200 answer only.
TEST(TLumoraNativeContainer, ImportCssThroughTheFetchHook) {
  TNginxPeer server;
  if (!server.Ok()) GTEST_SKIP() << server.Error();
  std::filesystem::create_directories(server.Root() + "/a/deep");
  WriteFileText(server.Root() + "/a/site.css", "@import 'deep/more.css';\nbody { margin: 0 }\n");
  WriteFileText(server.Root() + "/a/deep/more.css", "em { color: red }\n");
  WriteFileText(server.Root() + "/a/empty.css", "");

  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  std::vector<std::string> fetched;
  host.FetchUrlHook = [&](TLumoraNativeContainer& Sender, const std::string& Url, TBytes& Data,
                          bool& Success) {
    EXPECT_EQ(&Sender, &host);
    fetched.push_back(Url);
    TVantroHttpClient client;
    Success = client.Request("GET", Url) && client.StatusCode() == 200;
    if (Success) Data = client.Body();
  };
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());

  std::string text, base = origin + "/a/index.html?page=1#top";
  host.ImportCss(text, "site.css", base);
  EXPECT_EQ(text, "@import 'deep/more.css';\nbody { margin: 0 }\n");
  EXPECT_EQ(base, origin + "/a/");  // scheme, authority and the sheet's folder; no query, no fragment
  ASSERT_EQ(fetched, std::vector<std::string>{origin + "/a/site.css"});

  // The sheet's own import resolves against the base it answered.
  host.ImportCss(text, "deep/more.css", base);
  EXPECT_EQ(text, "em { color: red }\n");
  EXPECT_EQ(base, origin + "/a/deep/");

  // Imported again: from the cache, the hook not asked.
  base = origin + "/a/index.html";
  host.ImportCss(text, "site.css", base);
  EXPECT_EQ(text, "@import 'deep/more.css';\nbody { margin: 0 }\n");
  EXPECT_EQ(base, origin + "/a/");
  EXPECT_EQ(fetched.size(), 2u);

  // A missing sheet (404) and an empty one give no text, keep the base and are asked for every time.
  for (const char* name : {"missing.css", "empty.css"}) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 2; ++i) {
      base = origin + "/a/index.html";
      text = "old";
      host.ImportCss(text, name, base);
      EXPECT_EQ(text, "");
      EXPECT_EQ(base, origin + "/a/index.html");
    }
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), origin + "/a/" + name), 2);
  }
}

}  // namespace
