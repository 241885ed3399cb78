// Stylesheets for the CSS benchmarks.
#pragma once

#include <string>

// About Size bytes of stylesheet: rules with type, class, id, attribute, pseudo-class and combinator
// selectors, shorthand and longhand declarations, colours, lengths, functions, comments and @media blocks.
std::string MakeBenchStylesheet(size_t Size);
