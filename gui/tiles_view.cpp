// The tiles page: the flow of host cards, their painting and their mouse handling.
#include "gui/tiles_view.h"

#include "base/log.h"
#include "base/strings.h"
#include "core/lang.h"
#include "core/types.h"
#include "render/graphics/bitmap.h"
#include "render/graphics/engine.h"
#include "render/view/wx/control_base.h"
#include "treeview/string_tree.h"

#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The card's design numbers by tile size.
struct TTileLayout {
  // Design units, not pixels: S() scales them by the font scale, and TileOuterSize then applies
  // the display's DPI to the outer size.
  int Width, Height;  // outer size
  int Pad, Dot, Radius, NameFont, Gap, TagSquare;
};
// Indexed directly by TileSize_, so the order is small, medium, large. SetTileSize refuses values
// outside 0 to 2, which keeps the unchecked index inside the array.
constexpr TTileLayout kLayouts[3] = {
    {120, 70, 8, 10, 6, 12, 6, 7},
    {180, 110, 8, 10, 6, 13, 6, 8},
    {240, 150, 10, 12, 8, 14, 8, 9},
};
// Spacing around every card inside the flow.
constexpr int kSpacing = 4;

// Saturates instead of wrapping: 239 becomes 254, while 240 and above become 255.
uint8_t Lighter(uint8_t C) { return C >= 240 ? 255 : static_cast<uint8_t>(C + 15); }

}  // namespace

// The scroll box with the flow of cards: one window that lays the cards out at its width, draws the visible
// ones and turns the mouse into card clicks, hovers and popups.
class TTilesFlow : public TLumoraControlBase {
 public:
  TTilesFlow(wxWindow* Parent, TTilesViewHelper& Helper)
      : TLumoraControlBase(Parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL,
                           wxASCII_STR("TilesScrollBox")),
        Helper_(Helper) {
    SetSharedCanvas(true);
    HideEdgeEffects();
    // The column count depends on the width, so each resize lays the cards out again. Skip lets
    // the base class handle the event too.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& E) {
      E.Skip();
      UpdateLayout();
    });
    for (wxEventTypeTag<wxScrollWinEvent> t :
         {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
          wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
          wxEVT_SCROLLWIN_THUMBRELEASE})
      Bind(t, &TTilesFlow::OnScroll, this);
    Bind(wxEVT_MOUSEWHEEL, &TTilesFlow::OnWheel, this);
    Bind(wxEVT_MOTION, &TTilesFlow::OnMotion, this);
    // The pointer coming in is the first position it has there (the toolkit reports no motion for it).
    Bind(wxEVT_ENTER_WINDOW, &TTilesFlow::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& E) {
      E.Skip();
      // Position -1 means no card, so this repaints the card that was lit without lighting
      // another.
      Guarded([this] { Helper_.SetHover(-1); });
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& E) {
      E.Skip();
      PressedTile_ = Helper_.TileAt(E.GetPosition());
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& E) {
      E.Skip();
      const int tile = Helper_.TileAt(E.GetPosition());
      // A click counts when press and release land on the same card. Releasing over a gap gives
      // -1, and releasing on another card gives a different position; both are ignored.
      if (tile >= 0 && tile == PressedTile_) Guarded([&] { Helper_.Click(tile); });
      PressedTile_ = -1;
    });
    // The second press of a double click arrives as this event and not as a left-down.
    // PressedTile_ therefore stays at the -1 set by the first release, and the second release does
    // not click the card again.
    Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent& E) { E.Skip(); });
    Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& E) {
      const int tile = Helper_.TileAt(E.GetPosition());
      if (tile >= 0) Guarded([&] { Helper_.RightClick(tile, E.GetPosition()); });
    });
  }

  int ScrollY() const { return ScrollY_; }
  int Columns() const { return Columns_; }

  // Places the cards for the current width and count: columns, the scroll range, the scroll position kept
  // inside it.
  void UpdateLayout() {
    const wxSize client = GetClientSize();
    const wxSize tile = Helper_.TileOuterSize();
    // A cell is the card plus spacing on both sides. A medium card at scale 1 is 180 by 110, so
    // its cell is 188 by 118, and a client width of 600 gives 3 columns.
    const int cellW = tile.x + 2 * kSpacing, cellH = tile.y + 2 * kSpacing;
    // The inner maximum prevents a division by zero. The outer one keeps a column even when the
    // window is narrower than a cell, because Columns_ is itself used as a divisor here, in
    // TileRect and in PaintCards.
    Columns_ = std::max(1, client.x / std::max(1, cellW));
    const int count = static_cast<int>(Helper_.VisibleIndexes().size());
    // Rounds up so that a partly filled last row counts: 7 cards in 3 columns give (7 + 2) / 3 = 3
    // rows.
    const int rows = (count + Columns_ - 1) / Columns_;
    ContentHeight_ = rows * cellH;
    // Fewer rows can leave the old position beyond the new end, so it goes through ScrollTo's
    // clamping again, which also updates the scroll bar.
    ScrollTo(ScrollY_);
    Refresh(false);
  }

  void ScrollTo(int Y) {
    const int page = GetClientSize().y;
    const int limit = std::max(0, ContentHeight_ - page);
    // Callers may pass any value. With 354 pixels of content and a page of 200 the limit is 154;
    // content shorter than the page gives a limit of 0, so it stays at the top.
    ScrollY_ = std::clamp(Y, 0, limit);
    // Skipped while the window has no height. The range is kept at 1 or more even when there are
    // no cards.
    if (page > 0) SetScrollbar(wxVERTICAL, ScrollY_, page, std::max(ContentHeight_, 1));
    Refresh(false);
  }

  void PaintControl() override {
    const wxSize client = GetClientSize();
    if (client.x <= 0 || client.y <= 0) return;
    const float s = GetScaleFactor();
    // The helper owns the bitmap and creates it before the flow, so it exists by the time this
    // window paints.
    TLumoraBitmap& bitmap = *Helper_.TileBitmap_;
    TLumoraDrawingCanvas* d =
        bitmap.BeginPaint(GetCanvasHandle(), client.x, client.y, GetPaintBackground(), s);
    if (!d) return;
    // Copies the finished bitmap to the window when the scope ends, including when PaintCards
    // throws. It is set up after the null check, so a paint that did not begin is not presented.
    struct TPresent {
      TLumoraBitmap& Bitmap;
      TLumoraDeviceContext DC;
      wxSize Size;
      ~TPresent() { Bitmap.DrawTo(DC, 0, 0, Size.x, Size.y, true); }
    } present{bitmap, GetCanvasHandle(), client};
    Helper_.PaintCards(*d, s, client);
  }

 private:
  // The toolkit's scrolled window around the flow draws a glow along an edge that a scroll runs past (when it
  // gets the scroll itself: over the scroll bar, or from a touchpad) and marks an edge the content goes on
  // beyond. The flow is a page of cards that scrolls row by row and shows neither; the style is this
  // window's alone.
  void HideEdgeEffects() {
    // The handle is the outer scrolled window when the control has scroll bars. The type check
    // leaves other widgets untouched.
    GtkWidget* scrolled = GetHandle();
    if (!scrolled || !GTK_IS_SCROLLED_WINDOW(scrolled)) return;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "scrolledwindow overshoot, scrolledwindow undershoot {"
                                    " background: none; box-shadow: none; border: none; }",
                                    -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(scrolled), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider, so the one from creation is
    // released here.
    g_object_unref(css);
  }

  template <typename F>
  void Guarded(F&& Fn) {
    // Keeps standard exceptions from the helper, and from the callbacks it runs, out of the
    // toolkit's event dispatch: they are logged and the event ends normally.
    try {
      Fn();
    } catch (const std::exception& e) {
      LogError("tiles", e.what());
    }
  }

  void OnScroll(wxScrollWinEvent& E) {
    if (E.GetOrientation() != wxVERTICAL) return;
    const int page = GetClientSize().y;
    // A line step is a quarter of the card's height, 27 pixels for a medium card at scale 1.
    const int line = std::max(1, Helper_.TileOuterSize().y / 4);
    const wxEventType t = E.GetEventType();
    int y = ScrollY_;
    if (t == wxEVT_SCROLLWIN_TOP)
      y = 0;
    else if (t == wxEVT_SCROLLWIN_BOTTOM)
      y = ContentHeight_;
    else if (t == wxEVT_SCROLLWIN_LINEUP)
      y -= line;
    else if (t == wxEVT_SCROLLWIN_LINEDOWN)
      y += line;
    else if (t == wxEVT_SCROLLWIN_PAGEUP)
      y -= page;
    else if (t == wxEVT_SCROLLWIN_PAGEDOWN)
      y += page;
    else
      y = E.GetPosition();
    // The steps above may run past either end, and the bottom case passes the whole content
    // height; ScrollTo brings the value back into range.
    ScrollTo(y);
  }

  void OnWheel(wxMouseEvent& E) {
    // The delta is a divisor below, so zero must be turned away here.
    if (E.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || E.GetWheelDelta() == 0) return;
    const int line = std::max(1, Helper_.TileOuterSize().y / 4);
    const int notches = E.GetWheelRotation() / E.GetWheelDelta();
    // A positive rotation turns the wheel away from the user and moves the content up, hence the
    // minus. A rotation of -240 with a delta of 120, 3 lines per action and a 27-pixel line
    // scrolls down by 2 * 3 * 27 = 162 pixels.
    ScrollTo(ScrollY_ - notches * std::max(1, E.GetLinesPerAction()) * line);
    // The cards have moved under a pointer that stayed still, so no motion event would correct the
    // hover.
    Guarded([&] { Helper_.SetHover(Helper_.TileAt(E.GetPosition())); });
  }

  void OnMotion(wxMouseEvent& E) {
    E.Skip();
    Guarded([&] { Helper_.SetHover(Helper_.TileAt(E.GetPosition())); });
  }

  TTilesViewHelper& Helper_;
  // Pixels of content above the window's top edge, held between 0 and the limit by ScrollTo.
  int ScrollY_ = 0;
  int ContentHeight_ = 0;
  // Never below 1, so it can be divided by without a check.
  int Columns_ = 1;
  // The card position under the last left press, or -1 when no press is pending.
  int PressedTile_ = -1;
};

// The order matters: the sparkline renderer is built from the scheme, the bitmap must exist before
// the flow can paint, and Rebuild needs both the flow and the empty panel, so it comes last.
TTilesViewHelper::TTilesViewHelper(wxWindow* Page, wxMenu* HostPopupMenu)
    : Page_(Page), HostPopupMenu_(HostPopupMenu) {
  Scheme_ = CurrentColorScheme();
  FontName_ = GraphFontName();
  FontScale_ = GraphFontScale();
  Sparkline_ = std::make_unique<TSparklineRenderer>(*Scheme_);
  Sparkline_->SetFillArea(true);
  Sparkline_->SetLineWidth(static_cast<float>(1.5 * FontScale_));
  TileBitmap_ = std::make_unique<TLumoraBitmap>(GetThreadCanvas());

  Flow_ = new TTilesFlow(Page_, *this);
  EmptyPanel_ = new wxPanel(Page_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                            wxASCII_STR("TilesEmptyPanel"));
  EmptyLabel_ = new wxStaticText(
      EmptyPanel_, wxID_ANY,
      wxString::FromUTF8(GetLanguage().Translate("No hosts configured. Click Add Host to add one.")),
      wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL, wxASCII_STR("TilesEmptyLabel"));
  EmptyLabel_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  auto* emptySizer = new wxBoxSizer(wxVERTICAL);
  emptySizer->AddStretchSpacer();
  emptySizer->Add(EmptyLabel_, 0, wxALIGN_CENTRE_HORIZONTAL);
  emptySizer->AddStretchSpacer();
  EmptyPanel_->SetSizer(emptySizer);
  // A sizer the page already has is reused. The flow and the empty panel take equal shares in it,
  // but Rebuild shows one at a time and a sizer gives hidden windows no space.
  wxSizer* sizer = Page_->GetSizer();
  if (!sizer) {
    sizer = new wxBoxSizer(wxVERTICAL);
    Page_->SetSizer(sizer);
  }
  sizer->Add(Flow_, 1, wxEXPAND);
  sizer->Add(EmptyPanel_, 1, wxEXPAND);
  Rebuild();
}

TTilesViewHelper::~TTilesViewHelper() {
  // The page may outlive the helper: its controls go with it.
  if (Flow_) Flow_->Destroy();
  if (EmptyPanel_) EmptyPanel_->Destroy();
  // The glyph was made by this bitmap's canvas and is freed through it, which must happen here,
  // before the members are destroyed.
  if (PauseGlyph_) TileBitmap_->Canvas()->FreeImage(PauseGlyph_);
}

wxWindow* TTilesViewHelper::ScrollBox() const { return Flow_; }

// Rounds to whole units, so neighbouring parts scaled separately stay on whole coordinates: 11 at
// a font scale of 1.25 is 13.75 and becomes 14.
int32_t TTilesViewHelper::S(double Design) const {
  return static_cast<int32_t>(std::lround(Design * FontScale_));
}

wxSize TTilesViewHelper::TileOuterSize() const {
  const TTileLayout& l = kLayouts[TileSize_];
  // Falls back to a scale of 1 while there is no flow window to ask. The size is rounded twice: a
  // width of 180 at font scale 1.25 is 225, and at a DPI scale of 1.5 that becomes 337.5, then
  // 338.
  const double dpi = Flow_ ? GetDpiScale(Flow_) : 1.0;
  return wxSize(static_cast<int>(std::lround(S(l.Width) * dpi)),
                static_cast<int>(std::lround(S(l.Height) * dpi)));
}

wxRect TTilesViewHelper::TileRect(int Position) const {
  // An invalid position gives an empty rectangle, which contains no point; TileAt relies on this
  // for empty cells after the last card.
  if (Position < 0 || Position >= static_cast<int>(VisibleIndexes_.size()) || !Flow_) return wxRect();
  const wxSize tile = TileOuterSize();
  const int columns = Flow_->Columns();
  const int col = Position % columns, row = Position / columns;
  // In window coordinates, so the scroll position is taken off. Medium card 7 in 3 columns at
  // scale 1 is column 1, row 2: x is 188 + 4 = 192 and y is 236 + 4 = 240 minus the scroll.
  return wxRect(col * (tile.x + 2 * kSpacing) + kSpacing,
                row * (tile.y + 2 * kSpacing) + kSpacing - Flow_->ScrollY(), tile.x, tile.y);
}

int TTilesViewHelper::TileAt(const wxPoint& Point) const {
  if (!Flow_ || VisibleIndexes_.empty()) return -1;
  const wxSize tile = TileOuterSize();
  const int cellW = tile.x + 2 * kSpacing, cellH = tile.y + 2 * kSpacing;
  const int y = Point.y + Flow_->ScrollY();
  // Integer division rounds towards zero, so a slightly negative coordinate would otherwise count
  // as column or row 0.
  if (Point.x < 0 || y < 0 || cellW <= 0 || cellH <= 0) return -1;
  const int col = Point.x / cellW, row = y / cellH;
  // The strip to the right of the last column would otherwise map to the first cards of the next
  // row.
  if (col >= Flow_->Columns()) return -1;
  const int position = row * Flow_->Columns() + col;
  // The cell includes its spacing, so the card's own rectangle decides. It is compared with the
  // unscrolled point because TileRect already subtracts the scroll.
  return TileRect(position).Contains(Point) ? position : -1;
}

// Works out anew which snapshots are shown and everything that depends on their positions:
// selection, layout and hover. It must run after each change of the list or the filter, since
// VisibleIndexes_ holds indexes into Snapshots_.
void TTilesViewHelper::Rebuild() {
  VisibleIndexes_.clear();
  if (Snapshots_) {
    VisibleIndexes_.reserve(Snapshots_->size());
    // Both sides are upper-cased to ignore case. An empty filter lets each host through.
    const std::string needle = FilterText_.empty() ? std::string() : UnicodeUpperCase(FilterText_);
    for (size_t i = 0; i < Snapshots_->size(); ++i) {
      const THostSnapshot& s = (*Snapshots_)[i];
      if (needle.empty() || UnicodeUpperCase(s.DisplayText()).find(needle) != std::string::npos ||
          UnicodeUpperCase(s.Address).find(needle) != std::string::npos)
        VisibleIndexes_.push_back(i);
    }
  }
  // Positions shift when the list or filter changes, so the selection is found again by host ID
  // rather than kept by position.
  SelectedIndex_ = -1;
  if (HasSelection_) {
    for (size_t p = 0; p < VisibleIndexes_.size(); ++p)
      if ((*Snapshots_)[VisibleIndexes_[p]].ID == SelectedHostID_) {
        SelectedIndex_ = static_cast<int>(p);
        break;
      }
    // A host that is no longer shown cannot stay selected: commands would act on a host the user cannot see.
    if (SelectedIndex_ < 0) HasSelection_ = false;
  }
  const bool any = !VisibleIndexes_.empty();
  Flow_->Show(any);
  EmptyPanel_->Show(!any);
  Page_->Layout();
  // Called directly because a changed card count need not change the window's size, and then no
  // size event would arrive. It follows the page layout so that it sees the final width.
  Flow_->UpdateLayout();
  // The old position may now be a different card, and a still pointer sends no motion event, so
  // the hover is taken from the pointer's current place.
  HoverIndex_ = -1;
  if (Flow_->IsShownOnScreen()) {
    const wxPoint mouse = Flow_->ScreenToClient(wxGetMousePosition());
    if (wxRect(Flow_->GetClientSize()).Contains(mouse)) HoverIndex_ = TileAt(mouse);
  }
  Flow_->Refresh(false);
}

// Takes over the list and destroys the previous one, so pointers from SelectedSnapshot end here. A
// null list shows no cards.
void TTilesViewHelper::Update(std::unique_ptr<THostSnapshotList> NewList) {
  Snapshots_ = std::move(NewList);
  Rebuild();
}

void TTilesViewHelper::SetFilterText(const std::string& Text) {
  FilterText_ = std::string(Trim(Text));
  Rebuild();
}

void TTilesViewHelper::SetEmptyMessage(const std::string& Text) {
  const wxString text = wxString::FromUTF8(Text);
  // An unchanged message costs no relayout.
  if (EmptyLabel_->GetLabel() == text) return;
  EmptyLabel_->SetLabel(text);
  EmptyPanel_->Layout();
}

void TTilesViewHelper::SetTileSize(int Value) {
  // Values out of range are ignored, keeping TileSize_ a valid index into kLayouts. The selection
  // survives because a size change does not alter the positions.
  if (Value < 0 || Value > 2 || Value == TileSize_) return;
  TileSize_ = Value;
  Flow_->UpdateLayout();
}

void TTilesViewHelper::ApplyColorScheme() {
  std::unique_ptr<TGraphColorScheme> scheme = CurrentColorScheme();
  // The renderer gets the new scheme before the assignment below destroys the old one. Moving the
  // pointer does not move the scheme object.
  Sparkline_->SetScheme(*scheme);
  Scheme_ = std::move(scheme);
  FontName_ = GraphFontName();
  FontScale_ = GraphFontScale();
  Sparkline_->SetLineWidth(static_cast<float>(1.5 * FontScale_));
  // A new font scale changes the card size, so the columns and scroll range are computed again;
  // this also repaints.
  Flow_->UpdateLayout();
}

// The pointer leads into the current list and is valid until the next Update. It is null without a
// selection.
const THostSnapshot* TTilesViewHelper::SelectedSnapshot() const {
  if (SelectedIndex_ < 0 || SelectedIndex_ >= static_cast<int>(VisibleIndexes_.size())) return nullptr;
  return &(*Snapshots_)[VisibleIndexes_[static_cast<size_t>(SelectedIndex_)]];
}

std::vector<int32_t> TTilesViewHelper::SelectedIDs() const {
  if (const THostSnapshot* s = SelectedSnapshot()) return {s->ID};
  return {};
}

// A position outside the shown cards clears the selection. The host's ID is stored beside the
// position so that Rebuild can find the host again.
void TTilesViewHelper::SelectPosition(int Position) {
  const int old = SelectedIndex_;
  const THostSnapshot* s = Position >= 0 && Position < static_cast<int>(VisibleIndexes_.size()) &&
                                   VisibleIndexes_[static_cast<size_t>(Position)] < Snapshots_->size()
                               ? &(*Snapshots_)[VisibleIndexes_[static_cast<size_t>(Position)]]
                               : nullptr;
  SelectedIndex_ = s ? Position : -1;
  HasSelection_ = s != nullptr;
  SelectedHostID_ = s ? s->ID : 0;
  // Repaints the old and the new card and leaves the others alone; -1 stands for no card.
  for (int p : {old, SelectedIndex_})
    if (p >= 0) Flow_->RefreshRect(TileRect(p), false);
}

void TTilesViewHelper::SetHover(int Position) {
  // Motion events come in quick succession, mostly over the same card, and this keeps them from
  // repainting it each time.
  if (Position == HoverIndex_) return;
  const int old = HoverIndex_;
  HoverIndex_ = Position;
  for (int p : {old, Position})
    if (p >= 0) Flow_->RefreshRect(TileRect(p), false);
}

void TTilesViewHelper::Click(int Position) {
  SelectPosition(Position);
  // Runs after the selection is stored, so the handler can already read it through
  // SelectedSnapshot or SelectedIDs.
  if (OnSelectionChange) OnSelectionChange();
}

void TTilesViewHelper::RightClick(int Position, const wxPoint& Point) {
  // The menu's commands act on the selection: a card not selected yet becomes the selection first.
  if (Position != SelectedIndex_) Click(Position);
  if (HostPopupMenu_) Flow_->PopupMenu(HostPopupMenu_, Point);
}

TLumoraImageHandle TTilesViewHelper::PauseGlyph() {
  // The flag is set before loading, so a load that yields nothing is not repeated on each paint;
  // PaintTile then draws the status dot instead.
  if (!PauseGlyphTried_) {
    PauseGlyphTried_ = true;
    PauseGlyph_ = LoadSvgResource("MEDIA_PAUSE", TileBitmap_->Canvas());
  }
  return PauseGlyph_;
}

void TTilesViewHelper::PaintCards(TLumoraDrawingCanvas& Canvas, float Scale, const wxSize& Client) {
  const int count = static_cast<int>(VisibleIndexes_.size());
  const wxSize tile = TileOuterSize();
  const int cellH = tile.y + 2 * kSpacing;
  if (count == 0 || cellH <= 0 || Scale <= 0) return;
  const int columns = Flow_->Columns();
  // Skips the rows scrolled out above. With a scroll of 154, cells 118 high and a client height of
  // 200, rows 1 to 3 are visited, including those cut by an edge.
  const int firstRow = Flow_->ScrollY() / cellH;
  const int lastRow = (Flow_->ScrollY() + Client.y) / cellH;
  // Converts pixels to canvas units and rounds up so that no part of the card is cut. The small
  // deduction stops float noise from adding a unit: 338 / 1.5 gives 226, but 270 / 1.5 stays 180.
  const float w = std::ceil(static_cast<float>(tile.x) / Scale - 0.01f);
  const float h = std::ceil(static_cast<float>(tile.y) / Scale - 0.01f);
  for (int row = firstRow; row <= lastRow; ++row)
    for (int col = 0; col < columns; ++col) {
      const int position = row * columns + col;
      // Positions rise through both loops, so nothing is left to draw after the first one past the
      // end.
      if (position >= count) return;
      const wxRect r = TileRect(position);
      Canvas.SaveState();
      // Undoes the translation and clip at the end of each pass, even after an exception;
      // otherwise the offsets would add up from card to card.
      struct TRestore {
        TLumoraDrawingCanvas& C;
        ~TRestore() { C.RestoreState(); }
      } restore{Canvas};
      // Moves the origin to the card's corner, so PaintTile can draw each card from 0, 0.
      Canvas.Canvas()->ConcatTransform(1, 0, 0, 1, static_cast<float>(r.x) / Scale,
                                       static_cast<float>(r.y) / Scale);
      Canvas.ClipRect(0, 0, w, h);
      PaintTile(Canvas, position, w, h);
    }
}

void TTilesViewHelper::PaintTile(TLumoraDrawingCanvas& Canvas, int Position, float W, float H) {
  if (Position < 0 || Position >= static_cast<int>(VisibleIndexes_.size()) || !Snapshots_) return;
  const size_t index = VisibleIndexes_[static_cast<size_t>(Position)];
  if (index >= Snapshots_->size()) return;
  const THostSnapshot& s = (*Snapshots_)[index];
  const TTileLayout& l = kLayouts[TileSize_];
  const float fs = static_cast<float>(FontScale_);
  auto Sf = [this](double D) { return static_cast<float>(S(D)); };

  // The inset leaves room for the selection ring around the card. A medium card at scale 1 spans 6
  // to 172 across and 6 to 102 down.
  const float left = Sf(6), top = Sf(6), right = W - Sf(8), bottom = H - Sf(8);
  const float cardW = right - left, cardH = bottom - top;

  // Card colours.
  const TLumoraWebColor base = WebColorFromTColor(Scheme_->BackColor, 255);
  TLumoraWebColor fill = base, border;
  float borderWidth = 1.5f * fs;
  switch (s.Status) {
    case hsOnline:
      border = WebColorFromTColor(StatusColor(hsOnline), 120);
      break;
    case hsDegraded:
      fill = TLumoraWebColor::Mix(base, WebColorFromTColor(StatusColor(hsDegraded), 255), 40.0 / 255.0);
      border = WebColorFromTColor(StatusColor(hsDegraded), 255);
      borderWidth = 2.0f * fs;
      break;
    case hsOffline:
      fill = TLumoraWebColor::Mix(base, WebColorFromTColor(StatusColor(hsOffline), 255), 50.0 / 255.0);
      border = WebColorFromTColor(StatusColor(hsOffline), 255);
      borderWidth = 4.0f * fs;
      break;
    default:
      border = WebColorFromTColor(Scheme_->GridColor, 100);
      break;
  }
  // Applied after the status has chosen the fill, so hovering also lightens tinted cards.
  if (Position == HoverIndex_)
    fill = TLumoraWebColor::Create(Lighter(fill.R), Lighter(fill.G), Lighter(fill.B));
  fill.A = 255;

  // Frame.
  Canvas.Brush().Color = fill;
  Canvas.Brush().Clear = false;
  Canvas.Pen().Color = border;
  Canvas.Pen().Width = borderWidth;
  Canvas.Pen().Style = 0;
  Canvas.RoundRect(left + 0.5f, top + 0.5f, cardW, cardH, static_cast<float>(l.Radius) * fs);
  if (Position == SelectedIndex_) {
    // Drawn in the margin outside the frame, with a larger radius to follow its corners: at scale
    // 1 a medium card's ring starts at 1.5 and is 177 wide.
    Canvas.SetStrokeColor(WebColorFromTColor(clHighlight, 255), 3.0f * fs);
    Canvas.RoundRect(Sf(1) + 0.5f, Sf(1) + 0.5f, W - Sf(1) - Sf(2), H - Sf(1) - Sf(2),
                     static_cast<float>(l.Radius + 2) * fs);
  }

  // Header: dot or pause glyph, name, tag squares.
  const float dotX = left + Sf(l.Pad), dotY = top + Sf(l.Pad), dot = Sf(l.Dot);
  TLumoraImageHandle glyph = s.Paused ? PauseGlyph() : nullptr;
  if (glyph)
    Canvas.DrawImage(glyph, dotX, dotY, dot, dot);
  else
    DrawStatusDot(Canvas, s.Status, dotX, dotY, dot);
  const TLumoraWebColor text = WebColorFromTColor(Scheme_->TextColor, 255);
  const float nameX = dotX + dot + Sf(l.Gap);
  // The name may use the full width up to the padding. Tag squares do not reduce it; they give way
  // to the name below.
  const float room = right - Sf(l.Pad) - nameX;
  Canvas.SetFont(FontName_, Sf(l.NameFont), text, /*Bold=*/true);
  const std::string& fullName = s.DisplayText();
  const float fullWidth = Canvas.TextWidth(fullName);
  // Comparing rounded widths avoids an ellipsis for a fraction of a unit: 100.3 still fits in 100.
  const std::string name = std::lround(fullWidth) > std::lround(room)
                               ? Canvas.EllipsizeText(fullName, std::max(0.0f, room))
                               : fullName;
  if (room > 0) Canvas.TextRect(nameX, dotY, room, dot, name, 0, 5);
  if (!s.TagColors.empty()) {
    const float square = Sf(l.TagSquare), gap = Sf(3);
    const float n = static_cast<float>(s.TagColors.size());
    // The squares are aligned to the right. Three on a medium card at scale 1 take 3 * 8 + 2 * 3 =
    // 30 units and start at 164 - 30 = 134.
    const float firstX = right - Sf(l.Pad) - (n * square + (n - 1) * gap);
    const float y = dotY + static_cast<float>((S(l.Dot) - S(l.TagSquare)) / 2);
    // All squares or none: they are drawn when the unshortened name ends at least 6 scaled units
    // before the first. In the example above, with the name starting at 30, it may be up to 98
    // wide.
    if (firstX >= nameX + fullWidth + Sf(6)) {
      for (size_t i = 0; i < s.TagColors.size(); ++i) {
        Canvas.SetFillColor(WebColorFromTColor(s.TagColors[i], 255));
        Canvas.RoundRect(firstX + static_cast<float>(i) * (square + gap), y, square, square, Sf(2));
      }
    }
  }

  // Content by size.
  auto centred = [&](float Y, float Height, float Size, const std::string& Text) {
    Canvas.SetFont(FontName_, Size, text, false);
    Canvas.TextRect(left, Y, cardW, Height, Text, 2, 5);
  };
  auto sparkline = [&](float Top, float Bottom) {
    // A line needs at least two samples.
    if (s.History.Count() <= 1) return;
    const TLumoraRect r{static_cast<int32_t>(left + Sf(l.Pad)), static_cast<int32_t>(Top),
                        static_cast<int32_t>(right - Sf(l.Pad)), static_cast<int32_t>(Bottom)};
    // One sample per pixel: only the newest that fit are copied out of the shared history.
    const int32_t n = std::min(r.Right - r.Left + 2, s.History.Count());
    std::vector<int32_t> latencies;
    // Copies from the end of the history: a medium card at scale 1 has a 150-unit line, so n is at
    // most 152, and of 500 samples those from index 348 on are taken.
    s.History.Copy(s.History.Count() - n, n, &latencies, nullptr);
    Sparkline_->DrawHistory(Canvas, r, latencies);
  };
  TLanguage& lang = GetLanguage();
  switch (TileSize_) {
    case 0:
      centred(top + Sf(30), Sf(24), Sf(18), FormatLatency(s.LastLatency));
      break;
    case 1:
      centred(top + Sf(28), Sf(22), Sf(18), FormatLatency(s.LastLatency));
      sparkline(top + Sf(55), top + Sf(70));
      centred(bottom - Sf(22), Sf(16), Sf(11), Format(lang.Translate("%s loss"), {FormatLoss(s.PacketLoss)}));
      break;
    default: {
      // The address gets its own line when the host has a display name that differs from it.
      if (!s.DisplayName.empty() && s.DisplayName != s.Address) {
        Canvas.SetFont(FontName_, Sf(11), TLumoraWebColor::WithAlpha(text, 180), false);
        Canvas.TextOut(left + Sf(l.Pad), top + Sf(30), s.Address);
      }
      centred(top + Sf(45), Sf(27), Sf(22), FormatLatency(s.LastLatency));
      sparkline(top + Sf(78), top + Sf(95));
      // Jitter below 1 is left out and the loss stands alone.
      const std::string details = s.Jitter < 1
                                      ? Format(lang.Translate("Loss: %s"), {FormatLoss(s.PacketLoss)})
                                      : Format(lang.Translate("Loss: %s    Jitter: %s"),
                                               {FormatLoss(s.PacketLoss), FormatLatency(s.Jitter)});
      centred(top + Sf(98), Sf(14), Sf(11), details);
      if (s.Status != hsUnknown) {
        const int32_t bar = S(10), gap = S(3);
        // Centres five bars and four gaps, 62 units at scale 1, between the card's edges: (6 + 232
        // - 62) / 2 = 88.
        const int32_t x =
            (static_cast<int32_t>(left) + static_cast<int32_t>(right) - (5 * bar + 4 * gap)) / 2;
        DrawSignalBars(Canvas, static_cast<float>(x), bottom - Sf(20), static_cast<float>(bar),
                       static_cast<float>(bar), static_cast<float>(gap), QualityBars(s.Quality));
      }
      break;
    }
  }
}
