// The property grammars: what each longhand, shorthand and custom property accepts and stores.
#include "render/css/internal/property_grammar.h"

#include "base/strings.h"
#include "render/css/css_parser.h"
#include "render/css/string_id.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using TSpan = TLumoraCssTokenSpan;

// The named masks say which token kinds a length grammar takes. The NonNeg ones serve sizes,
// paddings, radii and gaps, while kMaskLength leaves the sign open because margins, box offsets
// and text-indent may be negative.
constexpr uint32_t kMaskLength = lmDimension | lmPercentage;                                // 3
constexpr uint32_t kMaskLengthOrNumber = lmDimension | lmPercentage | lmNumber;             // 7
constexpr uint32_t kMaskNonNegLength = lmDimension | lmNonNegative;                         // 17
constexpr uint32_t kMaskNonNegLengthPct = lmDimension | lmPercentage | lmNonNegative;       // 19
constexpr uint32_t kMaskNonNegAny = lmDimension | lmPercentage | lmNumber | lmNonNegative;  // 23

// The most tracks a grid template keeps: the grid reads no more.
constexpr size_t kMaxTracks = 1000;

// Gives the token only when the value is exactly one token. Null stands for both an empty value
// and one with several tokens, so a caller that tests it rejects trailing tokens as well.
const TLumoraCssToken* Single(TSpan Values) { return Values.size() == 1 ? Values[0].get() : nullptr; }

// Takes null so that the result of Single or TokenOrNil can be passed straight in; a missing token
// then counts as not matching.
bool IsNumberAtLeastZero(const TLumoraCssToken* T) {
  return T && T->TokenType == ctkNumber && T->Number >= 0;
}

// ---- Longhands

bool KeywordProperty(TLumoraStyle& S, int32_t Id, TSpan V, bool Imp) {
  // Stores the position of the keyword in the list KeywordListOf returns for the property, so the
  // order of that list fixes the stored numbers. A value of zero or several tokens is refused
  // before any lookup.
  const TLumoraCssToken* t = Single(V);
  if (!t) return false;
  const std::string id = IdentOf(t);
  // Handled before the list lookup. Only display and visibility store a number here; for the other
  // properties the word is accepted and nothing is stored.
  if (id == "initial") {
    if (Id == lsid_display) S.StoreValue(Id, MakeIntValue(2, Imp));
    if (Id == lsid_visibility) S.StoreValue(Id, MakeIntValue(0, Imp));
    return true;
  }
  // Oblique is mapped by hand to 1 and returns before the list is consulted, so its own position
  // in that list, if it has one, has no effect.
  if (Id == lsid_font_style && id == "oblique") {
    S.StoreValue(Id, MakeIntValue(1, Imp));
    return true;
  }
  int32_t n;
  if (!ParseKeywordToken(t, n, KeywordListOf(Id))) return false;
  // Folds each later keyword of the list into 1, so a stored font-variant is either 0 or 1.
  if (Id == lsid_font_variant && n > 1) n = 1;
  S.StoreValue(Id, MakeIntValue(n, Imp));
  return true;
}

// Combines several keywords into one integer with a bit for each. Tokens that are not in the list
// are skipped instead of making the value invalid, and the result is stored even when no bit was
// set.
void BitSetProperty(TLumoraStyle& S, int32_t Id, TSpan V, bool Imp) {
  uint32_t bits = 0;
  const std::string_view list = Id == lsid_text_decoration_line
                                    ? std::string_view("none;underline;overline;line-through")
                                    : KeywordListOf(Id);
  for (const auto& t : V) {
    const int32_t i = t->TokenType == ctkIdent ? KeywordIndex(IdentOf(t.get()), list) : -1;
    if (i < 0) continue;
    if (Id == lsid_text_decoration_line) {
      // Index 0 is none and sets no bit; the others are shifted down by one. For "underline
      // line-through" the indexes 1 and 3 set bits 0 and 2, which stores 1 + 4 = 5.
      if (i > 0) bits |= 1u << (i - 1);
    } else {
      // Rotates the index down by one, so index 1 gives 32 % 32 = bit 0 and index 2 gives bit 1.
      // Adding 31 instead of subtracting 1 keeps index 0 from becoming a negative shift.
      bits |= 1u << ((i + 31) % 32);  // over (0) is the highest bit
    }
  }
  S.StoreValue(Id, MakeIntValue(static_cast<int32_t>(bits), Imp));
}

// Stores one integer: the keyword's index in the low bits, plus a flag for a two-word form. The
// flags are 0x100 for first baseline, 0x200 for last baseline, 0x400 for unsafe and 0x800 for
// safe, so a reader must mask them off before comparing the index.
void AlignmentProperty(TLumoraStyle& S, int32_t Id, TSpan V, bool Imp) {
  const std::string_view list = KeywordListOf(Id);
  if (V.empty() || V.size() > 2) return;
  std::string a = IdentOf(V[0].get());
  if (V[0]->TokenType != ctkIdent) return;
  // Refuses auto for align-items whatever the keyword list contains; the other alignment
  // properties leave that decision to their lists.
  if (Id == lsid_align_items && a == "auto") return;
  if (V.size() == 1) {
    const int32_t i = KeywordIndex(a, list);
    if (i >= 0) S.StoreValue(Id, MakeIntValue(i, Imp));
    return;
  }
  if (V[1]->TokenType != ctkIdent) return;
  std::string b = IdentOf(V[1].get());
  // Puts the word baseline second, so that "baseline last" takes the same path as "last baseline".
  if (a == "baseline") std::swap(a, b);
  if (b == "baseline" && (a == "first" || a == "last")) {
    // The low part is the fixed value 3, not a lookup: "first baseline" stores 0x103 and "last
    // baseline" 0x203.
    S.StoreValue(Id, MakeIntValue(3 | (a == "first" ? 0x100 : 0x200), Imp));
    return;
  }
  if (a != "safe" && a != "unsafe") return;
  // Limits the words that may follow safe or unsafe to real positions. The index itself still
  // comes from the property's own list below, so "safe center" has the same low bits as plain
  // "center".
  if (KeywordIndex(b, "center;start;end;self-start;self-end;flex-start;flex-end") < 0) return;
  const int32_t i = KeywordIndex(b, list);
  if (i < 0) return;
  S.StoreValue(Id, MakeIntValue(i | (a == "safe" ? 0x800 : 0x400), Imp));
}

// Packs the three forms of a grid line into one length and tells them apart by sign and unit. "3"
// becomes 3 without unit, "-1" becomes -1 in fr, "span 2" becomes -2 without unit, and auto is
// keyword 0. The fr unit is needed because a negative line would otherwise read as a span.
void GridLine(TLumoraStyle& S, int32_t Id, TSpan V, bool Imp) {
  if (V.size() == 1) {
    const TLumoraCssToken* t = V[0].get();
    if (IdentOf(t) == "auto") {
      S.StoreValue(Id, MakeLengthValue(TLumoraCssLength::CreateKeyword(0), Imp));
    } else if (t->TokenType == ctkNumber && !t->IsFloat && t->Number != 0) {
      S.StoreValue(
          Id, MakeLengthValue(TLumoraCssLength::Create(t->Number, t->Number > 0 ? cssUnitsNone : cssUnitsFr),
                              Imp));
    }
    return;
  }
  // Only the order "span" then a positive integer is taken; other pairs store nothing.
  if (V.size() == 2 && IdentOf(V[0].get()) == "span" && V[1]->TokenType == ctkNumber && !V[1]->IsFloat &&
      V[1]->Number > 0)
    S.StoreValue(Id, MakeLengthValue(TLumoraCssLength::Create(-V[1]->Number, cssUnitsNone), Imp));
}

// Flattens the track list into one list of lengths, with repeat() already expanded. Nothing is
// stored until each token has parsed, so one bad track drops the whole value.
void GridTemplate(TLumoraStyle& S, int32_t Id, TSpan V, bool Imp) {
  // A lone none is stored as a single keyword length, not as a list, so readers meet two different
  // value shapes under this property.
  if (V.size() == 1 && IdentOf(V[0].get()) == "none") {
    S.StoreValue(Id, MakeLengthValue(TLumoraCssLength::CreateKeyword(0), Imp));
    return;
  }
  // Every token is checked, but no more than kMaxTracks tracks are kept (a minmax() triple is one track):
  // repeat() stops expanding there.
  std::vector<TLumoraCssLength> tracks;
  // Counted apart from tracks.size(), because a minmax() track adds three entries to the list but
  // counts once against the limit.
  size_t trackCount = 0;
  // Appends the tracks of Unit, Times times over, and stops in the middle of a repetition once the
  // limit is reached. With "repeat(3, 1fr 2fr)" the unit has two tracks and six are added.
  auto keep = [&](const std::vector<TLumoraCssLength>& Unit, int64_t Times) {
    for (int64_t r = 0; r < Times && trackCount < kMaxTracks; ++r) {
      for (size_t k = 0; k < Unit.size() && trackCount < kMaxTracks;) {
        // A marker entry and the two after it are copied as a block, so the limit can never cut a
        // minmax() apart. This relies on ParseTrackSize putting two entries behind each marker.
        const size_t n = Unit[k].IsKeyword() && Unit[k].GetKeyword() == kMinMaxTrackMarker ? 3 : 1;
        tracks.insert(tracks.end(), Unit.begin() + static_cast<std::ptrdiff_t>(k),
                      Unit.begin() + static_cast<std::ptrdiff_t>(k + n));
        k += n;
        ++trackCount;
      }
    }
  };
  for (const auto& t : V) {
    std::vector<TLumoraCssLength> unit;
    if (t->TokenType == ctkFunction && LowerCase(t->Text) == "repeat") {
      const auto& c = t->Children;
      // Finds the first comma, which separates the count from the tracks. If there is none, p ends
      // at the size of the children and the test below refuses the function, as it does when
      // nothing stands before or after the comma.
      size_t p = 0;
      while (p < c.size() && c[p]->TokenType != ',') ++p;
      if (p < 1 || p + 1 >= c.size()) return;
      const TLumoraCssToken* count = c[0].get();
      // The count must be a whole number of at least 1, so repeat() with a keyword in place of the
      // count makes the whole value invalid.
      if (count->TokenType != ctkNumber || count->IsFloat || count->Number < 1) return;
      for (size_t k = p + 1; k < c.size(); ++k)
        if (!ParseTrackSize(c[k].get(), unit)) return;
      // Limits the count while it is still a float, because converting a huge one to an integer
      // would be undefined. A unit that parsed holds at least one track, so 1000 repetitions are
      // enough to reach kMaxTracks.
      keep(unit, static_cast<int64_t>(std::min(count->Number, 1000.0f)));
    } else {
      if (!ParseTrackSize(t.get(), unit)) return;
      keep(unit, 1);
    }
  }
  // An empty value reaches this point without an error and must not store an empty list.
  if (tracks.empty()) return;
  S.StoreValue(Id, MakeLengthListValue(std::move(tracks), Imp));
}

// Accepts a number or "a / b", with an optional auto at one end that is dropped. "auto 16 / 9"
// shrinks to three tokens and stores about 1.778. A lone auto is left in place, matches neither
// form and stores nothing.
void AspectRatio(TLumoraStyle& S, int32_t Id, TSpan V, bool Imp) {
  if (V.size() > 1) {
    if (IdentOf(V.front().get()) == "auto")
      V = V.subspan(1);
    else if (IdentOf(V.back().get()) == "auto")
      V = V.first(V.size() - 1);
  }
  // Kept in double so that dividing two extreme floats neither overflows nor collapses to zero
  // before the clamp.
  double ratio;
  if (V.size() == 1 && V[0]->TokenType == ctkNumber) {
    ratio = V[0]->Number;
  } else if (V.size() == 3 && V[0]->TokenType == ctkNumber && V[0]->Number > 0 &&
             DelimOf(V[1].get()) == '/' && V[2]->TokenType == ctkNumber && V[2]->Number > 0) {
    ratio = static_cast<double>(V[0]->Number) / V[2]->Number;
  } else {
    return;
  }
  // Written as a negated comparison so that NaN is refused together with zero and negative ratios.
  // The two-number form has already required both of its parts to be positive.
  if (!(ratio > 0)) return;
  // Bounds the ratio to 1e-7 through 1e7, so code that multiplies or divides by it gets a finite,
  // nonzero float. The lower bound is the float constant widened, which converts back to float
  // exactly.
  const auto r = static_cast<float>(std::clamp(ratio, static_cast<double>(1e-7f), 1e7));
  S.StoreValue(Id, MakeFloatValue(r, Imp));
}

// Stores one list index for each comma-separated layer, in layer order. A layer with more or fewer
// tokens than one, or with an unknown keyword, discards the value for all layers.
void LayerKeywords(TLumoraStyle& S, int32_t Id, TSpan V, bool Imp) {
  std::vector<int32_t> list;
  for (TSpan layer : SplitTokensByComma(V)) {
    int32_t n;
    if (layer.size() != 1 || !ParseKeywordToken(layer[0].get(), n, KeywordListOf(Id))) return;
    list.push_back(n);
  }
  S.StoreValue(Id, MakeIntListValue(std::move(list), Imp));
}

// Checks only that each layer is a single token; whether it is a usable image is not decided here.
// The tokens are cloned because the stored value has to own its list while V merely refers to the
// caller's tokens.
void BackgroundImage(TLumoraStyle& S, TSpan V, std::string_view BaseUrl, bool Imp) {
  TLumoraCssTokenList images;
  for (TSpan layer : SplitTokensByComma(V)) {
    if (layer.size() != 1) return;
    images.push_back(CloneToken(layer[0].get()));
  }
  S.StoreValue(lsid_background_image, MakeTokensValue(std::move(images), Imp, /*HasVar=*/false));
  // Stored beside the images with the same importance, so that relative URLs keep the base they
  // were written against.
  S.StoreValue(lsid_background_image_baseurl, MakeStringValue(BaseUrl, Imp));
}

// Splits each layer's position into an x and a y entry, which keeps the two lists equal in length
// and matched by layer index.
void BackgroundPosition(TLumoraStyle& S, TSpan V, bool Imp) {
  std::vector<TLumoraCssLength> xs, ys;
  for (TSpan layer : SplitTokensByComma(V)) {
    int32_t i = 0;
    TLumoraCssLength x, y;
    // ParsePositionPair moves i past what it used. Comparing i with the layer size afterwards is
    // what refuses leftover tokens behind a valid position.
    if (!ParsePositionPair(layer, i, x, y, /*KeywordsToPercent=*/true) ||
        static_cast<size_t>(i) != layer.size())
      return;
    xs.push_back(x);
    ys.push_back(y);
  }
  S.StoreValue(lsid_background_position_x, MakeLengthListValue(std::move(xs), Imp));
  S.StoreValue(lsid_background_position_y, MakeLengthListValue(std::move(ys), Imp));
}

// Each layer has to be used up completely by its size, as in BackgroundPosition, and the list is
// stored only after the last layer has passed.
void BackgroundSize(TLumoraStyle& S, TSpan V, bool Imp) {
  std::vector<TLumoraCssSize> sizes;
  for (TSpan layer : SplitTokensByComma(V)) {
    int32_t i = 0;
    TLumoraCssSize size;
    if (!ParseBackgroundSizeLayer(layer, i, size) || static_cast<size_t>(i) != layer.size()) return;
    sizes.push_back(size);
  }
  S.StoreValue(lsid_background_size, MakeSizeListValue(std::move(sizes), Imp));
}

// ---- Shorthands

void BorderLike(TLumoraStyle& S, int32_t WidthId, int32_t StyleId, int32_t ColorId, TSpan V, bool Imp) {
  // Reads the three parts of one border side or of the outline. All three longhands are stored
  // whichever parts were written, so the shorthand also replaces those that earlier declarations
  // had set.
  TLumoraCssLength width;
  // Has no initial value, so this depends on ParseBorderParts filling in all its outputs whenever
  // it returns true.
  int32_t style;
  TLumoraWebColor color;
  if (!ParseBorderParts(V, width, style, color)) return;
  S.StoreValue(WidthId, MakeLengthValue(width, Imp));
  S.StoreValue(StyleId, MakeIntValue(style, Imp));
  S.StoreValue(ColorId, MakeColorValue(color, Imp));
}

// Parses the value once and copies the result to all four sides, which makes twelve stored
// longhands.
void Border(TLumoraStyle& S, TSpan V, bool Imp) {
  TLumoraCssLength width;
  int32_t style;
  TLumoraWebColor color;
  if (!ParseBorderParts(V, width, style, color)) return;
  const int32_t widths[] = {lsid_border_left_width, lsid_border_right_width, lsid_border_top_width,
                            lsid_border_bottom_width};
  const int32_t styles[] = {lsid_border_left_style, lsid_border_right_style, lsid_border_top_style,
                            lsid_border_bottom_style};
  const int32_t colors[] = {lsid_border_left_color, lsid_border_right_color, lsid_border_top_color,
                            lsid_border_bottom_color};
  for (int32_t id : widths) S.StoreValue(id, MakeLengthValue(width, Imp));
  for (int32_t id : styles) S.StoreValue(id, MakeIntValue(style, Imp));
  for (int32_t id : colors) S.StoreValue(id, MakeColorValue(color, Imp));
}

// Fills the horizontal and vertical radii of the corners. AddBoxLengths receives the top-left id
// as its starting point together with the count of lengths actually written.
void BorderRadius(TLumoraStyle& S, int32_t Id, TSpan V, bool Imp) {
  TLumoraCssLength h[4], v[4];
  if (Id == lsid_border_radius) {
    size_t slash = 0;
    while (slash < V.size() && DelimOf(V[slash].get()) != '/') ++slash;
    // Without a slash the same lengths serve both axes, which gives circular corners for plain
    // lengths.
    if (slash == V.size()) {
      const int32_t n = ParseOneToFourLengths(V, h, kMaskNonNegLengthPct);
      if (!n) return;
      S.AddBoxLengths(lsid_border_top_left_radius_x, h, n, Imp);
      S.AddBoxLengths(lsid_border_top_left_radius_y, h, n, Imp);
      return;
    }
    // The two sides of the slash are parsed on their own and may differ in count: "10px / 5px
    // 20px" gives nh = 1 and nv = 2. Both must be valid before either axis is stored.
    const int32_t nh = ParseOneToFourLengths(V.first(slash), h, kMaskNonNegLengthPct);
    const int32_t nv = ParseOneToFourLengths(V.subspan(slash + 1), v, kMaskNonNegLengthPct);
    if (!nh || !nv) return;
    S.AddBoxLengths(lsid_border_top_left_radius_x, h, nh, Imp);
    S.AddBoxLengths(lsid_border_top_left_radius_y, v, nv, Imp);
    return;
  }
  const int32_t n = ParseOneToFourLengths(V, h, kMaskNonNegLengthPct);
  if (!n) return;
  // Reached only for the two single-axis properties, which fill one axis and leave the other as it
  // was.
  S.AddBoxLengths(Id == lsid_border_radius_x ? lsid_border_top_left_radius_x : lsid_border_top_left_radius_y,
                  h, n, Imp);
}

// Stores the two radii of one corner under ids found by name, for instance
// "border-top-left-radius" with "-x" and "-y" added. The longhand names must keep this pattern or
// the values land under ids that nothing reads.
void CornerRadius(TLumoraStyle& S, int32_t Id, TSpan V, bool Imp) {
  TLumoraCssLength a, b;
  if (!ParseOneOrTwoLengths(V, a, b, kMaskNonNegLengthPct)) return;
  const std::string& name = StringIdToName(Id);
  S.StoreValue(NameToStringId(name + "-x"), MakeLengthValue(a, Imp));
  S.StoreValue(NameToStringId(name + "-y"), MakeLengthValue(b, Imp));
}

// The vertical overflow is kept under lsid_overflow, which is why overflow-y writes that id and
// not its own. Code that needs the vertical value must read lsid_overflow; the horizontal one is
// under lsid_overflow_x.
void Overflow(TLumoraStyle& S, int32_t Id, TSpan V, bool Imp) {
  int32_t a, b;
  if (Id == lsid_overflow_y) {
    if (V.size() == 1 && ParseKeywordToken(V[0].get(), a, kOverflowKeywords))
      S.StoreValue(lsid_overflow, MakeIntValue(a, Imp));
    return;
  }
  if (V.size() == 1) {
    if (!ParseKeywordToken(V[0].get(), a, kOverflowKeywords)) return;
    S.StoreValue(lsid_overflow_x, MakeIntValue(a, Imp));
    S.StoreValue(lsid_overflow, MakeIntValue(a, Imp));
  } else if (V.size() == 2) {
    if (!ParseKeywordToken(V[0].get(), a, kOverflowKeywords) ||
        !ParseKeywordToken(V[1].get(), b, kOverflowKeywords))
      return;
    // The first word is the horizontal axis and the second the vertical: "hidden auto" stores
    // hidden for x and auto under lsid_overflow.
    S.StoreValue(lsid_overflow_x, MakeIntValue(a, Imp));
    S.StoreValue(lsid_overflow, MakeIntValue(b, Imp));
  }
}

// Parses each layer into local lists and stores all ten longhands at the end, so an invalid layer
// anywhere leaves the style untouched. Each list gets exactly one entry for each layer, which lets
// readers match images, positions, sizes and the rest by index.
void Background(TLumoraStyle& S, TSpan V, std::string_view BaseUrl, bool Imp) {
  TLumoraCssTokenList images;
  std::vector<TLumoraCssLength> xs, ys;
  std::vector<TLumoraCssSize> sizes;
  std::vector<int32_t> repeats, attachments, origins, clips;
  TLumoraWebColor finalColor = TLumoraWebColor::Transparent();
  const std::vector<TSpan> layers = SplitTokensByComma(V);
  for (size_t l = 0; l < layers.size(); ++l) {
    const TSpan layer = layers[l];
    const bool last = l + 1 == layers.size();
    TLumoraWebColor color = TLumoraWebColor::Transparent();
    // The values a layer has when a part is omitted: position 0% 0%, keyword 0 for both sizes,
    // repeat, scroll, origin padding-box (1) and clip border-box (0).
    TLumoraCssLength x = TLumoraCssLength::Create(0, cssUnitsPercentage), y = x;
    TLumoraCssSize size =
        TLumoraCssSize::Create(TLumoraCssLength::CreateKeyword(0), TLumoraCssLength::CreateKeyword(0));
    int32_t repeat = 0, attachment = 0, origin = 1, clip = 0;
    bool hasColor = false, hasImage = false, hasPosition = false, hasRepeat = false, hasAttachment = false,
         hasOrigin = false, hasClip = false;
    // The parts may come in any order but each at most once. The loop has no increment of its own:
    // ParsePositionAndSize advances i over several tokens, and the other branches step by one.
    for (int32_t i = 0; i < static_cast<int32_t>(layer.size());) {
      const TLumoraCssToken* t = layer[static_cast<size_t>(i)].get();
      int32_t n;
      // A colour is accepted only in the last layer. In an earlier one the token falls through to
      // the other branches and ends up rejecting the whole declaration.
      if (last && !hasColor && ParseColorToken(t, color)) {
        hasColor = true;
        ++i;
      } else if (!hasImage && IsBackgroundImageToken(t)) {
        images.push_back(CloneToken(t));
        hasImage = true;
        ++i;
      } else if (!hasPosition && ParsePositionAndSize(layer, i, x, y, size)) {
        hasPosition = true;
      } else if (!hasRepeat && ParseKeywordToken(t, n, "repeat;repeat-x;repeat-y;no-repeat")) {
        repeat = n;
        hasRepeat = true;
        ++i;
      } else if (!hasAttachment && ParseKeywordToken(t, n, "scroll;fixed")) {
        attachment = n;
        hasAttachment = true;
        ++i;
      } else if (!hasOrigin && ParseKeywordToken(t, n, "border-box;padding-box;content-box")) {
        // The first box keyword sets origin and clip together and a second one replaces only clip.
        // "padding-box content-box" first gives 1 and 1, then changes clip to 2.
        origin = clip = n;
        hasOrigin = true;
        ++i;
      } else if (!hasClip && ParseKeywordToken(t, n, "border-box;padding-box;content-box")) {
        clip = n;
        hasClip = true;
        ++i;
      } else {
        // Reached by an unknown token and also by a second part of a kind already seen, such as
        // two images in one layer.
        return;
      }
    }
    // A layer without an image gets a none token, because a gap here would shift the images of
    // later layers against the other lists.
    if (!hasImage) {
      images.push_back(TLumoraCssToken::CreateText(ctkIdent, "none"));
      images.back()->Source = "none";
    }
    xs.push_back(x);
    ys.push_back(y);
    sizes.push_back(size);
    repeats.push_back(repeat);
    attachments.push_back(attachment);
    origins.push_back(origin);
    clips.push_back(clip);
    if (last && hasColor) finalColor = color;
  }
  // Stored even when no colour was written, so the shorthand resets an earlier background-color to
  // transparent.
  S.StoreValue(lsid_background_color, MakeColorValue(finalColor, Imp));
  S.StoreValue(lsid_background_image, MakeTokensValue(std::move(images), Imp, /*HasVar=*/false));
  S.StoreValue(lsid_background_image_baseurl, MakeStringValue(BaseUrl, Imp));
  S.StoreValue(lsid_background_position_x, MakeLengthListValue(std::move(xs), Imp));
  S.StoreValue(lsid_background_position_y, MakeLengthListValue(std::move(ys), Imp));
  S.StoreValue(lsid_background_size, MakeSizeListValue(std::move(sizes), Imp));
  S.StoreValue(lsid_background_repeat, MakeIntListValue(std::move(repeats), Imp));
  S.StoreValue(lsid_background_attachment, MakeIntListValue(std::move(attachments), Imp));
  S.StoreValue(lsid_background_origin, MakeIntListValue(std::move(origins), Imp));
  S.StoreValue(lsid_background_clip, MakeIntListValue(std::move(clips), Imp));
}

// Reads type, position and image in any order. The word none may mean the type or the image, so
// the loop only counts it and the meaning is settled once all tokens are known.
void ListStyle(TLumoraStyle& S, TSpan V, std::string_view BaseUrl, bool Imp) {
  const std::string_view types = KeywordListOf(lsid_list_style_type);
  int32_t type = 2, position = 1;
  std::string image;
  bool hasType = false, hasPosition = false, hasImage = false;
  int nones = 0;
  for (const auto& token : V) {
    const TLumoraCssToken* t = token.get();
    int32_t n;
    std::string url;
    // Tested first, since both the type list and ParseImageOrNone could otherwise claim the word
    // before it is counted.
    if (IdentOf(t) == "none") {
      ++nones;
    } else if (!hasType && ParseKeywordToken(t, n, types)) {
      type = n;
      hasType = true;
    } else if (!hasPosition && ParseKeywordToken(t, n, "inside;outside")) {
      position = n;
      hasPosition = true;
    } else if (!hasImage && ParseImageOrNone(t, url)) {
      image = url;
      hasImage = true;
    } else {
      return;
    }
  }
  // A single none belongs to the type unless a type was given. "none url(a.png)" has type 0 with
  // the image kept, "square none" has no image, and a type, an image and a none together are one
  // part too many.
  if (nones == 1) {
    if (hasType) {
      if (hasImage) return;
      image.clear();
    } else {
      type = 0;
    }
  } else if (nones == 2) {
    if (hasType || hasImage) return;
    type = 0;
  } else if (nones > 2) {
    return;
  }
  // Omitted parts are stored with their defaults: type 2, position 1 (outside) and no image.
  S.StoreValue(lsid_list_style_type, MakeIntValue(type, Imp));
  S.StoreValue(lsid_list_style_position, MakeIntValue(position, Imp));
  S.StoreValue(lsid_list_style_image, MakeStringValue(image, Imp));
  S.StoreValue(lsid_list_style_image_baseurl, MakeStringValue(BaseUrl, Imp));
}

// Either a single system font word or the full form: optional prefix, required size, optional line
// height, required family. All six longhands are stored, so parts left out return to the defaults
// set at the top.
void Font(TLumoraStyle& S, TSpan V, bool Imp) {
  int32_t style = 0, variant = 0;
  TLumoraCssLength weight = TLumoraCssLength::CreateKeyword(0);
  TLumoraCssLength size = TLumoraCssLength::CreateKeyword(3);
  TLumoraCssLength lineHeight = TLumoraCssLength::CreateKeyword(0);
  std::string family;
  const TLumoraCssToken* only = Single(V);
  if (only && (only->TokenType == ctkString || only->TokenType == ctkIdent) &&
      KeywordIndex(only->Text, "caption;icon;menu;message-box;small-caption;status-bar") >= 0) {
    // A system font is recorded by its keyword in the family, with the other five at their
    // defaults. Resolving it to a real font is left to whoever reads the family.
    family = only->Text;
  } else {
    int32_t i = 0;
    // Moves i past the style, variant and weight words; what follows must be the size, otherwise
    // the value is refused.
    ParseFontPrefix(V, i, style, variant, weight);
    if (!ParseLengthToken(TokenOrNil(V, i), size, kMaskNonNegLengthPct, kFontSizeKeywords)) return;
    ++i;
    // The slash is the only thing that introduces a line height. Once it is there, a valid line
    // height must follow.
    if (DelimOf(TokenOrNil(V, i)) == '/') {
      ++i;
      if (!ParseLengthToken(TokenOrNil(V, i), lineHeight, kMaskLengthOrNumber, "normal")) return;
      ++i;
    }
    if (!ParseFontFamilyList(V, i, family)) return;
  }
  S.StoreValue(lsid_font_style, MakeIntValue(style, Imp));
  S.StoreValue(lsid_font_variant, MakeIntValue(variant, Imp));
  S.StoreValue(lsid_font_weight, MakeLengthValue(weight, Imp));
  S.StoreValue(lsid_font_size, MakeLengthValue(size, Imp));
  S.StoreValue(lsid_line_height, MakeLengthValue(lineHeight, Imp));
  S.StoreValue(lsid_font_family, MakeStringValue(family, Imp));
}

// Never rejects a value: parts are stored as they are recognised, and whatever is not a colour,
// thickness or style is collected for the line bits. If a part is repeated, the later one is
// stored last.
void TextDecoration(TLumoraStyle& S, TSpan V, bool Imp) {
  S.StoreValue(lsid_text_decoration_line, MakeIntValue(0, Imp));
  bool hasColor = false, hasThickness = false, hasStyle = false, namedLine = false;
  std::vector<const TLumoraCssToken*> collected;
  for (const auto& token : V) {
    const TLumoraCssToken* t = token.get();
    TLumoraWebColor color;
    TLumoraCssLength thickness;
    int32_t n;
    if (ParseDecorationColor(t, color)) {
      S.StoreValue(lsid_text_decoration_color, MakeColorValue(color, Imp));
      hasColor = true;
    } else if (ParseLengthToken(t, thickness, kMaskNonNegLengthPct, "auto;from-font")) {
      S.StoreValue(lsid_text_decoration_thickness, MakeLengthValue(thickness, Imp));
      hasThickness = true;
    } else if (ParseKeywordToken(t, n, "solid;double;dotted;dashed;wavy")) {
      S.StoreValue(lsid_text_decoration_style, MakeIntValue(n, Imp));
      hasStyle = true;
    } else {
      collected.push_back(t);
      // Index 0 is none, so only a real line sets namedLine. That flag decides below how the
      // omitted parts are filled.
      if (t->TokenType == ctkIdent && KeywordIndex(IdentOf(t), "none;underline;overline;line-through") > 0)
        namedLine = true;
    }
  }
  if (!collected.empty()) {
    // Uses the same bit layout as BitSetProperty, bit 0 for underline through bit 2 for
    // line-through, and the two must stay in step. Collected tokens that are no line keyword add
    // nothing.
    uint32_t bits = 0;
    for (const TLumoraCssToken* t : collected) {
      const int32_t i =
          t->TokenType == ctkIdent ? KeywordIndex(IdentOf(t), "none;underline;overline;line-through") : -1;
      if (i > 0) bits |= 1u << (i - 1);
    }
    S.StoreValue(lsid_text_decoration_line, MakeIntValue(static_cast<int32_t>(bits), Imp));
  }
  if (!hasColor)
    S.StoreValue(lsid_text_decoration_color,
                 namedLine ? MakeColorValue(TLumoraWebColor::CurrentColor(), Imp) : MakeInheritValue(Imp));
  if (!hasThickness)
    S.StoreValue(
        lsid_text_decoration_thickness,
        namedLine ? MakeLengthValue(TLumoraCssLength::CreateKeyword(0), Imp) : MakeInheritValue(Imp));
  if (!hasStyle)
    S.StoreValue(lsid_text_decoration_style, namedLine ? MakeIntValue(0, Imp) : MakeInheritValue(Imp));
}

// Stores colours as they are met and joins the remaining tokens with spaces into one style string.
// A value with only a colour leaves the style as it was, and one without a colour leaves the
// colour.
void TextEmphasis(TLumoraStyle& S, TSpan V, bool Imp) {
  std::string style;
  bool any = false;
  for (const auto& token : V) {
    TLumoraWebColor color;
    if (ParseDecorationColor(token.get(), color)) {
      S.StoreValue(lsid_text_emphasis_color, MakeColorValue(color, Imp));
      continue;
    }
    std::string piece = token->TokenType == ctkIdent || token->TokenType == ctkString
                            ? token->Text
                            : CssTokenToText(*token, true);
    // A piece that contains a space or a quote is wrapped in quotes, with inner quotes doubled, so
    // that its end can still be found in the joined string. The text a"b becomes "a""b".
    if (piece.find_first_of(" \"") != std::string::npos) {
      std::string quoted = "\"";
      for (char c : piece) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      piece = quoted + "\"";
    }
    if (any) style += ' ';
    style += piece;
    any = true;
  }
  if (any) S.StoreValue(lsid_text_emphasis_style, MakeStringValue(style, Imp));
}

// Stores grow, shrink and basis together. The starting values 1, 1 and 0% are those of omitted
// parts, so "flex: 2" gives 2 1 0%, and a lone "10px" gives 1 1 10px.
void Flex(TLumoraStyle& S, TSpan V, bool Imp) {
  constexpr std::string_view basisKeywords = "auto;content;fit-content;min-content;max-content";
  float grow = 1, shrink = 1;
  TLumoraCssLength basis = TLumoraCssLength::Create(0, cssUnitsPercentage);
  // Writes into basis as a side effect when the token fits, so the branches below need no
  // assignment after a successful test.
  auto isBasis = [&](const TLumoraCssToken* T) {
    return ParseLengthToken(T, basis, kMaskNonNegLengthPct, basisKeywords);
  };
  const TLumoraCssToken* a = TokenOrNil(V, 0);
  const TLumoraCssToken* b = TokenOrNil(V, 1);
  const TLumoraCssToken* c = TokenOrNil(V, 2);
  switch (V.size()) {
    case 1: {
      const std::string id = IdentOf(a);
      // The three words are fixed triples whose basis is keyword 0, auto: initial is 0 1 auto,
      // auto is 1 1 auto and none is 0 0 auto. Auto must be caught before isBasis, which would
      // accept it too.
      if (id == "initial") {
        grow = 0;
        shrink = 1;
        basis = TLumoraCssLength::CreateKeyword(0);
      } else if (id == "auto") {
        grow = shrink = 1;
        basis = TLumoraCssLength::CreateKeyword(0);
      } else if (id == "none") {
        grow = shrink = 0;
        basis = TLumoraCssLength::CreateKeyword(0);
      } else if (IsNumberAtLeastZero(a)) {
        grow = a->Number;
      } else if (!isBasis(a)) {
        return;
      }
      break;
    }
    case 2:
      // A leading number is grow, and a second number is shrink before it could be a basis: "2 3"
      // gives 2 3 0%, "2 10px" gives 2 1 10px. With the basis first, the number after it is grow.
      if (IsNumberAtLeastZero(a)) {
        grow = a->Number;
        if (IsNumberAtLeastZero(b))
          shrink = b->Number;
        else if (!isBasis(b))
          return;
      } else {
        if (!isBasis(a) || !IsNumberAtLeastZero(b)) return;
        grow = b->Number;
      }
      break;
    case 3:
      if (IsNumberAtLeastZero(a)) {
        grow = a->Number;
        if (!IsNumberAtLeastZero(b)) return;
        shrink = b->Number;
        // A zero without unit is a number token, and the mask used by isBasis has no plain
        // numbers, so "1 1 0" is turned into 0px here.
        if (c->TokenType == ctkNumber && c->Number == 0)
          basis = TLumoraCssLength::Create(0, cssUnitsPx);
        else if (!isBasis(c))
          return;
      } else {
        // With the basis in front, grow and shrink follow in that order: "10px 1 2" stores grow 1,
        // shrink 2 and basis 10px.
        if (!isBasis(a) || !IsNumberAtLeastZero(b) || !IsNumberAtLeastZero(c)) return;
        grow = b->Number;
        shrink = c->Number;
      }
      break;
    default:
      return;
  }
  S.StoreValue(lsid_flex_grow, MakeFloatValue(grow, Imp));
  S.StoreValue(lsid_flex_shrink, MakeFloatValue(shrink, Imp));
  S.StoreValue(lsid_flex_basis, MakeLengthValue(basis, Imp));
}

// Takes direction and wrap in either order, each at most once. Both are stored, so the one left
// out goes back to index 0.
void FlexFlow(TLumoraStyle& S, TSpan V, bool Imp) {
  int32_t direction = 0, wrap = 0;
  bool hasDirection = false, hasWrap = false;
  for (const auto& t : V) {
    int32_t n;
    if (!hasDirection && ParseKeywordToken(t.get(), n, KeywordListOf(lsid_flex_direction))) {
      direction = n;
      hasDirection = true;
    } else if (!hasWrap && ParseKeywordToken(t.get(), n, KeywordListOf(lsid_flex_wrap))) {
      wrap = n;
      hasWrap = true;
    } else {
      return;
    }
  }
  S.StoreValue(lsid_flex_direction, MakeIntValue(direction, Imp));
  S.StoreValue(lsid_flex_wrap, MakeIntValue(wrap, Imp));
}

// Splits at the first slash and hands each side to AddProperty as if it had been written for the
// longhand, so the rules for lines and spans stay in GridLine. "1 / span 2" gives start 1 and end
// span 2.
void GridPlacement(TLumoraStyle& S, int32_t StartId, int32_t EndId, TSpan V, bool Imp) {
  size_t slash = 0;
  while (slash < V.size() && DelimOf(V[slash].get()) != '/') ++slash;
  if (slash < V.size()) {
    const TSpan before = V.first(slash), after = V.subspan(slash + 1);
    if (before.empty() || after.empty()) return;
    S.AddProperty(StartId, before, "", Imp);
    S.AddProperty(EndId, after, "", Imp);
    return;
  }
  S.AddProperty(StartId, V, "", Imp);
  // Without a slash the end line is reset to auto, so an end set by an earlier declaration does
  // not survive.
  S.StoreValue(EndId, MakeLengthValue(TLumoraCssLength::CreateKeyword(0), Imp));
}

// The first length is the gap between rows and the second the gap between columns; a single one
// serves both. "10px 20px" stores 10px for rows and 20px for columns.
void Gap(TLumoraStyle& S, TSpan V, bool Imp) {
  TLumoraCssLength items[4];
  const int32_t n = ParseOneToFourLengths(V, items, kMaskNonNegLengthPct, "normal");
  if (!n) return;
  S.StoreValue(lsid_row_gap, MakeLengthValue(items[0], Imp));
  S.StoreValue(lsid_column_gap, MakeLengthValue(items[n >= 2 ? 1 : 0], Imp));
}

// Properties whose value is kept as text without any check of its meaning. Whoever reads them has
// to parse the text and cope with invalid content.
bool IsRawTextProperty(int32_t Id) {
  switch (Id) {
    case lsid_text_emphasis_style:
    case lsid_content:
    case lsid_cursor:
    case lsid_transform:
    case lsid_transform_origin:
    case lsid_fill:
    case lsid_stroke:
    case lsid_stroke_width:
    case lsid_fill_opacity:
    case lsid_stroke_opacity:
    case lsid_fill_rule:
      return true;
    default:
      return false;
  }
}

// Properties whose whole value is one word from KeywordListOf. An id added here needs such a list,
// and a case for it in ApplyPropertyGrammar would no longer be reached, because this test comes
// first. overflow-y is absent because Overflow stores it under another id.
bool IsKeywordProperty(int32_t Id) {
  switch (Id) {
    case lsid_display:
    case lsid_visibility:
    case lsid_user_select:
    case lsid_position:
    case lsid_float:
    case lsid_clear:
    case lsid_appearance:
    case lsid_box_sizing:
    case lsid_overflow_x:
    case lsid_text_align:
    case lsid_vertical_align:
    case lsid_text_transform:
    case lsid_white_space:
    case lsid_font_style:
    case lsid_font_variant:
    case lsid_text_decoration_style:
    case lsid_list_style_type:
    case lsid_list_style_position:
    case lsid_border_top_style:
    case lsid_border_right_style:
    case lsid_border_bottom_style:
    case lsid_border_left_style:
    case lsid_border_collapse:
    case lsid_table_layout:
    case lsid_flex_direction:
    case lsid_flex_wrap:
    case lsid_justify_content:
    case lsid_align_content:
    case lsid_caption_side:
    case lsid_overflow_wrap:
      return true;
    default:
      return false;
  }
}

// The mask and keyword list of a plain length property; false for other ids.
bool LengthPropertyRule(int32_t Id, uint32_t& Mask, std::string_view& Keywords) {
  // The order of words in each keyword list matters, since a keyword is kept as its position.
  // Keyword 0 is auto or normal in most of these lists and none for the maximum sizes.
  switch (Id) {
    case lsid_width:
    case lsid_height:
    case lsid_min_width:
    case lsid_min_height:
      Mask = kMaskNonNegLengthPct;
      Keywords = "auto;fit-content;min-content;max-content";
      return true;
    case lsid_max_width:
    case lsid_max_height:
      Mask = kMaskNonNegLengthPct;
      Keywords = "none;fit-content;min-content;max-content";
      return true;
    case lsid_margin_top:
    case lsid_margin_right:
    case lsid_margin_bottom:
    case lsid_margin_left:
    // The four offsets share the margin rule: negative lengths are allowed, and auto is the only
    // keyword.
    case lsid_top:
    case lsid_right:
    case lsid_bottom:
    case lsid_left:
      Mask = kMaskLength;
      Keywords = "auto";
      return true;
    case lsid_padding_top:
    case lsid_padding_right:
    case lsid_padding_bottom:
    case lsid_padding_left:
      Mask = kMaskNonNegLengthPct;
      Keywords = {};
      return true;
    case lsid_text_indent:
      Mask = kMaskLength;
      Keywords = {};
      return true;
    case lsid_z_index:
      // The only rule limited to integers; a z-index with a unit or a fraction does not fit the
      // mask.
      Mask = lmInteger;
      Keywords = "auto";
      return true;
    case lsid_line_height:
      // The mask includes plain numbers, so that a line height can be given as a factor of the
      // font size.
      Mask = kMaskNonNegAny;
      Keywords = "normal";
      return true;
    case lsid_font_size:
      Mask = kMaskNonNegLengthPct;
      Keywords = kFontSizeKeywords;
      return true;
    case lsid_flex_basis:
      Mask = kMaskNonNegLengthPct;
      // Must list the same words in the same order as basisKeywords in Flex, or the longhand and
      // the shorthand would store different numbers for one keyword.
      Keywords = "auto;content;fit-content;min-content;max-content";
      return true;
    case lsid_row_gap:
    case lsid_column_gap:
      Mask = kMaskNonNegLengthPct;
      Keywords = "normal";
      return true;
    case lsid_text_decoration_thickness:
      Mask = kMaskNonNegLengthPct;
      // Has to match the list used in TextDecoration, which stores to the same property.
      Keywords = "auto;from-font";
      return true;
    default:
      return false;
  }
}

}  // namespace

// Sends a value to the grammar of its property. Custom properties are tested first, then the
// keyword, length and raw text groups, and the switch takes the rest; each group returns, so an id
// is handled once. There is no result: a value that does not fit stores nothing, and what earlier
// declarations stored stays in force.
void ApplyPropertyGrammar(TLumoraStyle& S, int32_t Id, TSpan V, std::string_view BaseUrl, bool Imp) {
  const std::string& name = StringIdToName(Id);
  if (name.size() >= 3 && name[0] == '-' && name[1] == '-') {
    // A custom property: its component values as written, when they could be a value.
    if (V.empty() || IsValidValueFrom(V, 0)) {
      // Copied because V only refers to tokens owned by the caller. An empty value is stored too,
      // as an empty list, since a custom property may be set to nothing.
      TLumoraCssTokenList copy;
      CloneTokens(V, copy);
      TLumoraPropertyValue value = MakeTokensValue(std::move(copy), Imp, /*HasVar=*/false);
      // The base URL goes into the value itself, as custom properties have no separate base URL
      // property the way background-image does.
      value.StrValue = BaseUrl;
      S.StoreValue(Id, std::move(value));
    }
    return;
  }
  if (IsKeywordProperty(Id)) {
    KeywordProperty(S, Id, V, Imp);
    return;
  }
  uint32_t mask;
  std::string_view keywords;
  if (LengthPropertyRule(Id, mask, keywords)) {
    // Only a single token is tried. A longer value stores nothing and still returns, so it cannot
    // reach the switch.
    if (const TLumoraCssToken* t = Single(V)) S.AddLength(Id, t, keywords, mask, Imp);
    return;
  }
  if (IsRawTextProperty(Id)) {
    S.StoreValue(Id, MakeStringValue(CssTokensToText(V, 0, -1, /*Spaced=*/true), Imp));
    return;
  }
  // Null unless the value is exactly one token. The single-value cases below use it, while
  // grammars that take several tokens are given V and check the count themselves.
  const TLumoraCssToken* one = Single(V);
  switch (Id) {
    case lsid_outline_style: {
      int32_t n;
      if (ParseKeywordToken(one, n, kBorderStyleKeywords)) S.StoreValue(Id, MakeIntValue(n, Imp));
      return;
    }
    case lsid_border_top_width:
    case lsid_border_right_width:
    case lsid_border_bottom_width:
    case lsid_border_left_width:
    case lsid_outline_width: {
      TLumoraCssLength l;
      if (ParseBorderWidthToken(one, l)) S.StoreValue(Id, MakeLengthValue(l, Imp));
      return;
    }
    case lsid_border_top_left_radius:
    case lsid_border_top_right_radius:
    case lsid_border_bottom_right_radius:
    case lsid_border_bottom_left_radius:
      CornerRadius(S, Id, V, Imp);
      return;
    case lsid_color: {
      // On color itself the current colour means the parent's colour, so it is stored as
      // inheritance; keeping the marker would make the property refer to itself.
      if (IdentOf(one) == "currentcolor") {
        S.SetInherit(Id, Imp);
        return;
      }
      TLumoraWebColor c;
      if (ParseColorToken(one, c)) S.StoreValue(Id, MakeColorValue(c, Imp));
      return;
    }
    case lsid_background_color:
    case lsid_outline_color:
    case lsid_border_top_color:
    case lsid_border_right_color:
    case lsid_border_bottom_color:
    case lsid_border_left_color: {
      TLumoraWebColor c;
      if (ParseColorToken(one, c)) S.StoreValue(Id, MakeColorValue(c, Imp));
      return;
    }
    case lsid_text_decoration_color:
    case lsid_text_emphasis_color: {
      TLumoraWebColor c;
      if (ParseDecorationColor(one, c)) S.StoreValue(Id, MakeColorValue(c, Imp));
      return;
    }
    case lsid_font_weight: {
      TLumoraCssLength l;
      if (ParseFontWeightToken(one, l)) S.StoreValue(Id, MakeLengthValue(l, Imp));
      return;
    }
    case lsid_font_family: {
      std::string families;
      if (ParseFontFamilyList(V, 0, families)) S.StoreValue(Id, MakeStringValue(families, Imp));
      return;
    }
    case lsid_list_style_image: {
      std::string url;
      if (!ParseImageOrNone(one, url)) return;
      // Written only after the image has parsed, together with its base URL, so the two always
      // come from the same declaration.
      S.StoreValue(lsid_list_style_image, MakeStringValue(url, Imp));
      S.StoreValue(lsid_list_style_image_baseurl, MakeStringValue(BaseUrl, Imp));
      return;
    }
    case lsid_flex_grow:
    case lsid_flex_shrink:
      if (IsNumberAtLeastZero(one)) S.StoreValue(Id, MakeFloatValue(one->Number, Imp));
      return;
    case lsid_opacity:
      // Numbers and percentages end on the same 0 to 1 scale, and out-of-range values are clamped,
      // not refused: 1.5 and 150% both store 1, and 50% stores 0.5.
      if (one && one->TokenType == ctkNumber)
        S.StoreValue(Id, MakeFloatValue(std::clamp(one->Number, 0.0f, 1.0f), Imp));
      else if (one && one->TokenType == ctkPercentage)
        S.StoreValue(Id, MakeFloatValue(std::clamp(one->Number, 0.0f, 100.0f) / 100, Imp));
      return;
    case lsid_order:
      if (one && one->TokenType == ctkNumber && !one->IsFloat) {
        // Clamped to the 32-bit range (a float beyond it has no integer conversion).
        const double n = std::nearbyint(static_cast<double>(one->Number));
        // The bounds are doubles because 2147483647 has no exact float. An order of 3000000000 is
        // stored as 2147483647.
        const auto clamped = static_cast<int32_t>(std::clamp(n, -2147483648.0, 2147483647.0));
        S.StoreValue(Id, MakeIntValue(clamped, Imp));
      }
      return;
    case lsid_aspect_ratio:
      AspectRatio(S, Id, V, Imp);
      return;
    case lsid_counter_reset:
    case lsid_counter_increment: {
      // Each token becomes its own string, so "chapter 2" is stored as the two entries "chapter"
      // and "2". Pairing names with numbers is left to the reader of the list.
      std::vector<std::string> list;
      for (const auto& t : V) list.push_back(CssTokenToText(*t, /*Spaced=*/true));
      S.StoreValue(Id, MakeStringListValue(std::move(list), Imp));
      return;
    }
    case lsid_text_decoration_line:
    case lsid_text_emphasis_position:
      BitSetProperty(S, Id, V, Imp);
      return;
    case lsid_align_items:
    case lsid_align_self:
    case lsid_justify_items:
    case lsid_justify_self:
      AlignmentProperty(S, Id, V, Imp);
      return;
    case lsid_grid_column_start:
    case lsid_grid_column_end:
    case lsid_grid_row_start:
    case lsid_grid_row_end:
      GridLine(S, Id, V, Imp);
      return;
    case lsid_grid_template_columns:
    case lsid_grid_template_rows:
      GridTemplate(S, Id, V, Imp);
      return;
    case lsid_background_image:
      BackgroundImage(S, V, BaseUrl, Imp);
      return;
    case lsid_background_repeat:
    case lsid_background_attachment:
    case lsid_background_origin:
    case lsid_background_clip:
      LayerKeywords(S, Id, V, Imp);
      return;
    case lsid_background_position:
      BackgroundPosition(S, V, Imp);
      return;
    case lsid_background_size:
      BackgroundSize(S, V, Imp);
      return;
    // ---- Shorthands
    case lsid_margin: {
      TLumoraCssLength items[4];
      // The parser returns how many lengths were written, with 0 for an invalid value. The count
      // is passed on because only the first n entries of items hold written values. The other
      // four-sided shorthands below work the same way.
      if (const int32_t n = ParseOneToFourLengths(V, items, kMaskLength, "auto"))
        S.AddBoxLengths(lsid_margin_top, items, n, Imp);
      return;
    }
    case lsid_padding: {
      TLumoraCssLength items[4];
      if (const int32_t n = ParseOneToFourLengths(V, items, kMaskNonNegLengthPct))
        S.AddBoxLengths(lsid_padding_top, items, n, Imp);
      return;
    }
    case lsid_border_width: {
      TLumoraCssLength items[4];
      if (const int32_t n = ParseOneToFourBorderWidths(V, items))
        S.AddBoxLengths(lsid_border_top_width, items, n, Imp);
      return;
    }
    case lsid_border_style: {
      int32_t items[4];
      if (const int32_t n = ParseOneToFourKeywords(V, items, kBorderStyleKeywords))
        S.AddBoxKeywords(lsid_border_top_style, items, n, Imp);
      return;
    }
    case lsid_border_color: {
      TLumoraWebColor items[4];
      if (const int32_t n = ParseOneToFourColors(V, items))
        S.AddBoxColors(lsid_border_top_color, items, n, Imp);
      return;
    }
    case lsid_border:
      Border(S, V, Imp);
      return;
    case lsid_border_top:
    case lsid_border_right:
    case lsid_border_bottom:
    case lsid_border_left:
      // Builds the three longhand ids from the property's own name, so "border-top" leads to
      // "border-top-width", "border-top-style" and "border-top-color".
      BorderLike(S, NameToStringId(name + "-width"), NameToStringId(name + "-style"),
                 NameToStringId(name + "-color"), V, Imp);
      return;
    case lsid_outline:
      BorderLike(S, lsid_outline_width, lsid_outline_style, lsid_outline_color, V, Imp);
      return;
    case lsid_border_radius:
    case lsid_border_radius_x:
    case lsid_border_radius_y:
      BorderRadius(S, Id, V, Imp);
      return;
    case lsid_border_spacing: {
      TLumoraCssLength a, b;
      // Percentages are not in this mask, unlike most length grammars here. The first length is
      // the horizontal spacing and the second the vertical one, kept under two internal ids.
      if (!ParseOneOrTwoLengths(V, a, b, kMaskNonNegLength)) return;
      S.StoreValue(lsid__lumora_border_spacing_x, MakeLengthValue(a, Imp));
      S.StoreValue(lsid__lumora_border_spacing_y, MakeLengthValue(b, Imp));
      return;
    }
    case lsid_gap:
      Gap(S, V, Imp);
      return;
    case lsid_overflow:
    case lsid_overflow_y:
      Overflow(S, Id, V, Imp);
      return;
    case lsid_background:
      Background(S, V, BaseUrl, Imp);
      return;
    case lsid_list_style:
      ListStyle(S, V, BaseUrl, Imp);
      return;
    case lsid_font:
      Font(S, V, Imp);
      return;
    case lsid_text_decoration:
      TextDecoration(S, V, Imp);
      return;
    case lsid_text_emphasis:
      TextEmphasis(S, V, Imp);
      return;
    case lsid_flex:
      Flex(S, V, Imp);
      return;
    case lsid_flex_flow:
      FlexFlow(S, V, Imp);
      return;
    case lsid_grid_column:
      GridPlacement(S, lsid_grid_column_start, lsid_grid_column_end, V, Imp);
      return;
    case lsid_grid_row:
      GridPlacement(S, lsid_grid_row_start, lsid_grid_row_end, V, Imp);
      return;
    default:
      return;  // unknown names and the engine's internal ids store nothing
  }
}
