// floor: times, part by part, the least work a conversion of a depth map
// into its stereogram must do, each part done the cheapest way found here:
//   read    the input read whole with read(2), the fastest of three block
//           sizes
//   decode  the input's lines decoded from memory: the faster of the
//           codec's own decoder and a plain loop
//   strip   one random strip per image line: the faster of the generator's
//           own strip and a plain PCG32 loop
//   copy    the bytes of each image line after its strip (the input's width
//           in pixels) copied with memcpy: what the line copy of a flat map
//           must write at the least
//   encode  the stereogram's lines (decoded from OUT.PCX) coded again: the
//           faster of the codec's own coder and a plain loop
//   write   the stereogram's bytes written to a new file in 256 KB writes,
//           the calls alone
//   fsync   the sync that follows when the write-back of each 512 KB was
//           started as it was written, as the program's output writer does,
//           and has ended: the sync of the bytes after the last 512 KB
// Prints the median milliseconds of RUNS runs of each, one part a line:
// "NAME MS", for a part with two ways "NAME MS kernel MS loop MS", for the
// read "read MS block KB" and for the write "write MS bare MS queued MS".
// The new file is made (and removed) in the working directory; before each
// of its runs the one before is removed and the disks synced, untimed.
//
//   floor IN.PCX OUT.PCX [RUNS]   (OUT.PCX: depthdot's stereogram of IN.PCX
//                                  at the default settings)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "pcx/codec.h"
#include "pcx/pcx_header.h"
#include "stereo/random.h"
#include "stereo/setup.h"

namespace {

using CLOCK = std::chrono::steady_clock;
using BYTES = std::vector<unsigned char>;

// The program's stream buffer (the output writer's write size) and the
// step between starts of its write-back.
constexpr std::size_t FLOOR_WRITE_BLOCK = 256 * 1024;
constexpr std::size_t FLOOR_QUEUE_STEP = 512 * 1024;
constexpr std::size_t FLOOR_READ_BLOCKS[] = {64 * 1024, 256 * 1024, 1024 * 1024};
// Room after every line: the plain decoder stores a whole run at once.
constexpr std::size_t FLOOR_SPARE = 64;
const char* const szNewFile = "floor-new.bin";

[[noreturn]] void fnFail(const char* szWhat) {
  std::fprintf(stderr, "floor: %s\n", szWhat);
  unlink(szNewFile);
  std::exit(1);
}

// Keeps the compiler from dropping or moving the stores to pv.
void fnKeep(const void* pv) {
#if defined(__GNUC__) || defined(__clang__)
  asm volatile("" : : "r"(pv) : "memory");
#else
  static const void* volatile pvSink;
  pvSink = pv;
#endif
}

// Line iLine of an image whose lines are uStride bytes apart.
unsigned char* fnLineOf(unsigned char* pbImage, int iLine, std::size_t uStride) {
  return pbImage + static_cast<std::size_t>(iLine) * uStride;
}

double fnMsSince(CLOCK::time_point tStart) {
  return std::chrono::duration<double, std::milli>(CLOCK::now() - tStart).count();
}

double fnMedian(std::vector<double> vd) {
  std::sort(vd.begin(), vd.end());
  return vd[vd.size() / 2];
}

double fnTimeMedian(int iRuns, const std::function<void()>& fnWork) {
  std::vector<double> vd;
  for (int i = 0; i < iRuns; ++i) {
    const CLOCK::time_point tStart = CLOCK::now();
    fnWork();
    vd.push_back(fnMsSince(tStart));
  }
  return fnMedian(vd);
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

// The input read whole in blocks of uBlock bytes.
void fnReadBare(const char* szName, BYTES* pvbBlock) {
  const int iFd = open(szName, O_RDONLY | O_CLOEXEC);
  if (iFd < 0) fnFail("cannot open the input");
  ssize_t iGot;
  while ((iGot = read(iFd, pvbBlock->data(), pvbBlock->size())) > 0) fnKeep(pvbBlock->data());
  close(iFd);
  if (iGot < 0) fnFail("cannot read the input");
}

// A stream that reads a file's bytes from memory through a buffer of the
// program's size, its refill a copy as a read from the page cache is: the
// codec's figure holds the copies of a stream read (the refill and its own
// read from the buffer), which the plain loop, reading the bytes in place,
// does without.
struct MEMSTREAM {
  const BYTES* pvb;
  std::size_t uPos;
};

ssize_t fnMemRead(void* pCookie, char* pchTo, std::size_t uSize) {
  auto* pMem = static_cast<MEMSTREAM*>(pCookie);
  uSize = std::min(uSize, pMem->pvb->size() - pMem->uPos);
  std::memcpy(pchTo, pMem->pvb->data() + pMem->uPos, uSize);
  pMem->uPos += uSize;
  return static_cast<ssize_t>(uSize);
}

int fnMemSeek(void* pCookie, off64_t* plOffset, int iWhence) {
  auto* pMem = static_cast<MEMSTREAM*>(pCookie);
  const auto lSize = static_cast<off64_t>(pMem->pvb->size());
  const off64_t lBase = iWhence == SEEK_SET   ? 0
                        : iWhence == SEEK_CUR ? static_cast<off64_t>(pMem->uPos)
                                              : lSize;
  if (lBase + *plOffset < 0 || lBase + *plOffset > lSize) return -1;
  *plOffset += lBase;
  pMem->uPos = static_cast<std::size_t>(*plOffset);
  return 0;
}

// Decodes iLines lines from the code after the header with the codec's
// decoder into pbImage, uStride bytes apart (0: each over the one before).
void fnDecodeKernel(const BYTES& vbFile, const PCXHEADER& fh, std::int16_t sWidth, int iLines,
                    unsigned char* pbImage, std::size_t uStride) {
  MEMSTREAM mem{&vbFile, PCX_HEADER_SIZE};
  const cookie_io_functions_t io = {fnMemRead, nullptr, fnMemSeek, nullptr};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pFile(fopencookie(&mem, "rb", io), std::fclose);
  if (!pFile) fnFail("cannot open a stream on memory");
  static char achBuffer[FLOOR_WRITE_BLOCK];
  std::setvbuf(pFile.get(), achBuffer, _IOFBF, sizeof achBuffer);
  for (int iLine = 0; iLine < iLines; ++iLine) {
    unsigned char* const pb = fnLineOf(pbImage, iLine, uStride);
    if (!fnReadScanLine(pFile.get(), pb, fh.sBytesPerLine, fh.bNPlanes, fh.bBits2Pixel, sWidth)) {
      fnFail("the code ends early");
    }
    fnKeep(pb);
  }
}

// Decodes uLineBytes bytes from the code at *ppbCode (ending at pbEnd) into
// pbOut, which has FLOOR_SPARE bytes of room after the line: a run is
// stored as 64 bytes at once and cut at the line's end. False when the code
// ends first.
bool fnDecodePlain(const unsigned char** ppbCode, const unsigned char* pbEnd, unsigned char* pbOut,
                   std::size_t uLineBytes) {
  const unsigned char* pbCode = *ppbCode;
  unsigned char* const pbLineEnd = pbOut + uLineBytes;
  while (pbOut < pbLineEnd) {
    if (pbCode == pbEnd) return false;
    const unsigned char b = *pbCode++;
    if (b < 0xC0) {
      *pbOut++ = b;
      continue;
    }
    if (pbCode == pbEnd) return false;
    std::memset(pbOut, *pbCode++, 64);
    pbOut += std::min<std::ptrdiff_t>(b & 0x3F, pbLineEnd - pbOut);
  }
  *ppbCode = pbCode;
  return true;
}

// The same with the plain loop.
void fnDecodeAllPlain(const BYTES& vbFile, std::int16_t sBytes, int iLines, unsigned char* pbImage,
                      std::size_t uStride) {
  const unsigned char* pbCode = vbFile.data() + PCX_HEADER_SIZE;
  for (int iLine = 0; iLine < iLines; ++iLine) {
    unsigned char* const pb = fnLineOf(pbImage, iLine, uStride);
    if (!fnDecodePlain(&pbCode, vbFile.data() + vbFile.size(), pb,
                       static_cast<std::size_t>(sBytes))) {
      fnFail("the code ends early");
    }
    fnKeep(pb);
  }
}

// Codes the uBytes bytes at pbLine into pbCode (room for 2 * uBytes bytes)
// in runs of at most 63; returns the end of the code.
unsigned char* fnEncodePlain(const unsigned char* pbLine, std::size_t uBytes,
                             unsigned char* pbCode) {
  const unsigned char* const pbEnd = pbLine + uBytes;
  while (pbLine < pbEnd) {
    const unsigned char b = *pbLine;
    const unsigned char* pbRun = pbLine + 1;
    const unsigned char* const pbMax =
        pbLine + std::min<std::ptrdiff_t>(PCX_MAX_RUN, pbEnd - pbLine);
    while (pbRun < pbMax && *pbRun == b) ++pbRun;
    const auto uRun = static_cast<unsigned>(pbRun - pbLine);
    *pbCode = static_cast<unsigned char>(0xC0 | uRun);
    pbCode += uRun > 1 || b >= 0xC0;
    *pbCode++ = b;
    pbLine = pbRun;
  }
  return pbCode;
}

std::uint64_t ullPcgState = 0x853C49E6748FEA9BULL;
std::uint32_t fnPcg32() {
  const std::uint64_t ullOld = ullPcgState;
  ullPcgState = ullOld * 6364136223846793005ULL + 1442695040888963407ULL;
  const auto ul = static_cast<std::uint32_t>(((ullOld >> 18) ^ ullOld) >> 27);
  const auto u = static_cast<unsigned>(ullOld >> 59);
  return (ul >> u) | (ul << ((32 - u) & 31));
}

// One draw per strip pixel, the low bits packed eight to a byte.
void fnStripPlain(unsigned char* pbLine, int iBorder) {
  for (int iByte = 0; iByte * 8 < iBorder; ++iByte) {
    unsigned uByte = 0;
    for (int iBit = 0; iBit < 8; ++iBit) uByte = (uByte << 1) | (fnPcg32() & 1);
    pbLine[iByte] = static_cast<unsigned char>(uByte);
  }
}

// Closes and removes the new file of the write part.
class NEWFILE {
 public:
  NEWFILE() : iFd(open(szNewFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) {
    if (iFd < 0) fnFail("cannot make the new file");
  }
  ~NEWFILE() {
    close(iFd);
    unlink(szNewFile);
  }
  NEWFILE(const NEWFILE&) = delete;
  NEWFILE& operator=(const NEWFILE&) = delete;
  int iFd;
};

struct WRITETIMES {
  double dWrite = 0;  // the write calls
  double dFsync = 0;
};

// Writes vbFile to a new file in 256 KB writes; with fQueue, starts the
// write-back of every 512 KB as it is written and, once that has ended
// (untimed), syncs the file.
WRITETIMES fnWriteOnce(const BYTES& vbFile, bool fQueue) {
  sync();
  WRITETIMES times;
  const NEWFILE file;
  std::size_t uQueued = 0;
  for (std::size_t uDone = 0; uDone < vbFile.size();) {
    const std::size_t uSize = std::min(FLOOR_WRITE_BLOCK, vbFile.size() - uDone);
    const CLOCK::time_point tStart = CLOCK::now();
    if (write(file.iFd, vbFile.data() + uDone, uSize) != static_cast<ssize_t>(uSize)) {
      fnFail("cannot write the new file");
    }
    times.dWrite += fnMsSince(tStart);
    uDone += uSize;
#if defined(SYNC_FILE_RANGE_WRITE)
    if (fQueue && uDone - uQueued >= FLOOR_QUEUE_STEP) {
      sync_file_range(file.iFd, static_cast<off64_t>(uQueued),
                      static_cast<off64_t>(uDone - uQueued), SYNC_FILE_RANGE_WRITE);
      uQueued = uDone;
    }
#endif
  }
  if (fQueue) {
#if defined(SYNC_FILE_RANGE_WRITE)
    // The program works between its writes, which gives the write-back it
    // has started time to end: its sync waits for the rest alone.
    sync_file_range(
        file.iFd, 0, static_cast<off64_t>(uQueued),
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
#endif
    const CLOCK::time_point tStart = CLOCK::now();
    if (fsync(file.iFd) != 0) fnFail("cannot sync the new file");
    times.dFsync = fnMsSince(tStart);
  }
  return times;
}

// Prints a part with two ways and returns the faster.
double fnPrintBest(const char* szName, double dKernel, double dPlain) {
  const double dBest = std::min(dKernel, dPlain);
  std::printf("%s %.2f kernel %.2f loop %.2f\n", szName, dBest, dKernel, dPlain);
  return dBest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: floor IN.PCX OUT.PCX [RUNS]\n");
    return 2;
  }
  const int iRuns = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  const BYTES vbIn = fnLoad(argv[1]);
  const BYTES vbOut = fnLoad(argv[2]);
  PCXHEADER fhIn;
  PCXHEADER fhOut;
  PCXHEADER fhMade;
  STEREOGEOM geom;
  fnDecodeHeader(vbIn.data(), &fhIn);
  fnDecodeHeader(vbOut.data(), &fhOut);
  if (fhIn.bNPlanes != 1 || fhIn.bBits2Pixel != 8) fnFail("the input must be one 8-bit plane");
  if (fnSetupGeometry(fhIn, &geom, &fhMade) != nullptr ||
      fhMade.sBytesPerLine != fhOut.sBytesPerLine) {
    fnFail("OUT.PCX is not the stereogram of IN.PCX");
  }
  const int iInLines = geom.sInHeight;
  const int iOutLines = geom.sOutHeight;
  const std::int16_t sInBytes = fhIn.sBytesPerLine;
  const std::int16_t sOutBytes = fhOut.sBytesPerLine;
  BYTES vbInLine(static_cast<std::size_t>(sInBytes) + FLOOR_SPARE);
  BYTES vbOutLine(static_cast<std::size_t>(sOutBytes) + FLOOR_SPARE);

  // Reading: the file is in the page cache after the load.
  double dRead = 1e30;
  std::size_t uReadBlock = 0;
  for (const std::size_t uBlock : FLOOR_READ_BLOCKS) {
    BYTES vbBlock(uBlock);
    const double d = fnTimeMedian(iRuns, [&] { fnReadBare(argv[1], &vbBlock); });
    if (d < dRead) {
      dRead = d;
      uReadBlock = uBlock;
    }
  }
  std::printf("read %.2f block %zu\n", dRead, uReadBlock / 1024);

  // Decoding; both ways must give the same lines.
  {
    const std::size_t uStride = static_cast<std::size_t>(sInBytes) + FLOOR_SPARE;
    BYTES vbKernel(static_cast<std::size_t>(iInLines) * uStride);
    BYTES vbPlain(vbKernel.size());
    fnDecodeKernel(vbIn, fhIn, geom.sInWidth, iInLines, vbKernel.data(), uStride);
    fnDecodeAllPlain(vbIn, sInBytes, iInLines, vbPlain.data(), uStride);
    for (int iLine = 0; iLine < iInLines; ++iLine) {
      if (std::memcmp(fnLineOf(vbKernel.data(), iLine, uStride),
                      fnLineOf(vbPlain.data(), iLine, uStride),
                      static_cast<std::size_t>(sInBytes)) != 0) {
        fnFail("the plain decoder disagrees with the codec");
      }
    }
  }
  fnPrintBest(
      "decode",
      fnTimeMedian(
          iRuns, [&] { fnDecodeKernel(vbIn, fhIn, geom.sInWidth, iInLines, vbInLine.data(), 0); }),
      fnTimeMedian(iRuns, [&] { fnDecodeAllPlain(vbIn, sInBytes, iInLines, vbInLine.data(), 0); }));

  fnSeedRandom(1);
  fnPrintBest("strip",
              fnTimeMedian(iRuns,
                           [&] {
                             for (int iLine = 0; iLine < iInLines; ++iLine) {
                               fnRandomStrip(vbOutLine.data(), geom.sBorder);
                               fnKeep(vbOutLine.data());
                             }
                           }),
              fnTimeMedian(iRuns, [&] {
                for (int iLine = 0; iLine < iInLines; ++iLine) {
                  fnStripPlain(vbOutLine.data(), geom.sBorder);
                  fnKeep(vbOutLine.data());
                }
              }));

  // The stereogram's lines, to copy from and to code again.
  const std::size_t uOutStride = static_cast<std::size_t>(sOutBytes) + FLOOR_SPARE;
  BYTES vbLines(static_cast<std::size_t>(iOutLines) * uOutStride);
  fnDecodeAllPlain(vbOut, sOutBytes, iOutLines, vbLines.data(), uOutStride);

  const std::size_t uFirst = static_cast<std::size_t>(geom.sBorder + 7) / 8;
  const std::size_t uCopy = static_cast<std::size_t>(geom.sInWidth) / 8;
  if (uFirst + uCopy > static_cast<std::size_t>(sOutBytes)) fnFail("the line is too short");
  const unsigned char* const pbFlat = &vbLines[STEREO_BAND_ROWS * uOutStride];
  std::printf("copy %.2f\n", fnTimeMedian(iRuns, [&] {
                for (int iLine = 0; iLine < iInLines; ++iLine) {
                  std::memcpy(vbOutLine.data() + uFirst, pbFlat + uFirst, uCopy);
                  fnKeep(vbOutLine.data());
                }
              }));

  // Coding; the plain loop must give the stereogram's own code.
  BYTES vbCode(2 * static_cast<std::size_t>(sOutBytes) + 16);
  {
    BYTES vbAll;
    for (int iLine = 0; iLine < iOutLines; ++iLine) {
      unsigned char* pbEnd = fnEncodePlain(fnLineOf(vbLines.data(), iLine, uOutStride),
                                           static_cast<std::size_t>(sOutBytes), vbCode.data());
      vbAll.insert(vbAll.end(), vbCode.data(), pbEnd);
    }
    if (!std::equal(vbAll.begin(), vbAll.end(), vbOut.begin() + PCX_HEADER_SIZE, vbOut.end())) {
      fnFail("the plain coder disagrees with the stereogram");
    }
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pNull(std::fopen("/dev/null", "wb"), std::fclose);
  if (!pNull) fnFail("cannot open /dev/null");
  static char achNull[FLOOR_WRITE_BLOCK];
  std::setvbuf(pNull.get(), achNull, _IOFBF, sizeof achNull);
  fnPrintBest("encode",
              fnTimeMedian(iRuns,
                           [&] {
                             for (int iLine = 0; iLine < iOutLines; ++iLine) {
                               fnWriteScanLine(pNull.get(),
                                               fnLineOf(vbLines.data(), iLine, uOutStride),
                                               sOutBytes);
                             }
                             std::fflush(pNull.get());
                           }),
              fnTimeMedian(iRuns, [&] {
                for (int iLine = 0; iLine < iOutLines; ++iLine) {
                  fnEncodePlain(fnLineOf(vbLines.data(), iLine, uOutStride),
                                static_cast<std::size_t>(sOutBytes), vbCode.data());
                  fnKeep(vbCode.data());
                }
              }));

  // Writing, bare and with the write-back started early; the sync as the
  // output writer meets it.
  std::vector<double> vdBare, vdQueued, vdFsync;
  for (int i = 0; i < iRuns; ++i) {
    vdBare.push_back(fnWriteOnce(vbOut, false).dWrite);
    const WRITETIMES times = fnWriteOnce(vbOut, true);
    vdQueued.push_back(times.dWrite);
    vdFsync.push_back(times.dFsync);
  }
  sync();
  std::printf("write %.2f bare %.2f queued %.2f\n", std::min(fnMedian(vdBare), fnMedian(vdQueued)),
              fnMedian(vdBare), fnMedian(vdQueued));
  std::printf("fsync %.2f\n", fnMedian(vdFsync));
  return 0;
}
