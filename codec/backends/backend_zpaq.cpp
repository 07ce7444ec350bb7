// libzpaq's coder and decoder, driven one level below its archive format: the model is compiled
// from our own text on both sides, and the coded bytes are only the arithmetic-coded data.
#include <zpaq/libzpaq.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "backend.h"
#include "huge_pages.h"
#include "zpaq_models.h"

// libzpaq reports every failure through this function, which must not return: a damaged stream
// (the range leaves its bounds, the data runs out, the end mark is wrong) and a failed allocation
// alike. The adapter's entry points catch it.
namespace libzpaq {
struct Failure : std::exception {
  explicit Failure(const char* message) : out_of_memory(std::strcmp(message, "Out of memory") == 0) {}
  const char* what() const noexcept override { return "libzpaq failed"; }
  bool out_of_memory;
};
void error(const char* message) { throw Failure(message); }
}  // namespace libzpaq

// libzpaq's own allocations, calloc's in its source: scripts/build-zpaq.sh renames them to this.
// Its predictor's tables are hundreds of MiB reached at random for every bit coded.
extern "C" void* lzcodec_zpaq_calloc(std::size_t count, std::size_t size);
extern "C" void* lzcodec_zpaq_calloc(std::size_t count, std::size_t size) {
  void* const tables = std::calloc(count, size);
  if (tables != nullptr) lzcodec::advise_huge_pages(tables, count * size);
  return tables;
}

namespace lzcodec {
namespace {

constexpr std::size_t kMinMemoryLimitBytes = std::size_t{512} << 20;
constexpr std::size_t kMaxMemoryLimitBytes = std::size_t{1} << 30;
// The first byte of a segment's data: 0, no post-processing program follows.
constexpr int kNoPostProcessing = 0;
// A segment's coded data ends with four zero bytes, which the range decoder reads as its last
// word; the block leaves them out and the decoder is handed them.
constexpr std::size_t kEndZeros = 4;

// Compiles our model into `hcomp`. The text has no PCOMP section, so `pcomp` stays empty.
void compile_model(ZpaqModel model, libzpaq::ZPAQL& hcomp, libzpaq::ZPAQL& pcomp) {
  ZpaqModelText text = zpaq_model_text(model);
  libzpaq::Compiler(text.config, text.args.data(), hcomp, pcomp, nullptr);
}

// Writes what fits and counts the rest, so that the encoder can tell a block that does not fit.
class BoundedWriter : public libzpaq::Writer {
 public:
  explicit BoundedWriter(OutBytes coded) : coded_(coded) {}
  void put(int c) override {
    if (position_ < coded_.size()) coded_[position_] = static_cast<std::byte>(c);
    ++position_;
  }
  std::size_t position() const { return position_; }
  bool overran() const { return position_ > coded_.size(); }

 private:
  OutBytes coded_;
  std::size_t position_ = 0;
};

// Hands out the coded bytes, then the segment's end zeros, then the end of input; counts what
// it handed out.
class CodedReader : public libzpaq::Reader {
 public:
  explicit CodedReader(InBytes coded) : coded_(coded) {}
  int get() override {
    if (position_ < coded_.size()) return std::to_integer<int>(coded_[position_++]);
    if (position_ < coded_.size() + kEndZeros) return ++position_, 0;
    return -1;
  }
  int read(char* buffer, int n) override {
    int count = 0;
    for (int c; count < n && (c = get()) >= 0; ++count) buffer[count] = static_cast<char>(c);
    return count;
  }
  std::size_t position() const { return position_; }

 private:
  InBytes coded_;
  std::size_t position_ = 0;
};

Status encode_all(libzpaq::Encoder& encoder, InBytes raw, BoundedWriter& writer) {
  encoder.compress(kNoPostProcessing);
  // Checked between chunks, to give up early on a block that will not fit.
  constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  for (std::size_t at = 0; at < raw.size(); at += kChunkBytes) {
    const std::size_t end = std::min(raw.size(), at + kChunkBytes);
    for (std::size_t i = at; i < end; ++i) encoder.compress(std::to_integer<int>(raw[i]));
    if (writer.overran()) return Status::kDoesNotFit;
  }
  encoder.compress(-1);
  return writer.overran() ? Status::kDoesNotFit : Status::kOk;
}

}  // namespace

std::size_t zpaq_model_memory(ZpaqModel model) {
  libzpaq::ZPAQL hcomp;
  libzpaq::ZPAQL pcomp;
  compile_model(model, hcomp, pcomp);
  return static_cast<std::size_t>(hcomp.memory());
}

std::size_t zpaq_memory_limit(std::size_t raw_bytes) {
  if (raw_bytes > kMaxMemoryLimitBytes / kZpaqMemoryPerRawByte) return kMaxMemoryLimitBytes;
  return std::clamp(raw_bytes * kZpaqMemoryPerRawByte, kMinMemoryLimitBytes, kMaxMemoryLimitBytes);
}

Status zpaq_encode(InBytes raw, ZpaqModel model, OutBytes coded, std::size_t& written) {
  try {
    libzpaq::ZPAQL hcomp;
    libzpaq::ZPAQL pcomp;
    compile_model(model, hcomp, pcomp);
    BoundedWriter writer(coded);
    libzpaq::Encoder encoder(hcomp);
    encoder.out = &writer;
    encoder.init();
    const Status status = encode_all(encoder, raw, writer);
    if (status != Status::kOk) return status;
    if (raw.size() / kZpaqMaxRawPerCodedByte > writer.position()) return Status::kDoesNotFit;
    written = writer.position();
    return Status::kOk;
  } catch (const libzpaq::Failure& failure) {
    return failure.out_of_memory ? Status::kNoMemory : Status::kDoesNotFit;
  } catch (const std::bad_alloc&) {
    return Status::kNoMemory;
  }
}

Status zpaq_decode(InBytes coded, ZpaqModel model, OutBytes raw) {
  try {
    libzpaq::ZPAQL hcomp;
    libzpaq::ZPAQL pcomp;
    compile_model(model, hcomp, pcomp);
    if (hcomp.memory() > static_cast<double>(zpaq_memory_limit(raw.size())) ||
        raw.size() / kZpaqMaxRawPerCodedByte > coded.size()) {
      return Status::kCorrupt;
    }
    CodedReader reader(coded);
    libzpaq::Decoder decoder(hcomp);
    decoder.in = &reader;
    decoder.init();
    if (decoder.decompress() != kNoPostProcessing) return Status::kCorrupt;
    for (std::byte& out : raw) {
      const int c = decoder.decompress();
      if (c < 0) return Status::kCorrupt;
      out = static_cast<std::byte>(c);
    }
    if (decoder.decompress() != -1) return Status::kCorrupt;
    return reader.position() - static_cast<std::size_t>(decoder.buffered()) == coded.size() + kEndZeros
               ? Status::kOk
               : Status::kCorrupt;
  } catch (const libzpaq::Failure& failure) {
    return failure.out_of_memory ? Status::kNoMemory : Status::kCorrupt;
  } catch (const std::bad_alloc&) {
    return Status::kNoMemory;
  }
}

}  // namespace lzcodec
