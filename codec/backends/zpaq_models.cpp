#include "zpaq_models.h"

namespace lzcodec {
namespace {

// Text: orders 0 to 4 and 6, the current word (letters, case folded) and the current word with
// the one before it, and a match model for long repeats, mixed under the order-1 context and
// refined by an order-1 SSE. $1 doubles every table once per step.
constexpr const char* kTextModel = R"(
comp 4 8 0 0 12
  0 icm 8
  1 isse $1+17 0
  2 isse $1+19 1
  3 isse $1+20 2
  4 isse $1+20 3
  5 isse $1+20 4
  6 isse $1+19 5
  7 isse $1+19 6
  8 match $1+21 $1+24
  9 mix 16 0 9 24 255
  10 sse 16 9 32 255
  11 mix2 0 9 10 24 0
hcomp
  c++ *c=a b=c a=0
  d= 1 hash *d=a
  b-- d++ hash *d=a
  b-- d++ hash *d=a
  b-- d++ hash *d=a
  b-- hash b-- d++ hash *d=a
  d= 8 *d=a
  a=*c a-= 65 a< 26 if a+= 32 endif a+= 65
  r=a 4 a-= 97 d= 6 a< 26 if
    a=r 4 hashd
  else
    a=*d a== 0 ifnot r=a 2 *d=0 endif
  endif
  d= 7 a=r 2 *d=a d= 6 a=*d d= 7 hashd
  a=*c a<<= 8 d= 9 *d=a d++ *d=a
  halt
end
)";

// Binary data and code: orders 0 to 4 and 6, two sparse contexts (the byte two back; the bytes
// two and four back, for 16- and 32-bit fields), and a match model, mixed and refined as text's.
constexpr const char* kBinaryModel = R"(
comp 4 8 0 0 12
  0 icm 8
  1 isse $1+17 0
  2 isse $1+19 1
  3 isse $1+20 2
  4 isse $1+20 3
  5 isse $1+20 4
  6 icm $1+16
  7 icm $1+17
  8 match $1+21 $1+24
  9 mix 16 0 9 24 255
  10 sse 16 9 32 255
  11 mix2 0 9 10 24 0
hcomp
  c++ *c=a b=c a=0
  d= 1 hash *d=a
  b-- d++ hash *d=a
  b-- d++ hash *d=a
  b-- d++ hash *d=a
  b-- hash b-- d++ hash *d=a
  d= 8 *d=a
  b=c b-- a= 1 hash d= 6 *d=a
  b-- b-- hash d++ *d=a
  a=*c a<<= 8 d= 9 *d=a d++ *d=a
  halt
end
)";

// Code, after the x86 branch conversion: the binary model's orders 0 to 2, 4 and 6 (order 3 paid
// less than what replaced it), sparse contexts that skip the bytes between an opcode and its
// operands (the byte two back; three back; two and three back; two and four back), an indirect
// context (the two bytes that last followed the current one, with it), and a match model. Two
// mixers, one under order 1 and one under the top bits of the byte two back, each catch what the
// other misses, and a third blends them, refined as text's. The second mixer's and the blend's
// contexts are small so that their weights stay in cache: on x86-64 code this codes 5 to 8 %
// smaller than the binary model, in about a quarter more time. H[32..287] holds the indirect table.
constexpr const char* kCodeModel = R"(
comp 9 8 0 0 16
  0 icm 8
  1 isse $1+17 0
  2 isse $1+19 1
  3 isse $1+20 2
  4 isse $1+20 3
  5 icm $1+16
  6 icm $1+17
  7 icm $1+16
  8 icm $1+17
  9 icm $1+16
  10 match $1+21 $1+24
  11 mix 16 0 11 24 255
  12 mix 10 0 11 24 255
  13 mix2 8 11 12 24 255
  14 sse 16 13 32 255
  15 mix2 0 13 14 24 0
hcomp
  c++ *c=a b=c a=0
  d= 1 hash *d=a
  b-- d++ hash *d=a
  b-- hash b-- d++ hash *d=a
  b-- hash b-- d++ hash *d=a
  d= 10 *d=a
  b=c b-- a= 1 hash d= 5 *d=a
  b-- b-- hash d++ *d=a
  b=c b-- b-- a= 3 hash d++ *d=a
  b++ hash d++ *d=a
  a=*b a+= 32 d=a a=*d a<<= 8 a+=*c a<<= 16 a>>= 16 *d=a
  a=*c a+= 32 d=a a=*d b=c hash d= 9 *d=a
  a=*c a<<= 8 d= 11 *d=a d= 14 *d=a
  b-- a=*b a>>= 6 a<<= 8 d= 12 *d=a
  halt
end
)";

}  // namespace

ZpaqModelText zpaq_model_text(ZpaqModel model) {
  switch (model) {
    case ZpaqModel::kText: return {kTextModel, {0}};
    case ZpaqModel::kTextStrong: return {kTextModel, {1}};
    case ZpaqModel::kBinary: return {kBinaryModel, {0}};
    case ZpaqModel::kBinaryStrong: return {kBinaryModel, {1}};
    case ZpaqModel::kCode: return {kCodeModel, {0}};
    case ZpaqModel::kCodeStrong: return {kCodeModel, {1}};
  }
  return {kBinaryModel, {0}};
}

}  // namespace lzcodec
