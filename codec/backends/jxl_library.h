// The JPEG XL adapter's two functions as the library of its own that holds libjxl on Linux
// exports them (backend_jxl_exports.cpp), and as the codec library finds them there on a JPEG
// record's first use (backend_jxl_loaded.cpp). libjxl, with highway and lcms2 and the C++ streams
// they pull in, is most of what the dynamic loader relocates at every start, and a program that
// restores a small file spends most of its run being started: kept apart, it is loaded only by a
// run that recodes or rebuilds a JPEG file. C calls on plain bytes, so that each library keeps its
// own C++ runtime to itself; each returns a Status as its number.
#pragma once

#include <cstddef>

extern "C" {

// jpeg_to_jxl, into `jxl`, which holds `capacity` bytes: kDoesNotFit where the JPEG XL file would
// not fit, or on any refusal; `written` is its size.
using LzcodecJpegToJxl = int (*)(const void* jpeg, std::size_t jpeg_bytes, int effort, void* jxl,
                                 std::size_t capacity, std::size_t* written);
// jxl_to_jpeg.
using LzcodecJxlToJpeg = int (*)(const void* jxl, std::size_t jxl_bytes, std::size_t max_pixels, void* jpeg,
                                 std::size_t jpeg_bytes);
}

namespace lzcodec {

// Its two functions' names.
inline constexpr const char* kJpegToJxlName = "lzcodec_jpeg_to_jxl";
inline constexpr const char* kJxlToJpegName = "lzcodec_jxl_to_jpeg";

}  // namespace lzcodec
