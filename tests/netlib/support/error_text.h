// The text of the exception a call raises, for tests that check the message a failure gives.
#pragma once

#include <exception>
#include <functional>
#include <string>

// What Fn raised (std::exception::what), or "" when it returned normally.
inline std::string ErrorOf(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}
