// The string tree: texts of cells from the application, painted, measured, searched and filtered.
#include "treeview/string_tree.h"

#include "base/strings.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

// Asks the application for each text at the moment it is needed and carries it through painting,
// measuring, searching, spanning and filtering. Painting sets font and colours, lets OnPaintText
// change them, then measures and draws; the measuring methods repeat the font and OnPaintText
// steps so that their widths fit the painted text. The normal text goes before the static text,
// which is placed by the width left in PaintInfo.NodeWidth. Main column widths are cached in the
// node block until the node or the main column changes. The selection methods keep a multiset of
// first-column texts, by which AddChild selects matching new nodes.
std::string UnicodeUpperCase(const std::string& S) {
  // g_utf8_strup needs valid UTF-8. Because the length is passed, a text with an embedded NUL byte
  // also fails the check and comes back unchanged.
  if (!g_utf8_validate(S.data(), static_cast<gssize>(S.size()), nullptr)) return S;
  // GLib allocates the result, so it is copied into a std::string before g_free releases it.
  gchar* u = g_utf8_strup(S.data(), static_cast<gssize>(S.size()));
  std::string r(u);
  g_free(u);
  return r;
}

TArborixCustomStringTree::TArborixCustomStringTree(bool OwnedByForm) {
  // StringTreeOptions() casts TreeOptions() without a check, so the options object must be of this
  // type from construction on.
  ReplaceOptions(std::make_unique<TCustomStringTreeOptions>(this));
  InternalDataOffset_ = AllocateInternalDataArea(sizeof(int32_t));
  if (!OwnedByForm) DefaultText = "Node";
}

TArborixCustomStringTree::~TArborixCustomStringTree() = default;

// Points into the node's own memory block, so the pointer is good only as long as the node is.
// Null and the root node give null; callers that dereference the result directly must rule both
// out first.
int32_t* TArborixCustomStringTree::CachedWidth(PArborixNode Node) {
  if (!Node || Node == RootNode()) return nullptr;
  return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(Node) + InternalDataOffset_);
}

void TArborixCustomStringTree::ResetCachedWidths() {
  for (PArborixNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) *CachedWidth(n) = 0;
}

// The cached widths belong to the text of the former main column, so none of them holds for the
// new one.
void TArborixCustomStringTree::MainColumnChanged() { ResetCachedWidths(); }

// The handler receives a string already holding DefaultText, so a cell it leaves alone shows that
// default. Null and the root node return the default without asking the handler. An uninitialised
// node is initialised first, so reading a text can change the node's state.
std::string TArborixCustomStringTree::GetText(PArborixNode Node, TColumnIndex Column) {
  std::string text = DefaultText;
  if (!Node || Node == RootNode()) return text;
  if (!Node->Has(vsInitialized)) InitNode(Node);
  DoGetText(Node, Column, ttNormal, text);
  return text;
}

// Starts from an empty string instead of DefaultText, so a cell has no static text unless the
// handler supplies one. A handler that ignores TextType fills this text as well as the normal one.
std::string TArborixCustomStringTree::GetStaticText(PArborixNode Node, TColumnIndex Column) {
  std::string text;
  if (!Node || Node == RootNode()) return text;
  if (!Node->Has(vsInitialized)) InitNode(Node);
  DoGetText(Node, Column, ttStatic, text);
  return text;
}

void TArborixCustomStringTree::DoGetText(PArborixNode Node, TColumnIndex Column, TArborixTextType TextType,
                                         std::string& Text) {
  if (OnGetText) OnGetText(this, Node, Column, TextType, Text);
}

void TArborixCustomStringTree::DoNewText(PArborixNode Node, TColumnIndex Column, const std::string& Text) {
  if (OnNewText) OnNewText(this, Node, Column, Text);
  // Inside an update block the scroll bars are left alone, so a batch of edits does not recompute
  // them for each text.
  if (UpdateCount() == 0) UpdateScrollBars(true);
}

void TArborixCustomStringTree::DoPaintText(PArborixNode Node, TLumoraDrawingCanvas& Canvas,
                                           TColumnIndex Column, TArborixTextType TextType) {
  if (OnPaintText) OnPaintText(this, Canvas, Node, Column, TextType);
}

// Sends the control's font through the drawing canvas so that OnPaintText can alter it, then reads
// the outcome back. The canvas keeps the altered font afterwards.
TArborixFont TArborixCustomStringTree::CellTextFont(PArborixNode Node, TColumnIndex Column) {
  TLumoraDrawingCanvas& c = DrawingCanvas();
  FontToLumora(c, Font());
  DoPaintText(Node, c, Column, ttNormal);
  TArborixFont font = Font();
  LumoraToFont(font, c);
  return font;
}

std::string TArborixCustomStringTree::DoShortenString(TLumoraDrawingCanvas& Canvas, PArborixNode Node,
                                                      TColumnIndex Column, const std::string& S,
                                                      int32_t Width) {
  std::string result;
  bool done = false;
  if (OnShortenString) OnShortenString(this, Canvas, Node, Column, S, Width, result, done);
  // A handler must set done for its result to count; otherwise whatever it wrote is replaced by
  // the canvas's ellipsized text.
  if (!done) result = Canvas.EllipsizeText(S, static_cast<float>(Width));
  return result;
}

void TArborixCustomStringTree::DoTextDrawing(TArborixCellPaintInfo& PaintInfo, const std::string& Text,
                                             const TRect& CellRect, const TLumoraTextStyle& Style) {
  // The handler runs even for an empty rectangle and can clear this flag to take over the drawing
  // entirely.
  bool defaultDraw = true;
  if (OnDrawText)
    OnDrawText(this, *PaintInfo.Canvas, PaintInfo.Node, PaintInfo.Column, Text, CellRect, defaultDraw);
  if (!defaultDraw || IsRectEmpty(CellRect)) return;
  // Cell texts are drawn as plain text: nothing in them is markup.
  TLumoraTextBlockMetrics m;
  PaintInfo.Canvas->DrawTextBlock(static_cast<float>(CellRect.Left), static_cast<float>(CellRect.Top),
                                  static_cast<float>(CellRect.Width()), static_cast<float>(CellRect.Height()),
                                  Text, Style, m);
}

void TArborixCustomStringTree::DoTextMeasuring(TLumoraDrawingCanvas& Canvas, PArborixNode Node,
                                               TColumnIndex Column, const std::string& Text, int32_t& Width,
                                               int32_t& Height) {
  TLumoraTextStyle style = BuildTextStyle(Alignment(), UseRightToLeftReading(), Node->Has(vsMultiline));
  style.Ellipsis = false;
  TLumoraTextBlockMetrics m;
  // The huge limits keep the text from being wrapped or cut, so this yields its natural size.
  // Sizes are rounded to whole pixels before the measuring handlers see them, and a handler may
  // replace either value.
  Canvas.MeasureTextBlock(Text, 1e7f, 1e7f, style, m);
  Width = static_cast<int32_t>(std::nearbyint(m.Width));
  Height = static_cast<int32_t>(std::nearbyint(m.Height));
  if (OnMeasureTextWidth) OnMeasureTextWidth(this, Canvas, Node, Column, Text, Width);
  if (OnMeasureTextHeight) OnMeasureTextHeight(this, Canvas, Node, Column, Text, Height);
}

// Later choices override earlier ones: the control's or disabled colour first, then the hot
// colour, then the selection text colour. Static text skips hot tracking and takes the selection
// colour only with full row selection.
void TArborixCustomStringTree::SetTextColours(TArborixCellPaintInfo& PaintInfo, bool Static) {
  TLumoraDrawingCanvas& c = *PaintInfo.Canvas;
  PArborixNode node = PaintInfo.Node;
  FontToLumora(c, Font());
  TColor colour = IsEnabled() ? Font().Color : Colors().DisabledColor();
  const TArborixPaintOptions paint = TreeOptions().PaintOptions();
  const bool fullRow = TreeOptions().SelectionOptions().Contains(toFullRowSelect);
  const bool focused = IsFocused() || paint.Contains(toPopupMode);
  if (!Static) {
    if (paint.Contains(toHotTrack) && node == HotNode()) {
      c.Font().Style |= dfsUnderline;
      colour = Colors().HotColor();
    }
    if (PaintInfo.PaintOptions.Contains(cpoSelection) && (PaintInfo.Column == FocusedColumn() || fullRow)) {
      // The drop target is decided apart from focus: it gets the selection colour when the drop is
      // on the node or the node is selected, even if the tree is not focused.
      if (node == DropTargetNode()) {
        if (LastDropMode() == dmOnNode || node->Has(vsSelected)) colour = Colors().SelectionTextColor();
      } else if (node->Has(vsSelected) && focused) {
        colour = Colors().SelectionTextColor();
      }
    }
  } else if (PaintInfo.PaintOptions.Contains(cpoSelection) && node->Has(vsSelected) && fullRow && focused) {
    colour = Colors().SelectionTextColor();
  }
  if (colour == clDefault) colour = clWindowText;
  c.Font().Color = ColorToWebColor(colour, 255);
}

void TArborixCustomStringTree::PaintCellContent(TArborixCellPaintInfo& PaintInfo) {
  const std::string text = GetText(PaintInfo.Node, PaintInfo.Column);
  if (!text.empty()) PaintNormalText(PaintInfo, text);
  // These conditions must stay in step with StaticTextWidth, which reports 0 for the cases not
  // painted here.
  if (Alignment() != taCenter && !PaintInfo.Node->Has(vsMultiline) &&
      StringTreeOptions().StringOptions().Contains(toShowStaticText)) {
    const std::string s = GetStaticText(PaintInfo.Node, PaintInfo.Column);
    if (!s.empty()) PaintStaticText(PaintInfo, s);
  }
}

void TArborixCustomStringTree::PaintNormalText(TArborixCellPaintInfo& PaintInfo, std::string Text) {
  TLumoraDrawingCanvas& c = *PaintInfo.Canvas;
  PArborixNode node = PaintInfo.Node;
  SetTextColours(PaintInfo, false);
  // Comes after SetTextColours so that the application can override font and colour. The disabled
  // colour is set afterwards and therefore wins over the handler's colour.
  DoPaintText(node, c, PaintInfo.Column, ttNormal);
  if (node->Has(vsDisabled) || !IsEnabled()) c.Font().Color = ColorToWebColor(Colors().DisabledColor(), 255);
  int32_t w, h;
  DoTextMeasuring(c, node, PaintInfo.Column, Text, w, h);
  // Includes both margins: a text 100 wide with a margin of 4 gives 108. PaintStaticText relies on
  // this value.
  PaintInfo.NodeWidth = w + 2 * TextMargin();
  TRect r = PaintInfo.ContentRect;
  r.Left += TextMargin();
  r.Right -= TextMargin();
  const bool multi = node->Has(vsMultiline);
  TLumoraTextStyle style = BuildTextStyle(PaintInfo.Alignment, PaintInfo.BidiMode != bdLeftToRight, multi);
  // Taking the margins off again compares the bare text with the space inside them. With a margin
  // of 4 and a content width of 90, the space is 82, so a text 100 wide is shortened. Multi-line
  // nodes and cells without a column are never shortened here.
  if (!multi && PaintInfo.Column >= 0 && PaintInfo.NodeWidth - 2 * TextMargin() > r.Width()) {
    Text = DoShortenString(c, node, PaintInfo.Column, Text, r.Width());
    // The text has been fitted already, so the canvas must not add an ellipsis of its own.
    style.Ellipsis = false;
    if (PaintInfo.Alignment != taRightJustify) style.HorzAlign = 0;
  }
  DoTextDrawing(PaintInfo, Text, r, style);
}

void TArborixCustomStringTree::PaintStaticText(TArborixCellPaintInfo& PaintInfo, const std::string& Text) {
  TLumoraDrawingCanvas& c = *PaintInfo.Canvas;
  SetTextColours(PaintInfo, true);
  DoPaintText(PaintInfo.Node, c, PaintInfo.Column, ttStatic);
  if (PaintInfo.Node->Has(vsDisabled) || !IsEnabled())
    c.Font().Color = ColorToWebColor(Colors().DisabledColor(), 255);
  TRect r = PaintInfo.ContentRect;
  // Static text starts beyond the normal text, or ends before it when right-justified. With
  // content from 0 to 200, a margin of 4 and a NodeWidth of 108, it gets 112 to 200, or 0 to 88
  // when right-justified.
  if (PaintInfo.Alignment == taRightJustify)
    r.Right -= TextMargin() + PaintInfo.NodeWidth;
  else
    r.Left += TextMargin() + PaintInfo.NodeWidth;
  if (IsRectEmpty(r)) return;
  TLumoraTextStyle style = BuildTextStyle(PaintInfo.Alignment, PaintInfo.BidiMode != bdLeftToRight, false);
  TLumoraTextBlockMetrics m;
  c.DrawTextBlock(static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Width()),
                  static_cast<float>(r.Height()), Text, style, m);
}

int32_t TArborixCustomStringTree::NormalTextWidth(PArborixNode Node, TColumnIndex Column,
                                                  TLumoraDrawingCanvas& Canvas, const std::string& Text) {
  // An empty text still takes its two margins, and neither the canvas font nor the paint handler
  // is touched.
  if (Text.empty()) return 2 * TextMargin();
  FontToLumora(Canvas, Font());
  DoPaintText(Node, Canvas, Column, ttNormal);
  int32_t w, h;
  DoTextMeasuring(Canvas, Node, Column, Text, w, h);
  return 2 * TextMargin() + w;
}

int32_t TArborixCustomStringTree::StaticTextWidth(PArborixNode Node, TColumnIndex Column,
                                                  TLumoraDrawingCanvas& Canvas, const std::string& Text) {
  if (Text.empty() || Alignment() == taCenter || Node->Has(vsMultiline) ||
      !StringTreeOptions().StringOptions().Contains(toShowStaticText))
    return 0;
  FontToLumora(Canvas, Font());
  DoPaintText(Node, Canvas, Column, ttStatic);
  // Rounded up so that a fractional width is not cut off; only one margin is added, unlike the two
  // of a normal text.
  return static_cast<int32_t>(std::ceil(Canvas.TextWidth(Text))) + TextMargin();
}

int32_t TArborixCustomStringTree::MeasureCellWidth(PArborixNode Node, TColumnIndex Column,
                                                   TLumoraDrawingCanvas* Canvas) {
  if (!Node || Node == RootNode()) return 0;
  TArborixColumns& cols = Header().Columns();
  // A multi-line text wraps within its column, so the column's width is the answer and nothing is
  // measured.
  if (Node->Has(vsMultiline) && cols.IsValidColumn(Column)) return cols[Column]->Width();
  if (!Canvas) Canvas = &DrawingCanvas();
  // A negative column counts as the main one when the tree shows no columns, so such trees use the
  // cache too.
  const bool main = Column == Header().MainColumn() || (Column < 0 && !Header().UseColumns());
  if (main) {
    int32_t* cached = CachedWidth(Node);
    // A hit skips the text handler and ignores the given canvas, so a text that changes outside
    // the tree needs InvalidateNode or ResetCachedWidths. A measured width of 0, possible with an
    // empty text and no margin, is measured again each time.
    if (*cached != 0) return *cached;
    *cached = NormalTextWidth(Node, Column, *Canvas, GetText(Node, Column));
    return *cached;
  }
  return NormalTextWidth(Node, Column, *Canvas, GetText(Node, Column));
}

int32_t TArborixCustomStringTree::MeasureStaticTextWidth(PArborixNode Node, TColumnIndex Column,
                                                         TLumoraDrawingCanvas* Canvas) {
  if (!Canvas) Canvas = &DrawingCanvas();
  // For null or the root the static text is empty, and StaticTextWidth returns 0 on that before it
  // looks at the node.
  return StaticTextWidth(Node, Column, *Canvas, GetStaticText(Node, Column));
}

// Wraps the text to the space the cell really offers and returns the resulting height. A given S
// replaces the cell's text, so a text not yet stored can be measured.
int32_t TArborixCustomStringTree::ComputeNodeHeight(TLumoraDrawingCanvas* Canvas, PArborixNode Node,
                                                    TColumnIndex Column, const std::string* S) {
  if (!Canvas) Canvas = &DrawingCanvas();
  const std::string text = S ? *S : GetText(Node, Column);
  FontToLumora(*Canvas, Font());
  DoPaintText(Node, *Canvas, Column, ttNormal);
  TAlignment align = Alignment();
  bool rtl = UseRightToLeftReading();
  TArborixColumns& cols = Header().Columns();
  int32_t width;
  if (!cols.IsValidColumn(Column)) {
    width = ClientWidth();
  } else {
    TArborixColumn* c = cols[Column];
    align = c->Alignment();
    rtl = c->BiDiMode() != bdLeftToRight;
    if (rtl)
      align = align == taLeftJustify ? taRightJustify : align == taRightJustify ? taLeftJustify : taCenter;
    // The wrap width is what margins and indentation leave. For a main column 200 wide with both
    // margins 4, two levels and an indent of 18, left is 44 and right is 196, giving 152.
    int32_t left = TextMargin() + Margin(), right = c->Width() - TextMargin();
    if (Column == Header().MainColumn()) {
      std::vector<TArborixLineType> lines;
      ComputeLineImages(Node, lines);
      const int32_t levels =
          TreeOptions().PaintOptions().Contains(toFixedIndent) ? 1 : static_cast<int32_t>(lines.size());
      left += levels * static_cast<int32_t>(Indent());
    }
    TArborixCellPaintInfo info;
    info.Node = Node;
    info.Column = Column;
    info.CellRect = TRect{0, 0, c->Width(), 0};
    SpanCellRect(info);
    // Adds the width gained by spanning empty neighbours: one empty column of 80 makes the cell
    // 280 wide, so right grows by 80.
    right += info.CellRect.Width() - c->Width();
    width = right - left;
  }
  TLumoraTextStyle style = BuildTextStyle(align, rtl, true);
  style.Ellipsis = false;
  TLumoraTextBlockMetrics m;
  // At least 1, since margins and indentation can exceed a narrow column and make the width zero
  // or negative.
  Canvas->MeasureTextBlock(text, static_cast<float>(std::max(1, width)), 1e7f, style, m);
  int32_t result = static_cast<int32_t>(std::nearbyint(m.Height));
  // Leaves one pixel for the horizontal grid line.
  if (TreeOptions().PaintOptions().Contains(toShowHorzGridLines)) ++result;
  return result;
}

// Widens the cell over following visible columns while they are empty and left-to-right, and
// returns the first column not absorbed. If the columns run out, that is the invalid index which
// ended the loop.
TColumnIndex TArborixCustomStringTree::SpanCellRect(TArborixCellPaintInfo& PaintInfo) {
  TArborixColumns& cols = Header().Columns();
  if (!TreeOptions().AutoOptions().Contains(toAutoSpanColumns) || !Header().UseColumns() ||
      PaintInfo.BidiMode != bdLeftToRight)
    return TArborixBaseTree::SpanCellRect(PaintInfo);
  TColumnIndex next = cols.GetNextVisibleColumn(PaintInfo.Column);
  while (next > InvalidColumn && cols[next]->BiDiMode() == bdLeftToRight &&
         DoGetCellIsEmpty(PaintInfo.Node, next)) {
    PaintInfo.CellRect.Right += cols[next]->Width();
    next = cols.GetNextVisibleColumn(next);
  }
  return next;
}

bool TArborixCustomStringTree::DoGetCellIsEmpty(PArborixNode Node, TColumnIndex Column) {
  if (!GetText(Node, Column).empty()) return false;
  // The base class is asked only about cells without text; any text settles that the cell is not
  // empty.
  return TArborixBaseTree::DoGetCellIsEmpty(Node, Column);
}

int32_t TArborixCustomStringTree::DoIncrementalSearch(PArborixNode Node, const std::string& Text) {
  if (OnIncrementalSearch) return TArborixBaseTree::DoIncrementalSearch(Node, Text);
  const std::string s = GetText(Node, FocusedColumn());
  // Returns 0 when the focused column's text begins with the typed text, else 1. The comparison is
  // by bytes and case-sensitive, so "ap" does not find "Apple"; an empty search text matches every
  // node.
  return s.compare(0, Text.size(), Text) == 0 ? 0 : 1;
}

void TArborixCustomStringTree::GetTextInfo(PArborixNode Node, TColumnIndex Column, TArborixFont& AFont,
                                           TRect& R, std::string& Text) {
  TLumoraDrawingCanvas& c = DrawingCanvas();
  FontToLumora(c, AFont);
  DoPaintText(Node, c, Column, ttNormal);
  LumoraToFont(AFont, c);
  Text = GetText(Node, Column);
  R = GetDisplayRect(Node, Column, true, !Node->Has(vsMultiline));
  if (TreeOptions().PaintOptions().Contains(toShowHorzGridLines)) --R.Bottom;
  const int32_t textHeight = static_cast<int32_t>(std::ceil(c.TextHeight()));
  OffsetRect(R, 0, (R.Top + textHeight - R.Bottom) / 2);
}

// The text may have changed, so both the cached width and the measured height are given up before
// the base class invalidates the node.
TRect TArborixCustomStringTree::InvalidateNode(PArborixNode Node) {
  if (Node && Node != RootNode()) {
    *CachedWidth(Node) = 0;
    Node->Exclude(vsHeightMeasured);
  }
  return TArborixBaseTree::InvalidateNode(Node);
}

void TArborixCustomStringTree::ReinitNode(PArborixNode Node, bool Recursive) {
  if (Node && Node != RootNode()) *CachedWidth(Node) = 0;
  TArborixBaseTree::ReinitNode(Node, Recursive);
}

// Calls the handler directly, without DefaultText and without initialising the node. AddChild uses
// it on a node just created, so the handler must cope with nodes that are not initialised yet.
std::string TArborixCustomStringTree::FirstColumnText(PArborixNode Node) {
  std::string text;
  if (OnGetText) OnGetText(this, Node, 0, ttNormal, text);
  return text;
}

void TArborixCustomStringTree::AddToSelection(PArborixNode Node) {
  TArborixBaseTree::AddToSelection(Node);
  // Reads vsSelected after the base call, so a text is recorded only if the node really ended up
  // selected.
  if (TreeOptions().SelectionOptions().Contains(toRestoreSelection) && OnGetText && Node &&
      Node->Has(vsSelected) && !HasState(tsPreviouslySelectedLocked)) {
    // A count of 1 means a new selection has begun, so the texts of the former one are dropped.
    if (SelectedCount() == 1) PreviouslySelected_.clear();
    PreviouslySelected_.insert(FirstColumnText(Node));
  }
  if (Node) UpdateNextNodeToSelect(Node);
}

void TArborixCustomStringTree::RemoveFromSelection(PArborixNode Node) {
  TArborixBaseTree::RemoveFromSelection(Node);
  if (TreeOptions().SelectionOptions().Contains(toRestoreSelection) && OnGetText && Node &&
      !Node->Has(vsSelected)) {
    if (SelectedCount() > 0) {
      // Erasing by iterator removes a single entry. If two selected nodes both read "A",
      // deselecting one leaves an "A" for the other; erasing by value would lose both.
      auto it = PreviouslySelected_.find(FirstColumnText(Node));
      if (it != PreviouslySelected_.end()) PreviouslySelected_.erase(it);
    } else {
      PreviouslySelected_.clear();
    }
  }
}

PArborixNode TArborixCustomStringTree::AddChild(PArborixNode Parent, void* UserData) {
  PArborixNode node = TArborixBaseTree::AddChild(Parent, UserData);
  if (node && TreeOptions().SelectionOptions().Contains(toRestoreSelection) && OnGetText &&
      !PreviouslySelected_.empty() && PreviouslySelected_.count(FirstColumnText(node))) {
    // The flag keeps AddToSelection from recording while a selection is restored. With "A" and "B"
    // remembered, selecting the new "A" brings the count to 1, which would otherwise clear the set
    // and lose "B". Entries stay after a match, so a later node with the same text is selected
    // too.
    DoStateChange({tsPreviouslySelectedLocked});
    SetSelected(node, true);
    DoStateChange({}, {tsPreviouslySelectedLocked});
    if (PArborixNode first = GetFirstSelected()) ScrollIntoView(first, true, false);
  }
  return node;
}

void TArborixCustomStringTree::FilterByText(const std::string& Text) {
  BeginUpdate();
  try {
    if (Text.empty()) {
      for (PArborixNode n = GetFirst(); n; n = GetNext(n))
        if (n->Has(vsFiltered)) SetFiltered(n, false);
    } else {
      const std::string needle = UnicodeUpperCase(Text);
      // A tree without columns still has column 0 tested.
      const int32_t columns = std::max(1, Header().Columns().Count());
      for (PArborixNode n = GetFirst(); n; n = GetNext(n)) {
        bool match = false;
        for (int32_t c = 0; c < columns && !match; ++c) {
          std::string text;
          // Starts from an empty string rather than using GetText, so DefaultText alone never
          // makes a row match.
          DoGetText(n, c, ttNormal, text);
          match = UnicodeUpperCase(text).find(needle) != std::string::npos;
        }
        if (match) {
          // A match also reveals its ancestors, which may have been hidden earlier in this walk.
          // For "app", a parent "Fruit" is filtered first and shown again once its child "Apple"
          // matches. Children of a matching parent still need a match of their own.
          for (PArborixNode run = n; run && run != RootNode(); run = run->Parent)
            if (run->Has(vsFiltered)) SetFiltered(run, false);
        } else if (!n->Has(vsFiltered)) {
          SetFiltered(n, true);
        }
      }
    }
  } catch (...) {
    // Handlers may throw, so the update block is closed here as well before the exception goes on;
    // otherwise the update count would stay raised.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TArborixCustomStringTree::GetNodeHintText(PArborixNode Node, TColumnIndex Column,
                                                      TArborixTooltipLineBreakStyle& LineBreakStyle) {
  std::string text = TArborixBaseTree::GetNodeHintText(Node, Column, LineBreakStyle);
  if (OnGetHint) OnGetHint(this, Node, Column, LineBreakStyle, text);
  return text;
}

std::string TArborixCustomStringTree::GetNodeTooltipText(PArborixNode Node, TColumnIndex Column,
                                                         TArborixTooltipLineBreakStyle& LineBreakStyle) {
  std::string text = TArborixBaseTree::GetNodeTooltipText(Node, Column, LineBreakStyle);
  // With a handler, the base class's text is its starting value and the cell's text is not used;
  // without one, the tooltip shows the cell's full text.
  if (OnGetHint)
    OnGetHint(this, Node, Column, LineBreakStyle, text);
  else
    text = GetText(Node, Column);
  return text;
}

void TArborixStringTree::DoNodeDblClick(const THitInfo& HitInfo) {
  // Double-clicks beside the item or on its check box are dropped here and do not reach the base
  // class.
  if (HitInfo.HitPositions.Contains(hiOnItem) && !HitInfo.HitPositions.Contains(hiOnItemCheckbox))
    TArborixBaseTree::DoNodeDblClick(HitInfo);
}
