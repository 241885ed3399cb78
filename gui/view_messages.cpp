// Messages of the views.
#include "gui/view_messages.h"

#include "base/log.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include <exception>
#include <utility>

namespace {

TViewMessageSink& Sink() {
  static TViewMessageSink sink;
  return sink;
}

}  // namespace

void SetViewMessageSink(TViewMessageSink Sink_) { Sink() = std::move(Sink_); }

void ShowViewMessage(TViewMessageKind Kind, const std::string& Text, wxWindow* Parent) {
  try {
    if (Sink()) {
      Sink()(Kind, Text);
      return;
    }
    long style = wxOK | wxCENTRE;
    switch (Kind) {
      case vmkInformation:
        style |= wxICON_INFORMATION;
        break;
      case vmkWarning:
        style |= wxICON_WARNING;
        break;
      case vmkError:
        style |= wxICON_ERROR;
        break;
    }
    wxWindow* owner = Parent ? wxGetTopLevelParent(Parent) : (wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    wxMessageDialog box(owner, wxString::FromUTF8(Text),
                        wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(), style);
    box.ShowModal();
  } catch (const std::exception& e) {
    LogError("view message", e.what());
  } catch (...) {
    LogError("view message", "unknown exception");
  }
}
