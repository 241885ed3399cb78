// The string tree: a grid of texts the application supplies cell by cell (OnGetText), painted as plain text
// (shortened to fit, aligned, in the colours of the cell's state), measured for widths, heights and hit
// tests, searched by typing, spanned over empty neighbours, filtered by text, and able to select rebuilt rows
// again by their first-column text.
//
// The tree never stores texts; the only per-node state is the cached width of the main column's text, kept
// in the node block's internal data area (0 means not measured).
#pragma once

#include "treeview/base_tree.h"

#include <set>
#include <string>

// Upper case by full Unicode case rules ("straße" becomes "STRASSE"), for case-insensitive containment of
// any script; text that is not valid UTF-8 comes back unchanged.
std::string UnicodeUpperCase(const std::string& S);

class TArborixCustomStringTree : public TArborixBaseTree {
 public:
  using TGetTextEvent = std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TColumnIndex Column,
                                           TArborixTextType TextType, std::string& CellText)>;
  using TPaintTextEvent =
      std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas, PArborixNode Node,
                         TColumnIndex Column, TArborixTextType TextType)>;
  using TNewTextEvent = std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TColumnIndex Column,
                                           const std::string& NewText)>;
  using TShortenStringEvent = std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas,
                                                 PArborixNode Node, TColumnIndex Column, const std::string& S,
                                                 int32_t TextSpace, std::string& Result, bool& Done)>;
  using TMeasureTextEvent =
      std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas, PArborixNode Node,
                         TColumnIndex Column, const std::string& CellText, int32_t& Extent)>;
  using TDrawTextEvent = std::function<void(
      TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas, PArborixNode Node, TColumnIndex Column,
      const std::string& CellText, const TRect& CellRect, bool& DefaultDraw)>;
  using TGetHintEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TColumnIndex Column,
                         TArborixTooltipLineBreakStyle& LineBreakStyle, std::string& HintText)>;

  // OwnedByForm: a tree read from a form keeps DefaultText empty; a tree made in code gets "Node".
  explicit TArborixCustomStringTree(bool OwnedByForm = false);
  ~TArborixCustomStringTree() override;

  std::string DefaultText;
  TCustomStringTreeOptions& StringTreeOptions() {
    return static_cast<TCustomStringTreeOptions&>(TreeOptions());
  }

  // The cell's text (initialising the node): DefaultText changed by OnGetText.
  std::string GetText(PArborixNode Node, TColumnIndex Column);
  std::string GetStaticText(PArborixNode Node, TColumnIndex Column);
  // Hides the rows in none of whose cells the text occurs (case-insensitive); an empty text shows all.
  void FilterByText(const std::string& Text);
  // The height a multi-line row needs for its text in a column (for OnMeasureItem handlers).
  virtual int32_t ComputeNodeHeight(TLumoraDrawingCanvas* Canvas, PArborixNode Node, TColumnIndex Column,
                                    const std::string* S = nullptr);
  // Forgets every cached text width.
  void ResetCachedWidths();

  void GetTextInfo(PArborixNode Node, TColumnIndex Column, TArborixFont& AFont, TRect& R,
                   std::string& Text) override;
  int32_t MeasureCellWidth(PArborixNode Node, TColumnIndex Column,
                           TLumoraDrawingCanvas* Canvas = nullptr) override;
  int32_t MeasureStaticTextWidth(PArborixNode Node, TColumnIndex Column,
                                 TLumoraDrawingCanvas* Canvas = nullptr) override;
  bool DoGetCellIsEmpty(PArborixNode Node, TColumnIndex Column) override;
  void AddToSelection(PArborixNode Node) override;
  using TArborixBaseTree::AddToSelection;
  void RemoveFromSelection(PArborixNode Node) override;
  PArborixNode AddChild(PArborixNode Parent, void* UserData = nullptr) override;
  TRect InvalidateNode(PArborixNode Node) override;
  void ReinitNode(PArborixNode Node, bool Recursive) override;
  void MainColumnChanged() override;
  std::string GetNodeHintText(PArborixNode Node, TColumnIndex Column,
                              TArborixTooltipLineBreakStyle& LineBreakStyle) override;
  std::string GetNodeTooltipText(PArborixNode Node, TColumnIndex Column,
                                 TArborixTooltipLineBreakStyle& LineBreakStyle) override;
  // The font a cell's text is drawn in: the control's font as the application's OnPaintText leaves it.
  TArborixFont CellTextFont(PArborixNode Node, TColumnIndex Column);
  // The texts kept for toRestoreSelection.
  const std::multiset<std::string>& PreviouslySelected() const { return PreviouslySelected_; }

  TGetTextEvent OnGetText;
  TPaintTextEvent OnPaintText;
  TNewTextEvent OnNewText;
  TShortenStringEvent OnShortenString;
  TMeasureTextEvent OnMeasureTextWidth, OnMeasureTextHeight;
  TDrawTextEvent OnDrawText;
  TGetHintEvent OnGetHint;

 protected:
  void PaintCellContent(TArborixCellPaintInfo& PaintInfo) override;
  TColumnIndex SpanCellRect(TArborixCellPaintInfo& PaintInfo) override;
  int32_t DoIncrementalSearch(PArborixNode Node, const std::string& Text) override;

  virtual void PaintNormalText(TArborixCellPaintInfo& PaintInfo, std::string Text);
  virtual void PaintStaticText(TArborixCellPaintInfo& PaintInfo, const std::string& Text);
  virtual int32_t StaticTextWidth(PArborixNode Node, TColumnIndex Column, TLumoraDrawingCanvas& Canvas,
                                  const std::string& Text);
  virtual int32_t NormalTextWidth(PArborixNode Node, TColumnIndex Column, TLumoraDrawingCanvas& Canvas,
                                  const std::string& Text);
  virtual void DoGetText(PArborixNode Node, TColumnIndex Column, TArborixTextType TextType,
                         std::string& Text);
  virtual void DoNewText(PArborixNode Node, TColumnIndex Column, const std::string& Text);
  virtual void DoPaintText(PArborixNode Node, TLumoraDrawingCanvas& Canvas, TColumnIndex Column,
                           TArborixTextType TextType);
  virtual std::string DoShortenString(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column,
                                      const std::string& S, int32_t Width);
  virtual void DoTextDrawing(TArborixCellPaintInfo& PaintInfo, const std::string& Text, const TRect& CellRect,
                             const TLumoraTextStyle& Style);
  virtual void DoTextMeasuring(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column,
                               const std::string& Text, int32_t& Width, int32_t& Height);

 private:
  int32_t* CachedWidth(PArborixNode Node);
  // Canvas font from the control, colours of the cell's state (Part of painting a text).
  void SetTextColours(TArborixCellPaintInfo& PaintInfo, bool Static);
  std::string FirstColumnText(PArborixNode Node);

  uint32_t InternalDataOffset_ = 0;
  std::multiset<std::string> PreviouslySelected_;
};

// The class forms and views create.
class TArborixStringTree : public TArborixCustomStringTree {
 public:
  explicit TArborixStringTree(bool OwnedByForm = false) : TArborixCustomStringTree(OwnedByForm) {}

 protected:
  void DoNodeDblClick(const THitInfo& HitInfo) override;
};
