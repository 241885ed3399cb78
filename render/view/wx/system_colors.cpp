// System colours, their resolver and the clipboard's text.
#include "render/view/wx/system_colors.h"

#include "render/view/native_container.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/colour.h>
#include <wx/dataobj.h>
#include <wx/settings.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

using TSystemTable = std::array<uint32_t, wxSYS_COLOUR_MAX>;

std::mutex gTableLock;
// Null until the first refresh. A published table is never modified: a refresh swaps in a new one
// under gTableLock, and readers keep the old one alive through their own pointer.
std::shared_ptr<const TSystemTable> gTable;

// Red goes in the low byte: red 255, green 128, blue 0 gives $000080FF. Alpha is dropped, and an
// invalid colour becomes 0, which is black.
uint32_t ToBgr(const wxColour& C) {
  return C.IsOk() ? static_cast<uint32_t>(C.Red()) | (static_cast<uint32_t>(C.Green()) << 8) |
                        (static_cast<uint32_t>(C.Blue()) << 16)
                  : 0;
}

// The window colour of the running theme, read afresh on every call (a theme switch needs no refresh first).
bool WindowColorIsDark() {
  // Without a GUI application there is no theme to ask, so the answer is "not dark".
  if (!wxTheApp || !wxTheApp->IsGUI()) return false;
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  return window.IsOk() &&
         TLumoraNativeContainer::IsDarkWindowColor(window.Red(), window.Green(), window.Blue());
}

}  // namespace

void RefreshSystemColors() {
  auto table = std::make_shared<TSystemTable>();
  for (int i = 0; i < wxSYS_COLOUR_MAX; ++i)
    (*table)[i] = ToBgr(wxSystemSettings::GetColour(static_cast<wxSystemColour>(i)));
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(gTableLock);
    // Tested under the lock, so only one call installs the resolver; later calls just swap the
    // table, which the resolver looks up afresh each time.
    first = !gTable;
    gTable = std::move(table);
  }
  TLumoraNativeContainer::SetSystemDarkModeQuery(&WindowColorIsDark);
  if (first)
    SetSystemColorResolver([](int Index) -> uint32_t {
      std::shared_ptr<const TSystemTable> t;
      {
        std::lock_guard<std::mutex> lock(gTableLock);
        t = gTable;
      }
      // Before any table exists, or for an index outside it, the answer is black.
      return t && Index >= 0 && Index < wxSYS_COLOUR_MAX ? (*t)[Index] : 0;
    });
}

wxColour ToWxColour(TColor Color) {
  if (IsDefaultColor(Color)) return wxColour();
  const uint32_t bgr = ColorToRGB(Color);
  return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

TColor FromWxColour(const wxColour& Color) { return static_cast<TColor>(ToBgr(Color)); }

std::string GetClipboardText() {
  wxClipboardLocker lock;
  if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return {};
  wxTextDataObject data;
  if (!wxTheClipboard->GetData(data)) return {};
  return data.GetText().utf8_string();
}

bool SetClipboardText(std::string_view Text) {
  wxClipboardLocker lock;
  if (!lock) return false;
  // The clipboard takes ownership of the data object, so it must not be deleted here.
  return wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(Text.data(), Text.size())));
}
