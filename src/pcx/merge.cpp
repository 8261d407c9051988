// The plane merge: the planes of a decoded line into one packed plane, by
// tables eight pixels at a time where the layout allows, else pixel by
// pixel; and the reading of a whole scan line, decoded and merged.
#include <cstdlib>
#include <cstring>

#include "pcx/codec.h"
#include "pcx/pixel.h"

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
