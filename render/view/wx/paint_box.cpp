// The paint box.
#include "render/view/wx/paint_box.h"

// Paints content drawn by the application, either into an off-screen bitmap or straight to the
// window. The bitmap's existence is the mode: painting tries it first and turns to the direct path
// when there is none or it cannot begin. Both paths hand OnPaint a drawing canvas and finish in a
// local object's destructor.
TLumoraPaintBox::TLumoraPaintBox(wxWindow* Parent, wxWindowID Id, const wxPoint& Pos, const wxSize& Size,
                                 const wxString& Name)
    : TLumoraControlBase(Parent, Id, Pos, Size, 0, Name) {
  SetColor(clWhite);
  Bind(wxEVT_SIZE, &TLumoraPaintBox::OnSize, this);
}

TLumoraPaintBox::~TLumoraPaintBox() { Bitmap_.reset(); }

void TLumoraPaintBox::SetBuffered(bool Value) {
  if (Value == Buffered()) return;
  // The old bitmap goes before the canvas is switched, and a new one is made after it, so that it
  // is built on the canvas now in use.
  Bitmap_.reset();
  SetSharedCanvas(Value);
  if (Value) Bitmap_ = std::make_unique<TLumoraBitmap>(Canvas());
}

void TLumoraPaintBox::OnSize(wxSizeEvent& Event) {
  Event.Skip();
  Refresh();
}

void TLumoraPaintBox::PaintControl() {
  if (Bitmap_ && PaintBuffered()) return;
  PaintDirect();
}

bool TLumoraPaintBox::PaintBuffered() {
  const TLumoraWebColor bg = GetPaintBackground();
  const float s = GetScaleFactor();
  const wxSize size = GetClientSize();
  TLumoraDeviceContext dc = GetCanvasHandle();
  TLumoraDrawingCanvas* d = Bitmap_->BeginPaint(dc, size.x, size.y, bg, s);
  // Leaves before the presenting object exists, so nothing is shown from a bitmap that did not
  // begin.
  if (!d) return false;
  struct TPresent {
    TLumoraBitmap* Bitmap;
    TLumoraDeviceContext DC;
    wxSize Size;
    bool Opaque;
    ~TPresent() { Bitmap->DrawTo(DC, 0, 0, Size.x, Size.y, Opaque); }
  } present{Bitmap_.get(), dc, size, bg.A == 255};
  if (OnPaint) OnPaint(this, *d);
  return true;
}

void TLumoraPaintBox::PaintDirect() {
  TLumoraCanvas* canvas = Canvas();
  const float s = GetScaleFactor();
  const wxSize size = GetClientSize();
  TLumoraDeviceContext dc = GetCanvasHandle();
  canvas->SetViewportSize(size.x, size.y);
  // The drawing always ends and the canvas gets its scale back, also when the handler raises.
  struct TFrame {
    TLumoraCanvas* Canvas;
    TLumoraDrawingCanvas* Drawing;
    float SavedScale;
    ~TFrame() {
      Drawing->Detach();
      Canvas->EndDraw();
      Canvas->SetScale(SavedScale);
    }
  } frame{canvas, &DrawingCanvas_, canvas->Scale()};
  canvas->SetScale(s);
  canvas->BeginDraw(dc);
  const float w = static_cast<float>(size.x) / s, h = static_cast<float>(size.y) / s;
  canvas->FillRect(0, 0, w, h, GetPaintBackground());
  if (OnPaint) {
    DrawingCanvas_.AttachSized(canvas, w, h, canvas->GetDeviceScale(dc, size.x, size.y) * s);
    OnPaint(this, DrawingCanvas_);
  }
}
