// Dark mode painters: the theme parts the program's own controls draw in dark mode (header items, menu
// parts, tool-bar buttons, check boxes, radio buttons, group boxes, tabs, progress troughs, 3-D edges),
// onto a drawing canvas.
//
// A control asks for a part the way a theme engine names it: an element (header, menu, button...), a part
// number and a state number of that element, and the part's rectangle in whole pixels. Lines follow the
// pixel rules of 1-pixel pens: a line from A to B covers A but not B; a rectangle outline covers its left
// and top edge and the column and row inside its right and bottom edge. All colours come from the dark
// palette (dark_mode.h) or are fixed here.
#pragma once

#include "render/graphics/drawing_canvas.h"
#include "render/graphics/web_color.h"

#include <stdexcept>
#include <string_view>

// The theme elements, in the order the theme services list them.
enum TThemeElement : uint8_t {
  teButton,
  teClock,
  teComboBox,
  teEdit,
  teExplorerBar,
  teHeader,
  teListView,
  teMenu,
  tePage,
  teProgress,
  teRebar,
  teScrollBar,
  teSpin,
  teStartPanel,
  teStatus,
  teTab,
  teTaskBand,
  teTaskBar,
  teToolBar,
  teToolTip,
  teTrackBar,
  teTrayNotify,
  teTreeView,
  teWindow,
};

// Parts and states the painters know (the theme engine's numbers).
enum : int {
  // button parts
  BP_PUSHBUTTON = 1,
  BP_RADIOBUTTON = 2,
  BP_CHECKBOX = 3,
  BP_GROUPBOX = 4,
  // check box states: unchecked, checked, mixed; each normal, hot, pressed, disabled
  CBS_UNCHECKEDNORMAL = 1,
  CBS_UNCHECKEDHOT = 2,
  CBS_UNCHECKEDPRESSED = 3,
  CBS_UNCHECKEDDISABLED = 4,
  CBS_CHECKEDNORMAL = 5,
  CBS_CHECKEDHOT = 6,
  CBS_CHECKEDPRESSED = 7,
  CBS_CHECKEDDISABLED = 8,
  CBS_MIXEDNORMAL = 9,
  CBS_MIXEDDISABLED = 12,
  // radio button states: unchecked 1..4, checked 5..8 (normal, hot, pressed, disabled)
  RBS_UNCHECKEDNORMAL = 1,
  RBS_UNCHECKEDDISABLED = 4,
  RBS_CHECKEDNORMAL = 5,
  RBS_CHECKEDDISABLED = 8,
  PBS_DISABLED = 4,
  GBS_DISABLED = 2,
  // header
  HP_HEADERITEM = 1,
  HP_HEADERITEMRIGHT = 3,
  HIS_NORMAL = 1,
  HIS_HOT = 2,
  HIS_PRESSED = 3,
  HIS_SORTEDHOT = 5,
  HIS_ICONHOT = 8,
  HIS_ICONSORTEDHOT = 11,
  // menu
  MENU_BARBACKGROUND = 7,
  MENU_POPUPCHECK = 11,
  MENU_POPUPCHECKBACKGROUND = 12,
  MENU_POPUPGUTTER = 13,
  MENU_POPUPITEM = 14,
  MENU_POPUPSEPARATOR = 15,
  MENU_POPUPSUBMENU = 16,
  MPI_NORMAL = 1,
  MPI_HOT = 2,
  MPI_DISABLED = 3,
  MPI_DISABLEDHOT = 4,
  // tool bar
  TP_BUTTON = 1,
  TS_NORMAL = 1,
  TS_HOT = 2,
  TS_PRESSED = 3,
  TS_DISABLED = 4,
  TS_CHECKED = 5,
  // tabs: items 1..8, the pane 9
  TABP_TABITEM = 1,
  TABP_TABITEMLEFTEDGE = 2,
  TABP_TOPTABITEM = 5,
  TABP_PANE = 9,
  TIS_NORMAL = 1,
  TIS_HOT = 2,
  TIS_SELECTED = 3,
  // progress troughs
  PP_TRANSPARENTBAR = 11,
  PP_TRANSPARENTBARVERT = 12,
};

// Edges and sides of DarkDrawEdge.
enum : unsigned {
  BDR_RAISEDOUTER = 0x1,
  BDR_SUNKENOUTER = 0x2,
  BDR_RAISEDINNER = 0x4,
  BDR_SUNKENINNER = 0x8,
  BF_LEFT = 0x1,
  BF_TOP = 0x2,
  BF_RIGHT = 0x4,
  BF_BOTTOM = 0x8,
  BF_RECT = 0xF,
  BF_ADJUST = 0x2000,
};

// A glyph resource that is not in the program.
class EResNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// P percent brighter in HSV value (P above 100), or 10000 div P percent darker for 0 < P < 100; C itself
// for P <= 0. Channels rounded half to even.
TColor LightenColor(TColor C, int P);
// P percent darker (the value times 100 / P for P above 100, LightenColor(C, 10000 div P) for 0 < P < 100);
// C itself for P <= 0.
TColor DarkenColor(TColor C, int P);
// A vertical gradient over R: Top at the first row, Bottom at the last.
void GradientFillV(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R, TColor Top, TColor Bottom);

// Rings of 3-D edges in the dark palette: the outer ring (raised: light top-left, dark bottom-right; sunken
// the other way round), then the inner ring, each 1 pixel inside the last, on the sides in Flags. With
// BF_ADJUST, R becomes the rectangle left inside. False for an empty rectangle.
bool DarkDrawEdge(TLumoraDrawingCanvas& Canvas, TLumoraRect& R, unsigned Edge, unsigned Flags);
// DarkDrawEdge on a copy of R; with BF_ADJUST and a Content rectangle given, the adjusted copy goes there.
void DarkDrawThemeEdge(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R, unsigned Edge, unsigned Flags,
                       TLumoraRect* Content);

// The dark glyph of a check box (CBS_ state) or radio button (RBS_ state): the largest of 32, 28, 24, 20
// and 16 pixels that fits R (16 when none does), centred; pressed check boxes show what a click will
// give, disabled ones are grey, mixed states draw nothing. Throws EResNotFound when the glyph resource is
// missing.
void DrawDarkCheckBox(TLumoraDrawingCanvas& Canvas, int State, const TLumoraRect& R);
void DrawDarkRadioButton(TLumoraDrawingCanvas& Canvas, int State, const TLumoraRect& R);
// An unfilled rounded frame in COLOR_BTNHIGHLIGHT.
void DrawDarkGroupBox(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R);
// A tab item (parts 1..8) or the tab pane (9).
void DrawDarkTab(TLumoraDrawingCanvas& Canvas, int Part, int State, const TLumoraRect& R);
// A progress trough (parts 11 and 12); false for the other parts, which keep their normal drawing.
bool DrawDarkProgress(TLumoraDrawingCanvas& Canvas, int Part, const TLumoraRect& R);
// Button parts: radio, check, group box; false for a push button (normal drawing).
bool DrawDarkButtonPart(TLumoraDrawingCanvas& Canvas, int Part, int State, const TLumoraRect& R);

// The background of one part in dark mode: header items, menu parts, tool-bar buttons, button parts, tabs,
// progress troughs. False when the part keeps its normal drawing (push buttons, progress fills, elements
// the dark mode does not paint); true when it was painted (or is meant to show nothing).
bool DarkThemeDrawBackground(TLumoraDrawingCanvas& Canvas, TThemeElement Element, int Part, int State,
                             const TLumoraRect& R);
// The text colour of a part in dark mode: tooltips COLOR_INFOTEXT; disabled menu items, push buttons,
// check boxes, radio buttons and group boxes COLOR_GRAYTEXT; everything else COLOR_BTNTEXT.
TColor DarkThemeTextColor(TThemeElement Element, int Part, int State);
// Text in that colour, in the canvas's current font, aligned in R (HorzAlign 0 left, 1 right, 2 centre;
// VertAlign 3 top, 5 middle, 6 bottom).
void DarkThemeDrawText(TLumoraDrawingCanvas& Canvas, TThemeElement Element, int Part, int State,
                       std::string_view Text, const TLumoraRect& R, uint8_t HorzAlign, uint8_t VertAlign);
