// Our context models for libzpaq, written in its configuration language. A payload names one by
// its identifier only, and its decoder compiles the same text again: a stored block's model is
// whatever this file says, so a model is only ever added, never changed.
#pragma once

#include <array>
#include <cstddef>

#include "backend.h"

namespace lzcodec {

struct ZpaqModelText {
  const char* config;        // COMP and HCOMP sections, no PCOMP
  std::array<int, 9> args;   // libzpaq's $1 to $9
};

ZpaqModelText zpaq_model_text(ZpaqModel model);

}  // namespace lzcodec
