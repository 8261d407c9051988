/*
 * Runs depthdot's conversion, its line decoder and its front end on bytes chosen by the fuzzer,
 * and returns a description of the first fault seen or an empty string. fnFuzzConvert works out
 * beforehand what must happen, using the header setup and a second, simple decoder, then compares
 * that with what fnConvertInMemory gives. fnFuzzScanLine holds fnReadScanLine against the same
 * decoder, line by line. fnFuzzFrontEnd compares a scratch directory before and after a run.
 * Settings, streams, clock and working directory belong to the whole process, so they are swapped
 * and put back around a run, and runs must not overlap.
 */
#include "fuzz/fuzz_targets.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <vector>

#include "cli/run.h"
#include "pcx/codec.h"
#include "pcx/pcx_header.h"
#include "simd/simd_path.h"
#include "stereo/random.h"
#include "stereo/setup.h"

namespace {

// Has the signature of time() so that pfnTime can point to it. Two conversions of one input can be
// compared byte for byte only if they see the same clock.
std::time_t fnFixedTime(std::time_t* pTime) {
  if (pTime != nullptr) *pTime = FUZZ_FIXED_TIME;
  return FUZZ_FIXED_TIME;
}

// Low byte first, whatever the host's byte order: 0x34 0x12 gives 0x1234. The caller must have
// checked that two bytes are there.
std::uint16_t fnWord(const std::uint8_t* pb) {
  return static_cast<std::uint16_t>(pb[0] | (pb[1] << 8));
}

// fmemopen wants a buffer even for an empty stream; it is only read.
std::FILE* fnOpenBytes(const std::uint8_t* pb, std::size_t uSize) {
  // Static because the stream still refers to it after the return.
  static unsigned char bNone = 0;
  std::FILE* pFile = fmemopen(uSize > 0 ? const_cast<std::uint8_t*>(pb) : &bNone, uSize, "rb");
  if (pFile == nullptr) std::abort();  // out of memory: nothing left to test
  return pFile;
}

// iCount bits from bit lFirst on, most significant first, read one by one
// (independently of the pixel routines under test).
unsigned fnBits(const std::uint8_t* pb, std::int32_t lFirst, int iCount) {
  // Bit 0 is the top bit of the first byte. In 0xB4 (10110100), three bits from bit 2 on are 110,
  // so the result is 6.
  unsigned uValue = 0;
  for (int i = 0; i < iCount; ++i) {
    const std::int32_t lBit = lFirst + i;
    uValue = (uValue << 1) | ((pb[lBit >> 3] >> (7 - (lBit & 7))) & 1u);
  }
  return uValue;
}

// For input, LINE_CUT counts as a whole line, since those callers test only for LINE_SHORT. For
// output it is a fault, since fnCheckStereogram accepts LINE_EXACT alone.
enum LINEEND {
  LINE_SHORT,  // the code ended inside the line
  LINE_EXACT,  // the last unit ended with the line
  LINE_CUT,    // the last run reached past the line and was cut
};

// The reference decoder: one line of uLen bytes from the code at pb (uSize
// bytes), starting at *puPos, into pbLine (when not null). On a whole line
// *puPos moves past its last code unit.
LINEEND fnDecodeLine(const std::uint8_t* pb, std::size_t uSize, std::size_t* puPos,
                     std::size_t uLen, std::uint8_t* pbLine) {
  // Worked on as a copy, so that a short line leaves *puPos where it was.
  std::size_t uPos = *puPos;
  std::size_t uFill = 0;
  bool fCut = false;
  while (uFill < uLen) {
    if (uPos >= uSize) return LINE_SHORT;
    std::uint8_t bData = pb[uPos++];
    std::size_t uCount = 1;
    // Two top bits set mean a run: 0xC5 0x41 stands for five bytes of 0x41, while 0x41 alone
    // stands for itself. 0xC0 is a run of zero, which uses up two code bytes and fills nothing.
    if ((bData & 0xC0) == 0xC0) {
      if (uPos >= uSize) return LINE_SHORT;
      uCount = bData & 0x3Fu;
      bData = pb[uPos++];
    }
    // Must come before uCount is clamped, or the cut could not be seen. With 8 of 10 bytes filled,
    // a run of 5 is cut to 2. A cut run fills the line, so only the last unit can set this.
    fCut = uCount > uLen - uFill;
    uCount = std::min(uCount, uLen - uFill);
    if (pbLine != nullptr) std::memset(pbLine + uFill, bData, uCount);
    uFill += uCount;
  }
  *puPos = uPos;
  return fCut ? LINE_CUT : LINE_EXACT;
}

// Checks a finished stereogram: the header set up, then exactly the band and
// image lines, each coded by itself, with 0 in the bits after the last pixel.
std::string fnCheckStereogram(const std::string& strOut, const PCXHEADER& fhOut,
                              const STEREOGEOM& geom) {
  // Encoded afresh from the header that fnFuzzConvert set up itself, not taken from the
  // conversion.
  unsigned char abHeader[PCX_HEADER_SIZE];
  fnEncodeHeader(fhOut, abHeader);
  if (strOut.size() < PCX_HEADER_SIZE ||
      std::memcmp(strOut.data(), abHeader, PCX_HEADER_SIZE) != 0) {
    return "the output header is not the one set up";
  }
  const auto* pbOut = reinterpret_cast<const std::uint8_t*>(strOut.data());
  std::vector<std::uint8_t> vLine(static_cast<std::size_t>(fhOut.sBytesPerLine));
  // The output has one bit a pixel: a line of 42 bytes holds 336 bits, so a width of 330 leaves 6
  // to check.
  const int iPadBits = fhOut.sBytesPerLine * 8 - geom.sOutWidth;
  std::size_t uPos = PCX_HEADER_SIZE;
  for (int iY = 0; iY < geom.sOutHeight; ++iY) {
    const LINEEND end = fnDecodeLine(pbOut, strOut.size(), &uPos, vLine.size(), vLine.data());
    if (end != LINE_EXACT) {
      return "output line " + std::to_string(iY) +
             (end == LINE_SHORT ? " is missing" : " overruns");
    }
    if (iPadBits > 0 && fnBits(vLine.data(), geom.sOutWidth, iPadBits) != 0) {
      return "output line " + std::to_string(iY) + " has bits set after its last pixel";
    }
  }
  // The lines must use up the output exactly; extra bytes are a fault even when each line was
  // right.
  if (uPos != strOut.size()) return "bytes follow the last output line";
  return "";
}

}  // namespace

CONVRESULT fnConvertInMemory(const FUZZSETTINGS& settings, const std::uint8_t* pbPcx,
                             std::size_t uSize, std::string* pstrOut) {
  std::FILE* pIn = fnOpenBytes(pbPcx, uSize);
  char* pchOut = nullptr;
  std::size_t uOut = 0;
  std::FILE* pOut = open_memstream(&pchOut, &uOut);
  if (pOut == nullptr) std::abort();

  // parse_file takes no arguments: its settings, streams and clock are globals. All seven are
  // saved here and put back after the call, whatever its result.
  const BOOL fOldVerbose = fVerbose;
  const BOOL fOldReverse = fReverse;
  const std::int16_t sOldSepFactor = sSepFactor;
  const std::int16_t sOldUseMinDepth = sUseMinDepth;
  std::FILE* const pfileOldIn = pfileInFile;
  std::FILE* const pfileOldOut = pfileOutFile;
  std::time_t (*const pfnOldTime)(std::time_t*) = pfnTime;
  fVerbose = FALSE;
  fReverse = settings.fReverse;
  sSepFactor = settings.sSepFactor;
  sUseMinDepth = settings.sUseMinDepth;
  pfileInFile = pIn;
  pfileOutFile = pOut;
  pfnTime = fnFixedTime;

  const CONVRESULT result = parse_file();

  fVerbose = fOldVerbose;
  fReverse = fOldReverse;
  sSepFactor = sOldSepFactor;
  sUseMinDepth = sOldUseMinDepth;
  pfileInFile = pfileOldIn;
  pfileOutFile = pfileOldOut;
  pfnTime = pfnOldTime;
  // Closed only once the globals no longer point to these streams. Closing pOut also makes pchOut
  // and uOut final, so the copy must come after it; the buffer is then ours to free.
  std::fclose(pIn);
  std::fclose(pOut);
  pstrOut->assign(pchOut, uOut);
  std::free(pchOut);
  return result;
}

std::string fnFuzzConvert(const std::uint8_t* pbData, std::size_t uSize) {
  if (uSize < FUZZ_SETTINGS_BYTES) return "";
  FUZZSETTINGS settings;
  // A zero word keeps the default of FUZZSETTINGS. The word is taken as signed, so 0xFF 0xFF gives
  // a factor of -1.
  if (const auto sSep = static_cast<std::int16_t>(fnWord(pbData)); sSep != 0)
    settings.sSepFactor = sSep;
  settings.sUseMinDepth = static_cast<std::int16_t>(fnWord(pbData + 2));
  settings.fReverse = (pbData[4] & 1) != 0 ? TRUE : FALSE;
  const std::uint8_t* pbPcx = pbData + FUZZ_SETTINGS_BYTES;
  const std::size_t uPcx = uSize - FUZZ_SETTINGS_BYTES;

  // What the header allows and how many whole lines the data holds, worked
  // out before the conversion runs.
  PCXHEADER fhIn{};
  PCXHEADER fhOut{};
  STEREOGEOM geom{};
  // Only whether this is null matters below. The text set here stands when the data is shorter
  // than a header; otherwise the setup's answer replaces it.
  const char* szRefusal = "Unexpected end of input file\n";
  if (uPcx >= PCX_HEADER_SIZE) {
    fnDecodeHeader(pbPcx, &fhIn);
    // The setup must run under the same separation factor and minimum depth as the conversion, or
    // the expected geometry would not match the output.
    const std::int16_t sOldSepFactor = sSepFactor;
    const std::int16_t sOldUseMinDepth = sUseMinDepth;
    sSepFactor = settings.sSepFactor;
    sUseMinDepth = settings.sUseMinDepth;
    szRefusal = fnSetupGeometry(fhIn, &geom, &fhOut);
    sSepFactor = sOldSepFactor;
    sUseMinDepth = sOldUseMinDepth;
  }
  std::int64_t lLines = 0;
  if (szRefusal == nullptr) {
    // The planes of a line are decoded as one stretch, so a run may cross from one plane into the
    // next: 3 planes of 100 bytes make 300.
    const auto uLineBytes =
        static_cast<std::size_t>(fhIn.bNPlanes) * static_cast<std::size_t>(fhIn.sBytesPerLine);
    std::size_t uPos = PCX_HEADER_SIZE;
    while (lLines < geom.sInHeight &&
           fnDecodeLine(pbPcx, uPcx, &uPos, uLineBytes, nullptr) != LINE_SHORT) {
      ++lLines;
    }
    // Too big to be quick: the lines run, and the one that ends early.
    if ((lLines + 1 + STEREO_BAND_ROWS) * geom.sOutWidth > FUZZ_MAX_PIXELS) return "";
  }

  std::string strOut;
  const CONVRESULT result = fnConvertInMemory(settings, pbPcx, uPcx, &strOut);
  // A refusal must come before anything is written, so the output has to be empty as well.
  if (szRefusal != nullptr) {
    if (result != CONV_FAILED) return "a refused header was converted";
    return strOut.empty() ? "" : "a refused header left output";
  }
  // The data ran out inside the image. Lines may have been written by then, so only the result is
  // checked and not strOut.
  if (lLines < geom.sInHeight) {
    return result == CONV_FAILED ? "" : "input that ends inside the image was not refused";
  }
  if (result != CONV_DONE) return "complete input was not converted";
  const std::string strFault = fnCheckStereogram(strOut, fhOut, geom);
  // When the path in use is already plain, a second conversion would have nothing to be compared
  // with.
  if (!strFault.empty() || fnSimdPath() == SIMD_PLAIN) return strFault;
  // The same conversion by plain C++ alone gives the same bytes.
  std::string strPlain;
  {
    const SIMDPATHGUARD guard(SIMD_PLAIN);
    // The result is not looked at, as the comparison of the bytes below decides.
    fnConvertInMemory(settings, pbPcx, uPcx, &strPlain);
  }
  return strPlain == strOut ? "" : "plain C++ converts differently";
}

std::string fnFuzzScanLine(const std::uint8_t* pbData, std::size_t uSize) {
  if (uSize < FUZZ_LINE_PARAM_BYTES) return "";
  const auto sNPlanes = static_cast<std::int16_t>(pbData[0] % 8 + 1);
  // The high bits of the first byte choose the SIMD path, up to the best.
  const SIMDPATHGUARD guard(static_cast<SIMDPATH>((pbData[0] >> 3) % (fnSimdPath() + 1)));
  // Keeps planes times bits within 8, so that a merged pixel fits a byte: 3 planes allow 8 / 3 =
  // 2, hence 1 or 2 bits each.
  const auto sBits = static_cast<std::int16_t>(pbData[1] % (8 / sNPlanes) + 1);
  const auto sBytes = static_cast<std::int16_t>(fnWord(pbData + 2) % 1024 + 1);
  // From 0 up to the pixels that fit into one plane's bytes: 10 bytes at 3 bits a pixel allow 0 to
  // 26.
  const auto sWidth = static_cast<std::int16_t>(fnWord(pbData + 4) % (sBytes * 8 / sBits + 1));
  const std::uint8_t* pbCode = pbData + FUZZ_LINE_PARAM_BYTES;
  const std::size_t uCode = uSize - FUZZ_LINE_PARAM_BYTES;
  const auto uLineBytes = static_cast<std::size_t>(sBytes) * static_cast<std::size_t>(sNPlanes);
  const int iEBits = sNPlanes * sBits;

  std::FILE* pIn = fnOpenBytes(pbCode, uCode);
  // Exactly the room the decoder is promised, so that any access past it is
  // caught by the address sanitizer; the spare bytes hold a mark that a
  // one-plane line must leave alone.
  constexpr unsigned char FUZZ_SPARE_MARK = 0xA5;
  std::unique_ptr<unsigned char[]> Buf(new unsigned char[uLineBytes + PCX_LINE_SPARE]);
  std::memset(Buf.get(), FUZZ_SPARE_MARK, uLineBytes + PCX_LINE_SPARE);
  // Holds the reference line as coded, its planes one after another and not merged.
  std::vector<std::uint8_t> vLine(uLineBytes);
  std::size_t uPos = 0;
  std::string strFault;
  // Ends at a fault or at the first short line. That line must come, because uLineBytes is at
  // least 1 and so each whole line uses up some code.
  for (int iLine = 0; strFault.empty(); ++iLine) {
    const std::string strWhere = "line " + std::to_string(iLine);
    // The reference goes first: it says whether the line is whole, and leaves uPos where the
    // stream must stand afterwards.
    const bool fWhole = fnDecodeLine(pbCode, uCode, &uPos, uLineBytes, vLine.data()) != LINE_SHORT;
    const bool fRead = fnReadScanLine(pIn, Buf.get(), sBytes, sNPlanes, sBits, sWidth);
    if (fRead != fWhole) {
      strFault = strWhere + (fWhole ? ": a whole line was refused" : ": a short line was accepted");
    } else if (!fRead) {
      // Both decoders found the code at its end, which is how a run without fault finishes.
      break;
    } else if (std::ftell(pIn) != static_cast<long>(uPos)) {
      // A decoder that took a byte too many could still give this line correctly and would spoil
      // the next one.
      strFault = strWhere + ": the stream does not stand after the line's last code unit";
    } else if (sNPlanes == 1) {
      // With one plane there is nothing to merge, so all the line's bytes must match, also those
      // past sWidth.
      if (std::memcmp(Buf.get(), vLine.data(), uLineBytes) != 0)
        strFault = strWhere + ": wrong bytes";
      for (int i = 0; i < PCX_LINE_SPARE; ++i) {
        if (Buf[uLineBytes + static_cast<std::size_t>(i)] != FUZZ_SPARE_MARK) {
          strFault = strWhere + ": a byte after the line changed";
        }
      }
    } else {
      // With several planes only the first sWidth pixels are compared; what lies after them is
      // left open.
      for (std::int32_t lX = 0; lX < sWidth && strFault.empty(); ++lX) {
        unsigned uWant = 0;
        // Goes from the last plane down, so that plane 0 ends in the lowest bits. Three planes of
        // 2 bits holding 1, 2 and 3 give 3, then 3 * 4 + 2 = 14, then 14 * 4 + 1 = 57.
        for (int iPlane = sNPlanes - 1; iPlane >= 0; --iPlane) {
          uWant = (uWant << sBits) | fnBits(vLine.data() + iPlane * sBytes, lX * sBits, sBits);
        }
        // Merged pixels are packed without gaps: at 6 bits each, pixel 5 starts at bit 30.
        if (fnBits(Buf.get(), lX * iEBits, iEBits) != uWant) {
          strFault = strWhere + ": wrong merged pixel " + std::to_string(lX);
        }
      }
    }
  }
  std::fclose(pIn);
  return strFault;
}

namespace {

// The scratch directory of this process: "run" is the front end's working
// directory, "io" holds its standard input and output.
struct FRONTDIRS {
  std::string strRun;
  std::string strIo;
};

// At file level because an atexit handler takes no arguments; empty means that no directory has
// been made.
std::string strScratchDir;

// The files go first, then the two subdirectories, then the directory itself, since rmdir removes
// only empty ones.
void fnRemoveScratch() {
  if (strScratchDir.empty()) return;
  for (const char* szSub : {"/run", "/io"}) {
    const std::string strDir = strScratchDir + szSub;
    if (DIR* pDir = opendir(strDir.c_str())) {
      while (const dirent* pEntry = readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        if (strName != "." && strName != "..") unlink((strDir + "/" + strName).c_str());
      }
      closedir(pDir);
    }
    rmdir(strDir.c_str());
  }
  rmdir(strScratchDir.c_str());
}

const FRONTDIRS& fnFrontDirs() {
  static FRONTDIRS dirs;
  // An empty strRun marks the first call. Later calls reuse the same directories, and the handler
  // is registered just once.
  if (dirs.strRun.empty()) {
    const char* szBase = std::getenv("TMPDIR");
    std::string strTemplate =
        std::string(szBase != nullptr ? szBase : "/tmp") + "/depthdot-fuzz-XXXXXX";
    // mkdtemp writes the real name over the X's in place, so strTemplate holds the directory's
    // path from here on.
    if (mkdtemp(strTemplate.data()) == nullptr) std::abort();
    strScratchDir = strTemplate;
    dirs.strRun = strTemplate + "/run";
    dirs.strIo = strTemplate + "/io";
    if (mkdir(dirs.strRun.c_str(), 0755) != 0 || mkdir(dirs.strIo.c_str(), 0755) != 0) std::abort();
    std::atexit(fnRemoveScratch);
  }
  return dirs;
}

std::vector<std::string> fnNamesIn(const std::string& strDir) {
  std::vector<std::string> vNames;
  if (DIR* pDir = opendir(strDir.c_str())) {
    while (const dirent* pEntry = readdir(pDir)) {
      const std::string strName = pEntry->d_name;
      if (strName != "." && strName != "..") vNames.push_back(strName);
    }
    closedir(pDir);
  }
  // readdir promises no order. The lists are compared with each other and given to set_difference,
  // and both need them sorted.
  std::sort(vNames.begin(), vNames.end());
  return vNames;
}

bool fnPutFile(const std::string& strPath, const std::string& strData) {
  std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
  if (pFile == nullptr) return false;
  const bool fOk = std::fwrite(strData.data(), 1, strData.size(), pFile) == strData.size();
  // fclose comes first in the condition so that the file is closed even after a failed write; it
  // can also report an error in bytes that were still buffered.
  return std::fclose(pFile) == 0 && fOk;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fnGetFile(const std::string& strPath) {
  std::string strData;
  if (std::FILE* pFile = std::fopen(strPath.c_str(), "rb")) {
    char ach[4096];
    std::size_t uGot;
    while ((uGot = std::fread(ach, 1, sizeof ach, pFile)) > 0) strData.append(ach, uGot);
    std::fclose(pFile);
  }
  return strData;
}

// Takes a length byte and that many bytes (as many as there are).
std::string fnTakeField(const std::uint8_t* pbData, std::size_t uSize, std::size_t* puPos,
                        std::size_t uMaxLen) {
  if (*puPos >= uSize) return "";
  // The length wraps at uMaxLen: with a limit of 31, a length byte of 40 asks for 40 % 32 = 8
  // bytes.
  const std::size_t uWanted = pbData[*puPos] % (uMaxLen + 1);
  ++*puPos;
  const std::size_t uLen = std::min(uWanted, uSize - *puPos);
  std::string strField(reinterpret_cast<const char*>(pbData + *puPos), uLen);
  *puPos += uLen;
  return strField;
}

// Runs the front end with the working directory, standard input and
// standard output moved for the call, and returns its status.
int fnRunFrontEnd(const FRONTDIRS& dirs, std::vector<std::string> vArgs, std::string* pstrStdout) {
  // The pointers lead into vArgs, which is this function's own copy, so the front end may change
  // its arguments without touching the caller's. The null at the end is not counted in argc.
  std::vector<char*> vArgv;
  for (std::string& str : vArgs) vArgv.push_back(str.data());
  vArgv.push_back(nullptr);
  char achCwd[4096];
  if (getcwd(achCwd, sizeof achCwd) == nullptr) std::abort();
  // Text still buffered must go to the old standard output before descriptor 1 is moved.
  std::fflush(stdout);
  const int iSavedIn = dup(0);
  const int iSavedOut = dup(1);
  const int iIn = open((dirs.strIo + "/stdin").c_str(), O_RDONLY);
  const int iOut = open((dirs.strIo + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The change of directory comes after the two opens, because a relative TMPDIR would make their
  // paths relative too.
  if (iSavedIn < 0 || iSavedOut < 0 || iIn < 0 || iOut < 0 || chdir(dirs.strRun.c_str()) != 0)
    std::abort();
  dup2(iIn, 0);
  dup2(iOut, 1);
  close(iIn);
  close(iOut);
  // The stdin object outlives each run. Without this, input left in its buffer or an end-of-file
  // mark from before would reach the front end.
  __fpurge(stdin);
  clearerr(stdin);

  // The front end sets the settings from the arguments, as at a process's
  // start: the next run begins from the same defaults.
  const BOOL fSavedVerbose = fVerbose;
  const BOOL fSavedReverse = fReverse;
  const std::int16_t sSavedSepFactor = sSepFactor;
  const std::int16_t sSavedUseMinDepth = sUseMinDepth;
  const int iStatus = fnRunDepthdot(static_cast<int>(vArgs.size()), vArgv.data());
  fVerbose = fSavedVerbose;
  fReverse = fSavedReverse;
  sSepFactor = sSavedSepFactor;
  sUseMinDepth = sSavedUseMinDepth;

  // Must come before descriptor 1 is put back, or the rest of the output would miss the file.
  std::fflush(stdout);
  __fpurge(stdin);
  clearerr(stdin);
  dup2(iSavedIn, 0);
  dup2(iSavedOut, 1);
  close(iSavedIn);
  close(iSavedOut);
  // Goes back before the output file is read, since its path may be relative to the old directory.
  if (chdir(achCwd) != 0) std::abort();
  *pstrStdout = fnGetFile(dirs.strIo + "/stdout");
  return iStatus;
}

}  // namespace

std::string fnFuzzFrontEnd(const std::uint8_t* pbData, std::size_t uSize) {
  std::size_t uPos = 0;
  const int iArgs = uSize > 0 ? pbData[uPos++] % (FUZZ_MAX_ARGS + 1) : 0;
  std::vector<std::string> vArgs = {"depthdot"};
  for (int i = 0; i < iArgs; ++i) {
    std::string strArg = fnTakeField(pbData, uSize, &uPos, 31);
    // Ends the argument at its first zero byte, as in a real argv: 'a', 0, 'b' becomes "a".
    strArg.resize(std::strlen(strArg.c_str()));
    // Names must stay inside the scratch directory.
    if (strArg.find("..") != std::string::npos) return "";
    vArgs.push_back(strArg);
  }
  // Unlike the arguments, this keeps its zero bytes. Whatever follows it becomes the input file.
  const std::string strStdin = fnTakeField(pbData, uSize, &uPos, 255);
  const std::string strInput(reinterpret_cast<const char*>(pbData + uPos), uSize - uPos);

  const FRONTDIRS& dirs = fnFrontDirs();
  // Left from the last run: only the two files stay, as they were.
  for (const std::string& strName : fnNamesIn(dirs.strRun)) {
    if (unlink((dirs.strRun + "/" + strName).c_str()) != 0) return "cannot clear " + strName;
  }
  const std::string strIn = dirs.strRun + "/" + FUZZ_IN_NAME;
  const std::string strOld = dirs.strRun + "/" + FUZZ_OLD_NAME;
  if (!fnPutFile(strIn, strInput) || !fnPutFile(strOld, FUZZ_OLD_DATA) ||
      !fnPutFile(dirs.strIo + "/stdin", strStdin)) {
    std::abort();
  }
  // Taken after the files are put in place and before the run. It holds names only; contents are
  // compared separately.
  const std::vector<std::string> vBefore = fnNamesIn(dirs.strRun);

  std::string strStdout;
  const int iStatus = fnRunFrontEnd(dirs, vArgs, &strStdout);

  if (iStatus < 0 || iStatus > 3) return "exit status " + std::to_string(iStatus);
  const std::string strBanner =
      "DEPTHDOT - PCX file to Random Dot Stereograph, V2.00p , 10/17/93\n";
  if (strStdout.compare(0, strBanner.size(), strBanner) != 0) return "no banner first";
  // Holds for every status, so even a successful run may not write over its input.
  if (fnGetFile(strIn) != strInput) return "the input file changed";
  const std::vector<std::string> vAfter = fnNamesIn(dirs.strRun);
  for (const std::string& strName : vAfter) {
    if (strName.rfind(".depthdot-", 0) == 0) return "a temporary file is left: " + strName;
  }
  // A run that fails must leave the directory as it found it: the same names, and the old output
  // with its old contents.
  if (iStatus != 0) {
    if (vAfter != vBefore) return "status " + std::to_string(iStatus) + " left a new file";
    if (fnGetFile(strOld) != FUZZ_OLD_DATA)
      return "status " + std::to_string(iStatus) + " changed the old output";
    return "";
  }
  std::vector<std::string> vNew;
  std::set_difference(vAfter.begin(), vAfter.end(), vBefore.begin(), vBefore.end(),
                      std::back_inserter(vNew));
  // None is allowed too, and the contents of the old output are not compared after status 0.
  if (vNew.size() > 1) return "more than one new file";
  // Leaves the names that were there before: with 2 files before, and 2 after of which 1 is new, 2
  // - 1 = 1 shows that one is gone.
  if (vAfter.size() - vNew.size() != vBefore.size()) return "a file vanished";
  for (const std::string& strName : vNew) {
    struct stat st;
    // lstat does not follow links, so a symbolic link fails here even when it leads to a regular
    // file.
    if (lstat((dirs.strRun + "/" + strName).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return "the new file is no regular file";
  }
  return "";
}
