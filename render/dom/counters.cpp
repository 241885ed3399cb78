// CSS counters: the lookups and updates on elements, and the bookkeeping that lets a dynamic refresh undo
// and redo what an element reset and incremented.
//
// Values are stored as 32-bit integers; every sum is formed in 64 bits and clamped to the 32-bit range, so
// a counter at 2147483647 stays there when incremented. The nearest preceding sibling that holds a counter
// is found through an index of the parent's children (TCounterHolderIndex) instead of a walk over every
// earlier sibling, so numbering a long list stays linear.
#include "render/css/string_id.h"
#include "render/css/style.h"
#include "render/dom/custom_properties.h"
#include "render/dom/element.h"
#include "render/dom/html_tag.h"
#include "render/dom/internal/counter_index.h"
#include "render/dom/list_numbering.h"
#include "render/graphics/text_utils.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

int32_t Clamp32(int64_t V) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Tells the boxes of ::before and ::after from ordinary elements. IncrementCounter uses it to
// choose where a counter that nobody holds yet is created.
bool IsGeneratedBox(const TLumoraElement* E) {
  const int32_t tag = E->GetTagId();
  return tag == lsid__tag_before || tag == lsid__tag_after;
}

// A whole word that reads as an integer (optional sign, digits), clamped to 32 bits.
bool WordAsInteger(const std::string& Word, int64_t& Value) {
  // Value is written only on success. ForEachCounterPair relies on this: a word that is no integer
  // leaves its default in place.
  if (Word.empty()) return false;
  // The sign is stepped over here because std::from_chars does not accept a leading '+'; a '-' is
  // applied to the result further down.
  size_t i = (Word[0] == '-' || Word[0] == '+') ? 1 : 0;
  if (i == Word.size()) return false;
  for (size_t k = i; k < Word.size(); ++k)
    if (Word[k] < '0' || Word[k] > '9') return false;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(Word.data() + i, Word.data() + Word.size(), v);
  // std::from_chars leaves v at 0 when the digits overflow, so the limit is put in by hand. Twenty
  // nines then end as 2147483647, and with a '-' in front as -2147483648.
  if (ec == std::errc::result_out_of_range)
    v = std::numeric_limits<int64_t>::max();
  else if (ec != std::errc() || end != Word.data() + Word.size())
    return false;
  Value = Word[0] == '-' ? -std::min<int64_t>(v, std::numeric_limits<int64_t>::max()) : v;
  Value = Clamp32(Value);
  return true;
}

// Name/value pairs of a counter-reset or counter-increment word list.
template <typename F>
void ForEachCounterPair(const std::vector<std::string>& Words, int64_t Default, F&& Each) {
  for (size_t i = 0; i < Words.size();) {
    const int32_t name = NameToStringId(Words[i]);
    int64_t value = Default;
    // A number belongs to the name before it and is consumed with it; otherwise only the name is.
    // With Default 1, "a 3 b" gives (a, 3) and then (b, 1).
    if (i + 1 < Words.size() && WordAsInteger(Words[i + 1], value))
      i += 2;
    else
      i += 1;
    Each(name, value);
  }
}

void BuildIndex(TCounterHolderIndex& Index, const std::vector<TLumoraElement*>& Children,
                uint64_t Generation) {
  // Children are visited in order, so each holder list comes out ascending, as the binary searches
  // in CounterHolderBefore and CounterHolderAdded require. The lists keep positions and no values,
  // so changing the value of an existing counter leaves the index correct.
  Index.Position.clear();
  Index.Holders.clear();
  for (size_t i = 0; i < Children.size(); ++i) {
    Index.Position[Children[i]] = static_cast<int32_t>(i);
    if (const auto* counters = Children[i]->GetCounters())
      for (const auto& [name, value] : *counters) Index.Holders[name].push_back(static_cast<int32_t>(i));
  }
  Index.Generation = Generation;
  Index.Valid = true;
}

}  // namespace

// ---- Elements

void TLumoraElement::FreeCounters() {
  // Asks for the record without making one. The parent's index is not told; CounterHolderBefore
  // notices the stale entry when it meets it.
  if (TRare* rare = RareRecord(/*Make=*/false)) rare->Counters.reset();
}

TLumoraElement* TLumoraElement::FindCounterInPrevSiblings(int32_t Name, int32_t& Value) const {
  Value = 0;
  const auto* parent = dynamic_cast<const TLumoraHtmlTag*>(Parent);
  if (parent) return parent->CounterHolderBefore(this, Name, Value);
  if (!Parent) return nullptr;
  // Other parents keep no index: walk back.
  const auto& siblings = Parent->GetChildren();
  auto it = std::find(siblings.begin(), siblings.end(), this);
  while (it != siblings.begin()) {
    --it;
    if (const auto* c = (*it)->GetCounters()) {
      const auto hit = c->find(Name);
      if (hit != c->end()) {
        Value = hit->second;
        return *it;
      }
    }
  }
  return nullptr;
}

// Looks at each level from this element up to the root: first the element's own counters, then its
// nearest preceding sibling that holds Name. An inner counter thus hides an outer one of the same
// name. On a miss Holder is null and Value 0.
bool TLumoraElement::FindCounter(int32_t Name, TLumoraElement*& Holder, int32_t& Value) const {
  for (const TLumoraElement* e = this; e; e = e->Parent) {
    if (const std::map<int32_t, int32_t>* counters = e->CounterMap()) {
      const auto hit = counters->find(Name);
      if (hit != counters->end()) {
        Holder = const_cast<TLumoraElement*>(e);
        Value = hit->second;
        return true;
      }
    }
    int32_t v = 0;
    if (TLumoraElement* h = e->FindCounterInPrevSiblings(Name, v)) {
      Holder = h;
      Value = v;
      return true;
    }
  }
  Holder = nullptr;
  Value = 0;
  return false;
}

void TLumoraElement::SetCounter(int32_t Name, int64_t Value) {
  TRare* rare = RareRecord(/*Make=*/true);
  if (!rare) return;  // a kind that keeps no counters
  std::unique_ptr<std::map<int32_t, int32_t>>& counters = rare->Counters;
  if (!counters) counters = std::make_unique<std::map<int32_t, int32_t>>();
  const auto [it, added] = counters->insert_or_assign(Name, Clamp32(Value));
  (void)it;
  // Only a new name is reported to the parent, since an overwritten value does not change who
  // holds the counter. Without the report, lookups from later siblings would miss this holder,
  // because the index is rebuilt only for a stale entry or a changed child list.
  if (added)
    if (const auto* parent = dynamic_cast<const TLumoraHtmlTag*>(Parent))
      parent->CounterHolderAdded(this, Name);
}

void TLumoraElement::IncrementCounter(int32_t Name, int64_t Delta) {
  TLumoraElement* holder = nullptr;
  int32_t value = 0;
  if (FindCounter(Name, holder, value)) {
    holder->SetCounter(Name, static_cast<int64_t>(value) + Delta);
    return;
  }
  // Nobody holds the counter, so it starts at Delta, as if from 0, on the parent, where following
  // siblings find it. A generated box goes one level higher: the ::before of a first list item
  // creates the counter on the list with 1, and the ::before of the next item finds it there and
  // makes it 2.
  TLumoraElement* target = Parent;
  if (target && IsGeneratedBox(this) && target->Parent) target = target->Parent;
  if (!target) target = this;
  target->SetCounter(Name, Delta);
}

// Leaves the parent's index as it is; the entry that no longer matches is found out by the next
// lookup that lands on it.
void TLumoraElement::RemoveCounter(int32_t Name) {
  if (std::map<int32_t, int32_t>* counters = CounterMap()) counters->erase(Name);
}

std::string TLumoraElement::FormatCounter(int32_t Value, std::string_view StyleName) {
  // A style name outside the keyword list gives a negative index and falls through to plain
  // decimal.
  const int32_t style = IndexOfDelimitedWord(StyleName, KeywordListOf(lsid_list_style_type), -1, ';');
  if (style >= 0) return FormatListNumber(Value, static_cast<uint8_t>(style));
  return std::to_string(Value);
}

std::string TLumoraElement::CounterText(std::string_view NameText, std::string_view StyleName) const {
  TLumoraElement* holder = nullptr;
  int32_t value = 0;
  // The result can be ignored: a counter that is not found leaves value at 0, which is then
  // formatted like any other.
  FindCounter(NameToStringId(NameText), holder, value);
  return FormatCounter(value, StyleName);
}

// Args are the counter name, the separator and an optional style. Values are gathered from this
// element outwards and joined in reverse: 2 on the inner list and 1 on the outer one, with
// separator ".", give "1.2".
std::string TLumoraElement::CountersText(const std::vector<std::string>& Args) const {
  if (Args.size() < 2) return {};
  const int32_t name = NameToStringId(Args[0]);
  const std::string separator = TrimChars(Args[1], "\"'");
  const std::string style = Args.size() > 2 ? TrimChars(Args[2], kCssBlanks) : std::string();
  std::vector<std::string> values;  // innermost first
  for (const TLumoraElement* e = this; e; e = e->Parent) {
    if (const std::map<int32_t, int32_t>* counters = e->CounterMap()) {
      const auto hit = counters->find(name);
      if (hit != counters->end()) {
        values.push_back(FormatCounter(hit->second, style));
        // A level gives at most one value: the element's own counter hides those of its preceding
        // siblings.
        continue;
      }
    }
    int32_t v = 0;
    if (e->FindCounterInPrevSiblings(name, v)) values.push_back(FormatCounter(v, style));
  }
  // With no counter in scope the text is a single formatted 0, not empty.
  if (values.empty()) return FormatCounter(0, style);
  std::string out;
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (it != values.rbegin()) out += separator;
    out += *it;
  }
  return out;
}

// ---- The index of the children's counters

TLumoraElement* TLumoraHtmlTag::CounterHolderBefore(const TLumoraElement* Child, int32_t Name,
                                                    int32_t& Value) const {
  Value = 0;
  if (!CounterIndex_) CounterIndex_ = std::make_unique<TCounterHolderIndex>();
  TCounterHolderIndex& index = *CounterIndex_;
  // The first pass uses the index if it matches the current child list; the second always rebuilds
  // it. Two passes suffice, as a fresh index has no stale entries.
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    if (!index.Valid || index.Generation != ChildGeneration_ || attempt == 1)
      BuildIndex(index, Children, ChildGeneration_);
    const auto pos = index.Position.find(Child);
    if (pos == index.Position.end()) return nullptr;
    const auto list = index.Holders.find(Name);
    if (list == index.Holders.end()) return nullptr;
    const std::vector<int32_t>& v = list->second;
    // Finds the first holder at or after Child, so the entry before it is the nearest one strictly
    // earlier. With holders at 0, 3 and 7, a child at 5 gets 3, and the child at 3 gets 0, never
    // itself.
    const auto it = std::lower_bound(v.begin(), v.end(), pos->second);
    if (it == v.begin()) return nullptr;
    TLumoraElement* holder = Children[static_cast<size_t>(*(it - 1))];
    if (const auto* c = holder->GetCounters()) {
      const auto hit = c->find(Name);
      if (hit != c->end()) {
        Value = hit->second;
        return holder;
      }
    }
    // A stale entry (the holder's counter went away): rebuild once.
  }
  return nullptr;
}

void TLumoraHtmlTag::CounterHolderAdded(const TLumoraElement* Child, int32_t Name) const {
  // An index not yet built or already invalid needs no upkeep, since the next lookup builds it
  // from the children.
  if (!CounterIndex_ || !CounterIndex_->Valid) return;
  TCounterHolderIndex& index = *CounterIndex_;
  // Positions recorded for another child list cannot be extended, so the index is dropped for the
  // next lookup to rebuild.
  if (index.Generation != ChildGeneration_) {
    index.Valid = false;
    return;
  }
  const auto pos = index.Position.find(Child);
  if (pos == index.Position.end()) {
    index.Valid = false;
    return;
  }
  std::vector<int32_t>& v = index.Holders[Name];
  const auto it = std::lower_bound(v.begin(), v.end(), pos->second);
  // Inserts at the sorted place. The position may already be there, left by a counter that was
  // removed and is now set again.
  if (it == v.end() || *it != pos->second) v.insert(it, pos->second);
}

// ---- The bookkeeping of one tag

void TLumoraHtmlTag::RecordCounters(const TLumoraStyle& Style) {
  // Resets go before increments, so an element that resets a counter to 0 and increments it by 1
  // ends at 1 on its own counter.
  const TLumoraPropertyValue& resets = Style.GetProperty(lsid_counter_reset);
  if (resets.Kind == pvStringList && resets.StringList) {
    ForEachCounterPair(*resets.StringList, 0, [&](int32_t Name, int64_t Value) {
      if (!CounterBook_) CounterBook_ = std::make_unique<TCounterBook>();
      CounterBook_->Resets[Name] = Clamp32(Value);
      // After UndoCounterIncrements the reset is only noted in the book; ReapplyCounters compares
      // it with the previous one and applies it.
      if (!CountersMoved_) SetCounter(Name, Value);
    });
  }
  const TLumoraPropertyValue& increments = Style.GetProperty(lsid_counter_increment);
  if (increments.Kind == pvStringList && increments.StringList) {
    ForEachCounterPair(*increments.StringList, 1, [&](int32_t Name, int64_t Value) {
      if (!CounterBook_) CounterBook_ = std::make_unique<TCounterBook>();
      int32_t& total = CounterBook_->Increments[Name];
      // Increments of a repeated name add up, so that one subtraction can undo them all: "a 1 a 2"
      // is booked as 3.
      total = Clamp32(static_cast<int64_t>(total) + Value);
      IncrementCounter(Name, Value);
    });
  }
}

// First half of a refresh: takes back what this tag added and sets its resets aside.
// RecordCounters then books the new style, and ReapplyCounters settles the resets.
void TLumoraHtmlTag::UndoCounterIncrements() {
  if (CounterBook_) {
    for (const auto& [name, total] : CounterBook_->Increments)
      IncrementCounter(name, -static_cast<int64_t>(total));
    // Emptied so that a second call does not subtract the same amounts again.
    CounterBook_->Increments.clear();
  }
  // Only the first call of a refresh moves the resets; a repeated one would replace the remembered
  // set before ReapplyCounters has used it.
  if (!CountersMoved_) {
    CountersMoved_ = true;
    if (CounterBook_) {
      CounterBook_->PrevResets = std::move(CounterBook_->Resets);
      CounterBook_->Resets.clear();
    }
  }
}

void TLumoraHtmlTag::ReapplyCounters() {
  if (!CountersMoved_) return;
  CountersMoved_ = false;
  if (!CounterBook_) return;
  TCounterBook& book = *CounterBook_;
  for (const auto& [name, v] : book.Resets) {
    const auto old = book.PrevResets.find(name);
    const bool hadOld = old != book.PrevResets.end();
    const std::map<int32_t, int32_t>* counters = CounterMap();
    const auto current = counters ? counters->find(name) : decltype(counters->end()){};
    // The null test must come first: without a map, current is a default iterator that may not be
    // compared with end().
    const bool hasCurrent = counters && current != counters->end();
    if (hadOld && hasCurrent) {
      // Shifts the counter by the change in the reset, which keeps increments made on it since. A
      // counter at 8 that was reset to 5 and is now reset to 10 becomes 8 + 10 - 5 = 13.
      if (old->second != v) SetCounter(name, static_cast<int64_t>(current->second) + v - old->second);
      continue;
    }
    const auto inc = book.Increments.find(name);
    const int64_t i = inc == book.Increments.end() ? 0 : inc->second;
    // RecordCounters ran before this counter was set here, so its increment may have gone to an
    // outer holder. It is taken back, the counter set, and the increment repeated on it. With an
    // outer counter at 4, reset 0 and increment 1: the outer one went to 5, returns to 4, and this
    // element's own ends at 1.
    if (i != 0) IncrementCounter(name, -i);
    SetCounter(name, v);
    if (i != 0) IncrementCounter(name, i);
  }
  // A name the new style no longer resets loses its counter here, so lookups go on to earlier
  // siblings and ancestors.
  for (const auto& [name, v] : book.PrevResets)
    if (!book.Resets.contains(name)) RemoveCounter(name);
  book.PrevResets.clear();
}
