// data: URIs: the bytes an embedded image carries (href="data:image/png;base64,...").
#pragma once

#include "render/graphics/stream.h"

#include <memory>
#include <string_view>

// Decodes a URI that begins with "data:". A URI containing ";base64," is Base64 after that marker, read
// leniently: bytes outside the alphabet (line breaks, blanks) are skipped and "=" ends the data; anything
// else is percent-encoded after the first ",", with "+" read as a space. The media type is not examined.
// On success Stream holds the bytes (at least one) positioned at 0; on failure Stream is nullptr.
bool DecodeDataUri(std::string_view Uri, std::unique_ptr<TLumoraMemoryStream>& Stream);

// The lenient Base64 of data: URIs. A final group of two or three characters gives its one or two whole
// bytes; a single leftover character gives nothing.
TBytes DecodeBase64Lenient(std::string_view Text);
