#include "codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pixel.h"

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

  std::int32_t lOffset = 0;
  while (lOffset < lLineBytes) {
    int iData = getc_unlocked(pFile);
    if (iData == EOF) return false;
    if ((iData & 0xC0) == 0xC0) {
      // A count byte: its data byte stands (count & 0x3F) times, cut at the
      // end of the line.
      const std::int32_t lCount = std::min<std::int32_t>(iData & 0x3F, lLineBytes - lOffset);
      iData = getc_unlocked(pFile);
      if (iData == EOF) return false;
      // Most count bytes of busy images stand for a single byte of 0xC0 or
      // more; that one is stored without a call.
      if (lCount == 1) {
        Buf[lOffset] = static_cast<unsigned char>(iData);
      } else {
        std::memset(Buf + lOffset, iData, static_cast<std::size_t>(lCount));
      }
      lOffset += lCount;
    } else {
      Buf[lOffset++] = static_cast<unsigned char>(iData);
    }
  }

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

// The merge eight pixels at a time: their bits are sBits2Pixel whole bytes
// of every plane and sEBits whole bytes of the merged line. Each plane byte
// is spread by the table, the planes are shifted into place, and the
// (at most 64) merged bits are stored as sEBits bytes. The pixels of the
// last group past sWidth are masked off, so the merged line ends in zeros.
void fnMergeGroups(const unsigned char* Buf, unsigned char* PixBuf, std::int16_t sBytes,
                   std::int16_t sNPlanes, std::int16_t sBits2Pixel, std::int16_t sWidth) {
  const auto sEBits = static_cast<std::int16_t>(sNPlanes * sBits2Pixel);
  const std::uint64_t* aullSpread = fnSpreadTable(sBits2Pixel, sEBits);
  const int iByteBits = 8 / sBits2Pixel * sEBits;  // merged bits of one plane byte
  for (std::int32_t lGroup = 0; lGroup * 8 < sWidth; ++lGroup) {
    std::uint64_t ullMerged = 0;
    for (int iPlane = 0; iPlane < sNPlanes; ++iPlane) {
      const unsigned char* pbIn =
          Buf + static_cast<std::ptrdiff_t>(iPlane) * sBytes + lGroup * sBits2Pixel;
      std::uint64_t ullPlane = 0;
      for (int i = 0; i < sBits2Pixel; ++i)
        ullPlane = (ullPlane << iByteBits) | aullSpread[pbIn[i]];
      ullMerged |= ullPlane << (iPlane * sBits2Pixel);
    }
    const std::int32_t lLeft = sWidth - lGroup * 8;
    if (lLeft < 8) ullMerged &= ~(~std::uint64_t{0} >> (lLeft * sEBits)) >> (64 - 8 * sEBits);
    unsigned char* pbOut = PixBuf + lGroup * sEBits;
    for (int i = sEBits - 1; i >= 0; --i) {
      pbOut[i] = static_cast<unsigned char>(ullMerged);
      ullMerged >>= 8;
    }
  }
}

}  // namespace

void fnMergePlanes(unsigned char* Buf, unsigned char* PixBuf, std::int16_t sBytes,
                   std::int16_t sNPlanes, std::int16_t sBits2Pixel, std::int16_t sWidth) {
  const std::size_t uSize = static_cast<std::size_t>(sBytes) * sNPlanes + PCX_LINE_SPARE;
  std::memset(PixBuf, 0, uSize);
  if (fnIsByteAligned(sBits2Pixel)) {
    fnMergeGroups(Buf, PixBuf, sBytes, sNPlanes, sBits2Pixel, sWidth);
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

}  // namespace

void fnWriteScanLine(std::FILE* pFile, const unsigned char* Buf, std::int16_t sBytes) {
  // A line codes to at most two bytes per byte; it is gathered here and
  // handed to the stream in one write.
  static unsigned char abCode[2 * INT16_MAX];
  unsigned char* pbOut = abCode;
  unsigned char bPrevData = Buf[0];
  std::int16_t sDataCount = 1;
  for (std::int16_t sLineCount = 1; sLineCount < sBytes; ++sLineCount) {
    const unsigned char bCurrData = Buf[sLineCount];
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
  std::fwrite(abCode, 1, static_cast<std::size_t>(pbOut - abCode), pFile);
}

void fnPcxEncode(std::FILE* pFile, unsigned char bData, std::int16_t sCount) {
  unsigned char abUnit[2];
  std::fwrite(abUnit, 1, static_cast<std::size_t>(fnPutUnit(abUnit, bData, sCount) - abUnit),
              pFile);
}
