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

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TLumoraRenderItem;
struct TLumoraBlockConstraints;

enum : int32_t { lbkContent = 0, lbkStart = 1, lbkContinue = 2, lbkEnd = 3 };

// One item of a line, held by value in the line's storage. A content item reads and places its render item;
// a marker (start, end, continue) keeps its own box: its width is the edge of its inline box (left edge for
// a start, right edge for an end, none for a continuation), its height the box's font height.
class TLumoraLineBoxItem {
 public:
  explicit TLumoraLineBoxItem(TLumoraRenderItem* Item, int32_t Kind = lbkContent);

  int32_t GetKind() const { return FKind; }
  // The position record placement changes: the render item's content box, or the marker's own box.
  TLumoraPosition& GetPosition();
  // Puts the margin box's top-left corner at (X, Y).
  void Place(float X, float Y);
  float GetWidth() const;
  float GetHeight() const;
  float GetTop() const;
  float GetBottom() const { return GetTop() + GetHeight(); }
  float GetRight() const;
  float GetLeft() const;
  void ShiftY(float DY);
  float GetItemWidth() const { return FItemWidth; }
  void SetItemWidth(float W) { FItemWidth = W; }
  float GetLayoutWidth() const;
  TLumoraRenderItem* Item() const { return FItem; }

 private:
  TLumoraRenderItem* FItem;
  int32_t FKind;
  float FItemWidth = 0;
  TLumoraPosition FBox;  // markers only
};

// Items in line order. The inline formatting context keeps the items of all its lines in one such vector,
// each line owning the tail that begins at its first item.
using TLumoraLineBoxItems = std::vector<TLumoraLineBoxItem>;

// The working storage of TLumoraLineBox::Finish, kept by the caller and reused from line to line.
struct TLumoraLineFinishBuffers {
  // The vertical context while a line is finished.
  struct TVaContext {
    float LineHeightPx = 0;
    float Baseline = 0;
    TLumoraFontMetrics FontMetrics;
    TLumoraLineBoxItem* Item =
        nullptr;  // the start (or continue) marker of the top/bottom-aligned box we are in
    // The relative offset of the inline boxes we are in, summed from the outermost (second pass only).
    float MoveX = 0, MoveY = 0;
  };
  struct TOffset {
    float X = 0, Y = 0;
  };
  // An inline box whose fragment on the line is being measured.
  struct TOpen {
    TLumoraLineBoxItem* Marker;
    TLumoraPosition Box;
    TOffset Move;
  };
  std::vector<TVaContext> Stack;
  // A top/bottom-aligned box's items' vertical extent (kept with its start or continue marker).
  struct TExtent {
    float Top = 0, Bottom = 0;
  };
  std::vector<uint8_t> TopBottom;  // per item: 1 top, 2 bottom (atomic items and boxes)
  std::vector<TExtent> Extents;    // per item
  std::vector<TOffset> Moves;      // per item
  std::vector<TOpen> Open;
};

struct TLumoraLineGeometry {
  float StartTop = 0;
  float Top = 0;
  float Left = 0;
  float Right = 0;
  float Width() const { return Right - Left; }
};

// What every line of a block shares: the strut (the block's line height and font) and the alignment.
struct TLumoraLineStyle {
  TLumoraCssLength LineHeight;
  float LineHeightPx = 0;
  TLumoraFontMetrics Strut;
  uint8_t TextAlign = 0;
  bool EmptyLinesCollapse = false;
};

// A line. Its items are the tail of a vector it shares with the lines before it (Storage, which must
// outlive the line, as must Style): only the last line of that vector adds, moves or finishes items.
class TLumoraLineBox {
 public:
  TLumoraLineBox(TLumoraLineBoxItems& Storage, const TLumoraLineStyle& Style, float Top, float Left,
                 float Right);

  float GetTop() const { return FTop; }
  float GetLeft() const { return FLeft; }
  float GetRight() const { return FRight; }
  // The width between the edges. A float wider than the block leaves no room rather than less than none, so
  // what takes no width (a line break, an empty box) still fits beside it.
  static float RoomBetween(float Left, float Right) { return Right > Left ? Right - Left : 0; }
  float GetRoom() const { return RoomBetween(FLeft, FRight); }
  // Whether Width more fits beside what the line holds (with half a pixel to spare for rounding).
  bool HasRoomFor(float Width) const;
  float GetBottom() const { return FTop + FHeight; }
  float GetHeight() const { return FHeight; }
  float GetBaseline() const { return FBaseline; }
  float GetContentWidth() const { return FContentWidth; }
  float GetUsedWidth() const { return FWidth; }
  // The used width without the collapsible spaces at the end, which go if the line ends there.
  float GetUsedWidthWithoutTrailingSpaces() const;
  float GetLayoutWidthSum() const;
  std::span<const TLumoraLineBoxItem> Items() const { return {FAll->data() + FFirst, Count()}; }
  std::span<TLumoraLineBoxItem> Items() { return {FAll->data() + FFirst, Count()}; }
  void SetEndsWithClearedBreak() { FEndsWithClearedBreak = true; }
  // Drops the line's items from the storage (the line is about to be discarded).
  void DropItems() { FAll->erase(FAll->begin() + static_cast<ptrdiff_t>(FFirst), FAll->end()); }

  // Places and appends Item (a collapsible space at the start or after a space or break is dropped and its
  // render item skipped).
  void AddItem(const TLumoraLineBoxItem& Item);
  bool CanAdd(const TLumoraLineBoxItem& Item, uint8_t WhiteSpace) const;
  // Looks for a break before the glued run that ends with Item. False: a break lies right before Item. True
  // with items appended to Moved: the run was taken off the line. True with nothing appended: the line
  // cannot be broken.
  bool FindBreak(const TLumoraLineBoxItem& Item, TLumoraLineBoxItems& Moved);
  // Appends the items from Index on to List and takes them off the line.
  void MoveItemsFrom(size_t Index, TLumoraLineBoxItems& List);
  void Relocate(float Top, float Left, float Right);
  void RelocateKeep(float Left, float Right, TLumoraLineBoxItems& Moved);
  // Finishes the line (Constraints: the block's, against which relative offsets resolve); appends the items
  // that continue on the next line to Carried. Buffers is working storage.
  void Finish(bool Last, const TLumoraBlockConstraints& Constraints, TLumoraLineBoxItems& Carried,
              TLumoraLineFinishBuffers& Buffers);

  // Finish has run: the line is aligned, and items go to a line after it.
  bool IsFinished() const { return FFinished; }
  bool IsEmpty() const;
  bool HasOnlyBreaks() const;
  bool EndsWithSpaceOrBreak() const;
  bool EndsWithPlainBreak() const;
  const TLumoraLineBoxItem* FirstContentItem() const;
  const TLumoraLineBoxItem* LastContentItem() const;

 private:
  // Takes item I off the line, left out of painting; the items after it move back over it.
  void LeaveOut(size_t I);
  size_t Count() const { return FAll->size() - FFirst; }
  TLumoraLineBoxItem& At(size_t I) { return (*FAll)[FFirst + I]; }
  const TLumoraLineBoxItem& At(size_t I) const { return (*FAll)[FFirst + I]; }

  TLumoraLineBoxItems* FAll;
  const TLumoraLineStyle* FStyle;
  size_t FFirst;
  size_t FNoBreakBefore = 0;
  float FTop, FLeft, FRight;
  float FHeight = 0;
  float FWidth = 0;
  float FBaseline = 0;
  float FContentWidth = 0;
  bool FEndsWithClearedBreak = false;
  bool FFinished = false;
};
