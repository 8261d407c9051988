/*
 * Makes a stereogram from a depth map band by band. A table turns the map's greys into nearness,
 * AUTOSTEREO turns rows of nearness into rows of pixels, and AUTOOUT hands these to the writer of
 * the chosen format. The calling thread reads one band while a second thread has the band before
 * it made and a third writes the one before that; the buffers swap roles at every band. The write
 * state has no lock, so the calling thread touches it only after joining both threads. A pattern
 * picture is read separately, into 8-bit RGB.
 */
#include "depthmap/autostereogram.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "depthmap/levels.h"
#include "picture/jpeg_out.h"
#include "picture/pcx_out.h"
#include "picture/png_out.h"
#include "picture/stream.h"

namespace {

// Most pixels of a pattern: it is held whole, three bytes a pixel.
constexpr std::uint64_t AUTO_MAX_PATTERN_PIXELS = std::uint64_t{1} << 24;

// Rows a thread makes at a time: enough that starting the threads costs
// little, few enough that memory stays small.
constexpr std::uint32_t AUTO_ROWS_A_THREAD = 24;

// Sample uIndex of a stored row of iBitDepth bits a sample (1, 2, 4
// packed most significant bit first, 8, or 16 high byte first).
std::uint32_t fnStoredSample(const unsigned char* pbRow, std::size_t uIndex, int iBitDepth) {
  if (iBitDepth == 8) return pbRow[uIndex];
  if (iBitDepth == 16) return std::uint32_t{pbRow[2 * uIndex]} << 8 | pbRow[2 * uIndex + 1];
  // Sample 5 at 2 bits starts at bit 10, so it lies in byte 1, and a shift of 8 - 2 - 2 = 4 brings
  // it down to the mask. No sample crosses a byte, because 1, 2 and 4 divide 8.
  const std::size_t uBit = uIndex * static_cast<std::size_t>(iBitDepth);
  const unsigned uShift = 8 - static_cast<unsigned>(iBitDepth) - uBit % 8;
  return (pbRow[uBit / 8] >> uShift) & ((1u << iBitDepth) - 1);
}

// The depth map being read, and the nearness of each of its brightnesses.
struct MAPIN {
  IMAGEIN image;
  std::vector<std::uint16_t> vusNear;  // brightness 0 to maxval -> nearness 0 to 65535
  std::vector<std::uint16_t> vusRow;
  std::uint16_t usLow = UINT16_MAX;  // the darkest and brightest greys read
  std::uint16_t usHigh = 0;
};

// Opens the map and builds the table in which fnReadNearRow looks up each grey; with maxval + 1
// entries, a brightness up to maxval is a valid index.
bool fnOpenMap(std::FILE* pIn, const AUTOSTEREOGRAMOPTIONS& options, const PICTURELIMITS& limits,
               MAPIN* pMap, std::string* pstrError) {
  std::uint32_t ulLow = 0;
  std::uint32_t ulHigh = 0;
  if (!fnOpenDepthImage(pIn, options.fNormalize, options.fInvert, limits, &pMap->image, &ulLow,
                        &ulHigh, pstrError)) {
    return false;
  }
  const std::uint32_t ulMaxval = pMap->image.ulMaxval;
  pMap->vusNear.resize(std::size_t{ulMaxval} + 1);
  for (std::uint32_t ulV = 0; ulV <= ulMaxval; ++ulV) {
    std::uint32_t ulZ = 0;
    // Greys outside the limits are clamped and the rest spread over 0 to AUTO_Z_MAX, rounded: with
    // limits 50 and 200, grey 125 gives 75 / 150, half the depth. Equal limits leave no span to
    // divide by, so ulZ stays 0.
    if (ulHigh > ulLow) {
      const std::uint32_t ulC = std::min(std::max(ulV, ulLow), ulHigh) - ulLow;
      const std::uint32_t ulSpan = ulHigh - ulLow;
      ulZ = static_cast<std::uint32_t>((std::uint64_t{ulC} * AUTO_Z_MAX + ulSpan / 2) / ulSpan);
    }
    pMap->vusNear[ulV] = static_cast<std::uint16_t>(options.fInvert ? AUTO_Z_MAX - ulZ : ulZ);
  }
  pMap->vusRow.resize(pMap->image.ulWidth);
  return true;
}

// Reads the map's next row, so rows must be asked for from the top down. The raw greys, not the
// nearness, go into usLow and usHigh, because fnNarrowWarning compares them with maxval.
bool fnReadNearRow(MAPIN* pMap, std::uint16_t* pusZ, std::string* pstrError) {
  if (!fnReadBrightness(&pMap->image, pMap->vusRow.data(), pstrError)) return false;
  const std::uint16_t* pusNear = pMap->vusNear.data();
  std::uint16_t usLow = pMap->usLow;
  std::uint16_t usHigh = pMap->usHigh;
  for (std::uint32_t ulX = 0; ulX < pMap->image.ulWidth; ++ulX) {
    const std::uint16_t usGrey = pMap->vusRow[ulX];
    pusZ[ulX] = pusNear[usGrey];
    usLow = std::min(usLow, usGrey);
    usHigh = std::max(usHigh, usGrey);
  }
  pMap->usLow = usLow;
  pMap->usHigh = usHigh;
  return true;
}

// The warning of a map whose greys span less than a quarter of its range
// (metric depth in 16 bits, say): its relief comes out flat.
std::string fnNarrowWarning(const MAPIN& map, const AUTOSTEREOGRAMOPTIONS& options) {
  const std::uint32_t ulMaxval = map.image.ulMaxval;
  // With maxval 255, a span of 63 warns (252 < 255) and one of 64 does not. A map of a single grey
  // has no span to stretch and gives no warning.
  if (options.fNormalize || map.usHigh <= map.usLow ||
      (std::uint64_t{map.usHigh} - map.usLow) * 4 >= ulMaxval) {
    return "";
  }
  return "its greys span " + std::to_string(map.usLow) + " to " + std::to_string(map.usHigh) +
         " of 0 to " + std::to_string(ulMaxval) + ": the relief is flat; try --normalize";
}

// Where the rows go: PNG, JPEG or a black-and-white PCX.
struct AUTOOUT {
  // The format and fBits decide which one of the four writers is started and used; the other three
  // stay idle.
  AUTOFORMAT eFormat = AUTO_FORMAT_PNG;
  int iChannels = 1;
  bool fBits = false;  // black and white: one bit a pixel in PNG and PCX
  std::uint32_t ulWidth = 0;
  PNGOUT png;          // 1-bit PNG
  PNGBANDOUT pngBand;  // 8-bit grey or RGB PNG, compressed on several threads
  JPEGOUT jpeg;
  PCXOUT pcx;
  std::vector<std::uint8_t> vbBits;
  std::vector<unsigned char> vbPacked;
};

bool fnStartOut(std::FILE* pFile, const AUTOSTEREOGRAMOPTIONS& options, std::uint32_t ulWidth,
                std::uint32_t ulHeight, int iChannels, unsigned uThreads, AUTOOUT* pOut,
                std::string* pstrError) {
  pOut->eFormat = options.eFormat;
  pOut->iChannels = iChannels;
  pOut->fBits = options.engine.eDots == AUTO_DOTS_BW;
  pOut->ulWidth = ulWidth;
  pOut->vbBits.resize(ulWidth);
  pOut->vbPacked.resize((std::size_t{ulWidth} + 7) / 8 + 8);
  switch (options.eFormat) {
    case AUTO_FORMAT_JPEG:
      return fnStartJpeg(pFile, ulWidth, ulHeight, iChannels, options.iQuality, &pOut->jpeg,
                         pstrError);
    case AUTO_FORMAT_PCX:
      // This starter returns the reason for a refusal, or null once it has started, so the text is
      // copied to *pstrError here.
      if (const char* szRefusal = fnStartDepthPcx(pFile, ulWidth, ulHeight, 2, &pOut->pcx)) {
        *pstrError = szRefusal;
        return false;
      }
      return true;
    case AUTO_FORMAT_PNG:
      break;
  }
  // One-bit PNG rows go out singly through fnPutRow; grey and RGB rows go out as whole bands,
  // which lets several threads compress them.
  if (pOut->fBits) return fnStartGreyPng(pFile, ulWidth, ulHeight, 1, &pOut->png, pstrError);
  return fnStartBandPng(pFile, ulWidth, ulHeight, iChannels, uThreads, &pOut->pngBand, pstrError);
}

// Writes one finished row in any format but the 8-bit PNG, whose bands fnImageToAutostereogram
// hands over whole.
bool fnPutRow(AUTOOUT* pOut, const std::uint8_t* pbRow, std::string* pstrError) {
  if (pOut->eFormat == AUTO_FORMAT_JPEG) return fnWriteJpegRow(&pOut->jpeg, pbRow, pstrError);
  // Black 0 and white 1, in PNG's grey as in the PCX's grey ramp.
  std::uint8_t* pbBits = pOut->vbBits.data();
  // This reads one byte a pixel, so it needs rows of one channel; any value but 0 counts as white.
  for (std::uint32_t ulX = 0; ulX < pOut->ulWidth; ++ulX) pbBits[ulX] = pbRow[ulX] != 0;
  if (pOut->eFormat == AUTO_FORMAT_PCX) {
    fnWriteLevelRow(&pOut->pcx, pbBits);
    if (!std::ferror(pOut->pcx.pFile)) return true;
    *pstrError = fnCannotWrite();
    return false;
  }
  fnPackPixels(pbBits, pOut->ulWidth, 1, pOut->vbPacked.data());
  return fnWriteGreyRow(&pOut->png, pOut->vbPacked.data(), pstrError);
}

bool fnFinishOut(AUTOOUT* pOut) {
  if (pOut->eFormat == AUTO_FORMAT_PCX) fnFinishDepthPcx(&pOut->pcx);
  return true;
}

// Makes rows [ulFirst, ulFirst + ulCount) of the band on uThreads threads,
// each taking every uThreads-th row.
void fnMakeBand(const AUTOSTEREO& stereo, std::uint32_t ulFirst, std::uint32_t ulCount,
                std::uint32_t ulWidth, const std::vector<std::uint16_t>& vusZ,
                std::vector<std::uint8_t>* pvbOut, std::vector<AUTOSCRATCH>* pvScratch) {
  const std::size_t uOutRow = std::size_t{ulWidth} * stereo.fnChannels();
  // Thread 1 of 3 makes rows 1, 4, 7 and so on. Each thread has its own output rows and its own
  // scratch entry, so no lock is needed; the size of *pvScratch sets the thread count.
  const auto fnWork = [&](unsigned uThread, unsigned uThreads) {
    for (std::uint32_t ulI = uThread; ulI < ulCount; ulI += uThreads) {
      stereo.fnRow(ulFirst + ulI, vusZ.data() + std::size_t{ulI} * ulWidth,
                   pvbOut->data() + ulI * uOutRow, &(*pvScratch)[uThread]);
    }
  };
  const auto uThreads = static_cast<unsigned>(pvScratch->size());
  if (uThreads == 1) return fnWork(0, 1);
  std::vector<std::thread> vThreads;
  for (unsigned uT = 1; uT < uThreads; ++uT) vThreads.emplace_back(fnWork, uT, uThreads);
  // The calling thread takes share 0 itself. The others are joined before the return, because
  // fnWork refers to locals of this call.
  fnWork(0, uThreads);
  for (std::thread& thread : vThreads) thread.join();
}

}  // namespace

// The size is set before the rows are read, so after a false return the pattern may be only partly
// filled.
bool fnReadPattern(std::FILE* pIn, const PICTURELIMITS& limits, AUTOPATTERN* pPattern,
                   std::string* pstrError) {
  IMAGEIN image;
  if (!fnOpenImage(pIn, &image, pstrError, limits)) return false;
  // The product is taken in 64 bits so that it cannot wrap below the limit. At the limit the RGB
  // copy takes 48 MiB.
  if (std::uint64_t{image.ulWidth} * image.ulHeight > AUTO_MAX_PATTERN_PIXELS) {
    *pstrError = "a pattern of more than " + std::to_string(AUTO_MAX_PATTERN_PIXELS) +
                 " pixels is not taken";
    return false;
  }
  pPattern->ulWidth = image.ulWidth;
  pPattern->ulHeight = image.ulHeight;
  pPattern->vbRgb.assign(std::size_t{image.ulWidth} * image.ulHeight * 3, 0);
  const std::uint32_t ulMax = std::max<std::uint32_t>(1, image.ulMaxval);
  // Scales a sample to 0 to 255, rounded to the nearest: 7 of 15 gives (1785 + 7) / 15 = 119.
  const auto fnTo8 = [ulMax](std::uint32_t ulV) {
    return static_cast<std::uint8_t>((std::uint64_t{ulV} * 255 + ulMax / 2) / ulMax);
  };
  const std::size_t uChannels = static_cast<std::size_t>(image.iChannels);
  for (std::uint32_t ulY = 0; ulY < image.ulHeight; ++ulY) {
    const unsigned char* pbRow = fnNextStoredRow(&image, pstrError);
    if (pbRow == nullptr) return false;
    std::uint8_t* pbOut = pPattern->vbRgb.data() + std::size_t{ulY} * image.ulWidth * 3;
    for (std::uint32_t ulX = 0; ulX < image.ulWidth; ++ulX) {
      const std::size_t uFirst = ulX * uChannels;
      std::uint8_t abRgb[3];
      if (image.fPalette) {
        const std::uint32_t ulIndex = fnStoredSample(pbRow, uFirst, image.iBitDepth);
        // A palette sample is an index, not a brightness, so it is not scaled; an index past 255
        // gives black.
        const std::uint32_t ulRgb = ulIndex < 256 ? image.aulPaletteRgb[ulIndex] : 0;
        abRgb[0] = static_cast<std::uint8_t>(ulRgb >> 16);
        abRgb[1] = static_cast<std::uint8_t>(ulRgb >> 8);
        abRgb[2] = static_cast<std::uint8_t>(ulRgb);
      } else if (uChannels >= 3) {
        for (std::size_t uC = 0; uC < 3; ++uC) {
          abRgb[uC] = fnTo8(fnStoredSample(pbRow, uFirst + uC, image.iBitDepth));
        }
      } else {
        // With one or two channels the first is taken as grey and any second one is ignored.
        abRgb[0] = abRgb[1] = abRgb[2] = fnTo8(fnStoredSample(pbRow, uFirst, image.iBitDepth));
      }
      std::copy(abRgb, abRgb + 3, pbOut + std::size_t{ulX} * 3);
    }
  }
  return true;
}

DMRESULT fnImageToAutostereogram(std::FILE* pIn, std::FILE* pOut,
                                 const AUTOSTEREOGRAMOPTIONS& options,
                                 const PICTURELIMITS& limits) {
  MAPIN map;
  std::string strError;
  if (!fnOpenMap(pIn, options, limits, &map, &strError)) return fnDmResult(DM_BAD_INPUT, strError);
  const std::uint32_t ulWidth = map.image.ulWidth;
  const std::uint32_t ulHeight = map.image.ulHeight;
  const AUTOSTEREO stereo(ulWidth, ulHeight, options.engine);
  unsigned uThreads =
      options.uThreads != 0 ? options.uThreads : std::thread::hardware_concurrency();
  // hardware_concurrency may return 0, hence the lower bound of 1; more threads than rows would
  // have nothing to do.
  uThreads = std::max(1u, std::min(uThreads, ulHeight));
  AUTOOUT out;
  if (!fnStartOut(pOut, options, ulWidth, ulHeight, stereo.fnChannels(), uThreads, &out,
                  &strError)) {
    return fnDmResult(DM_BAD_OUTPUT, strError);
  }
  std::vector<AUTOSCRATCH> vScratch(uThreads);
  // With 4 threads a band is 96 rows, so the buffers grow with the width and the thread count, not
  // with the full height of a tall picture.
  const std::uint32_t ulBand = std::min(AUTO_ROWS_A_THREAD * uThreads, ulHeight);
  const std::size_t uOutRow = std::size_t{ulWidth} * stereo.fnChannels();
  // Three stages side by side: band k is read while band k - 1 is made and
  // band k - 2 written; two buffers of each kind take turns.
  std::vector<std::uint16_t> avusZ[2];
  std::vector<std::uint8_t> avbOut[2];
  for (int iSlot = 0; iSlot < 2; ++iSlot) {
    avusZ[iSlot].resize(std::size_t{ulWidth} * ulBand);
    avbOut[iSlot].resize(uOutRow * ulBand);
  }
  std::thread threadMake;
  std::thread threadWrite;
  std::string strWriteError;
  bool fWriteFailed = false;
  const auto fnJoin = [](std::thread* pThread) {
    if (pThread->joinable()) pThread->join();
  };
  const bool fBandPng = options.eFormat == AUTO_FORMAT_PNG && !out.fBits;
  // Runs on threadWrite for each band but the last, which the calling thread writes after the
  // loop.
  const auto fnWriteBand = [&](int iSlot, std::uint32_t ulCount) {
    if (fBandPng) {
      fWriteFailed = !fnWriteBandRows(&out.pngBand, avbOut[iSlot].data(), ulCount, &strWriteError);
      return;
    }
    for (std::uint32_t ulI = 0; ulI < ulCount && !fWriteFailed; ++ulI) {
      if (!fnPutRow(&out, avbOut[iSlot].data() + ulI * uOutRow, &strWriteError)) {
        fWriteFailed = true;
      }
    }
  };
  std::uint32_t ulMadeCount = 0;  // rows of the band last made
  int iSlot = 0;
  DMRESULT result;
  for (std::uint32_t ulFirst = 0; ulFirst < ulHeight; ulFirst += ulBand, iSlot ^= 1) {
    const std::uint32_t ulCount = std::min(ulBand, ulHeight - ulFirst);
    bool fRead = true;
    for (std::uint32_t ulI = 0; ulI < ulCount && fRead; ++ulI) {
      fRead = fnReadNearRow(&map, avusZ[iSlot].data() + std::size_t{ulI} * ulWidth, &strError);
    }
    // Both threads must end before the slots change roles: the next write reads what threadMake
    // filled, and the next make fills the buffer threadWrite was emptying.
    fnJoin(&threadMake);
    fnJoin(&threadWrite);
    // Read errors are looked at first, so when reading and writing both fail the input is blamed.
    if (!fRead) {
      result = fnDmResult(DM_BAD_INPUT, strError);
      break;
    }
    if (fWriteFailed) break;
    // The band before this one lies in the other slot. Its row count is passed by value before
    // ulMadeCount takes this band's count; the first round has nothing to write.
    if (ulFirst > 0) threadWrite = std::thread(fnWriteBand, iSlot ^ 1, ulMadeCount);
    ulMadeCount = ulCount;
    // The slot, first row and count are captured by value because the loop changes them while the
    // thread runs.
    threadMake = std::thread([&, iSlot, ulFirst, ulCount] {
      fnMakeBand(stereo, ulFirst, ulCount, ulWidth, avusZ[iSlot], &avbOut[iSlot], &vScratch);
    });
  }
  fnJoin(&threadMake);
  fnJoin(&threadWrite);
  if (result.status != DM_OK) return result;
  // The loop has flipped iSlot once more after the last band, so that band is in the other slot,
  // and no later round is left to write it.
  if (!fWriteFailed) fnWriteBand(iSlot ^ 1, ulMadeCount);
  if (fWriteFailed) return fnDmResult(DM_BAD_OUTPUT, strWriteError);
  fnFinishOut(&out);
  if (std::ferror(pOut)) return fnDmResult(DM_BAD_OUTPUT, fnCannotWrite());
  // Only now do usLow and usHigh cover the whole map.
  result.strWarning = fnNarrowWarning(map, options);
  return result;
}
