// Text helpers that do not depend on the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ASCII case conversion and comparison; other bytes (UTF-8 sequences included) are left alone.
std::string LowerCase(std::string_view S);
std::string UpperCase(std::string_view S);
bool SameText(std::string_view A, std::string_view B);
int CompareText(std::string_view A, std::string_view B);
bool StartsText(std::string_view Prefix, std::string_view S);

// Blanks and control characters (bytes up to 32) removed at either or both ends.
std::string_view Trim(std::string_view S);
std::string_view TrimLeft(std::string_view S);
std::string_view TrimRight(std::string_view S);

std::vector<std::string> SplitString(std::string_view S, char Separator);

// Whole decimal integers with an optional sign (and "$"/"0x" hexadecimal, as the stored settings allow);
// nothing else, no blanks.
std::optional<int64_t> TryStrToInt64(std::string_view S);
int64_t StrToInt64Def(std::string_view S, int64_t Default);
int StrToIntDef(std::string_view S, int Default);
std::string IntToStr(int64_t V);
// A decimal number with '.' as separator; false for anything else.
std::optional<double> TryStrToFloat(std::string_view S);
// The shortest text that reads back as the same double, with '.' as separator.
std::string FloatToStr(double V);
