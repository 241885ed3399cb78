// Tests for the gradient layers' stop repair.
#include "render/graphics/gradient_layer.h"

#include <gtest/gtest.h>

namespace {

// Expected stops are held as plain numbers, so a case can list them in nested braces.
struct TStop {
  float Offset;
  int R, G, B, A;
};

// A wrong stop count ends this helper at the ASSERT, before the loop could index past the end of
// G.Stops. The ASSERT returns from the helper alone, so the caller still runs its remaining cases.
void Expect(const TLumoraGradientBase& G, const std::vector<TStop>& Want) {
  ASSERT_EQ(G.Stops.size(), Want.size());
  for (size_t i = 0; i < Want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(G.Stops[i].Offset, Want[i].Offset);
    EXPECT_EQ(G.Stops[i].Color.R, Want[i].R);
    EXPECT_EQ(G.Stops[i].Color.G, Want[i].G);
    EXPECT_EQ(G.Stops[i].Color.B, Want[i].B);
    EXPECT_EQ(G.Stops[i].Color.A, Want[i].A);
  }
}

TLumoraColorPoint S(float Offset, int R, int G, int B, int A) {
  return TLumoraColorPoint::Create(Offset, TLumoraWebColor::Create(R, G, B, A));
}

}  // namespace

// A stop with alpha 0 takes its neighbours' colours, so a fade does not pass through the black of
// (0,0,0,0). Between red and blue, the stop at 0.5 becomes two at that offset: (255,0,0,0) and
// (0,0,255,0). At either end there is one neighbour, so it is recoloured without a split.
TEST(TLumoraGradientBase, NormalizeStops) {
  struct TCase {
    const char* Name;
    std::vector<TLumoraColorPoint> In;
    std::vector<TStop> Want;
  } cases[] = {
      {"middle transparent",
       {S(0, 255, 0, 0, 255), S(0.5f, 0, 0, 0, 0), S(1, 0, 0, 255, 255)},
       {{0, 255, 0, 0, 255}, {0.5f, 255, 0, 0, 0}, {0.5f, 0, 0, 255, 0}, {1, 0, 0, 255, 255}}},
      {"first transparent",
       {S(0, 0, 0, 0, 0), S(1, 0, 128, 0, 255)},
       {{0, 0, 128, 0, 0}, {1, 0, 128, 0, 255}}},
      {"last transparent",
       {S(0, 0, 128, 0, 255), S(1, 0, 0, 0, 0)},
       {{0, 0, 128, 0, 255}, {1, 0, 128, 0, 0}}},
      {"two transparent in a row",
       {S(0, 255, 0, 0, 255), S(0.3f, 0, 0, 0, 0), S(0.6f, 0, 0, 0, 0), S(1, 0, 0, 255, 255)},
       {{0, 255, 0, 0, 255},
        {0.3f, 255, 0, 0, 0},
        {0.3f, 0, 0, 0, 0},
        {0.6f, 0, 0, 0, 0},
        {0.6f, 0, 0, 255, 0},
        {1, 0, 0, 255, 255}}},
      {"lone transparent", {S(0.2f, 9, 9, 9, 0)}, {{0.2f, 9, 9, 9, 0}}},
      {"translucent is kept",
       {S(0, 255, 0, 0, 1), S(1, 0, 0, 255, 255)},
       {{0, 255, 0, 0, 1}, {1, 0, 0, 255, 255}}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    TLumoraLinearGradientLayer g;
    g.Stops = t.In;
    g.NormalizeStops();
    Expect(g, t.Want);
  }
}
