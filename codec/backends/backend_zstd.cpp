// Zstandard frames without checksum (the block format has its own), long-distance matching where
// the settings ask for it; and bare zstd blocks coded with a dictionary, for small inputs.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createDCtx_advanced, to give the decoder a memory budget;
                                  // the block functions and prepared dictionaries
// Beginning a bare block with a dictionary and the block's size, so that the context's own tables
// are sized to the block, takes a function zstd marks deprecated in favour of frames.
#define ZSTD_DISABLE_DEPRECATE_WARNINGS
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <mutex>
#include <utility>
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

struct CDictDeleter {
  void operator()(ZSTD_CDict* dictionary) const { ZSTD_freeCDict(dictionary); }
};
struct DDictDeleter {
  void operator()(ZSTD_DDict* dictionary) const { ZSTD_freeDDict(dictionary); }
};

// An encoder's context whose tables come from `tables`, which places the large ones for random
// access.
std::unique_ptr<ZSTD_CCtx, CctxDeleter> new_encoder_context(BudgetAllocator& tables) {
  const ZSTD_customMem memory = {&BudgetAllocator::allocate_for, &BudgetAllocator::release_for, &tables};
  return std::unique_ptr<ZSTD_CCtx, CctxDeleter>(ZSTD_createCCtx_advanced(memory));
}

// A decoder's dictionary, its entropy tables read once per process and the content referred to
// where it lies: a small file is decoded in about the time reading them takes.
const ZSTD_DDict* prepared_dictionary(InBytes dictionary) {
  static std::mutex mutex;
  static std::vector<std::pair<const std::byte*, std::unique_ptr<ZSTD_DDict, DDictDeleter>>> prepared;
  const std::lock_guard lock(mutex);
  for (const auto& [data, ddict] : prepared) {
    if (data == dictionary.data()) return ddict.get();
  }
  std::unique_ptr<ZSTD_DDict, DDictDeleter> ddict(ZSTD_createDDict_advanced(
      dictionary.data(), dictionary.size(), ZSTD_dlm_byRef, ZSTD_dct_fullDict, ZSTD_defaultCMem));
  if (!ddict) return nullptr;
  prepared.emplace_back(dictionary.data(), std::move(ddict));
  return prepared.back().second.get();
}

// The coder's settings for a block of `raw_bytes` after a dictionary of `dictionary_bytes`: its
// tables sized to them, and a window over both. zstd's lazy2 parser (level 12 among others)
// indexes the dictionary in hash chains, which takes well under a millisecond: there the chains
// are searched as deep as the level says (not capped at a row's width by the row match finder,
// whose tables cost more to set up for one block), the tables hold no more positions than
// dictionary and block have, and matches start at 4 bytes, as many of a small file's matches into
// the dictionary are short. Measured on lazy2 only; the faster parsers keep zstd's settings.
ZSTD_compressionParameters dictionary_parameters(std::size_t raw_bytes, std::size_t dictionary_bytes, int zstd_level) {
  ZSTD_compressionParameters parameters = ZSTD_getCParams(zstd_level, raw_bytes, dictionary_bytes);
  if (parameters.strategy == ZSTD_lazy2) {
    const auto positions_log = static_cast<unsigned>(std::bit_width(raw_bytes + dictionary_bytes) - 1);
    parameters.hashLog = std::clamp(positions_log, static_cast<unsigned>(ZSTD_HASHLOG_MIN), parameters.hashLog);
    parameters.chainLog = std::clamp(positions_log, static_cast<unsigned>(ZSTD_CHAINLOG_MIN), parameters.chainLog);
    parameters.minMatch = 4;
  }
  return parameters;
}

// A dictionary prepared for the encoder with `parameters`; hash chains rather than rows for the
// lazy2 parser (dictionary_parameters).
std::unique_ptr<ZSTD_CDict, CDictDeleter> encoder_dictionary(InBytes dictionary,
                                                             const ZSTD_compressionParameters& parameters) {
  ZSTD_CCtx_params* const settings = ZSTD_createCCtxParams();
  if (settings == nullptr) return nullptr;
  bool set = !ZSTD_isError(ZSTD_CCtxParams_init_advanced(settings, {parameters, {}}));
  if (parameters.strategy == ZSTD_lazy2) {
    set = set && !ZSTD_isError(ZSTD_CCtxParams_setParameter(settings, ZSTD_c_useRowMatchFinder, ZSTD_ps_disable));
  }
  std::unique_ptr<ZSTD_CDict, CDictDeleter> prepared(
      set ? ZSTD_createCDict_advanced2(dictionary.data(), dictionary.size(), ZSTD_dlm_byRef, ZSTD_dct_fullDict,
                                       settings, ZSTD_defaultCMem)
          : nullptr);
  ZSTD_freeCCtxParams(settings);
  return prepared;
}

// Whether the reserved bits of a bare block's sequence modes byte are 0, as zstd's format asks.
// zstd 1.5.4's decoder ignores them (later versions refuse them), so a bit flipped there would
// restore the same bytes from bytes no encoder writes; checked here, every coded bit counts. Only
// for a block that decoded: its sections' lengths are then known to be within it.
bool sequence_modes_reserved_bits_clear(InBytes coded) {
  const auto byte = [&](std::size_t at) { return at < coded.size() ? static_cast<std::size_t>(coded[at]) : 0; };
  const std::size_t type = byte(0) & 3;
  const std::size_t size_format = (byte(0) >> 2) & 3;
  std::size_t literals = 0;  // the literals section's length, its header included
  if (type <= 1) {  // raw or RLE literals: the header gives their regenerated size
    std::size_t header = 1;
    std::size_t regenerated = byte(0) >> 3;
    if (size_format == 1) {
      header = 2;
      regenerated = (byte(0) >> 4) | byte(1) << 4;
    } else if (size_format == 3) {
      header = 3;
      regenerated = (byte(0) >> 4) | byte(1) << 4 | byte(2) << 12;
    }
    literals = header + (type == 0 ? regenerated : 1);
  } else {  // Huffman-coded literals: the header gives their coded size
    const std::size_t header = size_format <= 1 ? 3 : size_format == 2 ? 4 : 5;
    const std::size_t size_bits = size_format <= 1 ? 10 : size_format == 2 ? 14 : 18;
    std::uint64_t fields = 0;
    for (std::size_t i = 0; i < header; ++i) fields |= static_cast<std::uint64_t>(byte(i)) << (8 * i);
    literals = header + static_cast<std::size_t>((fields >> (4 + size_bits)) & ((std::uint64_t{1} << size_bits) - 1));
  }
  const std::size_t count = byte(literals);
  if (count == 0) return true;  // no sequences, and no modes byte
  const std::size_t modes = literals + (count < 128 ? 1 : count < 255 ? 2 : 3);
  return modes < coded.size() && (byte(modes) & 3) == 0;
}

int window_log_for(std::size_t raw_bytes) {
  const int needed = static_cast<int>(std::bit_width(raw_bytes > 1 ? raw_bytes - 1 : 1));
  return std::clamp(needed, kMinWindowLog, kMaxWindowLog);
}

// The coder's settings for a block of `raw_bytes` after `history_bytes`: the level's, with a window
// over both where matches reach back into the history or long-distance matching runs; and where
// their tables would take more than the settings' memory limit, tables that index fewer positions,
// the larger of the two shrunk first. A binary tree of half the window still finds what the
// optimal parser mostly takes, and long-distance matching still reaches over the whole window.
ZSTD_compressionParameters encoder_parameters(std::size_t raw_bytes, std::size_t history_bytes,
                                              const ZstdSettings& settings) {
  ZSTD_compressionParameters parameters = ZSTD_getCParams(settings.level, raw_bytes + history_bytes, 0);
  if (settings.long_matching || history_bytes > 0) {
    parameters.windowLog = static_cast<unsigned>(window_log_for(raw_bytes + history_bytes));
  }
  if (settings.memory_limit == 0) return parameters;
  while (ZSTD_estimateCCtxSize_usingCParams(parameters) > settings.memory_limit) {
    if (parameters.chainLog >= parameters.hashLog && parameters.chainLog > ZSTD_CHAINLOG_MIN) {
      --parameters.chainLog;
    } else if (parameters.hashLog > ZSTD_HASHLOG_MIN) {
      --parameters.hashLog;
    } else {
      break;
    }
  }
  return parameters;
}

}  // namespace

Status zstd_encode(InBytes raw, InBytes history, const ZstdSettings& settings, OutBytes coded, std::size_t& written) {
  BudgetAllocator tables(BudgetAllocator::kUnbounded, BudgetAllocator::Reach::kAtRandom);
  const std::unique_ptr<ZSTD_CCtx, CctxDeleter> context = new_encoder_context(tables);
  if (!context) return Status::kNoMemory;
  ZSTD_CCtx* const cctx = context.get();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, settings.level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_dictIDFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
  if (settings.long_matching) ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
  // Matches may reach back over the whole history, and the decoder's window covers it too.
  const ZSTD_compressionParameters parameters = encoder_parameters(raw.size(), history.size(), settings);
  if (settings.long_matching || !history.empty()) {
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, static_cast<int>(parameters.windowLog));
  }
  // Otherwise the level's tables, sized by zstd itself as ever.
  ZstdSettings unlimited = settings;
  unlimited.memory_limit = 0;
  const ZSTD_compressionParameters levels = encoder_parameters(raw.size(), history.size(), unlimited);
  if (parameters.chainLog != levels.chainLog || parameters.hashLog != levels.hashLog) {
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_chainLog, static_cast<int>(parameters.chainLog));
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_hashLog, static_cast<int>(parameters.hashLog));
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
  return ZSTD_estimateCCtxSize_usingCParams(encoder_parameters(raw_bytes, history_bytes, settings));
}

std::size_t zstd_quick_size(InBytes raw) {
  BudgetAllocator tables(BudgetAllocator::kUnbounded, BudgetAllocator::Reach::kAtRandom);
  const std::unique_ptr<ZSTD_CCtx, CctxDeleter> context = new_encoder_context(tables);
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

Status zstd_dictionary_encode(InBytes raw, InBytes dictionary, int zstd_level, OutBytes coded, std::size_t& written) {
  if (raw.empty() || raw.size() > kZstdBareBlockBytes || dictionary.empty()) return Status::kDoesNotFit;
  const ZSTD_compressionParameters parameters = dictionary_parameters(raw.size(), dictionary.size(), zstd_level);
  const std::unique_ptr<ZSTD_CDict, CDictDeleter> cdict = encoder_dictionary(dictionary, parameters);
  const std::unique_ptr<ZSTD_CCtx, CctxDeleter> context(ZSTD_createCCtx());
  if (!cdict || !context) return Status::kNoMemory;
  ZSTD_CCtx* const cctx = context.get();
  // The block's size lets zstd size the context's own tables to the block, which it then searches
  // apart from the dictionary's; its fastest parsers find more when the dictionary's small tables
  // are copied into the context's, as they are when the size is not given.
  const unsigned long long block_size = parameters.strategy >= ZSTD_lazy2 ? raw.size() : ZSTD_CONTENTSIZE_UNKNOWN;
  if (ZSTD_isError(ZSTD_compressBegin_usingCDict_advanced(cctx, cdict.get(), {}, block_size)) ||
      ZSTD_getBlockSize(cctx) < raw.size()) {
    return Status::kDoesNotFit;
  }
  const std::size_t result = ZSTD_compressBlock(cctx, coded.data(), coded.size(), raw.data(), raw.size());
  if (ZSTD_isError(result)) {
    return ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation ? Status::kNoMemory : Status::kDoesNotFit;
  }
  // 0: zstd would store the block, and a bare block cannot say so; the payload stores it instead.
  if (result == 0) return Status::kDoesNotFit;
  written = result;
  return Status::kOk;
}

std::size_t zstd_dictionary_encoder_memory(std::size_t raw_bytes, std::size_t dictionary_bytes, int zstd_level) {
  const ZSTD_compressionParameters parameters = dictionary_parameters(raw_bytes, dictionary_bytes, zstd_level);
  return ZSTD_estimateCCtxSize_usingCParams(parameters) +
         ZSTD_estimateCDictSize_advanced(dictionary_bytes, parameters, ZSTD_dlm_byRef);
}

Status zstd_dictionary_decode(InBytes coded, InBytes dictionary, OutBytes raw) {
  if (raw.empty() || raw.size() > kZstdBareBlockBytes || coded.empty() || coded.size() >= raw.size() ||
      dictionary.empty()) {
    return Status::kCorrupt;
  }
  const ZSTD_DDict* const ddict = prepared_dictionary(dictionary);
  if (ddict == nullptr) return Status::kCorrupt;
  BudgetAllocator budget(decoder_memory_budget(raw.size()));
  const ZSTD_customMem memory = {&BudgetAllocator::allocate_for, &BudgetAllocator::release_for, &budget};
  const std::unique_ptr<ZSTD_DCtx, DctxDeleter> context(ZSTD_createDCtx_advanced(memory));
  if (!context) return Status::kCorrupt;
  ZSTD_DCtx* const dctx = context.get();
  if (ZSTD_isError(ZSTD_decompressBegin_usingDDict(dctx, ddict))) return Status::kCorrupt;
  // The block decoder reads the literals and the sequences that the block's own headers size, and
  // fails unless the sequences' bit stream ends exactly at the block's last byte.
  const std::size_t result = ZSTD_decompressBlock(dctx, raw.data(), raw.size(), coded.data(), coded.size());
  return !ZSTD_isError(result) && result == raw.size() && sequence_modes_reserved_bits_clear(coded) ? Status::kOk
                                                                                                    : Status::kCorrupt;
}

}  // namespace lzcodec
