// Floats of a block formatting context.
#include "render/layout/formatting_context.h"

#include "render/layout/render_item.h"

#include <algorithm>

namespace {

// The interval is half open: a float at Y 10 with Height 20 covers 10 but not 30, so a line
// starting exactly at a float's bottom has that space free. A float of no height covers nothing.
bool Covers(const TLumoraFloatedBox& F, float Y) { return F.Pos.Y <= Y && Y < F.Pos.Y + F.Pos.Height; }
// F reaches into [Y, Y + Height); with no height, F covers Y.
bool Reaches(const TLumoraFloatedBox& F, float Y, float Height) {
  // For example, a line band of height 20 at Y 0 is narrowed by a float whose top is at 15, though
  // the float does not cover Y 0.
  return Height > 0 ? F.Pos.Y < Y + Height && Y < F.Pos.Y + F.Pos.Height : Covers(F, Y);
}
float RightOf(const TLumoraFloatedBox& F) { return F.Pos.X + F.Pos.Width; }
float BottomOf(const TLumoraFloatedBox& F) { return F.Pos.Y + F.Pos.Height; }

}  // namespace

// The box is stored with the current offsets added, so it stays comparable with floats recorded
// from other nested blocks. A box whose side is neither left nor right is not recorded.
void TLumoraFormattingContext::AddFloat(const TLumoraFloatedBox& Box) {
  TLumoraFloatedBox b = Box;
  b.Pos.X += FOffsetX;
  b.Pos.Y += FOffsetY;
  if (b.FloatSide == efLeft) {
    // Inserting before the first strictly smaller right edge keeps the list descending, and a
    // float with an equal edge goes after those already there. GetLeftEdge relies on this order to
    // stop at its first hit.
    auto it = std::find_if(FLeftFloats.begin(), FLeftFloats.end(),
                           [&](const TLumoraFloatedBox& F) { return RightOf(F) < RightOf(b); });
    FLeftFloats.insert(it, b);
    FLeftCache.Invalidate();
  } else if (b.FloatSide == efRight) {
    auto it = std::find_if(FRightFloats.begin(), FRightFloats.end(),
                           [&](const TLumoraFloatedBox& F) { return F.Pos.X > b.Pos.X; });
    FRightFloats.insert(it, b);
    FRightCache.Invalidate();
  }
}

template <typename Match>
void TLumoraFormattingContext::RemoveFloatsWhere(Match&& Matches) {
  // Erasing keeps the remaining order, and a side that lost nothing keeps its cached answer.
  if (std::erase_if(FLeftFloats, Matches) > 0) FLeftCache.Invalidate();
  if (std::erase_if(FRightFloats, Matches) > 0) FRightCache.Invalidate();
}

void TLumoraFormattingContext::RemoveFloatsFrom(int32_t Index) {
  RemoveFloatsWhere([&](const TLumoraFloatedBox& F) { return F.Context >= Index; });
}

bool TLumoraFormattingContext::IsFloatOf(const TLumoraRenderItem* Item, const TLumoraRenderItem* Owner) {
  if (!Item) return false;
  // The walk starts at the parent, so an item is not counted as a float of itself.
  for (const TLumoraRenderItemBase* p = Item->Parent(); p; p = p->Parent())
    if (p == Owner) return true;
  return false;
}

void TLumoraFormattingContext::RemoveFloatsOf(const TLumoraRenderItem* Owner) {
  RemoveFloatsWhere([&](const TLumoraFloatedBox& F) {
    return IsFloatOf(static_cast<const TLumoraRenderItem*>(F.Element), Owner);
  });
}

void TLumoraFormattingContext::RemoveFloat(const TLumoraRenderItem* Item) {
  RemoveFloatsWhere([&](const TLumoraFloatedBox& F) { return F.Element == Item; });
}

void TLumoraFormattingContext::ShiftFloatsOf(float DY, const TLumoraRenderItem* Owner) {
  auto shift = [&](std::vector<TLumoraFloatedBox>& List, TLumoraCachedLineValue& Cache) {
    bool moved = false;
    for (TLumoraFloatedBox& f : List)
      if (IsFloatOf(static_cast<const TLumoraRenderItem*>(f.Element), Owner)) {
        // Only Y moves and the lists are ordered by horizontal edges, so no sorting is needed; the
        // cached answer for the old heights must still go.
        f.Pos.Y += DY;
        moved = true;
      }
    if (moved) Cache.Invalidate();
  };
  shift(FLeftFloats, FLeftCache);
  shift(FRightFloats, FRightCache);
}

float TLumoraFormattingContext::GetFloatExtent(int32_t Kind) const {
  // Starting at the block's own top makes the result 0 when no float reaches below it.
  float e = FOffsetY;
  auto scan = [&](const std::vector<TLumoraFloatedBox>& List) {
    for (const TLumoraFloatedBox& f : List) {
      if (Kind == 0)
        e = std::max(e, BottomOf(f));
      else
        e = std::max(e, f.Pos.Y);
    }
  };
  scan(FLeftFloats);
  scan(FRightFloats);
  return e - FOffsetY;
}

float TLumoraFormattingContext::GetLeftFloatsBottom() const {
  // This starts at the absolute origin, so the result can be negative: with the block at 100 and
  // the lowest left bottom at 60 it is -40. GetClearY then keeps its Y when that is not above the
  // result.
  float e = 0;
  for (const TLumoraFloatedBox& f : FLeftFloats) e = std::max(e, BottomOf(f));
  return e - FOffsetY;
}

float TLumoraFormattingContext::GetRightFloatsBottom() const {
  float e = 0;
  for (const TLumoraFloatedBox& f : FRightFloats) e = std::max(e, BottomOf(f));
  return e - FOffsetY;
}

float TLumoraFormattingContext::GetLeftEdge(float Y, float Height) {
  const float y = Y + FOffsetY;
  float answer;
  if (FLeftCache.Holds(y, Height)) {
    answer = FLeftCache.Value;
  } else {
    answer = 0;
    for (const TLumoraFloatedBox& f : FLeftFloats)
      if (Reaches(f, y, Height)) {
        answer = RightOf(f);
        break;
      }
    FLeftCache.SetValue(y, answer, Height);
  }
  // The cache holds the absolute edge, so one entry serves blocks with different offsets. An edge
  // at 120 seen from a block at X 20 gives 100, and one left of the block gives 0.
  return std::max(0.0f, answer - FOffsetX);
}

float TLumoraFormattingContext::GetRightEdge(float Y, float Right, float Height) {
  const float y = Y + FOffsetY;
  const float r = Right + FOffsetX;
  if (FRightCache.Holds(y, Height)) {
    // No right float reaches this band, so the answer is this caller's Right, which may differ
    // from the one given when the entry was stored.
    if (FRightCache.IsDefault) return Right;
    return std::max(0.0f, std::min(FRightCache.Value, r) - FOffsetX);
  }
  float answer = r;
  bool isDefault = true;
  for (const TLumoraFloatedBox& f : FRightFloats)
    if (Reaches(f, y, Height)) {
      answer = std::min(r, f.Pos.X);
      isDefault = false;
      break;
    }
  FRightCache.SetValue(y, answer, Height);
  FRightCache.IsDefault = isDefault;
  return std::max(0.0f, answer - FOffsetX);
}

void TLumoraFormattingContext::GetLineEdges(float Y, float Right, float& Left, float& RightEdge,
                                            float Height) {
  Left = GetLeftEdge(Y, Height);
  RightEdge = GetRightEdge(Y, Right, Height);
}

// Going down, room is gained only where a float ends, so testing the float edges at or below Y is
// enough. With a left float 200 wide ending at 50 and Right 300, a MinWidth of 150 fails at 0 and
// fits at 50.
float TLumoraFormattingContext::FindLineY(float Y, float MinWidth, float Right, float Height) {
  const float y = Y + FOffsetY;
  std::vector<float> candidates;
  auto collect = [&](const std::vector<TLumoraFloatedBox>& List) {
    for (const TLumoraFloatedBox& f : List) {
      if (f.Pos.Y >= y) candidates.push_back(f.Pos.Y);
      if (BottomOf(f) >= y) candidates.push_back(BottomOf(f));
    }
  };
  collect(FLeftFloats);
  collect(FRightFloats);
  if (candidates.empty()) return Y;
  std::sort(candidates.begin(), candidates.end());
  float result = candidates.back();
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0 && candidates[i] == candidates[i - 1]) continue;
    float left, right;
    GetLineEdges(candidates[i] - FOffsetY, Right, left, right, Height);
    if (right - left >= MinWidth) {
      result = candidates[i];
      break;
    }
  }
  return result - FOffsetY;
}

float TLumoraFormattingContext::GetClearY(uint8_t Clear, uint8_t FloatSide, float Y) {
  float e = 0;
  switch (Clear) {
    case ecLeft:
      e = GetLeftFloatsBottom();
      break;
    case ecRight:
      e = GetRightFloatsBottom();
      break;
    case ecBoth:
      e = GetFloatExtent(0);
      break;
    default:
      // Without clear, a box that is not a float stays at Y, while a float goes on to the test
      // against earlier tops.
      if (FloatSide == efNone) return Y;
      break;
  }
  // A float's top is never above the top of a float that came before it, on either side.
  if (FloatSide != efNone) e = std::max(e, GetFloatExtent(1));
  // The result never rises above Y: a cleared bottom of 80 moves Y 30 to 80 but leaves Y 100
  // alone.
  return e != 0 && Y < e ? e : Y;
}

float TLumoraFormattingContext::GetLeftFloatsWidth(float Y, int32_t ContextIndex) const {
  const float y = Y + FOffsetY;
  double w = 0;
  // Unlike the edge queries, this adds up the minimum widths of the floats covering Y, and only
  // those recorded under exactly this context index.
  for (const TLumoraFloatedBox& f : FLeftFloats)
    if (Covers(f, y) && f.Context == ContextIndex) w += f.MinWidth;
  return std::max(0.0f, static_cast<float>(w));
}

float TLumoraFormattingContext::GetRightLimit(float Y, float Right, int32_t ContextIndex) const {
  const float y = Y + FOffsetY;
  // Widths carry no offset, so Right stays in block coordinates: 400 less floats of 100 and 50
  // leaves 250.
  double w = Right;
  for (const TLumoraFloatedBox& f : FRightFloats)
    if (Covers(f, y) && f.Context == ContextIndex) w -= f.MinWidth;
  return std::max(0.0f, static_cast<float>(w));
}
