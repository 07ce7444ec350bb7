/*
 * Converts between a method's two parameter bytes and its library settings, with each pair of
 * functions the inverse of the other for values in range.
 */
#include "method_parameters.h"

namespace lzcodec {

MethodParameters delta_parameters(int distance) { return {static_cast<std::uint8_t>(distance - 1), 0}; }

LzmaFilterSettings delta_filter_of(const MethodParameters& parameters) {
  return {LzmaFilter::kDelta, parameters[0] + 1};
}

MethodParameters ppmd_parameters(const PpmdParameters& settings) {
  // Memory is stored in whole MiB less one: 16 MiB gives (16 << 20 >> 20) - 1 = 15, and the reader
  // restores (15 + 1) << 20.
  return {static_cast<std::uint8_t>(settings.order), static_cast<std::uint8_t>((settings.memory_bytes >> 20) - 1)};
}

PpmdParameters ppmd_parameters_of(const MethodParameters& parameters) {
  return {parameters[0], (std::uint32_t{parameters[1]} + 1) << 20};
}

bool zpaq_choice_of(const MethodParameters& parameters, ZpaqChoice& choice) {
  // An identifier past the table leaves `choice` unchanged.
  if (parameters[0] >= kZpaqChoices.size()) return false;
  choice = kZpaqChoices[parameters[0]];
  return true;
}

}  // namespace lzcodec
