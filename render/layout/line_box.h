// Line boxes: one line of inline content and the items placed in it.
//
// The inline formatting context creates lines, adds items, asks whether an item fits (CanAdd) and where the
// line may break (FindBreak), and finishes each line (Finish): trailing white space goes, text-align is
// applied (justification is refused when the free space exceeds a quarter of the used width), the line's
// height and baseline come from the items' vertical-align, line heights and fonts, every item is placed
// vertically, inline boxes get their fragment boxes, and the boxes still open continue on the next line.
//
// Items: a content item places one render item (a text run or an atomic inline box) by its margin box; the
// markers Start, End and Continue stand for the edges of an inline box (its left and right margin, border
// and padding) and its continuation on a later line.
#pragma once

#include "render/graphics/css_length.h"
#include "render/graphics/types.h"

#include <cstdint>
#include <memory>
#include <vector>

class TLumoraRenderItem;
struct TLumoraBlockConstraints;

enum : int32_t { lbkContent = 0, lbkStart = 1, lbkContinue = 2, lbkEnd = 3 };

class TLumoraLineBoxItem {
 public:
  explicit TLumoraLineBoxItem(TLumoraRenderItem* Item) : FItem(Item) {}
  virtual ~TLumoraLineBoxItem() = default;

  virtual int32_t GetKind() const { return lbkContent; }
  // The position record placement changes: the render item's content box, or the marker's own box.
  virtual TLumoraPosition& GetPosition();
  // Puts the margin box's top-left corner at (X, Y).
  virtual void Place(float X, float Y);
  virtual float GetWidth() const;
  virtual float GetHeight() const;
  virtual float GetTop() const;
  virtual float GetBottom() const { return GetTop() + GetHeight(); }
  virtual float GetRight() const { return GetLeft() + GetWidth(); }
  virtual float GetLeft() const;
  virtual void ShiftY(float DY);
  float GetItemWidth() const { return FItemWidth; }
  void SetItemWidth(float W) { FItemWidth = W; }
  virtual float GetLayoutWidth() const;
  TLumoraRenderItem* Item() const { return FItem; }

 protected:
  TLumoraRenderItem* FItem;
  float FItemWidth = 0;
};

class TLumoraLbiStart : public TLumoraLineBoxItem {
 public:
  explicit TLumoraLbiStart(TLumoraRenderItem* Item);
  int32_t GetKind() const override { return lbkStart; }
  TLumoraPosition& GetPosition() override { return FBox; }
  void Place(float X, float Y) override;
  float GetWidth() const override { return FBox.Width; }
  float GetHeight() const override { return FBox.Height; }
  float GetTop() const override { return FBox.Y; }
  float GetRight() const override { return FBox.X; }
  float GetLeft() const override;
  void ShiftY(float DY) override { FBox.Y += DY; }
  float GetLayoutWidth() const override { return GetWidth(); }

  // Top/bottom-aligned boxes: the vertical extent of their items while the line is finished. Kept here
  // rather than in every item: a line holds far more text runs than box edges.
  float FExtentTop = 0;
  float FExtentBottom = 0;

 protected:
  TLumoraPosition FBox;
};

class TLumoraLbiEnd : public TLumoraLbiStart {
 public:
  explicit TLumoraLbiEnd(TLumoraRenderItem* Item);
  int32_t GetKind() const override { return lbkEnd; }
  void Place(float X, float Y) override;
  float GetRight() const override { return FBox.X + FBox.Width; }
  float GetLeft() const override { return FBox.X; }
  void ShiftY(float) override {}
};

class TLumoraLbiContinue : public TLumoraLbiStart {
 public:
  explicit TLumoraLbiContinue(TLumoraRenderItem* Item);
  int32_t GetKind() const override { return lbkContinue; }
  void Place(float X, float Y) override;
  float GetRight() const override { return FBox.X; }
  float GetLeft() const override { return FBox.X; }
};

using TLumoraLineBoxItems = std::vector<std::unique_ptr<TLumoraLineBoxItem>>;

struct TLumoraLineGeometry {
  float StartTop = 0;
  float Top = 0;
  float Left = 0;
  float Right = 0;
  float Width() const { return Right - Left; }
};

class TLumoraLineBox {
 public:
  TLumoraLineBox(float Top, float Left, float Right, const TLumoraCssLength& LineHeight, float LineHeightPx,
                 const TLumoraFontMetrics& Strut, uint8_t TextAlign, bool EmptyLinesCollapse);

  float GetTop() const { return FTop; }
  float GetLeft() const { return FLeft; }
  float GetRight() const { return FRight; }
  float GetBottom() const { return FTop + FHeight; }
  float GetHeight() const { return FHeight; }
  float GetBaseline() const { return FBaseline; }
  float GetContentWidth() const { return FContentWidth; }
  float GetUsedWidth() const { return FWidth; }
  float GetLayoutWidthSum() const;
  const TLumoraLineBoxItems& Items() const { return FItems; }
  TLumoraLineBoxItems& Items() { return FItems; }
  void SetEndsWithClearedBreak() { FEndsWithClearedBreak = true; }

  // Places and appends Item (a collapsible space at the start or after a space or break is dropped and its
  // render item skipped).
  void AddItem(std::unique_ptr<TLumoraLineBoxItem> Item);
  bool CanAdd(const TLumoraLineBoxItem& Item, uint8_t WhiteSpace) const;
  // Looks for a break before the glued run that ends with Item. False: a break lies right before Item. True
  // with Moved filled: the run was taken off the line. True with Moved empty: the line cannot be broken.
  bool FindBreak(const TLumoraLineBoxItem& Item, TLumoraLineBoxItems& Moved);
  // Takes the items from Index on into List.
  void MoveItemsFrom(size_t Index, TLumoraLineBoxItems& List);
  void Relocate(float Top, float Left, float Right);
  void RelocateKeep(float Left, float Right, TLumoraLineBoxItems& Moved);
  // Finishes the line (Constraints: the block's, against which relative offsets resolve); returns the
  // items that continue on the next line.
  TLumoraLineBoxItems Finish(bool Last, const TLumoraBlockConstraints& Constraints);

  bool IsEmpty() const;
  bool HasOnlyBreaks() const;
  bool EndsWithSpaceOrBreak() const;
  bool EndsWithPlainBreak() const;
  TLumoraLineBoxItem* FirstContentItem() const;
  TLumoraLineBoxItem* LastContentItem() const;

 private:
  float FTop, FLeft, FRight;
  float FHeight = 0;
  float FWidth = 0;
  TLumoraCssLength FLineHeight;
  float FLineHeightPx;
  TLumoraFontMetrics FFontMetrics;
  float FBaseline = 0;
  uint8_t FTextAlign;
  float FContentWidth = 0;
  bool FEmptyLinesCollapse;
  bool FEndsWithClearedBreak = false;
  TLumoraLineBoxItems FItems;
  size_t FNoBreakBefore = 0;
};
