// Character classes of the SVG and XML text the loader reads (bytes of UTF-8: every test is ASCII-only).
#pragma once

namespace svg_chars {

// XML white space and the control bytes the loader treats alike.
inline bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }
inline bool IsDigit(char C) { return C >= '0' && C <= '9'; }
// White space or a comma: what separates the numbers of a list, a path or a transform.
inline bool IsListSeparator(char C) { return C == '\t' || C == '\n' || C == '\r' || C == ' ' || C == ','; }
inline bool IsAsciiLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

}  // namespace svg_chars
