// What the library that holds libjxl exports: the adapter's functions as C calls (jxl_library.h).
#include <cstring>
#include <vector>

#include "backend.h"
#include "jxl_library.h"

namespace {

// Status crosses the C boundary as its enum value; status_of in the loaded adapter maps the number
// back.
int number_of(lzcodec::Status status) { return static_cast<int>(status); }

lzcodec::InBytes bytes_at(const void* data, std::size_t size) { return {static_cast<const std::byte*>(data), size}; }

}  // namespace

// Codes into a vector of its own, then copies to jxl only if the result fits capacity. written is
// set only on success.
extern "C" __attribute__((visibility("default"))) int lzcodec_jpeg_to_jxl(const void* jpeg, std::size_t jpeg_bytes,
                                                                         int effort, void* jxl, std::size_t capacity,
                                                                         std::size_t* written) {
  try {
    std::vector<std::byte> coded;
    const lzcodec::Status status = lzcodec::jpeg_to_jxl(bytes_at(jpeg, jpeg_bytes), effort, coded);
    if (status != lzcodec::Status::kOk) return number_of(status);
    // A result larger than the caller's buffer counts as no gain, like any other that does not
    // fit.
    if (coded.size() > capacity) return number_of(lzcodec::Status::kDoesNotFit);
    std::memcpy(jxl, coded.data(), coded.size());
    *written = coded.size();
    return number_of(lzcodec::Status::kOk);
  } catch (...) {
    // Only an allocation can throw here; no exception crosses into the caller's runtime.
    return number_of(lzcodec::Status::kNoMemory);
  }
}

// Decodes straight into the caller's buffer, which must receive exactly jpeg_bytes bytes for kOk.
extern "C" __attribute__((visibility("default"))) int lzcodec_jxl_to_jpeg(const void* jxl, std::size_t jxl_bytes,
                                                                         std::size_t max_pixels, void* jpeg,
                                                                         std::size_t jpeg_bytes) {
  try {
    return number_of(lzcodec::jxl_to_jpeg(bytes_at(jxl, jxl_bytes), max_pixels,
                                          {static_cast<std::byte*>(jpeg), jpeg_bytes}));
  } catch (...) {
    return number_of(lzcodec::Status::kNoMemory);
  }
}
