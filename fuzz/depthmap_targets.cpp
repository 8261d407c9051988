/*
 * Runs depthmap's conversions on fuzz input held in memory and checks that what they write can be
 * read back. A leading byte picks the conversion and its settings, and the bytes after it are the
 * picture. The returned string is empty both when the input is refused and when the round trip
 * holds; otherwise it names the fault. The output of one conversion becomes the input of the next,
 * with each run going through one in-memory helper. Stereogram runs also save and put back global
 * settings.
 */
#include "fuzz/depthmap_targets.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "depthmap/conversions.h"
#include "picture/image_in.h"
#include "picture/stream.h"
#include "stereo/settings.h"

// Returns DM_BAD_OUTPUT without calling fnConvert when either stream cannot be made. What was
// written is copied to pstrOut even if the conversion fails, so callers test the status before
// they use it.
DMRESULT fnInMemory(const std::uint8_t* pb, std::size_t uSize, std::string* pstrOut,
                    const DMCONVERT& fnConvert) {
  // The written bytes are had only once the stream is closed.
  struct MEMOUT {
    char* pch = nullptr;
    std::size_t uSize = 0;
    ~MEMOUT() { std::free(pch); }
  } out;
  DMRESULT result = fnDmResult(DM_BAD_OUTPUT, "no memory streams");
  {
    const FILEPTR pIn(fmemopen(const_cast<std::uint8_t*>(pb), uSize, "rb"));
    // open_memstream stores the buffer and its length through these two pointers on a flush or
    // close, so out has to outlive pOut; the inner block sees to that.
    FILEPTR pOut(open_memstream(&out.pch, &out.uSize));
    if (pIn != nullptr && pOut != nullptr) result = fnConvert(pIn.get(), pOut.get());
  }
  if (out.pch != nullptr) pstrOut->assign(out.pch, out.uSize);
  return result;
}

DMRESULT fnStereogramInMemory(const std::uint8_t* pb, std::size_t uSize,
                              const STEREOGRAMOPTIONS& options, std::string* pstrOut) {
  // These settings are process-wide: values left behind by one input would change the result of
  // the next, and a fault could not be repeated from its input alone.
  const BOOL fOldReverse = fReverse;
  const std::int16_t sOldSepFactor = sSepFactor;
  const std::int16_t sOldUseMinDepth = sUseMinDepth;
  const DMRESULT result = fnInMemory(pb, uSize, pstrOut, [&](std::FILE* pIn, std::FILE* pOut) {
    return fnImageToStereogram(pIn, pOut, options, FUZZ_DEPTHMAP_MAX_SIDE);
  });
  fReverse = fOldReverse;
  sSepFactor = sOldSepFactor;
  sUseMinDepth = sOldUseMinDepth;
  return result;
}

namespace {

// Every raw distance is shorter than the picture is wide (pixel x - D lies
// in it): read back as plain pixel values, bytes swapped would show.
std::string fnCheckRawDistances(const std::string& strPng) {
  const FILEPTR pFile(fmemopen(const_cast<char*>(strPng.data()), strPng.size(), "rb"));
  IMAGEIN image;
  std::string strError;
  if (pFile == nullptr || !fnOpenImage(pFile.get(), &image, &strError)) {
    return "the raw PNG does not open: " + strError;
  }
  std::vector<std::uint32_t> vulRow(image.ulWidth);
  for (std::uint32_t ulRow = 0; ulRow < image.ulHeight; ++ulRow) {
    if (!fnReadPixels(&image, vulRow.data(), &strError)) return "the raw PNG: " + strError;
    for (const std::uint32_t ulD : vulRow) {
      // In a picture 64 wide a distance of 5 passes, but with its two bytes swapped it would read
      // as 1280 and be reported.
      if (ulD >= image.ulWidth) {
        return "a distance of " + std::to_string(ulD) + " in a picture " +
               std::to_string(image.ulWidth) + " wide";
      }
    }
  }
  return "";
}

// A stereogram made must read back; as PCX, depthmap png of it must be the
// PNG made directly, byte for byte.
std::string fnCheckStereogram(const std::uint8_t* pb, std::size_t uSize,
                              const STEREOGRAMOPTIONS& options) {
  std::string strOut;
  // A refusal ends the check without a fault, since arbitrary bytes need not be a picture.
  if (fnStereogramInMemory(pb, uSize, options, &strOut).status != DM_OK) return "";
  const auto* pbOut = reinterpret_cast<const std::uint8_t*>(strOut.data());
  std::string strBack;
  if (!options.fPcx) {
    const DMRESULT back =
        fnInMemory(pbOut, strOut.size(), &strBack, [](std::FILE* pIn, std::FILE* pOut) {
          return fnImageToPcx(pIn, pOut, 2, false, PICTURE_MAX_SIDE);
        });
    return back.status == DM_OK ? "" : "the stereogram PNG does not read back: " + back.strWhat;
  }
  const DMRESULT back = fnInMemory(pbOut, strOut.size(), &strBack, fnPcxToPng);
  if (back.status != DM_OK) return "the stereogram PCX does not read back: " + back.strWhat;
  // Only the format differs from the first run. The byte comparison below relies on the fixed
  // seed, which lets both runs draw the same random numbers.
  STEREOGRAMOPTIONS png = options;
  png.fPcx = false;
  std::string strPng;
  if (fnStereogramInMemory(pb, uSize, png, &strPng).status != DM_OK) {
    return "the stereogram is made as PCX but not as PNG";
  }
  return strPng == strBack ? "" : "the stereogram PCX through depthmap png is not its PNG";
}

}  // namespace

// The low three bits give 2 to 256 levels. Byte 0xD9, for example, gives 2 << 1 = 4 levels,
// inverted, as PCX, not reversed, normalized, with separation factor 7 and depth step 3. The top
// bit is ignored here because the caller has already used it to choose this route.
STEREOGRAMOPTIONS fnFuzzStereogramOptions(std::uint8_t bSettings) {
  STEREOGRAMOPTIONS options;
  options.levels.iLevels = 2 << (bSettings & 7);
  options.levels.fInvert = (bSettings & 8) != 0;
  options.fPcx = (bSettings & 16) != 0;
  options.fReverse = (bSettings & 32) != 0;
  if ((bSettings & 64) != 0) {
    options.levels.fNormalize = true;
    options.sSepFactor = 7;
    options.sDepthStep = 3;
  }
  options.fSeeded = true;
  options.ullSeed = 1993;
  return options;
}

// Bits are tested in the order 128, 32, 16, and the first one set decides the route, so the lower
// ones change meaning: 64 asks for raw distances in a reveal but normalizing in a stereogram. Byte
// 0x60 is a raw reveal, 0x10 turns PCX into PNG, and 0x0B makes an inverted PCX of 2 << 3 = 16
// levels.
std::string fnFuzzDepthmap(const std::uint8_t* pbData, std::size_t uSize) {
  if (uSize < 2) return "";
  const int iLevels = 2 << (pbData[0] & 7);
  const bool fInvert = (pbData[0] & 8) != 0;
  const bool fPcx = (pbData[0] & 16) != 0;
  if ((pbData[0] & 128) != 0) {
    return fnCheckStereogram(pbData + 1, uSize - 1, fnFuzzStereogramOptions(pbData[0]));
  }
  std::string strOut;
  std::string strBack;
  if ((pbData[0] & 32) != 0) {
    // Any picture revealed must give a PNG of distances that reads back.
    const bool fRaw = (pbData[0] & 64) != 0;
    const DMRESULT result =
        fnInMemory(pbData + 1, uSize - 1, &strOut, [&](std::FILE* pIn, std::FILE* pOut) {
          return fnRevealToPng(pIn, pOut, fRaw, FUZZ_REVEAL_MAX_SIDE);
        });
    if (result.status != DM_OK) return "";
    if (fRaw) {
      const std::string strFault = fnCheckRawDistances(strOut);
      if (!strFault.empty()) return strFault;
    }
    const auto* pbPng = reinterpret_cast<const std::uint8_t*>(strOut.data());
    const DMRESULT back =
        fnInMemory(pbPng, strOut.size(), &strBack, [](std::FILE* pIn, std::FILE* pOut) {
          return fnImageToPcx(pIn, pOut, 2, false, PICTURE_MAX_SIDE);
        });
    return back.status == DM_OK ? "" : "the revealed PNG does not read back: " + back.strWhat;
  }
  if (fPcx) {
    // Any PCX read must give a PNG that reads back as a depth map.
    if (fnInMemory(pbData + 1, uSize - 1, &strOut, fnPcxToPng).status != DM_OK) return "";
    const auto* pbPng = reinterpret_cast<const std::uint8_t*>(strOut.data());
    const DMRESULT back =
        fnInMemory(pbPng, strOut.size(), &strBack, [](std::FILE* pIn, std::FILE* pOut) {
          return fnImageToPcx(pIn, pOut, 2, false, PICTURE_MAX_SIDE);
        });
    return back.status == DM_OK ? "" : "the PNG written does not read back: " + back.strWhat;
  }
  // Any depth map read must give a PCX that depthmap png reads.
  const DMRESULT result =
      fnInMemory(pbData + 1, uSize - 1, &strOut, [&](std::FILE* pIn, std::FILE* pOut) {
        return fnImageToPcx(pIn, pOut, iLevels, fInvert, FUZZ_DEPTHMAP_MAX_SIDE);
      });
  if (result.status != DM_OK) return "";
  const auto* pbPcx = reinterpret_cast<const std::uint8_t*>(strOut.data());
  const DMRESULT back = fnInMemory(pbPcx, strOut.size(), &strBack, fnPcxToPng);
  return back.status == DM_OK ? "" : "the PCX written does not read back: " + back.strWhat;
}
