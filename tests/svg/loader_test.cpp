// SVG document loading: sizes and viewBox completion, the default state, the current colour, the animation
// clock and base values.
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(SvgLoader, SizeCompletion) {
  struct {
    const char* Root;
    float W, H;
    bool Intrinsic;
    float VX, VY, VW, VH;
  } cases[] = {
      {"<svg width='200' height='100'/>", 200, 100, true, 0, 0, 200, 100},
      {"<svg viewBox='0 0 40 20'/>", 40, 20, false, 0, 0, 40, 20},
      {"<svg viewBox='0 0 40 20' width='100'/>", 100, 50, false, 0, 0, 40, 20},
      {"<svg viewBox='0 0 40 20' height='100'/>", 200, 100, false, 0, 0, 40, 20},
      {"<svg height='80'/>", 80, 80, false, 0, 0, 80, 80},
      {"<svg width='80'/>", 80, 80, false, 0, 0, 80, 80},
      {"<svg/>", 300, 150, false, 0, 0, 300, 150},
      {"<svg width='50%' height='10'/>", 10, 10, false, 0, 0, 10, 10},
      {"<svg width='1in' height='2cm'/>", 96, 2 * 37.795277f, true, 0, 0, 96, 2 * 37.795277f},
      {"<svg width=' 16px ' height='16px' viewBox='-2 -3 20 20'/>", 16, 16, true, -2, -3, 20, 20},
      {"<svg viewBox='5 5 0 10'/>", 10, 10, false, 5, 5, 10, 10},
      {"<svg width='-5' height='0' viewBox='0 0 0 0'/>", 300, 150, false, 0, 0, 300, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Root);
    TRecordingRenderer r;
    float w = -1, h = -1;
    ASSERT_TRUE(r.LoadSvg(c.Root, w, h));
    EXPECT_NEAR(w, c.W, 1e-4);
    EXPECT_NEAR(h, c.H, 1e-4);
    EXPECT_EQ(r.HasIntrinsicSize(), c.Intrinsic);
    EXPECT_EQ(r.ViewBoxX(), c.VX);
    EXPECT_EQ(r.ViewBoxY(), c.VY);
    EXPECT_NEAR(r.ViewBoxWidth(), c.VW, 1e-4);
    EXPECT_NEAR(r.ViewBoxHeight(), c.VH, 1e-4);
  }
}

TEST(SvgLoader, FailuresAndTheEmptyText) {
  TRecordingRenderer r;
  float w = 1, h = 1;
  EXPECT_FALSE(r.LoadSvg("not xml", w, h));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(r.Root(), nullptr);
  // A failed load leaves the renderer empty; an empty text changes nothing.
  r.Load("<svg id='a'/>");
  EXPECT_FALSE(r.LoadSvg("", w, h));
  EXPECT_NE(r.Root(), nullptr);
  EXPECT_FALSE(r.LoadSvg("junk", w, h));
  EXPECT_EQ(r.Root(), nullptr);
  EXPECT_TRUE(r.IdMap().empty());
  EXPECT_FALSE(r.LoadSvgFromBuffer(nullptr, 5, w, h));
  EXPECT_FALSE(r.LoadSvgFromBuffer("<svg/>", 0, w, h));
  EXPECT_TRUE(r.LoadSvgFromBuffer("<svg/>", 6, w, h));
  EXPECT_EQ(w, 300);
  // Drawing an empty renderer does nothing.
  r.Clear();
  r.DrawDocument();
  EXPECT_TRUE(r.Log.empty());
}

TEST(SvgLoader, OverflowAndAspectRatio) {
  TRecordingRenderer r;
  r.Load("<svg viewBox='0 0 40 20' overflow='HIDDEN '/>");
  EXPECT_FALSE(r.RootOverflowVisible());
  EXPECT_EQ(r.GetAspectRatio(), 2);
  r.Load("<svg overflow='visible'/>");
  EXPECT_TRUE(r.RootOverflowVisible());
  r.Load("<svg/>");
  EXPECT_TRUE(r.RootOverflowVisible());
}

TEST(SvgLoader, DoctypeIsRemovedWhole) {
  TRecordingRenderer r;
  r.Load("<?xml version='1.0'?><!DOCTYPE svg [ <!ENTITY a '>'> <!ELEMENT x (y)> ]><svg id='s'>&a;</svg>");
  EXPECT_EQ(r.CollectText(r.Root()), ">");
  EXPECT_EQ(r.Root()->GetAttribute("id"), "s");
}

TEST(SvgLoader, DefaultStateAndCurrentColor) {
  TRecordingRenderer r;
  r.Load("<svg fill='currentColor' stroke='currentColor'/>");
  EXPECT_EQ(ColorText(r.RootState().FillColor), "#000000FF");
  r.SetCurrentColor(TLumoraWebColor::Create(10, 20, 30));
  EXPECT_EQ(ColorText(r.RootState().FillColor), "#0A141EFF");
  EXPECT_EQ(ColorText(r.DefaultState().CurrentColor), "#0A141EFF");
  EXPECT_EQ(r.ResolveBaseValue(r.Root(), "color"), "rgb(10,20,30)");
  // A load resets the colour to black.
  r.Load("<svg fill='currentColor'/>");
  EXPECT_EQ(ColorText(r.RootState().FillColor), "#000000FF");
  EXPECT_EQ(r.Language(), "en");
  const TLumoraSvgState& d = r.DefaultState();
  EXPECT_EQ(d.StrokeWidth, 1);
  EXPECT_TRUE(d.HasFill);
  EXPECT_FALSE(d.HasStroke);
  EXPECT_EQ(d.FontFamily, "sans-serif");
  EXPECT_EQ(d.FontSize, 16);
  EXPECT_EQ(d.FontWeight, 400);
}

TEST(SvgLoader, SetCurrentColorWithoutDocument) {
  TRecordingRenderer r;
  r.SetCurrentColor(TLumoraWebColor::Create(1, 2, 3));
  EXPECT_EQ(ColorText(r.DefaultState().CurrentColor), "#010203FF");
}

TEST(SvgLoader, AnimationTime) {
  TRecordingRenderer r;
  r.Load("<svg/>");
  EXPECT_FALSE(r.AnimationsDirty());
  r.SetAnimationTime(-1);
  EXPECT_EQ(r.AnimationTime(), 0);
  EXPECT_FALSE(r.AnimationsDirty());  // unchanged
  r.SetAnimationTime(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(r.AnimationTime(), 0);
  r.SetAnimationTime(2e7);
  EXPECT_EQ(r.AnimationTime(), 10000000);
  EXPECT_TRUE(r.AnimationsDirty());
  r.SetAnimationTime(1.5);
  EXPECT_EQ(r.AnimationTime(), 1.5);
  // Loading clears the clock.
  r.Load("<svg/>");
  EXPECT_EQ(r.AnimationTime(), 0);
}

// Animation elements are collected with their targets (the parent, or the element a local href names); an
// href to another document drops the element. A document whose animations are all rejected counts as not
// animated.
TEST(SvgLoader, AnimationElementsAndTargets) {
  TRecordingRenderer r;
  r.Load(
      "<svg><rect id='r'><animate attributeName='x' to='10' dur='1s'/></rect>"
      "<animate href='#r' attributeName='y' to='5'/><set xlink:href='other.svg#r' attributeName='y' to='1'/>"
      "<animate href='#missing' attributeName='y' to='5'/></svg>");
  ASSERT_TRUE(r.HasAnimations());
  const TLumoraSvgAnimationSet& set = *r.AnimationSet();
  ASSERT_EQ(set.Animations().size(), 3u);
  EXPECT_EQ(set.Animations()[0]->TargetElement(), r.FindById("r"));
  EXPECT_EQ(set.Animations()[1]->TargetElement(), r.FindById("r"));
  EXPECT_EQ(set.Animations()[2]->TargetElement(), nullptr);  // no such id: never animates
  EXPECT_FALSE(set.Animations()[2]->Accepted());
  ASSERT_EQ(set.Groups().size(), 2u);
  EXPECT_NE(r.CreateTimeline(), nullptr);

  TRecordingRenderer none;
  none.Load(
      "<svg><rect><animate attributeName='x' to='10' dur='0.1ms'/><set attributeName='onclick' to='a'/>"
      "</rect></svg>");
  EXPECT_FALSE(none.HasAnimations());
  EXPECT_EQ(none.CreateTimeline(), nullptr);
}

TEST(SvgLoader, ResolveBaseValue) {
  TRecordingRenderer r;
  r.Load(
      "<svg><style>.s { stroke-width: 7 }</style>"
      "<g fill='red' opacity='0.5' stroke='inherit' class='s' style='visibility: hidden'>"
      "<rect id='a' opacity='inherit'/>"
      "<rect id='b' fill='inherit' style='stroke-width: inherit'/>"
      "<rect id='c' style='FILL: blue'/>"
      "</g><rect id='top'/></svg>");
  struct {
    const char* Id;
    const char* Name;
    const char* Value;
  } cases[] = {
      {"top", "fill", "black"},       // nothing set anywhere: the initial value
      {"a", "opacity", "1"},          // not inherited: the initial value, not the group's
      {"a", "fill", "red"},           // inherited from the group
      {"b", "fill", "red"},           // "inherit" looks further up
      {"b", "stroke-width", "7"},     // from the group's class rule
      {"a", "visibility", "hidden"},  // from the group's style attribute
      {"a", "stroke", "none"},        // the group's "inherit" goes on to the root, then the initial value
      {"c", "fill", "blue"},          // declarations beat attributes
      {"c", "FILL", "blue"},          // the table is looked up without regard to case
      {"a", "x", ""},                 // not in the table, not set
      {"a", "color", "rgb(0,0,0)"},
      {"top", "stop-color", "black"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Id) + " " + c.Name);
    EXPECT_EQ(r.ResolveBaseValue(r.FindById(c.Id), c.Name), c.Value);
  }
}
