#include "pcx/codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(SIMD_X86_BUILT)
#include <tmmintrin.h>
#endif

#include "pcx/pixel.h"
#include "simd/bits.h"

void* (*pfnMalloc)(std::size_t) = std::malloc;

namespace {

// The scratch buffer of the plane merge: taken by the first multi-plane line
// and kept until the process ends. It grows when a later image needs more.
unsigned char* fnMergeBuffer(std::size_t uSize) {
  static unsigned char* PixBuf = nullptr;
  static std::size_t uPixBufSize = 0;
  if (uPixBufSize < uSize) {
    auto* pbNew = static_cast<unsigned char*>(pfnMalloc(uSize));
    if (pbNew == nullptr) return nullptr;
    std::free(PixBuf);
    PixBuf = pbNew;
    uPixBufSize = uSize;
  }
  return PixBuf;
}

}  // namespace

namespace {

// Code bytes read from the stream at once, at most.
constexpr std::size_t PCX_READ_BLOCK = 64 * 1024;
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

#if defined(__SSE2__)
// The same with SSE2: 16 bytes compared at once.
inline std::uint64_t fnCountByteMaskSse2(const unsigned char* pb) {
  const __m128i xmmTops = _mm_set1_epi8(static_cast<char>(0xC0));
  std::uint64_t ullMask = 0;
  for (int iPart = 0; iPart < 4; ++iPart) {
    const __m128i xmm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16 * iPart));
    const __m128i xmmCount = _mm_cmpeq_epi8(_mm_and_si128(xmm, xmmTops), xmmTops);
    ullMask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(xmmCount))}
               << (16 * iPart);
  }
  return ullMask;
}
#endif

template <SIMDPATH PATH>
inline std::uint64_t fnCountByteMask(const unsigned char* pb) {
#if defined(__SSE2__)
  if constexpr (PATH >= SIMD_SSE2) return fnCountByteMaskSse2(pb);
#endif
  return fnCountByteMaskPlain(pb);
}

// The bytes equal to 0xC1 (a count byte of one, or a data byte) among the
// 64 bytes at pb: bit i for byte i.
inline std::uint64_t fnRunOfOneMaskPlain(const unsigned char* pb) {
  std::uint64_t ullMask = 0;
  for (int iWord = 0; iWord < 8; ++iWord) {
    const std::uint64_t ull = fnLoadLittle64(pb + 8 * iWord) ^ fnBroadcast8(0xC1);
    const std::uint64_t ullOnes = fnNonZeroBytes(ull) ^ BITS_BYTE_TOPS;
    ullMask |= std::uint64_t{fnGatherTops(ullOnes)} << (8 * iWord);
  }
  return ullMask;
}
#if defined(__SSE2__)
inline std::uint64_t fnRunOfOneMaskSse2(const unsigned char* pb) {
  const __m128i xmmOne = _mm_set1_epi8(static_cast<char>(0xC1));
  std::uint64_t ullMask = 0;
  for (int iPart = 0; iPart < 4; ++iPart) {
    const __m128i xmm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16 * iPart));
    ullMask |=
        std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(xmm, xmmOne)))}
        << (16 * iPart);
  }
  return ullMask;
}
#endif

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

#if defined(SIMD_X86_BUILT)
// The shuffle that drops the bytes of each set (bit i for byte i) from
// eight and closes the gaps: the kept bytes' places in order, then 0x80
// (a zero); and how many are kept.
struct SHUFFLEDROP {
  std::uint64_t aullIndex[256];
  unsigned char abLength[256];
};
constexpr SHUFFLEDROP fnShuffleDropTable() {
  SHUFFLEDROP table{};
  for (unsigned uDrop = 0; uDrop < 256; ++uDrop) {
    std::uint64_t ullIndex = 0x8080808080808080ULL;
    unsigned uKept = 0;
    for (unsigned u = 0; u < 8; ++u) {
      if ((uDrop >> u & 1U) != 0) continue;
      ullIndex &= ~(std::uint64_t{0xFF} << (8 * uKept));
      ullIndex |= std::uint64_t{u} << (8 * uKept);
      ++uKept;
    }
    table.aullIndex[uDrop] = ullIndex;
    table.abLength[uDrop] = static_cast<unsigned char>(uKept);
  }
  return table;
}
constexpr SHUFFLEDROP SHUFFLE_DROP_TABLE = fnShuffleDropTable();

// fnDropBytes8 for uWords words from pbCode on, their dropped bytes in
// ullDrops (eight bits a word), by one shuffle a word; returns the position
// after the kept bytes. Eight bytes are stored for each word.
__attribute__((target("ssse3"))) unsigned char* fnDropWordsShuffle(const unsigned char* pbCode,
                                                                   std::uint64_t ullDrops,
                                                                   unsigned uWords,
                                                                   unsigned char* pbOut) {
  for (unsigned uWord = 0; uWord < uWords; ++uWord) {
    const auto uDrop = static_cast<unsigned>(ullDrops >> (8 * uWord)) & 0xFFU;
    const __m128i xmm = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pbCode + 8 * uWord));
    const __m128i xmmIndex =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&SHUFFLE_DROP_TABLE.aullIndex[uDrop]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pbOut), _mm_shuffle_epi8(xmm, xmmIndex));
    pbOut += SHUFFLE_DROP_TABLE.abLength[uDrop];
  }
  return pbOut;
}
#endif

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
// Units of one (count byte 0xC1, ullOnes) before the first other count byte
// need no run: their count bytes are dropped and their data bytes join the
// literals. Noise, where nearly every count byte is 0xC1, is so decoded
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
    const unsigned uCount = pbCode[uCountAt] & 0x3FU;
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

// Decodes code units from *ppbCode (before pbCodeEnd) into the line from
// *ppbOut (before pbLineEnd) until the line is full or the code runs out.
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
  while (pbOut < pbLineEnd && pbCode < pbCodeEnd) {
    if ((pbCode[0] & 0xC0) == 0xC0) {
      if (pbCodeEnd - pbCode < 2) break;
      const std::ptrdiff_t lCount = std::min<std::ptrdiff_t>(pbCode[0] & 0x3F, pbLineEnd - pbOut);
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

// The decoding loop of each path (AVX2 adds nothing to it).
using PFNDECODEUNITS = void (*)(const unsigned char**, const unsigned char*, unsigned char**,
                                unsigned char*);
constexpr PFNDECODEUNITS apfnDecodeUnits[SIMD_PATHS] = {
    fnDecodeUnits<SIMD_PLAIN>, fnDecodeUnits<SIMD_SSE2>, fnDecodeUnits<SIMD_SSSE3>,
    fnDecodeUnits<SIMD_SSSE3>};

// Decodes one line byte by byte from a stream that cannot seek.
bool fnReadLineBytes(std::FILE* pFile, unsigned char* Buf, std::int32_t lLineBytes) {
  std::int32_t lOffset = 0;
  while (lOffset < lLineBytes) {
    int iData = std::getc(pFile);
    if (iData == EOF) return false;
    std::int32_t lCount = 1;
    if ((iData & 0xC0) == 0xC0) {
      lCount = std::min<std::int32_t>(iData & 0x3F, lLineBytes - lOffset);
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

// Decodes one line from code read in blocks. Each read asks for a little
// less than the code the rest of the line is likely to take: at first most
// of the length of the line before, then three quarters of the rest at the
// rate of the line so far, never less than the rest must take. So the line
// is seldom read past; what was is given back with a seek, so that the
// stream stands right after the line and keeps no state of ours between
// calls: any stream may come next. Returns false when the code ends inside
// the line; the stream's end-of-file or error flag, set by the short read,
// tells which.
bool fnReadLineBlocks(std::FILE* pFile, unsigned char* Buf, std::int32_t lLineBytes) {
  static unsigned char abCode[PCX_READ_BLOCK];
  static std::size_t uLastLine = 0;  // code bytes of the line before
  unsigned char* pbOut = Buf;
  unsigned char* const pbLineEnd = Buf + lLineBytes;
  std::size_t uHave = 0;   // bytes in abCode
  std::size_t uTaken = 0;  // code bytes of this line in blocks gone before
  const unsigned char* pbCode = abCode;
  // With no line before, enough for a line of literals.
  std::size_t uAsk =
      uLastLine == 0 ? 2 * static_cast<std::size_t>(lLineBytes) + 16 : uLastLine - uLastLine / 32;
  uAsk = std::min(std::max(uAsk, fnLeastCode(lLineBytes)), PCX_READ_BLOCK);
  const PFNDECODEUNITS pfnDecodeUnits = apfnDecodeUnits[fnSimdPath()];
  for (;;) {
    const std::size_t uGot = std::fread(abCode + uHave, 1, uAsk, pFile);
    uHave += uGot;
    pfnDecodeUnits(&pbCode, abCode + uHave, &pbOut, pbLineEnd);
    if (pbOut == pbLineEnd) break;
    if (uGot < uAsk) return false;
    // At most a count byte is left over; it moves to the front.
    const auto uLeft = static_cast<std::size_t>(abCode + uHave - pbCode);
    uTaken += uHave - uLeft;
    std::memmove(abCode, pbCode, uLeft);
    uHave = uLeft;
    pbCode = abCode;
    const std::ptrdiff_t lRest = pbLineEnd - pbOut;
    const std::ptrdiff_t lDone = pbOut - Buf;
    // The rest of the line before, or the rest at this line's rate where
    // that is less.
    std::uint64_t ullLikely = 0;
    if (lDone > 0) {
      ullLikely = std::uint64_t{uTaken} * static_cast<std::uint64_t>(lRest) /
                  static_cast<std::uint64_t>(lDone);
    }
    if (uLastLine > uTaken) ullLikely = std::min<std::uint64_t>(ullLikely, uLastLine - uTaken);
    ullLikely = ullLikely * 3 / 4;
    const std::size_t uLeast = std::max<std::size_t>(fnLeastCode(lRest), uLeft + 1) - uLeft;
    uAsk = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::uint64_t>(ullLikely, uLeast), PCX_READ_BLOCK - uHave));
  }
  const auto lUnread = static_cast<long>(abCode + uHave - pbCode);
  // The seek also clears an end-of-file flag that reading ahead has set.
  if (lUnread > 0 || std::feof(pFile)) std::fseek(pFile, -lUnread, SEEK_CUR);
  uLastLine = uTaken + static_cast<std::size_t>(pbCode - abCode);
  return true;
}

}  // namespace

bool fnDecodeLine(std::FILE* pFile, unsigned char* Buf, std::int32_t lLineBytes) {
  if (lLineBytes <= 0) return true;
  // Reading ahead needs a stream that can give back what it did not use.
  return std::ftell(pFile) >= 0 ? fnReadLineBlocks(pFile, Buf, lLineBytes)
                                : fnReadLineBytes(pFile, Buf, lLineBytes);
}

bool fnReadScanLine(std::FILE* pFile, unsigned char* Buf, std::int16_t sBytes,
                    std::int16_t sNPlanes, std::int16_t sBits2Pixel, std::int16_t sWidth) {
  const std::int32_t lLineBytes = std::int32_t{sBytes} * sNPlanes;
  unsigned char* PixBuf = nullptr;
  if (sNPlanes > 1) {
    PixBuf = fnMergeBuffer(static_cast<std::size_t>(lLineBytes) + PCX_LINE_SPARE);
    if (PixBuf == nullptr) {
      // Lines are read only after the indicator has started: the message
      // begins on a line of its own, like every other one that follows it.
      std::printf("\nUnable to allocate block for merging buffer\n");
      return false;
    }
  }
  if (!fnDecodeLine(pFile, Buf, lLineBytes)) return false;
  if (sNPlanes > 1) fnMergePlanes(Buf, PixBuf, sBytes, sNPlanes, sBits2Pixel, sWidth);
  return true;
}

namespace {

// The spread of one plane byte: its 8 / sBits2Pixel pixels, each moved into
// the low-order bits of a field of sEBits bits, first pixel leftmost. One
// table serves the image; it is made again when the layout changes.
const std::uint64_t* fnSpreadTable(std::int16_t sBits2Pixel, std::int16_t sEBits) {
  static std::uint64_t aullSpread[256];
  static std::int16_t sTableBits = 0;
  static std::int16_t sTableEBits = 0;
  if (sTableBits != sBits2Pixel || sTableEBits != sEBits) {
    const int iPixels = 8 / sBits2Pixel;
    for (unsigned uByte = 0; uByte < 256; ++uByte) {
      std::uint64_t ullFields = 0;
      for (int iPixel = 0; iPixel < iPixels; ++iPixel) {
        const unsigned uValue =
            (uByte >> (8 - (iPixel + 1) * sBits2Pixel)) & aBitMasks[sBits2Pixel - 1];
        ullFields = (ullFields << sEBits) | uValue;
      }
      aullSpread[uByte] = ullFields;
    }
    sTableBits = sBits2Pixel;
    sTableEBits = sEBits;
  }
  return aullSpread;
}

// The merge pixel by pixel, for planes whose pixels may straddle bytes.
void fnMergePixels(const unsigned char* Buf, unsigned char* PixBuf, std::int16_t sBytes,
                   std::int16_t sNPlanes, std::int16_t sBits2Pixel, std::int16_t sWidth) {
  const auto sEBits = static_cast<std::int16_t>(sNPlanes * sBits2Pixel);
  for (std::int16_t sPixel = 0; sPixel < sWidth; ++sPixel) {
    unsigned uPix = 0;
    for (int iPlane = sNPlanes - 1; iPlane >= 0; --iPlane) {
      const unsigned char* pbPlane = Buf + static_cast<std::ptrdiff_t>(iPlane) * sBytes;
      uPix =
          (uPix << sBits2Pixel) | static_cast<unsigned>(fnGetPixel(pbPlane, sPixel, sBits2Pixel));
    }
    fnSetPixel(PixBuf, sPixel, sEBits, static_cast<std::int16_t>(uPix));
  }
}

// The merge eight pixels at a time, for N planes of B bits (1, 2 or 4):
// the eight pixels' bits are B whole bytes of every plane and N * B whole
// bytes of the merged line. Each plane byte is spread by the table, the
// planes are shifted into place, and the (at most 64) merged bits are
// stored. The pixels of the last group past sWidth are masked off, so the
// merged line ends in zeros.
template <int B, int N>
void fnMergeGroups(const unsigned char* Buf, unsigned char* PixBuf, std::int16_t sBytes,
                   std::int16_t sWidth) {
  constexpr int E = N * B;              // bits of a merged pixel
  constexpr int BYTE_BITS = 8 / B * E;  // merged bits of one plane byte
  const std::uint64_t* aullSpread = fnSpreadTable(B, E);
  const std::int32_t lGroups = (sWidth + 7) / 8;
  for (std::int32_t lGroup = 0; lGroup < lGroups; ++lGroup) {
    std::uint64_t ullMerged = 0;
    for (int iPlane = 0; iPlane < N; ++iPlane) {
      const unsigned char* pbIn = Buf + static_cast<std::ptrdiff_t>(iPlane) * sBytes + lGroup * B;
      std::uint64_t ullPlane = 0;
      for (int i = 0; i < B; ++i) ullPlane = (ullPlane << (BYTE_BITS % 64)) | aullSpread[pbIn[i]];
      ullMerged |= ullPlane << (iPlane * B);
    }
    const std::int32_t lLeft = sWidth - lGroup * 8;
    if (lLeft < 8) ullMerged &= ~(~std::uint64_t{0} >> (lLeft * E)) >> (64 - 8 * E);
    unsigned char* pbOut = PixBuf + lGroup * E;
    for (int i = E - 1; i >= 0; --i) {
      pbOut[i] = static_cast<unsigned char>(ullMerged);
      ullMerged >>= 8;
    }
  }
}

using PFNMERGE = void (*)(const unsigned char*, unsigned char*, std::int16_t, std::int16_t);

// The merge of sNPlanes planes of sBits2Pixel bits eight pixels at a time,
// or null for a layout that has none.
PFNMERGE fnGroupMerge(std::int16_t sNPlanes, std::int16_t sBits2Pixel) {
  static constexpr PFNMERGE apfnOneBit[9] = {nullptr,
                                             nullptr,
                                             fnMergeGroups<1, 2>,
                                             fnMergeGroups<1, 3>,
                                             fnMergeGroups<1, 4>,
                                             fnMergeGroups<1, 5>,
                                             fnMergeGroups<1, 6>,
                                             fnMergeGroups<1, 7>,
                                             fnMergeGroups<1, 8>};
  if (sBits2Pixel == 1 && sNPlanes >= 2 && sNPlanes <= 8) return apfnOneBit[sNPlanes];
  if (sBits2Pixel == 2 && sNPlanes == 2) return fnMergeGroups<2, 2>;
  if (sBits2Pixel == 2 && sNPlanes == 3) return fnMergeGroups<2, 3>;
  if (sBits2Pixel == 2 && sNPlanes == 4) return fnMergeGroups<2, 4>;
  if (sBits2Pixel == 4 && sNPlanes == 2) return fnMergeGroups<4, 2>;
  return nullptr;
}

}  // namespace

void fnMergePlanes(unsigned char* Buf, unsigned char* PixBuf, std::int16_t sBytes,
                   std::int16_t sNPlanes, std::int16_t sBits2Pixel, std::int16_t sWidth) {
  const std::size_t uSize = static_cast<std::size_t>(sBytes) * sNPlanes + PCX_LINE_SPARE;
  std::memset(PixBuf, 0, uSize);
  if (const PFNMERGE pfnMerge = fnGroupMerge(sNPlanes, sBits2Pixel)) {
    pfnMerge(Buf, PixBuf, sBytes, sWidth);
  } else {
    fnMergePixels(Buf, PixBuf, sBytes, sNPlanes, sBits2Pixel, sWidth);
  }
  std::memcpy(Buf, PixBuf, uSize);
}

namespace {

// Puts one code unit standing for sCount copies of bData at pbOut; returns
// the position after it. The count byte is stored always and kept only
// when needed, which avoids a hard-to-predict branch on random data.
inline unsigned char* fnPutUnit(unsigned char* pbOut, unsigned char bData, std::int16_t sCount) {
  pbOut[0] = static_cast<unsigned char>(0xC0 | sCount);
  pbOut += ((bData & 0xC0) == 0xC0) | (sCount > 1);
  *pbOut++ = bData;
  return pbOut;
}

// The code of each byte value as a unit of one: the byte, behind a count
// byte of 1 when both its top bits are set, first code byte lowest; bits 16
// on hold its length.
struct SINGLEUNITS {
  std::uint32_t aul[256];
};
constexpr SINGLEUNITS fnSingleUnits() {
  SINGLEUNITS units{};
  for (std::uint32_t ul = 0; ul < 256; ++ul) {
    units.aul[ul] = (ul & 0xC0) == 0xC0 ? (0xC1U | (ul << 8) | (2U << 16)) : (ul | (1U << 16));
  }
  return units;
}
constexpr SINGLEUNITS SINGLE_UNITS = fnSingleUnits();

// Puts the eight bytes at pb as units of one at pbOut; returns the position
// after them. Two code bytes are stored for each, the second overwritten by
// the next unit when the first is the whole unit.
inline unsigned char* fnPutSingles8(unsigned char* pbOut, const unsigned char* pb) {
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t ulUnit = SINGLE_UNITS.aul[pb[i]];
    pbOut[0] = static_cast<unsigned char>(ulUnit);
    pbOut[1] = static_cast<unsigned char>(ulUnit >> 8);
    pbOut += ulUnit >> 16;
  }
  return pbOut;
}

#if defined(SIMD_X86_BUILT)
// The shuffle that puts a count byte of 1 before each of eight bytes of the
// set (bit i for byte i): for each code byte the place of its byte among
// the eight, or 8 where a count byte goes (the count byte stands there in
// the shuffled register); and the code's length.
struct SHUFFLESINGLES {
  unsigned char aabIndex[256][16];
  unsigned char abLength[256];
};
constexpr SHUFFLESINGLES fnShuffleSinglesTable() {
  SHUFFLESINGLES table{};
  for (unsigned uCounted = 0; uCounted < 256; ++uCounted) {
    unsigned uAt = 0;
    for (unsigned u = 0; u < 8; ++u) {
      if ((uCounted >> u & 1U) != 0) table.aabIndex[uCounted][uAt++] = 8;
      table.aabIndex[uCounted][uAt++] = static_cast<unsigned char>(u);
    }
    for (; uAt < 16; ++uAt) table.aabIndex[uCounted][uAt] = 0x80;
    table.abLength[uCounted] = static_cast<unsigned char>(8 + __builtin_popcount(uCounted));
  }
  return table;
}
constexpr SHUFFLESINGLES SHUFFLE_SINGLES_TABLE = fnShuffleSinglesTable();

// Codes the eight bytes in the low half of xmmBytes as units of one at
// pbOut, their bytes with both top bits set in uCounted; returns the
// position after them. Sixteen bytes are stored.
__attribute__((target("ssse3"))) inline unsigned char* fnPutHalfShuffle(unsigned char* pbOut,
                                                                        __m128i xmmBytes,
                                                                        unsigned uCounted) {
  const __m128i xmmSource = _mm_unpacklo_epi64(xmmBytes, _mm_set1_epi8(static_cast<char>(0xC1)));
  const __m128i xmmIndex =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(SHUFFLE_SINGLES_TABLE.aabIndex[uCounted]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pbOut), _mm_shuffle_epi8(xmmSource, xmmIndex));
  return pbOut + SHUFFLE_SINGLES_TABLE.abLength[uCounted];
}

// The busy stretch of fnWriteScanLine by shuffles: codes the bytes from pb
// on as units of one, eight at a time, while none of the eight equals the
// byte after it and lAfter (the bytes after pb) leaves a byte after them;
// sixteen at a time where it can. Returns the bytes coded; *ppbOut moves
// past their code.
__attribute__((target("ssse3"))) std::int32_t fnPutSinglesShuffle(const unsigned char* pb,
                                                                  std::int32_t lAfter,
                                                                  unsigned char** ppbOut) {
  const __m128i xmmTops = _mm_set1_epi8(static_cast<char>(0xC0));
  unsigned char* pbOut = *ppbOut;
  std::int32_t lDone = 0;
  for (; lAfter - lDone >= 16; lDone += 16) {
    const __m128i xmm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + lDone));
    const __m128i xmmNext = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + lDone + 1));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(xmm, xmmNext)) != 0) break;
    const auto uCounted = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(xmm, xmmTops), xmmTops)));
    pbOut = fnPutHalfShuffle(pbOut, xmm, uCounted & 0xFFU);
    pbOut = fnPutHalfShuffle(pbOut, _mm_unpackhi_epi64(xmm, xmm), uCounted >> 8);
  }
  for (; lAfter - lDone >= 8; lDone += 8) {
    const __m128i xmm = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb + lDone));
    const __m128i xmmNext = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb + lDone + 1));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(xmm, xmmNext)) & 0xFF) != 0) break;
    const auto uCounted = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(xmm, xmmTops), xmmTops)));
    pbOut = fnPutHalfShuffle(pbOut, xmm, uCounted & 0xFFU);
  }
  *ppbOut = pbOut;
  return lDone;
}
#endif

// A line codes to at most two bytes per byte; it is gathered here and handed
// to the stream in one write.
unsigned char abLineCode[2 * INT16_MAX];

// fnWriteScanLine on one path: the busy stretches by shuffles from SSSE3 on.
template <SIMDPATH PATH>
void fnCodeLine(std::FILE* pFile, const unsigned char* Buf, std::int16_t sBytes) {
  unsigned char* pbOut = abLineCode;
  unsigned char bPrevData = Buf[0];
  std::int16_t sDataCount = 1;
  std::int16_t sLineCount = 1;
  for (;;) {
    // Busy stretches: while a single byte is pending and none of the next
    // eight equals the byte before it, all eight are single units. The
    // shuffles take over once the first eight are known to be such.
    while (sDataCount == 1 && sBytes - sLineCount >= 8) {
      const unsigned char* pb = Buf + sLineCount - 1;
      if (fnHasZeroByte(fnLoadLittle64(pb) ^ fnLoadLittle64(pb + 1))) break;
#if defined(SIMD_X86_BUILT)
      if constexpr (PATH >= SIMD_SSSE3) {
        sLineCount = static_cast<std::int16_t>(
            sLineCount + fnPutSinglesShuffle(pb, sBytes - sLineCount, &pbOut));
        bPrevData = Buf[sLineCount - 1];
        continue;
      }
#endif
      pbOut = fnPutSingles8(pbOut, pb);
      sLineCount = static_cast<std::int16_t>(sLineCount + 8);
      bPrevData = Buf[sLineCount - 1];
    }
    if (sLineCount >= sBytes) break;
    const unsigned char bCurrData = Buf[sLineCount++];
    if (bCurrData == bPrevData) {
      if (++sDataCount == PCX_MAX_RUN) {
        pbOut = fnPutUnit(pbOut, bPrevData, PCX_MAX_RUN);
        sDataCount = 0;  // the next equal byte starts a new run of 1
      }
    } else {
      if (sDataCount > 0) pbOut = fnPutUnit(pbOut, bPrevData, sDataCount);
      bPrevData = bCurrData;
      sDataCount = 1;
    }
  }
  if (sDataCount > 0) pbOut = fnPutUnit(pbOut, bPrevData, sDataCount);
  std::fwrite(abLineCode, 1, static_cast<std::size_t>(pbOut - abLineCode), pFile);
}

// The line coder of each path.
using PFNCODELINE = void (*)(std::FILE*, const unsigned char*, std::int16_t);
constexpr PFNCODELINE apfnCodeLine[SIMD_PATHS] = {fnCodeLine<SIMD_PLAIN>, fnCodeLine<SIMD_PLAIN>,
                                                  fnCodeLine<SIMD_SSSE3>, fnCodeLine<SIMD_SSSE3>};

}  // namespace

void fnWriteScanLine(std::FILE* pFile, const unsigned char* Buf, std::int16_t sBytes) {
  apfnCodeLine[fnSimdPath()](pFile, Buf, sBytes);
}

void fnPcxEncode(std::FILE* pFile, unsigned char bData, std::int16_t sCount) {
  unsigned char abUnit[2];
  std::fwrite(abUnit, 1, static_cast<std::size_t>(fnPutUnit(abUnit, bData, sCount) - abUnit),
              pFile);
}
