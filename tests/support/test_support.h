// Shared helpers of the tests: a temporary directory, running the real
// executable, a PCX writer and reader of the tests' own (independent of the
// code under test), and finding third-party tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "stereo/convert.h"
#include "stereo/settings.h"

namespace testsupport {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return strPath; }
  std::string file(const std::string& strName) const { return strPath + "/" + strName; }

 private:
  std::string strPath;
};

// Keeps every global that the library reads (the settings, the streams and
// the seams of the clock and the allocator) and puts them
// back when the object goes, so a test may change any of them.
class GLOBALSGUARD {
 public:
  GLOBALSGUARD();
  ~GLOBALSGUARD();
  GLOBALSGUARD(const GLOBALSGUARD&) = delete;
  GLOBALSGUARD& operator=(const GLOBALSGUARD&) = delete;

 private:
  BOOL fSavedVerbose;
  BOOL fSavedReverse;
  std::int16_t sSavedSepFactor;
  std::int16_t sSavedUseMinDepth;
  std::FILE* pfileSavedIn;
  std::FILE* pfileSavedOut;
  std::time_t (*pfnSavedTime)(std::time_t*);
  void* (*pfnSavedMalloc)(std::size_t);
};

struct RUNRESULT {
  int iStatus = -1;    // exit status, or -1 when the process did not exit normally
  std::string strOut;  // everything written to standard output
  std::string strErr;  // everything written to standard error
};

// Runs the depthdot executable with the working directory strDir, the given
// arguments and strStdin as its whole standard input (closed after it).
RUNRESULT fnRunConverter(const std::string& strDir, const std::vector<std::string>& vArgs,
                         const std::string& strStdin = "");

// Runs any executable in the same way.
RUNRESULT fnRunExecutable(const std::string& strExecutable, const std::string& strDir,
                          const std::vector<std::string>& vArgs, const std::string& strStdin = "");

// How fnRunExecutableWith runs a program, beyond what fnRunExecutable does.
struct RUNSETUP {
  const char* szArgv0 = nullptr;  // the program's own name as it sees it; null for its path
  bool fUnprivileged = false;     // when root, run as user and group 65534 (status 125 when
                                  // that fails), so that permissions count
};

RUNRESULT fnRunExecutableWith(const std::string& strExecutable, const std::string& strDir,
                              const std::vector<std::string>& vArgs, const std::string& strStdin,
                              const RUNSETUP& setup);

// In a forked child: when root, becomes user and group 65534 (nobody), with
// no supplementary groups, for good. False when that fails.
bool fnDropRoot();

// In a forked child: takes standard input from io's file "in", sends
// standard output and error to its files "out" and "err", and enters strDir;
// ends the child with status 126 when any of that fails.
void fnEnterChild(const TempDir& io, const std::string& strDir);

// Runs a shell command line and returns its exit status and standard output.
RUNRESULT fnRunShell(const std::string& strCommand);

std::string fnReadFile(const std::string& strPath);
void fnWriteFile(const std::string& strPath, const std::string& strData);
bool fnFileExists(const std::string& strPath);
// Names in a directory, "." and ".." left out, sorted.
std::vector<std::string> fnListDir(const std::string& strDir);

// The banner every run prints first.
inline const char* const szBanner =
    "DEPTHDOT - PCX file to Random Dot Stereograph, V2.00p , 10/17/93\n";

// One conversion run in this process: what parse_file returned, what it
// printed and the file it wrote.
struct CONVERTED {
  CONVRESULT result = CONV_FAILED;
  std::string strStdout;
  std::string strFile;
};

// Converts strInput through parse_file, with the settings and the generator
// as they stand and the clock reading tNow (temporary files for both
// streams, standard output caught). Changes the clock seam and the streams:
// keep them with a GLOBALSGUARD.
CONVERTED fnConvertInProcess(const std::string& strInput, std::time_t tNow);

// A depth map to write as PCX: one colour number per pixel.
struct DEPTHMAP {
  int iWidth = 0;
  int iHeight = 0;
  int iPlanes = 1;  // colour planes
  int iBits = 1;    // bits per pixel in each plane
  int iXul = 0;     // window start
  int iYul = 0;
  int iBytesPerLine = 0;                // 0: the smallest even count that holds a plane line
  std::vector<std::vector<int>> vRows;  // iHeight rows of iWidth colour numbers
};

// A map of iWidth x iHeight whose pixel (iX, iY) has colour
// fnColour(iX, iY); the window starts at 0 and the bytes per line are the
// smallest.
DEPTHMAP fnPatternMap(int iWidth, int iHeight, int iPlanes, int iBits,
                      const std::function<int(int iX, int iY)>& fnColour);

// The iBytes bytes of plane iPlane of row iY: its part of each colour
// (plane 0 the low-order bits), packed most significant bit first.
std::string fnPlaneLine(const DEPTHMAP& map, int iY, int iPlane, int iBytes);

// Writes a PCX file of the map: planes split as the format stores them,
// each plane line coded by itself with literal bytes and runs (a lone byte
// of 0xC0 or more as 0xC1 and itself).
std::string fnMakePcx(const DEPTHMAP& map);

// A 1-bit PCX image as the tests' own decoder reads it.
struct BITIMAGE {
  int iWidth = 0;
  int iHeight = 0;
  int iBytesPerLine = 0;
  std::string strHeader;                // the 128 raw header bytes
  std::vector<std::vector<int>> vRows;  // iHeight rows of iWidth bits
  std::vector<std::string> vLineBytes;  // the decoded bytes of every line
  bool fOk = false;                     // false when the file is not a 1-bit PCX or ends early
  std::size_t uTrailing = 0;            // bytes left after the last line
};

// Decodes a one-plane 1-bit PCX file, every line by itself.
BITIMAGE fnReadBitImage(const std::string& strFile);

// Little-endian 16-bit field of a raw header.
int fnHeaderWord(const std::string& strHeader, int iOffset);

// Columns or rows of a window from iFirst to iLast inclusive: the
// difference plus one modulo 65536, read as a signed 16-bit number, so that
// a window whose stored end wrapped past 32767 has its true size.
int fnWindowSize(int iFirst, int iLast);

// The next header token of a netpbm file from *puPos on (white space and
// comments skipped); *puPos is left after it.
std::string fnPnmToken(const std::string& strFile, std::size_t* puPos);

// True when a command is found on PATH.
bool fnHaveTool(const std::string& strTool);
// A Python interpreter that can import PIL, or "" when there is none.
std::string fnPillowPython();

// The pixels of a picture as Pillow reads it, row by row, converted to
// strMode first unless it is empty ("L" for grey; a 16-bit grey PNG read
// as it is gives its 16-bit values). False when Pillow cannot read it.
bool fnPillowPixels(const std::string& strPython, const std::string& strFile,
                    const std::string& strMode, std::vector<std::vector<int>>* pvRows);

}  // namespace testsupport
