// The host interface's neutral bodies, text splitting and the caret hit test.
#include "render/dom/container.h"

#include "render/graphics/encoding.h"

#include <cmath>

TLumoraContainer::~TLumoraContainer() = default;

void TLumoraContainer::RemoveMemoryFont(TLumoraMemoryFontHandle) {}

bool TLumoraContainer::GetImageInfo(std::string_view Src, std::string_view BaseUrl, TLumoraSize& Size,
                                    bool& HasRatio, float& Ratio) {
  Size = TLumoraSize{};
  HasRatio = false;
  Ratio = 0;
  GetImageSize(Src, BaseUrl, Size);
  return HasRatio;
}

TLumoraAnimatedImage* TLumoraContainer::GetAnimatedImage(std::string_view, std::string_view) {
  return nullptr;
}

TLumoraAnimationHandle TLumoraContainer::StartRasterAnimation(TLumoraElement*, TLumoraAnimatedImage*) {
  return 0;
}

void TLumoraContainer::StopImageAnimation(TLumoraAnimationHandle) {}

TLumoraAnimationHandle TLumoraContainer::StartTimelineAnimation(TLumoraElement*,
                                                                std::unique_ptr<TLumoraSvgAnimTimeline>) {
  return 0;  // the timeline is freed as the argument goes
}

std::unique_ptr<TLumoraSvgAnimTimeline> TLumoraContainer::GetSvgTimeline(std::string_view, std::string_view) {
  return nullptr;
}

bool TLumoraContainer::OnElementClick(TLumoraElement*) { return false; }

void TLumoraContainer::PushOpacity(float) {}

void TLumoraContainer::PopOpacity() {}

void TLumoraContainer::FillRect(TLumoraDrawContext, const TLumoraPosition&, const TLumoraWebColor&) {}

void TLumoraContainer::DrawLine(TLumoraDrawContext, float, float, float, float, const TLumoraWebColor&, float,
                                uint8_t) {}

namespace {

bool IsSplitSpace(uint32_t C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f'; }

}  // namespace

void TLumoraContainer::SplitText(std::string_view Text, const TLumoraTextPieceCallback& Callback) {
  std::string piece;
  int prevClass = 0;
  uint32_t prevCode = 0;
  const size_t n = Text.size();
  size_t pos = 1;  // 1-based, as the UTF-8 reader counts
  while (pos <= n) {
    const size_t start = pos;
    const uint32_t c = Utf8NextCodePoint(Text, pos);
    if (IsSplitSpace(c)) {
      if (!piece.empty()) {
        Callback(piece, false);
        piece.clear();
      }
      size_t end = pos;
      if (c == ' ' || c == '\t')
        while (end <= n && (Text[end - 1] == ' ' || Text[end - 1] == '\t')) ++end;
      Callback(Text.substr(start - 1, end - start), true);
      pos = end;
      continue;
    }
    const int cls = CjkWidthClass(c);
    if (!piece.empty() && (cls != prevClass || (cls == 2 && !HangulSyllablesJoin(prevCode, c)))) {
      Callback(piece, false);
      piece.clear();
    }
    Utf8AppendCodePoint(piece, c);  // a malformed sequence arrives as U+FFFD
    prevClass = cls;
    prevCode = c;
    if (cls == 1) {
      Callback(piece, false);
      piece.clear();
    }
  }
  if (!piece.empty()) Callback(piece, false);
}

int32_t TLumoraContainer::CharIndexAtX(std::string_view Text, TLumoraFontHandle Font, float X) {
  if (std::isnan(X)) return 0;  // no distance is smaller than another
  // Caret positions: before the text and after each code point.
  std::vector<size_t> stops{0};
  for (size_t pos = 1; pos <= Text.size();) {
    Utf8NextCodePoint(Text, pos);
    stops.push_back(pos - 1);
  }
  const size_t last = stops.size() - 1;
  std::vector<float> widths(stops.size(), NAN);
  widths[0] = 0;
  auto width = [&](size_t I) {
    if (std::isnan(widths[I])) widths[I] = TextWidth(Text.substr(0, stops[I]), Font);
    return widths[I];
  };
  // The first stop in [From, last] whose width is at least W; last + 1 when none.
  auto firstAtLeast = [&](size_t From, float W) {
    size_t lo = From, hi = last + 1;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (width(mid) >= W)
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  };
  // The nearest stop is the last one left of X or the first one at or right of it; between stops of equal
  // width the earliest counts, as does the left one at equal distance.
  const size_t right = firstAtLeast(1, X);
  size_t best = right - 1;
  if (right <= last && std::fabs(X - width(right)) < std::fabs(X - width(best))) best = right;
  if (best == right - 1 && best > 0) best = firstAtLeast(0, width(best));
  return static_cast<int32_t>(stops[best]);
}
