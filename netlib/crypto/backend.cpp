// The feature record the kernel selection looks at (the selection itself: internal/backend_x86.cpp, or
// internal/backend_portable.cpp where the build has no x86 kernels).
#include "netlib/crypto/backend.h"

namespace {

TCpuFeatures& Features() {
  static TCpuFeatures f = GetCpuFeatures();
  return f;
}

}  // namespace

TCpuFeatures BackendFeatures() { return Features(); }
void SetBackendFeatures(const TCpuFeatures& F) { Features() = F; }
void ResetBackendFeatures() { Features() = GetCpuFeatures(); }
