#include "depthmap/conversions.h"

#include <string>
#include <vector>

#include "depthmap/depthdot_limit.h"
#include "pcx/pixel.h"
#include "picture/pcx_in.h"
#include "picture/pcx_out.h"
#include "picture/png_out.h"
#include "picture/stream.h"

namespace {

// A stream that failed is reported, one that did not is a success. The
// caller flushes it: a named output is flushed and synced as it is
// committed, so every failure of its writing is told the same way.
DMRESULT fnOutputState(std::FILE* pOut) {
  return std::ferror(pOut) ? fnDmResult(DM_BAD_OUTPUT, fnCannotWrite()) : DMRESULT{};
}

}  // namespace

DMRESULT fnImageToPcx(std::FILE* pIn, std::FILE* pOut, const LEVELOPTIONS& options,
                      std::uint32_t ulMaxSide) {
  IMAGEIN image;
  std::vector<std::uint8_t> vbTable;
  std::string strError;
  if (!fnOpenLevels(pIn, options, ulMaxSide, &image, &vbTable, &strError)) {
    return fnDmResult(DM_BAD_INPUT, strError);
  }
  PCXOUT pcx;
  const int iLevels = options.iLevels;
  if (const char* szRefusal = fnStartDepthPcx(pOut, image.ulWidth, image.ulHeight, iLevels, &pcx)) {
    return fnDmResult(DM_BAD_INPUT, szRefusal);
  }
  std::vector<std::uint16_t> vusBrightness(image.ulWidth);
  std::vector<std::uint8_t> vbLevels(image.ulWidth);
  for (std::uint32_t ulRow = 0; ulRow < image.ulHeight; ++ulRow) {
    if (!fnReadLevelRow(&image, vbTable, vusBrightness.data(), vbLevels.data(), &strError)) {
      return fnDmResult(DM_BAD_INPUT, strError);
    }
    fnWriteLevelRow(&pcx, vbLevels.data());
  }
  fnFinishDepthPcx(&pcx);
  DMRESULT result = fnOutputState(pOut);
  // A map depthdot refuses is still made (other settings of depthdot may
  // take it), with a word of its limit.
  if (result.status == DM_OK) {
    result.strWarning = fnDepthdotWarning(image.ulWidth, image.ulHeight, iLevels);
  }
  return result;
}

DMRESULT fnPcxToPng(std::FILE* pIn, std::FILE* pOut) {
  PCXIN pcx;
  std::string strError;
  if (!fnOpenPcx(pIn, &pcx, &strError)) return fnDmResult(DM_BAD_INPUT, strError);
  const int iBits = pcx.sBits;
  const auto ulWidth = static_cast<std::uint32_t>(pcx.sWidth);
  // At 1, 2, 4 and 8 bits the line is already the PNG row: a PNG grey of
  // those depths stands for sample * 255 / (2^bits - 1), the grey wanted.
  // Planes merged to 3, 5, 6 or 7 bits become 8-bit greys.
  const bool fAsIs = fnIsByteAligned(pcx.sBits);
  PNGOUT png;
  if (!fnStartGreyPng(pOut, ulWidth, static_cast<std::uint32_t>(pcx.lHeight), fAsIs ? iBits : 8,
                      &png, &strError)) {
    return fnDmResult(DM_BAD_OUTPUT, strError);
  }
  // Grey of every colour number, rounded to the nearest.
  const int iMaxColour = (1 << iBits) - 1;
  std::uint8_t abGrey[256];
  for (int iColour = 0; iColour <= iMaxColour; ++iColour) {
    abGrey[iColour] = static_cast<std::uint8_t>((iColour * 255 + iMaxColour / 2) / iMaxColour);
  }
  std::vector<std::uint8_t> vbRow(fAsIs ? 0 : png.uRowBytes);
  const int iTail = static_cast<int>((ulWidth * static_cast<std::uint32_t>(iBits)) % 8);
  for (std::int32_t lRow = 0; lRow < pcx.lHeight; ++lRow) {
    if (!fnReadColourLine(pIn, &pcx, &strError)) return fnDmResult(DM_BAD_INPUT, strError);
    unsigned char* pbLine = pcx.abLine.data();
    if (fAsIs) {
      // The bits after the last pixel are cleared; the next line is decoded
      // afresh.
      if (iTail != 0) pbLine[png.uRowBytes - 1] &= static_cast<unsigned char>(0xFF << (8 - iTail));
    } else {
      fnUnpackPixels(pbLine, ulWidth, pcx.sBits, vbRow.data());
      for (std::uint8_t& bValue : vbRow) bValue = abGrey[bValue];
      pbLine = vbRow.data();
    }
    if (!fnWriteGreyRow(&png, pbLine, &strError)) return fnDmResult(DM_BAD_OUTPUT, strError);
  }
  return fnOutputState(pOut);
}
