// Pictures: img, and video and audio shown as a still picture (the src, or the poster without one).
//
// A picture is a replaced element: one image box sized from its intrinsic size (the host's picture, or its
// alt text while there is none), painted by the element itself through the host. The picture is never
// loaded or decoded here: LoadImage is asked at every style computation, GetImageSize at every layout and
// paint. Animated pictures (GIF, APNG, animated WebP, SVG with SMIL) run through the host: the animation is
// (re)started by ComputeStyle for the current Src and stopped when Src becomes empty or changes, and when
// the element goes.
#pragma once

#include "render/dom/container.h"
#include "render/dom/html_tag.h"

#include <string>
#include <string_view>

class TLumoraElImage : public TLumoraHtmlTag {
 public:
  // Displayed inline-block until styled.
  explicit TLumoraElImage(TLumoraDocumentBase* Document);
  ~TLumoraElImage() override;

  bool IsReplaced() const override { return true; }
  void ParseOwnAttributes() override;
  // Asks the host for the picture, then starts, keeps or stops its animation.
  void ComputeStyle(bool Recursive) override;
  // The picture's size; without one, the alt text's (wrapped at max-width, widened to a CSS width).
  void GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth) override;
  // Background and borders, then the picture stretched over the content box, or the alt text.
  void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
            TLumoraRenderItemBase* Item) override;
  // One image box; the children get none.
  std::unique_ptr<TLumoraRenderItemBase> CreateRenderItem(TLumoraRenderItemBase* ParentItem) override;
  std::string DebugDescription() const override;

  const std::string& Src() const { return Src_; }
  const std::string& Alt() const { return Alt_; }
  TLumoraAnimationHandle Animation() const { return Animation_; }
  void StopAnimation();
  void UpdateAnimation();
  // float for left and right, vertical-align for the others (ASCII case ignored); other values add nothing.
  void ApplyAlign(std::string_view Value);
  // The alt text broken at spaces into lines no wider than MaxWidth (a longer word keeps a line of its
  // own), joined with LF; Lines counts them.
  std::string WrapAltText(float MaxWidth, TLumoraContainer& Host, int32_t& Lines) const;

 protected:
  std::string Src_;

 private:
  std::string Alt_;
  TLumoraAnimationHandle Animation_ = 0;
  std::string AnimationSrc_;
};

// video and audio: the image's behaviour, with the poster as picture when src is empty.
class TLumoraElVideo : public TLumoraElImage {
 public:
  using TLumoraElImage::TLumoraElImage;
  void ParseOwnAttributes() override;
  std::string DebugDescription() const override;
};
