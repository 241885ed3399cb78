// Pinned fonts for the tests that measure or draw text.
#include "tests/support/test_fonts.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Points fontconfig at a private folder of font links before the first test runs and undoes it
// after the last. SetUp builds the folder and its configuration, then sets the variable; TearDown
// lets go of both. The outcome travels through gError, which starts non-empty and is cleared only
// at the very end of SetUp, so a query made too early also gets a reason.
std::string gError = "fonts not pinned yet";

class TPinnedFonts : public testing::Environment {
 public:
  void SetUp() override {
    namespace fs = std::filesystem;
    Dir_ = std::make_unique<TTempDir>("pulsarin-fonts");
    const std::string fonts = Dir_->File("fonts");
    fs::create_directories(fonts);
    const char* files[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    };
    // The first missing font ends the setup with FONTCONFIG_FILE untouched and the reason left in
    // gError.
    for (const char* f : files) {
      if (!fs::exists(f)) {
        gError = std::string("missing test font ") + f + " (scripts/install-deps installs it)";
        return;
      }
      fs::create_symlink(f, fs::path(fonts) / fs::path(f).filename());
    }
    WriteFileText(Dir_->File("fonts.conf"),
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                  "  <dir>" +
                      fonts + "</dir>\n  <cachedir>" + Dir_->File("cache") + "</cachedir>\n</fontconfig>\n");
    FontConfig_ = std::make_unique<TScopedEnv>("FONTCONFIG_FILE", Dir_->File("fonts.conf"));
    gError.clear();
  }
  void TearDown() override {
    // The override is dropped before the folder its value points into.
    FontConfig_.reset();
    Dir_.reset();
  }

 private:
  std::unique_ptr<TTempDir> Dir_;
  std::unique_ptr<TScopedEnv> FontConfig_;
};

// Registered during static initialisation, ahead of RUN_ALL_TESTS; GoogleTest owns the object and
// deletes it.
[[maybe_unused]] testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new TPinnedFonts);

}  // namespace

const std::string& TestFontsError() { return gError; }
