// The engine harnesses' targets: the stereogram of a small map and the
// reveal of a small picture, both made from the input's bytes, without the
// readers in between (their own harnesses have them).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "autostereo/autostereo.h"
#include "depthmap/stereogram.h"
#include "fuzz/depthmap_targets.h"
#include "fuzz/harnesses.h"
#include "fuzz/memory_file.h"
#include "picture/image_in.h"
#include "picture/pcx_in.h"
#include "reveal/exact.h"
#include "reveal/reveal.h"

namespace {

FUZZOUTCOME fnFault(const std::string& strWhat) { return {false, strWhat}; }

// Byte uIndex of the data after the leading bytes, taken over and over; 0
// when there is none.
struct CYCLE {
  // The bytes are borrowed, so the input must outlive the CYCLE. Indexes wrap: with three bytes,
  // index 7 reads byte 1. The test for an empty size comes first because a modulo by zero would be
  // undefined.
  const std::uint8_t* pb;
  std::size_t uSize;
  std::uint8_t operator[](std::size_t uIndex) const { return uSize > 0 ? pb[uIndex % uSize] : 0; }
};

// A PGM (P5) of ulWidth x ulHeight whose samples come from the data.
std::string fnMakeMap(std::uint32_t ulWidth, std::uint32_t ulHeight, bool fWide,
                      const CYCLE& data) {
  // Any byte is a valid sample because the maximum value is the largest that one or two bytes can
  // hold, so the map reader has no reason to refuse a sample as out of range.
  std::string strMap = "P5\n" + std::to_string(ulWidth) + " " + std::to_string(ulHeight) + "\n" +
                       (fWide ? "65535" : "255") + "\n";
  // A wide sample takes two bytes, high byte first as netpbm has it. The first factor is widened
  // to size_t so that the product is not formed in 32 bits.
  const std::size_t uBytes = std::size_t{ulWidth} * ulHeight * (fWide ? 2 : 1);
  for (std::size_t u = 0; u < uBytes; ++u) strMap += static_cast<char>(data[u]);
  return strMap;
}

// A stereogram of a map of ulWidth x ulHeight, read back whole.
std::string fnCheckStereogramOut(const std::string& strOut, bool fPcx, std::uint32_t ulWidth,
                                 std::uint32_t ulHeight) {
  // Gives "" or the first fault found. Both branches read to the last row before the size is
  // judged, so that a picture with a good header and broken rows is reported too.
  const FILEPTR pFile =
      fnOpenMemory(reinterpret_cast<const std::uint8_t*>(strOut.data()), strOut.size());
  std::string strError;
  std::uint32_t ulOutWidth = 0;
  std::uint32_t ulOutHeight = 0;
  if (fPcx) {
    PCXIN pcx;
    if (!fnOpenPcx(pFile.get(), &pcx, &strError)) return "its PCX does not open: " + strError;
    if (pcx.sBits != 1) return "its PCX has " + std::to_string(pcx.sBits) + " bits a pixel";
    for (std::int32_t lRow = 0; lRow < pcx.lHeight; ++lRow) {
      if (!fnReadColourLine(pFile.get(), &pcx, &strError)) return "its PCX: " + strError;
    }
    // Each line read moves the stream on, so after lHeight lines its position must be the length
    // of the output.
    if (std::ftell(pFile.get()) != static_cast<long>(strOut.size())) {
      return "bytes follow the PCX's last line";
    }
    ulOutWidth = static_cast<std::uint32_t>(pcx.sWidth);
    ulOutHeight = static_cast<std::uint32_t>(pcx.lHeight);
  } else {
    IMAGEIN image;
    if (!fnOpenImage(pFile.get(), &image, &strError)) return "its PNG does not open: " + strError;
    if (image.iBitDepth != 1 || image.iChannels != 1) return "its PNG is not 1-bit grey";
    // The stored rows: the readers' harnesses check the pixels' paths.
    for (std::uint32_t ulRow = 0; ulRow < image.ulHeight; ++ulRow) {
      if (fnNextStoredRow(&image, &strError) == nullptr) return "its PNG: " + strError;
    }
    ulOutWidth = image.ulWidth;
    ulOutHeight = image.ulHeight;
  }
  // The output has 10 rows more than the map, an even width, and is strictly wider than the map. A
  // map of 100 x 50 must give 60 rows and a width of 102 or more.
  if (ulOutHeight != ulHeight + 10 || ulOutWidth <= ulWidth || ulOutWidth % 2 != 0) {
    return "a stereogram of " + std::to_string(ulOutWidth) + " x " + std::to_string(ulOutHeight) +
           " for a map of " + std::to_string(ulWidth) + " x " + std::to_string(ulHeight);
  }
  return "";
}

}  // namespace

namespace {

// depthmap's classic stereogram, through the depthmap layer.
FUZZOUTCOME fnClassicStereogram(const std::uint8_t* pbHead, const CYCLE& data) {
  // Bit 0 has already chosen this generator in fnFuzzStereogram, so the settings start at bit 1.
  const std::uint8_t bFlags = pbHead[0];
  STEREOGRAMOPTIONS options;
  // Three bits give 2 to 256 levels: a field of 0 gives 2 << 0 = 2, a field of 7 gives 2 << 7 =
  // 256.
  options.levels.iLevels = 2 << ((bFlags >> 1) & 7);
  options.levels.fInvert = (bFlags & 16) != 0;
  options.levels.fNormalize = (bFlags & 32) != 0;
  options.fReverse = (bFlags & 64) != 0;
  options.fPcx = (bFlags & 128) != 0;
  options.sSepFactor = static_cast<std::int16_t>(1 + pbHead[1] % 64);
  options.sDepthStep = static_cast<std::int16_t>(pbHead[2] % 16);
  // A seed taken from the input makes the dots repeatable, so an input that shows a fault shows it
  // again.
  options.fSeeded = true;
  options.ullSeed = pbHead[5];
  // The remainder plus 1 keeps both sides at 1 or more, so the map is never empty. A width byte of
  // 130 gives 1 + 130 % 128 = 3.
  const std::uint32_t ulWidth = 1 + pbHead[3] % FUZZ_STEREO_MAX_WIDTH;
  const std::uint32_t ulHeight = 1 + pbHead[4] % FUZZ_STEREO_MAX_HEIGHT;
  const std::string strMap = fnMakeMap(ulWidth, ulHeight, (pbHead[6] & 1) != 0, data);

  std::string strOut;
  const DMRESULT result = fnStereogramInMemory(reinterpret_cast<const std::uint8_t*>(strMap.data()),
                                               strMap.size(), options, &strOut);
  // The map made here is the input, so the one refusal accepted is DM_BAD_INPUT with a reason.
  // That returns the default outcome, neither accepted nor a fault; another status, or an empty
  // reason, is a fault.
  if (result.status != DM_OK) {
    if (result.status != DM_BAD_INPUT || result.strWhat.empty()) {
      return fnFault("refused without a reason, or blaming the output: " + result.strWhat);
    }
    return {};
  }
  const std::string strFault = fnCheckStereogramOut(strOut, options.fPcx, ulWidth, ulHeight);
  if (!strFault.empty()) return fnFault(strFault);
  return {true, ""};
}

// The options of the new generator from the leading bytes.
AUTOOPTIONS fnAutoOptions(const std::uint8_t* pbHead, AUTOPATTERN* pPattern, const CYCLE& data) {
  // Maps the head bytes into ranges instead of rejecting them, so that nearly every input reaches
  // the engine. *pPattern is filled for pattern dots alone and must outlive the options returned,
  // which point to it.
  AUTOOPTIONS options;
  options.eDots = static_cast<AUTODOTS>((pbHead[0] >> 1) & 3);
  options.eGuides = static_cast<AUTOGUIDES>((pbHead[0] >> 3) & 3);
  options.fCrossEyed = (pbHead[0] & 32) != 0;
  options.view.ulOversample = 1 + (pbHead[1] & 3);
  // Runs from 20 to 275, never 0.
  options.view.ulDpi = 20 + pbHead[2];
  // Runs from 20000 to 122000 micrometres in steps of 400; a byte of 110 gives 64000.
  options.view.ulEyeUm = 20000 + 400 * std::uint32_t{pbHead[6]};
  // A byte of 0 would give a depth of 0, so it is raised to 1. The largest, 255, gives 65280.
  options.view.ulDepth = std::max<std::uint32_t>(1, 256 * std::uint32_t{pbHead[7]});
  options.ullSeed = pbHead[5];
  // From 1 to 16 quarters of AUTO_ONE: a byte of 3 gives four quarters, the plain scale.
  options.ulPatternScale = AUTO_ONE / 4 * (1 + pbHead[8] % 16);
  if (options.eDots == AUTO_DOTS_PATTERN) {
    // Byte 1 is shared: its low two bits set the oversampling above, the next three the width and
    // the top three the height, each side from 1 to 8. A byte of 0x24 gives a pattern 2 wide and 2
    // high.
    pPattern->ulWidth = 1 + ((pbHead[1] >> 2) & 7);
    pPattern->ulHeight = 1 + (pbHead[1] >> 5);
    pPattern->vbRgb.resize(std::size_t{pPattern->ulWidth} * pPattern->ulHeight * 3);
    for (std::size_t u = 0; u < pPattern->vbRgb.size(); ++u) pPattern->vbRgb[u] = data[u];
    options.pPattern = pPattern;
  }
  return options;
}

// The new generator's engine on rows of nearness made from the data.
FUZZOUTCOME fnAutoStereogram(const std::uint8_t* pbHead, const CYCLE& data) {
  // Declared before the options and the engine, and so destroyed after them, because the options
  // may hold a pointer to it.
  AUTOPATTERN pattern;
  const AUTOOPTIONS options = fnAutoOptions(pbHead, &pattern, data);
  const bool fFlat = (pbHead[0] & 64) != 0;  // every row of one nearness
  const bool fWide = (pbHead[0] & 128) != 0;
  const std::uint32_t ulWidth = 1 + pbHead[3] % FUZZ_STEREO_MAX_WIDTH;
  const std::uint32_t ulHeight = 1 + pbHead[4] % FUZZ_STEREO_MAX_HEIGHT;
  const AUTOSTEREO engine(ulWidth, ulHeight, options);
  const auto uChannels = static_cast<std::size_t>(engine.fnChannels());
  // Black-and-white and grey dots have one channel, the other kinds three. The check comes before
  // the row buffer is sized from the channel count.
  if (uChannels != (options.eDots == AUTO_DOTS_BW || options.eDots == AUTO_DOTS_GREY ? 1 : 3)) {
    return fnFault(std::to_string(uChannels) + " channels");
  }
  const std::size_t uRowBytes = ulWidth * uChannels;
  std::vector<std::uint16_t> vusZ(ulWidth);
  // Fills vusZ for row ulY, overwriting the row before. A flat row takes sample ulY for all its
  // pixels, otherwise each pixel has its own sample. Eight-bit samples are multiplied by 257 to
  // span the full 16 bits: 255 becomes 65535 and 128 becomes 32896.
  const auto fnRowZ = [&](std::uint32_t ulY) {
    for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX) {
      const std::size_t uAt = fFlat ? ulY : std::size_t{ulY} * ulWidth + ulX;
      vusZ[ulX] = static_cast<std::uint16_t>(fWide ? (data[2 * uAt] << 8) | data[2 * uAt + 1]
                                                   : data[uAt] * 257);
    }
  };
  // A flat row at one sub-pixel a pixel links every pixel to the one its
  // separation to its right: both look the same.
  const bool fCheckLinks =
      fFlat && options.view.ulOversample == 1 && options.eGuides == AUTO_GUIDES_NONE;
  const AUTOGEOMETRY& geom = engine.fnGeometry();
  // Shared by the rows of the loop on purpose: the row made again at the end, with a fresh one,
  // shows whether anything carried over matters.
  AUTOSCRATCH scratch;
  std::vector<std::uint8_t> vbRow(uRowBytes);
  // The remainder lies below ulHeight, so the loop is sure to meet this row and fill vbAgain. A
  // seed of 200 with 96 rows picks row 8.
  const std::uint32_t ulAgain = options.ullSeed % ulHeight;
  std::vector<std::uint8_t> vbAgain;
  for (std::uint32_t ulY = 0; ulY < ulHeight; ++ulY) {
    fnRowZ(ulY);
    engine.fnRow(ulY, vusZ.data(), vbRow.data(), &scratch);
    if (options.eDots == AUTO_DOTS_BW) {
      for (const std::uint8_t b : vbRow) {
        if (b != 0 && b != 255) return fnFault("a black-and-white dot of " + std::to_string(b));
      }
    }
    if (fCheckLinks) {
      // Cross-eyed viewing swaps near and far, so the nearness is mirrored before the lookup. The
      // row is flat, so its first sample stands for all of them.
      const std::uint32_t ulZ = options.fCrossEyed ? AUTO_Z_MAX - vusZ[0] : vusZ[0];
      const std::size_t uSep = geom.vulSep[ulZ];
      // The bound keeps the right-hand partner inside the row. When the separation is the width or
      // more there is no pair to compare, and the row passes.
      for (std::size_t uX = 0; uX + uSep < ulWidth; ++uX) {
        if (std::memcmp(&vbRow[uX * uChannels], &vbRow[(uX + uSep) * uChannels], uChannels) != 0) {
          return fnFault("row " + std::to_string(ulY) + ": pixels " + std::to_string(uX) + " and " +
                         std::to_string(uX + uSep) + " differ at a separation of " +
                         std::to_string(uSep));
        }
      }
    }
    // A copy is needed because the next turn of the loop overwrites vbRow.
    if (ulY == ulAgain) vbAgain = vbRow;
  }
  // A row made alone, with a scratch of its own, is the row made in turn.
  fnRowZ(ulAgain);
  // vusZ was refilled just above because it held the last row's samples. Overwriting vbRow is fine
  // here, since the row to compare with is kept in vbAgain.
  AUTOSCRATCH fresh;
  engine.fnRow(ulAgain, vusZ.data(), vbRow.data(), &fresh);
  if (vbRow != vbAgain) return fnFault("row " + std::to_string(ulAgain) + " made alone differs");
  return {true, ""};
}

}  // namespace

// An input shorter than the head is refused without a fault. One of exactly the head's length
// still runs, its samples all 0 from the empty CYCLE.
FUZZOUTCOME fnFuzzStereogram(const std::uint8_t* pbData, std::size_t uSize) {
  if (uSize < FUZZ_STEREO_HEAD) return {};
  const CYCLE data{pbData + FUZZ_STEREO_HEAD, uSize - FUZZ_STEREO_HEAD};
  return (pbData[0] & 1) != 0 ? fnAutoStereogram(pbData, data) : fnClassicStereogram(pbData, data);
}

namespace {

// The picture the reveal target looks at, made once and fed row by row to
// each pass.
struct REVEALPICTURE {
  std::int32_t lWidth = 1;
  std::int32_t lHeight = 1;
  bool fRgb = false;
  bool fStereogram = false;
  std::int32_t lRepeat = 8;
  std::vector<std::uint32_t> vulPixels;  // lHeight rows of lWidth values

  // The pointer leads into vulPixels and is good only until the vector is resized or swapped, as
  // fnCutPicture does. The stride is lWidth, so the two must change together.
  const std::uint32_t* fnRow(std::int32_t lRow) const {
    return &vulPixels[static_cast<std::size_t>(lRow) * static_cast<std::size_t>(lWidth)];
  }
};

// Row lRow of the picture into pulRow (lWidth values) from the data.
void fnMakeRow(const REVEALPICTURE& picture, const CYCLE& data, std::int32_t lRow,
               std::uint32_t* pulRow) {
  // Plain pictures take their data in reading order, one byte a pixel or three. RGB is packed with
  // the first byte highest: bytes 1, 2, 3 become 0x010203.
  const std::size_t uWidth = static_cast<std::size_t>(picture.lWidth);
  const std::size_t uFirst = static_cast<std::size_t>(lRow) * uWidth;
  if (!picture.fStereogram) {
    for (std::size_t u = 0; u < uWidth; ++u) {
      const std::size_t uAt = uFirst + u;
      pulRow[u] = picture.fRgb ? (std::uint32_t{data[3 * uAt]} << 16) |
                                     (std::uint32_t{data[3 * uAt + 1]} << 8) | data[3 * uAt + 2]
                               : data[uAt];
    }
    return;
  }
  // Random dots copied from the repeat less a depth to their left: the
  // depth comes from the data, in blocks of 4 x 4.
  std::uint32_t ulState = 0x9E3779B9u ^ static_cast<std::uint32_t>(lRow) * 2654435761u;
  // Rounded up so that a partly filled last block has its own depth: a width of 10 has 3 blocks,
  // of 4, 4 and 2 pixels.
  const std::size_t uBlocksPerRow = (uWidth + 3) / 4;
  for (std::size_t u = 0; u < uWidth; ++u) {
    // The state moves on at copied pixels too, so the random dot of a pixel depends on its row and
    // column alone, not on the depths before it. The unsigned product wraps by design.
    ulState = ulState * 1664525u + 1013904223u;
    const std::size_t uBlock = static_cast<std::size_t>(lRow / 4) * uBlocksPerRow + u / 4;
    // The repeat is at least 8 and the depth at most 7, so the distance is at least 1 and the copy
    // below reads a pixel already written. A repeat of 8 and a data byte of 15 give 8 - 7 = 1.
    const std::size_t uD = static_cast<std::size_t>(picture.lRepeat) - data[uBlock] % 8;
    // Taken from the state's high bits, since the low bits of such a generator repeat after short
    // periods. RGB gets 24 bits, a level just 0 or 1.
    const std::uint32_t ulDot = picture.fRgb ? ulState >> 8 : ulState >> 31;
    pulRow[u] = u >= uD ? pulRow[u - uD] : ulDot;
  }
}

// The picture cut to its top left lWidth x lHeight, when larger.
void fnCutPicture(REVEALPICTURE* pPicture, std::int32_t lWidth, std::int32_t lHeight) {
  REVEALPICTURE& picture = *pPicture;
  if (picture.lWidth <= lWidth && picture.lHeight <= lHeight) return;
  // Each side is cut by itself, so a picture of 50 x 60 cut to 64 x 32 becomes 50 x 32.
  const std::int32_t lNewWidth = std::min(picture.lWidth, lWidth);
  const std::int32_t lNewHeight = std::min(picture.lHeight, lHeight);
  std::vector<std::uint32_t> vulCut;
  for (std::int32_t lRow = 0; lRow < lNewHeight; ++lRow) {
    vulCut.insert(vulCut.end(), picture.fnRow(lRow), picture.fnRow(lRow) + lNewWidth);
  }
  // The sizes change only after the rows are copied, because fnRow finds them by the old width.
  picture.vulPixels.swap(vulCut);
  picture.lWidth = lNewWidth;
  picture.lHeight = lNewHeight;
}

// The sizes, the pixel kind and the repeat must be set before this call, since they decide both
// the storage and what each row holds.
void fnMakePicture(REVEALPICTURE* pPicture, const CYCLE& data) {
  pPicture->vulPixels.resize(static_cast<std::size_t>(pPicture->lWidth) *
                             static_cast<std::size_t>(pPicture->lHeight));
  for (std::int32_t lRow = 0; lRow < pPicture->lHeight; ++lRow) {
    fnMakeRow(*pPicture, data, lRow,
              &pPicture->vulPixels[static_cast<std::size_t>(lRow) *
                                   static_cast<std::size_t>(pPicture->lWidth)]);
  }
}

// What the reveal handed out, checked as it comes.
struct REVEALSEEN {
  // Must equal the width the reveal is opened with: fnTakeRow reads that many distances and writes
  // that many view pixels, so vbView must hold as many.
  std::int32_t lWidth = 0;
  REVEALRANGE range{};
  // The row due next, and so also the number of rows taken in order so far.
  std::int32_t lNextRow = 0;
  std::vector<std::uint8_t> vbView;
  std::string strFault;
};

// The callback of both reveal engines, with a REVEALSEEN as its context. It returns nothing, so a
// fault is stored for fnFuzzReveal to read afterwards. Once one is stored, later rows are ignored
// and the first fault is the one reported.
void fnTakeRow(void* pContext, std::int32_t lRow, const std::uint16_t* ausD) {
  auto* pSeen = static_cast<REVEALSEEN*>(pContext);
  if (!pSeen->strFault.empty()) return;
  if (lRow != pSeen->lNextRow) {
    pSeen->strFault =
        "row " + std::to_string(lRow) + " where " + std::to_string(pSeen->lNextRow) + " was due";
    return;
  }
  ++pSeen->lNextRow;
  for (std::int32_t lX = 0; lX < pSeen->lWidth; ++lX) {
    if (ausD[lX] >= pSeen->lWidth) {
      pSeen->strFault = "a distance of " + std::to_string(ausD[lX]) + " in a picture " +
                        std::to_string(pSeen->lWidth) + " wide";
      return;
    }
  }
  if (pSeen->range.usMinD == 0) return;
  fnRevealView(ausD, pSeen->lWidth, pSeen->range, pSeen->vbView.data());
  for (std::int32_t lX = 0; lX < pSeen->lWidth; ++lX) {
    // Zero is kept for pixels without a distance, so the view must be 0 exactly where the distance
    // is 0; a mismatch either way is a fault.
    if ((pSeen->vbView[static_cast<std::size_t>(lX)] == 0) != (ausD[lX] == 0)) {
      pSeen->strFault = "the view of a distance of " + std::to_string(ausD[lX]) + " is " +
                        std::to_string(pSeen->vbView[static_cast<std::size_t>(lX)]);
      return;
    }
  }
}

// The range of the picture as the survey finds it, or as given.
REVEALRANGE fnRangeOf(const REVEALPICTURE& picture, const std::uint8_t* pbHead, bool fExact,
                      const REVEALOPTIONS& options) {
  if ((pbHead[2] & 4) != 0) {
    REVEALRANGE range{0, 0, 0, 0};
    range.ePixel = options.ePixel;
    range.fCrossEyed = options.fCrossEyed;
    range.iThreads = options.iThreads;
    // A picture one pixel wide has no distance shorter than itself. The shortest distance stays 0,
    // which the caller takes as no range, and the modulo by lWidth - 1 below is never by zero.
    if (picture.lWidth < 2) return range;
    range.usMinD = static_cast<std::uint16_t>(1 + pbHead[3] % (picture.lWidth - 1));
    // Keeps the longest distance below the width. At a width of 40, a byte 3 of 69 gives a
    // shortest distance of 31 and a span of min(32, 9) = 9; a byte 4 of 10 then gives a longest of
    // 32.
    const std::int32_t lSpan = std::min(FUZZ_REVEAL_MAX_SPAN, picture.lWidth - range.usMinD);
    range.usMaxD = static_cast<std::uint16_t>(range.usMinD + pbHead[4] % lSpan);
    return range;
  }
  if (fExact) {
    EXACTSURVEYPTR pSurvey(fnExactSurveyOpen(picture.lWidth, picture.lHeight, options.iThreads));
    for (std::int32_t lRow = 0; lRow < picture.lHeight; ++lRow) {
      fnExactSurveyRow(pSurvey.get(), picture.fnRow(lRow));
    }
    // The pointer is released to the close call, so pSurvey does not also dispose of it. The exact
    // survey was opened without the options, so the viewing direction and threads are added to its
    // range here.
    REVEALRANGE range = fnExactSurveyClose(pSurvey.release());
    range.fCrossEyed = options.fCrossEyed;
    range.iThreads = options.iThreads;
    return range;
  }
  REVEALSURVEYPTR pSurvey(fnSurveyOpen(picture.lWidth, picture.lHeight, options));
  for (std::int32_t lRow = 0; lRow < picture.lHeight; ++lRow) {
    fnSurveyRow(pSurvey.get(), picture.fnRow(lRow));
  }
  return fnSurveyClose(pSurvey.release());
}

}  // namespace

// Makes the picture, finds its range, cuts it if need be, then feeds the same rows to the judge
// and to one of the two reveal engines. The survey must come before both, as they need its range.
FUZZOUTCOME fnFuzzReveal(const std::uint8_t* pbData, std::size_t uSize) {
  if (uSize < FUZZ_REVEAL_HEAD) return {};
  REVEALPICTURE picture;
  picture.lWidth = 1 + pbData[0] % FUZZ_REVEAL_MAX_WIDTH;
  picture.lHeight = 1 + pbData[1] % FUZZ_REVEAL_MAX_HEIGHT;
  picture.fRgb = (pbData[2] & 1) != 0;
  picture.fStereogram = (pbData[2] & 16) != 0;
  picture.lRepeat = 8 + pbData[5] % 40;
  const bool fExact = (pbData[2] & 8) != 0;
  // A stereogram the similarity reveal would read at twice its size is
  // made no larger than FUZZ_REVEAL_FINE_MAX_WIDTH x _HEIGHT.
  if (!fExact && picture.fStereogram && picture.lRepeat <= FUZZ_REVEAL_FINE_MAX_D) {
    picture.lWidth = std::min(picture.lWidth, FUZZ_REVEAL_FINE_MAX_WIDTH);
    picture.lHeight = std::min(picture.lHeight, FUZZ_REVEAL_FINE_MAX_HEIGHT);
  }
  fnMakePicture(&picture, CYCLE{pbData + FUZZ_REVEAL_HEAD, uSize - FUZZ_REVEAL_HEAD});
  REVEALOPTIONS options;
  options.ePixel = picture.fRgb ? REVEAL_PIXEL_RGB : REVEAL_PIXEL_LEVEL;
  options.fCrossEyed = (pbData[2] & 2) != 0;
  // One thread: the harness runs on one core, and the rows are the same at
  // any count.
  options.iThreads = 1;

  REVEALSEEN seen;
  seen.lWidth = picture.lWidth;
  seen.range = fnRangeOf(picture, pbData, fExact, options);
  seen.vbView.assign(static_cast<std::size_t>(picture.lWidth), 0);
  // No range means nothing to reveal: the input is not accepted, yet it is no fault.
  if (seen.range.usMinD == 0) return {};
  if (seen.range.usMaxD < seen.range.usMinD) return fnFault("a range that ends before it starts");
  // Any other picture so read is cut to that size, its range kept.
  if (!fExact && seen.range.usMaxD <= FUZZ_REVEAL_FINE_MAX_D) {
    fnCutPicture(&picture, FUZZ_REVEAL_FINE_MAX_WIDTH, FUZZ_REVEAL_FINE_MAX_HEIGHT);
    // The checks in fnTakeRow go by this width, so it and the view's buffer must follow the cut
    // before the reveal is opened.
    seen.lWidth = picture.lWidth;
    seen.vbView.resize(static_cast<std::size_t>(picture.lWidth));
  }
  // The judge of the range: its counts are of the stretches it judged.
  REVEALJUDGEPTR pJudge(fnJudgeOpen(picture.lWidth, picture.lHeight, options));
  for (std::int32_t lRow = 0; lRow < picture.lHeight; ++lRow) {
    fnJudgeRow(pJudge.get(), picture.fnRow(lRow));
  }
  const REVEALVERDICT verdict = fnJudgeClose(pJudge.release(), seen.range);
  // The better stretches are a part of the textured ones, so their count must lie between 0 and
  // that total.
  if (verdict.llBetter < 0 || verdict.llBetter > verdict.llTextured) {
    return fnFault(std::to_string(verdict.llBetter) + " of " + std::to_string(verdict.llTextured) +
                   " stretches judged better than chance");
  }
  if (fExact) {
    EXACTREVEALERPTR pReveal(
        fnExactRevealOpen(picture.lWidth, picture.lHeight, seen.range, fnTakeRow, &seen));
    if (pReveal == nullptr) return fnFault("the exact reveal refused a picture it surveyed");
    for (std::int32_t lRow = 0; lRow < picture.lHeight; ++lRow) {
      fnExactRevealRow(pReveal.get(), picture.fnRow(lRow));
    }
  } else {
    REVEALERPTR pReveal(
        fnRevealOpen(picture.lWidth, picture.lHeight, seen.range, fnTakeRow, &seen));
    if (pReveal == nullptr) return fnFault("the reveal refused a picture it surveyed");
    for (std::int32_t lRow = 0; lRow < picture.lHeight; ++lRow) {
      fnRevealRow(pReveal.get(), picture.fnRow(lRow));
    }
  }
  if (!seen.strFault.empty()) return fnFault(seen.strFault);
  // The order check in fnTakeRow sees a skipped or repeated row when the next one comes, but rows
  // missing at the end show only in this count.
  if (seen.lNextRow != picture.lHeight) {
    return fnFault(std::to_string(seen.lNextRow) + " rows out of " +
                   std::to_string(picture.lHeight));
  }
  return {true, ""};
}
