// Format: printf-style formatting that never depends on the process locale.
//
// Supports %d %i %u %x %X %s %f %e %g %c %% with the flags '-', '0', '+' and ' ', a width and a precision
// ('*' takes either from the arguments), and an argument index before them ("%1:s", "%0:d") so that a
// translated text may use the arguments in another order; a conversion without an index takes the argument
// after the one the previous conversion used. Floating-point output is correctly rounded from the binary
// value. Arguments are checked against their conversions: a mismatch or a missing argument writes the
// conversion as it stands rather than reading a wrong value.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

class TFormatArg {
 public:
  enum TKind : uint8_t { fkInt, fkUInt, fkFloat, fkText };
  TFormatArg(int V) : Kind(fkInt), I(V) {}
  TFormatArg(long V) : Kind(fkInt), I(V) {}
  TFormatArg(long long V) : Kind(fkInt), I(V) {}
  TFormatArg(unsigned V) : Kind(fkUInt), U(V) {}
  TFormatArg(unsigned long V) : Kind(fkUInt), U(V) {}
  TFormatArg(unsigned long long V) : Kind(fkUInt), U(V) {}
  TFormatArg(double V) : Kind(fkFloat), F(V) {}
  TFormatArg(std::string_view V) : Kind(fkText), S(V) {}
  TFormatArg(const std::string& V) : Kind(fkText), S(V) {}
  TFormatArg(const char* V) : Kind(fkText), S(V ? V : "") {}

  TKind Kind;
  union {
    int64_t I;
    uint64_t U;
    double F;
  };
  std::string_view S;
};

std::string Format(std::string_view Fmt, std::span<const TFormatArg> Args);
inline std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args = {}) {
  return Format(Fmt, std::span<const TFormatArg>(Args.begin(), Args.size()));
}
