/*
 * Turns the header block of a PCX file into a record and back, and judges whether a record can be
 * used. Reading fetches the whole block and then decodes it; writing encodes a full block and then
 * stores it. Both directions use the same fixed offsets, so a change to one must be matched in the
 * other. Decoding checks nothing, so a caller runs the check on the record before relying on its
 * sizes.
 */
#include "pcx/pcx_header.h"

#include <cstring>

namespace {

std::int16_t fnGetWord(const unsigned char* ab, int iOffset) {
  // The bytes are unsigned, so the low one cannot spread a sign into the high one: FF FF gives -1.
  return static_cast<std::int16_t>(ab[iOffset] | (ab[iOffset + 1] << 8));
}

void fnPutWord(unsigned char* ab, int iOffset, std::int16_t sValue) {
  const auto usValue = static_cast<std::uint16_t>(sValue);
  ab[iOffset] = static_cast<unsigned char>(usValue & 0xFF);
  ab[iOffset + 1] = static_cast<unsigned char>(usValue >> 8);
}

}  // namespace

std::int16_t fnWindowSize(std::int16_t sFirst, std::int16_t sLast) {
  // From 30000 to -30000 this is -59999, whose low 16 bits are 5537, the size up to a true end of
  // 35536.
  const std::int32_t lSize = std::int32_t{sLast} - sFirst + 1;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lSize & 0xFFFF));
}

PCXCHECK fnCheckHeader(const PCXHEADER& fh) {
  if (fh.bPcxFlag != PCX_FLAG) return PCX_CHECK_NOT_PCX;
  // A zero or negative count can slip through here and is caught by the later test.
  if (fh.bNPlanes * fh.bBits2Pixel > 8) return PCX_CHECK_TOO_DEEP;
  // In 32 bits, so that no line length can overflow.
  const std::int32_t lWidth = fnWindowSize(fh.sXul, fh.sXlr);
  const std::int32_t lHeight = fnWindowSize(fh.sYul, fh.sYlr);
  // Ten pixels of 3 bits need 30 bits: 4 bytes per line pass, 3 do not.
  if (fh.bNPlanes < 1 || fh.bBits2Pixel < 1 || fh.sBytesPerLine < 1 || lWidth < 0 || lHeight < 0 ||
      lWidth * fh.bBits2Pixel > 8 * std::int32_t{fh.sBytesPerLine}) {
    return PCX_CHECK_INVALID;
  }
  return PCX_CHECK_OK;
}

void fnDecodeHeader(const unsigned char* abBlock, PCXHEADER* pHeader) {
  PCXHEADER& fh = *pHeader;
  fh.bPcxFlag = static_cast<std::int8_t>(abBlock[0]);
  fh.bVersion = static_cast<std::int8_t>(abBlock[1]);
  fh.bEncoding = static_cast<std::int8_t>(abBlock[2]);
  fh.bBits2Pixel = static_cast<std::int8_t>(abBlock[3]);
  fh.sXul = fnGetWord(abBlock, 4);
  fh.sYul = fnGetWord(abBlock, 6);
  fh.sXlr = fnGetWord(abBlock, 8);
  fh.sYlr = fnGetWord(abBlock, 10);
  fh.sHdpi = fnGetWord(abBlock, 12);
  fh.sVdpi = fnGetWord(abBlock, 14);
  std::memcpy(fh.achColorMap, abBlock + 16, sizeof fh.achColorMap);
  fh.bReserved = static_cast<std::int8_t>(abBlock[64]);
  fh.bNPlanes = static_cast<std::int8_t>(abBlock[65]);
  fh.sBytesPerLine = fnGetWord(abBlock, 66);
  fh.sPaletteInfo = fnGetWord(abBlock, 68);
  fh.sHScreenSize = fnGetWord(abBlock, 70);
  fh.sVScreenSize = fnGetWord(abBlock, 72);
  std::memcpy(fh.achFiller, abBlock + 74, sizeof fh.achFiller);
}

// The fields cover all 128 bytes without a gap, so the caller need not clear the block first.
void fnEncodeHeader(const PCXHEADER& fh, unsigned char* abBlock) {
  abBlock[0] = static_cast<unsigned char>(fh.bPcxFlag);
  abBlock[1] = static_cast<unsigned char>(fh.bVersion);
  abBlock[2] = static_cast<unsigned char>(fh.bEncoding);
  abBlock[3] = static_cast<unsigned char>(fh.bBits2Pixel);
  fnPutWord(abBlock, 4, fh.sXul);
  fnPutWord(abBlock, 6, fh.sYul);
  fnPutWord(abBlock, 8, fh.sXlr);
  fnPutWord(abBlock, 10, fh.sYlr);
  fnPutWord(abBlock, 12, fh.sHdpi);
  fnPutWord(abBlock, 14, fh.sVdpi);
  std::memcpy(abBlock + 16, fh.achColorMap, sizeof fh.achColorMap);
  abBlock[64] = static_cast<unsigned char>(fh.bReserved);
  abBlock[65] = static_cast<unsigned char>(fh.bNPlanes);
  fnPutWord(abBlock, 66, fh.sBytesPerLine);
  fnPutWord(abBlock, 68, fh.sPaletteInfo);
  fnPutWord(abBlock, 70, fh.sHScreenSize);
  fnPutWord(abBlock, 72, fh.sVScreenSize);
  std::memcpy(abBlock + 74, fh.achFiller, sizeof fh.achFiller);
}

bool fnReadHeader(std::FILE* pFile, PCXHEADER* pHeader) {
  unsigned char abBlock[PCX_HEADER_SIZE];
  // On a short read the caller's record is left untouched.
  if (std::fread(abBlock, PCX_HEADER_SIZE, 1, pFile) != 1) return false;
  fnDecodeHeader(abBlock, pHeader);
  return true;
}

void fnWriteHeader(std::FILE* pFile, const PCXHEADER& fhHeader) {
  unsigned char abBlock[PCX_HEADER_SIZE];
  fnEncodeHeader(fhHeader, abBlock);
  std::fwrite(abBlock, PCX_HEADER_SIZE, 1, pFile);
}
