// PNG files built to cost much or to end badly: an interlaced header that
// claims a huge picture over a few bytes of data is refused before the
// memory it claims is taken, from a file and from a stream of unknown
// size; an interlaced file cut anywhere after its image data is refused as
// a plain one is; chunks that are not needed (text, profiles) are passed
// over whatever their size.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "picture/image_in.h"
#include "support/depthmap_support.h"
#include "support/heap_support.h"

namespace {

using testsupport::TempDir;

// CRC-32 of the PNG format, by zlib.
std::uint32_t fnCrc32(const std::string& str) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(str.data()), static_cast<uInt>(str.size())));
}

std::string fnBig32(std::uint32_t ul) {
  std::string str;
  for (int i = 3; i >= 0; --i) str.push_back(static_cast<char>(ul >> (8 * i)));
  return str;
}

std::string fnChunk(const std::string& strType, const std::string& strData) {
  return fnBig32(static_cast<std::uint32_t>(strData.size())) + strType + strData +
         fnBig32(fnCrc32(strType + strData));
}

// An interlaced PNG of 32767 x 32767 pixels whose image data is one
// zlib stream of 12 bytes (4 zero bytes): 69 bytes in all.
std::string fnHugeInterlaced(char chDepth, char chColourType) {
  const std::string strHeader = fnBig32(32767) + fnBig32(32767) + chDepth + chColourType +
                                std::string(2, '\0') + std::string(1, '\1');
  const std::string strZlib("\x78\xda\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12);
  return std::string("\x89PNG\r\n\x1a\n", 8) + fnChunk("IHDR", strHeader) +
         fnChunk("IDAT", strZlib) + fnChunk("IEND", "");
}

// Opens the PNG in memory (a stream without a size) and reads every row;
// "" when all went well, else the message.
std::string fnReadAll(const std::string& strPng, const PICTURELIMITS& limits = PICTURELIMITS()) {
  std::FILE* pFile = fmemopen(const_cast<char*>(strPng.data()), strPng.size(), "rb");
  if (pFile == nullptr) return "fmemopen failed";
  const std::string strError = dmsupport::fnReadEveryRow(pFile, limits);
  std::fclose(pFile);
  return strError;
}

dmsupport::SAMPLEIMAGE fnSmallImage(bool fInterlaced) {
  dmsupport::SAMPLEIMAGE image;
  image.iWidth = 37;
  image.iHeight = 23;
  image.fInterlaced = fInterlaced;
  for (int i = 0; i < 37 * 23; ++i)
    image.vSamples.push_back(static_cast<std::uint32_t>(i * 7 % 256));
  return image;
}

TEST(PngHugeInterlaced, RefusedAtOnceFromAFileAndFromAPipe) {
  struct HUGECASE {
    const char* szName;
    std::string strPng;
    const char* szFromPipe;  // the message read from a pipe, whose size is not known
  };
  const HUGECASE aCases[] = {
      // 8 GB claimed: more than a whole picture may take.
      {"rgba16", fnHugeInterlaced(16, 6),
       "an interlaced PNG of 32767 x 32767 pixels needs 8192 MB"},
      // 1 GB claimed, within the bound: the data ends at once.
      {"grey8", fnHugeInterlaced(8, 0), "bad PNG: IDAT stream too short"},
  };
  for (const HUGECASE& c : aCases) {
    SCOPED_TRACE(c.szName);
    ASSERT_EQ(c.strPng.size(), 69u);
    TempDir dir;
    testsupport::fnWriteFile(dir.file("huge.png"), c.strPng);
    const testsupport::RUNRESULT runFile =
        dmsupport::fnRunDepthmap(dir.path(), {"pcx", "huge.png", "out.pcx"});
    EXPECT_EQ(runFile.iStatus, 2);
    EXPECT_EQ(runFile.strErr,
              "depthmap: huge.png: the PNG file ends early (truncated): 69 bytes cannot hold "
              "32767 x 32767 pixels\n");
    const testsupport::RUNRESULT runPipe = testsupport::fnRunShell(
        "cd '" + dir.path() + "' && cat huge.png | '" DEPTHMAP_EXE "' pcx - out.pcx 2>&1");
    EXPECT_EQ(runPipe.iStatus, 2);
    EXPECT_EQ(runPipe.strOut.find(std::string("depthmap: (standard input): ") + c.szFromPipe), 0u)
        << runPipe.strOut;
    EXPECT_EQ(testsupport::fnListDir(dir.path()), std::vector<std::string>{"huge.png"});
  }
}

// From a stream of unknown size the rows take memory only as the data
// reaches them: a few rows' worth here, not the gigabyte the header claims.
TEST(PngHugeInterlaced, MemoryFollowsTheData) {
  const heapsupport::HEAPCOUNT count;
  EXPECT_EQ(fnReadAll(fnHugeInterlaced(8, 0)), "bad PNG: IDAT stream too short");
  EXPECT_LT(heapsupport::HEAPCOUNT::fnPeak(), std::int64_t{16} << 20);
}

TEST(PngInterlaced, TheWholePictureLimitHolds) {
  PICTURELIMITS limits;
  limits.ullMaxBytes = 37 * 23 - 1;
  const std::string strPng = dmsupport::fnMakePng(fnSmallImage(true));
  EXPECT_EQ(fnReadAll(strPng, limits).find("an interlaced PNG of 37 x 23 pixels needs 1 MB"), 0u);
  limits.ullMaxBytes = 37 * 23;
  EXPECT_EQ(fnReadAll(strPng, limits), "");
  EXPECT_EQ(fnReadAll(dmsupport::fnMakePng(fnSmallImage(false)), limits), "");
}

// Every cut from the start of the image data to the last byte is refused,
// interlaced or not.
TEST(PngCut, EveryCutAfterTheImageDataIsRefused) {
  for (const bool fInterlaced : {false, true}) {
    SCOPED_TRACE(fInterlaced ? "interlaced" : "plain");
    const std::string strPng = dmsupport::fnMakePng(fnSmallImage(fInterlaced));
    ASSERT_EQ(fnReadAll(strPng), "");
    const std::size_t uData = strPng.find("IDAT") - 4;
    int iAccepted = 0;
    for (std::size_t uCut = uData; uCut < strPng.size(); ++uCut) {
      if (fnReadAll(strPng.substr(0, uCut)).empty()) ++iAccepted;
    }
    EXPECT_EQ(iAccepted, 0);
  }
}

// Text and profiles are passed over: large ones, many, compressed ones
// that would inflate to far more, and before or after the image data.
TEST(PngChunksNotNeeded, PassedOverWhateverTheirSize) {
  const std::string strPng = dmsupport::fnMakePng(fnSmallImage(false));
  const std::size_t uAfterHeader = 33;
  const std::size_t uEnd = strPng.size() - 12;
  std::string strMany;
  for (int i = 0; i < 65; ++i)
    strMany += fnChunk("tEXt", "k" + std::to_string(i) + '\0' + std::string(1 << 20, 'x'));
  // A profile that inflates to 20 MB of zeros.
  const std::string strZeros(20 << 20, '\0');
  uLongf uZipped = compressBound(static_cast<uLong>(strZeros.size()));
  std::string strZipped(uZipped, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(&strZipped[0]), &uZipped,
                      reinterpret_cast<const Bytef*>(strZeros.data()),
                      static_cast<uLong>(strZeros.size()), 9),
            Z_OK);
  strZipped.resize(uZipped);
  const std::string strProfile = std::string("prof", 4) + std::string(2, '\0') + strZipped;
  struct CHUNKCASE {
    const char* szName;
    std::size_t uAt;
    std::string strChunks;
  };
  const CHUNKCASE aCases[] = {
      {"65 texts of 1 MB", uAfterHeader, strMany},
      {"profile inflating to 20 MB", uAfterHeader, fnChunk("iCCP", strProfile)},
      {"text of 17 MB after the image", uEnd,
       fnChunk("tEXt", "k" + std::string(1, '\0') + std::string(17 << 20, 'y'))},
  };
  for (const CHUNKCASE& c : aCases) {
    SCOPED_TRACE(c.szName);
    const std::string strBig = strPng.substr(0, c.uAt) + c.strChunks + strPng.substr(c.uAt);
    EXPECT_EQ(fnReadAll(strBig), "");
    // A file cut inside a chunk passed over is still cut short.
    EXPECT_EQ(fnReadAll(strBig.substr(0, c.uAt + 20)), "the PNG file ends early (truncated)");
  }
}

}  // namespace

namespace {

// The rows of the PNG in memory as brightness, or the message.
std::string fnRowsOf(const std::string& strPng, std::vector<std::uint16_t>* pvusAll) {
  std::FILE* pFile = fmemopen(const_cast<char*>(strPng.data()), strPng.size(), "rb");
  if (pFile == nullptr) return "fmemopen failed";
  std::string strError;
  {
    IMAGEIN image;
    if (fnOpenImage(pFile, &image, &strError, PICTURELIMITS())) {
      std::vector<std::uint16_t> ausRow(image.ulWidth);
      for (std::uint32_t ul = 0; ul < image.ulHeight && strError.empty(); ++ul) {
        if (fnReadBrightness(&image, ausRow.data(), &strError)) {
          pvusAll->insert(pvusAll->end(), ausRow.begin(), ausRow.end());
        }
      }
    }
  }
  std::fclose(pFile);
  return strError;
}

// Pictures so small that some passes of the interlacing are empty (one row
// or one column) read as their plain twins do.
TEST(PngInterlaced, TinyPicturesWithEmptyPasses) {
  for (const auto& [iWidth, iHeight] :
       std::vector<std::pair<int, int>>{{1, 1}, {5, 1}, {9, 1}, {1, 5}, {3, 2}, {17, 2}, {2, 17}}) {
    SCOPED_TRACE(std::to_string(iWidth) + " x " + std::to_string(iHeight));
    dmsupport::SAMPLEIMAGE image;
    image.iWidth = iWidth;
    image.iHeight = iHeight;
    for (int i = 0; i < iWidth * iHeight; ++i) {
      image.vSamples.push_back(static_cast<std::uint32_t>(i * 37 % 256));
    }
    std::vector<std::uint16_t> vusPlain;
    ASSERT_EQ(fnRowsOf(dmsupport::fnMakePng(image), &vusPlain), "");
    image.fInterlaced = true;
    std::vector<std::uint16_t> vusInterlaced;
    EXPECT_EQ(fnRowsOf(dmsupport::fnMakePng(image), &vusInterlaced), "");
    EXPECT_EQ(vusInterlaced, vusPlain);
  }
}

}  // namespace
