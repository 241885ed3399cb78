// The HTML view control: a window that shows an HTML page or an SVG picture. All the work is done by its
// TLumoraHtmlViewCore (html_view_core.h); the control gives the core its canvas and answers its callbacks
// from the widget library, forwards painting, sizing, keys, typed text, pointer, wheel and visibility to it,
// and publishes the page's properties and events.
//
// Input: the wheel's rotation is scaled to 120 per notch (smooth-scrolling fractions scroll proportionally;
// the horizontal wheel never scrolls the page); keys go through the views' key table, and Tab that no element
// of the page takes moves the focus to the next control of the form; typed text arrives from the character
// events. A subclass may take the wheel first (DoMouseWheel).
//
// Visibility: animations are paused while the control is not shown on screen (hidden itself, or on a hidden
// notebook page): the show events of the control and of its ancestors re-check it, and an animation frame
// that finds the control hidden pauses them too; the next paint resumes them where they stopped.
//
// Destruction from inside a handler: Destroy() called while the core is running one of its handlers (a
// link handler closing the view's window) waits until the outermost handler has returned.
// GUI thread only.
#pragma once

#include "render/view/wx/custom_control.h"
#include "render/view/wx/html_view_core.h"
#include "render/view/wx/queued_calls.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TLumoraDocument;

class TLumoraHtmlViewBase : public TLumoraCustomControl {
  // First, so that the event references below can be bound to it.
  std::unique_ptr<TLumoraHtmlViewCore> Core_;

 public:
  // 400 × 300, white, a single border, a tab stop, zoom 1.0, colour scheme lcsAuto.
  TLumoraHtmlViewBase(wxWindow* Parent, wxWindowID Id = wxID_ANY, const wxPoint& Pos = wxDefaultPosition,
                      const wxSize& Size = wxSize(400, 300), long Style = wxBORDER_SIMPLE,
                      const wxString& Name = wxASCII_STR("LumoraHtmlView"));
  ~TLumoraHtmlViewBase() override;

  TLumoraHtmlViewCore& Core() { return *Core_; }
  const TLumoraHtmlViewCore& Core() const { return *Core_; }
  // The HTML page; null for an SVG picture or no page.
  TLumoraDocument* GetDocument() const { return Core_->Document(); }

  // ---- The page. Setting text with control bytes raises ELumoraBinaryContent "Binary content".
  const std::vector<std::string>& Lines() const { return Core_->Lines(); }
  void SetLines(std::vector<std::string> Lines) { Core_->SetLines(std::move(Lines)); }
  void LoadFromString(std::string_view Html, std::string_view BaseUrl = {}) {
    Core_->LoadFromString(Html, BaseUrl);
  }
  // An image the page names "#" + Name.
  void AddImage(std::string_view Name, std::span<const uint8_t> Data) { Core_->AddImage(Name, Data); }
  const std::string& BaseUrl() const { return Core_->BaseUrl(); }
  void SetBaseUrl(std::string_view Value) { Core_->SetBaseUrl(Value); }
  const std::string& UserCss() const { return Core_->UserCss(); }
  void SetUserCss(std::string_view Value) { Core_->SetUserCss(Value); }
  double Zoom() const { return Core_->Zoom(); }
  void SetZoom(double Value) { Core_->SetZoom(Value); }
  TLumoraColorScheme ColorScheme() const { return Core_->GetColorScheme(); }
  void SetColorScheme(TLumoraColorScheme Value) { Core_->SetColorScheme(Value); }

  // ---- The core's events (no Sender: handlers capture what they need).
  std::function<void(TLumoraElement* Element, const std::string& Url)>& OnAnchorClick;
  std::function<bool(TLumoraElement* Element)>& OnElementClick;
  std::function<void(const std::string& Url, TBytes& Data, bool& Success)>& OnFetchUrl;
  std::function<void()>& OnBeforeParse;
  std::function<void()>& OnAfterParse;
  std::function<void()>& OnBeforePaint;
  std::function<void()>& OnAfterPaint;
  std::function<void()>& OnScrollChanged;

  // Waits for the outermost handler of the core when called from inside one.
  bool Destroy() override;
  void PaintControl() override;
  // The input-method window follows the caret of a focused text input.
  void UpdateImePosition();
  // Whether animations are paused because the control is not shown on screen.
  bool AnimationsSuspended() const { return Suspended_; }

 protected:
  void MouseLeft() override;
  // The wheel, before the page sees it (Delta 120 per notch, positive away from the user); true when taken.
  virtual bool DoMouseWheel(int32_t Delta, bool Ctrl, int32_t X, int32_t Y);

 private:
  void OnMouseDown(wxMouseEvent& Event);
  void OnMouseUp(wxMouseEvent& Event);
  void OnMotion(wxMouseEvent& Event);
  void OnWheel(wxMouseEvent& Event);
  void OnKeyDown(wxKeyEvent& Event);
  void OnChar(wxKeyEvent& Event);
  void OnSize(wxSizeEvent& Event);
  void OnShowChanged(wxShowEvent& Event);
  void CheckShowing();
  void BindAncestors(bool Bind);

  TLumoraQueuedCalls Calls_;
  TLumoraTimer CaretTimer_{530};
  std::vector<wxWindow*> Ancestors_;
  bool Suspended_ = false;
  bool DestroyPending_ = false;
  bool LeftDown_ = false;
};

// The device pixels a repaint request for R covers: from floor(x), floor(y) up to ceil(x + width),
// ceil(y + height).
wxRect InvalidationRect(const TLumoraPosition& R);

// The view forms use and derive from.
class TLumoraHtmlView : public TLumoraHtmlViewBase {
 public:
  using TLumoraHtmlViewBase::TLumoraHtmlViewBase;
};
