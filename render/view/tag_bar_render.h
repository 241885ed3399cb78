// One tag pill: measuring, painting and hit-testing a rounded label with an optional leading icon text or
// colour swatch, the tag's name (split into key and value when it reads "key:value"), an optional trailing
// icon text and an optional dismiss cross.
//
// Every size derives from the row height h, so pills follow the font: the side padding is 0.35 h, the gaps
// between items 0.2 h, the cross 0.55 h wide, a swatch 0.5 h. Boxes are relative to the pill's top-left
// corner and span the whole row height.
#pragma once

#include "render/graphics/canvas.h"
#include "render/graphics/types.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <string>
#include <string_view>

enum TLumoraTagShape : uint8_t { tsRect, tsRoundedRect, tsPill };

// Pill flags.
enum : uint8_t {
  tpfDismiss = 1,  // a dismiss cross at the end
  tpfButton = 2,   // a plain button (the "+" pill): only the text, centred
  tpfEditing = 4,  // the name is being edited: never split
  tpfSwatch = 8,   // a colour swatch when there is no leading icon text
};

// Visual states.
enum : uint8_t {
  tpsNormal = 0,
  tpsHover = 1,
  tpsPressed = 2,
  tpsChecked = 3,
  tpsCheckedHover = 4,
  tpsCheckedPressed = 5,
  tpsDisabled = 6,
  tpsEditing = 7,
};

// Hit parts.
enum : uint8_t { thpNone = 0, thpBody = 1, thpLead = 2, thpDismiss = 3 };

struct TLumoraTagPillMetrics {
  float Width = 0;
  float Height = 0;
  float TextX = 0;  // the name, or the key of a split name
  float TextWidth = 0;
  float DividerX = 0;  // 0 when the name is not split
  float ValueX = 0;
  float ValueWidth = 0;
  std::string KeyText;
  std::string ValueText;
  TLumoraPosition LeadBox;     // leading icon text or swatch; empty when none
  TLumoraPosition TrailBox;    // trailing icon text; empty when none
  TLumoraPosition DismissBox;  // dismiss cross; empty when none
  TLumoraPosition PillBox;     // (0, 0, Width, Height)
};

// The corner radius of a shape for a row height: 0, 0.2 h or 0.5 h.
float TagShapeRadius(TLumoraTagShape Shape, float RowHeight);

// Text widths come from the canvas's width cache; without a canvas or font every text measures 0.
void MeasureTagPill(TLumoraTagPillMetrics& Metrics, TLumoraCanvas* Canvas, TLumoraFontHandle Font,
                    std::string_view Text, std::string_view LeadIcon, std::string_view TrailIcon,
                    float RowHeight, uint8_t Flags, TLumoraTagShape Shape);

// Paints a pill measured by MeasureTagPill at (X, Y), inside an open drawing frame. FontMetrics.Height is
// the text height; the text is vertically centred in the row. Names are drawn as plain text.
void PaintTagPill(TLumoraCanvas* Canvas, TLumoraFontHandle Font, const TLumoraFontMetrics& FontMetrics,
                  std::string_view Text, std::string_view LeadIcon, std::string_view TrailIcon, float X,
                  float Y, float RowHeight, const TLumoraWebColor& TagColor,
                  const TLumoraWebColor& Background, uint8_t State, TLumoraTagShape Shape, uint8_t Flags,
                  const TLumoraTagPillMetrics& Metrics);

// The part under a point relative to the pill: thpNone outside the pill, thpDismiss on the cross, thpLead
// on the swatch or leading icon, else thpBody (tested in that order).
uint8_t HitTestTagPill(float X, float Y, const TLumoraTagPillMetrics& Metrics);
