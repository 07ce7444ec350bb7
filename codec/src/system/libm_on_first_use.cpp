// log2 for the codec library on Linux, from libm loaded on its first call. Only brotli's encoder
// and the classifier's entropy take a logarithm, and nothing else of libm is used: linked at load,
// libm cost every run its loading, a restore too, which never takes one, and a restore of a small
// file is mostly its program's start (bench/results/RESTORING.md). The link binds those calls here
// (codec/CMakeLists.txt), and this calls libm's own log2, so every result is the same as before.
#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace {

using Log2 = double (*)(double);

Log2 load_log2() {
  void* const libm = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  return libm != nullptr ? reinterpret_cast<Log2>(dlsym(libm, "log2")) : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("hidden"))) double lzcodec_log2_on_first_use(double x) {
  static std::atomic<Log2> loaded{nullptr};
  Log2 log2 = loaded.load(std::memory_order_acquire);
  if (log2 == nullptr) {
    // Every thread that gets here loads the same function; dlopen counts the extra references.
    log2 = load_log2();
    if (log2 == nullptr) return std::numeric_limits<double>::quiet_NaN();
    loaded.store(log2, std::memory_order_release);
  }
  return log2(x);
}
