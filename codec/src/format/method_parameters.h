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

// zpaq: a model's identifier, which names the model and whether the block's x86 branches were
// made absolute before it coded them. Identifiers are stored in payloads: never renumber.
struct ZpaqChoice {
  ZpaqModel model;
  bool x86_branches_absolute;
};
inline constexpr std::array<ZpaqChoice, 8> kZpaqChoices = {{
    {ZpaqModel::kText, false},
    {ZpaqModel::kTextStrong, false},
    {ZpaqModel::kBinary, false},
    {ZpaqModel::kBinaryStrong, false},
    {ZpaqModel::kBinary, true},
    {ZpaqModel::kBinaryStrong, true},
    {ZpaqModel::kCode, true},
    {ZpaqModel::kCodeStrong, true},
}};
constexpr MethodParameters zpaq_parameters(const ZpaqChoice& choice) {
  std::uint8_t id = 0;
  while (id < kZpaqChoices.size() && (kZpaqChoices[id].model != choice.model ||
                                      kZpaqChoices[id].x86_branches_absolute != choice.x86_branches_absolute)) {
    ++id;
  }
  return {id, 0};
}
// False for an identifier that names no model.
bool zpaq_choice_of(const MethodParameters& parameters, ZpaqChoice& choice);

}  // namespace lzcodec
