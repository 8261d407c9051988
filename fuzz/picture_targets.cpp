// The reader harnesses' targets: one format's reader on the whole input,
// every row read, then the file cut where the picture cannot be whole yet.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/harnesses.h"
#include "fuzz/memory_file.h"
#include "pcx/pixel.h"
#include "picture/bmp_in.h"
#include "picture/exr_in.h"
#include "picture/gif_in.h"
#include "picture/image_in.h"
#include "picture/jpeg_in.h"
#include "picture/pcx_in.h"
#include "picture/png_in.h"
#include "picture/pnm_in.h"
#include "picture/tiff_in.h"
#include "picture/webp_in.h"

namespace {

using PFNOPENIMAGE = bool (*)(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                              std::string* pstrError);

FUZZOUTCOME fnFault(const std::string& strWhat) { return {false, strWhat}; }

// A refusal must say why.
FUZZOUTCOME fnRefused(const std::string& strError, const char* szWhere) {
  if (strError.empty()) return fnFault(std::string("refused without a message ") + szWhere);
  return {};
}

PICTURELIMITS fnReaderLimits() {
  PICTURELIMITS limits;
  limits.ulMaxSide = FUZZ_READER_MAX_SIDE;
  limits.ullMaxBytes = FUZZ_READER_MAX_BYTES;
  limits.ullMaxCopy = FUZZ_READER_MAX_COPY;
  limits.ullMaxJpegWork = FUZZ_READER_MAX_JPEG_WORK;
  return limits;
}

// The layout a reader set, against what the rows' readers take for given.
std::string fnCheckLayout(const IMAGEIN& image) {
  if (image.ulWidth < 1 || image.ulHeight < 1 || image.ulWidth > FUZZ_READER_MAX_SIDE ||
      image.ulHeight > FUZZ_READER_MAX_SIDE) {
    return "a picture of " + std::to_string(image.ulWidth) + " x " +
           std::to_string(image.ulHeight) + " taken";
  }
  const int iDepth = image.iBitDepth;
  if (image.fFloat) {
    // One float a pixel, made brightness 0 to 65535.
    if (iDepth != 32 || image.iChannels != 1 || image.fPalette || image.ulMaxval != 65535 ||
        image.uRowBytes != std::size_t{image.ulWidth} * 4) {
      return "a float picture of " + std::to_string(image.iChannels) + " channels of " +
             std::to_string(iDepth) + " bits, rows of " + std::to_string(image.uRowBytes);
    }
    return image.pSource == nullptr ? "no reader set" : "";
  }
  if (iDepth != 1 && iDepth != 2 && iDepth != 4 && iDepth != 8 && iDepth != 16) {
    return "a bit depth of " + std::to_string(iDepth);
  }
  if (image.iChannels < 1 || image.iChannels > 4 || (iDepth < 8 && image.iChannels != 1)) {
    return std::to_string(image.iChannels) + " channels of " + std::to_string(iDepth) + " bits";
  }
  if (image.fPalette && (image.iChannels != 1 || iDepth > 8 || image.ulPaletteSize > 256)) {
    return "a palette of " + std::to_string(image.ulPaletteSize) + " at " + std::to_string(iDepth) +
           " bits";
  }
  const std::uint32_t ulTop = (std::uint32_t{1} << iDepth) - 1;
  if (image.ulMaxval < 1 || (!image.fPalette && image.ulMaxval > ulTop)) {
    return "a maxval of " + std::to_string(image.ulMaxval) + " at " + std::to_string(iDepth) +
           " bits";
  }
  const std::uint64_t ullBits = std::uint64_t{image.ulWidth} *
                                static_cast<std::uint64_t>(image.iChannels) *
                                static_cast<std::uint64_t>(iDepth);
  if (image.uRowBytes != (ullBits + 7) / 8) {
    return "rows of " + std::to_string(image.uRowBytes) + " bytes for " + std::to_string(ullBits) +
           " bits";
  }
  if (image.pSource == nullptr) return "no reader set";
  return "";
}

// The next row in one of three ways by its number: as brightness, as pixel
// values, or as the stored row into a buffer of exactly its size.
std::string fnReadRow(IMAGEIN* pImage, std::vector<std::uint16_t>* pvusRow,
                      std::vector<std::uint32_t>* pvulRow, std::vector<unsigned char>* pvbRow,
                      bool* pfRead, std::string* pstrError) {
  const IMAGEIN& image = *pImage;
  const std::uint32_t ulRow = image.ulRow;
  *pfRead = false;
  switch (ulRow % 3) {
    case 0: {
      if (!fnReadBrightness(pImage, pvusRow->data(), pstrError)) return "";
      const std::uint32_t ulTop = image.fPalette ? 65535 : image.ulMaxval;
      for (std::uint32_t ulX = 0; ulX < image.ulWidth; ++ulX) {
        if ((*pvusRow)[ulX] > ulTop) return "a brightness above the maxval";
        if (fnRowHasAlpha(image) && fnAlphaOf(image, ulX) > image.ulMaxval) {
          return "an alpha above the maxval";
        }
      }
      break;
    }
    case 1: {
      if (!fnReadPixels(pImage, pvulRow->data(), pstrError)) return "";
      std::uint32_t ulTop = image.ulMaxval;
      if (image.fPalette) ulTop = (std::uint32_t{1} << image.iBitDepth) - 1;
      if (!image.fPalette && image.iChannels >= 3) {
        ulTop = image.iBitDepth <= 8 ? 0xFFFFFF : 0xFFFFFFFF;
      }
      for (const std::uint32_t ulValue : *pvulRow) {
        if (ulValue > ulTop) return "a pixel value of " + std::to_string(ulValue);
      }
      break;
    }
    default: {
      const unsigned char* pbRow = fnNextStoredRow(pImage, pstrError, pvbRow->data());
      if (pbRow == nullptr) return "";
      // Every byte of the row is looked at, so that a short buffer shows.
      unsigned uSum = 0;
      for (std::size_t u = 0; u < image.uRowBytes; ++u) uSum += pbRow[u];
      if (uSum > 255 * image.uRowBytes) return "impossible";
      break;
    }
  }
  if (image.ulRow != ulRow + 1) return "the row count did not move by one";
  *pfRead = true;
  return "";
}

// Opens and reads the whole picture; *plEnd gets the stream's position
// after the last row.
FUZZOUTCOME fnReadPicture(const std::uint8_t* pb, std::size_t uSize, PFNOPENIMAGE pfnOpen,
                          long* plEnd) {
  const FILEPTR pFile = fnOpenMemory(pb, uSize);
  IMAGEIN image;
  std::string strError;
  if (!pfnOpen(pFile.get(), &image, fnReaderLimits(), &strError)) {
    return fnRefused(strError, "at the header");
  }
  if (const std::string strFault = fnCheckLayout(image); !strFault.empty()) {
    return fnFault(strFault);
  }
  // Floats outside the range are clamped, so that every row is read.
  image.floatRange.fStrict = false;
  std::vector<std::uint16_t> vusRow(image.ulWidth);
  std::vector<std::uint32_t> vulRow(image.ulWidth);
  std::vector<unsigned char> vbRow(image.uRowBytes);
  while (image.ulRow < image.ulHeight) {
    bool fRead = false;
    const std::string strFault = fnReadRow(&image, &vusRow, &vulRow, &vbRow, &fRead, &strError);
    if (!strFault.empty()) return fnFault(strFault + " in row " + std::to_string(image.ulRow));
    if (!fRead) return fnRefused(strError, "in a row");
  }
  *plEnd = std::ftell(pFile.get());
  strError.clear();
  if (fnNextStoredRow(&image, &strError) != nullptr || strError.empty()) {
    return fnFault("a row after the last");
  }
  return {true, ""};
}

// The cut of an accepted file that must be refused: its first uCut bytes
// (none when uCut is 0).
FUZZOUTCOME fnCheckCut(const std::uint8_t* pb, std::size_t uCut, PFNOPENIMAGE pfnOpen,
                       const char* szWhere) {
  if (uCut == 0) return {true, ""};
  long lEnd = 0;
  const FUZZOUTCOME cut = fnReadPicture(pb, uCut, pfnOpen, &lEnd);
  if (!cut.strFault.empty()) return cut;
  if (cut.fAccepted) {
    return fnFault("taken cut " + std::string(szWhere) + ", at " + std::to_string(uCut) + " bytes");
  }
  return {true, ""};
}

std::uint32_t fnBigEndian32(const std::uint8_t* pb) {
  return (std::uint32_t{pb[0]} << 24) | (std::uint32_t{pb[1]} << 16) | (std::uint32_t{pb[2]} << 8) |
         pb[3];
}

// Where the IEND chunk starts, found by walking the chunks; 0 when there is
// none.
std::size_t fnPngEndChunk(const std::uint8_t* pb, std::size_t uSize) {
  std::size_t uPos = 8;  // the signature
  while (uPos + 8 <= uSize) {
    const std::uint32_t ulLength = fnBigEndian32(pb + uPos);
    if (pb[uPos + 4] == 'I' && pb[uPos + 5] == 'E' && pb[uPos + 6] == 'N' && pb[uPos + 7] == 'D') {
      return uPos;
    }
    if (ulLength > uSize) return 0;
    uPos += 12 + std::size_t{ulLength};
  }
  return 0;
}

// Where the header of the first scan ends, found by reading the markers
// from the start of image as libjpeg does: bytes between segments that
// begin no marker (junk, a stuffed FF 00) and fill bytes are passed over,
// restart markers and TEM have no segment; 0 when there is none.
std::size_t fnJpegFirstScanData(const std::uint8_t* pb, std::size_t uSize) {
  std::size_t uPos = 2;  // the start of image
  for (;;) {
    while (uPos < uSize && pb[uPos] != 0xFF) ++uPos;
    while (uPos + 1 < uSize && pb[uPos + 1] == 0xFF) ++uPos;  // fill bytes
    if (uPos + 1 >= uSize) return 0;
    const std::uint8_t bMarker = pb[uPos + 1];
    if (bMarker == 0x00 || bMarker == 0x01 || (bMarker >= 0xD0 && bMarker <= 0xD7)) {
      uPos += 2;  // no marker, or a marker without a segment
      continue;
    }
    if (bMarker == 0xD8 || bMarker == 0xD9 || uPos + 4 > uSize) return 0;
    const std::size_t uLength = (std::size_t{pb[uPos + 2]} << 8) | pb[uPos + 3];
    if (uLength < 2) return 0;
    if (bMarker == 0xDA) return uPos + 2 + uLength < uSize ? uPos + 2 + uLength : 0;
    uPos += 2 + uLength;
  }
}

// Where the first frame's image data ends (its empty sub-block), found by
// walking the blocks; 0 when there is none, or when the frame has no
// pixels.
std::size_t fnGifFirstFrameEnd(const std::uint8_t* pb, std::size_t uSize) {
  // The sub-blocks from uPos on: the position of their terminator, or 0.
  const auto fnSkipBlocks = [&](std::size_t uPos) -> std::size_t {
    while (uPos < uSize && pb[uPos] != 0) uPos += 1 + std::size_t{pb[uPos]};
    return uPos < uSize ? uPos : 0;
  };
  const auto fnTableBytes = [](std::uint8_t bFlags) -> std::size_t {
    return (bFlags & 0x80) != 0 ? 3 * (std::size_t{2} << (bFlags & 7)) : 0;
  };
  if (uSize < 13) return 0;
  std::size_t uPos = 13 + fnTableBytes(pb[10]);
  while (uPos < uSize) {
    if (pb[uPos] == 0x21) {  // an extension: its label, then sub-blocks
      const std::size_t uEnd = fnSkipBlocks(uPos + 2);
      if (uEnd == 0) return 0;
      uPos = uEnd + 1;
    } else if (pb[uPos] == 0x2C) {  // the frame: descriptor, table, code size, sub-blocks
      if (uPos + 10 > uSize) return 0;
      // A frame without pixels needs none of its data.
      const bool fEmpty =
          (pb[uPos + 5] == 0 && pb[uPos + 6] == 0) || (pb[uPos + 7] == 0 && pb[uPos + 8] == 0);
      if (fEmpty) return 0;
      return fnSkipBlocks(uPos + 10 + fnTableBytes(pb[uPos + 9]) + 1);
    } else {
      return 0;
    }
  }
  return 0;
}

std::uint32_t fnLittleEndian32(const std::uint8_t* pb) {
  return (std::uint32_t{pb[3]} << 24) | (std::uint32_t{pb[2]} << 16) | (std::uint32_t{pb[1]} << 8) |
         pb[0];
}

// Where the picture's bitstream (a VP8 or VP8L chunk at the top of the
// RIFF file) ends its header and its first coded data begins, found by
// walking the chunks; 0 when there is none (an animation keeps its frames
// inside ANMF chunks). A chunk's size says nothing of how much of it the
// picture needs, but no picture is coded in its header alone.
std::size_t fnWebpBitstreamData(const std::uint8_t* pb, std::size_t uSize) {
  constexpr std::size_t VP8_HEADER = 10;  // frame tag, start code, width and height
  constexpr std::size_t VP8L_HEADER = 5;  // signature, width, height, alpha, version
  std::size_t uPos = 12;                  // "RIFF", its size, "WEBP"
  while (uPos + 8 <= uSize) {
    const std::uint32_t ulLength = fnLittleEndian32(pb + uPos + 4);
    const bool fLossy = std::memcmp(pb + uPos, "VP8 ", 4) == 0;
    if (fLossy || std::memcmp(pb + uPos, "VP8L", 4) == 0) {
      const std::size_t uHeader = fLossy ? VP8_HEADER : VP8L_HEADER;
      return ulLength > uHeader && uPos + 8 + uHeader < uSize ? uPos + 8 + uHeader : 0;
    }
    // An animation's first frame is read from its ANMF chunk, whatever
    // follows.
    if (std::memcmp(pb + uPos, "ANIM", 4) == 0 || std::memcmp(pb + uPos, "ANMF", 4) == 0) return 0;
    if (ulLength > uSize) return 0;
    uPos += 8 + std::size_t{ulLength} + (ulLength & 1);
  }
  return 0;
}

FUZZOUTCOME fnFuzzReader(const std::uint8_t* pb, std::size_t uSize, PFNOPENIMAGE pfnOpen,
                         std::size_t (*pfnCut)(const std::uint8_t* pb, std::size_t uSize,
                                               long lEnd),
                         const char* szWhere) {
  long lEnd = 0;
  const FUZZOUTCOME outcome = fnReadPicture(pb, uSize, pfnOpen, &lEnd);
  if (!outcome.fAccepted) return outcome;
  return fnCheckCut(pb, pfnCut(pb, uSize, lEnd), pfnOpen, szWhere);
}

}  // namespace

FUZZOUTCOME fnFuzzPngReader(const std::uint8_t* pbData, std::size_t uSize) {
  return fnFuzzReader(
      pbData, uSize, fnOpenPngImage,
      [](const std::uint8_t* pb, std::size_t uLength, long) { return fnPngEndChunk(pb, uLength); },
      "before IEND");
}

FUZZOUTCOME fnFuzzJpegReader(const std::uint8_t* pbData, std::size_t uSize) {
  return fnFuzzReader(
      pbData, uSize, fnOpenJpegImage,
      [](const std::uint8_t* pb, std::size_t uLength, long) {
        return fnJpegFirstScanData(pb, uLength);
      },
      "after the first scan header");
}

FUZZOUTCOME fnFuzzPnmReader(const std::uint8_t* pbData, std::size_t uSize) {
  // The netpbm reader is entered on a 'P', as the first byte tells it.
  if (uSize < 1 || pbData[0] != 'P') return {};
  return fnFuzzReader(
      pbData, uSize, fnOpenPnmImage,
      [](const std::uint8_t* pb, std::size_t uLength, long lEnd) -> std::size_t {
        // Raw samples end exactly with the last row; plain ones may lose a
        // digit and still be a number.
        const bool fRaw = uLength > 1 && (pb[1] == '5' || pb[1] == '6' || pb[1] == '7');
        return fRaw && lEnd > 0 ? static_cast<std::size_t>(lEnd) - 1 : 0;
      },
      "inside the last row");
}

FUZZOUTCOME fnFuzzWebpReader(const std::uint8_t* pbData, std::size_t uSize) {
  return fnFuzzReader(
      pbData, uSize, fnOpenWebpImage,
      [](const std::uint8_t* pb, std::size_t uLength, long) {
        return fnWebpBitstreamData(pb, uLength);
      },
      "after its bitstream's header");
}

FUZZOUTCOME fnFuzzGifReader(const std::uint8_t* pbData, std::size_t uSize) {
  return fnFuzzReader(
      pbData, uSize, fnOpenGifImage,
      [](const std::uint8_t* pb, std::size_t uLength, long) {
        return fnGifFirstFrameEnd(pb, uLength);
      },
      "before the end of the first frame's data");
}

namespace {

// The stored rows of the whole picture, read from a stream that seeks or
// from one that cannot; false when it is refused.
bool fnStoredRows(const std::uint8_t* pb, std::size_t uSize, bool fSeeks, PFNOPENIMAGE pfnOpen,
                  std::string* pstrRows) {
  const FILEPTR pFile = fSeeks ? fnOpenMemory(pb, uSize) : fnOpenPipeLike(pb, uSize);
  IMAGEIN image;
  std::string strError;
  if (!pfnOpen(pFile.get(), &image, fnReaderLimits(), &strError)) return false;
  std::vector<unsigned char> vbRow(image.uRowBytes);
  while (image.ulRow < image.ulHeight) {
    const unsigned char* pbRow = fnNextStoredRow(&image, &strError, vbRow.data());
    if (pbRow == nullptr) return false;
    pstrRows->append(reinterpret_cast<const char*>(pbRow), image.uRowBytes);
  }
  return true;
}

}  // namespace

namespace {

// A reader of files whose data lies where their header says (BMP, TIFF,
// OpenEXR): no cut is checked, but a file taken both from a stream that
// seeks and from one that cannot (read as it comes, or copied first) must
// give the same rows.
FUZZOUTCOME fnFuzzSeekingReader(const std::uint8_t* pb, std::size_t uSize, PFNOPENIMAGE pfnOpen) {
  const FUZZOUTCOME outcome = fnFuzzReader(
      pb, uSize, pfnOpen, [](const std::uint8_t*, std::size_t, long) -> std::size_t { return 0; },
      "");
  if (!outcome.fAccepted) return outcome;
  std::string strSeeking;
  std::string strStreaming;
  if (fnStoredRows(pb, uSize, true, pfnOpen, &strSeeking) &&
      fnStoredRows(pb, uSize, false, pfnOpen, &strStreaming) && strSeeking != strStreaming) {
    return fnFault("the rows read as from a pipe differ from those read by seeking");
  }
  return outcome;
}

}  // namespace

FUZZOUTCOME fnFuzzBmpReader(const std::uint8_t* pbData, std::size_t uSize) {
  return fnFuzzSeekingReader(pbData, uSize, fnOpenBmpImage);
}

FUZZOUTCOME fnFuzzTiffReader(const std::uint8_t* pbData, std::size_t uSize) {
  return fnFuzzSeekingReader(pbData, uSize, fnOpenTiffImage);
}

FUZZOUTCOME fnFuzzExrReader(const std::uint8_t* pbData, std::size_t uSize) {
  return fnFuzzSeekingReader(pbData, uSize, fnOpenExrImage);
}

namespace {

// Opens and reads the whole PCX file; *plEnd gets the stream's position
// after the last line.
FUZZOUTCOME fnReadPcx(const std::uint8_t* pb, std::size_t uSize, long* plEnd) {
  const FILEPTR pFile = fnOpenMemory(pb, uSize);
  PCXIN pcx;
  std::string strError;
  if (!fnOpenPcx(pFile.get(), &pcx, &strError)) return fnRefused(strError, "at the header");
  if (pcx.sWidth < 1 || pcx.lHeight < 1 || pcx.sBits < 1 || pcx.sBits > 8) {
    return fnFault("a PCX of " + std::to_string(pcx.sWidth) + " x " + std::to_string(pcx.lHeight) +
                   " at " + std::to_string(pcx.sBits) + " bits");
  }
  // Wider pictures take the same paths; the scan-line harness has them.
  if (static_cast<std::uint32_t>(pcx.sWidth) > FUZZ_READER_MAX_SIDE ||
      static_cast<std::uint32_t>(pcx.lHeight) > FUZZ_READER_MAX_SIDE) {
    return {};
  }
  for (std::int32_t lRow = 0; lRow < pcx.lHeight; ++lRow) {
    if (!fnReadColourLine(pFile.get(), &pcx, &strError)) return fnRefused(strError, "in a line");
    unsigned uSum = 0;
    for (std::int16_t sX = 0; sX < pcx.sWidth; ++sX) {
      uSum += static_cast<unsigned>(fnGetPixel(pcx.abLine.data(), sX, pcx.sBits));
    }
    if (uSum > 255u * static_cast<unsigned>(pcx.sWidth)) return fnFault("impossible");
  }
  *plEnd = std::ftell(pFile.get());
  return {true, ""};
}

}  // namespace

FUZZOUTCOME fnFuzzPcxReader(const std::uint8_t* pbData, std::size_t uSize) {
  long lEnd = 0;
  const FUZZOUTCOME outcome = fnReadPcx(pbData, uSize, &lEnd);
  if (!outcome.fAccepted || lEnd <= 0) return outcome;
  // Any byte of the last line's code missing leaves the line short.
  const FUZZOUTCOME cut = fnReadPcx(pbData, static_cast<std::size_t>(lEnd) - 1, &lEnd);
  if (!cut.strFault.empty()) return cut;
  if (cut.fAccepted) return fnFault("taken cut inside the last line");
  return {true, ""};
}
