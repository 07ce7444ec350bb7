// What auto (codec 7) does at each level, and max (codec 10), which picks as auto does but by size
// alone: the policy a tuner edits, as the tables in auto_policy.cpp. Per level, how the input is
// cut into blocks, how far a block's coder may reach back into the data before it, and which
// candidates each kind of content gets; at every level, how auto tells the kinds apart, how a
// large block's sample picks the candidates that code it whole, and how much memory its trials
// may take together. What a level means to each coding library, and the plain codecs' block
// sizes, are the codec table's (codec_table.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "candidates.h"
#include "codec_table.h"
#include "content_classifier.h"
#include "status.h"

namespace lzcodec {

// How the input is cut into blocks for a codec at a level.
struct BlockLayout {
  // Auto looks at the data in chunks of this size, and cuts it where its kind changes; 0: fixed
  // blocks, whatever the data.
  std::size_t chunk_bytes = 0;
  // The most raw bytes a block holds. Auto cuts a longer stretch of one kind into blocks that
  // share it evenly, none larger than this.
  std::size_t block_bytes = 0;
  // How many raw bytes before a block its coder may start from (for methods that take history);
  // 0: every block stands alone. A block's history is the block before it, in a chain of two
  // blocks of one stretch, and only in a stretch long enough for several chains: decoding
  // follows a chain in order, and separate chains still decode in parallel.
  std::size_t history_bytes = 0;
  // A stretch of data that does not compress, or one that follows it, shorter than this is taken
  // as part of the stretch before it.
  std::size_t min_stretch_bytes = 0;
  // Text and other compressible data make stretches of their own when at least this long; 0: they
  // share their stretches. Cutting a stretch costs its LZ coder the repeats across the cut, so
  // only long stretches of text are worth a coder of their own.
  std::size_t min_text_stretch_bytes = 0;
  // Fixed blocks (no chunks) are each looked at as a whole; without, they all look like binary
  // data.
  bool look_at_blocks = false;
  // The most raw bytes a block of x86 code holds, where less than block_bytes; 0: block_bytes. At
  // the strong levels code goes to BCJ2, which decodes at LZMA's pace, or to a context model, one
  // block on one core: cut into a few blocks, an executable restores on as many cores.
  std::size_t code_block_bytes = 0;
  // Each JPEG or PNG file, up to a block's size, is a chunk of its own that does not compress, so
  // that no cut falls inside one: for the levels that keep deflate streams inflated and JPEG images
  // recoded, which must see them whole.
  bool whole_image_files = false;
};

// How codec `codec` at `level` cuts its input. A caller's `asked_block_bytes` (0: none) cuts fixed
// blocks of that size instead (no larger than the codec's largest), each looked at whole where the
// level looks at all, chained as the level chains its own.
BlockLayout block_layout_for(Codec codec, int level, std::size_t asked_block_bytes = 0);

// Which kind a stretch of chunks of several kinds is coded as: the first kind, in this order,
// that at least one chunk in so many has; else binary data. Records count by their most common
// stride.
struct StretchShares {
  std::size_t code_one_in;
  std::size_t text_one_in;
  std::size_t records_one_in;
};

// How auto looks at its input, the same at every level: where one chunk's kinds part, and which
// kind a stretch of chunks takes.
struct AutoLook {
  ClassifierThresholds thresholds;
  StretchShares shares;
};
const AutoLook& auto_look();

// About how much the coders of the trials that run at once may take together (encoder_memory_bytes):
// a trial that would go beyond it waits until others are done, and one always runs. Auto's and
// max's trials share one each; a plain codec runs one coder per block and thread, and has no
// budget.
std::size_t trial_memory_budget(Codec codec);
// The most one trial's coder may take (encode_block's limit; 0: none): for auto, a share of its
// budget that lets its strongest trials run side by side. Max weighs size alone, and its trials
// take turns; a plain codec's coder takes what its level says.
std::size_t trial_coder_memory_limit(Codec codec);

// The candidates that codec `codec` at `level` tries on a block of `raw_bytes` that looks like
// `look`: one for a plain codec, one or more for auto and max, none for storing. The result of least cost
// wins (result_cost); ties go to the earlier candidate.
CandidateList candidates_for(Codec codec, int level, ContentLook look, std::size_t raw_bytes);

// About how many nanoseconds a block coded with `method` takes to decode on one thread, per raw
// byte: what auto weighs a coder's decoding by. bench/ measures it again on every full run.
double decoding_ns_per_byte(Method method);

// About how many nanoseconds `coded`, what `candidate` made of a block of `raw_bytes`, takes to
// decode on one thread: decoding_ns_per_byte for each raw byte, but for a block of deflate streams
// kept inflated, what deflating each stream again costs (redeflating_ns_per_byte, from its record)
// and what its inner method costs on the transformed bytes.
double decoding_ns(const Candidate& candidate, std::size_t raw_bytes, InBytes coded);

// What `candidate` of `list` costs having coded `raw_bytes` into `coded`: its size, plus its
// decoding time at the list's rate. A slower decoder must win by more bytes the slower it is.
double result_cost(const CandidateList& list, const Candidate& candidate, std::size_t raw_bytes, InBytes coded);

// A large block with several candidates first runs them all on a sample of itself; only the
// candidates whose sample came close to the best one then code the whole block. The sample is
// slices spread evenly over the block, so that it sees each kind of data the block holds.
bool worth_sampling(const CandidateList& candidates, InBytes raw);
std::vector<std::byte> take_sample(InBytes raw);
// `sample_sizes[i]` is what candidate i made of the sample of `sample_bytes` (the sample's own
// size if it did not shrink it); the candidates whose cost (result_cost) came close to the least
// go on. A sample cannot see the repeats that lie far apart in its block; `far_gain` says what
// they are worth to a coder whose window spans the block (quick_far_gain), and such candidates'
// sample sizes count times that. Keeps the order, so that ties still go to the earlier candidate.
CandidateList candidates_near_best(const CandidateList& candidates, std::size_t sample_bytes,
                                   const std::array<std::size_t, kMaxCandidates>& sample_sizes, double far_gain);

// A payload of one block restores on one core. Where the candidates that go on to code such a block
// (a whole input, large enough to be sampled) all decode slowly, it is coded instead as two halves,
// each a block of its own, which a machine with two cores restores at once: worth it where the
// decoding time that saves for the fastest of them, at the list's rate, outweighs the bytes the cut
// loses. `expected_bytes` is what the sample promises the whole block codes to, `halves_loss` what
// cutting it in two loses (cut_loss), taken as no less than kLeastHalvingLoss, since a quick pass
// misses most of what a strong coder loses. Never for a list that weighs size alone.
bool worth_halving(const CandidateList& going_on, std::size_t raw_bytes, double expected_bytes, double halves_loss);
// What halving a block is taken to lose at least, as a share of its coded bytes: about the most
// LZMA lost on halves of the benchmark's files (bench/results/TUNING.md). The quick pass sees the
// long repeats across the cut, not the short ones a strong coder finds there too, nor what its
// model had learnt, and can see none where LZMA loses several percent. Without a floor a fast
// decoder's block would be halved for the little decoding time that saves.
inline constexpr double kLeastHalvingLoss = 0.05;

// How much smaller a block comes out for its repeats that lie farther apart than a context model
// remembers, as a factor of 1 or less: a quick coder's size for the whole block against the sum of
// its sizes for the block's parts of that reach. 1 for a block no larger than one part.
double quick_far_gain(InBytes raw);

// What cutting `stretch` into pieces of `piece_bytes` loses to the repeats across the cuts, by the
// same fast pass over the whole stretch and over each piece: the pieces' bytes over the whole's,
// less 1.
double cut_loss(InBytes stretch, std::size_t piece_bytes);

// Both for a sampled block, from one quick pass over the whole of it: its far gain
// (quick_far_gain), and where it may be halved (`halving`), what cutting it in two loses
// (cut_loss), else 0.
struct QuickMeasures {
  double far_gain = 1.0;
  double halving_loss = 0;
};
QuickMeasures quick_measures(InBytes raw, bool halving);
// A level's code blocks cut code only where that loses less than this: one program loses well
// under it to its cuts, a tree of programs, whose files repeat one another, far more.
inline constexpr double kCodeCutMostLoss = 0.01;

}  // namespace lzcodec
