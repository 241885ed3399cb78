// Transform lists and the transform origin.
#include "render/css/transform.h"

#include "base/strings.h"
#include "render/graphics/css_length.h"
#include "render/graphics/text_utils.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The arguments between the parentheses, cut at commas outside nested parentheses, trimmed, empty ones
// dropped.
std::vector<std::string> SplitArguments(std::string_view Text) {
  std::vector<std::string> out;
  int depth = 0;
  size_t start = 0;
  auto flush = [&](size_t End) {
    std::string piece = TrimChars(Text.substr(start, End - start), kCssBlanks);
    // Empty pieces are dropped before they are counted, so "1,,2" gives two arguments and the 2
    // sits at index 1.
    if (!piece.empty()) out.push_back(std::move(piece));
  };
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '(') {
      ++depth;
    } else if (Text[i] == ')') {
      // The depth stays at 0 or above: below it, a stray ")" would stop the later commas from
      // matching depth == 0.
      if (depth > 0) --depth;
    } else if (Text[i] == ',' && depth == 0) {
      flush(i);
      start = i + 1;
    }
  }
  flush(Text.size());
  return out;
}

// A length argument: its first word (a translate with two space-separated lengths reads its first).
TLumoraCssLength Length(const std::vector<std::string>& Args, size_t I) {
  const std::string& a = Args[I];
  return ParseLengthText(std::string_view(a).substr(0, a.find_first_of(" \t\n\r\f")));
}

// Like Length, these index Args unchecked, so the caller tests the argument count first.
float Number(const std::vector<std::string>& Args, size_t I) { return ParseNumberText(Args[I]); }
float Angle(const std::vector<std::string>& Args, size_t I) { return ParseAngleText(Args[I]); }

}  // namespace

// Each turn of the loop reads one "name(arguments)" and appends at most one operation, so the
// result keeps the order of the text. Op.Kind is 0 for a translation, 1 for a scale, 2 for a
// rotation, 3 for a skew and 4 for a matrix.
TLumoraTransformOps ParseTransformList(std::string_view Text) {
  const std::string text = LowerCase(Text);
  TLumoraTransformOps ops;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == ',')) ++p;
    if (p >= text.size()) break;
    const size_t open = text.find('(', p);
    if (open == std::string::npos) break;
    // Everything since the last function counts as the name, so a stray word before a known name
    // makes it unknown and the function is skipped.
    const std::string name = TrimChars(std::string_view(text).substr(p, open - p), kCssBlanks);
    int depth = 1;
    // The scan starts one level deep, inside the opening parenthesis, and ends at its match. In
    // "translate(calc(1px),2px)" the depth goes 1, 2, 1, 0, so the inner ")" does not end the
    // arguments.
    size_t q = open + 1;
    while (q < text.size() && depth > 0) {
      if (text[q] == '(') ++depth;
      if (text[q] == ')') --depth;
      ++q;
    }
    // q is past the closing parenthesis, or at the end when it is missing.
    const size_t argEnd = depth == 0 ? q - 1 : q;
    const std::vector<std::string> args =
        SplitArguments(std::string_view(text).substr(open + 1, argEnd - open - 1));
    // Moving on before the function is interpreted lets the branches below use continue: a skipped
    // function is still consumed and the loop cannot stall on it.
    p = q;
    const size_t n = args.size();
    TLumoraTransformOp op;
    // Both offsets start at 0 px, so "translate(10px)" moves along x alone and the other kinds
    // carry no offset.
    op.TranslateX = TLumoraCssLength::Create(0, cssUnitsPx);
    op.TranslateY = TLumoraCssLength::Create(0, cssUnitsPx);
    if (name == "translate" || name == "translatex" || name == "translatey" || name == "translate3d") {
      op.Kind = 0;
      if (name == "translatey") {
        if (n >= 1) op.TranslateY = Length(args, 0);
      } else {
        if (n >= 1) op.TranslateX = Length(args, 0);
        if ((name == "translate" || name == "translate3d") && n >= 2) op.TranslateY = Length(args, 1);
      }
    } else if (name == "scale" || name == "scalex" || name == "scaley" || name == "scale3d") {
      op.Kind = 1;
      // A factor of 1 leaves an axis unscaled, which is what the axis not named by scaleX or
      // scaleY needs.
      op.A = op.B = 1;
      if (name == "scalex") {
        if (n >= 1) op.A = Number(args, 0);
      } else if (name == "scaley") {
        if (n >= 1) op.B = Number(args, 0);
      } else if (n >= 1) {
        op.A = Number(args, 0);
        // A single factor serves both axes: "scale(2)" gives 2 and 2, "scale(2,3)" gives 2 and 3.
        op.B = n >= 2 ? Number(args, 1) : op.A;
      }
    } else if (name == "rotate" || name == "rotatez") {
      op.Kind = 2;
      if (n >= 1) op.A = Angle(args, 0);
    } else if (name == "rotate3d") {
      if (n < 4) continue;
      const float x = Number(args, 0), y = Number(args, 1), z = Number(args, 2);
      // Only an axis along z keeps the rotation within the plane; any other axis, or a zero one,
      // drops the function.
      if (x != 0 || y != 0 || z == 0) continue;
      op.Kind = 2;
      // The sign of z sets the direction and its size does not matter: "rotate3d(0,0,-2,30deg)"
      // becomes a rotation by -30.
      op.A = z < 0 ? -Angle(args, 3) : Angle(args, 3);
    } else if (name == "rotatex" || name == "rotatey") {
      op.Kind = 1;
      op.A = op.B = 1;
      if (n >= 1) {
        // Seen from the front, a box turned about one axis shrinks along the other by the cosine:
        // "rotateX(60deg)" scales y by 0.5, and 180deg gives -1, a mirror image.
        const float c = static_cast<float>(std::cos(Angle(args, 0) * std::numbers::pi / 180));
        if (name == "rotatex")
          op.B = c;
        else
          op.A = c;
      }
    } else if (name == "skew" || name == "skewx" || name == "skewy") {
      op.Kind = 3;
      if (name == "skewy") {
        if (n >= 1) op.B = Angle(args, 0);
      } else {
        if (n >= 1) op.A = Angle(args, 0);
        if (name == "skew" && n >= 2) op.B = Angle(args, 1);
      }
    } else if (name == "matrix") {
      if (n < 6) continue;
      op.Kind = 4;
      op.A = Number(args, 0);
      op.B = Number(args, 1);
      op.C = Number(args, 2);
      op.D = Number(args, 3);
      op.E = Number(args, 4);
      op.F = Number(args, 5);
    } else if (name == "matrix3d") {
      if (n < 16) continue;
      op.Kind = 4;
      // The sixteen values run column by column: 0 and 1 are the x and y parts of the first
      // column, 4 and 5 of the second, 12 and 13 of the translation.
      op.A = Number(args, 0);
      op.B = Number(args, 1);
      op.C = Number(args, 4);
      op.D = Number(args, 5);
      op.E = Number(args, 12);
      op.F = Number(args, 13);
    } else {
      continue;
    }
    ops.push_back(op);
  }
  return ops;
}

namespace {

TLumoraCssLength OriginWord(std::string_view Word) {
  if (Word == "left" || Word == "top") return TLumoraCssLength::Create(0, cssUnitsPercentage);
  if (Word == "right" || Word == "bottom") return TLumoraCssLength::Create(100, cssUnitsPercentage);
  if (Word == "center") return TLumoraCssLength::Create(50, cssUnitsPercentage);
  return ParseLengthText(Word);
}

}  // namespace

// Both axes are set to the centre first, so each early return leaves a valid origin and a single
// word changes one axis only.
void ParseTransformOrigin(std::string_view Text, TLumoraCssLength& X, TLumoraCssLength& Y) {
  X = TLumoraCssLength::Create(50, cssUnitsPercentage);
  Y = TLumoraCssLength::Create(50, cssUnitsPercentage);
  const std::string text = TrimChars(LowerCase(Text), kCssBlanks);
  if (text.empty()) return;
  std::vector<std::string> words;
  SplitString(text, words, " \t", "", "");
  if (words.empty()) return;
  if (words.size() == 1) {
    // A lone word belongs to x unless it can only be vertical: "top" gives 50% 0%, "left" gives 0%
    // 50%.
    if (words[0] == "top" || words[0] == "bottom")
      Y = OriginWord(words[0]);
    else
      X = OriginWord(words[0]);
    return;
  }
  // One word tied to an axis is enough to show that the vertical one comes first: "center left"
  // gives x 0% and y 50%, "bottom 10px" gives x 10px and y 100%. Words after the second are
  // ignored.
  if (words[0] == "top" || words[0] == "bottom" || words[1] == "left" || words[1] == "right") {
    Y = OriginWord(words[0]);
    X = OriginWord(words[1]);
  } else {
    X = OriginWord(words[0]);
    Y = OriginWord(words[1]);
  }
}
