// SMIL animations of an SVG document. For now only the collection of animation elements: preparing files
// nothing into groups, so documents draw without animation.
#include "render/svg/svg_animation.h"

TLumoraSvgAnimation::TLumoraSvgAnimation(TDOMElement* Target, std::string TargetId,
                                         TLumoraSvgAnimSource Source)
    : TargetElement_(Target), TargetId_(std::move(TargetId)), Source_(std::move(Source)) {}

TLumoraSvgAnimGroup::TLumoraSvgAnimGroup(TDOMElement* Target, std::string AttributeName)
    : TargetElement_(Target), AttributeName_(std::move(AttributeName)) {}

TLumoraSvgAnimationSet::TLumoraSvgAnimationSet() = default;
TLumoraSvgAnimationSet::~TLumoraSvgAnimationSet() = default;

TLumoraSvgAnimation* TLumoraSvgAnimationSet::AddAnimation(TDOMElement* Target, const std::string& TargetId,
                                                          const TLumoraSvgAnimSource& Source) {
  if (Animations_.size() >= MaxAnimations) return nullptr;
  Animations_.push_back(std::make_unique<TLumoraSvgAnimation>(Target, TargetId, Source));
  return Animations_.back().get();
}

void TLumoraSvgAnimationSet::Prepare(TLumoraSvgColorParser, TLumoraSvgBaseValueReader) {}

void TLumoraSvgAnimationSet::Evaluate(double) {}

bool TLumoraSvgAnimationSet::HasAnimatedAttributes(const TDOMElement*) const { return false; }

bool TLumoraSvgAnimationSet::GetAnimatedValue(const TDOMElement*, std::string_view, std::string& Text) const {
  Text.clear();
  return false;
}

void TLumoraSvgAnimationSet::CopyAnimatedValues(const TDOMElement*, TLumoraSvgPropertyMap&) const {}

std::unique_ptr<TLumoraSvgAnimTimeline> TLumoraSvgAnimationSet::CreateTimeline() const { return nullptr; }
