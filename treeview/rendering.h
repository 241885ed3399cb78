// The tree control's vector glyphs: expand buttons, check boxes and radio buttons, the header sort arrow, the
// column drop arrow and the node drop mark, each in a light and a dark variant, drawn on the drawing canvas
// at any scale.
#pragma once

#include "render/graphics/drawing_canvas.h"
#include "treeview/types.h"

class TTreeRenderer {
 public:
  explicit TTreeRenderer(TArborixButtonStyle ButtonStyle) : ButtonStyle(ButtonStyle) {}

  TArborixButtonStyle ButtonStyle;
  bool Dark = false;

  // Each does nothing for a rectangle narrower or lower than 1 pixel, and leaves pen, brush and the
  // canvas state as it found them.
  void DrawExpandButton(TLumoraDrawingCanvas& Canvas, const TRect& R, bool Expanded, bool Hot);
  // Index 1..24: group (radio unchecked, radio checked, box unchecked, box checked, box mixed, box plain)
  // × state (normal, hot, pressed, disabled).
  void DrawCheckGlyph(TLumoraDrawingCanvas& Canvas, const TRect& R, int32_t Index);
  void DrawSortGlyph(TLumoraDrawingCanvas& Canvas, const TRect& R, bool Descending);
  void DrawColumnDropArrow(TLumoraDrawingCanvas& Canvas, const TRect& R, bool PointLeft);
  void DrawNodeDropMark(TLumoraDrawingCanvas& Canvas, const TRect& R, bool Above,
                        const TLumoraWebColor& Colour);

  // The system window colour is dark: (0.2126 R + 0.7152 G + 0.0722 B) / 255 < 0.5.
  static bool IsDarkBackground();
};
