// The register of floats of one block formatting context, and the questions block and line layout ask of
// it: where free line space begins and ends at a height, where a line of some width fits, how far a box with
// clear must go down, how much room the floats of one context take.
//
// Stored float boxes are absolute (relative to the content box of the block that established the context);
// every operation takes and returns coordinates relative to the block being laid out now, whose content-box
// offset PushOffset/PopOffset keep (every push is matched by a pop, which restores the offset the push
// returned). Left floats are kept by right edge, largest first; right floats by left edge, smallest first, so
// the first covering float answers an edge query. Each side keeps a one-entry cache keyed by the absolute y,
// invalidated by every change of that side.
#pragma once

#include "render/graphics/types.h"

#include <cstdint>
#include <vector>

class TLumoraRenderItem;

class TLumoraFormattingContext {
 public:
  // The offset of the block being laid out.
  struct TOffset {
    float X = 0;
    float Y = 0;
  };
  // Adds a nested block's offset; returns the offset before, which the matching PopOffset restores exactly
  // (subtracting what was added can leave a rounding error, which then differs with the number of times a
  // block was laid out).
  TOffset PushOffset(float DX, float DY) {
    const TOffset before{FOffsetX, FOffsetY};
    FOffsetX += DX;
    FOffsetY += DY;
    return before;
  }
  void PopOffset(const TOffset& Before) {
    FOffsetX = Before.X;
    FOffsetY = Before.Y;
  }
  // Records a placed float (Pos relative to the current block).
  void AddFloat(const TLumoraFloatedBox& Box);
  // Deletes the floats placed under a context index at least Index (-1: all).
  void RemoveFloatsFrom(int32_t Index);
  // Owner is a proper ancestor of Item.
  static bool IsFloatOf(const TLumoraRenderItem* Item, const TLumoraRenderItem* Owner);
  void RemoveFloatsOf(const TLumoraRenderItem* Owner);
  // Deletes the record of one float (to place it again elsewhere).
  void RemoveFloat(const TLumoraRenderItem* Item);
  void ShiftFloatsOf(float DY, const TLumoraRenderItem* Owner);
  // 0: the lowest bottom of all floats; 1: the lowest top of all floats (a float is never placed above one
  // that came before it). Never above the current block's top.
  float GetFloatExtent(int32_t Kind) const;
  float GetLeftFloatsBottom() const;
  float GetRightFloatsBottom() const;
  // The edges of the free line space at height Y, or, with a Height, beside every float that reaches into
  // [Y, Y + Height): a line is shortened by the floats beside any part of it, not only beside its top.
  float GetLeftEdge(float Y, float Height = 0);
  float GetRightEdge(float Y, float Right, float Height = 0);
  void GetLineEdges(float Y, float Right, float& Left, float& RightEdge, float Height = 0);
  // The first height at or below Y where the free space (over Height) is at least MinWidth wide (the
  // largest float bottom when none is).
  float FindLineY(float Y, float MinWidth, float Right, float Height = 0);
  float GetClearY(uint8_t Clear, uint8_t FloatSide, float Y);
  float GetLeftFloatsWidth(float Y, int32_t ContextIndex) const;
  float GetRightLimit(float Y, float Right, int32_t ContextIndex) const;
  void Finish() {}

  const std::vector<TLumoraFloatedBox>& LeftFloats() const { return FLeftFloats; }
  const std::vector<TLumoraFloatedBox>& RightFloats() const { return FRightFloats; }

 private:
  // Deletes the records that Match accepts, on both sides.
  template <typename Match>
  void RemoveFloatsWhere(Match&& Matches);

  std::vector<TLumoraFloatedBox> FLeftFloats;
  std::vector<TLumoraFloatedBox> FRightFloats;
  TLumoraCachedLineValue FLeftCache;
  TLumoraCachedLineValue FRightCache;
  float FOffsetY = 0;
  float FOffsetX = 0;
};
