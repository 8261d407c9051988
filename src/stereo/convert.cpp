#include "stereo/convert.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "pcx/codec.h"
#include "pcx/pcx_header.h"
#include "stereo/random.h"
#include "stereo/settings.h"
#include "stereo/setup.h"
#include "stereo/synth.h"

bool fIndicatorShown = false;

namespace {

const char szSpinner[] = "\\|/-";

// The streams' own buffers are small (4 KB); with large ones the input is
// read and the output written in far fewer calls. They are static since the
// streams outlive parse_file; one conversion runs at a time.
constexpr std::size_t CONV_STREAM_BUFFER = 256 * 1024;
char achInStreamBuf[CONV_STREAM_BUFFER];
char achOutStreamBuf[CONV_STREAM_BUFFER];

// Gives a stream on a file the large buffer. Streams without a file
// descriptor keep their own: some on memory grow it themselves, and the
// output writer gives its stream a large one.
void fnEnlargeBuffer(std::FILE* pFile, char* achBuf) {
  if (fileno(pFile) >= 0) std::setvbuf(pFile, achBuf, _IOFBF, CONV_STREAM_BUFFER);
}

void fnPrintSizes(const PCXHEADER& fhInFile, const STEREOGEOM& geom) {
  std::printf("Input image is %d x %d, %d planes, %d bits/pixel (%d colors)\n", geom.sInWidth,
              geom.sInHeight, fhInFile.bNPlanes, fhInFile.bBits2Pixel, 1 << geom.sInBits2Pixel);
  std::printf("Output image will be %d x %d, seperation of %d, depth/color %d\n", geom.sOutWidth,
              geom.sOutHeight, geom.sSeperation, geom.sMinDepth);
}

// Writes the band and every image line, with the turning indicator.
CONVRESULT fnSynthesise(const PCXHEADER& fhInFile, const PCXHEADER& fhOutFile,
                        const STEREOGEOM& geom, unsigned char* abInputBuf,
                        unsigned char* abOutBuf) {
  fnWriteBand(pfileOutFile, abOutBuf, geom, fhOutFile.sBytesPerLine);

  std::time_t timer = pfnTime(nullptr);
  fnSeedRandom(static_cast<std::uint16_t>(timer & 0xFFFF));
  // On a terminal each step is shown at once; into a file or pipe the
  // stream's own buffering is enough.
  const bool fFlush = isatty(fileno(stdout)) != 0;
  std::int16_t sSpinPos = 0;
  std::printf("%c", szSpinner[sSpinPos]);
  fIndicatorShown = true;
  sSpinPos = (sSpinPos + 1) & 3;

  for (std::int16_t sInY = 0; sInY < geom.sInHeight; ++sInY) {
    if (!fnReadScanLine(pfileInFile, abInputBuf, fhInFile.sBytesPerLine, fhInFile.bNPlanes,
                        fhInFile.bBits2Pixel, geom.sInWidth)) {
      // A read error is told by the caller, which knows the file's name.
      if (std::feof(pfileInFile) && !std::ferror(pfileInFile)) {
        std::printf("\nUnexpected end of input file\n");
      }
      return CONV_FAILED;
    }
    fnSynthLine(abInputBuf, abOutBuf, geom, fReverse);
    fnWriteScanLine(pfileOutFile, abOutBuf, fhOutFile.sBytesPerLine);
    if (std::ferror(pfileOutFile)) return CONV_WRITE_FAILED;
    std::printf("%c%c", '\b', szSpinner[sSpinPos]);
    sSpinPos = (sSpinPos + 1) & 3;
    if (fFlush) std::fflush(stdout);
  }
  return std::ferror(pfileOutFile) ? CONV_WRITE_FAILED : CONV_DONE;
}

}  // namespace

CONVRESULT parse_file() {
  fIndicatorShown = false;
  fnEnlargeBuffer(pfileInFile, achInStreamBuf);
  fnEnlargeBuffer(pfileOutFile, achOutStreamBuf);
  PCXHEADER fhInFile;
  PCXHEADER fhOutFile;
  STEREOGEOM geom;
  if (!fnReadHeader(pfileInFile, &fhInFile)) {
    if (!std::ferror(pfileInFile)) std::printf("Unexpected end of input file\n");
    return CONV_FAILED;
  }
  if (const char* szRefusal =
          fnSetupGeometry(fhInFile, STEREOSETTINGS{sSepFactor, sUseMinDepth}, &geom, &fhOutFile)) {
    std::printf("%s", szRefusal);
    return CONV_FAILED;
  }
  if (fVerbose) fnPrintSizes(fhInFile, geom);

  // Both buffers start cleared, so the bits after the last pixel of every
  // output line are 0.
  const std::size_t uInSize =
      static_cast<std::size_t>(fhInFile.bNPlanes) * fhInFile.sBytesPerLine + PCX_LINE_SPARE;
  auto* abInputBuf = static_cast<unsigned char*>(pfnMalloc(uInSize));
  if (abInputBuf == nullptr) {
    std::printf("Unable to allocate block for input buffer\n");
    return CONV_FAILED;
  }
  const std::size_t uOutSize = static_cast<std::size_t>(fhOutFile.sBytesPerLine) + PCX_LINE_SPARE;
  auto* abOutBuf = static_cast<unsigned char*>(pfnMalloc(uOutSize));
  if (abOutBuf == nullptr) {
    std::printf("Unable to allocate block for output buffer\n");
    std::free(abInputBuf);
    return CONV_FAILED;
  }
  std::memset(abInputBuf, 0, uInSize);
  std::memset(abOutBuf, 0, uOutSize);

  fnWriteHeader(pfileOutFile, fhOutFile);
  const CONVRESULT result = fnSynthesise(fhInFile, fhOutFile, geom, abInputBuf, abOutBuf);

  std::free(abOutBuf);
  std::free(abInputBuf);
  return result;
}
