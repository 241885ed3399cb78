// Files compiled into the program at build time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The bytes of the resource with this name (the file name below resources/ without its extension),
// or an empty span when there is none. The bytes live as long as the program and are followed by a
// zero byte that the span does not include, so text resources can be read as C strings.
std::span<const uint8_t> FindResource(std::string_view Name);

// True when a resource of this name exists (it may be empty).
bool ResourceExists(std::string_view Name);
