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

// A render item's children (owned) in one pointer: the list is made on the first child, so that a leaf (every
// text run, of which a page holds one per word and space) holds no list. Reads like the vector it keeps.
class TLumoraRenderChildList {
 public:
  // The children; one shared empty list while there are none.
  const TLumoraRenderItems& Get() const { return List_ ? *List_ : kNone; }
  // The list for writing, made when there is none yet.
  TLumoraRenderItems& Mutable() {
    if (!List_) List_ = std::make_unique<TLumoraRenderItems>();
    return *List_;
  }
  // Takes the children out, leaving none.
  TLumoraRenderItems Take() {
    TLumoraRenderItems out;
    if (List_) out.swap(*List_);
    return out;
  }

  size_t size() const { return Get().size(); }
  bool empty() const { return Get().empty(); }
  const std::unique_ptr<TLumoraRenderItemBase>& operator[](size_t I) const { return Get()[I]; }
  std::unique_ptr<TLumoraRenderItemBase>& operator[](size_t I) { return (*List_)[I]; }
  TLumoraRenderItems::const_iterator begin() const { return Get().begin(); }
  TLumoraRenderItems::const_iterator end() const { return Get().end(); }
  TLumoraRenderItems::iterator begin() { return List_ ? List_->begin() : TLumoraRenderItems::iterator(); }
  TLumoraRenderItems::iterator end() { return List_ ? List_->end() : TLumoraRenderItems::iterator(); }
  void push_back(std::unique_ptr<TLumoraRenderItemBase> Item) { Mutable().push_back(std::move(Item)); }
  // Removes the child at Index; puts Item before the child at Index (at the end for size()).
  void EraseAt(size_t Index) { List_->erase(List_->begin() + static_cast<ptrdiff_t>(Index)); }
  void InsertAt(size_t Index, std::unique_ptr<TLumoraRenderItemBase> Item) {
    TLumoraRenderItems& list = Mutable();
    list.insert(list.begin() + static_cast<ptrdiff_t>(Index), std::move(Item));
  }

 private:
  static const TLumoraRenderItems kNone;
  std::unique_ptr<TLumoraRenderItems> List_;
};

// The used margins, paddings and borders of a box.
struct TLumoraBoxEdges {
  TLumoraMargins Margins;
  TLumoraMargins Paddings;
  TLumoraMargins Borders;
  bool IsZero() const;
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
  TLumoraRenderChildList FChildren;
  // The edges, all zero while FEdges is null: nearly every item of a page (every text run) has none, so
  // they are kept out of line and made by the first write of an edge that is not zero.
  const TLumoraBoxEdges& Edges() const { return FEdges ? *FEdges : kNoEdges; }
  TLumoraBoxEdges& MutableEdges() {
    if (!FEdges) FEdges = std::make_unique<TLumoraBoxEdges>();
    return *FEdges;
  }
  // Sets every edge; an item without edges stays without when they are all zero.
  void SetEdges(const TLumoraBoxEdges& Edges) {
    if (FEdges)
      *FEdges = Edges;
    else if (!Edges.IsZero())
      FEdges = std::make_unique<TLumoraBoxEdges>(Edges);
  }

  std::unique_ptr<TLumoraBoxEdges> FEdges;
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
