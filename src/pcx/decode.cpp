// The decoder: one line of run-length code into its bytes. With glibc the
// code is decoded where the stream's buffer holds it; elsewhere it is read
// from the stream in blocks where it can seek, byte by byte where it
// cannot. Either way the code is walked 64 bytes at a time, or unit by unit
// where it is mostly long runs.
#include <algorithm>
#include <cstring>

#include "pcx/codec.h"
#include "pcx/decode_x86.h"
#include "simd/bits.h"
#include "simd/simd_path.h"

namespace {

// Room the fast decoding loop keeps before the line's end (63 literals
// stored as pieces of 16 bytes and a run of 63 as words of 8) and code bytes
// it needs at hand (64 looked at, and pieces of literals read from them).
constexpr std::ptrdiff_t PCX_FAST_ROOM = 136;
constexpr std::ptrdiff_t PCX_FAST_CODE = 80;
// Room in which a whole block of 64 code bytes fits: at most 32 runs of 63,
// and the room above.
constexpr std::ptrdiff_t PCX_BLOCK_ROOM = 32 * PCX_MAX_RUN + PCX_FAST_ROOM;

// The count bytes (both top bits set) among the 64 bytes at pb: bit i for
// byte i.
inline std::uint64_t fnCountByteMaskPlain(const unsigned char* pb) {
  std::uint64_t ullMask = 0;
  for (int iWord = 0; iWord < 8; ++iWord) {
    const std::uint64_t ull = fnLoadLittle64(pb + 8 * iWord);
    const std::uint64_t ullTops = ull & (ull << 1) & BITS_BYTE_TOPS;
    ullMask |= std::uint64_t{fnGatherTops(ullTops)} << (8 * iWord);
  }
  return ullMask;
}

// The mask on the path PATH: by SSE2 from SSE2 on (decode_x86.h).
template <SIMDPATH PATH>
inline std::uint64_t fnCountByteMask(const unsigned char* pb) {
#if defined(__SSE2__)
  if constexpr (PATH >= SIMD_SSE2) return fnCountByteMaskSse2(pb);
#endif
  return fnCountByteMaskPlain(pb);
}

// The bytes equal to the count byte of one (PCX_COUNT_ONE, or a data byte
// of that value) among the 64 bytes at pb: bit i for byte i.
inline std::uint64_t fnRunOfOneMaskPlain(const unsigned char* pb) {
  std::uint64_t ullMask = 0;
  for (int iWord = 0; iWord < 8; ++iWord) {
    const std::uint64_t ull = fnLoadLittle64(pb + 8 * iWord) ^ fnBroadcast8(PCX_COUNT_ONE);
    const std::uint64_t ullOnes = fnNonZeroBytes(ull) ^ BITS_BYTE_TOPS;
    ullMask |= std::uint64_t{fnGatherTops(ullOnes)} << (8 * iWord);
  }
  return ullMask;
}

// The same on the path PATH.
template <SIMDPATH PATH>
inline std::uint64_t fnRunOfOneMask(const unsigned char* pb) {
#if defined(__SSE2__)
  if constexpr (PATH >= SIMD_SSE2) return fnRunOfOneMaskSse2(pb);
#endif
  return fnRunOfOneMaskPlain(pb);
}

// How to drop some of eight bytes held in a word (first byte lowest) and
// close the gaps: keep the bytes of ullKeep, then in three steps move the
// bytes of aullMove[i] down by 1 << i bytes (each kept byte moves by the
// bytes dropped below it, which the steps add up bit by bit). ullLength
// bytes remain.
struct BYTEDROP {
  std::uint64_t ullKeep;
  std::uint64_t aullMove[3];
  std::uint64_t ullLength;
};
struct BYTEDROPTABLE {
  BYTEDROP a[256];
};
// The table for each set of dropped bytes, bit i for byte i: the moves of a
// compression of the word's bits by its kept bits, a prefix count of the
// dropped bits below each, of which only the steps of whole bytes move
// anything.
constexpr BYTEDROPTABLE fnByteDropTable() {
  BYTEDROPTABLE table{};
  for (unsigned uDrop = 0; uDrop < 256; ++uDrop) {
    BYTEDROP& drop = table.a[uDrop];
    std::uint64_t ullKeep = 0;
    for (unsigned u = 0; u < 8; ++u) {
      if ((uDrop >> u & 1U) == 0) {
        ullKeep |= std::uint64_t{0xFF} << (8 * u);
        ++drop.ullLength;
      }
    }
    drop.ullKeep = ullKeep;
    std::uint64_t ullMask = ullKeep;
    std::uint64_t ullBelow = ~ullMask << 1;
    for (int iStep = 0; iStep < 6; ++iStep) {
      std::uint64_t ullPrefix = ullBelow ^ (ullBelow << 1);
      for (int iShift = 2; iShift < 64; iShift *= 2) ullPrefix ^= ullPrefix << iShift;
      const std::uint64_t ullMove = ullPrefix & ullMask;
      ullMask = (ullMask ^ ullMove) | (ullMove >> (1 << iStep));
      if (iStep >= 3) drop.aullMove[iStep - 3] = ullMove;
      ullBelow &= ~ullPrefix;
    }
  }
  return table;
}
constexpr BYTEDROPTABLE BYTE_DROP_TABLE = fnByteDropTable();

// Stores the bytes of the eight at pbCode that are not in uDrop, closed up,
// at pbOut; returns their number. Eight bytes are stored.
inline unsigned fnDropBytes8(const unsigned char* pbCode, unsigned uDrop, unsigned char* pbOut) {
  const BYTEDROP& drop = BYTE_DROP_TABLE.a[uDrop];
  std::uint64_t ull = fnLoadLittle64(pbCode) & drop.ullKeep;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t ullMoved = ull & drop.aullMove[i];
    ull = (ull ^ ullMoved) | (ullMoved >> (8 << i));
  }
  fnStoreLittle64(pbOut, ull);
  return static_cast<unsigned>(drop.ullLength);
}

// Drops the count bytes ullDrops (eight bits a word) from the uWords words
// at pbCode, by shuffles from SSSE3 on; returns the position after the kept
// bytes.
template <SIMDPATH PATH>
inline unsigned char* fnDropWords(const unsigned char* pbCode, std::uint64_t ullDrops,
                                  unsigned uWords, unsigned char* pbOut) {
#if defined(SIMD_X86_BUILT)
  if constexpr (PATH >= SIMD_SSSE3) return fnDropWordsShuffle(pbCode, ullDrops, uWords, pbOut);
#endif
  for (unsigned uWord = 0; uWord < uWords; ++uWord) {
    const auto uDrop = static_cast<unsigned>(ullDrops >> (8 * uWord)) & 0xFFU;
    pbOut += fnDropBytes8(pbCode + 8 * uWord, uDrop, pbOut);
  }
  return pbOut;
}

// Stores 64 copies of bData at pb, the room of the longest run, without a
// branch on the run's length; what lies past the run is overwritten later.
inline void fnStoreRun64(unsigned char* pb, unsigned char bData) {
  const std::uint64_t ullData = fnBroadcast8(bData);
  for (unsigned u = 0; u < 64; u += 8) std::memcpy(pb + u, &ullData, sizeof ullData);
}

// Decodes the units of the 64 code bytes at pbCode whose count bytes are
// ullCounts into the line from *ppbOut; returns the code bytes taken. The
// walk goes from count byte to count byte, each position found without
// waiting for the unit before: the literals before it are copied in pieces
// of 16 (most stretches are shorter), then its run is stored as words of 8
// copies. Bytes stored past a unit are overwritten by the next ones, all
// inside the line. NEAR_END: the walk stops once the room the fast loop
// keeps is used up; otherwise the whole block fits.
//
// Units of one (PCX_COUNT_ONE, ullOnes) before the first other count byte
// need no run: their count bytes are dropped and their data bytes join the
// literals. Noise, where nearly every count byte counts one, is so decoded
// eight code bytes at a time by a table (the whole words before that count
// byte), the rest of them by a shorter walk. Such units yield at most one
// byte per code byte, which the room of the fast loop holds.
template <SIMDPATH PATH, bool NEAR_END>
inline unsigned fnDecodeBlock(const unsigned char* pbCode, std::uint64_t ullCounts,
                              std::uint64_t ullOnes, unsigned char** ppbOut,
                              const unsigned char* pbLineEnd) {
  unsigned char* pbOut = *ppbOut;
  unsigned uPos = 0;  // the next unit
  const std::uint64_t ullOthers = ullCounts & ~ullOnes;
  // Whole words before the first other count byte: their count bytes are
  // dropped eight code bytes at a time.
  const unsigned uWords =
      ullOthers == 0 ? 8 : static_cast<unsigned>(fnTrailingZeros(ullOthers)) / 8;
  if (uWords > 0) {
    pbOut = fnDropWords<PATH>(pbCode, ullCounts, uWords, pbOut);
    uPos = 8 * uWords;
    const bool fDataAfter = (ullCounts >> (uPos - 1) & 1U) != 0;
    ullCounts &= (~std::uint64_t{0} << (uPos - 1)) << 1;
    // The data byte of a count byte that ends the words.
    if (fDataAfter) *pbOut++ = pbCode[uPos++];
  }
  std::uint64_t ullShort = ullCounts & ((ullOthers & (0 - ullOthers)) - 1);
  if (ullShort != 0) {
    ullCounts &= ~ullShort;
    while (ullShort != 0) {
      const auto uCountAt = static_cast<unsigned>(fnTrailingZeros(ullShort));
      ullShort &= ullShort - 1;
      const unsigned uLiterals = uCountAt - uPos;
      std::memcpy(pbOut, pbCode + uPos, 16);
      for (unsigned u = 16; u < uLiterals; u += 16) std::memcpy(pbOut + u, pbCode + uPos + u, 16);
      pbOut += uLiterals;
      uPos = uCountAt + 1;
    }
    // The last data byte, so that the walk stands at a unit again.
    *pbOut++ = pbCode[uPos++];
    if (NEAR_END && pbLineEnd - pbOut < PCX_FAST_ROOM) {
      *ppbOut = pbOut;
      return uPos;
    }
  }
  while (ullCounts != 0) {
    const auto uCountAt = static_cast<unsigned>(fnTrailingZeros(ullCounts));
    ullCounts &= ullCounts - 1;
    const unsigned uLiterals = uCountAt - uPos;
    std::memcpy(pbOut, pbCode + uPos, 16);
    for (unsigned u = 16; u < uLiterals; u += 16) std::memcpy(pbOut + u, pbCode + uPos + u, 16);
    pbOut += uLiterals;
    const unsigned uCount = pbCode[uCountAt] & PCX_COUNT_MASK;
    if (NEAR_END) {
      const std::uint64_t ullData = fnBroadcast8(pbCode[uCountAt + 1]);
      std::memcpy(pbOut, &ullData, sizeof ullData);
      for (unsigned u = 8; u < uCount; u += 8) std::memcpy(pbOut + u, &ullData, sizeof ullData);
    } else {
      // Far from the end a whole run's room is stored, without a branch on
      // the run's length.
      fnStoreRun64(pbOut, pbCode[uCountAt + 1]);
    }
    pbOut += uCount;
    uPos = uCountAt + 2;
    if (NEAR_END && pbLineEnd - pbOut < PCX_FAST_ROOM) break;
  }
  if (ullCounts == 0 && uPos < 64 && (!NEAR_END || pbLineEnd - pbOut >= PCX_FAST_ROOM)) {
    // The literals after the last count byte.
    for (unsigned u = uPos; u < 64; u += 16) std::memcpy(pbOut + u - uPos, pbCode + u, 16);
    pbOut += 64 - uPos;
    uPos = 64;
  }
  *ppbOut = pbOut;
  return uPos;
}

// Decodes code units as fnDecodeUnits does, one unit at a time: a count
// byte's run stored as one 64-byte fill where the line has the room, a
// literal as itself. Where most of the code is runs of many bytes this is
// faster than the walk of blocks, which pays for 64 code bytes at a time.
inline void fnDecodeRuns(const unsigned char** ppbCode, const unsigned char* pbCodeEnd,
                         unsigned char** ppbOut, unsigned char* pbLineEnd) {
  const unsigned char* pbCode = *ppbCode;
  unsigned char* pbOut = *ppbOut;
  // Far from both ends no unit needs a test of room.
  while (pbCodeEnd - pbCode >= 2 && pbLineEnd - pbOut >= PCX_MAX_RUN + 1) {
    const unsigned uCode = pbCode[0];
    if (fnIsCountByte(uCode)) {
      fnStoreRun64(pbOut, pbCode[1]);
      pbOut += uCode & PCX_COUNT_MASK;
      pbCode += 2;
    } else {
      *pbOut++ = static_cast<unsigned char>(uCode);
      ++pbCode;
    }
  }
  while (pbOut < pbLineEnd && pbCode < pbCodeEnd) {
    if (fnIsCountByte(pbCode[0])) {
      if (pbCodeEnd - pbCode < 2) break;
      const std::ptrdiff_t lCount =
          std::min<std::ptrdiff_t>(pbCode[0] & PCX_COUNT_MASK, pbLineEnd - pbOut);
      if (pbLineEnd - pbOut >= PCX_MAX_RUN + 1) {
        fnStoreRun64(pbOut, pbCode[1]);  // room for a whole run
      } else {
        std::memset(pbOut, pbCode[1], static_cast<std::size_t>(lCount));
      }
      pbOut += lCount;
      pbCode += 2;
    } else {
      *pbOut++ = *pbCode++;
    }
  }
  *ppbCode = pbCode;
  *ppbOut = pbOut;
}

// Decodes code units from *ppbCode (before pbCodeEnd) into the line from
// *ppbOut (before pbLineEnd) until the line is full or the code runs out:
// the walk of blocks of 64 code bytes, then fnDecodeRuns for the rest.
// A count byte whose data byte is not there yet is left unread. A run past
// the line's end is cut there.
template <SIMDPATH PATH>
void fnDecodeUnits(const unsigned char** ppbCode, const unsigned char* pbCodeEnd,
                   unsigned char** ppbOut, unsigned char* pbLineEnd) {
  const unsigned char* pbCode = *ppbCode;
  unsigned char* pbOut = *ppbOut;
  // Far from both ends, 64 code bytes are looked at together. Among the
  // bytes with both top bits set, a count byte is one not taken as the data
  // of the count byte before it: in each string of such bytes (the block
  // starts at a unit) the first, third, fifth... are count bytes. The walk
  // goes from count byte to count byte of that mask (fnDecodeBlock). The
  // data byte of a count byte at 63 is the 65th byte; the next block starts
  // after the last unit.
  constexpr std::uint64_t ullOddBits = 0xAAAAAAAAAAAAAAAAULL;
  while (pbCodeEnd - pbCode >= PCX_FAST_CODE && pbLineEnd - pbOut >= PCX_FAST_ROOM) {
    const std::uint64_t ullTops = fnCountByteMask<PATH>(pbCode);
    const std::uint64_t ullOnes = fnRunOfOneMask<PATH>(pbCode);
    const std::uint64_t ullOddStarts = ullTops & ~(ullTops << 1) & ullOddBits;
    const std::uint64_t ullOddStrings = ullTops & ~(ullTops + ullOddStarts);
    std::uint64_t ullCounts = ullTops & (ullOddStrings ^ ~ullOddBits);
    // Far from the line's end no unit of the block can reach it.
    const unsigned uPos =
        pbLineEnd - pbOut >= PCX_BLOCK_ROOM
            ? fnDecodeBlock<PATH, false>(pbCode, ullCounts, ullOnes, &pbOut, pbLineEnd)
            : fnDecodeBlock<PATH, true>(pbCode, ullCounts, ullOnes, &pbOut, pbLineEnd);
    pbCode += uPos;
  }
  *ppbCode = pbCode;
  *ppbOut = pbOut;
  fnDecodeRuns(ppbCode, pbCodeEnd, ppbOut, pbLineEnd);
}

// A line is decoded unit by unit (fnDecodeRuns) when the line before it
// took fewer code bytes than one in PCX_RUNS_SHARE of its bytes, else by the
// walk of blocks. On smooth maps (a code byte for 10 to 30 bytes) the units
// are decoded at 1.5 to 2 times the speed of the walk; on noise (more code
// than bytes) the walk is 5 times faster, and it stays ahead down to a code
// byte for about four bytes.
constexpr std::size_t PCX_RUNS_SHARE = 4;

// The code bytes of the line before.
std::size_t uLastLine = 0;

#if defined(__GLIBC__)
// Decodes one line in place from the stream's own buffer, which glibc's
// FILE shows (as its getc does): the code is walked where the stream holds
// it and the stream moved past what was taken, so no byte is copied out of
// it and the stream stands right after the line, whatever stream it is.
// Where the buffer runs out inside the line (at most a count byte left in
// it), the next unit comes by getc, which refills the buffer. Returns false
// when the code ends inside the line; the stream's end-of-file or error
// flag tells which.
template <SIMDPATH PATH>
bool fnReadLineInPlace(std::FILE* pFile, unsigned char* Buf, std::int32_t lLineBytes) {
  unsigned char* pbOut = Buf;
  unsigned char* const pbLineEnd = Buf + lLineBytes;
  const bool fRuns =
      uLastLine != 0 && uLastLine * PCX_RUNS_SHARE < static_cast<std::size_t>(lLineBytes);
  std::size_t uTaken = 0;
  for (;;) {
    const auto* pbCode = reinterpret_cast<const unsigned char*>(pFile->_IO_read_ptr);
    const auto* const pbStart = pbCode;
    const auto* const pbCodeEnd = reinterpret_cast<const unsigned char*>(pFile->_IO_read_end);
    if (fRuns) {
      fnDecodeRuns(&pbCode, pbCodeEnd, &pbOut, pbLineEnd);
    } else {
      fnDecodeUnits<PATH>(&pbCode, pbCodeEnd, &pbOut, pbLineEnd);
    }
    pFile->_IO_read_ptr += pbCode - pbStart;
    uTaken += static_cast<std::size_t>(pbCode - pbStart);
    if (pbOut == pbLineEnd) break;
    const int iCode = getc_unlocked(pFile);
    if (iCode == EOF) return false;
    ++uTaken;
    if (!fnIsCountByte(static_cast<unsigned>(iCode))) {
      *pbOut++ = static_cast<unsigned char>(iCode);
      continue;
    }
    const int iData = getc_unlocked(pFile);
    if (iData == EOF) return false;
    ++uTaken;
    const std::ptrdiff_t lCount =
        std::min<std::ptrdiff_t>(iCode & PCX_COUNT_MASK, pbLineEnd - pbOut);
    std::memset(pbOut, iData, static_cast<std::size_t>(lCount));
    pbOut += lCount;
    if (pbOut == pbLineEnd) break;
  }
  uLastLine = uTaken;
  return true;
}

// The in-place reader of each path (AVX2 adds nothing to it).
using PFNREADLINE = bool (*)(std::FILE*, unsigned char*, std::int32_t);
constexpr PFNREADLINE apfnReadLineInPlace[SIMD_PATHS] = {
    fnReadLineInPlace<SIMD_PLAIN>, fnReadLineInPlace<SIMD_SSE2>, fnReadLineInPlace<SIMD_SSSE3>,
    fnReadLineInPlace<SIMD_SSSE3>};
#else
// Code bytes read from the stream at once, at most.
constexpr std::size_t PCX_READ_BLOCK = 64 * 1024;

// Decodes one line byte by byte from a stream that cannot seek.
bool fnReadLineBytes(std::FILE* pFile, unsigned char* Buf, std::int32_t lLineBytes) {
  std::int32_t lOffset = 0;
  while (lOffset < lLineBytes) {
    int iData = std::getc(pFile);
    if (iData == EOF) return false;
    std::int32_t lCount = 1;
    if (fnIsCountByte(static_cast<unsigned>(iData))) {
      lCount = std::min<std::int32_t>(iData & PCX_COUNT_MASK, lLineBytes - lOffset);
      iData = std::getc(pFile);
      if (iData == EOF) return false;
    }
    std::memset(Buf + lOffset, iData, static_cast<std::size_t>(lCount));
    lOffset += lCount;
  }
  return true;
}

// The fewest code bytes that can stand for lBytes bytes: two for each 63
// and for a rest of two or more, one for a rest of one.
std::size_t fnLeastCode(std::ptrdiff_t lBytes) {
  const auto uBytes = static_cast<std::size_t>(lBytes);
  const std::size_t uRest = uBytes % PCX_MAX_RUN;
  return 2 * (uBytes / PCX_MAX_RUN) + std::min<std::size_t>(uRest, 2);
}

// How much code the reads of a line ask for. Each asks for a little less
// than the rest of the line is likely to take, so that the line is seldom
// read past (what was is given back with a seek), and never less than the
// rest must take.
// With no line before: enough for a line of literals, and this much more.
constexpr std::size_t PCX_ASK_UNKNOWN_SPARE = 16;
// The first read asks for the length of the line before less this part of
// it (1 / 32).
constexpr std::size_t PCX_ASK_FIRST_CUT = 32;
// Later reads ask for this share (3 / 4) of the rest likely left.
constexpr std::uint64_t PCX_ASK_LATER_NUM = 3;
constexpr std::uint64_t PCX_ASK_LATER_DEN = 4;

// The first read of a line of lLineBytes bytes after a line of uLastLine
// code bytes (0: none).
std::size_t fnFirstAsk(std::size_t uLastLine, std::int32_t lLineBytes) {
  const std::size_t uAsk = uLastLine == 0
                               ? 2 * static_cast<std::size_t>(lLineBytes) + PCX_ASK_UNKNOWN_SPARE
                               : uLastLine - uLastLine / PCX_ASK_FIRST_CUT;
  return std::min(std::max(uAsk, fnLeastCode(lLineBytes)), PCX_READ_BLOCK);
}

// A later read of a line: uTaken code bytes gave lDone bytes so far,
// lRest bytes are left, and uLeft code bytes (at most a count byte) stand
// at the front of the block. The rest is likely the rest of the line
// before, or the rest at this line's rate where that is less.
std::size_t fnLaterAsk(std::size_t uLastLine, std::size_t uTaken, std::ptrdiff_t lDone,
                       std::ptrdiff_t lRest, std::size_t uLeft) {
  std::uint64_t ullLikely = 0;
  if (lDone > 0) {
    ullLikely = std::uint64_t{uTaken} * static_cast<std::uint64_t>(lRest) /
                static_cast<std::uint64_t>(lDone);
  }
  if (uLastLine > uTaken) ullLikely = std::min<std::uint64_t>(ullLikely, uLastLine - uTaken);
  ullLikely = ullLikely * PCX_ASK_LATER_NUM / PCX_ASK_LATER_DEN;
  const std::size_t uLeast = std::max<std::size_t>(fnLeastCode(lRest), uLeft + 1) - uLeft;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(ullLikely, uLeast), PCX_READ_BLOCK - uLeft));
}

// The block of code read ahead.
unsigned char abReadAhead[PCX_READ_BLOCK];

// Decodes one line from code read into abReadAhead, as fnFirstAsk and
// fnLaterAsk ask for it, and walked on the path PATH. What was read past the line is given back
// with a seek, so that the stream stands right after the line and no code of it is held here
// between calls: any stream may come next. Only the length of the line before is kept, as a guess
// of the next one's; a wrong guess costs a read, never a byte. Returns false when the code ends
// inside the line; the stream's end-of-file or error flag, set by the short read, tells which.
template <SIMDPATH PATH>
bool fnReadLineBlocks(std::FILE* pFile, unsigned char* Buf, std::int32_t lLineBytes) {
  unsigned char* const abCode = abReadAhead;
  unsigned char* pbOut = Buf;
  unsigned char* const pbLineEnd = Buf + lLineBytes;
  std::size_t uHave = 0;   // bytes in abCode
  std::size_t uTaken = 0;  // code bytes of this line in blocks gone before
  const unsigned char* pbCode = abCode;
  std::size_t uAsk = fnFirstAsk(uLastLine, lLineBytes);
  // A line like the one before it in code: mostly long runs where the
  // code was short.
  const bool fRuns =
      uLastLine != 0 && uLastLine * PCX_RUNS_SHARE < static_cast<std::size_t>(lLineBytes);
  for (;;) {
    const std::size_t uGot = std::fread(abCode + uHave, 1, uAsk, pFile);
    uHave += uGot;
    if (fRuns) {
      fnDecodeRuns(&pbCode, abCode + uHave, &pbOut, pbLineEnd);
    } else {
      fnDecodeUnits<PATH>(&pbCode, abCode + uHave, &pbOut, pbLineEnd);
    }
    if (pbOut == pbLineEnd) break;
    if (uGot < uAsk) return false;
    // At most a count byte is left over; it moves to the front.
    const auto uLeft = static_cast<std::size_t>(abCode + uHave - pbCode);
    uTaken += uHave - uLeft;
    std::memmove(abCode, pbCode, uLeft);
    uHave = uLeft;
    pbCode = abCode;
    uAsk = fnLaterAsk(uLastLine, uTaken, pbOut - Buf, pbLineEnd - pbOut, uLeft);
  }
  const auto lUnread = static_cast<long>(abCode + uHave - pbCode);
  // The seek also clears an end-of-file flag that reading ahead has set.
  if (lUnread > 0 || std::feof(pFile)) std::fseek(pFile, -lUnread, SEEK_CUR);
  uLastLine = uTaken + static_cast<std::size_t>(pbCode - abCode);
  return true;
}

// The block reader of each path (AVX2 adds nothing to it).
using PFNREADLINE = bool (*)(std::FILE*, unsigned char*, std::int32_t);
constexpr PFNREADLINE apfnReadLineBlocks[SIMD_PATHS] = {
    fnReadLineBlocks<SIMD_PLAIN>, fnReadLineBlocks<SIMD_SSE2>, fnReadLineBlocks<SIMD_SSSE3>,
    fnReadLineBlocks<SIMD_SSSE3>};

#endif

}  // namespace

void fnDecodeCode(const unsigned char** ppbCode, const unsigned char* pbCodeEnd,
                  unsigned char** ppbOut, unsigned char* pbLineEnd) {
  // AVX2 adds nothing to the walk.
  switch (fnSimdPath()) {
    case SIMD_PLAIN:
      fnDecodeUnits<SIMD_PLAIN>(ppbCode, pbCodeEnd, ppbOut, pbLineEnd);
      return;
    case SIMD_SSE2:
      fnDecodeUnits<SIMD_SSE2>(ppbCode, pbCodeEnd, ppbOut, pbLineEnd);
      return;
    case SIMD_SSSE3:
    case SIMD_AVX2:
      break;
  }
  fnDecodeUnits<SIMD_SSSE3>(ppbCode, pbCodeEnd, ppbOut, pbLineEnd);
}

bool fnDecodeLine(std::FILE* pFile, unsigned char* Buf, std::int32_t lLineBytes) {
  if (lLineBytes <= 0) return true;
#if defined(__GLIBC__)
  // No lock is taken: a stream's lines are read by one thread at a time,
  // and the lock would cost as much as decoding a short line.
  return apfnReadLineInPlace[fnSimdPath()](pFile, Buf, lLineBytes);
#else
  // Reading ahead needs a stream that can give back what it did not use.
  return std::ftell(pFile) >= 0 ? apfnReadLineBlocks[fnSimdPath()](pFile, Buf, lLineBytes)
                                : fnReadLineBytes(pFile, Buf, lLineBytes);
#endif
}
