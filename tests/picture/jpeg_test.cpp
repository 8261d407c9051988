// JPEG depth maps: files of every kind Pillow writes (grey, colour,
// progressive, Adobe CMYK) give the levels of Pillow's own decoding, read
// from a stdin pipe too; broken files get one line and status 2.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
