// Declaration blocks: values, order and importance, inherit, aliases and deferred math.
#include "render/css/style.h"

#include "base/strings.h"
#include "render/css/css_parser.h"
#include "render/css/internal/property_grammar.h"
#include "render/css/string_id.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <unordered_map>

namespace {

// Whether a stored value stays in force against a new declaration of the same property at Order: an
// important value against a normal one, or a later one of the same importance.
bool KeepsStoredValue(const TLumoraPropertyValue& Stored, const TLumoraPropertyValue& New, int32_t Order) {
  // A stored important value of order 3 stays against a normal one of order 9; a stored normal
  // value of order 3 gives way to an important one of order 2. At equal order and importance the
  // new value wins, which lets ResolveDeferredCalc replace a value at its own order.
  return (Stored.Important && !New.Important) || (Stored.Order > Order && Stored.Important == New.Important);
}

bool IsCustomName(std::string_view Name) { return Name.size() >= 2 && Name[0] == '-' && Name[1] == '-'; }

constexpr std::string_view kBoxKeywords = "border-box;padding-box;content-box";
constexpr std::string_view kSelfAlignKeywords =
    "auto;normal;stretch;baseline;center;start;end;self-start;self-end;flex-start;flex-end";

const std::unordered_map<int32_t, std::string_view>& KeywordLists() {
  static const std::unordered_map<int32_t, std::string_view> lists = {
      {lsid_display,
       "none;block;inline;inline-block;inline-table;list-item;table;table-caption;table-cell;table-column;"
       "table-column-group;table-footer-group;table-header-group;table-row;table-row-group;inline-text;flex;"
       "inline-flex;grid;inline-grid;flow-root"},
      {lsid_visibility, "visible;hidden;collapse"},
      {lsid_user_select, "auto;text;none;all"},
      {lsid_position, "static;relative;absolute;fixed;sticky"},
      {lsid_float, "none;left;right"},
      {lsid_clear, "none;left;right;both"},
      {lsid_overflow, kOverflowKeywords},
      {lsid_overflow_x, kOverflowKeywords},
      {lsid_appearance,
       "none;auto;menulist-button;textfield;button;checkbox;listbox;menulist;meter;progress-bar;push-button;"
       "radio;searchfield;slider-horizontal;square-button;textarea"},
      {lsid_box_sizing, "content-box;border-box"},
      {lsid_text_align, "left;right;center;justify;-webkit-center;-webkit-left;-webkit-right"},
      {lsid_vertical_align, "baseline;sub;super;top;text-top;middle;bottom;text-bottom"},
      {lsid_text_transform, "none;capitalize;uppercase;lowercase"},
      {lsid_white_space, "normal;nowrap;pre;pre-line;pre-wrap"},
      {lsid_font_style, "normal;italic"},
      {lsid_font_variant,
       "normal;small-caps;all-small-caps;petite-caps;all-petite-caps;unicase;titling-caps"},
      {lsid_font_weight, "normal;bold;bolder;lighter"},
      {lsid_list_style_type,
       "none;circle;disc;square;armenian;cjk-ideographic;decimal;decimal-leading-zero;georgian;hebrew;"
       "hiragana;"
       "hiragana-iroha;katakana;katakana-iroha;lower-alpha;lower-greek;lower-latin;lower-roman;upper-alpha;"
       "upper-latin;upper-roman"},
      {lsid_list_style_position, "inside;outside"},
      {lsid_border_top_style, kBorderStyleKeywords},
      {lsid_border_right_style, kBorderStyleKeywords},
      {lsid_border_bottom_style, kBorderStyleKeywords},
      {lsid_border_left_style, kBorderStyleKeywords},
      {lsid_border_collapse, "collapse;separate"},
      {lsid_table_layout, "auto;fixed"},
      {lsid_background_attachment, "scroll;fixed"},
      {lsid_background_repeat, "repeat;repeat-x;repeat-y;no-repeat"},
      {lsid_background_origin, kBoxKeywords},
      {lsid_background_clip, kBoxKeywords},
      {lsid_flex_direction, "row;row-reverse;column;column-reverse"},
      {lsid_flex_wrap, "nowrap;wrap;wrap-reverse"},
      {lsid_justify_content,
       "normal;flex-start;flex-end;center;space-between;space-around;start;end;left;right;space-evenly;"
       "stretch"},
      {lsid_align_content,
       "flex-start;start;flex-end;end;center;space-between;space-around;stretch;space-evenly"},
      {lsid_align_items, kSelfAlignKeywords},
      {lsid_align_self, kSelfAlignKeywords},
      {lsid_justify_items, kSelfAlignKeywords},
      {lsid_justify_self, kSelfAlignKeywords},
      {lsid_caption_side, "top;bottom"},
      {lsid_overflow_wrap, "normal;break-word;anywhere"},
      {lsid_text_decoration_style, "solid;double;dotted;dashed;wavy"},
      {lsid_text_emphasis_position, "over;under;left;right"},
  };
  return lists;
}

// The lists name longhands directly and no other shorthand of the table, so SetInherit needs no
// recursion: border leads straight to its twelve longhands. The base URL entry under list-style
// goes along with the image, so both are inherited together.
const std::unordered_map<int32_t, std::vector<int32_t>>& Shorthands() {
  static const std::unordered_map<int32_t, std::vector<int32_t>> table = {
      {lsid_font,
       {lsid_font_style, lsid_font_variant, lsid_font_weight, lsid_font_size, lsid_line_height,
        lsid_font_family}},
      {lsid_background,
       {lsid_background_color, lsid_background_position_x, lsid_background_position_y, lsid_background_repeat,
        lsid_background_attachment, lsid_background_image, lsid_background_size, lsid_background_origin,
        lsid_background_clip}},
      {lsid_list_style,
       {lsid_list_style_image, lsid_list_style_image_baseurl, lsid_list_style_position,
        lsid_list_style_type}},
      {lsid_margin, {lsid_margin_top, lsid_margin_right, lsid_margin_bottom, lsid_margin_left}},
      {lsid_padding, {lsid_padding_top, lsid_padding_right, lsid_padding_bottom, lsid_padding_left}},
      {lsid_border_width,
       {lsid_border_top_width, lsid_border_right_width, lsid_border_bottom_width, lsid_border_left_width}},
      {lsid_border_style,
       {lsid_border_top_style, lsid_border_right_style, lsid_border_bottom_style, lsid_border_left_style}},
      {lsid_border_color,
       {lsid_border_top_color, lsid_border_right_color, lsid_border_bottom_color, lsid_border_left_color}},
      {lsid_border_top, {lsid_border_top_width, lsid_border_top_style, lsid_border_top_color}},
      {lsid_border_right, {lsid_border_right_width, lsid_border_right_style, lsid_border_right_color}},
      {lsid_border_bottom, {lsid_border_bottom_width, lsid_border_bottom_style, lsid_border_bottom_color}},
      {lsid_border_left, {lsid_border_left_width, lsid_border_left_style, lsid_border_left_color}},
      {lsid_border,
       {lsid_border_top_width, lsid_border_right_width, lsid_border_bottom_width, lsid_border_left_width,
        lsid_border_top_style, lsid_border_right_style, lsid_border_bottom_style, lsid_border_left_style,
        lsid_border_top_color, lsid_border_right_color, lsid_border_bottom_color, lsid_border_left_color}},
      {lsid_flex, {lsid_flex_grow, lsid_flex_shrink, lsid_flex_basis}},
      {lsid_flex_flow, {lsid_flex_direction, lsid_flex_wrap}},
      {lsid_gap, {lsid_row_gap, lsid_column_gap}},
      {lsid_grid_column, {lsid_grid_column_start, lsid_grid_column_end}},
      {lsid_grid_row, {lsid_grid_row_start, lsid_grid_row_end}},
      {lsid_outline, {lsid_outline_width, lsid_outline_style, lsid_outline_color}},
      {lsid_text_decoration,
       {lsid_text_decoration_color, lsid_text_decoration_line, lsid_text_decoration_style,
        lsid_text_decoration_thickness}},
      {lsid_text_emphasis, {lsid_text_emphasis_style, lsid_text_emphasis_color}},
  };
  return table;
}

// A function named var at any depth.
bool HasVarCall(TLumoraCssTokenSpan Values) {
  for (const auto& t : Values) {
    // The length test comes first so that other function names are not copied and lowered. VAR(
    // counts as well as var(.
    if (t->TokenType == ctkFunction && t->Text.size() == 3 && LowerCase(t->Text) == "var") return true;
    if (t->HasChildren() && HasVarCall(t->Children)) return true;
  }
  return false;
}

// Units outside the list do not count, nor do percentages, so the arguments of calc(100% - 10px)
// give false and those of calc(1em + 2px) give true. Nested blocks and functions are searched too.
bool HasRelativeDimension(TLumoraCssTokenSpan Values) {
  static constexpr std::string_view kUnits = "em;rem;ex;ch;vw;vh;vmin;vmax";
  for (const auto& t : Values) {
    if (t->TokenType == ctkDimension && KeywordIndex(LowerCase(t->Text), kUnits) >= 0) return true;
    if (t->HasChildren() && HasRelativeDimension(t->Children)) return true;
  }
  return false;
}

// A calc(), min(), max() or clamp() at any depth whose arguments hold a font- or viewport-relative unit.
bool HasRelativeMath(TLumoraCssTokenSpan Values) {
  // A relative unit outside a math function does not count: a plain 2em gives false, min(1px, 2vw)
  // gives true. Math inside some other function is found through the recursion below.
  for (const auto& t : Values) {
    if (t->TokenType == ctkFunction) {
      const std::string name = LowerCase(t->Text);
      if ((name == "calc" || name == "min" || name == "max" || name == "clamp") &&
          HasRelativeDimension(t->Children))
        return true;
    }
    if (t->HasChildren() && HasRelativeMath(t->Children)) return true;
  }
  return false;
}

// A stored value owns its tokens, while a span only borrows them from the caller, so they have to
// be cloned before they are kept.
TLumoraCssTokenList CopyOf(TLumoraCssTokenSpan Values) {
  TLumoraCssTokenList copy;
  CloneTokens(Values, copy);
  return copy;
}

}  // namespace

// ---- Values

TLumoraPropertyValue MakeNoneValue() { return TLumoraPropertyValue{}; }

// Like the other makers, this leaves Order at its default; PutValue sets it when the value enters
// a block.
TLumoraPropertyValue MakeInheritValue(bool Important) {
  TLumoraPropertyValue v;
  v.Kind = pvInherit;
  v.Important = Important;
  return v;
}

// Keywords take this form too: AddBoxKeywords stores each one as an integer.
TLumoraPropertyValue MakeIntValue(int32_t N, bool Important) {
  TLumoraPropertyValue v;
  v.Kind = pvInteger;
  v.IntValue = N;
  v.Important = Important;
  return v;
}

TLumoraPropertyValue MakeLengthValue(const TLumoraCssLength& Length, bool Important) {
  TLumoraPropertyValue v;
  v.Kind = pvLength;
  v.Length = Length;
  v.Important = Important;
  return v;
}

TLumoraPropertyValue MakeFloatValue(float X, bool Important) {
  TLumoraPropertyValue v;
  v.Kind = pvFloat;
  v.FloatValue = X;
  v.Important = Important;
  return v;
}

TLumoraPropertyValue MakeColorValue(const TLumoraWebColor& Color, bool Important) {
  TLumoraPropertyValue v;
  v.Kind = pvColor;
  v.Color = Color;
  v.Important = Important;
  return v;
}

TLumoraPropertyValue MakeStringValue(std::string_view Text, bool Important) {
  TLumoraPropertyValue v;
  v.Kind = pvString;
  v.StrValue = Text;
  v.Important = Important;
  return v;
}

// The list is const behind a shared pointer, so copies of the value can share it instead of
// copying the elements. The other list makers do the same.
TLumoraPropertyValue MakeIntListValue(std::vector<int32_t> List, bool Important) {
  TLumoraPropertyValue v;
  v.Kind = pvIntegerList;
  v.IntList = std::make_shared<const std::vector<int32_t>>(std::move(List));
  v.Important = Important;
  return v;
}

TLumoraPropertyValue MakeLengthListValue(std::vector<TLumoraCssLength> List, bool Important) {
  TLumoraPropertyValue v;
  v.Kind = pvLengthList;
  v.LengthList = std::make_shared<const std::vector<TLumoraCssLength>>(std::move(List));
  v.Important = Important;
  return v;
}

TLumoraPropertyValue MakeStringListValue(std::vector<std::string> List, bool Important) {
  TLumoraPropertyValue v;
  v.Kind = pvStringList;
  v.StringList = std::make_shared<const std::vector<std::string>>(std::move(List));
  v.Important = Important;
  return v;
}

TLumoraPropertyValue MakeSizeListValue(std::vector<TLumoraCssSize> List, bool Important) {
  TLumoraPropertyValue v;
  v.Kind = pvSizeList;
  v.SizeList = std::make_shared<const std::vector<TLumoraCssSize>>(std::move(List));
  v.Important = Important;
  return v;
}

// Tokens have a single owner, unlike the lists, so CopyPropertyValue must clone them. The base URL
// that belongs to them is not set here: AddProperty puts it into StrValue.
TLumoraPropertyValue MakeTokensValue(TLumoraCssTokenList Tokens, bool Important, bool HasVar) {
  TLumoraPropertyValue v;
  v.Kind = pvTokens;
  v.ValueTokens = std::make_unique<TLumoraCssTokenList>(std::move(Tokens));
  v.Important = Important;
  v.HasVar = HasVar;
  return v;
}

// Copies field by field because the owned tokens rule out a plain copy. A field added to the value
// type has to be added here, or copies lose it, and in SameValue, or differing blocks pass as
// equal. Lists end up shared between Source and Target.
void CopyPropertyValue(const TLumoraPropertyValue& Source, TLumoraPropertyValue& Target) {
  Target.Kind = Source.Kind;
  Target.Important = Source.Important;
  Target.HasVar = Source.HasVar;
  Target.DeferredCalc = Source.DeferredCalc;
  Target.Order = Source.Order;
  Target.IntValue = Source.IntValue;
  Target.FloatValue = Source.FloatValue;
  Target.Length = Source.Length;
  Target.Color = Source.Color;
  Target.StrValue = Source.StrValue;
  Target.IntList = Source.IntList;
  Target.LengthList = Source.LengthList;
  Target.StringList = Source.StringList;
  Target.SizeList = Source.SizeList;
  // Target may be a used slot, as in Combine, so its old tokens go even when Source has none.
  // Source and Target must be different objects, since this line would otherwise destroy the
  // tokens about to be cloned.
  Target.ValueTokens = nullptr;
  if (Source.ValueTokens) {
    Target.ValueTokens = std::make_unique<TLumoraCssTokenList>();
    CloneTokens(*Source.ValueTokens, *Target.ValueTokens);
  }
}

// A property without an entry gives an empty view, not an error.
std::string_view KeywordListOf(int32_t PropId) {
  const auto& lists = KeywordLists();
  const auto it = lists.find(PropId);
  return it == lists.end() ? std::string_view() : it->second;
}

// Null means that the property is not a shorthand. A pointer that is returned leads into a static
// table, so the caller does not free it.
const std::vector<int32_t>* ShorthandLonghands(int32_t PropId) {
  const auto& table = Shorthands();
  const auto it = table.find(PropId);
  return it == table.end() ? nullptr : &it->second;
}

std::vector<int32_t> KeywordListIds() {
  std::vector<int32_t> ids;
  for (const auto& [id, list] : KeywordLists()) ids.push_back(id);
  // The map's iteration order is unspecified; sorting makes the result the same on each call.
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<int32_t> ShorthandIds() {
  std::vector<int32_t> ids;
  for (const auto& [id, list] : Shorthands()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// ---- The block

void TLumoraStyle::Clear() {
  Values_.clear();
  // StoreValue increments before use, so the next stored value gets order 1. Order 0 stays free to
  // mean that no fixed order is set.
  Counter_ = 0;
  HasVars_ = false;
  HasDeferredCalc_ = false;
}

void TLumoraStyle::Parse(std::string_view Text, std::string_view BaseUrl) {
  // ParseDeclarations removes every whitespace token, and a declaration list parses the same without them,
  // so none is made.
  ParseDeclarations(TokenizeCssValues(Text, ppComponentValues | ppRemoveWhitespace, nullptr), BaseUrl);
}

void TLumoraStyle::ParseDeclarations(TLumoraCssTokenSpan ComponentValues, std::string_view BaseUrl) {
  // A cursor over a list it cannot take copies every token it consumes: copying the list first costs the
  // same.
  TLumoraCssTokenList copy;
  CloneTokens(ComponentValues, copy);
  ParseDeclarations(std::move(copy), BaseUrl);
}

void TLumoraStyle::ParseDeclarations(TLumoraCssTokenList&& ComponentValues, std::string_view BaseUrl) {
  TLumoraCssRawDeclarationList declarations;
  // Rules found among the declarations are collected here only because the parser separates them;
  // they are dropped when this method returns.
  TLumoraCssRawRuleList rules;
  ParseDeclarationList(std::move(ComponentValues), declarations, rules);
  // Room for one value a declaration (a shorthand stores more).
  Values_.reserve(Values_.size() + declarations.size());
  for (auto& d : declarations) {
    // AddProperty counts tokens: a space left beside inherit would make two of them, and the test
    // for a lone inherit would fail.
    RemoveWhitespaceTokens(d.Value, nullptr);
    std::string name = std::move(d.Name);  // lowered already, custom property names aside
    // The prefixed spellings share one identifier with user-select, so they compete with it by
    // order and importance like repeated declarations of one property.
    if (!IsCustomName(name) &&
        (name == "-webkit-user-select" || name == "-moz-user-select" || name == "-ms-user-select"))
      name = "user-select";
    // A name not met before is interned here, which is how a custom property gets its identifier.
    AddProperty(NameToStringId(name), d.Value, BaseUrl, d.Important);
  }
}

// Text is the value alone. Importance comes from the argument; nothing here looks for it in the
// text.
void TLumoraStyle::AddPropertyText(int32_t PropId, std::string_view Text, std::string_view BaseUrl,
                                   bool Important) {
  const TLumoraCssTokenList values = TokenizeCssValues(Text, ppComponentValues | ppRemoveWhitespace, nullptr);
  AddProperty(PropId, values, BaseUrl, Important);
}

void TLumoraStyle::AddProperty(int32_t PropId, TLumoraCssTokenSpan Values, std::string_view BaseUrl,
                               bool Important) {
  // The order of the steps matters. A value with var() is caught before the math test, because its
  // units are not known until substitution: calc(var(--x) + 1em) is stored as a var() value and
  // not as deferred math. Both of these forms are stored under the id as written, before aliases
  // are mapped.
  const std::string& name = StringIdToName(PropId);
  const bool custom = IsCustomName(name);
  // 1. An empty value only for custom properties.
  if (Values.empty() && !custom) return;
  // 2. var(): stored unparsed, substituted per element later.
  if (HasVarCall(Values)) {
    TLumoraPropertyValue v = MakeTokensValue(CopyOf(Values), Important, /*HasVar=*/true);
    // The tokens are parsed later, away from this call, so the base URL has to travel with them.
    // StrValue is free to carry it in a token value.
    v.StrValue = BaseUrl;
    StoreValue(PropId, std::move(v));
    return;
  }
  // 3. Math with relative units, without a calc base: deferred.
  if (!CurrentCalcBase() && HasRelativeMath(Values)) {
    // Reached only while no calc base is in force. ResolveDeferredCalc sets one before it adds the
    // tokens again, so they go on to the grammar instead of being deferred a second time.
    TLumoraPropertyValue v = MakeTokensValue(CopyOf(Values), Important, /*HasVar=*/false);
    v.DeferredCalc = true;
    v.StrValue = BaseUrl;
    StoreValue(PropId, std::move(v));
    return;
  }
  // 4. inherit, under the id as written.
  if (Values.size() == 1 && Values[0]->LowerIdent() == "inherit") {
    SetInherit(PropId, Important);
    return;
  }
  // 5. Aliases.
  int32_t id = PropId;
  // From here the old and new spellings count as one property: word-wrap goes to the grammar as
  // overflow-wrap, and a later declaration of either can replace the other.
  switch (PropId) {
    case lsid_word_wrap:
      id = lsid_overflow_wrap;
      break;
    case lsid_grid_gap:
      id = lsid_gap;
      break;
    case lsid_grid_row_gap:
      id = lsid_row_gap;
      break;
    case lsid_grid_column_gap:
      id = lsid_column_gap;
      break;
    case lsid_font_variant_caps:
      id = lsid_font_variant;
      break;
    default:
      break;
  }
  // 6. The property's grammar.
  ApplyPropertyGrammar(*this, id, Values, BaseUrl, Important);
}

const TLumoraPropertyValue& TLumoraStyle::GetProperty(int32_t PropId) const {
  // A missing property yields this shared default value, so callers need no null test.
  static const TLumoraPropertyValue kNone;
  // The binary search needs Values_ sorted by id with each id once; PutValue and Combine keep it
  // so. The returned reference points into the vector and does not outlast the next insertion.
  const auto it = std::lower_bound(Values_.begin(), Values_.end(), PropId,
                                   [](const auto& E, int32_t Id) { return E.first < Id; });
  return it != Values_.end() && it->first == PropId ? it->second : kNone;
}

// Null when the property is not stored. The pointer is good until the list next changes. Writing
// through it goes past PutValue, so neither the order and importance rules nor the HasVars_ and
// HasDeferredCalc_ flags are applied.
TLumoraPropertyValue* TLumoraStyle::FindProperty(int32_t PropId) {
  const auto it = std::lower_bound(Values_.begin(), Values_.end(), PropId,
                                   [](const auto& E, int32_t Id) { return E.first < Id; });
  return it != Values_.end() && it->first == PropId ? &it->second : nullptr;
}

// Combine raises the flags from the values Other still holds. Other's own flags may say more:
// after "color: var(--x)" is replaced by a plain color, HasVars_ stays set. Taking them over gives
// the flags that parsing both texts into one block would give.
void TLumoraStyle::CombineParsed(const TLumoraStyle& Other) {
  Combine(Other);
  HasVars_ = HasVars_ || Other.HasVars_;
  HasDeferredCalc_ = HasDeferredCalc_ || Other.HasDeferredCalc_;
}

void TLumoraStyle::Combine(const TLumoraStyle& Other) {
  // Other's declarations count as coming after this block's. With Counter_ at 3, Other's order 2
  // becomes 5; if Other's counter is 4, the new counter is 7, and later declarations follow on
  // from there.
  const int32_t base = Counter_;
  Counter_ = base + Other.Counter_;
  if (Other.Values_.empty()) return;
  // Both lists are sorted by id: count Other's new ids, grow once, then merge from the back so every value
  // moves at most once (inserting one by one moved the tail for each new id and regrew the list).
  size_t added = 0;
  for (size_t i = 0, j = 0; j < Other.Values_.size(); ++j) {
    const int32_t id = Other.Values_[j].first;
    while (i < Values_.size() && Values_[i].first < id) ++i;
    // Ids 10 and 20 here against 20 and 30 in Other count one new id, 30.
    if (i == Values_.size() || Values_[i].first != id) ++added;
  }
  size_t mine = Values_.size();
  Values_.resize(mine + added);
  // From here mine is the end of the old values not yet placed and out the end of the slots not
  // yet filled. Their difference is the number of new ids still to place, so out never drops below
  // mine and no unread value is overwritten.
  size_t out = Values_.size();
  // Values_[mine - 1] to its place at Values_[out - 1] (the same slot once no new id is left to place).
  auto moveDown = [&]() {
    --mine;
    --out;
    if (out != mine) Values_[out] = std::move(Values_[mine]);
  };
  // Take ids 10, 20, 40 here and 20, 30 in Other, so four slots. For 30, the 40 moves from slot 2
  // to slot 3 and 30 fills slot 2. For 20, the two values compete for slot 1. Then Other is used
  // up, and 10 already stands where it belongs.
  for (size_t j = Other.Values_.size(); j-- > 0;) {
    const auto& [id, value] = Other.Values_[j];
    while (mine > 0 && Values_[mine - 1].first > id) moveDown();
    const int32_t order = base + value.Order;
    // The flags are raised even when the value loses just below, as in PutValue. They say that
    // such a value was met, not that one is still stored.
    if (value.HasVar) HasVars_ = true;
    if (value.DeferredCalc) HasDeferredCalc_ = true;
    if (mine > 0 && Values_[mine - 1].first == id) {
      // The shifted order lies past the orders this block has counted, so a stored value stays
      // here mainly by being important against a normal one.
      if (KeepsStoredValue(Values_[mine - 1].second, value, order)) {
        moveDown();
        continue;
      }
      // The old value loses: stepping past it leaves its slot to be overwritten, either by the new
      // value or by a later move.
      --mine;
    }
    auto& slot = Values_[--out];
    slot.first = id;
    CopyPropertyValue(value, slot.second);
    // This must follow the copy, which brings along Other's unshifted order.
    slot.second.Order = order;
  }
}

void TLumoraStyle::ResolveDeferredCalc(int32_t PropId, const TLumoraCalcBase& Base) {
  const TLumoraPropertyValue& v = GetProperty(PropId);
  // Covers a missing property as well, since GetProperty then returns the default value, which is
  // not deferred.
  if (!v.DeferredCalc || v.Kind != pvTokens || !v.ValueTokens) return;
  // The stored value is replaced while its declaration is re-added: work on a copy of what it holds.
  const TLumoraCssTokenList tokens = CopyOf(*v.ValueTokens);
  const std::string baseUrl = v.StrValue;
  const bool important = v.Important;
  const int32_t order = v.Order;
  // While this scope lives, AddProperty finds a calc base and parses the math instead of deferring
  // it. It must therefore outlast the call below.
  const TLumoraCalcBaseScope scope(&Base);
  // A destructor does the reset, so that FixedOrder_ returns to 0 on each way out, an exception
  // included. Left set, it would give later declarations this old order.
  struct TRestoreOrder {
    TLumoraStyle& Style;
    ~TRestoreOrder() { Style.SetFixedOrder(0); }
  } restore{*this};
  // The resolved values must compete with the order of their own declaration. In "margin: calc(1em
  // + 2px); margin-left: 0" the margin is deferred at order 1 and margin-left stored at order 2.
  // Resolving margin stores its four sides at order 1, so the later margin-left stays.
  FixedOrder_ = order;
  AddProperty(PropId, tokens, baseUrl, important);
}

void TLumoraStyle::ResolveAllDeferredCalc(const TLumoraCalcBase& Base) {
  if (!HasDeferredCalc_) return;
  // PropertyIds returns a copy, which the loop needs: resolving a shorthand can insert longhands
  // into Values_ and would invalidate iterators over it.
  for (int32_t id : PropertyIds()) ResolveDeferredCalc(id, Base);
}

void TLumoraStyle::StoreValue(int32_t PropId, TLumoraPropertyValue Value) {
  // Each stored value takes an order of its own, so a margin declaration spread over four sides
  // uses four. Under a fixed order the counter stands still.
  const int32_t order = FixedOrder_ != 0 ? FixedOrder_ : ++Counter_;
  PutValue(PropId, std::move(Value), order);
}

void TLumoraStyle::PutValue(int32_t PropId, TLumoraPropertyValue Value, int32_t Order) {
  Value.Order = Order;
  // Both flags are read before Value is moved from, and before the test that may discard it.
  if (Value.HasVar) HasVars_ = true;
  if (Value.DeferredCalc) HasDeferredCalc_ = true;
  const auto it = std::lower_bound(Values_.begin(), Values_.end(), PropId,
                                   [](const auto& E, int32_t Id) { return E.first < Id; });
  if (it == Values_.end() || it->first != PropId) {
    // Inserting at the lower bound keeps the list sorted. Later elements move, so pointers and
    // references handed out before are no longer good.
    Values_.emplace(it, PropId, std::move(Value));
    return;
  }
  // The new value is dropped here, though StoreValue has already used up its order number.
  if (KeepsStoredValue(it->second, Value, Order)) return;
  it->second = std::move(Value);
}

void TLumoraStyle::SetInherit(int32_t PropId, bool Important) {
  // The value is spread over the longhands so that a later declaration can override one side
  // alone: after "margin: inherit; margin-left: 0" three sides still inherit.
  if (const std::vector<int32_t>* longhands = ShorthandLonghands(PropId)) {
    for (int32_t id : *longhands) StoreValue(id, MakeInheritValue(Important));
    return;
  }
  StoreValue(PropId, MakeInheritValue(Important));
}

// On false nothing has been stored and no order used, so the caller can go on to try the token as
// something else.
bool TLumoraStyle::AddLength(int32_t PropId, const TLumoraCssToken* Token, std::string_view KeywordList,
                             uint32_t Mask, bool Important) {
  TLumoraCssLength length;
  if (!ParseLengthToken(Token, length, Mask, KeywordList)) return false;
  StoreValue(PropId, MakeLengthValue(length, Important));
  return true;
}

namespace {

// The item index for top, right, bottom and left of a 1- to 4-value box list.
int BoxItem(int Side, int32_t Count) {
  switch (Side) {
    case 0:
      return 0;
    case 1:
      return Count >= 2 ? 1 : 0;
    case 2:
      return Count >= 3 ? 2 : 0;
    default:
      // Integer division gives 0, 1, 1 and 3 for counts 1 to 4. With two or three values left thus
      // takes the right side's item, and with four its own.
      return Count / 2 + Count / 4;
  }
}

}  // namespace

void TLumoraStyle::AddBoxLengths(int32_t FirstId, const TLumoraCssLength* Items, int32_t Count,
                                 bool Important) {
  // The ids of the four sides must follow one another as top, right, bottom, left, with FirstId
  // the top one. Count must be 1 to 4 with that many Items, since even a count of 0 would read
  // item 0. With two items a and b the sides get a, b, a, b.
  for (int side = 0; side < 4; ++side)
    StoreValue(FirstId + side, MakeLengthValue(Items[BoxItem(side, Count)], Important));
}

void TLumoraStyle::AddBoxKeywords(int32_t FirstId, const int32_t* Items, int32_t Count, bool Important) {
  // The same rules for ids and count hold as in AddBoxLengths; each item is a keyword in its
  // integer form.
  for (int side = 0; side < 4; ++side)
    StoreValue(FirstId + side, MakeIntValue(Items[BoxItem(side, Count)], Important));
}

void TLumoraStyle::AddBoxColors(int32_t FirstId, const TLumoraWebColor* Items, int32_t Count,
                                bool Important) {
  for (int side = 0; side < 4; ++side)
    StoreValue(FirstId + side, MakeColorValue(Items[BoxItem(side, Count)], Important));
}

// The ids come in ascending order, as Values_ is sorted, and as a copy that stays usable while the
// block changes.
std::vector<int32_t> TLumoraStyle::PropertyIds() const {
  std::vector<int32_t> ids;
  ids.reserve(Values_.size());
  for (const auto& [id, value] : Values_) ids.push_back(id);
  return ids;
}

// ---- Sharing

namespace {

// Comparing bits and not numbers keeps equality in step with ValuesHash, which mixes in the same
// bits: 0 and -0 differ, and a NaN equals itself when the bits match.
uint32_t Bits(float X) { return std::bit_cast<uint32_t>(X); }

bool SameLength(const TLumoraCssLength& A, const TLumoraCssLength& B) {
  // Both math slots are compared whatever MathArgCount says. Differing leftovers in an unused slot
  // thus make two lengths unequal, which costs no more than a missed match.
  return Bits(A.Value) == Bits(B.Value) && Bits(A.Percent) == Bits(B.Percent) && A.Keyword == B.Keyword &&
         A.Units == B.Units && A.KeywordFlag == B.KeywordFlag && A.MathKind == B.MathKind &&
         A.MathArgCount == B.MathArgCount && Bits(A.MathPx[0]) == Bits(B.MathPx[0]) &&
         Bits(A.MathPx[1]) == Bits(B.MathPx[1]) && Bits(A.MathPercent[0]) == Bits(B.MathPercent[0]) &&
         Bits(A.MathPercent[1]) == Bits(B.MathPercent[1]);
}

bool SameSize(const TLumoraCssSize& A, const TLumoraCssSize& B) {
  return SameLength(A.Width, B.Width) && SameLength(A.Height, B.Height);
}

// Both null, or both set with equal elements.
template <typename T, typename Eq>
bool SameList(const std::shared_ptr<const std::vector<T>>& A, const std::shared_ptr<const std::vector<T>>& B,
              Eq Same) {
  // A missing list and an empty one are different values.
  if (!A || !B) return !A && !B;
  // Copies made by CopyPropertyValue share their lists, so this often spares the walk through the
  // elements.
  if (A == B) return true;
  return std::equal(A->begin(), A->end(), B->begin(), B->end(), Same);
}

bool SameValue(const TLumoraPropertyValue& A, const TLumoraPropertyValue& B) {
  // Order is part of equality because a later Combine decides by it. Tokens are not compared: a
  // value that holds them equals nothing, not even its own copy.
  return A.Kind == B.Kind && A.Important == B.Important && A.HasVar == B.HasVar &&
         A.DeferredCalc == B.DeferredCalc && A.Order == B.Order && A.IntValue == B.IntValue &&
         Bits(A.FloatValue) == Bits(B.FloatValue) && SameLength(A.Length, B.Length) && A.Color == B.Color &&
         A.Color.IsCurrentColor == B.Color.IsCurrentColor && A.StrValue == B.StrValue &&
         SameList(A.IntList, B.IntList, std::equal_to<>()) &&
         SameList(A.LengthList, B.LengthList, SameLength) &&
         SameList(A.StringList, B.StringList, std::equal_to<>()) &&
         SameList(A.SizeList, B.SizeList, SameSize) && !A.ValueTokens && !B.ValueTokens;
}

// The hash so far enters each step before the multiplication, so the sequence of the values counts
// and not just their set.
void Mix(size_t& Hash, uint64_t X) { Hash = (Hash ^ X) * 0x100000001b3ull; }

}  // namespace

bool TLumoraStyle::IsShareable() const {
  // Raised flags are enough to refuse: var() and deferred math are settled later against something
  // outside the block, so its values are not final. The loop also catches values changed through
  // FindProperty, which raises no flag.
  if (HasVars_ || HasDeferredCalc_) return false;
  for (const auto& [id, v] : Values_)
    if (v.Kind == pvTokens || v.ValueTokens || v.HasVar || v.DeferredCalc) return false;
  return true;
}

bool TLumoraStyle::SameValues(const TLumoraStyle& Other) const {
  if (this == &Other) return true;
  // The cheap tests come first. The size test also keeps the loop below in range, and because both
  // lists are sorted by id, equal blocks match index by index.
  if (Counter_ != Other.Counter_ || FixedOrder_ != Other.FixedOrder_ || HasVars_ != Other.HasVars_ ||
      HasDeferredCalc_ != Other.HasDeferredCalc_ || Values_.size() != Other.Values_.size())
    return false;
  for (size_t i = 0; i < Values_.size(); ++i)
    if (Values_[i].first != Other.Values_[i].first || !SameValue(Values_[i].second, Other.Values_[i].second))
      return false;
  return true;
}

// Mixes in only part of what SameValues compares. Lists and math arguments are left out, so blocks
// that differ only there get the same hash, and a match has to be confirmed with SameValues.
size_t TLumoraStyle::ValuesHash() const {
  size_t hash = 0xcbf29ce484222325ull;
  Mix(hash, static_cast<uint64_t>(Counter_));
  for (const auto& [id, v] : Values_) {
    Mix(hash, static_cast<uint64_t>(id));
    Mix(hash, v.Kind);
    Mix(hash, static_cast<uint64_t>(v.Order));
    Mix(hash, static_cast<uint32_t>(v.IntValue));
    Mix(hash, Bits(v.FloatValue));
    Mix(hash, Bits(v.Length.Value));
    // The units take the upper 32 bits and the percentage's bits the lower 32, so one step covers
    // both without overlap.
    Mix(hash, static_cast<uint64_t>(v.Length.Units) << 32 | Bits(v.Length.Percent));
    Mix(hash, static_cast<uint64_t>(v.Color.R) << 24 | static_cast<uint64_t>(v.Color.G) << 16 |
                  static_cast<uint64_t>(v.Color.B) << 8 | v.Color.A);
    Mix(hash, static_cast<uint64_t>(v.Important) << 1 | static_cast<uint64_t>(v.Color.IsCurrentColor));
    Mix(hash, std::hash<std::string>()(v.StrValue));
  }
  return hash;
}

void TLumoraStyle::CopyInto(TLumoraStyle& Copy, size_t Room) const {
  // Reserving before the resize leaves space for Room more ids, so a later Combine that adds no
  // more than that does not reallocate.
  Copy.Values_.reserve(Values_.size() + Room);
  Copy.Values_.resize(Values_.size());
  for (size_t i = 0; i < Values_.size(); ++i) {
    Copy.Values_[i].first = Values_[i].first;
    CopyPropertyValue(Values_[i].second, Copy.Values_[i].second);
  }
  // The counter goes along with the orders: starting again from 0, new declarations in the copy
  // would lose to the values copied.
  Copy.Counter_ = Counter_;
  Copy.FixedOrder_ = FixedOrder_;
  Copy.HasVars_ = HasVars_;
  Copy.HasDeferredCalc_ = HasDeferredCalc_;
}

std::unique_ptr<TLumoraStyle> TLumoraStyle::Clone() const {
  auto copy = std::make_unique<TLumoraStyle>();
  CopyInto(*copy, 0);
  return copy;
}

// Room is the number of ids expected to be added afterwards; CountNewIds works it out for a set of
// blocks.
std::shared_ptr<TLumoraStyle> TLumoraStyle::SharedCopy(size_t Room) const {
  auto copy = std::make_shared<TLumoraStyle>();
  CopyInto(*copy, Room);
  return copy;
}

size_t TLumoraStyle::CountNewIds(std::span<const TLumoraStyle* const> Blocks) const {
  // The blocks' ids together, each once (a few dozen at most: the list is kept for the thread).
  thread_local std::vector<int32_t> ids;
  // The list keeps its capacity between calls on a thread, and also its old contents, hence the
  // clear.
  ids.clear();
  for (const TLumoraStyle* b : Blocks)
    for (const auto& [id, value] : b->Values_) ids.push_back(id);
  // Sorting serves both the removal of duplicates and the walk below, which needs ascending ids.
  // With 10 and 20 here and blocks holding 20, 30 and 30, 40, the list becomes 20, 30, 40 and the
  // result is 2: 30 counts once, 20 not at all.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  size_t added = 0;
  for (size_t i = 0, j = 0; j < ids.size(); ++j) {
    while (i < Values_.size() && Values_[i].first < ids[j]) ++i;
    if (i == Values_.size() || Values_[i].first != ids[j]) ++added;
  }
  return added;
}
