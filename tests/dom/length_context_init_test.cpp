// Tests of the length context an element resolves its relative units with.
#include "render/dom/length_context_init.h"

#include "tests/dom/test_element.h"
#include "tests/support/engine/fake_host.h"

#include <gtest/gtest.h>

namespace {

TEST(InitLengthContext, HostMediaAndRemBase) {
  TFakeHost host;
  host.DefaultFontSize = 20;
  host.ClientWidth = 640;
  TLumoraDocumentBase doc(&host);
  TTestElement* root = AddTestElement(doc, "html");
  TTestElement* child = AddTestElement(doc, "p", root);
  root->MutableCss().SetFontSize(24);

  TLumoraLengthContext ctx;
  InitLengthContext(child, ctx);
  EXPECT_EQ(ctx.Container, &host);
  EXPECT_EQ(ctx.Media.Width, 640);
  EXPECT_EQ(ctx.RootFontSize, 24);  // the root's computed size

  InitLengthContext(root, ctx);
  EXPECT_EQ(ctx.RootFontSize, 20);  // the root itself: the host's default size

  root->MutableCss().SetFontSize(0);
  InitLengthContext(child, ctx);
  EXPECT_EQ(ctx.RootFontSize, 20);  // a root without a size yet

  TLumoraDocumentBase hostless(nullptr);
  TTestElement* lone = AddTestElement(hostless, "x");
  ctx.Media.Width = 99;
  InitLengthContext(lone, ctx);
  EXPECT_EQ(ctx.Container, nullptr);
  EXPECT_EQ(ctx.RootFontSize, 16);
  EXPECT_EQ(ctx.Media.Width, 0);
}

}  // namespace
