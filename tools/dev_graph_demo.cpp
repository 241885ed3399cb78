// pulsarin-dev graph-demo OUT.png: a sheet of the views' graphs in every built-in colour scheme (latency
// graphs with gaps, loss marks and a hover readout, sparklines, heat strips, status dots, signal bars,
// quality badges and state switches), for a person to look at.
//
// The state switches are windows of the widget library: they are drawn only when an X display is at hand
// (DISPLAY set); without one the sheet is written without them and a note goes to standard error.
#include "gui/graphs.h"
#include "gui/state_switch.h"
#include "render/graphics/engine.h"
#include "tools/commands.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSheetWidth = 1200;
constexpr int kBlockHeight = 236;
constexpr int kTop = 40;

// A repeatable pseudo-random sequence (the sheet looks the same on every run).
class TRandom {
 public:
  int Next(int Bound) {
    State_ = State_ * 1103515245u + 12345u;
    return static_cast<int>((State_ >> 16) % static_cast<unsigned>(Bound));
  }

 private:
  unsigned State_ = 20260302;
};

// An hour of one-second samples with a daily-looking wave, spikes, lost samples and a four-minute hole.
void MakeHour(TDateTime Start, std::vector<int32_t>& Latencies, std::vector<TDateTime>& Times) {
  TRandom rnd;
  for (int i = 0; i < 3600; ++i) {
    if (i >= 1500 && i < 1740) continue;  // the host was paused
    int v = 35 + static_cast<int>(18 * std::sin(i / 400.0)) + rnd.Next(12);
    if (rnd.Next(200) == 0) v += 150 + rnd.Next(250);
    if (rnd.Next(300) == 0) v = -1;
    Latencies.push_back(v);
    Times.push_back(Start + i * kOneSecond);
  }
}

std::vector<int32_t> Sparkline(int Kind) {
  TRandom rnd;
  std::vector<int32_t> v;
  for (int i = 0; i < 3600; ++i) {
    switch (Kind) {
      case 0:  // a quiet host
        v.push_back(8 + rnd.Next(6));
        break;
      case 1:  // spikes
        v.push_back(rnd.Next(40) == 0 ? 120 + rnd.Next(200) : 30 + rnd.Next(20));
        break;
      case 2:  // losses
        v.push_back(rnd.Next(8) == 0 ? -1 : 60 + rnd.Next(30));
        break;
      default:  // a slow climb
        v.push_back(20 + i / 30 + rnd.Next(10));
        break;
    }
  }
  return v;
}

void Label(TLumoraDrawingCanvas& D, float X, float Y, const std::string& Text, bool Bold = false) {
  D.SetFont("sans-serif", 12, TLumoraWebColor::Create(40, 40, 40), Bold);
  D.TextOut(X, Y, Text);
}

// The state switches, painted by the widget library into bitmaps and copied onto the canvas.
class TSwitchPainter {
 public:
  TSwitchPainter() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      Error_ = "no X display (DISPLAY is not set)";
      return;
    }
    static int argc = 1;
    static char name[] = "pulsarin-dev";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
      Error_ = std::string("the widget library did not start on display ") + display;
      return;
    }
    Started_ = true;
    Frame_ = new wxFrame(nullptr, wxID_ANY, "graph-demo");
  }
  ~TSwitchPainter() {
    if (!Started_) return;
    Frame_->Destroy();
    wxEntryCleanup();
  }
  const std::string& Error() const { return Error_; }

  void Draw(TLumoraCanvas& C, float X, float Y, int W, int H, const std::vector<std::string>& Items,
            int Index, bool Enabled) {
    if (!Started_) return;
    auto* sw = new TStateSwitch(Frame_, wxID_ANY, wxPoint(0, 0), wxSize(W, H));
    sw->SetItems(Items);
    sw->SetItemIndex(Index);
    sw->Enable(Enabled);
    wxBitmap bmp(W, H, 24);
    {
      wxMemoryDC dc(bmp);
      sw->PaintTo(dc);
    }
    sw->Destroy();
    const wxImage img = bmp.ConvertToImage();
    std::vector<uint8_t> bgra(static_cast<size_t>(W) * H * 4);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t* p = &bgra[(static_cast<size_t>(y) * W + x) * 4];
        p[0] = img.GetBlue(x, y);
        p[1] = img.GetGreen(x, y);
        p[2] = img.GetRed(x, y);
        p[3] = 255;
      }
    if (TLumoraImageHandle image = C.CreateImageFromRGBA(W, H, bgra.data(), W * 4)) {
      C.DrawImage(image, X, Y, static_cast<float>(W), static_cast<float>(H));
      C.FreeImage(image);
    }
  }

 private:
  bool Started_ = false;
  std::string Error_;
  wxFrame* Frame_ = nullptr;
};

void DrawScheme(TLumoraCanvas& C, TLumoraDrawingCanvas& D, const TGraphColorScheme& Scheme, float Top,
                TSwitchPainter& Switches) {
  const TDateTime start = EncodeDateTime(2026, 3, 2, 10, 0, 0);
  Label(D, 10, Top, Scheme.Name, true);

  // The detail graph over an hour, with the hover readout at 10:42.
  std::vector<int32_t> latencies;
  std::vector<TDateTime> times;
  MakeHour(start, latencies, times);
  TLatencyGraphRenderer graph(Scheme);
  D.SaveState();
  D.ClipRect(10, Top + 20, 480, 200);
  C.ConcatTransform(1, 0, 0, 1, 10, Top + 20);
  graph.Draw(D, TLumoraRect{0, 0, 480, 200}, &latencies, &times, start, start + kOneHour, 0);
  // The hover readout at 10:42, on the sample of that second.
  const TDateTime hover = start + 42 * kOneMinute;
  size_t at = 0;
  while (at + 1 < times.size() && times[at] < hover) ++at;
  graph.DrawHover(D, hover, latencies[at], start, start + kOneHour, FormatLatency(latencies[at]) + "  10:42",
                  latencies[at] >= 0);
  D.RestoreState();

  // Five minutes without labels (the plain grid), and three hours of minute averages with a gap.
  TLatencyGraphRenderer plain(Scheme);
  plain.SetShowAxisLabels(false);
  D.SaveState();
  C.ConcatTransform(1, 0, 0, 1, 500, Top + 20);
  std::vector<int32_t> five(latencies.end() - 300, latencies.end());
  plain.Draw(D, TLumoraRect{0, 0, 300, 95}, &five, nullptr, start, start + 5 * kOneMinute, 0);
  D.RestoreState();
  std::vector<int32_t> minutes;
  std::vector<TDateTime> minuteTimes;
  TRandom rnd;
  for (int m = 0; m < 180; ++m) {
    if (m >= 80 && m < 105) continue;  // no data for 25 minutes
    minutes.push_back(m % 97 == 5 ? -1 : 30 + static_cast<int>(12 * std::sin(m / 25.0)) + rnd.Next(8));
    minuteTimes.push_back(start - 3 * kOneHour + m * kOneMinute);
  }
  TLatencyGraphRenderer threeHours(Scheme);
  threeHours.SetMarginTop(22);
  D.SaveState();
  C.ConcatTransform(1, 0, 0, 1, 500, Top + 125);
  threeHours.Draw(D, TLumoraRect{0, 0, 300, 95}, &minutes, &minuteTimes, start - 3 * kOneHour, start, 120);
  D.RestoreState();

  // Sparklines on the scheme's background, one per row as the table shows them.
  TSparklineRenderer sparkline(Scheme);
  const char* kinds[] = {"quiet", "spikes", "losses", "climbing"};
  for (int k = 0; k < 4; ++k) {
    const float y = Top + 20 + 26.0f * static_cast<float>(k);
    D.SetFillColor(WebColorFromTColor(Scheme.BackColor, 255));
    D.FillRect(820, y, 120, 22);
    sparkline.DrawHistory(D, TLumoraRect{820, static_cast<int>(y) + 1, 940, static_cast<int>(y) + 21},
                          Sparkline(k));
    Label(D, 950, y + 3, kinds[k]);
    DrawStatusDot(D, static_cast<THostStatus>(k), 1010, y + 3, 16);
    DrawQualityBadge(D, TLumoraRect{1040, static_cast<int>(y), 1110, static_cast<int>(y) + 22}, 5 - k, 1);
  }
  // A doubled sparkline as a high-density grid draws it.
  sparkline.DrawScaled(D, TLumoraRect{1120, static_cast<int>(Top) + 20, 1190, static_cast<int>(Top) + 60},
                       Sparkline(1), 2);

  // Heat strips: a day of hours, and a week of hours.
  THeatStripRenderer strip(Scheme);
  std::vector<uint8_t> day;
  for (int h = 0; h < 24; ++h) day.push_back(static_cast<uint8_t>(h < 3 ? 5 : (h * 7) % 5));
  strip.Draw(D, TLumoraRect{820, static_cast<int>(Top) + 130, 1120, static_cast<int>(Top) + 144}, day);
  strip.Draw(D, TLumoraRect{820, static_cast<int>(Top) + 150, 1190, static_cast<int>(Top) + 160},
             std::vector<uint8_t>(7 * 24, 1));
  for (int count = 0; count <= 5; ++count)
    DrawSignalBars(D, 820 + 60.0f * static_cast<float>(count), Top + 168, 8, 10, 3, count);

  // State switches.
  Switches.Draw(C, 820, Top + 188, 150, 24, {"Small", "Medium", "Large"}, 1, true);
  Switches.Draw(C, 980, Top + 188, 100, 24, {"5m", "1h", "24h", "7d"}, 2, true);
  Switches.Draw(C, 1090, Top + 188, 100, 24, {"Add", "Remove"}, 0, false);
}

}  // namespace

int DevGraphDemo(std::span<char*> Args) {
  if (Args.size() != 1) {
    std::fprintf(stderr, "usage: pulsarin-dev graph-demo OUT.png\n");
    return 2;
  }
  TSwitchPainter switches;
  if (!switches.Error().empty())
    std::fprintf(stderr, "graph-demo: state switches left out: %s\n", switches.Error().c_str());
  const auto& schemes = GraphColorSchemes();
  const int height = kTop + kBlockHeight * static_cast<int>(schemes.size());
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TLumoraCanvas& c = *canvas;
  c.BeginPixelCapture(kSheetWidth, height, TLumoraWebColor::White());
  {
    TLumoraDrawingCanvas d;
    d.AttachSized(&c, kSheetWidth, static_cast<float>(height), 1.0f);
    d.SetFont("sans-serif", 16, TLumoraWebColor::Black(), true);
    d.TextOut(10, 10, "Graphs in the built-in colour schemes");
    for (size_t i = 0; i < schemes.size(); ++i)
      DrawScheme(c, d, schemes[i], static_cast<float>(kTop + kBlockHeight * static_cast<int>(i)), switches);
    d.Detach();
  }
  c.SaveCapturePngFile(Args[0]);
  c.EndPixelCapture();
  std::printf("wrote %s (%d x %d)\n", Args[0], kSheetWidth, height);
  return 0;
}
