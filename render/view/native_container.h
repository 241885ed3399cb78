// The engine's host on the program's canvas: fonts with the pages' @font-face rules, text, images with their
// caches and animations, background and border painting, imported stylesheets, and the viewport, media
// features and notifications of the view that owns it.
//
// The HTML view creates one container per view, gives it its canvas (not owned; it must outlive the
// container), sets the hooks it handles and writes the client size and colour scheme. The document calls it
// through TLumoraContainer. Everything runs on the GUI thread. Nothing here raises to the engine: a resource
// that cannot be had is a null handle, a zero size or an empty text.
//
// Addresses. A reference with a scheme of two letters or more other than data: ("https:", "file:") is
// remote and is only ever fetched through FetchUrlHook; without the hook it is not loaded. Everything else is
// a local path: absolute when it begins with "/", else relative to the base folder (BaseUrl, or the base a
// caller gives), joined with "/". Local reads take regular files of at most kMaxLocalResourceBytes only, so
// a page naming a FIFO, a device or a huge file fails at once instead of hanging or exhausting the program.
// "#name" names an image the application handed in (AddImage), "@name" one of the program's resources.
//
// Image caches, by resource key (MakeResourceKey). A key is in at most one of these states:
//   not seen → still (Images_) or animated (Animations_, frame 0 doubling as its still image) by
//     GetImageHandle, or failed (FailedLoads_) when no image came of it;
//   failed → tried again by GetImageHandle once kFailedLoadRetryMs have passed, or at once after AddImage or
//     ClearImages forgot every failure;
//   animated → retired (RetiredAnimations_) by RemoveAnimation while AnimationInUseHook says a view still
//     plays it; a retired animation is reachable by no key and is freed by PruneRetiredAnimations once the
//     view stops playing it (or with the container);
//   "#" keys start as pending (PendingImages_, the undecoded bytes) until their first use.
// ClearImages forgets every key but the "#" ones. Every canvas image in Images_, Animations_ and
// RetiredAnimations_ is owned by the container and freed through the canvas.
#pragma once

#include "base/bytes.h"
#include "render/dom/container.h"
#include "render/graphics/animated_image.h"
#include "render/graphics/canvas.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TLumoraStream;
class TLumoraMemoryStream;
struct TLumoraFontFaceEntry;
class TLumoraFontFaceRegistry;

// The largest local file (image, font, stylesheet) a page may load, and the longest a failed resource is
// left alone before it is tried again.
inline constexpr int64_t kMaxLocalResourceBytes = 64 << 20;
inline constexpr uint64_t kFailedLoadRetryMs = 5000;

// Image format codes of SniffImageFormat.
enum : uint8_t { ifUnknown = 0, ifPng = 1, ifJpeg = 2, ifBmp = 3, ifGif = 4, ifSvg = 5, ifWebP = 6 };

// An imported stylesheet: its text and the base its own references resolve against.
struct TLumoraCssCacheEntry {
  std::string Text;
  std::string BaseUrl;
};

class TLumoraNativeContainer : public TLumoraContainer {
 public:
  explicit TLumoraNativeContainer(TLumoraCanvas* Canvas);
  ~TLumoraNativeContainer() override;
  TLumoraCanvas* NativeCanvas() override { return Canvas_; }
  bool CaretVisible() override { return CaretShown; }

  TLumoraCanvas* Canvas() const { return Canvas_; }

  // ---- Settings the view writes.
  float DefaultFontSize = 16.0f;
  std::string DefaultFontName = "serif";
  float ClientWidth = 1024.0f;  // CSS pixels
  float ClientHeight = 768.0f;
  uint8_t MediaType = mtScreen;
  TLumoraColorScheme ColorScheme = lcsAuto;
  // The blink phase of text-input carets: the view toggles it, text inputs read it when they paint.
  bool CaretShown = false;

  // ---- Hooks. One that is not set is skipped; each operation says what it answers then.
  // A link was clicked.
  std::function<void(TLumoraNativeContainer& Sender, TLumoraElement* Element, std::string_view Url)>
      AnchorClickHook;
  // An element was clicked; true when the view handled it.
  std::function<bool(TLumoraNativeContainer& Sender, TLumoraElement* Element)> ElementClickHook;
  // Fetches a remote resource into Data; the fetch counts when it sets Success and Data is not empty.
  std::function<void(TLumoraNativeContainer& Sender, const std::string& Url, TBytes& Data, bool& Success)>
      FetchUrlHook;
  // Whether a view still plays the animation.
  std::function<bool(const TLumoraAnimatedImage* Animation)> AnimationInUseHook;
  // A multi-frame image was decoded and registered under Key.
  std::function<void(TLumoraNativeContainer& Sender, const std::string& Key, TLumoraAnimatedImage* Animation)>
      AnimationLoadedHook;
  // Starts the frame playback of an animation for Owner; the view's cursor, 0 for none.
  std::function<TLumoraAnimationHandle(TLumoraNativeContainer& Sender, TLumoraElement* Owner,
                                       TLumoraAnimatedImage* Animation)>
      StartFrameAnimationHook;
  // Stops a playback started by either start hook.
  std::function<void(TLumoraNativeContainer& Sender, TLumoraAnimationHandle Cursor)> StopAnimationHook;
  // Takes an SVG animation timeline and plays it for Owner; the view's cursor, 0 for none.
  std::function<TLumoraAnimationHandle(TLumoraNativeContainer& Sender, TLumoraElement* Owner,
                                       std::unique_ptr<TLumoraSvgAnimTimeline> Timeline)>
      StartTimelineHook;
  // The document's title changed (Caption()).
  std::function<void(TLumoraNativeContainer& Sender)> CaptionChangedHook;

  const std::string& Caption() const { return Caption_; }
  const std::string& BaseUrl() const { return BaseUrl_; }
  const std::string& Cursor() const { return Cursor_; }

  // ---- What the view calls.
  // Hands in an application image, referenced in pages as "#" + Name; a copy of the whole stream (or of
  // the bytes) is kept and decoded on first use. Replaces an image of that name and forgets every failure.
  void AddImage(std::string_view Name, TLumoraStream& Stream);
  void AddImage(std::string_view Name, std::span<const uint8_t> Data);
  // Frees the application image Name (decoded or not); its animation is retired while a view plays it.
  void RemoveImage(std::string_view Name);
  // For a new document: forgets every image but the application images, and every failure.
  void ClearImages();
  // For a new document: forgets the imported stylesheets.
  void ClearCssCache() { CssCache_.clear(); }

  // ---- Addresses.
  // The absolute form of a reference: unchanged when it begins with a scheme and "://"; resolved by RFC 3986
  // against an http(s) base; else a local path (see the file comment), percent escapes decoded. Base empty:
  // BaseUrl(). A reference beginning "//" with a local base gets "https:" in front.
  std::string ResolveResourceUrl(std::string_view Url, std::string_view Base) const;
  // The URL has a scheme of at least two characters that is not "data" (any letter case).
  static bool HasRemoteScheme(std::string_view Url);
  // At least 8 characters beginning "http://" or "https://", letter case as written.
  static bool IsHttpUrl(std::string_view Text);
  // Every "%" with two hexadecimal digits becomes that byte; anything else, "+" included, is copied.
  static std::string DecodePercentEscapes(std::string_view Text);
  // The cache key of a reference: "#name", "@name" and "data:..." are their own keys, anything else its
  // resolved form.
  std::string MakeResourceKey(std::string_view Url, std::string_view Base) const;

  // ---- Images.
  // The format of the bytes at the stream's position (put back afterwards): ifPng ... ifWebP, or ifUnknown
  // when fewer than 4 bytes could be read or nothing matched.
  static uint8_t SniffImageFormat(TLumoraStream& Stream);
  // An image from encoded bytes: SVG text as a vector image, a GIF, animated PNG or animated WebP as an
  // animation registered under Key (its first frame when Key is empty or it has one frame), anything else
  // through the canvas's still-image decoders. Null when nothing could be decoded.
  TLumoraImageHandle DecodeImageStream(TLumoraStream& Stream, const std::string& Key);
  // Whether the caches hold a key (for the view and for tests).
  bool HasStillImage(const std::string& Key) const { return Images_.contains(Key); }
  bool HasAnimation(const std::string& Key) const { return Animations_.contains(Key); }
  bool HasPendingImage(const std::string& Key) const { return PendingImages_.contains(Key); }
  bool HasFailedLoad(const std::string& Key) const { return FailedLoads_.contains(Key); }
  size_t RetiredAnimationCount() const { return RetiredAnimations_.size(); }
  // Frees the retired animations the view no longer plays (all of them with Force).
  void PruneRetiredAnimations(bool Force);

  // ---- Stylesheets.
  bool HasCachedCss(const std::string& Url) const { return CssCache_.contains(Url); }

  // ---- The host interface.
  // A font for the description after the @font-face rules of Document (a TLumoraDocument) replaced the
  // families they define: for each family the face nearest in weight, of the same style, first rule on a
  // tie, loaded on first use (a face that cannot load is marked and passed over), named by the family the
  // font stack registered it under.
  TLumoraFontHandle CreateFont(const TLumoraFontDescription& Description, TLumoraDocumentBase* Document,
                               TLumoraFontMetrics& Metrics) override;
  void DeleteFont(TLumoraFontHandle Font) override;
  void RemoveMemoryFont(TLumoraMemoryFontHandle Handle) override;
  float TextWidth(std::string_view Text, TLumoraFontHandle Font) override;
  void DrawText(TLumoraDrawContext Context, std::string_view Text, TLumoraFontHandle Font,
                const TLumoraWebColor& Color, const TLumoraPosition& Pos) override;
  float PtToPx(float Points) override;
  float GetDefaultFontSize() override { return DefaultFontSize; }
  std::string GetDefaultFontName() override { return DefaultFontName; }
  // An image marker when the image loads; else circle, disc or square in a square of the box's smaller
  // side at its top-left corner; else, with a font, the item number and "." into the box.
  void DrawListMarker(TLumoraDrawContext Context, const TLumoraListMarker& Marker) override;
  TLumoraImageHandle LoadImage(std::string_view Src, std::string_view BaseUrl, bool SizeKnown) override;
  void GetImageSize(std::string_view Src, std::string_view BaseUrl, TLumoraSize& Size) override;
  bool GetImageInfo(std::string_view Src, std::string_view BaseUrl, TLumoraSize& Size, bool& HasRatio,
                    float& Ratio) override;
  // One copy into the layer's origin box, or copies tiled from it over the clip box in the directions the
  // layer repeats, clipped to the clip box and its rounded corners. An SVG image shows its animation state
  // at AnimationTime.
  void DrawImage(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer, std::string_view Src,
                 std::string_view BaseUrl, TLumoraImageHandle Image, double AnimationTime) override;
  // Never loads: only an animation already registered for the reference.
  TLumoraAnimatedImage* GetAnimatedImage(std::string_view Src, std::string_view BaseUrl) override;
  TLumoraAnimationHandle StartRasterAnimation(TLumoraElement* Owner, TLumoraAnimatedImage* Image) override;
  void StopImageAnimation(TLumoraAnimationHandle Handle) override;
  TLumoraAnimationHandle StartTimelineAnimation(TLumoraElement* Owner,
                                                std::unique_ptr<TLumoraSvgAnimTimeline> Timeline) override;
  std::unique_ptr<TLumoraSvgAnimTimeline> GetSvgTimeline(std::string_view Src,
                                                         std::string_view BaseUrl) override;
  void DrawSolidFill(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                     const TLumoraWebColor& Color) override;
  // Gradients fill the layer's origin box, clipped to its clip box.
  void DrawLinearGradient(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                          const TLumoraLinearGradientLayer& Gradient) override;
  void DrawRadialGradient(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                          const TLumoraRadialGradientLayer& Gradient) override;
  void DrawConicGradient(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                         const TLumoraConicGradientLayer& Gradient) override;
  void DrawBorders(TLumoraDrawContext Context, const TLumoraBorders& Borders, const TLumoraPosition& Pos,
                   bool IsRoot) override;
  void SetCaption(std::string_view Text) override;
  void SetBaseUrl(std::string_view Url) override { BaseUrl_ = Url; }
  void Link(TLumoraDocumentBase*, TLumoraElement*) override {}
  void OnAnchorClick(std::string_view Url, TLumoraElement* Element) override;
  bool OnElementClick(TLumoraElement* Element) override;
  void OnMouseEvent(TLumoraElement*, int32_t) override {}
  void SetCursor(std::string_view Cursor) override { Cursor_ = Cursor; }
  // Unicode's case mappings, the same in every locale: 1 upper-cases the first character of every word (at
  // the start and after space, tab, LF, CR or FF; the simple mapping), 2 upper-cases and 3 lower-cases the
  // whole text (the full mappings: "ß" becomes "SS").
  void TransformText(std::string& Text, uint8_t Transform) override;
  // The stylesheet at Url (resolved against BaseUrl) and the base its own references resolve against; from
  // the cache after the first import. Text is empty when the sheet cannot be had.
  void ImportCss(std::string& Text, std::string_view Url, std::string& BaseUrl) override;
  void PushOpacity(float Opacity) override;
  void PopOpacity() override;
  void SetClip(const TLumoraPosition& Pos, const TLumoraBorderRadii& Radii) override;
  void DelClip() override;
  void SaveState() override;
  void RestoreState() override;
  void ApplyTransform(float M11, float M12, float M21, float M22, float DX, float DY) override;
  bool SupportsTransforms() override;
  void GetClientRect(TLumoraPosition& Pos) override;
  // The media type, the client size as viewport and device size, colour 8, colour index 0, monochrome 0,
  // resolution 96; dark for lcsDark, and for lcsAuto when the system's window colour is dark.
  void GetMediaFeatures(TLumoraMediaFeatures& Features) override;
  // "en" and no culture.
  void GetLanguage(std::string& Language, std::string& Culture) override;
  // None: the document makes every element itself.
  std::unique_ptr<TLumoraElement> CreateElement(std::string_view TagName,
                                                const std::vector<TLumoraHtmlAttribute>& Attributes,
                                                TLumoraDocumentBase* Document) override;
  void FillRect(TLumoraDrawContext Context, const TLumoraPosition& Pos,
                const TLumoraWebColor& Color) override;
  void DrawLine(TLumoraDrawContext Context, float X1, float Y1, float X2, float Y2,
                const TLumoraWebColor& Color, float Width, uint8_t Style) override;

  // The desktop's window colour is dark, as the query that the widget layer installed says; false while none
  // is installed (a program without the widget library has no desktop theme to follow).
  static bool IsSystemDarkMode();
  // Installs the query behind IsSystemDarkMode (any thread may ask it); nullptr removes it. The widget layer
  // installs its own when it reads the theme's colours (RefreshSystemColors).
  static void SetSystemDarkModeQuery(bool (*Query)());
  // (0.2126 red + 0.7152 green + 0.0722 blue) / 255 is below 0.5.
  static bool IsDarkWindowColor(uint8_t Red, uint8_t Green, uint8_t Blue);

 protected:
  // Milliseconds of a monotonic clock (the failure memory's).
  virtual uint64_t ClockMs() const;
  // The bytes of the program's resource Name; empty when there is none.
  virtual std::span<const uint8_t> ResourceBytes(std::string_view Name) const;

 private:
  // Fetches Url through FetchUrlHook; true when the hook succeeded with some bytes.
  bool FetchViaHook(const std::string& Url, TBytes& Data);
  // The one road by which images are found or loaded.
  TLumoraImageHandle GetImageHandle(std::string_view Url, std::string_view Base);
  TLumoraImageHandle FindCachedImage(const std::string& Key) const;
  TLumoraImageHandle LoadLocalImage(const std::string& Key);
  bool TryLoadAnimation(TLumoraStream& Stream, const std::string& Key, TLumoraImageHandle& Handle);
  TLumoraImageHandle LoadPendingImage(const std::string& Key);
  TLumoraImageHandle LoadResourceImage(std::string_view Name);
  void RemoveAnimation(const std::string& Key);
  void FreeAnimation(std::unique_ptr<TLumoraAnimatedImage> Animation);
  bool AnimationInUse(const TLumoraAnimatedImage* Animation) const;
  // The family list with the faces of the registry put in place of the families they define.
  void SubstituteFontFaces(TLumoraFontDescription& Description, TLumoraFontFaceRegistry& Registry);
  TLumoraFontFaceEntry* ChooseFontFace(TLumoraFontFaceRegistry& Registry, std::string_view Family,
                                       const TLumoraFontDescription& Description);
  void LoadFontFace(TLumoraFontFaceEntry& Entry);

  TLumoraCanvas* Canvas_;
  std::unordered_map<std::string, TLumoraImageHandle> Images_;
  std::unordered_map<std::string, std::unique_ptr<TLumoraAnimatedImage>> Animations_;
  std::unordered_map<std::string, TBytes> PendingImages_;
  std::unordered_map<std::string, uint64_t> FailedLoads_;  // ClockMs of the last failure
  std::vector<std::unique_ptr<TLumoraAnimatedImage>> RetiredAnimations_;
  std::unordered_map<std::string, TLumoraCssCacheEntry> CssCache_;
  std::string Caption_;
  std::string BaseUrl_;
  std::string Cursor_;
};

// Reads a local file for a page: a regular file of at most MaxBytes, the name holding no NUL byte. False
// (Data empty) for anything else, without blocking on FIFOs or devices.
bool ReadLocalResourceFile(const std::string& Path, TBytes& Data, int64_t MaxBytes = kMaxLocalResourceBytes);
// Text lines of a stylesheet file or download: a UTF-8 byte-order mark dropped, UTF-16 with its mark
// converted, malformed UTF-8 repaired; lines ended by CR, LF or CR LF each ended by one LF.
std::string StylesheetTextFromBytes(std::span<const uint8_t> Data);
