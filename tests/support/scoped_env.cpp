// Environment variables set for one scope.
#include "tests/support/scoped_env.h"

#include <cstdlib>
#include <ctime>

// Copies the old value before Set replaces it, because getenv's pointer may not outlive the
// change; the destructor hands Set that copy, or null.
TScopedEnv::TScopedEnv(const char* Name, const char* Value) : Name_(Name) {
  const char* old = std::getenv(Name);
  Had_ = old != nullptr;
  if (Had_) Old_ = old;
  Set(Value);
}

TScopedEnv::~TScopedEnv() { Set(Had_ ? Old_.c_str() : nullptr); }

void TScopedEnv::Set(const char* Value) {
  if (Value)
    setenv(Name_.c_str(), Value, 1);
  else
    unsetenv(Name_.c_str());
  if (Name_ == "TZ") tzset();
}
