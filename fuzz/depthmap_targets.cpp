#include "fuzz/depthmap_targets.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "depthmap/conversions.h"
#include "depthmap/image_in.h"
#include "depthmap/stream.h"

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
    FILEPTR pOut(open_memstream(&out.pch, &out.uSize));
    if (pIn != nullptr && pOut != nullptr) result = fnConvert(pIn.get(), pOut.get());
  }
  if (out.pch != nullptr) pstrOut->assign(out.pch, out.uSize);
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
      if (ulD >= image.ulWidth) {
        return "a distance of " + std::to_string(ulD) + " in a picture " +
               std::to_string(image.ulWidth) + " wide";
      }
    }
  }
  return "";
}

}  // namespace

std::string fnFuzzDepthmap(const std::uint8_t* pbData, std::size_t uSize) {
  if (uSize < 2) return "";
  const int iLevels = 2 << (pbData[0] & 7);
  const bool fInvert = (pbData[0] & 8) != 0;
  const bool fPcx = (pbData[0] & 16) != 0;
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
          return fnImageToPcx(pIn, pOut, 2, false, DEPTHMAP_MAX_SIDE);
        });
    return back.status == DM_OK ? "" : "the revealed PNG does not read back: " + back.strWhat;
  }
  if (fPcx) {
    // Any PCX read must give a PNG that reads back as a depth map.
    if (fnInMemory(pbData + 1, uSize - 1, &strOut, fnPcxToPng).status != DM_OK) return "";
    const auto* pbPng = reinterpret_cast<const std::uint8_t*>(strOut.data());
    const DMRESULT back =
        fnInMemory(pbPng, strOut.size(), &strBack, [](std::FILE* pIn, std::FILE* pOut) {
          return fnImageToPcx(pIn, pOut, 2, false, DEPTHMAP_MAX_SIDE);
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
