// What a method's parameter bytes (format.h) mean to its coding library, in both directions: the
// encoder writes them from the library's settings, and the decoder reads the settings back.
#pragma once

#include <array>
#include <cstdint>

#include "backend.h"
#include "format.h"

namespace lzcodec {

using MethodParameters = std::array<std::uint8_t, kMaxParameterBytes>;

// lzma with the delta filter: the delta distance − 1.
MethodParameters delta_parameters(int distance);
LzmaFilterSettings delta_filter_of(const MethodParameters& parameters);

// PPMd: the model's order, and its memory in MiB − 1.
MethodParameters ppmd_parameters(const PpmdParameters& settings);
PpmdParameters ppmd_parameters_of(const MethodParameters& parameters);

}  // namespace lzcodec
