// GIF decoding: blocks, colour tables, LZW, interlace, frame composition and disposal.
#include "render/graphics/gif_decode.h"

#include "render/graphics/animated_image.h"
#include "render/graphics/stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

struct TGifRgb {
  uint8_t R = 0, G = 0, B = 0;
};
using TGifPalette = std::array<TGifRgb, 256>;

struct TLumoraGifContext {
  TLumoraStream* Stream = nullptr;
  int32_t Width = 0, Height = 0;
  bool HasGlobalColorTable = false;
  TGifPalette GlobalColorTable{};
  int32_t LoopCount = 1;
  TLumoraAnimComposer Canvas;  // the canvas and the frames appended from it
  int32_t PendingDelay = 0;
  int32_t PendingDisposal = 0;
  int32_t PendingTransparent = -1;
  bool PendingControlValid = false;
  TBytes Data;  // the image data of the frame being decoded

  void ClearPending() {
    PendingControlValid = false;
    PendingDelay = 0;
    PendingDisposal = 0;
    PendingTransparent = -1;
  }
};

using TLumoraGifRowMap = std::vector<int32_t>;

bool ReadU16(TLumoraStream* S, uint16_t& V) {
  uint8_t b[2];
  if (!S->ReadExact(b, 2)) return false;
  V = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool ReadGifColorTable(TLumoraStream* S, TGifPalette& Table, int Count) {
  Table.fill(TGifRgb{});
  uint8_t rgb[768];
  if (!S->ReadExact(rgb, static_cast<size_t>(Count) * 3)) return false;
  for (int i = 0; i < Count; ++i)
    Table[static_cast<size_t>(i)] = TGifRgb{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
  return true;
}

void SkipGifSubBlocks(TLumoraStream* S) {
  uint8_t len;
  while (S->ReadByte(len) && len != 0) {
    if (!S->Skip(len)) return;
  }
}

void ReadGifSubBlocks(TLumoraStream* S, TBytes& Data) {
  Data.clear();
  uint8_t len;
  uint8_t block[255];
  while (S->ReadByte(len) && len != 0) {
    if (!S->ReadExact(block, len)) return;
    Data.insert(Data.end(), block, block + len);
  }
}

// Reads the size byte of a fixed-size block; any other size skips the block and the rest of the extension.
bool ExpectBlockSize(TLumoraStream* S, uint8_t Size) {
  uint8_t size;
  if (!S->ReadByte(size)) return false;
  if (size == Size) return true;
  if (S->Skip(size)) SkipGifSubBlocks(S);
  return false;
}

void ParseGifGraphicControl(TLumoraGifContext& C) {
  if (!ExpectBlockSize(C.Stream, 4)) return;
  uint8_t b[4];
  if (!C.Stream->ReadExact(b, 4)) return;
  uint8_t terminator;
  if (!C.Stream->ReadByte(terminator)) return;
  C.PendingControlValid = true;
  C.PendingDisposal = (b[0] >> 2) & 7;
  C.PendingDelay = (b[1] + b[2] * 256) * 10;
  C.PendingTransparent = (b[0] & 1) ? b[3] : -1;
}

void ParseGifApplication(TLumoraGifContext& C) {
  if (!ExpectBlockSize(C.Stream, 11)) return;
  char id[11];
  if (!C.Stream->ReadExact(id, 11)) return;
  if (std::memcmp(id, "NETSCAPE2.0", 11) != 0) {
    SkipGifSubBlocks(C.Stream);
    return;
  }
  uint8_t len;
  while (C.Stream->ReadByte(len) && len != 0) {
    if (len == 3) {
      uint8_t b[3];
      if (!C.Stream->ReadExact(b, 3)) return;
      if (b[0] == 1) C.LoopCount = b[1] | (b[2] << 8);
    } else if (!C.Stream->Skip(len)) {
      return;
    }
  }
}

void ParseGifExtension(TLumoraGifContext& C) {
  uint8_t label;
  if (!C.Stream->ReadByte(label)) return;
  if (label == 0xF9)
    ParseGifGraphicControl(C);
  else if (label == 0xFF)
    ParseGifApplication(C);
  else
    SkipGifSubBlocks(C.Stream);
}

struct TGifLzwEntry {
  int32_t Prefix;
  uint8_t Last;
  uint8_t First;
  int32_t Length;
};

// Variable-length LZW, codes least significant bit first. The indexes go to Out.Put(indexes, count) in
// stored order, never more than PixelCount in all; Written is how many went.
template <typename TOut>
bool GifLzwDecode(const TBytes& Data, int MinCodeSize, TOut& Out, size_t PixelCount, size_t& Written) {
  if (MinCodeSize < 2 || MinCodeSize > 8) return false;
  std::array<TGifLzwEntry, 4096> table;
  uint8_t string[4096];
  const int clear = 1 << MinCodeSize, end = clear + 1;
  for (int i = 0; i < clear; ++i)
    table[static_cast<size_t>(i)] = TGifLzwEntry{-1, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
  int width = MinCodeSize + 1, next = clear + 2, previous = -1;
  size_t& written = Written;
  written = 0;
  uint32_t bits = 0;
  int bitCount = 0;
  size_t pos = 0;
  for (;;) {
    while (bitCount < width) {
      if (pos >= Data.size()) return false;  // out of data before the end code
      bits |= static_cast<uint32_t>(Data[pos++]) << bitCount;
      bitCount += 8;
    }
    const int code = static_cast<int>(bits & ((1u << width) - 1));
    bits >>= width;
    bitCount -= width;
    if (code == clear) {
      width = MinCodeSize + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) return written > 0;
    if (code > next || (code == next && previous == -1)) return false;
    // Unroll the string of the code (or of previous plus its first byte) back to front.
    int length;
    uint8_t first;
    if (code == next) {
      const TGifLzwEntry& p = table[static_cast<size_t>(previous)];
      length = p.Length + 1;
      string[length - 1] = p.First;
      int c = previous;
      for (int i = length - 2; i >= 0; --i) {
        string[i] = table[static_cast<size_t>(c)].Last;
        c = table[static_cast<size_t>(c)].Prefix;
      }
      first = p.First;
    } else {
      length = table[static_cast<size_t>(code)].Length;
      int c = code;
      for (int i = length - 1; i >= 0; --i) {
        string[i] = table[static_cast<size_t>(c)].Last;
        c = table[static_cast<size_t>(c)].Prefix;
      }
      first = table[static_cast<size_t>(code)].First;
    }
    const size_t room = PixelCount - written;
    const size_t n = std::min(static_cast<size_t>(length), room);
    Out.Put(string, n);
    written += n;
    if (written >= PixelCount) return true;
    if (previous != -1 && next < 4096) {
      const TGifLzwEntry& p = table[static_cast<size_t>(previous)];
      table[static_cast<size_t>(next)] = TGifLzwEntry{previous, first, p.First, p.Length + 1};
      if (next == (1 << width) - 1 && width < 12) ++width;
      ++next;
    }
    previous = code;
  }
}

TLumoraGifRowMap GifInterlaceRows(int32_t Height) {
  TLumoraGifRowMap map;
  map.reserve(static_cast<size_t>(Height));
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int32_t y = kStart[pass]; y < Height; y += kStep[pass]) map.push_back(y);
  return map;
}

// Draws decoded indexes onto the canvas as they come, in stored order: stored row j is image row
// Rows[j] (interlaced) or j, each pixel at (Left + column, Top + image row). The transparent index leaves
// the canvas pixel as it is; pixels outside the logical screen are dropped.
class TGifFrameWriter {
 public:
  TGifFrameWriter(TLumoraGifContext& C, uint8_t* Canvas, const TGifPalette& Palette, int32_t Left,
                  int32_t Top, int32_t W, int32_t H, bool Interlaced, int32_t Transparent)
      : Canvas_(Canvas),
        CanvasWidth_(C.Width),
        CanvasHeight_(C.Height),
        Left_(Left),
        Top_(Top),
        W_(W),
        Transparent_(Transparent) {
    for (size_t i = 0; i < 256; ++i) Colors_[i] = {Palette[i].B, Palette[i].G, Palette[i].R, 255};
    // The columns that land on the screen.
    Visible_ = static_cast<size_t>(std::clamp<int64_t>(static_cast<int64_t>(CanvasWidth_) - Left_, 0, W_));
    if (Interlaced) Rows_ = GifInterlaceRows(H);
    StartRow();
  }

  void Put(const uint8_t* Indexes, size_t N) {
    while (N > 0) {
      const size_t n = std::min(N, static_cast<size_t>(W_) - Column_);
      if (Dest_ && Column_ < Visible_) {
        const size_t end = std::min(Column_ + n, Visible_);
        uint8_t* d = Dest_ + Column_ * 4;
        for (size_t k = Column_; k < end; ++k, ++Indexes, d += 4)
          if (*Indexes != Transparent_) std::memcpy(d, Colors_[*Indexes].data(), 4);
        Indexes += Column_ + n - end;
      } else {
        Indexes += n;
      }
      N -= n;
      Column_ += n;
      if (Column_ == static_cast<size_t>(W_)) {
        ++Row_;
        StartRow();
      }
    }
  }

 private:
  void StartRow() {
    Column_ = 0;
    Dest_ = nullptr;
    if (!Rows_.empty() && static_cast<size_t>(Row_) >= Rows_.size()) return;
    const int64_t y = static_cast<int64_t>(Top_) + (Rows_.empty() ? Row_ : Rows_[static_cast<size_t>(Row_)]);
    if (y < CanvasHeight_ && Visible_ > 0)
      Dest_ = Canvas_ +
              (static_cast<size_t>(y) * static_cast<size_t>(CanvasWidth_) + static_cast<size_t>(Left_)) * 4;
  }

  uint8_t* Canvas_;
  int32_t CanvasWidth_, CanvasHeight_, Left_, Top_, W_;
  int32_t Transparent_;
  std::array<std::array<uint8_t, 4>, 256> Colors_;  // B, G, R, 255 for each palette entry
  TLumoraGifRowMap Rows_;
  size_t Visible_ = 0;
  int32_t Row_ = 0;
  size_t Column_ = 0;
  uint8_t* Dest_ = nullptr;  // the canvas at (Left, image row of Row_); nullptr for a row off the screen
};

bool DecodeGifImage(TLumoraGifContext& C) {
  TLumoraStream* s = C.Stream;
  uint16_t left, top, w, h;
  uint8_t packed;
  if (!ReadU16(s, left) || !ReadU16(s, top) || !ReadU16(s, w) || !ReadU16(s, h) || !s->ReadByte(packed))
    return false;
  const bool hasLocal = packed & 0x80, interlaced = packed & 0x40;
  const int localCount = 1 << ((packed & 7) + 1);
  if (w == 0 || h == 0) {
    if (hasLocal) s->Skip(localCount * 3);
    uint8_t minCode;
    if (!s->ReadByte(minCode)) return false;
    SkipGifSubBlocks(s);
    C.ClearPending();
    return true;
  }
  const size_t pixels = static_cast<size_t>(w) * h;  // at most 65535 × 65535
  if (pixels > static_cast<size_t>(kLumoraMaxPixels)) return false;
  TGifPalette palette;
  if (hasLocal) {
    if (!ReadGifColorTable(s, palette, localCount)) return false;
  } else if (C.HasGlobalColorTable) {
    palette = C.GlobalColorTable;
  } else {
    return false;
  }
  uint8_t minCode;
  if (!s->ReadByte(minCode)) return false;
  ReadGifSubBlocks(s, C.Data);
  // A full frame list would refuse the frame: nothing is drawn for it.
  if (!C.Canvas.HasRoom()) return false;
  const int32_t disposal = C.PendingControlValid ? C.PendingDisposal : 0;
  const int32_t transparent = C.PendingControlValid ? C.PendingTransparent : -1;
  uint8_t* canvas = C.Canvas.Canvas();
  if (disposal == 3) C.Canvas.SaveRect(left, top, w, h);
  // The indexes are drawn as they are decoded; those the data does not reach (an early end code) are 0.
  TGifFrameWriter writer(C, canvas, palette, left, top, w, h, interlaced, transparent);
  size_t written = 0;
  const bool decoded = GifLzwDecode(C.Data, minCode, writer, pixels, written);
  if (C.Data.capacity() > 65536) TBytes().swap(C.Data);  // a large frame's data is not kept for the next
  if (!decoded) return false;
  static const uint8_t kZeros[256] = {};
  for (size_t rest = pixels - written; rest > 0;) {
    const size_t n = std::min(rest, sizeof kZeros);
    writer.Put(kZeros, n);
    rest -= n;
  }
  if (!C.Canvas.Append(C.PendingDelay)) return false;
  if (disposal == 2)
    C.Canvas.ClearRect(left, top, w, h);
  else if (disposal == 3)
    C.Canvas.RestoreRect();
  C.ClearPending();
  return true;
}

}  // namespace

bool IsGifStream(TLumoraStream* Stream) {
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  char sig[6];
  const bool ok = Stream->ReadExact(sig, 6) && std::memcmp(sig, "GIF8", 4) == 0 &&
                  (sig[4] == '7' || sig[4] == '9') && sig[5] == 'a';
  Stream->Seek(pos);
  return ok;
}

bool DecodeGifFrames(TLumoraStream* Stream, TLumoraRawAnimation& Animation) {
  Animation.Reset();
  if (!Stream) return false;
  try {
    const int64_t start = Stream->Position();
    char sig[6];
    if (!Stream->ReadExact(sig, 6)) return false;
    if (std::memcmp(sig, "GIF8", 4) != 0 || (sig[4] != '7' && sig[4] != '9') || sig[5] != 'a') {
      Stream->Seek(start);
      return false;
    }
    TLumoraGifContext c;
    c.Stream = Stream;
    uint16_t w, h;
    uint8_t rest[3];
    if (!ReadU16(Stream, w) || !ReadU16(Stream, h) || !Stream->ReadExact(rest, 3)) return false;
    c.Width = w;
    c.Height = h;
    if (rest[0] & 0x80) {
      if (!ReadGifColorTable(Stream, c.GlobalColorTable, 1 << ((rest[0] & 7) + 1))) return false;
      c.HasGlobalColorTable = true;
    }
    if (!c.Canvas.Alloc(c.Width, c.Height)) return false;
    uint8_t block;
    while (Stream->ReadByte(block)) {
      if (block == 0) continue;
      if (block == 0x21) {
        ParseGifExtension(c);
      } else if (block == 0x2C) {
        if (!DecodeGifImage(c)) break;
      } else {
        break;
      }
    }
    if (c.Canvas.Frames().empty()) return false;
    Animation.Width = c.Width;
    Animation.Height = c.Height;
    Animation.LoopCount = c.LoopCount;
    Animation.Frames = std::move(c.Canvas.Frames());
    return true;
  } catch (const std::exception&) {
    // Out of memory while growing a buffer: a failure like any other.
    Animation.Reset();
    return false;
  }
}
