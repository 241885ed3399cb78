// PNG and APNG decoding: chunks, frame control, filters, sample conversion and frame composition.
//
// Image data is decoded a row at a time: the zlib stream is inflated into one row, the row is unfiltered
// against the one above it and converted into blue, green, red, alpha pixels where they are wanted (the
// output of a still image, the canvas of an animation, or a row that is then blended onto the canvas). No
// pass ever holds the whole inflated image.
#include "render/graphics/apng_decode.h"

#include "base/large_buffers.h"
#include "render/graphics/animated_image.h"
#include "render/graphics/internal/inflater.h"
#include "render/graphics/stream.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

const uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Inflated image data above this size is refused (the size is a signed 32-bit number).
constexpr uint64_t kMaxPngInflatedBytes = 0x7FFFFFFF;

struct TLumoraApngContext {
  int32_t Width = 0, Height = 0;
  uint8_t BitDepth = 0, ColorType = 0, Interlace = 0;
  bool HasPalette = false;
  std::array<std::array<uint8_t, 4>, 256> Palette{};  // red, green, blue, alpha
  int32_t PaletteCount = 0;
  bool HasGreyKey = false;
  uint16_t GreyKey = 0;
  bool HasColorKey = false;
  uint16_t KeyRed = 0, KeyGreen = 0, KeyBlue = 0;
  uint32_t PlayCount = 0;
  bool DefaultImageInAnimation = false;
  bool Stop = false;
  TLumoraAnimComposer Canvas;
};

struct TLumoraApngFrame {
  int32_t Width = 0, Height = 0, XOffset = 0, YOffset = 0;
  int32_t Delay = 0;
  uint8_t DisposeOp = 0, BlendOp = 0;
};

uint32_t Be32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) << 24 | static_cast<uint32_t>(P[1]) << 16 |
         static_cast<uint32_t>(P[2]) << 8 | P[3];
}
uint16_t Be16(const uint8_t* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }

bool ParsePngHeader(TLumoraApngContext& C, const uint8_t* D, size_t N) {
  if (N < 13) return false;
  C.Width = static_cast<int32_t>(Be32(&D[0]));
  C.Height = static_cast<int32_t>(Be32(&D[4]));
  C.BitDepth = D[8];
  C.ColorType = D[9];
  C.Interlace = D[12];
  if (C.Width <= 0 || C.Height <= 0 || C.Interlace != 0) return false;
  switch (C.ColorType) {
    case 0:
      return C.BitDepth == 1 || C.BitDepth == 2 || C.BitDepth == 4 || C.BitDepth == 8 || C.BitDepth == 16;
    case 2:
    case 4:
    case 6:
      return C.BitDepth == 8 || C.BitDepth == 16;
    case 3:
      return C.BitDepth == 1 || C.BitDepth == 2 || C.BitDepth == 4 || C.BitDepth == 8;
    default:
      return false;
  }
}

void ParsePngPalette(TLumoraApngContext& C, const uint8_t* D, size_t N) {
  const size_t count = std::min<size_t>(N / 3, 256);
  for (size_t i = 0; i < count; ++i) C.Palette[i] = {D[i * 3], D[i * 3 + 1], D[i * 3 + 2], 255};
  C.PaletteCount = static_cast<int32_t>(count);
  C.HasPalette = true;
}

void ParsePngTransparency(TLumoraApngContext& C, const uint8_t* D, size_t N) {
  if (C.ColorType == 0) {
    if (N >= 2) C.HasGreyKey = true, C.GreyKey = Be16(&D[0]);
  } else if (C.ColorType == 2) {
    if (N >= 6) {
      C.HasColorKey = true;
      C.KeyRed = Be16(&D[0]);
      C.KeyGreen = Be16(&D[2]);
      C.KeyBlue = Be16(&D[4]);
    }
  } else if (C.ColorType == 3) {
    const size_t n = std::min<size_t>(static_cast<size_t>(C.PaletteCount), N);
    for (size_t i = 0; i < n; ++i) C.Palette[i][3] = D[i];
  }
}

bool ParseApngFrameControl(const TBytes& D, TLumoraApngFrame& F) {
  if (D.size() < 26) return false;
  F.Width = static_cast<int32_t>(Be32(&D[4]));
  F.Height = static_cast<int32_t>(Be32(&D[8]));
  F.XOffset = static_cast<int32_t>(Be32(&D[12]));
  F.YOffset = static_cast<int32_t>(Be32(&D[16]));
  const uint32_t num = Be16(&D[20]);
  uint32_t den = Be16(&D[22]);
  if (den == 0) den = 100;
  F.Delay = static_cast<int32_t>(num * 1000 / den);
  F.DisposeOp = D[24];
  F.BlendOp = D[25];
  return F.Width > 0 && F.Height > 0;
}

// ---- Filters ----

inline uint8_t PngPaeth(int A, int B, int C) {
  // With p = A + B - C: |p - A| = |B - C|, |p - B| = |A - C|, |p - C| = |A + B - 2C|.
  const int pa = std::abs(B - C), pb = std::abs(A - C), pc = std::abs(A + B - 2 * C);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(A);
  return static_cast<uint8_t>(pb <= pc ? B : C);
}

// Undoes filter Type on the N bytes of one row at Cur; Up is the row above (zeros above the first row).
// Unit is the filter unit in bytes, a constant here so that each loop is compiled for it.
template <size_t Unit>
bool UnfilterPngRowFor(uint8_t Type, uint8_t* Cur, const uint8_t* Up, size_t N) {
  const size_t head = std::min(Unit, N);  // the bytes without a left neighbour
  switch (Type) {
    case 0:
      return true;
    case 1:
      for (size_t i = Unit; i < N; ++i) Cur[i] = static_cast<uint8_t>(Cur[i] + Cur[i - Unit]);
      return true;
    case 2:
      for (size_t i = 0; i < N; ++i) Cur[i] = static_cast<uint8_t>(Cur[i] + Up[i]);
      return true;
    case 3:
      for (size_t i = 0; i < head; ++i) Cur[i] = static_cast<uint8_t>(Cur[i] + (Up[i] >> 1));
      for (size_t i = Unit; i < N; ++i)
        Cur[i] = static_cast<uint8_t>(Cur[i] + ((Cur[i - Unit] + Up[i]) >> 1));
      return true;
    case 4:
      // Without a left neighbour the predictor is the byte above.
      for (size_t i = 0; i < head; ++i) Cur[i] = static_cast<uint8_t>(Cur[i] + Up[i]);
      for (size_t i = Unit; i < N; ++i)
        Cur[i] = static_cast<uint8_t>(Cur[i] + PngPaeth(Cur[i - Unit], Up[i], Up[i - Unit]));
      return true;
    default:
      return false;  // an unknown filter type fails the image
  }
}

bool UnfilterPngRow(uint8_t Type, uint8_t* Cur, const uint8_t* Up, size_t N, size_t Unit) {
  switch (Unit) {
    case 1:
      return UnfilterPngRowFor<1>(Type, Cur, Up, N);
    case 2:
      return UnfilterPngRowFor<2>(Type, Cur, Up, N);
    case 3:
      return UnfilterPngRowFor<3>(Type, Cur, Up, N);
    case 4:
      return UnfilterPngRowFor<4>(Type, Cur, Up, N);
    case 6:
      return UnfilterPngRowFor<6>(Type, Cur, Up, N);
    default:
      return UnfilterPngRowFor<8>(Type, Cur, Up, N);
  }
}

// ---- Samples to pixels ----

// The image format as one row converter sees it: keys and a palette lookup of ready B, G, R, A pixels.
struct TPngFormat {
  int Depth = 8;
  bool HasGreyKey = false, HasColorKey = false;
  uint16_t GreyKey = 0, KeyRed = 0, KeyGreen = 0, KeyBlue = 0;
  std::array<std::array<uint8_t, 4>, 256> Lookup{};  // palette index (or grey sample) → B, G, R, A
};

using TPngRowConverter = void (*)(const TPngFormat& F, const uint8_t* Row, size_t Width, uint8_t* Out);

// Grey and palette samples below 8 bits, most significant first; Lookup holds the finished pixels (the
// grey levels scaled to 0 .. 255 and keyed, or the palette entries).
void PngLowDepthToBgra(const TPngFormat& F, const uint8_t* Row, size_t Width, uint8_t* Out) {
  const int depth = F.Depth, perByte = 8 / depth;
  const unsigned mask = (1u << depth) - 1;
  for (size_t x = 0; x < Width; x += static_cast<size_t>(perByte)) {
    const unsigned byte = Row[x / static_cast<size_t>(perByte)];
    const size_t n = std::min(static_cast<size_t>(perByte), Width - x);
    for (size_t k = 0; k < n; ++k, Out += 4)
      std::memcpy(Out, F.Lookup[(byte >> (8 - depth * static_cast<int>(k + 1))) & mask].data(), 4);
  }
}

// Palette indexes and grey levels of 8 bits, through the lookup.
void PngIndex8ToBgra(const TPngFormat& F, const uint8_t* Row, size_t Width, uint8_t* Out) {
  for (size_t x = 0; x < Width; ++x, Out += 4) std::memcpy(Out, F.Lookup[Row[x]].data(), 4);
}

void PngGrey16ToBgra(const TPngFormat& F, const uint8_t* Row, size_t Width, uint8_t* Out) {
  for (size_t x = 0; x < Width; ++x, Row += 2, Out += 4) {
    Out[0] = Out[1] = Out[2] = Row[0];
    Out[3] = F.HasGreyKey && Be16(Row) == F.GreyKey ? 0 : 255;
  }
}

void PngRgb8ToBgra(const TPngFormat& F, const uint8_t* Row, size_t Width, uint8_t* Out) {
  if (!F.HasColorKey) {
    for (size_t x = 0; x < Width; ++x, Row += 3, Out += 4) {
      Out[0] = Row[2];
      Out[1] = Row[1];
      Out[2] = Row[0];
      Out[3] = 255;
    }
    return;
  }
  for (size_t x = 0; x < Width; ++x, Row += 3, Out += 4) {
    Out[0] = Row[2];
    Out[1] = Row[1];
    Out[2] = Row[0];
    Out[3] = Row[0] == F.KeyRed && Row[1] == F.KeyGreen && Row[2] == F.KeyBlue ? 0 : 255;
  }
}

void PngRgb16ToBgra(const TPngFormat& F, const uint8_t* Row, size_t Width, uint8_t* Out) {
  for (size_t x = 0; x < Width; ++x, Row += 6, Out += 4) {
    Out[0] = Row[4];
    Out[1] = Row[2];
    Out[2] = Row[0];
    Out[3] =
        F.HasColorKey && Be16(Row) == F.KeyRed && Be16(Row + 2) == F.KeyGreen && Be16(Row + 4) == F.KeyBlue
            ? 0
            : 255;
  }
}

// Grey and alpha, or red, green, blue and alpha; Step is the bytes of one sample (1 or 2: the high byte is
// taken).
template <size_t Step>
void PngGreyAlphaToBgra(const TPngFormat&, const uint8_t* Row, size_t Width, uint8_t* Out) {
  for (size_t x = 0; x < Width; ++x, Row += 2 * Step, Out += 4) {
    Out[0] = Out[1] = Out[2] = Row[0];
    Out[3] = Row[Step];
  }
}

template <size_t Step>
void PngRgbaToBgra(const TPngFormat&, const uint8_t* Row, size_t Width, uint8_t* Out) {
  for (size_t x = 0; x < Width; ++x, Row += 4 * Step, Out += 4) {
    Out[0] = Row[2 * Step];
    Out[1] = Row[Step];
    Out[2] = Row[0];
    Out[3] = Row[3 * Step];
  }
}

int PngChannels(uint8_t ColorType) {
  switch (ColorType) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

// Inflates, unfilters and converts the rows of one image, one row per Next. States: Init (false: the
// format cannot be decoded) → Next for each row, top to bottom; a false Next ends the image (corrupt or
// short data, an unknown filter type).
class TPngRowReader {
 public:
  bool Init(const TLumoraApngContext& C, int32_t Width, int32_t Height) {
    if (Width <= 0 || Height <= 0) return false;
    const int channels = PngChannels(C.ColorType);
    if (channels == 0 || (C.ColorType == 3 && !C.HasPalette)) return false;
    Unit_ = static_cast<size_t>(std::max(1, (C.BitDepth * channels + 7) / 8));
    const uint64_t rowLength =
        (static_cast<uint64_t>(Width) * static_cast<uint64_t>(channels) * C.BitDepth + 7) / 8;
    if ((rowLength + 1) * static_cast<uint64_t>(Height) > kMaxPngInflatedBytes) return false;
    Width_ = static_cast<size_t>(Width);
    RowLength_ = static_cast<size_t>(rowLength);
    Convert_ = ChooseConverter(C);
    // The row being read and the one above it, each after its filter byte; the row above the first is 0.
    Rows_.assign(2 * (RowLength_ + 1), 0);
    Cur_ = Rows_.data();
    Up_ = Rows_.data() + RowLength_ + 1;
    return true;
  }

  // The next row as Width pixels of blue, green, red, alpha at Out.
  bool Next(TLumoraInflater& In, uint8_t* Out) {
    if (!In.Read(Cur_, RowLength_ + 1) || !UnfilterPngRow(Cur_[0], Cur_ + 1, Up_ + 1, RowLength_, Unit_))
      return false;
    Convert_(Format_, Cur_ + 1, Width_, Out);
    std::swap(Cur_, Up_);
    return true;
  }

 private:
  TPngRowConverter ChooseConverter(const TLumoraApngContext& C) {
    TPngFormat& f = Format_;
    f.Depth = C.BitDepth;
    f.HasGreyKey = C.HasGreyKey;
    f.GreyKey = C.GreyKey;
    f.HasColorKey = C.HasColorKey;
    f.KeyRed = C.KeyRed, f.KeyGreen = C.KeyGreen, f.KeyBlue = C.KeyBlue;
    const bool wide = C.BitDepth == 16;
    switch (C.ColorType) {
      case 0: {
        if (wide) return PngGrey16ToBgra;
        const unsigned levels = (1u << C.BitDepth) - 1;
        for (unsigned s = 0; s <= levels; ++s) {
          const uint8_t g = static_cast<uint8_t>(s * 255 / levels);
          f.Lookup[s] = {g, g, g, static_cast<uint8_t>(C.HasGreyKey && s == C.GreyKey ? 0 : 255)};
        }
        return C.BitDepth == 8 ? PngIndex8ToBgra : PngLowDepthToBgra;
      }
      case 3:
        // An index at or above the palette count is transparent black.
        for (int i = 0; i < C.PaletteCount; ++i) {
          const auto& e = C.Palette[static_cast<size_t>(i)];
          f.Lookup[static_cast<size_t>(i)] = {e[2], e[1], e[0], e[3]};
        }
        return C.BitDepth == 8 ? PngIndex8ToBgra : PngLowDepthToBgra;
      case 2:
        return wide ? PngRgb16ToBgra : PngRgb8ToBgra;
      case 4:
        return wide ? PngGreyAlphaToBgra<2> : PngGreyAlphaToBgra<1>;
      default:
        return wide ? PngRgbaToBgra<2> : PngRgbaToBgra<1>;
    }
  }

  TPngFormat Format_;
  TPngRowConverter Convert_ = nullptr;
  size_t Width_ = 0, RowLength_ = 0, Unit_ = 1;
  TBytes Rows_;
  uint8_t* Cur_ = nullptr;
  uint8_t* Up_ = nullptr;
};

// ---- Animation ----

// Decodes the frame's image data onto the canvas at its offsets, row by row: copied (blend op source) or
// blended (blend op over). Data that cannot be decoded fails the frame.
bool DrawApngFrame(TLumoraApngContext& C, const TBytes& Data, const TLumoraApngFrame& F, uint8_t* Canvas) {
  TPngRowReader reader;
  if (!reader.Init(C, F.Width, F.Height)) return false;
  TLumoraInflater in(Data.data(), Data.size());
  const size_t canvasRow = static_cast<size_t>(C.Width) * 4;
  const bool blend = F.BlendOp == 1;
  TBytes row(blend || !Canvas ? static_cast<size_t>(F.Width) * 4 : 0);
  for (int32_t y = 0; y < F.Height; ++y) {
    uint8_t* dest =
        Canvas ? Canvas + static_cast<size_t>(F.YOffset + y) * canvasRow + static_cast<size_t>(F.XOffset) * 4
               : nullptr;
    if (!reader.Next(in, blend || !dest ? row.data() : dest)) return false;
    if (blend && dest) CompositeAnimRow(dest, row.data(), static_cast<size_t>(F.Width), true);
  }
  return true;
}

bool RenderApngFrame(TLumoraApngContext& C, const TBytes& Data, const TLumoraApngFrame& F, bool First) {
  if (F.XOffset < 0 || F.YOffset < 0) return false;
  if (F.Width > C.Width || C.Width - F.XOffset < F.Width) return false;
  if (F.Height > C.Height || C.Height - F.YOffset < F.Height) return false;
  if (Data.empty()) return false;
  if (!C.Canvas.HasRoom()) {
    // The frame list refuses the frame, but damaged data still fails the whole decoding: the frame is
    // decoded without drawing it.
    if (!DrawApngFrame(C, Data, F, nullptr)) return false;
    C.Stop = true;
    return true;
  }
  uint8_t dispose = F.DisposeOp;
  if (First && dispose == 2) dispose = 1;
  uint8_t* canvas = C.Canvas.Canvas();
  if (dispose == 2) C.Canvas.SaveRect(F.XOffset, F.YOffset, F.Width, F.Height);
  if (!DrawApngFrame(C, Data, F, canvas)) return false;
  if (!C.Canvas.Append(F.Delay)) {
    C.Stop = true;
    return true;
  }
  if (dispose == 1)
    C.Canvas.ClearRect(F.XOffset, F.YOffset, F.Width, F.Height);
  else if (dispose == 2)
    C.Canvas.RestoreRect();
  return true;
}

// Appends Length bytes of the stream to Buffer; false when they cannot all be read.
bool AppendStreamBytes(TLumoraStream* Stream, size_t Length, TBytes& Buffer) {
  const size_t old = Buffer.size();
  Buffer.resize(old + Length);
  if (Stream->ReadExact(Buffer.data() + old, Length)) return true;
  Buffer.resize(old);
  return false;
}

bool DecodeApng(TLumoraStream* Stream, TLumoraRawAnimation& Animation) {
  const int64_t start = Stream->Position();
  uint8_t sig[8];
  if (!Stream->ReadExact(sig, 8) || std::memcmp(sig, kPngSignature, 8) != 0) {
    Stream->Seek(start);
    return false;
  }
  TLumoraApngContext c;
  bool first = true, pending = false, idatSeen = false, actlSeen = false, headerSeen = false;
  uint32_t framesExpected = 0;
  TLumoraApngFrame frame;
  TBytes buffer;  // the pending frame's compressed data
  TBytes chunk;
  for (;;) {
    uint8_t head[8];
    if (!Stream->ReadExact(head, 8)) break;
    const uint32_t length = Be32(head);
    const uint64_t left = static_cast<uint64_t>(Stream->Size() - Stream->Position());
    if (length > left) break;
    const char* type = reinterpret_cast<const char*>(head + 4);
    // Image data goes straight into the frame's buffer, or is passed over.
    if (std::memcmp(type, "IDAT", 4) == 0) {
      idatSeen = true;
      const bool wanted = pending && c.DefaultImageInAnimation && length > 0;
      if (wanted ? !AppendStreamBytes(Stream, length, buffer) : !Stream->Skip(length)) break;
      if (!Stream->Skip(4)) break;  // the CRC, never verified
      continue;
    }
    if (std::memcmp(type, "fdAT", 4) == 0) {
      uint8_t sequence[4];
      const bool wanted = pending && length > 4;
      if (wanted ? !Stream->ReadExact(sequence, 4) || !AppendStreamBytes(Stream, length - 4, buffer)
                 : !Stream->Skip(length))
        break;
      if (!Stream->Skip(4)) break;
      continue;
    }
    chunk.resize(length);
    if (length > 0 && !Stream->ReadExact(chunk.data(), length)) break;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      // A second header would resize the canvas under the frames already decoded: the file is refused.
      if (headerSeen) return false;
      headerSeen = true;
      if (!ParsePngHeader(c, chunk.data(), chunk.size())) return false;
      if (!c.Canvas.Alloc(c.Width, c.Height)) return false;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      ParsePngPalette(c, chunk.data(), chunk.size());
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      ParsePngTransparency(c, chunk.data(), chunk.size());
    } else if (std::memcmp(type, "acTL", 4) == 0) {
      if (chunk.size() < 8) return false;
      framesExpected = Be32(&chunk[0]);
      c.PlayCount = Be32(&chunk[4]);
      actlSeen = true;
    } else if (std::memcmp(type, "fcTL", 4) == 0) {
      if (!headerSeen) return false;  // a frame before the header has no canvas to go on
      if (pending) {
        if (!RenderApngFrame(c, buffer, frame, first)) return false;
        if (c.Stop) break;
        first = false;
        pending = false;
        TBytes().swap(buffer);  // a large frame's data is not kept while the later frames are decoded
      }
      if (!ParseApngFrameControl(chunk, frame)) return false;
      pending = true;
      if (!idatSeen) c.DefaultImageInAnimation = true;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      if (pending) {
        if (!RenderApngFrame(c, buffer, frame, first)) return false;
        pending = false;
      }
      break;
    }
    if (!Stream->Skip(4)) break;  // the CRC, never verified
  }
  TLumoraRawAnimFrameArray& frames = c.Canvas.Frames();
  if (!actlSeen || frames.empty()) return false;
  if (framesExpected > 0 && frames.size() > framesExpected) frames.resize(framesExpected);
  Animation.Width = c.Width;
  Animation.Height = c.Height;
  Animation.LoopCount = static_cast<int32_t>(c.PlayCount);
  Animation.Frames = std::move(frames);
  return true;
}

}  // namespace

bool IsAnimatedPngStream(TLumoraStream* Stream) {
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  bool result = false;
  uint8_t sig[8];
  if (Stream->ReadExact(sig, 8) && std::memcmp(sig, kPngSignature, 8) == 0) {
    for (int i = 0; i < 32; ++i) {
      uint8_t head[8];
      if (!Stream->ReadExact(head, 8)) break;
      const char* type = reinterpret_cast<const char*>(head + 4);
      if (std::memcmp(type, "acTL", 4) == 0) {
        result = true;
        break;
      }
      if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
      if (!Stream->Skip(static_cast<int64_t>(Be32(head)) + 4)) break;
    }
  }
  Stream->Seek(pos);
  return result;
}

bool DecodeApngFrames(TLumoraStream* Stream, TLumoraRawAnimation& Animation) {
  Animation.Reset();
  if (!Stream) return false;
  try {
    return DecodeApng(Stream, Animation);
  } catch (const std::exception&) {
    Animation.Reset();
    return false;
  }
}

TPngStillResult DecodePngStill(TLumoraStream* Stream, TLumoraPixelBlock& Pixels, int32_t& Width,
                               int32_t& Height) {
  Pixels.reset();
  Width = Height = 0;
  uint8_t sig[8];
  if (!Stream || !Stream->ReadExact(sig, 8) || std::memcmp(sig, kPngSignature, 8) != 0) return psNotTaken;
  try {
    // The chunks before the image data.
    TLumoraApngContext c;
    bool header = false;
    TBytes chunk;
    uint8_t head[8];
    uint64_t length = 0;
    for (;;) {
      if (!Stream->ReadExact(head, 8)) return psFailed;
      length = Be32(head);
      if (length > static_cast<uint64_t>(Stream->Size() - Stream->Position())) return psFailed;
      const uint8_t* type = head + 4;
      if (std::memcmp(type, "IDAT", 4) == 0) break;
      if (std::memcmp(type, "IEND", 4) == 0) return psFailed;  // no image data
      const bool wanted = std::memcmp(type, "IHDR", 4) == 0 || std::memcmp(type, "PLTE", 4) == 0 ||
                          std::memcmp(type, "tRNS", 4) == 0;
      if (!wanted) {
        if (!Stream->Skip(static_cast<int64_t>(length) + 4)) return psFailed;
        continue;
      }
      chunk.resize(static_cast<size_t>(length));
      if (!Stream->ReadExact(chunk.data(), chunk.size()) || !Stream->Skip(4)) return psFailed;
      if (std::memcmp(type, "IHDR", 4) == 0) {
        if (header) return psFailed;
        header = true;
        // What this decoder does not take (interlaced images) is left to the system's reader.
        if (!ParsePngHeader(c, chunk.data(), chunk.size())) return psNotTaken;
      } else if (std::memcmp(type, "PLTE", 4) == 0) {
        ParsePngPalette(c, chunk.data(), chunk.size());
      } else {
        ParsePngTransparency(c, chunk.data(), chunk.size());
      }
    }
    if (!header || static_cast<int64_t>(c.Width) * static_cast<int64_t>(c.Height) > kLumoraMaxPixels)
      return psFailed;
    TPngRowReader reader;
    if (!reader.Init(c, c.Width, c.Height)) return psFailed;
    // The image data, read as the rows need it: the IDAT chunks in a row, a piece at a time (straight from
    // the memory of a memory stream).
    auto* memory = dynamic_cast<TLumoraMemoryStream*>(Stream);
    constexpr size_t kPiece = 256 * 1024;
    uint64_t chunkLeft = length;  // of the IDAT chunk being read
    TLumoraInflater in([&](const uint8_t*& D, size_t& N) {
      while (chunkLeft == 0) {
        if (!Stream->Skip(4) || !Stream->ReadExact(head, 8) || std::memcmp(head + 4, "IDAT", 4) != 0)
          return false;
        chunkLeft =
            std::min<uint64_t>(Be32(head), static_cast<uint64_t>(Stream->Size() - Stream->Position()));
      }
      const int64_t at = Stream->Position();
      N = static_cast<size_t>(std::min<uint64_t>(chunkLeft, memory ? chunkLeft : kPiece));
      if (memory) {
        D = memory->Memory() + at;
        if (!Stream->Seek(at + static_cast<int64_t>(N))) return false;
      } else {
        chunk.resize(N);
        if (!Stream->ReadExact(chunk.data(), N)) return false;
        D = chunk.data();
      }
      chunkLeft -= N;
      return true;
    });
    const size_t rowBytes = static_cast<size_t>(c.Width) * 4;
    TLumoraPixelBlock block = NewPixelBlock(rowBytes * static_cast<size_t>(c.Height));
    if (!block) return psFailed;
    AdviseHugePages(block.get(), rowBytes * static_cast<size_t>(c.Height));
    for (int32_t y = 0; y < c.Height; ++y) {
      uint8_t* row = block.get() + static_cast<size_t>(y) * rowBytes;
      if (!reader.Next(in, row)) return psFailed;
      PremultiplyBgra(row, static_cast<size_t>(c.Width));
    }
    Pixels = std::move(block);
    Width = c.Width;
    Height = c.Height;
    return psDecoded;
  } catch (const std::exception&) {
    Pixels.reset();
    Width = Height = 0;
    return psFailed;
  }
}

TPngStillResult DecodePngStill(const uint8_t* Data, size_t Length, TLumoraPixelBlock& Pixels, int32_t& Width,
                               int32_t& Height) {
  TLumoraMemoryStream stream(Data, Data ? Length : 0);
  return DecodePngStill(&stream, Pixels, Width, Height);
}
