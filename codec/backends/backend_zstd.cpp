// Zstandard frames without checksum (the block format has its own), long-distance matching where
// the settings ask for it.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createDCtx_advanced, to give the decoder a memory budget
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "backend.h"
#include "budget_allocator.h"

namespace lzcodec {
namespace {

constexpr int kMinWindowLog = 10;
constexpr int kMaxWindowLog = 30;

struct CctxDeleter {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DctxDeleter {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

int window_log_for(std::size_t raw_bytes) {
  const int needed = static_cast<int>(std::bit_width(raw_bytes > 1 ? raw_bytes - 1 : 1));
  return std::clamp(needed, kMinWindowLog, kMaxWindowLog);
}

}  // namespace

Status zstd_encode(InBytes raw, InBytes history, const ZstdSettings& settings, OutBytes coded, std::size_t& written) {
  const std::unique_ptr<ZSTD_CCtx, CctxDeleter> context(ZSTD_createCCtx());
  if (!context) return Status::kNoMemory;
  ZSTD_CCtx* const cctx = context.get();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, settings.level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_dictIDFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
  if (settings.long_matching) ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
  // Matches may reach back over the whole history, and the decoder's window covers it too.
  if (settings.long_matching || !history.empty()) {
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log_for(raw.size() + history.size()));
  }
  if (!history.empty() && ZSTD_isError(ZSTD_CCtx_refPrefix(cctx, history.data(), history.size()))) {
    return Status::kDoesNotFit;
  }
  const std::size_t result = ZSTD_compress2(cctx, coded.data(), coded.size(), raw.data(), raw.size());
  if (ZSTD_isError(result)) {
    return ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation ? Status::kNoMemory : Status::kDoesNotFit;
  }
  written = result;
  return Status::kOk;
}

std::size_t zstd_encoder_memory(std::size_t raw_bytes, std::size_t history_bytes, const ZstdSettings& settings) {
  ZSTD_compressionParameters parameters = ZSTD_getCParams(settings.level, raw_bytes + history_bytes, 0);
  if (settings.long_matching || history_bytes > 0) {
    parameters.windowLog = static_cast<unsigned>(window_log_for(raw_bytes + history_bytes));
  }
  return ZSTD_estimateCCtxSize_usingCParams(parameters);
}

std::size_t zstd_quick_size(InBytes raw) {
  const std::unique_ptr<ZSTD_CCtx, CctxDeleter> context(ZSTD_createCCtx());
  if (!context) return raw.size();
  ZSTD_CCtx* const cctx = context.get();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log_for(raw.size()));
  std::vector<std::byte> coded(ZSTD_compressBound(raw.size()));
  const std::size_t result = ZSTD_compress2(cctx, coded.data(), coded.size(), raw.data(), raw.size());
  return ZSTD_isError(result) ? raw.size() : result;
}

Status zstd_decode(InBytes coded, InBytes history, OutBytes raw) {
  // Exactly one frame, announcing exactly the block's raw size, and nothing after it: zstd would
  // go on to decode a second frame (a skippable or an empty one, say) as part of the same call.
  if (ZSTD_findFrameCompressedSize(coded.data(), coded.size()) != coded.size()) return Status::kCorrupt;
  const unsigned long long announced = ZSTD_getFrameContentSize(coded.data(), coded.size());
  if (announced != raw.size()) return Status::kCorrupt;
  BudgetAllocator budget(decoder_memory_budget(raw.size()));
  const ZSTD_customMem memory = {&BudgetAllocator::allocate_for, &BudgetAllocator::release_for, &budget};
  const std::unique_ptr<ZSTD_DCtx, DctxDeleter> context(ZSTD_createDCtx_advanced(memory));
  if (!context) return Status::kCorrupt;
  ZSTD_DCtx* const dctx = context.get();
  ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, kMaxWindowLog);
  if (!history.empty() && ZSTD_isError(ZSTD_DCtx_refPrefix(dctx, history.data(), history.size()))) {
    return Status::kCorrupt;
  }
  const std::size_t result = ZSTD_decompressDCtx(dctx, raw.data(), raw.size(), coded.data(), coded.size());
  return !ZSTD_isError(result) && result == raw.size() ? Status::kOk : Status::kCorrupt;
}

}  // namespace lzcodec
