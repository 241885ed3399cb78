// How the tree control reaches the engine's canvas: image lists and their canvas-image cache, the tree's
// font record, and the colour, font and text-style bridges.
#pragma once

#include "base/bytes.h"
#include "render/graphics/canvas.h"
#include "render/graphics/drawing_canvas.h"
#include "treeview/types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A font as the control's window library describes it: a face name, a size in points (or, with Size 0, a
// height in pixels), style flags (dfsBold …) and a colour.
struct TArborixFont {
  std::string Name = "default";
  int32_t Size = 9;
  int32_t Height = 0;
  uint8_t Style = 0;
  TColor Color = clWindowText;
  int32_t PixelsPerInch = 96;
  friend bool operator==(const TArborixFont&, const TArborixFont&) = default;
};

// A list of same-sized images: premultiplied B, G, R, A pixels, rows top to bottom. Listeners registered with
// AddChangeLink hear about every change and about the list's end.
class TArborixImageList {
 public:
  TArborixImageList(int32_t Width, int32_t Height) : Width_(Width), Height_(Height) {}
  ~TArborixImageList();
  TArborixImageList(const TArborixImageList&) = delete;
  TArborixImageList& operator=(const TArborixImageList&) = delete;

  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  int32_t Count() const { return static_cast<int32_t>(Images_.size()); }
  // Adds an image of Width × Height premultiplied pixels (Stride bytes apart); returns its index.
  int32_t Add(const uint8_t* Pixels, int32_t Stride);
  // Replaces an image in place without notifying (as a list whose pixels are edited would).
  void ReplaceSilently(int32_t Index, const uint8_t* Pixels, int32_t Stride);
  void Replace(int32_t Index, const uint8_t* Pixels, int32_t Stride);
  void Clear();
  // The raw pixels of an image (empty outside 0..Count-1).
  const TBytes& RawImage(int32_t Index) const;
  // The size at a requested width (0 or the list's own width: the list's size), keeping the aspect.
  void SizeAt(int32_t RequestedWidth, int32_t& W, int32_t& H) const;

  using TChangeLink = std::function<void(bool Destroying)>;
  int32_t AddChangeLink(TChangeLink Link);
  void RemoveChangeLink(int32_t Id);
  // Points Field (with its change link LinkId) at Value: the old list's link is removed, and OnChange runs at
  // every change of the new list and at its end, after Field has forgotten a list that goes away.
  static void Relink(TArborixImageList*& Field, int32_t& LinkId, TArborixImageList* Value,
                     std::function<void()> OnChange);

 private:
  void Changed(bool Destroying);
  int32_t Width_;
  int32_t Height_;
  std::vector<TBytes> Images_;
  std::map<int32_t, TChangeLink> Links_;
  int32_t NextLink_ = 1;
};

// Converts image-list images into canvas images once and reuses them; the key holds the list, the native
// and the scaled width, the index and the effect, and an entry is rebuilt when the list's pixels changed.
class TTreeImageCache {
 public:
  explicit TTreeImageCache(TLumoraCanvas* Canvas);
  ~TTreeImageCache();
  TTreeImageCache(const TTreeImageCache&) = delete;
  TTreeImageCache& operator=(const TTreeImageCache&) = delete;

  TLumoraCanvas* Canvas() const { return Canvas_; }
  // Effect: 0 normal, 1 disabled, 3 shadowed (ghosted).
  void Draw(TLumoraDrawingCanvas& Canvas, TArborixImageList* ImageList, int32_t Width, int32_t Index,
            int32_t X, int32_t Y, int32_t Effect);
  void Clear();
  size_t EntryCount() const { return Entries_.size(); }

 private:
  struct TEntry {
    TLumoraImageHandle Image = nullptr;
    TBytes Raw;
  };
  void Unlink(TArborixImageList* List);
  TLumoraCanvas* Canvas_;
  std::map<std::string, TEntry> Entries_;
  std::map<TArborixImageList*, int32_t> Links_;
};

// A widget colour as an engine colour (system colours resolved).
TLumoraWebColor ColorToWebColor(TColor Color, uint8_t Alpha);
// The canvas font of a tree font ("default" families become the desktop's sans-serif face).
void FontToLumora(TLumoraDrawingCanvas& Canvas, const TArborixFont& Font);
void LumoraToFont(TArborixFont& Font, TLumoraDrawingCanvas& Canvas);
// Single line unless WordWrap, vertically centred, ellipsis on.
TLumoraTextStyle BuildTextStyle(TAlignment Alignment, bool RightToLeft, bool WordWrap);
void FillRectWithBrush(TLumoraDrawingCanvas& Canvas, const TRect& R);
void DrawFrameRect(TLumoraDrawingCanvas& Canvas, const TRect& R, const TLumoraWebColor& Colour, bool Dotted);
