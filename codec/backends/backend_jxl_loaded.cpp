// The JPEG XL adapter's functions where libjxl lies in a library of its own (jxl_library.h): that
// library is loaded on the first call that needs it, from beside the library that holds this code.
// Where it cannot be loaded, no JPEG file is recoded, and a block that holds one is refused.
#include <dlfcn.h>

#include <string>

#include "backend.h"
#include "jxl_library.h"

namespace lzcodec {
namespace {

// Its file name, by the build's version: it lies beside the codec library.
constexpr const char* kJxlLibraryName = LZCODEC_JXL_LIBRARY;

struct JxlLibrary {
  LzcodecJpegToJxl jpeg_to_jxl = nullptr;
  LzcodecJxlToJpeg jxl_to_jpeg = nullptr;
};

// Beside the file that holds this code, the codec library; or, for a program that links the
// library's parts itself, in the lib folder beside its bin folder, where the build and an install
// put it; else wherever the loader finds libraries.
void* open_jxl_library() {
  constexpr int kMode = RTLD_NOW | RTLD_LOCAL;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&open_jxl_library), &info) != 0 && info.dli_fname != nullptr) {
    const std::string own_path = info.dli_fname;
    const std::size_t slash = own_path.rfind('/');
    if (slash != std::string::npos) {
      const std::string folder = own_path.substr(0, slash + 1);
      for (const std::string& path : {folder + kJxlLibraryName, folder + "../lib/" + kJxlLibraryName}) {
        if (void* const handle = dlopen(path.c_str(), kMode)) return handle;
      }
    }
  }
  return dlopen(kJxlLibraryName, kMode);
}

JxlLibrary load_jxl_library() {
  void* const handle = open_jxl_library();
  if (handle == nullptr) return {};
  // Kept loaded for the rest of the run: its functions are called again with every JPEG file.
  JxlLibrary library;
  library.jpeg_to_jxl = reinterpret_cast<LzcodecJpegToJxl>(dlsym(handle, kJpegToJxlName));
  library.jxl_to_jpeg = reinterpret_cast<LzcodecJxlToJpeg>(dlsym(handle, kJxlToJpegName));
  if (library.jpeg_to_jxl == nullptr || library.jxl_to_jpeg == nullptr) return {};
  return library;
}

const JxlLibrary& jxl_library() {
  static const JxlLibrary library = load_jxl_library();
  return library;
}

Status status_of(int number, Status otherwise) {
  switch (number) {
    case static_cast<int>(Status::kOk): return Status::kOk;
    case static_cast<int>(Status::kDoesNotFit): return Status::kDoesNotFit;
    case static_cast<int>(Status::kCorrupt): return Status::kCorrupt;
    case static_cast<int>(Status::kNoMemory): return Status::kNoMemory;
    default: return otherwise;
  }
}

}  // namespace

Status jpeg_to_jxl(InBytes jpeg, int effort, std::vector<std::byte>& jxl) {
  const JxlLibrary& library = jxl_library();
  if (library.jpeg_to_jxl == nullptr) return Status::kDoesNotFit;
  jxl.resize(jpeg.size());
  std::size_t written = 0;
  const Status status = status_of(library.jpeg_to_jxl(jpeg.data(), jpeg.size(), effort, jxl.data(), jxl.size(), &written),
                                  Status::kDoesNotFit);
  jxl.resize(status == Status::kOk ? written : 0);
  return status;
}

Status jxl_to_jpeg(InBytes jxl, std::size_t max_pixels, OutBytes jpeg) {
  const JxlLibrary& library = jxl_library();
  if (library.jxl_to_jpeg == nullptr) return Status::kCorrupt;
  return status_of(library.jxl_to_jpeg(jxl.data(), jxl.size(), max_pixels, jpeg.data(), jpeg.size()), Status::kCorrupt);
}

}  // namespace lzcodec
