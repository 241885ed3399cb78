// Animated values on a grid of times against a headless browser's (tests/svg/data/smil: the cases, the
// browser's samples, and make_fixtures.py that made them).
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using R = TLumoraSvgRendererBase;

std::string DataDir() { return std::string(PULSARIN_SOURCE_DIR) + "/tests/svg/data/smil/"; }

// One row of cases.txt. Read picks the comparison in Compare(): "num", "color" or "matrix", and
// anything else means the texts must be equal.
struct TCase {
  std::string Name, Attribute, Read, Svg;
};

struct TSample {
  double Time;
  std::string Value;
};

// Splits at the first Count - 1 tabs only, so the last field keeps any further tabs: with Count 3,
// a, b, c and d separated by tabs give "a", "b" and "c", tab, "d". A line with too few tabs gives
// fewer fields, and the readers below skip it.
std::vector<std::string> Fields(const std::string& Line, size_t Count) {
  std::vector<std::string> f;
  size_t start = 0;
  while (f.size() + 1 < Count) {
    const size_t tab = Line.find('\t', start);
    if (tab == std::string::npos) break;
    f.push_back(Line.substr(start, tab - start));
    start = tab + 1;
  }
  f.push_back(Line.substr(start));
  return f;
}

std::vector<TCase> ReadCases() {
  std::vector<TCase> cases;
  std::ifstream in(DataDir() + "cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line, 4);
    if (f.size() == 4) cases.push_back({f[0], f[1], f[2], f[3]});
  }
  return cases;
}

// Groups the samples by case name, in file order. A file that cannot be opened gives an empty map,
// which the test reports as missing samples.
std::map<std::string, std::vector<TSample>> ReadSamples() {
  std::map<std::string, std::vector<TSample>> samples;
  std::ifstream in(DataDir() + "chromium_samples.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line, 3);
    if (f.size() == 3) samples[f[0]].push_back({std::stod(f[1]), f[2]});
  }
  return samples;
}

// Reads blank-separated numbers up to the first thing that is not one. The classic locale keeps
// "." as the decimal separator.
std::vector<double> NumbersOf(const std::string& Text) {
  std::vector<double> v;
  std::istringstream in(Text);
  in.imbue(std::locale::classic());
  double d;
  while (in >> d) v.push_back(d);
  return v;
}

bool Near(double A, double B) { return std::fabs(A - B) <= 2e-3 * std::max(1.0, std::fabs(B)); }

// Our value of the case at T as the browser would show it, compared with Expected; "" when they agree.
std::string Compare(TRecordingRenderer& Renderer, const TCase& Case, const std::string& Expected) {
  const TDOMElement* el = Renderer.FindById("t");
  // The attribute as the document draws it: the animated value, else the value without animation.
  const std::string ours = Renderer.GetAttr(el, Case.Attribute).empty()
                               ? Renderer.ResolveBaseValue(el, Case.Attribute)
                               : Renderer.GetAttr(el, Case.Attribute);
  if (Case.Read == "num") {
    TLumoraSvgAnimValue v;
    // Only the first number counts and its unit is ignored, so "12.5px" compares as 12.5. Text
    // that is not a number list compares as 0.
    const double mine = ParseSvgAnimNumberList(ours, v) ? v.Numbers[0] : 0;
    const std::vector<double> theirs = NumbersOf(Expected);
    if (theirs.size() == 1 && Near(mine, theirs[0])) return "";
  } else if (Case.Read == "color") {
    TLumoraWebColor a, b;
    // Each channel may differ by one step, which leaves room for rounding.
    if (R::ParseSvgColor(ours, a) && R::ParseSvgColor(Expected, b) && std::abs(a.R - b.R) <= 1 &&
        std::abs(a.G - b.G) <= 1 && std::abs(a.B - b.B) <= 1 && std::abs(a.A - b.A) <= 1)
      return "";
  } else if (Case.Read == "matrix") {
    const TLumoraMatrix m = R::ParseTransform(ours);
    const std::vector<double> theirs = NumbersOf(Expected);
    // The browser's six numbers are in the order of SVG's matrix(a b c d e f), with the
    // translation last.
    if (theirs.size() == 6 && Near(m.M11, theirs[0]) && Near(m.M12, theirs[1]) && Near(m.M21, theirs[2]) &&
        Near(m.M22, theirs[3]) && Near(m.DX, theirs[4]) && Near(m.DY, theirs[5]))
      return "";
  } else if (ours == Expected) {
    return "";
  }
  return "ours \"" + ours + "\", the browser's \"" + Expected + "\"";
}

}  // namespace

TEST(SvgAnimationReference, AgreesWithTheBrowserOnAGridOfTimes) {
  const std::vector<TCase> cases = ReadCases();
  const auto samples = ReadSamples();
  // The minimum counts here and for the samples below keep an absent or truncated data file from
  // passing with little or nothing compared.
  ASSERT_GE(cases.size(), 30u);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto it = samples.find(c.Name);
    ASSERT_NE(it, samples.end()) << "no samples: run make_fixtures.py";
    ASSERT_GE(it->second.size(), 50u);
    TRecordingRenderer r;
    r.Load(c.Svg);
    ASSERT_TRUE(r.HasAnimations());
    ASSERT_NE(r.FindById("t"), nullptr);
    int mismatches = 0;
    for (const TSample& s : it->second) {
      // The time has to be set and applied before Compare() reads the attribute, or it would see
      // the previous sample's value.
      r.SetAnimationTime(s.Time);
      r.ApplyAnimations();
      const std::string diff = Compare(r, c, s.Value);
      // Prints the first three differences of a case but counts them all, and the check after the
      // loop shows the total.
      if (!diff.empty() && ++mismatches <= 3) ADD_FAILURE() << "at " << s.Time << " s: " << diff;
    }
    EXPECT_EQ(mismatches, 0);
  }
}
