// The native host's images: sources, format sniffing, the caches, the failure memory and animations.
#include "base/strings.h"
#include "render/graphics/apng_decode.h"
#include "render/graphics/gif_decode.h"
#include "render/graphics/stream.h"
#include "render/graphics/webp_decoder.h"
#include "render/svg/data_uri.h"
#include "render/svg/svg_renderer.h"
#include "render/view/native_container.h"

#include <algorithm>

namespace {

// Turns a resource address into a canvas image handle and caches it under its resolved key.
// GetImageHandle looks in the animation and still-image tables, then at recent failures, and
// otherwise picks a loader by the address: pending application bytes, program resources, the fetch
// hook, local files or data URIs. Those loaders end in SVG creation, animation loading or the
// canvas's plain decoder. Multi-frame animations belong to Animations_ and other pictures to
// Images_, so that a handle has one owner to free it. Animations still in use when dropped wait in
// RetiredAnimations_ for a later prune.
bool IsAnimationStream(TLumoraStream& Stream) {
  return IsGifStream(&Stream) || IsAnimatedPngStream(&Stream) || IsAnimatedWebPStream(&Stream);
}

// Folds ASCII letters by hand, so "LOGO.SVG" matches whatever the locale is. The length test keeps
// the unsigned subtraction below from wrapping on short names.
bool EndsWithSvg(std::string_view Name) {
  if (Name.size() < 4) return false;
  std::string tail(Name.substr(Name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; });
  return tail == ".svg";
}

}  // namespace

// Judges by the leading bytes and puts the stream back where it was, so a caller can sniff first
// and then decode from the same position.
uint8_t TLumoraNativeContainer::SniffImageFormat(TLumoraStream& Stream) {
  const int64_t pos = Stream.Position();
  uint8_t b[12] = {};
  const size_t n = Stream.Read(b, sizeof b);
  Stream.Seek(pos);
  // Four bytes is the longest prefix compared below, so this one test covers them all; WebP looks
  // further and checks for twelve itself.
  if (n < 4) return ifUnknown;
  auto starts = [&](std::initializer_list<uint8_t> Bytes) {
    return std::equal(Bytes.begin(), Bytes.end(), b);
  };
  if (starts({0x89, 'P', 'N', 'G'})) return ifPng;
  if (starts({0xFF, 0xD8, 0xFF})) return ifJpeg;
  if (starts({'B', 'M'})) return ifBmp;
  if (starts({'G', 'I', 'F', '8'})) return ifGif;
  // A byte order mark followed by '<' counts as SVG, and so does an XML declaration. Leading
  // blanks defeat the match; for local files the extension test in LoadLocalImage still catches
  // those.
  if (starts({'<', 's', 'v', 'g'}) || starts({'<', '?', 'x', 'm'}) || starts({0xEF, 0xBB, 0xBF, '<'}))
    return ifSvg;
  if (n >= 12 && starts({'R', 'I', 'F', 'F'}) && std::equal(b + 8, b + 12, "WEBP")) return ifWebP;
  return ifUnknown;
}

// ---- Application images and the caches

void TLumoraNativeContainer::AddImage(std::string_view Name, TLumoraStream& Stream) {
  TBytes data;
  Stream.Seek(0);
  // A failed read leaves an empty entry. It still replaces the older image of that name, and
  // DecodeImageStream later turns it down for its zero size.
  if (!Stream.ReadRest(data, kMaxLocalResourceBytes)) data.clear();
  AddImage(Name, std::span<const uint8_t>(data));
}

// Stores a copy of the encoded bytes under "#" plus the name; decoding waits until GetImageHandle
// first asks for that key.
void TLumoraNativeContainer::AddImage(std::string_view Name, std::span<const uint8_t> Data) {
  const std::string key = "#" + std::string(Name);
  RemoveImage(Name);
  PendingImages_[key] = TBytes(Data.begin(), Data.end());
  // A name that was asked for before it was added sits in the failure memory, and would stay
  // refused until kFailedLoadRetryMs had passed.
  FailedLoads_.clear();
}

void TLumoraNativeContainer::RemoveImage(std::string_view Name) {
  const std::string key = "#" + std::string(Name);
  PruneRetiredAnimations(/*Force=*/false);
  RemoveAnimation(key);
  if (const auto it = Images_.find(key); it != Images_.end()) {
    Canvas_->FreeImage(it->second);
    Images_.erase(it);
  }
  PendingImages_.erase(key);
}

// Entries whose key starts with '#' stay. LoadPendingImage gives up their encoded bytes on
// decoding, so they could not be rebuilt, while the others can be loaded again from their address.
void TLumoraNativeContainer::ClearImages() {
  FailedLoads_.clear();
  // The keys are gathered first: freeing and retiring change the tables being walked.
  std::vector<std::string> keys;
  for (const auto& [key, image] : Images_)
    if (!key.starts_with('#')) keys.push_back(key);
  for (const std::string& key : keys) {
    const auto it = Images_.find(key);
    Canvas_->FreeImage(it->second);
    Images_.erase(it);
  }
  keys.clear();
  for (const auto& [key, animation] : Animations_)
    if (!key.starts_with('#')) keys.push_back(key);
  for (const std::string& key : keys) RemoveAnimation(key);
  PruneRetiredAnimations(/*Force=*/false);
}

// Without a hook no animation counts as in use, so a dropped one is freed at once.
bool TLumoraNativeContainer::AnimationInUse(const TLumoraAnimatedImage* Animation) const {
  return AnimationInUseHook && AnimationInUseHook(Animation);
}

void TLumoraNativeContainer::FreeAnimation(std::unique_ptr<TLumoraAnimatedImage> Animation) {
  if (!Animation) return;
  for (int32_t i = 0; i < Animation->FrameCount(); ++i) Canvas_->FreeImage(Animation->GetFrame(i).Image);
}

void TLumoraNativeContainer::RemoveAnimation(const std::string& Key) {
  const auto it = Animations_.find(Key);
  if (it == Animations_.end()) return;
  // Ownership is taken out before the erase; otherwise the entry would be destroyed without its
  // frame images being handed back to the canvas.
  std::unique_ptr<TLumoraAnimatedImage> animation = std::move(it->second);
  Animations_.erase(it);
  if (AnimationInUse(animation.get()))
    RetiredAnimations_.push_back(std::move(animation));
  else
    FreeAnimation(std::move(animation));
}

void TLumoraNativeContainer::PruneRetiredAnimations(bool Force) {
  // Walking backwards means an erase shifts just the entries already visited. Force also frees
  // animations the hook would report as in use, so nothing may still draw them then.
  for (size_t i = RetiredAnimations_.size(); i-- > 0;) {
    if (!Force && AnimationInUse(RetiredAnimations_[i].get())) continue;
    std::unique_ptr<TLumoraAnimatedImage> animation = std::move(RetiredAnimations_[i]);
    RetiredAnimations_.erase(RetiredAnimations_.begin() + static_cast<ptrdiff_t>(i));
    FreeAnimation(std::move(animation));
  }
}

// ---- Loading

TLumoraImageHandle TLumoraNativeContainer::FindCachedImage(const std::string& Key) const {
  if (const auto it = Animations_.find(Key); it != Animations_.end() && it->second->FrameCount() > 0)
    return it->second->FirstFrame();
  const auto it = Images_.find(Key);
  return it != Images_.end() ? it->second : nullptr;
}

// The handle stays owned by the tables here, so callers must not free it. Null means the load
// failed, now or within the retry interval.
TLumoraImageHandle TLumoraNativeContainer::GetImageHandle(std::string_view Url, std::string_view Base) {
  const std::string key = MakeResourceKey(Url, Base);
  if (TLumoraImageHandle cached = FindCachedImage(key)) return cached;
  if (const auto it = FailedLoads_.find(key); it != FailedLoads_.end()) {
    const uint64_t now = ClockMs();
    // Subtracts the smaller from the larger because the values are unsigned: if the clock steps
    // back from 5000 to 4000, the result is 1000 and not a huge wrapped number.
    const uint64_t since = now >= it->second ? now - it->second : it->second - now;
    if (since < kFailedLoadRetryMs) return nullptr;
  }
  TLumoraImageHandle handle = nullptr;
  try {
    if (Url.size() >= 2 && Url[0] == '#') {
      handle = LoadPendingImage(key);
    } else if (Url.size() >= 2 && Url[0] == '@') {
      handle = LoadResourceImage(Url.substr(1));
    } else if (!Url.starts_with("data:") && HasRemoteScheme(key)) {
      // The scheme was tested on the resolved key, not on Url, so a relative address with a remote
      // base is fetched here as well.
      TBytes data;
      if (FetchViaHook(key, data)) {
        TLumoraMemoryStream stream(std::move(data));
        handle = DecodeImageStream(stream, key);
      }
    } else if (!Url.starts_with("data:")) {
      handle = LoadLocalImage(key);
    } else {
      std::unique_ptr<TLumoraMemoryStream> stream;
      if (DecodeDataUri(Url, stream) && stream) handle = DecodeImageStream(*stream, key);
    }
  } catch (const std::exception&) {
    handle = nullptr;
  }
  if (handle) {
    FailedLoads_.erase(key);
    // A registered animation already owns this first frame. Listing it in Images_ too would free
    // the same image twice.
    if (!Animations_.contains(key)) {
      // A replaced entry would be an image nobody frees.
      if (const auto it = Images_.find(key); it != Images_.end() && it->second != handle)
        Canvas_->FreeImage(it->second);
      Images_[key] = handle;
    }
  } else {
    // Decoders that throw a standard exception end up here as well, so a broken picture is not
    // decoded again on each request.
    FailedLoads_[key] = ClockMs();
  }
  return handle;
}

TLumoraImageHandle TLumoraNativeContainer::LoadLocalImage(const std::string& Key) {
  TBytes data;
  if (!ReadLocalResourceFile(Key, data) || data.empty()) return nullptr;
  TLumoraMemoryStream stream(std::move(data));
  TLumoraImageHandle handle = nullptr;
  if (IsAnimationStream(stream))
    TryLoadAnimation(stream, Key, handle);
  else if (SniffImageFormat(stream) == ifWebP)
    handle = DecodeImageStream(stream, Key);
  // A null handle is not final yet: an animation that could not be loaded still gets a try as a
  // plain picture below.
  if (handle) return handle;
  // What the canvas does with a file by name: SVG by its extension, everything else by its decoders.
  if (EndsWithSvg(Key) || SniffImageFormat(stream) == ifSvg)
    return stream.Size() <= INT32_MAX
               ? Canvas_->CreateSvgImage(stream.Memory(), static_cast<int32_t>(stream.Size()))
               : nullptr;
  if (stream.Size() < 12) return nullptr;
  stream.Seek(0);
  return Canvas_->LoadImageFromStream(&stream);
}

TLumoraImageHandle TLumoraNativeContainer::DecodeImageStream(TLumoraStream& Stream, const std::string& Key) {
  if (!Canvas_ || Stream.Size() <= 0) return nullptr;
  if (SniffImageFormat(Stream) == ifSvg) {
    // The canvas takes the SVG length as int32_t, so a larger stream is refused before the cast
    // could cut it short.
    if (Stream.Size() > INT32_MAX) return nullptr;
    // A memory stream lends its buffer directly; other streams have to be copied into one block
    // first.
    if (auto* memory = dynamic_cast<TLumoraMemoryStream*>(&Stream))
      return Canvas_->CreateSvgImage(memory->Memory(), static_cast<int32_t>(memory->Size()));
    TBytes copy;
    Stream.Seek(0);
    if (!Stream.ReadRest(copy, INT32_MAX) || copy.empty()) return nullptr;
    return Canvas_->CreateSvgImage(copy.data(), static_cast<int32_t>(copy.size()));
  }
  if (IsAnimationStream(Stream)) {
    TLumoraImageHandle handle = nullptr;
    TryLoadAnimation(Stream, Key, handle);
    if (handle) return handle;
  }
  Stream.Seek(0);
  return Canvas_->LoadImageFromStream(&Stream);
}

// Returns true just when a multi-frame animation was registered under Key. A still picture returns
// false but sets Handle, so callers test Handle and not the result.
bool TLumoraNativeContainer::TryLoadAnimation(TLumoraStream& Stream, const std::string& Key,
                                              TLumoraImageHandle& Handle) {
  Handle = nullptr;
  const int64_t pos = Stream.Position();
  std::unique_ptr<TLumoraAnimatedImage> animation = Canvas_->LoadAnimatedImage(&Stream);
  if (!animation || animation->FrameCount() == 0) {
    Stream.Seek(pos);
    return false;
  }
  Handle = animation->FirstFrame();
  if (animation->FrameCount() > 1 && !Key.empty()) {
    // An older animation under this key is retired or freed first; plain assignment would drop it
    // without freeing its frames.
    RemoveAnimation(Key);
    TLumoraAnimatedImage* registered = animation.get();
    Animations_[Key] = std::move(animation);
    if (AnimationLoadedHook) AnimationLoadedHook(*this, Key, registered);
    return true;
  }
  // A still picture: the first frame stays, the others go.
  for (int32_t i = 1; i < animation->FrameCount(); ++i) Canvas_->FreeImage(animation->GetFrame(i).Image);
  return false;
}

TLumoraImageHandle TLumoraNativeContainer::LoadPendingImage(const std::string& Key) {
  const auto it = PendingImages_.find(Key);
  if (it == PendingImages_.end()) return nullptr;
  // The bytes are moved out and the entry erased before decoding, so a failed decode cannot be
  // repeated until AddImage supplies the data again.
  TLumoraMemoryStream stream(std::move(it->second));
  PendingImages_.erase(it);
  return DecodeImageStream(stream, Key);
}

TLumoraImageHandle TLumoraNativeContainer::LoadResourceImage(std::string_view Name) {
  // Resource names are matched without regard to letter case; the program's resources are upper-case.
  const std::span<const uint8_t> bytes = ResourceBytes(UpperCase(Name));
  if (bytes.empty()) return nullptr;
  TLumoraMemoryStream stream(bytes.data(), bytes.size());
  // The empty key keeps TryLoadAnimation from registering anything, so an animated resource shows
  // its first frame as a still.
  return DecodeImageStream(stream, {});
}

// ---- Host-interface operations

TLumoraImageHandle TLumoraNativeContainer::LoadImage(std::string_view Src, std::string_view BaseUrl, bool) {
  return GetImageHandle(Src, BaseUrl);
}

void TLumoraNativeContainer::GetImageSize(std::string_view Src, std::string_view BaseUrl, TLumoraSize& Size) {
  Size = TLumoraSize{};
  if (TLumoraImageHandle image = GetImageHandle(Src, BaseUrl))
    Canvas_->GetImageSize(image, Size.Width, Size.Height);
}

// The result says whether the image has an aspect ratio, not whether it loaded; Size can be filled
// in although false is returned.
bool TLumoraNativeContainer::GetImageInfo(std::string_view Src, std::string_view BaseUrl, TLumoraSize& Size,
                                          bool& HasRatio, float& Ratio) {
  Size = TLumoraSize{};
  HasRatio = false;
  Ratio = 0;
  TLumoraImageHandle image = GetImageHandle(Src, BaseUrl);
  if (!image) return false;
  Canvas_->GetImageSize(image, Size.Width, Size.Height);
  HasRatio = Canvas_->GetImageAspectRatio(image, Ratio);
  return HasRatio;
}

// Looks up without loading, so it finds an animation once GetImageHandle has loaded that address.
TLumoraAnimatedImage* TLumoraNativeContainer::GetAnimatedImage(std::string_view Src,
                                                               std::string_view BaseUrl) {
  const auto it = Animations_.find(MakeResourceKey(Src, BaseUrl));
  return it != Animations_.end() ? it->second.get() : nullptr;
}

TLumoraAnimationHandle TLumoraNativeContainer::StartRasterAnimation(TLumoraElement* Owner,
                                                                    TLumoraAnimatedImage* Image) {
  if (!Image || !StartFrameAnimationHook) return 0;
  return StartFrameAnimationHook(*this, Owner, Image);
}

void TLumoraNativeContainer::StopImageAnimation(TLumoraAnimationHandle Handle) {
  if (Handle && StopAnimationHook) StopAnimationHook(*this, Handle);
}

TLumoraAnimationHandle TLumoraNativeContainer::StartTimelineAnimation(
    TLumoraElement* Owner, std::unique_ptr<TLumoraSvgAnimTimeline> Timeline) {
  if (StartTimelineHook) return StartTimelineHook(*this, Owner, std::move(Timeline));
  return TLumoraContainer::StartTimelineAnimation(Owner, std::move(Timeline));
}

std::unique_ptr<TLumoraSvgAnimTimeline> TLumoraNativeContainer::GetSvgTimeline(std::string_view Src,
                                                                               std::string_view BaseUrl) {
  TLumoraImageHandle image = GetImageHandle(Src, BaseUrl);
  if (!image) return nullptr;
  auto* renderer = static_cast<TLumoraSvgImageRenderer*>(Canvas_->GetImageSvgRenderer(image));
  // The cast gives null for a null renderer or one of another kind, and the caller then gets no
  // timeline.
  auto* svg = dynamic_cast<TLumoraSvgRendererBase*>(renderer);
  return svg ? svg->CreateTimeline() : nullptr;
}
