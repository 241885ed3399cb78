// Stylesheets for the CSS benchmarks.
#include "bench/css/css_bench_data.h"

// Appends whole rules, built by cycling through two fixed tables with a counter, until the text
// has reached Size. The result therefore overshoots Size by less than one round of the loop, and
// equal sizes give identical text.
std::string MakeBenchStylesheet(size_t Size) {
  static const char* const kSelectors[] = {
      "div.item",
      "#main > p",
      "ul li:nth-child(2n+1)",
      "a[href^='https']:hover",
      "table tr td + td",
      ".card .title ~ span",
      "section:not(.hidden) h2",
      "input[type=text]:focus",
      "*",
      "body > header nav a",
  };
  static const char* const kDeclarations[] = {
      "color: #336699",
      "margin: 0 auto 4px 2em",
      "font: bold 13px/1.4 \"Segoe UI\", sans-serif",
      "background: url(img/bg.png) no-repeat 50% 0 / cover",
      "border: 1px solid rgba(0, 0, 0, 0.25)",
      "width: calc(100% - 2 * 12px)",
      "display: flex",
      "transform: rotate(45deg) translate(10px, -5%)",
      "padding: 0.5em 1em !important",
      "grid-template-columns: repeat(3, minmax(100px, 1fr))",
  };
  std::string css;
  size_t i = 0;
  while (css.size() < Size) {
    if (i % 25 == 0) css += "/* section " + std::to_string(i) + " */\n";
    const bool media = i % 40 == 7;
    if (media) css += "@media screen and (min-width: " + std::to_string(400 + i) + "px) {\n";
    css += kSelectors[i % 10];
    css += ", ";
    // (i * 7 + 3) % 10 never equals i % 10, so the two selectors of a rule differ: i = 0 pairs
    // entries 0 and 3, i = 1 pairs 1 and 0.
    css += kSelectors[(i * 7 + 3) % 10];
    css += " {\n";
    for (size_t k = 0; k < 4; ++k) {
      css += "  ";
      // The step of 3 keeps the four declarations distinct: i = 0 takes 0, 3, 6 and 9.
      css += kDeclarations[(i + k * 3) % 10];
      css += ";\n";
    }
    css += "}\n";
    if (media) css += "}\n";
    ++i;
  }
  return css;
}
