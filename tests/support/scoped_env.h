// Environment variables set for one scope and put back afterwards.
#pragma once

#include <string>

// Sets (or, with a null Value, removes) an environment variable for the lifetime of the object and restores
// the previous value, or its absence, afterwards. Setting TZ also calls tzset both times, so that local-time
// conversions follow at once.
class TScopedEnv {
 public:
  TScopedEnv(const char* Name, const char* Value);
  TScopedEnv(const char* Name, const std::string& Value) : TScopedEnv(Name, Value.c_str()) {}
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

  // Changes the value again (null removes it); the destructor still restores the value from before.
  void Set(const char* Value);
  void Set(const std::string& Value) { Set(Value.c_str()); }

 private:
  std::string Name_;
  bool Had_ = false;
  std::string Old_;
};
