// Error reporting for places that must carry on (thread loops, event handlers, destructors).
#pragma once

#include <string_view>

// Writes one line to standard error, with the local time and the thread's name. Never throws.
void LogError(std::string_view Context, std::string_view Message) noexcept;
