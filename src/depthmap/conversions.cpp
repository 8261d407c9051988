#include "depthmap/conversions.h"

#include <algorithm>
#include <string>
#include <vector>

#include "depthmap/depthdot_limit.h"
#include "depthmap/pcx_in.h"
#include "depthmap/pcx_out.h"
#include "depthmap/png_out.h"
#include "depthmap/stream.h"
#include "pcx/pixel.h"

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
    if (!fnReadBrightness(&image, vusBrightness.data(), &strError)) {
      return fnDmResult(DM_BAD_INPUT, strError);
    }
    for (std::uint32_t ulX = 0; ulX < image.ulWidth; ++ulX) {
      vbLevels[ulX] = vbTable[vusBrightness[ulX]];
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
  PNGOUT png;
  if (!fnStartGreyPng(pOut, ulWidth, static_cast<std::uint32_t>(pcx.lHeight), iBits == 1 ? 1 : 8,
                      &png, &strError)) {
    return fnDmResult(DM_BAD_OUTPUT, strError);
  }
  // Grey of every colour number, rounded to the nearest.
  const int iMaxColour = (1 << iBits) - 1;
  unsigned char abGrey[256];
  for (int iColour = 0; iColour <= iMaxColour; ++iColour) {
    abGrey[iColour] = static_cast<unsigned char>((iColour * 255 + iMaxColour / 2) / iMaxColour);
  }
  std::vector<unsigned char> vbRow(png.uRowBytes);
  for (std::int32_t lRow = 0; lRow < pcx.lHeight; ++lRow) {
    if (!fnReadColourLine(pIn, &pcx, &strError)) return fnDmResult(DM_BAD_INPUT, strError);
    const unsigned char* pbLine = pcx.abLine.data();
    if (iBits == 1) {
      // A 1-bit line is already packed as a 1-bit PNG row; the bits after
      // the last pixel are cleared.
      std::copy(pbLine, pbLine + png.uRowBytes, vbRow.begin());
      if (const int iTail = pcx.sWidth % 8)
        vbRow.back() &= static_cast<unsigned char>(0xFF << (8 - iTail));
    } else {
      for (std::int16_t sX = 0; sX < pcx.sWidth; ++sX) {
        vbRow[static_cast<std::size_t>(sX)] = abGrey[fnGetPixel(pbLine, sX, pcx.sBits)];
      }
    }
    if (!fnWriteGreyRow(&png, vbRow.data(), &strError)) {
      return fnDmResult(DM_BAD_OUTPUT, strError);
    }
  }
  return fnOutputState(pOut);
}
