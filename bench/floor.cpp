// floor: the least work a conversion of a depth map into its stereogram
// can be, as a whole process to be timed beside depthdot. It does all that
// depthdot must do except building the lines:
//   - reads the depth map with read(2) in large blocks and decodes every
//     line of its run-length code, with the codec's block decoder or with a
//     plain loop (a run stored as one 64-byte fill, a literal as a byte);
//   - takes each output line whole, with one memcpy, from a pool of
//     depthdot's own lines of that map (the ten band rows, then image lines
//     sampled from depthdot's output beforehand: a small pool stays in the
//     cache), image line y from pool line y modulo the pool's lines;
//   - codes each line with the codec's coder (its fastest path) and writes
//     it through the output writer depthdot uses, which syncs the file and
//     moves it onto its name.
// So it writes the bytes depthdot writes, the same number of lines of the
// same kind; where the pool holds every line of depthdot's output, the
// file is depthdot's, byte for byte.
//
//   floor pool STEREO.PCX POOL.BIN [LINES]   makes the pool from depthdot's
//                                            output (LINES image lines at
//                                            most, 64 by default; 0: all)
//   floor run IN.PCX OUT.PCX POOL.BIN [block|plain]   the timed conversion
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "outfile/outfile.h"
#include "pcx/codec.h"
#include "pcx/pcx_header.h"

namespace {

using BYTES = std::vector<unsigned char>;

// Bytes read from the depth map at once (depthdot's stream buffer).
constexpr std::size_t FLOOR_READ_BLOCK = 256 * 1024;
// Room after a line for the plain loop's 64-byte fills.
constexpr std::size_t FLOOR_SPARE = 64;
// Image lines a pool holds unless told.
constexpr long FLOOR_POOL_LINES = 64;
constexpr int FLOOR_BAND_ROWS = 10;

[[noreturn]] void fnFail(const char* szWhat) {
  std::fprintf(stderr, "floor: %s\n", szWhat);
  std::exit(1);
}

// The input, read with read(2) a block at a time; the code of one line is
// always whole in the buffer when it is decoded.
class INPUT {
 public:
  explicit INPUT(const char* szName)
      : iFd(open(szName, O_RDONLY | O_CLOEXEC)), pb(new unsigned char[uSize]) {
    if (iFd < 0) fnFail("cannot open the depth map");
  }
  ~INPUT() { close(iFd); }
  INPUT(const INPUT&) = delete;
  INPUT& operator=(const INPUT&) = delete;

  // Makes at least uBytes bytes (fewer at the file's end) stand from Code()
  // on.
  void fnNeed(std::size_t uBytes) {
    if (uEnd - uPos >= uBytes || fEnded) return;
    if (uSize < uBytes + FLOOR_READ_BLOCK) {
      // Room for the longest line's code and a block after it.
      std::unique_ptr<unsigned char[]> pbNew(new unsigned char[uBytes + FLOOR_READ_BLOCK]);
      std::memcpy(pbNew.get(), pb.get() + uPos, uEnd - uPos);
      pb = std::move(pbNew);
      uSize = uBytes + FLOOR_READ_BLOCK;
    } else {
      std::memmove(pb.get(), pb.get() + uPos, uEnd - uPos);
    }
    uEnd -= uPos;
    uPos = 0;
    while (uEnd < uBytes && !fEnded) {
      const ssize_t iGot = read(iFd, pb.get() + uEnd, uSize - uEnd);
      if (iGot < 0) fnFail("cannot read the depth map");
      fEnded = iGot == 0;
      uEnd += static_cast<std::size_t>(iGot);
    }
  }
  const unsigned char* Code() const { return pb.get() + uPos; }
  const unsigned char* End() const { return pb.get() + uEnd; }
  void fnTake(const unsigned char* pbTo) { uPos = static_cast<std::size_t>(pbTo - pb.get()); }

 private:
  int iFd;
  std::size_t uSize = FLOOR_READ_BLOCK;
  std::unique_ptr<unsigned char[]> pb;  // not cleared: every byte used is read first
  std::size_t uPos = 0;
  std::size_t uEnd = 0;
  bool fEnded = false;
};

// Decodes one line of uLineBytes bytes from the code at *ppbCode (ending at
// pbEnd) into pbOut, which has FLOOR_SPARE bytes of room after the line: a
// run is stored as 64 bytes at once and cut at the line's end. False when
// the code ends first.
bool fnDecodePlain(const unsigned char** ppbCode, const unsigned char* pbEnd, unsigned char* pbOut,
                   std::size_t uLineBytes) {
  const unsigned char* pbCode = *ppbCode;
  unsigned char* const pbLineEnd = pbOut + uLineBytes;
  while (pbOut < pbLineEnd) {
    if (pbCode == pbEnd) return false;
    const unsigned char b = *pbCode++;
    if (b < PCX_COUNT_FLAG) {
      *pbOut++ = b;
      continue;
    }
    if (pbCode == pbEnd) return false;
    std::memset(pbOut, *pbCode++, 64);
    pbOut += std::min<std::ptrdiff_t>(b & PCX_COUNT_MASK, pbLineEnd - pbOut);
  }
  *ppbCode = pbCode;
  return true;
}

// The same with the codec's block decoder.
bool fnDecodeBlock(const unsigned char** ppbCode, const unsigned char* pbEnd, unsigned char* pbOut,
                   std::size_t uLineBytes) {
  unsigned char* pbLine = pbOut;
  fnDecodeCode(ppbCode, pbEnd, &pbLine, pbOut + uLineBytes);
  return pbLine == pbOut + uLineBytes;
}

BYTES fnLoad(const char* szName) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pFile(std::fopen(szName, "rb"), std::fclose);
  if (!pFile) fnFail("cannot open a file");
  BYTES vb;
  unsigned char ab[65536];
  std::size_t uGot;
  while ((uGot = std::fread(ab, 1, sizeof ab, pFile.get())) > 0) vb.insert(vb.end(), ab, ab + uGot);
  if (std::ferror(pFile.get()) || vb.size() < PCX_HEADER_SIZE) fnFail("cannot read a file");
  return vb;
}

// The pool file: the stereogram's 128-byte header, the number of image
// lines as 4 bytes (little-endian), the ten band rows, then the image lines,
// each of the header's bytes per line.
int fnMakePool(const char* szStereo, const char* szPool, long lMaxLines) {
  const BYTES vbFile = fnLoad(szStereo);
  PCXHEADER fh;
  fnDecodeHeader(vbFile.data(), &fh);
  const long lLines = fnWindowSize(fh.sYul, fh.sYlr) - FLOOR_BAND_ROWS;
  const auto uBytes = static_cast<std::size_t>(fh.sBytesPerLine);
  if (fh.bNPlanes != 1 || fh.bBits2Pixel != 1 || lLines < 0) fnFail("not a stereogram");
  const unsigned char* pbCode = vbFile.data() + PCX_HEADER_SIZE;
  std::vector<BYTES> vvbLines;
  for (long lLine = 0; lLine < FLOOR_BAND_ROWS + lLines; ++lLine) {
    BYTES vbLine(uBytes + FLOOR_SPARE);
    if (!fnDecodePlain(&pbCode, vbFile.data() + vbFile.size(), vbLine.data(), uBytes)) {
      fnFail("the stereogram ends early");
    }
    vbLine.resize(uBytes);
    vvbLines.push_back(std::move(vbLine));
  }
  const long lPool = lMaxLines <= 0 ? lLines : std::min(lLines, lMaxLines);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pFile(std::fopen(szPool, "wb"), std::fclose);
  if (!pFile) fnFail("cannot make the pool");
  std::fwrite(vbFile.data(), 1, PCX_HEADER_SIZE, pFile.get());
  const unsigned char abCount[4] = {
      static_cast<unsigned char>(lPool), static_cast<unsigned char>(lPool >> 8),
      static_cast<unsigned char>(lPool >> 16), static_cast<unsigned char>(lPool >> 24)};
  std::fwrite(abCount, 1, sizeof abCount, pFile.get());
  for (int iRow = 0; iRow < FLOOR_BAND_ROWS; ++iRow) {
    std::fwrite(vvbLines[static_cast<std::size_t>(iRow)].data(), 1, uBytes, pFile.get());
  }
  // Image lines spread evenly over the picture.
  for (long lLine = 0; lLine < lPool; ++lLine) {
    const long lFrom = lPool == lLines ? lLine : lLine * lLines / lPool;
    std::fwrite(vvbLines[static_cast<std::size_t>(FLOOR_BAND_ROWS + lFrom)].data(), 1, uBytes,
                pFile.get());
  }
  if (std::ferror(pFile.get())) fnFail("cannot write the pool");
  return 0;
}

// Reads the whole pool with read(2).
BYTES fnReadPool(const char* szPool) {
  const int iFd = open(szPool, O_RDONLY | O_CLOEXEC);
  struct stat statPool;
  if (iFd < 0 || fstat(iFd, &statPool) != 0) fnFail("cannot open the pool");
  BYTES vb(static_cast<std::size_t>(statPool.st_size));
  std::size_t uHave = 0;
  while (uHave < vb.size()) {
    const ssize_t iGot = read(iFd, vb.data() + uHave, vb.size() - uHave);
    if (iGot <= 0) fnFail("cannot read the pool");
    uHave += static_cast<std::size_t>(iGot);
  }
  close(iFd);
  if (uHave < PCX_HEADER_SIZE + 4) fnFail("the pool is too short");
  return vb;
}

int fnRun(const char* szIn, const char* szOut, const char* szPool, bool fPlain) {
  const BYTES vbPool = fnReadPool(szPool);
  PCXHEADER fhOut;
  fnDecodeHeader(vbPool.data(), &fhOut);
  const unsigned char* pbCount = vbPool.data() + PCX_HEADER_SIZE;
  const long lPool = pbCount[0] | (pbCount[1] << 8) | (pbCount[2] << 16) | (long{pbCount[3]} << 24);
  const auto uOutBytes = static_cast<std::size_t>(fhOut.sBytesPerLine);
  const unsigned char* const pbBand = pbCount + 4;
  const unsigned char* const pbImage = pbBand + FLOOR_BAND_ROWS * uOutBytes;
  if (vbPool.size() < PCX_HEADER_SIZE + 4 + (FLOOR_BAND_ROWS + lPool) * uOutBytes) {
    fnFail("the pool is too short");
  }

  INPUT input(szIn);
  input.fnNeed(PCX_HEADER_SIZE);
  if (input.End() - input.Code() < static_cast<std::ptrdiff_t>(PCX_HEADER_SIZE)) {
    fnFail("the depth map is too short");
  }
  PCXHEADER fhIn;
  fnDecodeHeader(input.Code(), &fhIn);
  input.fnTake(input.Code() + PCX_HEADER_SIZE);
  const long lInLines = fnWindowSize(fhIn.sYul, fhIn.sYlr);
  if (lPool == 0 && lInLines > 0) fnFail("the pool has no image line");
  const auto uInBytes = static_cast<std::size_t>(fhIn.bNPlanes) * fhIn.sBytesPerLine;
  BYTES vbInLine(uInBytes + FLOOR_SPARE);
  BYTES vbOutLine(uOutBytes + FLOOR_SPARE);

  OUTFILE outfile;
  if (!fnOpenOutFile(szOut, &outfile)) fnFail("cannot open the output");
  fnWriteHeader(outfile.pFile, fhOut);
  for (int iRow = 0; iRow < FLOOR_BAND_ROWS; ++iRow) {
    std::memcpy(vbOutLine.data(), pbBand + iRow * uOutBytes, uOutBytes);
    fnWriteScanLine(outfile.pFile, vbOutLine.data(), fhOut.sBytesPerLine);
  }
  const auto pfnDecode = fPlain ? fnDecodePlain : fnDecodeBlock;
  for (long lLine = 0; lLine < lInLines; ++lLine) {
    // The most code a line can take: two bytes a byte.
    input.fnNeed(2 * uInBytes);
    const unsigned char* pbCode = input.Code();
    if (!pfnDecode(&pbCode, input.End(), vbInLine.data(), uInBytes)) {
      fnFail("the depth map ends early");
    }
    input.fnTake(pbCode);
    std::memcpy(vbOutLine.data(), pbImage + (lLine % lPool) * uOutBytes, uOutBytes);
    fnWriteScanLine(outfile.pFile, vbOutLine.data(), fhOut.sBytesPerLine);
  }
  if (!fnCommitOutFile(&outfile)) fnFail("cannot write the output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "pool") == 0) {
    return fnMakePool(argv[2], argv[3], argc > 4 ? std::atol(argv[4]) : FLOOR_POOL_LINES);
  }
  if (argc >= 5 && std::strcmp(argv[1], "run") == 0) {
    const bool fPlain = argc > 5 && std::strcmp(argv[5], "plain") == 0;
    fnGuardProcess();
    return fnRun(argv[2], argv[3], argv[4], fPlain);
  }
  std::fprintf(stderr,
               "usage: floor pool STEREO.PCX POOL.BIN [LINES]\n"
               "       floor run IN.PCX OUT.PCX POOL.BIN [block|plain]\n");
  return 2;
}
