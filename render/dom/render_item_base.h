// What the document model knows of a render item: the element it renders, its parent, its children and its
// box (the used margins, paddings and borders around its content box), which element painting reads.
//
// Layout's render items derive from TLumoraRenderItemBase; the element tree builds the render tree through
// the render-item classes that layout registers here (RegisterRenderItemClass), so that the document model
// never names a layout type. A parent owns its children; the document owns the root item; an element only
// lists its items.
#pragma once

#include "render/graphics/types.h"

#include <cstdint>
#include <memory>
#include <vector>

class TLumoraElement;
class TLumoraRenderItemBase;

using TLumoraRenderItems = std::vector<std::unique_ptr<TLumoraRenderItemBase>>;

// The used margins, paddings and borders of a box.
struct TLumoraBoxEdges {
  TLumoraMargins Margins;
  TLumoraMargins Paddings;
  TLumoraMargins Borders;
  bool IsZero() const;
};

// The part of a render item a derived kind keeps out of line (layout's caches and scroll state).
class TLumoraRenderItemExtra {
 public:
  virtual ~TLumoraRenderItemExtra() = default;
};

// What only some render items carry, behind one pointer: the children (owned), the box edges when one of
// them is not zero, and a derived kind's extra part. The record is made by the first of them, so that a leaf
// without edges (every text run, of which a page holds one per word and space) holds none. Reads like the
// child vector it keeps.
class TLumoraRenderItemParts {
 public:
  // The children; one shared empty list while there are none.
  const TLumoraRenderItems& Get() const { return Parts_ ? Parts_->Items : kNone; }
  // The list for writing, made when there is none yet.
  TLumoraRenderItems& Mutable() { return Made().Items; }
  // Takes the children out, leaving none.
  TLumoraRenderItems Take() {
    TLumoraRenderItems out;
    if (Parts_) out.swap(Parts_->Items);
    return out;
  }

  size_t size() const { return Get().size(); }
  bool empty() const { return Get().empty(); }
  const std::unique_ptr<TLumoraRenderItemBase>& operator[](size_t I) const { return Get()[I]; }
  std::unique_ptr<TLumoraRenderItemBase>& operator[](size_t I) { return Parts_->Items[I]; }
  TLumoraRenderItems::const_iterator begin() const { return Get().begin(); }
  TLumoraRenderItems::const_iterator end() const { return Get().end(); }
  TLumoraRenderItems::iterator begin() {
    return Parts_ ? Parts_->Items.begin() : TLumoraRenderItems::iterator();
  }
  TLumoraRenderItems::iterator end() { return Parts_ ? Parts_->Items.end() : TLumoraRenderItems::iterator(); }
  void push_back(std::unique_ptr<TLumoraRenderItemBase> Item) { Mutable().push_back(std::move(Item)); }
  // Removes the child at Index; puts Item before the child at Index (at the end for size()).
  void EraseAt(size_t Index) { Parts_->Items.erase(Parts_->Items.begin() + static_cast<ptrdiff_t>(Index)); }
  void InsertAt(size_t Index, std::unique_ptr<TLumoraRenderItemBase> Item) {
    TLumoraRenderItems& list = Mutable();
    list.insert(list.begin() + static_cast<ptrdiff_t>(Index), std::move(Item));
  }

  // The edges; null while none are kept.
  TLumoraBoxEdges* Edges() const { return Parts_ && Parts_->HasEdges ? &Parts_->Edges : nullptr; }
  // The edges for writing, kept (all zero at first) from now on; the record is made when there is none yet.
  TLumoraBoxEdges& KeptEdges() {
    TParts& parts = Made();
    parts.HasEdges = true;
    return parts.Edges;
  }
  // The extra part; null until one is made.
  TLumoraRenderItemExtra* Extra() const { return Parts_ ? Parts_->Extra.get() : nullptr; }
  std::unique_ptr<TLumoraRenderItemExtra>& ExtraSlot() { return Made().Extra; }

 private:
  // The edges live in the record itself: an item that keeps them nearly always keeps children too.
  struct TParts {
    TLumoraRenderItems Items;
    TLumoraBoxEdges Edges{};
    bool HasEdges = false;
    std::unique_ptr<TLumoraRenderItemExtra> Extra;
  };
  TParts& Made() {
    if (!Parts_) Parts_ = std::make_unique<TParts>();
    return *Parts_;
  }

  static const TLumoraRenderItems kNone;
  std::unique_ptr<TParts> Parts_;
};

class TLumoraRenderItemBase {
 public:
  explicit TLumoraRenderItemBase(TLumoraElement* Element) : FElement(Element) {}
  // Frees the children (the whole subtree, without recursion).
  virtual ~TLumoraRenderItemBase();
  TLumoraRenderItemBase(const TLumoraRenderItemBase&) = delete;
  TLumoraRenderItemBase& operator=(const TLumoraRenderItemBase&) = delete;

  TLumoraElement* Element() const { return FElement; }
  TLumoraRenderItemBase* Parent() const { return FParent; }
  void SetParent(TLumoraRenderItemBase* Parent) { FParent = Parent; }
  // Appends Child, which this item owns from now on, and makes this item its parent.
  void AddChild(std::unique_ptr<TLumoraRenderItemBase> Child);
  const TLumoraRenderItems& Children() const { return FChildren.Get(); }
  // The list for writing; an item without children gets an empty one.
  TLumoraRenderItems& MutableChildren() { return FChildren.Mutable(); }

  // The content box: X and Y relative to the parent's content box.
  const TLumoraPosition& Pos() const { return FPos; }
  const TLumoraMargins& Margins() const { return Edges().Margins; }
  const TLumoraMargins& Paddings() const { return Edges().Paddings; }
  const TLumoraMargins& Borders() const { return Edges().Borders; }
  // Left out of painting, hit testing and overflow.
  bool Skip() const { return FSkip; }
  void SetSkip(bool Value) { FSkip = Value; }
  // The fragment boxes of an inline box, one per line piece, as margin boxes in the coordinates the item's
  // content box is in (empty for other kinds).
  virtual void GetBoxes(std::vector<TLumoraPosition>& List) const { List.clear(); }
  // The first line's baseline from the top of the margin box.
  virtual float GetFirstBaseline() const { return 0; }
  // The heights of a table's captions above and below its grid (0 for other kinds).
  virtual float GetTopCaptionsHeight() const { return 0; }
  virtual float GetBottomCaptionsHeight() const { return 0; }

  // Every edge zero.
  static const TLumoraBoxEdges kNoEdges;

 protected:
  TLumoraElement* FElement;                  // not owned
  TLumoraRenderItemBase* FParent = nullptr;  // null for the root and for items not yet attached
  // The children and, in the same out-of-line record, the edges and the derived kind's extra part.
  TLumoraRenderItemParts FChildren;
  // The edges, all zero while none are kept: nearly every item of a page (every text run) has none, so
  // they are kept out of line and made by the first write of an edge that is not zero.
  const TLumoraBoxEdges& Edges() const {
    const TLumoraBoxEdges* edges = FChildren.Edges();
    return edges ? *edges : kNoEdges;
  }
  TLumoraBoxEdges& MutableEdges() { return FChildren.KeptEdges(); }
  // Sets every edge; an item without edges stays without when they are all zero.
  void SetEdges(const TLumoraBoxEdges& Edges) {
    if (TLumoraBoxEdges* edges = FChildren.Edges())
      *edges = Edges;
    else if (!Edges.IsZero())
      FChildren.KeptEdges() = Edges;
  }

  TLumoraPosition FPos;
  bool FSkip = false;
};

// The render-item classes that the element tree makes by computed display.
enum TLumoraRenderItemClass : uint8_t {
  ricBlock,      // block, inline-block, list-item, table-caption, table-cell, flow-root
  ricInline,     // inline, inline-text
  ricTable,      // table, inline-table
  ricTablePart,  // table-column, table-column-group, table-footer-group, table-header-group, table-row-group
  ricTableRow,   // table-row
  ricFlex,       // flex, inline-flex
  ricGrid,       // grid, inline-grid
  ricImage,      // pictures and inline SVG (replaced elements), made by their element kinds
  ricInput,      // form controls, made by their element kinds
  ricCount,
};

// A class's constructor: a new item for Element, without parent or children.
using TLumoraRenderItemFactory = std::unique_ptr<TLumoraRenderItemBase> (*)(TLumoraElement* Element);

// Process-wide, registered once by the document before the first render tree is built (GUI thread). A null
// factory unregisters the class; an element whose class has no factory gets no item.
void RegisterRenderItemClass(TLumoraRenderItemClass Class, TLumoraRenderItemFactory Factory);
TLumoraRenderItemFactory RenderItemClass(TLumoraRenderItemClass Class);
