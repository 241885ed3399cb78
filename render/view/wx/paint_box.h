// A control whose content the application draws in OnPaint with the engine's pen, brush and font drawing
// canvas, in logical pixels (96 per inch) scaled to the display: a 200 × 150 box at 1.5 covers 300 × 225
// device pixels and the handler sees a 200 × 150 area of scale 1.5.
//
// Direct painting (the default) draws on the control's own engine canvas straight into the window. Buffered
// painting draws into an off-screen bitmap on the shared engine canvas and presents it in one step; when the
// bitmap cannot begin (no surface for the size) the direct path paints instead.
//
// States: unbuffered (own canvas, no bitmap) ↔ buffered (shared canvas and an owned bitmap), switched only by
// SetBuffered. Drawing is always ended (the drawing canvas detached, EndDraw, the canvas's scale restored, or
// the bitmap presented) also when OnPaint raises; the exception then reaches the base class's paint
// handler, which logs it once.
#pragma once

#include "render/graphics/bitmap.h"
#include "render/graphics/drawing_canvas.h"
#include "render/view/wx/control_base.h"

#include <memory>

class TLumoraPaintBox : public TLumoraControlBase {
 public:
  // 200 × 150, white.
  TLumoraPaintBox(wxWindow* Parent, wxWindowID Id = wxID_ANY, const wxPoint& Pos = wxDefaultPosition,
                  const wxSize& Size = wxSize(200, 150),
                  const wxString& Name = wxASCII_STR("LumoraPaintBox"));
  ~TLumoraPaintBox() override;

  // (Sender, canvas): Sender is this control.
  TLumoraPaintEvent OnPaint;

  bool Buffered() const { return Bitmap_ != nullptr; }
  // Nothing when unchanged; otherwise switches the canvas (SetSharedCanvas) and makes or frees the bitmap.
  void SetBuffered(bool Value);
  TLumoraDrawingCanvas& DrawingCanvas() { return DrawingCanvas_; }
  TLumoraBitmap* Bitmap() const { return Bitmap_.get(); }

  void PaintControl() override;

 private:
  bool PaintBuffered();
  void PaintDirect();
  void OnSize(wxSizeEvent& Event);

  TLumoraDrawingCanvas DrawingCanvas_;
  std::unique_ptr<TLumoraBitmap> Bitmap_;
};
