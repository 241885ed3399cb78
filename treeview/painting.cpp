// Image lists, the canvas-image cache, and the colour, font and text-style bridges.
#include "treeview/painting.h"

#include "render/graphics/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// ---- Image lists.

TArborixImageList::~TArborixImageList() { Changed(true); }

// Stride is the byte distance between source rows and may exceed Width × 4. Copying row by row
// drops the padding, so every stored image is tightly packed: in a 16-pixel-wide list, row 1
// starts at byte 64 whatever the stride was.
int32_t TArborixImageList::Add(const uint8_t* Pixels, int32_t Stride) {
  TBytes image(static_cast<size_t>(Width_) * Height_ * 4);
  for (int32_t y = 0; y < Height_; ++y)
    std::memcpy(&image[static_cast<size_t>(y) * Width_ * 4], Pixels + static_cast<size_t>(y) * Stride,
                static_cast<size_t>(Width_) * 4);
  Images_.push_back(std::move(image));
  Changed(false);
  return Count() - 1;
}

// An index outside the list is ignored. No listener hears of the edit; TTreeImageCache::Draw finds
// it by comparing pixels.
void TArborixImageList::ReplaceSilently(int32_t Index, const uint8_t* Pixels, int32_t Stride) {
  if (Index < 0 || Index >= Count()) return;
  for (int32_t y = 0; y < Height_; ++y)
    std::memcpy(&Images_[Index][static_cast<size_t>(y) * Width_ * 4],
                Pixels + static_cast<size_t>(y) * Stride, static_cast<size_t>(Width_) * 4);
}

void TArborixImageList::Replace(int32_t Index, const uint8_t* Pixels, int32_t Stride) {
  ReplaceSilently(Index, Pixels, Stride);
  Changed(false);
}

void TArborixImageList::Clear() {
  Images_.clear();
  Changed(false);
}

// The result is a reference into the list, so Add or Clear can invalidate it; copy the bytes to
// keep them longer.
const TBytes& TArborixImageList::RawImage(int32_t Index) const {
  static const TBytes kEmpty;
  return Index >= 0 && Index < Count() ? Images_[Index] : kEmpty;
}

void TArborixImageList::SizeAt(int32_t RequestedWidth, int32_t& W, int32_t& H) const {
  // The Width_ test also guards the division below. A 16 × 12 list asked for width 24 gives 12 ×
  // 24 / 16 = 18 rows.
  if (RequestedWidth <= 0 || RequestedWidth == Width_ || Width_ <= 0) {
    W = Width_;
    H = Height_;
    return;
  }
  W = RequestedWidth;
  H = static_cast<int32_t>(std::lround(static_cast<double>(Height_) * RequestedWidth / Width_));
}

int32_t TArborixImageList::AddChangeLink(TChangeLink Link) {
  // Numbering starts at 1, which leaves 0 free for Relink to mean "no link".
  const int32_t id = NextLink_++;
  Links_[id] = std::move(Link);
  return id;
}

void TArborixImageList::RemoveChangeLink(int32_t Id) { Links_.erase(Id); }

void TArborixImageList::Relink(TArborixImageList*& Field, int32_t& LinkId, TArborixImageList* Value,
                               std::function<void()> OnChange) {
  if (Field) Field->RemoveChangeLink(LinkId);
  Field = Value;
  LinkId = 0;
  if (!Field) return;
  // The link captures Field and LinkId by reference, so both must stay at the same address while
  // the link exists. An owner that goes away before the list must first call Relink with a null
  // Value. OnChange does not run for the switch itself.
  LinkId = Field->AddChangeLink([&Field, &LinkId, OnChange = std::move(OnChange)](bool Destroying) {
    if (Destroying) {
      Field = nullptr;
      LinkId = 0;
    }
    OnChange();
  });
}

void TArborixImageList::Changed(bool Destroying) {
  // A listener may unregister itself while it is told.
  std::map<int32_t, TChangeLink> links = Links_;
  // The copy keeps a running listener alive when it removes itself. The lookup skips one that an
  // earlier listener has removed, and one added during the loop waits for the next change.
  for (auto& [id, link] : links)
    if (Links_.count(id)) link(Destroying);
  if (Destroying) Links_.clear();
}

// ---- The image cache.

TTreeImageCache::TTreeImageCache(TLumoraCanvas* Canvas) : Canvas_(Canvas) {}

TTreeImageCache::~TTreeImageCache() {
  Clear();
  // The links capture this, so they have to go before the cache does. Each list still in Links_ is
  // alive, because a dying one takes itself out through Unlink.
  for (auto& [list, id] : Links_) list->RemoveChangeLink(id);
}

// Frees the canvas images but keeps the change links, so the next Draw rebuilds entries without
// registering again.
void TTreeImageCache::Clear() {
  for (auto& [key, entry] : Entries_)
    if (entry.Image && Canvas_) Canvas_->FreeImage(entry.Image);
  Entries_.clear();
}

// Runs when a list is being destroyed. Keys contain the list's address, which a later list could
// reuse, so its entries must not survive. Forgetting the link makes Draw register afresh for such
// a list.
void TTreeImageCache::Unlink(TArborixImageList* List) {
  Clear();
  Links_.erase(List);
}

void TTreeImageCache::Draw(TLumoraDrawingCanvas& Canvas, TArborixImageList* ImageList, int32_t Width,
                           int32_t Index, int32_t X, int32_t Y, int32_t Effect) {
  if (!ImageList || !Canvas_ || Index < 0 || Index >= ImageList->Count()) return;
  // One link per list is enough, since any change of a list empties the whole cache.
  if (!Links_.count(ImageList)) {
    Links_[ImageList] = ImageList->AddChangeLink([this, ImageList](bool Destroying) {
      if (Destroying)
        Unlink(ImageList);
      else
        Clear();
    });
  }
  int32_t w, h;
  ImageList->SizeAt(Width, w, h);
  if (w <= 0 || h <= 0) return;
  char key[96];
  // Image 3 of a 16-pixel list, drawn 24 wide and disabled, gets a key ending in ":16:24:3:1:0".
  // Each scaled width has its own entry, though the image is created at native size and scaled by
  // DrawImage.
  std::snprintf(key, sizeof key, "%016llX:%d:%d:%d:%d:0",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ImageList)), ImageList->Width(),
                w, Index, Effect);
  const TBytes& raw = ImageList->RawImage(Index);
  auto it = Entries_.find(key);
  // The full pixel comparison catches edits made through ReplaceSilently, which leave the key
  // unchanged.
  if (it != Entries_.end() && it->second.Raw != raw) {
    if (it->second.Image) Canvas_->FreeImage(it->second.Image);
    Entries_.erase(it);
    it = Entries_.end();
  }
  if (it == Entries_.end()) {
    // The list renders the image with its effect: disabled images are greyed and faded, shadowed ones faded.
    const int32_t lw = ImageList->Width(), lh = ImageList->Height();
    TBytes pixels = raw;
    if (Effect == 1 || Effect == 3) {
      for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        uint8_t* p = &pixels[i];
        if (Effect == 1) {
          // The weights for B, G and R add up to 256, so white stays 255 after the shift. Pure red
          // gives 255 × 77 >> 8 = 76.
          const uint8_t gray = static_cast<uint8_t>((p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8);
          p[0] = p[1] = p[2] = gray;
        }
        // Halving the alpha along with the colours keeps the pixel premultiplied.
        for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(p[c] / 2);
      }
    }
    TLumoraImageHandle image = Canvas_->CreateImageFromRGBA(lw, lh, pixels.data(), lw * 4);
    // A failed creation is not cached, so the next Draw tries again.
    if (!image) return;
    // Raw keeps the pixels from before the effect, because the check above compares them with the
    // list's own.
    it = Entries_.emplace(key, TEntry{image, raw}).first;
  }
  Canvas.DrawImage(it->second.Image, static_cast<float>(X), static_cast<float>(Y), static_cast<float>(w),
                   static_cast<float>(h));
}

// ---- Bridges.

TLumoraWebColor ColorToWebColor(TColor Color, uint8_t Alpha) { return WebColorFromTColor(Color, Alpha); }

void FontToLumora(TLumoraDrawingCanvas& Canvas, const TArborixFont& Font) {
  std::string family = Font.Name;
  std::string lower;
  for (char c : family) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower == "default" || lower == "default gui font" || family.empty()) family = "sans-serif";
  const int32_t ppi = Font.PixelsPerInch > 0 ? Font.PixelsPerInch : 96;
  // Points become pixels: size 9 at 96 pixels per inch is 9 × 96 / 72 = 12. Height counts only
  // when Size is 0, its sign is dropped, and 12 is the last resort.
  float size = static_cast<float>(std::abs(Font.Size)) * static_cast<float>(ppi) / 72.0f;
  if (size == 0) size = static_cast<float>(std::abs(Font.Height));
  if (size == 0) size = 12.0f;
  Canvas.SetFont(family, size, ColorToWebColor(Font.Color, 255), false).Style = Font.Style;
}

void LumoraToFont(TArborixFont& Font, TLumoraDrawingCanvas& Canvas) {
  Font.Name = Canvas.Font().Family;
  // Size is set to 0 so that FontToLumora falls back to Height and gets the same pixel size back,
  // rounded to a whole number.
  Font.Height = -static_cast<int32_t>(std::nearbyint(Canvas.Font().Size));
  Font.Size = 0;
  Font.Style = Canvas.Font().Style;
  const TLumoraWebColor c = Canvas.Font().Color;
  // TColor holds red in the lowest byte, so (0, 120, 215) becomes 0xD77800. The alpha is lost.
  Font.Color = static_cast<TColor>(c.R | (c.G << 8) | (c.B << 16));
}

TLumoraTextStyle BuildTextStyle(TAlignment Alignment, bool RightToLeft, bool WordWrap) {
  TLumoraTextStyle s = DefaultTextStyle();
  s.WordWrap = WordWrap;
  s.HorzAlign = Alignment == taRightJustify ? 1 : Alignment == taCenter ? 2 : 0;
  s.VertAlign = 5;
  s.Ellipsis = true;
  s.RightToLeft = RightToLeft ? 1 : 0;
  return s;
}

void FillRectWithBrush(TLumoraDrawingCanvas& Canvas, const TRect& R) {
  Canvas.SetFillColor(Canvas.Brush().Color);
  Canvas.FillRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                  static_cast<float>(R.Height()));
}

void DrawFrameRect(TLumoraDrawingCanvas& Canvas, const TRect& R, const TLumoraWebColor& Colour, bool Dotted) {
  const TLumoraPen saved = Canvas.Pen();
  const TLumoraBrush savedBrush = Canvas.Brush();
  Canvas.SetStrokeColor(Colour, 1.0f, Dotted ? 2 : 0);
  // The half-pixel shift centres the one-unit line on the edge pixels. For Left 10 and Right 20 it
  // runs from 10.5 to 19.5 and so covers pixels 10 to 19, inside R.
  Canvas.Rectangle(static_cast<float>(R.Left) + 0.5f, static_cast<float>(R.Top) + 0.5f,
                   static_cast<float>(std::max(0, R.Width() - 1)),
                   static_cast<float>(std::max(0, R.Height() - 1)));
  Canvas.Pen() = saved;
  Canvas.Brush() = savedBrush;
}
