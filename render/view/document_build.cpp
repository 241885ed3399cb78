// Building a document: HTML text to elements (the tag factory, text runs), the first cascade, and the render
// tree with its anonymous table boxes.
#include "base/strings.h"
#include "base/thread_annotations.h"
#include "base/threads.h"
#include "render/css/string_id.h"
#include "render/dom/el_misc.h"
#include "render/dom/element_factory.h"
#include "render/dom/html_parser.h"
#include "render/dom/html_tag.h"
#include "render/dom/render_item_base.h"
#include "render/dom/text_element.h"
#include "render/layout/render_item.h"
#include "render/view/default_style_sheet.h"
#include "render/view/document.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The words of the input types that make a text input.
constexpr std::string_view kTextInputTypes[] = {"text", "password", "search", "email",
                                                "url",  "tel",      "number"};

// The value of the last attribute named Name (a repeated name keeps the later value); empty when none.
std::string_view LastAttribute(const std::vector<TLumoraHtmlAttribute>& Attributes, std::string_view Name) {
  std::string_view value;
  for (const TLumoraHtmlAttribute& a : Attributes)
    if (a.Name == Name) value = a.Value;
  return value;
}

// Whether some name occurs twice in Attributes: one pass, a short list compared pair by pair, a long one
// through a set of the names seen.
bool HasRepeatedName(const std::vector<TLumoraHtmlAttribute>& Attributes) {
  constexpr size_t kPairwise = 16;  // at most 120 comparisons, cheaper than hashing
  if (Attributes.size() <= kPairwise) {
    for (size_t i = 1; i < Attributes.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (Attributes[j].Name == Attributes[i].Name) return true;
    return false;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(Attributes.size());
  for (const TLumoraHtmlAttribute& a : Attributes)
    if (!seen.insert(a.Name).second) return true;
  return false;
}

// The attribute map of an element node: one entry per name, where the name first occurs, with the value of
// its last occurrence (a repeated name keeps the later value).
std::vector<TLumoraHtmlAttribute> AttributeMap(const std::vector<TLumoraHtmlAttribute>& Attributes) {
  std::vector<TLumoraHtmlAttribute> map;
  map.reserve(Attributes.size());
  std::unordered_map<std::string_view, size_t> at;  // name -> its entry in map
  at.reserve(Attributes.size());
  for (const TLumoraHtmlAttribute& a : Attributes) {
    const auto [entry, added] = at.try_emplace(a.Name, map.size());
    if (added)
      map.push_back(a);
    else
      map[entry->second].Value = a.Value;
  }
  return map;
}

bool HasSvgAncestor(const TLumoraHtmlNode& Node) {
  for (const TLumoraHtmlNode* p = Node.Parent(); p; p = p->Parent())
    if (p->Kind() == nkElement && p->Name == "svg") return true;
  return false;
}

}  // namespace

// ---- The tag factory

TLumoraElementKind TLumoraDocument::ElementKindOf(std::string_view TagName,
                                                  const std::vector<TLumoraHtmlAttribute>& Attributes,
                                                  bool TitleSuppressed) {
  struct TRow {
    std::string_view Tag;
    TLumoraElementKind Kind;
  };
  static constexpr TRow kTags[] = {
      {"br", ekBreak},
      {"p", ekPara},
      {"img", ekImage},
      {"video", ekVideo},
      {"audio", ekVideo},
      {"table", ekTable},
      {"td", ekTd},
      {"th", ekTd},
      {"link", ekLink},
      {"title", ekTitle},
      {"a", ekAnchor},
      {"tr", ekTr},
      {"style", ekStyle},
      {"base", ekBase},
      {"body", ekBody},
      {"hr", ekHr},
      {"svg", ekSvg},
      {"div", ekDiv},
      {"script", ekScript},
      {"font", ekFont},
      {"ol", ekOl},
      {"ul", ekUl},
      {"details", ekDetails},
      {"summary", ekSummary},
      {"label", ekLabel},
      {"button", ekButton},
      {"textarea", ekTextArea},
      {"progress", ekProgress},
      {"meter", ekMeter},
  };
  if (TagName == "title" && TitleSuppressed) return ekHtmlTag;
  for (const TRow& row : kTags)
    if (row.Tag == TagName) return row.Kind;
  if (TagName != "input") return ekHtmlTag;
  const std::string type = LowerCase(LastAttribute(Attributes, "type"));
  if (type == "checkbox") return ekCheckbox;
  if (type == "radio") return ekRadio;
  if (type == "range") return ekRange;
  if (type.empty()) return ekTextInput;
  for (std::string_view word : kTextInputTypes)
    if (type == word) return ekTextInput;
  if (type == "submit" || type == "button" || type == "reset") return ekInputButton;
  return ekHtmlTag;
}

TLumoraElement* TLumoraDocument::CreateElement(std::string_view TagName,
                                               const std::vector<TLumoraHtmlAttribute>& Attributes) {
  // Most elements repeat no name: their list is the map already.
  std::vector<TLumoraHtmlAttribute> merged;
  const bool repeated = HasRepeatedName(Attributes);
  if (repeated) merged = AttributeMap(Attributes);
  const std::vector<TLumoraHtmlAttribute>& map = repeated ? merged : Attributes;
  std::unique_ptr<TLumoraElement> element;
  if (Container()) element = Container()->CreateElement(TagName, map, this);
  // The element kinds' factory makes the classes of the tag table; a suppressed title stays plain.
  if (!element) element = CreateElementKind(TagName, map, this, TitleSuppressed_);
  element->SetTagName(TagName);
  element->SetAttributes(map);
  return AddElement(std::move(element));
}

// ---- Elements from the parsed tree

void TLumoraDocument::MakeTextRuns(std::vector<TLumoraElement*>& Runs, std::string_view Text, bool Whitespace,
                                   bool Split) {
  if (Text.empty()) return;
  auto add = [&](std::string_view Piece, bool Space) {
    std::unique_ptr<TLumoraElement> run;
    if (Space)
      run = std::make_unique<TLumoraElSpace>(this, Piece);
    else
      run = std::make_unique<TLumoraElText>(this, Piece);
    Runs.push_back(AddElement(std::move(run)));
  };
  if (!Split || !Container()) {
    add(Text, Whitespace);
    return;
  }
  Container()->SplitText(Text, add);
}

void TLumoraDocument::AppendTextNode(TLumoraElement* Parent, std::string_view Text, bool Whitespace,
                                     bool Split) {
  if (!Parent) return;
  std::vector<TLumoraElement*> runs;
  MakeTextRuns(runs, Text, Whitespace, Split);
  for (TLumoraElement* run : runs) Parent->AppendChild(run);
}

// Depth first without recursion, so that any nesting depth is safe. An element is made (and registered)
// when its node is entered, its text runs and comments as they are met, and once its own subtree is
// complete it gets its children, all at once into a list of the right size, and is itself appended to its
// parent, as a recursive build would.
void TLumoraDocument::BuildElements(const TLumoraHtmlNode& Document) {
  struct TFrame {
    const TLumoraHtmlNode* Node;
    TLumoraElement* Element;  // null when the factory made nothing
    size_t Next;              // the next child to build
    bool Split;               // cut text into runs
    size_t First;             // where the element's children begin in children
  };
  std::vector<TFrame> stack;
  // The children of the open elements, each element's after its parent's earlier ones.
  std::vector<TLumoraElement*> children;
  TLumoraElement* last = nullptr;
  auto enter = [&](const TLumoraHtmlNode& Node, bool Split) {
    if (Node.Name == "title") TitleSuppressed_ = TitleElement_ != nullptr || HasSvgAncestor(Node);
    TLumoraElement* e = CreateElement(Node.Name, Node.Attributes);
    if (Node.Name == "title" && !TitleSuppressed_ && !TitleElement_) TitleElement_ = e;
    TitleSuppressed_ = false;
    const bool split = Split && Node.Name != "script" && Node.Name != "style" && Node.Name != "title";
    stack.push_back(TFrame{&Node, e, 0, split, children.size()});
  };
  for (const auto& top : Document.Children()) {
    if (top->Kind() != nkElement) continue;
    enter(*top, /*Split=*/true);
    while (!stack.empty()) {
      TFrame& frame = stack.back();
      const auto& nodes = frame.Node->Children();
      if (frame.Next == nodes.size()) {
        TLumoraElement* done = frame.Element;
        if (done) {
          done->ReserveChildren(children.size() - frame.First);
          for (size_t i = frame.First; i < children.size(); ++i) done->AppendChild(children[i]);
        }
        children.resize(frame.First);
        stack.pop_back();
        if (stack.empty())
          last = done;
        else if (stack.back().Element && done)
          children.push_back(done);
        continue;
      }
      const TLumoraHtmlNode& child = *nodes[frame.Next++];
      TLumoraElement* parent = frame.Element;
      switch (child.Kind()) {
        case nkElement:
          enter(child, frame.Split);
          break;
        case nkText:
        case nkWhitespace:
          if (parent) MakeTextRuns(children, child.Data, child.Kind() == nkWhitespace, frame.Split);
          break;
        case nkComment:
          if (parent) {
            TLumoraElement* comment = AddElement(std::make_unique<TLumoraElComment>(this));
            comment->AppendData(child.Data);
            children.push_back(comment);
          }
          break;
        default:
          break;
      }
    }
  }
  if (last) SetRoot(last);
}

std::unique_ptr<TLumoraDocument> TLumoraDocument::CreateFromString(std::string_view Html,
                                                                   TLumoraContainer* Container,
                                                                   std::optional<std::string_view> MasterCss,
                                                                   std::string_view UserCss) {
  auto doc = std::make_unique<TLumoraDocument>(Container);
  {
    std::unique_ptr<TLumoraHtmlNode> tree = ParseHtml(Html);
    doc->SetMode(tree->QuirksMode);
    doc->BuildElements(*tree);
  }
  doc->SetStylesheets(MasterCss ? *MasterCss : std::string_view(DefaultStyleSheet()), UserCss);
  TLumoraElement* root = doc->Root();
  if (!root) return doc;
  TLumoraMediaFeatures media = doc->Media();
  if (Container) Container->GetMediaFeatures(media);
  doc->SetMedia(media);
  root->SetPseudoClass(lsid_root, true);
  doc->MasterSheet_->UpdateMedia(media);
  root->ApplyStylesheet(*doc->MasterSheet_);
  root->ParseAttributes();
  doc->ParseAuthorSheet(/*RegisterFontFaces=*/true);
  doc->AuthorSheet_->UpdateMedia(media);
  doc->UserSheet_->UpdateMedia(media);
  root->ApplyStylesheet(*doc->AuthorSheet_);
  root->ApplyStylesheet(*doc->UserSheet_);
  root->ComputeStyle(/*Recursive=*/true);
  doc->Rendering_ = true;  // nothing the build does asks for a second build
  doc->BuildRenderTree();
  doc->Rendering_ = false;
  doc->InvalidatePending_ = false;
  doc->ShrinkElementLists();
  return doc;
}

namespace {

// The master sheet for this text in this mode, indexed (with the table font-size rule in quirks mode).
std::shared_ptr<TLumoraStylesheet> ParseMasterSheet(std::string_view Css, uint8_t Mode) {
  // The sheet outlives the document that asks for it: its names must outlive the document's.
  TLumoraLastingStringIds lasting;
  auto sheet = std::make_shared<TLumoraStylesheet>();
  if (Css.empty()) return sheet;
  sheet->ParseStylesheet(Css, "", Mode, nullptr, /*TopLevel=*/true);
  if (Mode == qmQuirks)
    sheet->ParseStylesheet("table, td, th, caption {  font-size: medium;}", "", Mode, nullptr,
                           /*TopLevel=*/true);
  sheet->BuildSelectorIndex();
  return sheet;
}

// Parsed master sheets shared by every document of the process that uses the same text in the same mode:
// the user-agent sheet is the same for every page, and parsing it again was much of the cost of a small
// document. A shared sheet is never changed after it is parsed: the cascade only reads a sheet, and sheets
// with media rules (whose state UpdateMedia sets for one document's viewport) are not shared. A handful of
// texts at most: the oldest goes when a new one comes.
class TMasterSheetCache {
 public:
  std::shared_ptr<TLumoraStylesheet> Get(std::string_view Css, uint8_t Mode) {
    {
      TLockGuard<TMutex> guard(Lock_);
      for (const TEntry& e : Entries_)
        if (e.Mode == Mode && e.Css == Css) return e.Sheet;
    }
    std::shared_ptr<TLumoraStylesheet> sheet = ParseMasterSheet(Css, Mode);
    if (!sheet->MediaListLists().empty()) return sheet;
    TLockGuard<TMutex> guard(Lock_);
    for (const TEntry& e : Entries_)
      if (e.Mode == Mode && e.Css == Css) return e.Sheet;
    if (Entries_.size() >= kMaxEntries) Entries_.erase(Entries_.begin());
    Entries_.push_back(TEntry{std::string(Css), Mode, sheet});
    return sheet;
  }

 private:
  static constexpr size_t kMaxEntries = 4;
  struct TEntry {
    std::string Css;
    uint8_t Mode;
    std::shared_ptr<TLumoraStylesheet> Sheet;
  };
  TMutex Lock_;
  std::vector<TEntry> Entries_ GUARDED_BY(Lock_);
};

TMasterSheetCache& MasterSheetCache() {
  static TMasterSheetCache cache;
  return cache;
}

}  // namespace

void TLumoraDocument::SetStylesheets(std::string_view MasterCss, std::string_view UserCss) {
  const uint8_t mode = Mode();
  MasterSheet_ = MasterSheetCache().Get(MasterCss, mode);
  UserSheet_ = std::make_unique<TLumoraStylesheet>();
  if (!UserCss.empty()) {
    UserSheet_->ParseStylesheet(UserCss, "", mode, nullptr, /*TopLevel=*/true);
    UserSheet_->BuildSelectorIndex();
  }
}

// ---- The render tree

void TLumoraDocument::BuildRenderTree() {
  TLumoraElement* root = Root();
  if (!root) return;
  RegisterLayoutClasses();
  SetRootRender(root->CreateRenderItem(nullptr));
  FixAnonymousTableBoxes();
  if (auto* item = static_cast<TLumoraRenderItem*>(GetRootRender())) {
    if (std::unique_ptr<TLumoraRenderItem> replacement = item->Normalize())
      SetRootRender(std::move(replacement));
  }
}

namespace {

// Display codes of the table model.
bool IsRowGroupDisplay(uint8_t D) {
  return D == ldTableRowGroup || D == ldTableHeaderGroup || D == ldTableFooterGroup;
}

uint8_t DisplayOf(const TLumoraRenderItemBase& Item) {
  return Item.Element() ? Item.Element()->GetComputedCss().Display : static_cast<uint8_t>(ldBlock);
}

bool IsSkippableItem(const TLumoraRenderItemBase& Item) {
  return Item.Element() && Item.Element()->IsSkippable();
}

// Whether a child of this display is already what Wanted asks for.
bool IsProper(uint8_t Display, uint8_t Wanted) {
  return Display == Wanted || (Wanted == ldTableRowGroup && IsRowGroupDisplay(Display));
}

const char* DisplayName(uint8_t Display) {
  switch (Display) {
    case ldTable:
      return "table";
    case ldTableRowGroup:
      return "table-row-group";
    case ldTableRow:
      return "table-row";
    default:
      return "table-cell";
  }
}

}  // namespace

// Repairs the table structure of the render tree after CSS 2.1's table model: tables hold row groups, row
// groups rows, rows cells, and every cell, row and row group has the parent its display needs. Missing
// boxes are anonymous elements (tag id -1, or "table_cell" for cells) with render items of the matching
// class; a display whose item class is not registered is left unrepaired. The pass repeats while it adds
// boxes, since new boxes may need parents of their own.
void TLumoraDocument::FixAnonymousTableBoxes() {
  // Wraps Parent's children [First, Last) into a new anonymous box of display Wanted.
  auto wrap = [&](TLumoraRenderItemBase& Parent, size_t First, size_t Last, uint8_t Wanted) -> bool {
    TLumoraElement* owner = Parent.Element();
    if (!owner || First >= Last) return false;
    TLumoraRenderItemClass cls = ricTablePart;
    if (Wanted == ldTable || Wanted == ldInlineTable)
      cls = ricTable;
    else if (Wanted == ldTableRow)
      cls = ricTableRow;
    else if (Wanted == ldTableCell)
      cls = ricBlock;
    const TLumoraRenderItemFactory factory = RenderItemClass(cls);
    if (!factory) return false;
    TLumoraHtmlTag* anon =
        TLumoraHtmlTag::CreateAnonymous(owner, std::string("display:") + DisplayName(Wanted));
    anon->SetAnonymousBox(true);
    if (Wanted == ldTableCell) anon->SetTagName("table_cell");
    std::unique_ptr<TLumoraRenderItemBase> box = factory(anon);
    if (!box) return false;
    TLumoraRenderItemBase* raw = box.get();
    anon->AddRenderItem(raw);
    auto& children = Parent.MutableChildren();
    for (size_t i = First; i < Last; ++i) box->AddChild(std::move(children[i]));
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(First) + 1,
                   children.begin() + static_cast<std::ptrdiff_t>(Last));
    children[First] = std::move(box);
    raw->SetParent(&Parent);
    AddTabular(raw);
    return true;
  };
  // Wraps the runs of Item's children that do not have the wanted display.
  auto wrapChildren = [&](TLumoraRenderItemBase& Item, uint8_t Wanted) {
    auto& children = Item.Children();
    size_t runStart = 0;
    bool inRun = false;
    for (size_t i = 0; i <= children.size(); ++i) {
      const bool end = i == children.size();
      bool proper = false, leaveAlone = false, skippable = false;
      if (!end) {
        const uint8_t d = DisplayOf(*children[i]);
        proper = IsProper(d, Wanted);
        leaveAlone = Wanted == ldTableRowGroup &&
                     (d == ldTableCaption || d == ldTableColumn || d == ldTableColumnGroup);
        skippable = IsSkippableItem(*children[i]);
      }
      if (end || proper || leaveAlone) {
        if (inRun && wrap(Item, runStart, i, Wanted)) i = runStart + 1;  // the child that ended the run
        inRun = false;
        continue;
      }
      if (!inRun && !skippable) {
        inRun = true;
        runStart = i;
      }
    }
  };
  // Makes sure Item's parent has the wanted display, wrapping Item and its like neighbours otherwise.
  auto ensureParent = [&](TLumoraRenderItemBase& Item, uint8_t Wanted) {
    TLumoraRenderItemBase* parent = Item.Parent();
    if (!parent || IsProper(DisplayOf(*parent), Wanted)) return;
    const uint8_t own = DisplayOf(Item);
    auto& siblings = parent->Children();
    size_t at = 0;
    while (at < siblings.size() && siblings[at].get() != &Item) ++at;
    if (at == siblings.size()) return;
    auto belongs = [&](size_t I) { return DisplayOf(*siblings[I]) == own || IsSkippableItem(*siblings[I]); };
    size_t first = at, last = at + 1;
    while (first > 0 && belongs(first - 1)) --first;
    while (last < siblings.size() && belongs(last)) ++last;
    wrap(*parent, first, last, Wanted);
  };
  size_t before = 0;
  do {
    before = TabularItems().size();
    // Items are never freed here (only moved between parents), so the pointers stay valid; the list may
    // grow while a step runs, and the step takes the new items too.
    for (size_t i = 0; i < TabularItems().size(); ++i) {
      TLumoraRenderItemBase& item = *TabularItems()[i];
      const uint8_t d = DisplayOf(item);
      if (d == ldTable || d == ldInlineTable) wrapChildren(item, ldTableRowGroup);
    }
    for (size_t i = 0; i < TabularItems().size(); ++i) {
      TLumoraRenderItemBase& item = *TabularItems()[i];
      if (!IsRowGroupDisplay(DisplayOf(item))) continue;
      if (item.Parent() && DisplayOf(*item.Parent()) != ldInlineTable) ensureParent(item, ldTable);
      wrapChildren(item, ldTableRow);
    }
    for (size_t i = 0; i < TabularItems().size(); ++i) {
      TLumoraRenderItemBase& item = *TabularItems()[i];
      if (DisplayOf(item) != ldTableRow) continue;
      ensureParent(item, ldTableRowGroup);
      wrapChildren(item, ldTableCell);
    }
    for (size_t i = 0; i < TabularItems().size(); ++i) {
      TLumoraRenderItemBase& item = *TabularItems()[i];
      if (DisplayOf(item) == ldTableCell) ensureParent(item, ldTableRow);
    }
  } while (TabularItems().size() > before);
}
