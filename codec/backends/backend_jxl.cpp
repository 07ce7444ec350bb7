// JPEG images recoded losslessly as JPEG XL, with libjxl: the JPEG's DCT coefficients coded by
// JPEG XL's stronger entropy coder, beside the data that rebuilds the very JPEG file from them.
#include <jxl/decode.h>
#include <jxl/encode.h>

#include <cstring>
#include <memory>
#include <new>

#include "backend.h"
#include "budget_allocator.h"

namespace lzcodec {
namespace {

struct EncoderDeleter {
  void operator()(JxlEncoder* encoder) const { JxlEncoderDestroy(encoder); }
};
struct DecoderDeleter {
  void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

JxlMemoryManager memory_manager_of(BudgetAllocator& memory) {
  return {&memory, &BudgetAllocator::allocate_for, &BudgetAllocator::release_for};
}

const std::uint8_t* bytes_of(InBytes bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

// Runs the decoder over `jxl` until the JPEG it rebuilds fills `jpeg` exactly, or it fails. The
// image's size is checked against `max_pixels` before the decoder takes memory for its pixels.
Status rebuild_jpeg(JxlDecoder* decoder, InBytes jxl, std::size_t max_pixels, OutBytes jpeg) {
  if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_JPEG_RECONSTRUCTION | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder, bytes_of(jxl), jxl.size()) != JXL_DEC_SUCCESS) {
    return Status::kCorrupt;
  }
  JxlDecoderCloseInput(decoder);
  bool buffer_set = false;
  bool rebuilt = false;
  for (;;) {
    switch (JxlDecoderProcessInput(decoder)) {
      case JXL_DEC_BASIC_INFO: {
        JxlBasicInfo info;
        if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS ||
            std::size_t{info.xsize} * info.ysize > max_pixels) {
          return Status::kCorrupt;
        }
        break;
      }
      case JXL_DEC_JPEG_RECONSTRUCTION:
        if (buffer_set ||
            JxlDecoderSetJPEGBuffer(decoder, reinterpret_cast<std::uint8_t*>(jpeg.data()), jpeg.size()) !=
                JXL_DEC_SUCCESS) {
          return Status::kCorrupt;
        }
        buffer_set = true;
        break;
      case JXL_DEC_FULL_IMAGE:
        // Without the JPEG's own data the decoder would ask for pixels instead, which a JPEG
        // cannot be made of; and it must have written exactly the JPEG's bytes.
        if (!buffer_set || rebuilt || JxlDecoderReleaseJPEGBuffer(decoder) != 0) return Status::kCorrupt;
        rebuilt = true;
        break;
      case JXL_DEC_SUCCESS:
        return rebuilt && JxlDecoderReleaseInput(decoder) == 0 ? Status::kOk : Status::kCorrupt;
      default:
        // An error, input cut short, a JPEG longer than its record, or a request for pixels.
        return Status::kCorrupt;
    }
  }
}

}  // namespace

Status jpeg_to_jxl(InBytes jpeg, int effort, std::vector<std::byte>& jxl) {
  // Unbounded: the allocator only tells a failed allocation from libjxl's other refusals.
  BudgetAllocator memory(BudgetAllocator::kUnbounded);
  const JxlMemoryManager manager = memory_manager_of(memory);
  const std::unique_ptr<JxlEncoder, EncoderDeleter> encoder(JxlEncoderCreate(&manager));
  if (!encoder) return Status::kNoMemory;
  JxlEncoderFrameSettings* const settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
  if (settings == nullptr) return memory.refused() ? Status::kNoMemory : Status::kDoesNotFit;
  if (JxlEncoderUseContainer(encoder.get(), JXL_TRUE) != JXL_ENC_SUCCESS ||
      JxlEncoderStoreJPEGMetadata(encoder.get(), JXL_TRUE) != JXL_ENC_SUCCESS ||
      JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, effort) != JXL_ENC_SUCCESS ||
      JxlEncoderAddJPEGFrame(settings, bytes_of(jpeg), jpeg.size()) != JXL_ENC_SUCCESS) {
    // libjxl refuses what JPEG XL cannot carry exactly: arithmetic coding, 12-bit samples, four
    // components, damaged files.
    return memory.refused() ? Status::kNoMemory : Status::kDoesNotFit;
  }
  JxlEncoderCloseInput(encoder.get());
  try {
    jxl.assign(jpeg.size() / 2 + 4096, std::byte{0});
    std::size_t done = 0;
    for (;;) {
      auto* next_out = reinterpret_cast<std::uint8_t*>(jxl.data() + done);
      std::size_t available = jxl.size() - done;
      const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next_out, &available);
      done = jxl.size() - available;
      if (status == JXL_ENC_SUCCESS) break;
      if (status != JXL_ENC_NEED_MORE_OUTPUT) return memory.refused() ? Status::kNoMemory : Status::kDoesNotFit;
      // A JPEG XL file larger than the JPEG gains nothing.
      if (done > jpeg.size()) return Status::kDoesNotFit;
      jxl.resize(jxl.size() * 2);
    }
    jxl.resize(done);
  } catch (const std::bad_alloc&) {
    return Status::kNoMemory;
  }
  return jxl.size() <= jpeg.size() ? Status::kOk : Status::kDoesNotFit;
}

Status jxl_to_jpeg(InBytes jxl, std::size_t max_pixels, OutBytes jpeg) {
  // Unbounded: it holds the decoder's own state only (above).
  BudgetAllocator memory(BudgetAllocator::kUnbounded);
  const JxlMemoryManager manager = memory_manager_of(memory);
  const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(&manager));
  if (!decoder) return Status::kCorrupt;
  return rebuild_jpeg(decoder.get(), jxl, max_pixels, jpeg);
}

}  // namespace lzcodec
