// The colour schemes of the graphs and tiles, and the graph font settings.
//
// A scheme is six colours: the latency line, the jitter, the loss marks, the background, the grid and the
// text. Seven schemes are built in; the user picks one in the settings (COLOR_SCHEME) and may override each
// of its colours (LATENCY_COLOR, JITTER_COLOR, LOSS_COLOR, BACK_COLOR, GRID_COLOR, TEXT_COLOR). Views ask for
// CurrentColorScheme when they are made and again after the settings changed.
#pragma once

#include "render/graphics/web_color.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TSettingsManager;

struct TGraphColorScheme {
  TGraphColorScheme(std::string Name, TColor LatencyColor, TColor JitterColor, TColor LossColor,
                    TColor BackColor, TColor GridColor, TColor TextColor)
      : Name(std::move(Name)),
        LatencyColor(LatencyColor),
        JitterColor(JitterColor),
        LossColor(LossColor),
        BackColor(BackColor),
        GridColor(GridColor),
        TextColor(TextColor) {}

  std::string Name;
  TColor LatencyColor;  // latency line, sparkline, the fill under the line, hover value
  TColor JitterColor;   // kept with the scheme; no graph draws with it
  TColor LossColor;     // loss marks
  TColor BackColor;     // graph background, readout box, tile base colour
  TColor GridColor;     // grid and axis lines, readout outline, border of tiles without status
  TColor TextColor;     // axis labels, hover line, tile texts
};

// The built-in schemes in list order: "Citrus", "Frost", "Springtime", "Retro", "Cranberry", "Ocean",
// "Sunset". Made on first use, never changed.
const std::vector<TGraphColorScheme>& GraphColorSchemes();
// The built-in scheme whose name equals Name ignoring ASCII case; nullptr when none does.
const TGraphColorScheme* FindColorScheme(std::string_view Name);
// "Sunset" on a dark desktop theme, else "Citrus".
std::string DefaultColorSchemeName();

// The scheme in use, named "Custom": the built-in scheme named by COLOR_SCHEME (the default scheme when the
// setting is empty or names none) with every colour the settings override. A stored system colour (clBtnFace
// and the like) is kept as it is and resolved to the desktop's colour where it is painted; a value that is
// no colour at all counts as absent.
std::unique_ptr<TGraphColorScheme> CurrentColorScheme(const TSettingsManager& Settings);
// The same from the process-wide settings.
std::unique_ptr<TGraphColorScheme> CurrentColorScheme();

// GRAPH_FONT_NAME: the family of axis and readout texts; empty for the canvas's default family.
std::string GraphFontName(const TSettingsManager& Settings);
std::string GraphFontName();
// GRAPH_FONT_SCALE (percent, default 100) limited to 50..300, as a factor 0.5..3.0.
double GraphFontScale(const TSettingsManager& Settings);
double GraphFontScale();
