// PPMd var.H blocks with 7-Zip's range coder (Ppmd7z), which has no end mark: the decoder stops
// after exactly the block's raw size, and then proves that it used up exactly the coded bytes.
#include <7zip/Ppmd7.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "backend.h"
#include "budget_allocator.h"

namespace lzcodec {
namespace {

constexpr std::uint32_t kMemoryPerRawByte = 16;
// Ppmd7_Alloc asks for up to 3 bytes more than the model, to align its units.
constexpr std::size_t kAlignmentSlack = 3;
// The encoder checks between chunks whether its output has overrun, to give up early on a block
// that will not fit.
constexpr std::size_t kEncodeChunkBytes = std::size_t{1} << 20;

bool parameters_accepted(const PpmdParameters& parameters, std::size_t raw_bytes) {
  return parameters.order >= kPpmdMinOrder && parameters.order <= kPpmdMaxOrder &&
         parameters.memory_bytes >= kPpmdMinMemoryBytes && parameters.memory_bytes <= ppmd_memory_limit(raw_bytes);
}

// The library reaches its stream and allocator through the function records it is handed, so each
// of ours starts with that record and finds itself from the record's address.
template <typename Outer, typename Record>
Outer& outer_of(const Record* record) {
  static_assert(std::is_standard_layout_v<Outer> && offsetof(Outer, vtable) == 0);
  return *const_cast<Outer*>(reinterpret_cast<const Outer*>(record));
}

// Counts every byte the range decoder asks for, those past the end too (as zeros), so that a
// stream which needed more bytes than it has, or left some over, shows in the final count.
struct CountingReader {
  IByteIn vtable{&CountingReader::read};
  InBytes coded;
  std::size_t position = 0;

  static Byte read(IByteInPtr self) {
    CountingReader& reader = outer_of<CountingReader>(self);
    const std::size_t at = reader.position++;
    return at < reader.coded.size() ? std::to_integer<Byte>(reader.coded[at]) : Byte{0};
  }
  bool overran() const { return position > coded.size(); }
};

// Writes what fits and counts the rest, so that the encoder can tell a block that does not fit.
struct BoundedWriter {
  IByteOut vtable{&BoundedWriter::write};
  OutBytes coded;
  std::size_t position = 0;

  static void write(IByteOutPtr self, Byte value) {
    BoundedWriter& writer = outer_of<BoundedWriter>(self);
    if (writer.position < writer.coded.size()) writer.coded[writer.position] = std::byte{value};
    ++writer.position;
  }
  bool overran() const { return position > coded.size(); }
};

struct BudgetedAlloc {
  ISzAlloc vtable{&BudgetedAlloc::allocate, &BudgetedAlloc::release};
  BudgetAllocator* budget;

  static void* allocate(ISzAllocPtr self, std::size_t bytes) { return outer_of<BudgetedAlloc>(self).budget->allocate(bytes); }
  static void release(ISzAllocPtr self, void* block) { outer_of<BudgetedAlloc>(self).budget->release(block); }
};

// Frees the model on every way out.
class Model {
 public:
  explicit Model(const ISzAlloc& alloc) : alloc_(alloc) { Ppmd7_Construct(&state_); }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  ~Model() { Ppmd7_Free(&state_, &alloc_); }

  bool allocate(std::uint32_t memory_bytes) { return Ppmd7_Alloc(&state_, memory_bytes, &alloc_) != 0; }
  CPpmd7* get() { return &state_; }

 private:
  const ISzAlloc& alloc_;
  CPpmd7 state_;
};

}  // namespace

std::uint32_t ppmd_memory_limit(std::size_t raw_bytes) {
  const std::size_t useful = raw_bytes > kPpmdMaxMemoryBytes / kMemoryPerRawByte ? kPpmdMaxMemoryBytes
                                                                                 : raw_bytes * kMemoryPerRawByte;
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(useful, kPpmdMinMemoryBytes, kPpmdMaxMemoryBytes));
}

Status ppmd_encode(InBytes raw, const PpmdParameters& parameters, OutBytes coded, std::size_t& written) {
  if (!parameters_accepted(parameters, raw.size())) return Status::kDoesNotFit;
  BudgetAllocator tables(BudgetAllocator::kUnbounded, BudgetAllocator::Reach::kAtRandom);
  BudgetedAlloc alloc;
  alloc.budget = &tables;
  Model model(alloc.vtable);
  if (!model.allocate(parameters.memory_bytes)) return Status::kNoMemory;
  CPpmd7* const ppmd = model.get();
  BoundedWriter writer;
  writer.coded = coded;
  ppmd->rc.enc.Stream = &writer.vtable;
  Ppmd7z_Init_RangeEnc(ppmd);
  Ppmd7_Init(ppmd, static_cast<unsigned>(parameters.order));
  const auto* next = reinterpret_cast<const Byte*>(raw.data());
  const Byte* const end = next + raw.size();
  while (next != end) {
    const std::size_t chunk = std::min<std::size_t>(kEncodeChunkBytes, static_cast<std::size_t>(end - next));
    Ppmd7z_EncodeSymbols(ppmd, next, next + chunk);
    next += chunk;
    if (writer.overran()) return Status::kDoesNotFit;
  }
  Ppmd7z_Flush_RangeEnc(ppmd);
  if (writer.overran()) return Status::kDoesNotFit;
  written = writer.position;
  return Status::kOk;
}

Status ppmd_decode(InBytes coded, const PpmdParameters& parameters, OutBytes raw) {
  if (!parameters_accepted(parameters, raw.size())) return Status::kCorrupt;
  // The model is reached at random, as the encoder's.
  BudgetAllocator budget(parameters.memory_bytes + kAlignmentSlack, BudgetAllocator::Reach::kAtRandom);
  BudgetedAlloc alloc;
  alloc.budget = &budget;
  Model model(alloc.vtable);
  if (!model.allocate(parameters.memory_bytes)) return Status::kCorrupt;
  CPpmd7* const ppmd = model.get();
  CountingReader reader;
  reader.coded = coded;
  ppmd->rc.dec.Stream = &reader.vtable;
  if (!Ppmd7z_RangeDec_Init(&ppmd->rc.dec) || reader.overran()) return Status::kCorrupt;
  Ppmd7_Init(ppmd, static_cast<unsigned>(parameters.order));
  for (std::byte& out : raw) {
    const int symbol = Ppmd7z_DecodeSymbol(ppmd);
    if (symbol < 0 || reader.overran()) return Status::kCorrupt;
    out = static_cast<std::byte>(symbol);
  }
  return Ppmd7z_RangeDec_IsFinishedOK(&ppmd->rc.dec) && reader.position == coded.size() ? Status::kOk
                                                                                          : Status::kCorrupt;
}

}  // namespace lzcodec
