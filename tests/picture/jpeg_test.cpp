// JPEG depth maps: files of every kind Pillow writes (grey, colour,
// progressive, Adobe CMYK) give the levels of Pillow's own decoding, read
// from a stdin pipe too; broken files get one line and status 2.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/image_in.h"
#include "support/depthmap_support.h"

namespace {

using testsupport::TempDir;

// Makes PICTURE.jpg in the current directory from an awkward 37 x 23
// pattern of all greys (or colours), saved by Pillow with the given
// arguments.
std::string fnMakeScript(const std::string& strMode, const std::string& strSave) {
  return "from PIL import Image\n"
         "im = Image.new('RGB', (37, 23))\n"
         "im.putdata([((x * 7 + y * 11) % 256, (x * 3 + y * 29) % 256, (x * y) % 256)\n"
         "            for y in range(23) for x in range(37)])\n"
         "im.convert('" +
         strMode + "').save('PICTURE.jpg', " + strSave + ")\n";
}

// "same" when the PCX's colour numbers are the greys Pillow decodes from
// the JPEG (256 levels: level = grey); otherwise what differs.
const char szCompare[] =
    "import sys\n"
    "from PIL import Image\n"
    "ref = Image.open('PICTURE.jpg').convert('L')\n"
    "pcx = Image.open('PICTURE.PCX')\n"
    "if ref.size != pcx.size: print('sizes', ref.size, pcx.size); sys.exit()\n"
    "n = sum(1 for p, q in zip(ref.getdata(), pcx.getdata()) if p != q)\n"
    "print('same' if n == 0 else '%d pixels differ' % n)\n";

struct JPEGKIND {
  const char* szName;
  const char* szMode;  // the Pillow mode saved
  const char* szSave;  // Pillow's save arguments
};

class JpegIn : public ::testing::TestWithParam<JPEGKIND> {};

TEST_P(JpegIn, LevelsAreTheGreysPillowDecodes) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  testsupport::fnWriteFile(dir.file("make.py"), fnMakeScript(GetParam().szMode, GetParam().szSave));
  testsupport::fnWriteFile(dir.file("compare.py"), szCompare);
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " make.py").iStatus,
            0);
  for (const bool fPipe : {false, true}) {
    SCOPED_TRACE(fPipe ? "from a pipe" : "from a file");
    const testsupport::RUNRESULT run =
        fPipe ? dmsupport::fnRunDepthmap(dir.path(), {"pcx", "--levels", "256", "-", "PICTURE.PCX"},
                                         testsupport::fnReadFile(dir.file("PICTURE.jpg")))
              : dmsupport::fnRunDepthmap(dir.path(),
                                         {"pcx", "--levels", "256", "PICTURE.jpg", "PICTURE.PCX"});
    ASSERT_EQ(run.iStatus, 0) << run.strErr;
    EXPECT_EQ(
        testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " compare.py").strOut,
        "same\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegIn,
    ::testing::Values(JPEGKIND{"Grey", "L", "quality=90"}, JPEGKIND{"Colour", "RGB", "quality=75"},
                      JPEGKIND{"ColourFull", "RGB", "quality=95, subsampling=0"},
                      JPEGKIND{"Progressive", "RGB", "progressive=True"},
                      JPEGKIND{"AdobeCmyk", "CMYK", "quality=90"}),
    [](const ::testing::TestParamInfo<JPEGKIND>& info) { return std::string(info.param.szName); });

// A small valid JPEG cut or damaged in the places a file breaks.
struct BROKENJPEG {
  const char* szName;
  const char* szPython;  // makes BROKEN.jpg from the bytes d of a good file
  const char* szError;   // the start of the message after "depthmap: BROKEN.jpg: "
};

class JpegBroken : public ::testing::TestWithParam<BROKENJPEG> {};

TEST_P(JpegBroken, IsOneLineAndStatusTwo) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  testsupport::fnWriteFile(dir.file("make.py"), fnMakeScript("RGB", "quality=80") +
                                                    "d = open('PICTURE.jpg', 'rb').read()\n" +
                                                    GetParam().szPython + "\n");
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " make.py").iStatus,
            0);
  for (const char* szCommand : {"pcx", "reveal"}) {
    SCOPED_TRACE(szCommand);
    const testsupport::RUNRESULT run =
        dmsupport::fnRunDepthmap(dir.path(), {szCommand, "BROKEN.jpg", "OUT"});
    EXPECT_EQ(run.iStatus, 2);
    EXPECT_EQ(run.strErr.rfind(std::string("depthmap: BROKEN.jpg: ") + GetParam().szError, 0), 0u)
        << run.strErr;
    EXPECT_EQ(run.strErr.find('\n'), run.strErr.size() - 1) << run.strErr;
    EXPECT_FALSE(testsupport::fnFileExists(dir.file("OUT")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, JpegBroken,
    ::testing::Values(
        // Only the start-of-image marker.
        BROKENJPEG{"OnlyTheMarker", "open('BROKEN.jpg', 'wb').write(d[:2])", "bad JPEG: "},
        // Cut inside the headers.
        BROKENJPEG{"CutInHeader", "open('BROKEN.jpg', 'wb').write(d[:100])", "bad JPEG: "},
        // Cut inside the coded data.
        BROKENJPEG{"CutInData", "open('BROKEN.jpg', 'wb').write(d[:len(d) * 2 // 3])",
                   "bad JPEG: Premature end of JPEG file"},
        // The frame header claims 60000 x 60000 pixels.
        BROKENJPEG{"HugeFrame",
                   "i = d.index(b'\\xff\\xc0') + 5\n"
                   "open('BROKEN.jpg', 'wb').write(d[:i] + b'\\xea\\x60\\xea\\x60' + d[i + 4:])",
                   "too large"},
        // A frame of zero rows.
        BROKENJPEG{"NoRows",
                   "i = d.index(b'\\xff\\xc0') + 5\n"
                   "open('BROKEN.jpg', 'wb').write(d[:i] + b'\\x00\\x00' + d[i + 2:])",
                   "bad JPEG: "}),
    [](const ::testing::TestParamInfo<BROKENJPEG>& info) {
      return std::string(info.param.szName);
    });

// Damage that costs no pixel, made by byte edits of a file Pillow wrote:
// read with one warning line and status 0, and the same levels as the
// undamaged file. Without its image data whole, a file is still refused.
struct TOLERATED {
  const char* szName;
  const char* szPython;   // makes BROKEN.jpg from the bytes d of a good file
  const char* szWarning;  // the start of the warning after "warning: ", or "" for none
};

class JpegTolerated : public ::testing::TestWithParam<TOLERATED> {};

TEST_P(JpegTolerated, ReadWithAWarningAndNoPixelLost) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  testsupport::fnWriteFile(dir.file("make.py"),
                           fnMakeScript("RGB", "quality=80") +
                               "d = open('PICTURE.jpg', 'rb').read()\n"
                               "seg = d.index(b'\\xff\\xdb')  # the first table, after APP0\n" +
                               GetParam().szPython + "\n");
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " make.py").iStatus,
            0);
  const testsupport::RUNRESULT runGood =
      dmsupport::fnRunDepthmap(dir.path(), {"pcx", "--levels", "256", "PICTURE.jpg", "GOOD.PCX"});
  ASSERT_EQ(runGood.iStatus, 0) << runGood.strErr;
  const testsupport::RUNRESULT run =
      dmsupport::fnRunDepthmap(dir.path(), {"pcx", "--levels", "256", "BROKEN.jpg", "OUT.PCX"});
  EXPECT_EQ(run.iStatus, 0) << run.strErr;
  const std::string strStart =
      std::string("depthmap: BROKEN.jpg: warning: ") + GetParam().szWarning;
  if (*GetParam().szWarning == '\0') {
    EXPECT_EQ(run.strErr, "");
  } else {
    EXPECT_EQ(run.strErr.rfind(strStart, 0), 0u) << run.strErr;
    EXPECT_EQ(run.strErr.find('\n'), run.strErr.size() - 1) << run.strErr;
  }
  EXPECT_TRUE(testsupport::fnReadFile(dir.file("OUT.PCX")) ==
              testsupport::fnReadFile(dir.file("GOOD.PCX")));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, JpegTolerated,
    ::testing::Values(
        // Bytes between two segments, as Pillow's junk_jpeg_header.jpg has.
        TOLERATED{"JunkBeforeAMarker",
                  "open('BROKEN.jpg', 'wb').write(d[:seg] + b'junk' + d[seg:])",
                  "Corrupt JPEG data: 4 extraneous bytes before marker 0xdb"},
        // A stuffed zero byte among the headers (jpeg_ff00_header.jpg).
        TOLERATED{"Ff00InTheHeader",
                  "open('BROKEN.jpg', 'wb').write(d[:seg] + b'\\xff\\x00' + d[seg:])",
                  "Corrupt JPEG data: 2 extraneous bytes before marker 0xdb"},
        // An APP14 segment that says it is shorter than it is (truncated_app14.jpg).
        TOLERATED{"CutAppSegment",
                  "app = b'\\xff\\xee\\x00\\x07Adobe' + b'\\x00' * 7\n"
                  "open('BROKEN.jpg', 'wb').write(d[:seg] + app + d[seg:])",
                  "Corrupt JPEG data: 7 extraneous bytes before marker 0xdb"},
        // An EXIF block of nonsense (hopper_bad_exif.jpg): nothing to say.
        TOLERATED{"BadExif",
                  "app = b'Exif\\x00\\x00QQ\\x2a\\x00' + b'\\xff' * 20\n"
                  "app = b'\\xff\\xe1' + (len(app) + 2).to_bytes(2, 'big') + app\n"
                  "open('BROKEN.jpg', 'wb').write(d[:seg] + app + d[seg:])",
                  ""},
        // The image data whole, the end marker missing.
        TOLERATED{"NoEndMarker", "open('BROKEN.jpg', 'wb').write(d[:-2])",
                  "Premature end of JPEG file, passed over"},
        // Junk between the image data and the end marker: the decoder takes
        // it as the data's padding, as djpeg does, without a word.
        TOLERATED{"JunkBeforeTheEnd", "open('BROKEN.jpg', 'wb').write(d[:-2] + b'tail' + d[-2:])",
                  ""},
        // More junk there than the decoder reads ahead: the rest is passed
        // over with one line, as djpeg warns of it.
        TOLERATED{"LongJunkBeforeTheEnd",
                  "open('BROKEN.jpg', 'wb').write(d[:-2] + b'tail' * 10 + d[-2:])",
                  "Corrupt JPEG data: 35 extraneous bytes before marker 0xd9"}),
    [](const ::testing::TestParamInfo<TOLERATED>& info) { return std::string(info.param.szName); });

// An arithmetic-coded scan (made by libjpeg's cjpeg) fills missing data
// with zeros without a warning: cut right after its scan header or inside
// its data, a file lost pixels (djpeg says "Premature end of JPEG file"
// and decodes other pixels) and is refused; whole, it gives djpeg's greys.
TEST(JpegArithmetic, CutDataRefusedWholeAsDjpegDecodes) {
  if (!testsupport::fnHaveTool("cjpeg") || !testsupport::fnHaveTool("djpeg")) {
    GTEST_SKIP() << "libjpeg's cjpeg and djpeg are not installed";
  }
  TempDir dir;
  std::string strPgm = "P5 37 23 255\n";
  for (int iY = 0; iY < 23; ++iY) {
    for (int iX = 0; iX < 37; ++iX) strPgm += static_cast<char>((iX * 7 + iY * 11) % 256);
  }
  testsupport::fnWriteFile(dir.file("g.pgm"), strPgm);
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() +
                                    "' && cjpeg -arithmetic g.pgm > A.jpg && djpeg A.jpg > ref.pgm")
                .iStatus,
            0);
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"pcx", "--levels", "256", "ref.pgm", "REF.PCX"})
                .iStatus,
            0);
  const auto run =
      dmsupport::fnRunDepthmap(dir.path(), {"pcx", "--levels", "256", "A.jpg", "OUT.PCX"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  EXPECT_EQ(run.strErr, "");
  EXPECT_TRUE(testsupport::fnReadFile(dir.file("OUT.PCX")) ==
              testsupport::fnReadFile(dir.file("REF.PCX")));

  const std::string strJpeg = testsupport::fnReadFile(dir.file("A.jpg"));
  const std::size_t uScan = strJpeg.find("\xFF\xDA");
  ASSERT_NE(uScan, std::string::npos);
  const std::size_t uData = uScan + 2 + (static_cast<unsigned char>(strJpeg[uScan + 2]) << 8) +
                            static_cast<unsigned char>(strJpeg[uScan + 3]);
  for (const std::size_t uCut : {uData, (uData + strJpeg.size()) / 2}) {
    SCOPED_TRACE(uCut);
    testsupport::fnWriteFile(dir.file("CUT.jpg"), strJpeg.substr(0, uCut));
    const auto runCut =
        dmsupport::fnRunDepthmap(dir.path(), {"pcx", "--levels", "256", "CUT.jpg", "CUT.PCX"});
    EXPECT_EQ(runCut.iStatus, 2);
    EXPECT_EQ(runCut.strErr, "depthmap: CUT.jpg: bad JPEG: Premature end of JPEG file\n");
    EXPECT_FALSE(testsupport::fnFileExists(dir.file("CUT.PCX")));
  }
}

// Each EXIF orientation gives the levels of the picture Pillow's
// ImageOps.exif_transpose shows.
TEST(JpegOrientation, AppliedAsPillowShowsIt) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  testsupport::fnWriteFile(dir.file("make.py"),
                           "from PIL import Image\n"
                           "im = Image.new('L', (37, 23))\n"
                           "im.putdata([(x * 7 + y * 11) % 256 for y in range(23) for x in "
                           "range(37)])\n"
                           "for o in range(1, 9):\n"
                           "    exif = Image.Exif()\n"
                           "    exif[0x0112] = o\n"
                           "    im.save('O%d.jpg' % o, quality=95, exif=exif)\n");
  testsupport::fnWriteFile(
      dir.file("compare.py"),
      "from PIL import Image, ImageOps\n"
      "for o in range(1, 9):\n"
      "    ref = ImageOps.exif_transpose(Image.open('O%d.jpg' % o)).convert('L')\n"
      "    pcx = Image.open('O%d.PCX' % o)\n"
      "    same = ref.size == pcx.size and list(ref.getdata()) == list(pcx.getdata())\n"
      "    print(o, 'same' if same else 'differs')\n");
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " make.py").iStatus,
            0);
  std::string strExpected;
  for (int iOrientation = 1; iOrientation <= 8; ++iOrientation) {
    const std::string strName = "O" + std::to_string(iOrientation);
    const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(
        dir.path(), {"pcx", "--levels", "256", strName + ".jpg", strName + ".PCX"});
    EXPECT_EQ(run.iStatus, 0) << strName << ": " << run.strErr;
    strExpected += std::to_string(iOrientation) + " same\n";
  }
  EXPECT_EQ(
      testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " compare.py").strOut,
      strExpected);
}

// Opens the JPEG file and reads every row within limits; "" when all went
// well, else the message.
std::string fnReadWithin(const std::string& strPath, const PICTURELIMITS& limits) {
  std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
  if (pFile == nullptr) return "cannot open";
  const std::string strError = dmsupport::fnReadEveryRow(pFile, limits);
  std::fclose(pFile);
  return strError;
}

// The limits of memory and work hold before they are spent: a progressive
// file's coefficients, its scans over its blocks, and a turn's whole picture.
TEST(JpegLimits, MemoryAndWorkRefusedWithTheirNeed) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  testsupport::fnWriteFile(
      dir.file("make.py"),
      "from PIL import Image\n"
      "im = Image.new('L', (37, 23))\n"
      "im.putdata([(x * 7 + y * 11) % 256 for y in range(23) for x in range(37)])\n"
      "im.save('PROGRESSIVE.jpg', progressive=True)\n"
      "exif = Image.Exif()\n"
      "exif[0x0112] = 6\n"
      "im.save('TURNED.jpg', exif=exif)\n");
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " make.py").iStatus,
            0);
  // 37 x 23 grey: 5 x 3 blocks, kept as 15 x 128 bytes.
  const std::string strProgressive = dir.file("PROGRESSIVE.jpg");
  EXPECT_EQ(fnReadWithin(strProgressive, PICTURELIMITS()), "");
  PICTURELIMITS limits;
  limits.ullMaxBytes = 15 * 128 - 1;
  EXPECT_EQ(fnReadWithin(strProgressive, limits),
            "a progressive JPEG of 37 x 23 pixels needs 1 MB, more than the 0 MB a whole picture "
            "may take");
  limits = PICTURELIMITS();
  limits.ullMaxJpegWork = 15 * 2;  // two scans over every block
  // A file is counted whole before decoding; a stream that cannot be read
  // twice (here in memory) as each scan starts, the third refused.
  const std::string strMessage = fnReadWithin(strProgressive, limits);
  EXPECT_EQ(strMessage.rfind("bad JPEG: ", 0), 0u) << strMessage;
  EXPECT_NE(strMessage.find(" scans over 37 x 23 pixels are more work than allowed (30 blocks "
                            "decoded at most)"),
            std::string::npos)
      << strMessage;
  std::string strBytes = testsupport::fnReadFile(strProgressive);
  std::FILE* pMemory = fmemopen(&strBytes[0], strBytes.size(), "rb");
  ASSERT_NE(pMemory, nullptr);
  {
    IMAGEIN image;
    std::string strError;
    EXPECT_FALSE(fnOpenImage(pMemory, &image, &strError, limits));
    EXPECT_EQ(strError,
              "bad JPEG: 3 scans over 37 x 23 pixels are more work than allowed (30 "
              "blocks decoded at most)");
  }
  std::fclose(pMemory);
  // The quarter turn keeps the 37 x 23 grey picture whole: 851 bytes.
  const std::string strTurned = dir.file("TURNED.jpg");
  limits = PICTURELIMITS();
  limits.ullMaxBytes = 851;
  EXPECT_EQ(fnReadWithin(strTurned, limits), "");
  limits.ullMaxBytes = 850;
  EXPECT_EQ(fnReadWithin(strTurned, limits)
                .find("turning this JPEG as its EXIF orientation says "
                      "needs 1 MB"),
            0u);
}

}  // namespace
