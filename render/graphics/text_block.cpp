// The drawing canvas's text blocks: paragraphs, wrapping, height limits, ellipsis, measuring and drawing.
#include "base/strings.h"
#include "render/graphics/drawing_canvas.h"
#include "render/graphics/encoding.h"

#include <algorithm>
#include <cmath>

namespace {

// Breaks text into lines, measures them and draws them. WrapTextLines splits at line ends, wraps
// each paragraph, cuts to the height limit, adds ellipses and fills the metrics; measuring and
// drawing both go through it, so they agree on the lines. WrapParagraph uses the canvas's own line
// ends where they cover the text and fit, and otherwise hands over to WrapWords, which packs
// pieces greedily and splits one that is too wide between clusters. The wrapping helpers use
// 1-based byte positions with exclusive ends.
constexpr size_t kMaxBlockLines = 10000;
// Bounds the clusters looked at in one call of FitTextPrefix or NextWrapBreak, so a long unbroken
// run is handled in portions.
constexpr size_t kMaxClusters = 4096;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool IsSpaceOrTab(uint32_t C) { return C == ' ' || C == '\t'; }

std::string_view TrimRightSpaces(std::string_view S) {
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

uint32_t CodePointAt(std::string_view Text, size_t Pos) { return Utf8NextCodePoint(Text, Pos); }

// 1-based [From, To) as a view.
std::string_view Slice(std::string_view Text, size_t From, size_t To) {
  if (To <= From) return {};
  return Text.substr(From - 1, To - From);
}

// NaN becomes 0, which the layout takes as no limit; infinities are clamped so that later sums
// stay finite.
float Finite(float V) {
  if (std::isnan(V)) return 0;
  return std::clamp(V, -10000000.0f, 10000000.0f);
}

}  // namespace

// Binary search over the cluster ends for the longest prefix that, with Suffix appended, is at
// most MaxWidth wide. Returns the position after it, or StartPos when not even one cluster fits.
// The search relies on the width not shrinking as text is added.
size_t TLumoraDrawingCanvas::FitTextPrefix(std::string_view Text, size_t StartPos, size_t EndPos,
                                           float MaxWidth, std::string_view Suffix) {
  std::vector<size_t> ends;
  const size_t limit = std::min(EndPos > StartPos ? EndPos - StartPos : 0, kMaxClusters);
  size_t pos = StartPos;
  while (pos < EndPos && ends.size() < limit) {
    const size_t next = NextGraphemeBoundary(Text, pos);
    if (next <= pos) break;
    ends.push_back(next);
    pos = next;
  }
  size_t lo = 0, hi = ends.size();
  while (lo < hi) {
    // Rounded up: with lo 0 and hi 1 this tests prefix 1. Rounding down would give 0, an index
    // before the first end.
    const size_t mid = (lo + hi + 1) / 2;
    std::string candidate(Slice(Text, StartPos, ends[mid - 1]));
    candidate += Suffix;
    if (TextWidth(candidate) <= MaxWidth)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo == 0 ? StartPos : ends[lo - 1];
}

// Force appends the ellipsis even to a line that fits, to mark dropped lines after it. When no
// cluster fits beside it, the ellipsis stands alone and may still be wider than MaxWidth.
std::string TLumoraDrawingCanvas::EllipsizeLine(std::string_view Text, float MaxWidth, bool Force) {
  std::string candidate = Force ? std::string(TrimRight(Text)) + std::string(kEllipsis) : std::string(Text);
  if (TextWidth(candidate) > MaxWidth) {
    const size_t p = FitTextPrefix(Text, 1, Text.size() + 1, MaxWidth, kEllipsis);
    candidate = std::string(TrimRight(Slice(Text, 1, p))) + std::string(kEllipsis);
  }
  return candidate;
}

void TLumoraDrawingCanvas::TextRectEllipsis(float X, float Y, float W, float H, std::string_view Text,
                                            uint8_t HorzAlign, uint8_t VertAlign) {
  TextRect(X, Y, W, H, EllipsizeText(Text, W), HorzAlign, VertAlign);
}

// Finds the end of the piece at Pos, with the blanks that follow it. For "ab  cd" from 1 the
// result is 5, the position of "c", provided no letter has line break class 1.
size_t TLumoraDrawingCanvas::NextWrapBreak(std::string_view Text, size_t Pos) {
  if (Pos < 1 || Pos > Text.size()) return Pos;
  uint32_t p = CodePointAt(Text, Pos);
  size_t pos = NextGraphemeBoundary(Text, Pos);
  size_t count = 1;
  while (pos <= Text.size()) {
    const uint32_t c = CodePointAt(Text, pos);
    if (IsSpaceOrTab(p) && !IsSpaceOrTab(c)) break;
    // A class 1 code point may be parted from its neighbour on either side without a blank between
    // them.
    if (!IsSpaceOrTab(p) && !IsSpaceOrTab(c) && (LineBreakClass(p) == 1 || LineBreakClass(c) == 1)) break;
    if (count >= kMaxClusters) break;
    const size_t next = NextGraphemeBoundary(Text, pos);
    if (next <= pos) break;
    pos = next;
    p = c;
    ++count;
  }
  return pos;
}

void TLumoraDrawingCanvas::AddLine(std::string_view Text, TLumoraTextLayoutLines& Lines) {
  const std::string_view t = TrimRightSpaces(Text);
  Lines.push_back(TLumoraTextLayoutLine{std::string(t), TextWidth(t)});
}

void TLumoraDrawingCanvas::WrapWords(std::string_view Text, float MaxWidth, TLumoraTextLayoutLines& Lines,
                                     size_t MaxLines) {
  const size_t len = Text.size();
  size_t start = 1;
  while (start <= len) {
    size_t e = start;
    while (e <= len) {
      const size_t b = NextWrapBreak(Text, e);
      if (b <= e) break;
      // Measured without trailing blanks, so a word still fits when only the blank after it would
      // overrun.
      if (TextWidth(TrimRight(Slice(Text, start, b))) <= MaxWidth)
        e = b;
      else
        break;
    }
    // Not even the first piece fits, so it is cut between clusters.
    if (e == start) {
      e = FitTextPrefix(Text, start, NextWrapBreak(Text, start), MaxWidth, "");
      if (e == start) e = NextGraphemeBoundary(Text, start);  // every line takes at least one cluster
    }
    AddLine(Slice(Text, start, e), Lines);
    // The blanks at a break are swallowed, so the next line does not begin with them.
    start = e;
    while (start <= len && (Text[start - 1] == ' ' || Text[start - 1] == '\t')) ++start;
    // Stops one line past the limit; WrapTextLines recognises cut text by that surplus line.
    if (Lines.size() > MaxLines) break;
  }
}

void TLumoraDrawingCanvas::WrapParagraph(std::string_view Text, float MaxWidth, bool RightToLeft,
                                         TLumoraTextLayoutLines& Lines, size_t MaxLines) {
  if (TextWidth(TrimRight(Text)) <= MaxWidth) {
    AddLine(Text, Lines);
    return;
  }
  TLumoraTextEnds ends;
  // Line ends that stop short of the paragraph would lose its tail, so they are used only when the
  // last one reaches the end.
  if (!Canvas_->GetTextEnds(Text, CurrentFont_, MaxWidth, RightToLeft, ends) || ends.empty() ||
      static_cast<size_t>(std::max(ends.back(), 0)) < Text.size()) {
    WrapWords(Text, MaxWidth, Lines, MaxLines);
    return;
  }
  const size_t len = Text.size();
  size_t start = 1, p = 1;
  for (const int32_t e : ends) {
    if (Lines.size() > MaxLines) break;
    const size_t stop = std::min(len, static_cast<size_t>(std::max(e, 0)));
    // Moves p past byte stop to a cluster boundary, so no cluster is split. In plain ASCII an end
    // of 3 gives p = 4, and the line holds bytes 1 to 3.
    while (p <= stop) {
      const size_t next = NextGraphemeBoundary(Text, p);
      if (next <= p) break;
      p = next;
    }
    if (p != start) {
      const std::string_view piece = Slice(Text, start, p);
      // Completing a cluster can widen the piece beyond the limit. Everything from start is then
      // wrapped by words; lines already added stay.
      if (TextWidth(TrimRight(piece)) <= MaxWidth + 0.01f) {
        AddLine(piece, Lines);
        start = p;
      } else {
        WrapWords(Text.substr(start - 1), MaxWidth, Lines, MaxLines);
        return;
      }
    }
  }
}

void TLumoraDrawingCanvas::WrapTextLines(std::string_view Text, float MaxWidth, float MaxHeight,
                                         const TLumoraTextStyle& Style, TLumoraTextLayoutLines& Lines,
                                         TLumoraTextBlockMetrics& Metrics) {
  Lines.clear();
  Metrics = TLumoraTextBlockMetrics{};
  // Without a usable font there are no lines and the metrics keep their defaults.
  if (!RealizeFont()) return;
  Metrics.LineHeight = CurrentMetrics_.Height;
  Metrics.Ascent = CurrentMetrics_.Ascent;
  const float w = Finite(MaxWidth), h = Finite(MaxHeight);
  const bool hasWidth = w > 0, hasHeight = h > 0;
  if (!Text.empty()) {
    size_t maxLines = kMaxBlockLines;
    if (hasHeight && Metrics.LineHeight > 0) {
      // Whole lines only, and at least one. A height of 50 with lines of 20 gives 2; the 0.01
      // keeps 39.995 at 2 instead of dropping to 1.
      const double n = std::max(1.0, std::trunc((static_cast<double>(h) + 0.01) / Metrics.LineHeight));
      maxLines = static_cast<size_t>(std::min(n, static_cast<double>(kMaxBlockLines)));
    }
    size_t pos = 0;
    const size_t len = Text.size();
    for (;;) {
      size_t q = Text.find_first_of("\r\n", pos);
      if (q == std::string_view::npos) q = len;
      const std::string_view para = Text.substr(pos, q - pos);
      if (Style.WordWrap && hasWidth && !para.empty())
        WrapParagraph(para, w, Style.RightToLeft == 1, Lines, maxLines);
      else
        AddLine(para, Lines);
      if (q >= len) break;
      q += (Text[q] == '\r' && q + 1 < len && Text[q + 1] == '\n') ? 2 : 1;
      pos = q;
      // A line end that closes the text adds no empty line: "a\n" gives one line, "a\n\nb" gives
      // three.
      if (pos >= len || Lines.size() > maxLines) break;
    }
    bool cut = false;
    if (Lines.size() > maxLines) {
      Lines.resize(maxLines);
      cut = true;
      Metrics.Truncated = true;
    }
    for (size_t i = 0; i < Lines.size(); ++i) {
      TLumoraTextLayoutLine& line = Lines[i];
      const bool lastOfCut = cut && i + 1 == Lines.size();
      // The last line kept after a cut is always marked; other lines only when wrapping is off and
      // they are too wide.
      if (Style.Ellipsis && (lastOfCut || (hasWidth && !Style.WordWrap && line.Width > w + 0.01f))) {
        line.Text = hasWidth ? EllipsizeLine(line.Text, w, lastOfCut) : line.Text + std::string(kEllipsis);
        line.Width = TextWidth(line.Text);
        Metrics.Truncated = true;
      }
      Metrics.Width = std::max(Metrics.Width, line.Width);
    }
  }
  Metrics.LineCount = static_cast<int32_t>(Lines.size());
  Metrics.Height = static_cast<float>(Metrics.LineCount * static_cast<double>(Metrics.LineHeight));
  // A missing width or height limit also counts as overflow, whatever the text measures.
  Metrics.Overflow = !hasWidth || !hasHeight || Metrics.Width > w + 0.01f || Metrics.Height > h + 0.01f;
}

void TLumoraDrawingCanvas::MeasureTextBlock(std::string_view Text, float MaxWidth, float MaxHeight,
                                            const TLumoraTextStyle& Style, TLumoraTextBlockMetrics& Metrics) {
  TLumoraTextLayoutLines lines;
  WrapTextLines(Text, MaxWidth, MaxHeight, Style, lines, Metrics);
}

void TLumoraDrawingCanvas::DrawTextBlock(float X, float Y, float MaxWidth, float MaxHeight,
                                         std::string_view Text, const TLumoraTextStyle& Style,
                                         TLumoraTextBlockMetrics& Metrics) {
  TLumoraTextLayoutLines lines;
  WrapTextLines(Text, MaxWidth, MaxHeight, Style, lines, Metrics);
  if (Metrics.LineCount == 0) return;
  const float w = std::max(0.0f, Finite(MaxWidth)), h = std::max(0.0f, Finite(MaxHeight));
  // Leaves before SaveState, so the save and restore stay paired.
  if (Style.Clip && (w == 0 || h == 0)) return;
  if (Style.Clip) {
    SaveState();
    ClipRect(X, Y, w, h);
  }
  float top = Y;
  if (h > 0) {
    // 5 centres and 6 aligns to the bottom. A block taller than h starts above Y: height 80 in 50
    // moves up by 15 when centred.
    if (Style.VertAlign == 5)
      top += (h - Metrics.Height) / 2;
    else if (Style.VertAlign == 6)
      top += h - Metrics.Height;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const TLumoraTextLayoutLine& line = lines[i];
    float x = X;
    if (line.Width <= w) {
      if (Style.HorzAlign == 1)
        x = X + w - line.Width;
      else if (Style.HorzAlign == 2)
        x = X + (w - line.Width) / 2;
    } else if (Style.RightToLeft == 1 && w > 0) {
      // An overwide right-to-left line keeps its right edge and spills to the left: width 130 in
      // 100 starts at X - 30.
      x = X + w - line.Width;
    }
    const float y = top + static_cast<float>(i) * Metrics.LineHeight;
    Canvas_->DrawTextLine(line.Text, CurrentFont_, Font_.Color, x, y, Style.RightToLeft == 1);
    Decorations(x, y, line.Width);
  }
  if (Style.Clip) RestoreState();
}
