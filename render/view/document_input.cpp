// The document's input: hover, press and release, the wheel, keys, focus, the text selection and element
// lookup.
#include "base/strings.h"
#include "render/css/string_id.h"
#include "render/dom/cascade.h"
#include "render/dom/container.h"
#include "render/dom/el_text_input.h"
#include "render/dom/html_tag.h"
#include "render/layout/render_item.h"
#include "render/layout/scroll_view.h"
#include "render/view/document.h"

#include <algorithm>
#include <unordered_set>

namespace {

// White-space codes of the computed style.
enum : uint8_t { kWsNormal = 0, kWsNowrap, kWsPre, kWsPreLine, kWsPreWrap };
// user-select none.
constexpr uint8_t kUserSelectNone = 2;

// Runs Body as an event operation: a restyle it requests runs once, after it (see the class comment). The
// answer is Body's, or true when the deferred restyle ran.
template <typename F>
bool InEvent(TLumoraDocument& Doc, F&& Body) {
  // BeginUpdate and EndUpdate must pair up on both the normal and the throwing path, or the update
  // depth would stay raised and later restyles would keep waiting.
  Doc.BeginUpdate();
  bool result = false;
  try {
    result = Body();
  } catch (...) {
    Doc.EndUpdate();
    throw;
  }
  // Read before EndUpdate, while the depth still counts this operation. Depth 1 means this is the
  // outermost one; a nested operation answers with Body's result only and leaves the restyle to
  // the outer one.
  const bool restyle = Doc.UpdateDepth() == 1 && Doc.RestylePending();
  Doc.EndUpdate();
  return result || restyle;
}

// The test includes the element itself. A null Of gives false for every candidate, which is why
// leaving the page for no element at all clears hover along the whole old chain.
bool IsAncestorOrSelf(const TLumoraElement* Candidate, const TLumoraElement* Of) {
  for (const TLumoraElement* e = Of; e; e = e->GetParent())
    if (e == Candidate) return true;
  return false;
}

}  // namespace

// ---- Pointer

bool TLumoraDocument::MouseMove(float X, float Y, float ClientX, float ClientY) {
  return InEvent(*this, [&] {
    if (!Root() || !GetRootRender()) return false;
    TLumoraElement* hit = HitTest(X, Y, ClientX, ClientY);
    bool changed = false;
    TLumoraElement* old = HoverElement();
    if (hit != old) {
      if (old) {
        // Only the part of the old chain that does not contain the new hit loses its state. Moving
        // from one list item to its sibling changes the two items, while the list above them keeps
        // its hover untouched.
        for (TLumoraElement* e = old; e && !IsAncestorOrSelf(e, hit); e = e->GetParent()) {
          if (e->SetPseudoClass(lsid_hover, false)) changed = true;
          if (e->SetPseudoClass(lsid_active, false)) changed = true;
        }
        if (Container()) Container()->OnMouseEvent(old, 1);
      }
      if (hit) {
        // The mirror of the walk above: it stops at the first element that also contains the old
        // one, since that element is hovered already.
        for (TLumoraElement* e = hit; e && !IsAncestorOrSelf(e, old); e = e->GetParent())
          if (e->SetPseudoClass(lsid_hover, true)) changed = true;
        if (Container()) Container()->OnMouseEvent(hit, 0);
      }
      SetHoverElement(hit);
    }
    if (Container()) {
      TLumoraElement* under = HoverElement();  // an event handler may have made it go
      // Set on every move, not just when the hovered element changes, because the answer depends
      // on the point inside the element as well.
      Container()->SetCursor(under ? under->GetCursor(X, Y) : std::string("auto"));
    }
    // A move that flips no pseudo-class skips the restyle, which keeps movement within one element
    // cheap.
    if (changed) ::UpdateDynamicStyles(Root());
    return changed;
  });
}

bool TLumoraDocument::MouseDown(float X, float Y, float ClientX, float ClientY) {
  return InEvent(*this, [&] {
    if (!Root() || !GetRootRender()) return false;
    TLumoraElement* hit = HitTest(X, Y, ClientX, ClientY);
    SetMouseDownPoint(TLumoraPointF{X, Y});
    // A press on nothing, or on something that cannot take focus, drops the focus before the
    // element sees the press. For a focusable hit the focus is left alone here, and the element's
    // own MouseDown runs next.
    if (!hit || !hit->CanFocus()) SetFocusedElement(nullptr);
    bool changed = false;
    if (hit) changed = hit->MouseDown();
    // Remembered so that MouseUp can tell whether the release belongs to this press, and so that
    // MouseLeave and CancelPress can end it.
    SetPressedElement(hit);
    // Root() is asked again because the element's MouseDown has run since the check at the top.
    if (changed && Root()) ::UpdateDynamicStyles(Root());
    return changed;
  });
}

bool TLumoraDocument::MouseUp(float X, float Y, float ClientX, float ClientY) {
  return InEvent(*this, [&] {
    if (!Root() || !GetRootRender()) return false;
    TLumoraElement* hit = HitTest(X, Y, ClientX, ClientY);
    TLumoraElement* pressed = PressedElement();
    // Press and release belong together when either element contains the other. Pressing a span in
    // a button and releasing on the button's padding counts; releasing on a sibling of the span
    // does not.
    const bool inside = hit && pressed && (IsAncestorOrSelf(hit, pressed) || IsAncestorOrSelf(pressed, hit));
    bool changed = false;
    if (hit && hit->MouseUp(inside)) changed = true;
    // The click may have forgotten the pressed element (ForgetElement clears the field): read it again.
    pressed = PressedElement();
    // When the release lands elsewhere, the pressed element still has to hear of it, with false,
    // so that it can end its pressed state.
    if (pressed && pressed != hit && pressed->MouseUp(false)) changed = true;
    SetPressedElement(nullptr);
    if (changed && Root()) ::UpdateDynamicStyles(Root());
    return changed;
  });
}

// Works from the stored hover and pressed elements without a hit test, since there is no point to
// test. Both fields end up null and the cursor goes back to its default.
bool TLumoraDocument::MouseLeave() {
  return InEvent(*this, [&] {
    bool changed = false;
    if (TLumoraElement* hover = HoverElement()) {
      if (hover->MouseLeave()) changed = true;
      // The element's own MouseLeave may have changed the hover element, so the container is told
      // only if the pointer is still the current one.
      if (Container() && HoverElement() == hover) Container()->OnMouseEvent(hover, 1);
    }
    SetHoverElement(nullptr);
    if (TLumoraElement* pressed = PressedElement()) {
      if (pressed->MouseUp(false)) changed = true;
    }
    SetPressedElement(nullptr);
    if (Container()) Container()->SetCursor("auto");
    if (changed && Root()) ::UpdateDynamicStyles(Root());
    return changed;
  });
}

// Ends a press as a release outside the element, without a pointer position. Hover and focus are
// not touched, and with no press under way nothing happens.
bool TLumoraDocument::CancelPress() {
  return InEvent(*this, [&] {
    TLumoraElement* pressed = PressedElement();
    if (!pressed) return false;
    const bool changed = pressed->MouseUp(false);
    SetPressedElement(nullptr);
    if (changed && Root()) ::UpdateDynamicStyles(Root());
    return changed;
  });
}

// The wheel goes first to the element under the pointer, then to the scroll views around it from
// the inside out. The first one that can move takes it; false means that nobody did.
bool TLumoraDocument::MouseWheel(float X, float Y, float ClientX, float ClientY, int32_t Delta) {
  return InEvent(*this, [&] {
    if (!Root() || !GetRootRender()) return false;
    TLumoraElement* hit = HitTest(X, Y, ClientX, ClientY);
    if (!hit) return false;
    if (hit->MouseWheel(Delta)) return true;
    // A positive Delta scrolls towards the top: 120 gives -40 and -240 gives 80.
    const float dy = -(static_cast<float>(Delta) / 120.0f) * 40.0f;
    for (TLumoraRenderItemBase* base = hit->GetFirstRenderItem(); base; base = base->Parent()) {
      TLumoraScrollView* view = static_cast<TLumoraRenderItem*>(base)->ScrollView();
      if (!view) continue;
      // A view already at its end in this direction is passed over, so the next outer view scrolls
      // instead.
      if (view->CanScrollY(dy)) {
        view->ScrollByY(dy);
        return true;
      }
      // The wheel moves a view sideways only if it cannot scroll vertically in either direction.
      // Otherwise a list that reached its bottom would suddenly start sliding horizontally.
      if (!view->CanScrollY(-dy) && view->CanScrollX(dy)) {
        view->ScrollByX(dy);
        return true;
      }
    }
    return false;
  });
}

// ---- Keys

bool TLumoraDocument::KeyDown(int32_t Key, TLumoraShiftState Shift) {
  return InEvent(*this, [&] {
    // Keys go to the focused element alone; without one the answer is false, unless a deferred
    // restyle ran.
    TLumoraElement* focused = FocusedElement();
    return focused && focused->KeyDown(Key, Shift);
  });
}

bool TLumoraDocument::KeyPress(std::string_view Character) {
  return InEvent(*this, [&] {
    TLumoraElement* focused = FocusedElement();
    return focused && focused->KeyPress(Character);
  });
}

// The outputs are zeroed first, so they are defined even when the focused element is no text
// control or there is no focus.
bool TLumoraDocument::GetCaretRect(float& X, float& Y, float& Height) const {
  X = Y = Height = 0;
  const auto* text = dynamic_cast<const TLumoraElTextBase*>(FocusedElement());
  return text && text->GetCaretRect(X, Y, Height);
}

bool TLumoraDocument::DoubleClickFocused() {
  return InEvent(*this, [&] {
    TLumoraElement* focused = FocusedElement();
    return focused && focused->DoubleClick();
  });
}

bool TLumoraDocument::MouseMoveFocused(float X, float Y) {
  return InEvent(*this, [&] {
    TLumoraElement* focused = FocusedElement();
    return focused && focused->MouseMove(X, Y);
  });
}

// ---- Focus

void TLumoraDocument::SetFocusedElement(TLumoraElement* Element) {
  // Setting the same element again must cost nothing: no event operation is opened and no restyle
  // runs.
  if (Element == FocusedElement()) return;
  InEvent(*this, [&] {
    TLumoraDocumentBase::SetFocusedElement(Element);
    if (Root()) ::UpdateDynamicStyles(Root());
    return false;
  });
}

// Only display none counts, on the element or on any ancestor, because it removes the whole
// subtree. Visibility is not looked at here; RebuildSelected tests it separately.
bool TLumoraDocument::IsHidden(const TLumoraElement* Element) const {
  for (const TLumoraElement* e = Element; e; e = e->GetParent())
    if (e->GetComputedCss().Display == ldNone) return true;
  return false;
}

bool TLumoraDocument::CanTakeFocus(const TLumoraElement* Element) const {
  return Element->CanFocus() && !IsHidden(Element);
}

// Walks the elements in the order Elements() gives them, without wrapping round: past the last
// candidate it returns false and the focus stays where it was. With no focus it starts at the
// first element.
bool TLumoraDocument::FocusNext() {
  const std::vector<TLumoraElement*> all = Elements();
  size_t start = 0;
  if (TLumoraElement* focused = FocusedElement()) {
    const auto it = std::find(all.begin(), all.end(), focused);
    // With the focus at index 2 the search starts at 3. A focused element missing from the list
    // gives all.size(), so the loop finds nothing.
    start = it == all.end() ? all.size() : static_cast<size_t>(it - all.begin()) + 1;
  }
  for (size_t i = start; i < all.size(); ++i)
    if (CanTakeFocus(all[i])) {
      SetFocusedElement(all[i]);
      return true;
    }
  return false;
}

bool TLumoraDocument::FocusPrevious() {
  const std::vector<TLumoraElement*> all = Elements();
  size_t end = all.size();  // one past the first candidate, going backwards
  if (TLumoraElement* focused = FocusedElement()) {
    const auto it = std::find(all.begin(), all.end(), focused);
    end = it == all.end() ? 0 : static_cast<size_t>(it - all.begin());
  }
  // The test decrements an unsigned index: with end 3 the body sees 2, 1, 0, and with end 0 it
  // never runs.
  for (size_t i = end; i-- > 0;)
    if (CanTakeFocus(all[i])) {
      SetFocusedElement(all[i]);
      return true;
    }
  return false;
}

// ---- Selection

void TLumoraDocument::ResetSelection() {
  Selected_.clear();
  SelAnchor_ = SelFocus_ = nullptr;
  SelAnchorOffset_ = SelFocusOffset_ = 0;
  // No positions are known until RebuildSelected finds them; -1 marks that state.
  SelAnchorIndex_ = SelFocusIndex_ = -1;
  Selecting_ = false;
  WordOrigin_ = nullptr;
}

void TLumoraDocument::ClearSelection() { ResetSelection(); }

// A non-empty set is not enough: when anchor and focus sit at the same offset of one run, the run
// is in the set but its range is empty.
bool TLumoraDocument::HasSelection() const {
  int32_t start = 0, end = 0;
  return std::any_of(Selected_.begin(), Selected_.end(),
                     [&](const TLumoraElement* Run) { return GetSelectionRange(Run, start, end); });
}

// The nearest text is the fallback, so that a drag through margins or gaps between lines still
// reaches a run.
TLumoraElement* TLumoraDocument::TextRunAt(float X, float Y) const {
  auto* root = static_cast<TLumoraRenderItem*>(GetRootRender());
  if (!Root() || !root) return nullptr;
  if (TLumoraElement* run = root->ElementAtPoint(X, Y)) return run;
  return root->FindNearestText(X, Y);
}

int32_t TLumoraDocument::CharIndexAt(const TLumoraElement* Run, float X) const {
  const TLumoraRenderItemBase* item = Run->GetFirstRenderItem();
  const TLumoraElement* parent = Run->GetParent();
  if (!item || !parent || !parent->GetComputedCss().Font || !Container()) return 0;
  float left = 0;
  // Sums the item's offsets up to the root and takes off what each level has scrolled. With
  // offsets 10 and 20 and a scroll of 5, left is 25, so X = 40 asks for the character at 15.
  for (const TLumoraRenderItemBase* i = item; i; i = i->Parent())
    left += i->Pos().X - static_cast<const TLumoraRenderItem*>(i)->ScrollX();
  return Container()->CharIndexAtX(Run->GetText(), parent->GetComputedCss().Font, X - left);
}

// Sets only the anchor; the selected set stays empty until ExtendSelection supplies a focus, so a
// press without a drag selects nothing. With no run found, the null anchor makes ExtendSelection
// refuse.
void TLumoraDocument::BeginSelection(float X, float Y, float, float) {
  TLumoraElement* run = TextRunAt(X, Y);
  ResetSelection();
  SelAnchor_ = run;
  Selecting_ = true;
  if (run) SelAnchorOffset_ = CharIndexAt(run, X);
}

bool TLumoraDocument::ExtendSelection(float X, float Y, float, float) {
  if (!Selecting_ || !SelAnchor_) return false;
  TLumoraElement* run = TextRunAt(X, Y);
  if (!run) return false;
  const int32_t offset = CharIndexAt(run, X);
  // False means that nothing changed, so pointer moves within one character do not rebuild the
  // set.
  if (run == SelFocus_ && offset == SelFocusOffset_) return false;
  SelFocus_ = run;
  SelFocusOffset_ = offset;
  RebuildSelected();
  return true;
}

bool TLumoraDocument::SelectWordAt(float X, float Y) {
  auto* root = static_cast<TLumoraRenderItem*>(GetRootRender());
  if (!Root() || !root) return false;
  TLumoraElement* run = root->ElementAtPoint(X, Y);
  if (!run || !run->IsText() || run->IsSpace()) return false;
  // Text the page made unselectable takes no word selection either.
  if (run->GetComputedCss().UserSelect == kUserSelectNone) return false;
  // Reset only after all the checks, so a double click that finds no word leaves the existing
  // selection in place.
  ResetSelection();
  SelAnchor_ = SelFocus_ = WordOrigin_ = run;
  SelAnchorOffset_ = 0;
  SelFocusOffset_ = static_cast<int32_t>(run->GetText().size());
  Selecting_ = true;
  // Inserted directly, without RebuildSelected, so both indices stay -1. GetSelectionRange does
  // not need them while anchor and focus are the same run.
  Selected_.insert(run);
  return true;
}

bool TLumoraDocument::ExtendWordSelection(float X, float Y, float, float) {
  if (!WordOrigin_) return false;
  TLumoraElement* run = TextRunAt(X, Y);
  if (!run) return false;
  TLumoraElement* first = WordOrigin_;
  TLumoraElement* last = run;
  if (run != WordOrigin_) {
    // Finds out which of the two runs comes first. With runs A to D and the origin at C, pointing
    // at A selects A to C and pointing at D selects C to D; the origin itself never moves.
    for (TLumoraElement* e : Elements()) {
      if (e == WordOrigin_) break;
      if (e == run) {
        first = run;
        last = WordOrigin_;
        break;
      }
    }
  }
  SelAnchor_ = first;
  SelAnchorOffset_ = 0;
  SelFocus_ = last;
  SelFocusOffset_ = static_cast<int32_t>(last->GetText().size());
  RebuildSelected();
  return true;
}

void TLumoraDocument::SelectAll() {
  TLumoraElement* first = nullptr;
  TLumoraElement* last = nullptr;
  for (TLumoraElement* e : Elements())
    if (e->IsText()) {
      if (!first) first = e;
      last = e;
    }
  // Without any text the previous selection is left as it is.
  if (!first) return;
  SelAnchor_ = first;
  SelFocus_ = last;
  SelAnchorOffset_ = 0;
  SelFocusOffset_ = static_cast<int32_t>(last->GetText().size());
  RebuildSelected();
}

void TLumoraDocument::RebuildSelected() {
  Selected_.clear();
  if (!SelAnchor_ || !SelFocus_) return;
  const std::vector<TLumoraElement*> all = Elements();
  int32_t anchor = -1, focus = -1;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == SelAnchor_) anchor = static_cast<int32_t>(i);
    if (all[i] == SelFocus_) focus = static_cast<int32_t>(i);
  }
  // If either end is no longer among the elements, the set stays empty instead of covering a wrong
  // stretch.
  if (anchor < 0 || focus < 0) return;
  SelAnchorIndex_ = anchor;
  SelFocusIndex_ = focus;
  const size_t from = static_cast<size_t>(std::min(anchor, focus));
  const size_t to = static_cast<size_t>(std::max(anchor, focus));
  // The stretch runs in document order whichever way the user dragged. An end run may itself be
  // filtered out below and still serve as the boundary.
  for (size_t i = from; i <= to; ++i) {
    TLumoraElement* e = all[i];
    const TLumoraElement* parent = e->GetParent();
    if (!e->IsText() || !parent) continue;
    if (e->GetComputedCss().UserSelect == kUserSelectNone) continue;
    if (parent->GetComputedCss().Visibility != 0 || IsHidden(parent)) continue;
    Selected_.insert(e);
  }
}

// Start and End are offsets into GetText(). They are zeroed first, and the result is false for a
// run that is not selected or has an empty range.
bool TLumoraDocument::GetSelectionRange(const TLumoraElement* TextElement, int32_t& Start,
                                        int32_t& End) const {
  Start = End = 0;
  if (!TextElement || !Selected_.contains(TextElement) || !SelAnchor_ || !SelFocus_) return false;
  const int32_t length = static_cast<int32_t>(TextElement->GetText().size());
  if (SelAnchor_ == SelFocus_) {
    if (TextElement == SelAnchor_) {
      Start = std::min(SelAnchorOffset_, SelFocusOffset_);
      End = std::max(SelAnchorOffset_, SelFocusOffset_);
      return Start != End;
    }
    End = length;  // a run the word selection added
    return End > 0;
  }
  // A drag upwards swaps the ends. With the anchor at index 9, offset 4, and the focus at index 5,
  // offset 2, the run at 5 is selected from 2 to its end and the run at 9 from 0 to 4.
  const bool anchorFirst = SelAnchorIndex_ <= SelFocusIndex_;
  const TLumoraElement* first = anchorFirst ? SelAnchor_ : SelFocus_;
  const TLumoraElement* last = anchorFirst ? SelFocus_ : SelAnchor_;
  const int32_t firstOffset = anchorFirst ? SelAnchorOffset_ : SelFocusOffset_;
  const int32_t lastOffset = anchorFirst ? SelFocusOffset_ : SelAnchorOffset_;
  if (TextElement == first && TextElement == last) {
    End = length;
  } else if (TextElement == first) {
    Start = std::clamp(firstOffset, 0, length);
    End = length;
  } else if (TextElement == last) {
    End = std::clamp(lastOffset, 0, length);
  } else {
    End = length;
  }
  return Start < End;
}

std::string TLumoraDocument::GetSelectedText() const {
  std::string text;
  if (Selected_.empty()) return text;
  // Line breaks are held back until more selected text follows, so a break after the last run adds
  // no trailing newline.
  int32_t pendingBreaks = 0;
  const TLumoraElement* lastBlock = nullptr;
  bool anyRun = false;
  for (const TLumoraElement* e : Elements()) {
    if (!e->IsText()) {
      // A line break (br) after some text: the next selected text starts on a new line.
      if (e->IsBreak() && !text.empty()) ++pendingBreaks;
      continue;
    }
    int32_t start = 0, end = 0;
    if (!GetSelectionRange(e, start, end)) continue;
    text.append(static_cast<size_t>(pendingBreaks), '\n');
    pendingBreaks = 0;
    const TLumoraElement* parent = e->GetParent();
    const TLumoraElement* block = parent;
    while (block && !block->IsBlockLevel()) block = block->GetParent();
    // Runs in different blocks are put on separate lines, unless a break has just written the
    // newline: two paragraphs "a" and "b" give "a", a newline, "b".
    if (anyRun && block != lastBlock && !text.empty() && text.back() != '\n') text += '\n';
    anyRun = true;
    lastBlock = block;
    const std::string shown = e->GetText();
    const std::string_view part =
        std::string_view(shown).substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    if (e->IsSpace()) {
      // The run's own characters: a collapsible run shows a single space whatever it holds.
      std::string source;
      e->AppendTextContent(source);
      const uint8_t ws = parent ? parent->GetComputedCss().WhiteSpace : static_cast<uint8_t>(kWsNormal);
      if (ws == kWsPre || ws == kWsPreWrap) {
        text += source;
      } else if (ws == kWsPreLine && source.find('\n') != std::string::npos) {
        // In pre-line text a run holding a newline becomes one newline, and the space before it
        // goes, as it would only trail the line.
        if (!text.empty() && text.back() == ' ') text.pop_back();
        // Collapsible white space becomes one space, and none at the start or after another space
        // or newline.
        text += '\n';
      } else if (!text.empty() && text.back() != ' ' && text.back() != '\n') {
        text += ' ';
      }
      continue;
    }
    // A whole run gives its own content; a partial one has to be cut from GetText(), because the
    // offsets count in that string.
    if (start == 0 && end == static_cast<int32_t>(shown.size()))
      e->AppendTextContent(text);
    else
      text += part;
  }
  return text;
}

// ---- Lookup

TLumoraElement* TLumoraDocument::FindAnchor(std::string_view Name) const {
  // An id wins over a name attribute, even if the named element comes earlier.
  if (TLumoraElement* byId = GetElementById(Name)) return byId;
  for (TLumoraElement* e : Elements()) {
    const int32_t tag = e->GetTagId();
    if (tag == -1 || tag == lsid__tag_before || tag == lsid__tag_after || e->IsAnonymousBox()) continue;
    // A missing attribute reads as an empty string, so without the second test an empty Name would
    // match the first element that has no name.
    if (e->GetAttribute("name", "") == Name && !Name.empty()) return e;
  }
  return nullptr;
}
