// The engine's built-in user-agent style sheet: display types, margins, fonts, and the table and form-control
// defaults of the HTML elements. Everything a page, the view's user CSS or the application's CSS leaves
// unsaid falls back to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One rule of the built-in sheet: its selector list and its declarations, each ending in ";" and separated by
// one space ("display: block; color: black;").
struct TLumoraDefaultRule {
  std::string_view Selector;
  std::string_view Declarations;
};

// The rules in source order (order decides between equal specificities).
const TLumoraDefaultRule* DefaultStyleRules(size_t& Count);

// The sheet's text: each rule written as the selector, " {", every declaration preceded by two spaces and
// followed by ";", then "}", with nothing between rules ("html {  display: block;  color: black;}...").
const std::string& DefaultStyleSheet();
