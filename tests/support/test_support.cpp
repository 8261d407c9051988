/*
 * Runs programs in forked children whose standard streams are files, runs the converter inside the
 * test process, and builds and decodes the picture data that goes in and comes out. The process
 * path narrows from fnRunConverter through fnRunExecutable to fnRunExecutableWith, which owns the
 * temporary directory the child's streams live in. fnConvertInProcess works through the library's
 * global streams and clock pointer instead, so a GLOBALSGUARD has to be alive around it. On the
 * data side fnPatternMap feeds fnMakePcx, which cuts rows into planes with fnPlaneLine, and
 * fnReadBitImage undoes the same run coding for 1-bit results.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pcx/codec.h"
#include "stereo/random.h"

#ifndef DEPTHDOT_EXE
#error "DEPTHDOT_EXE must name the converter executable"
#endif

namespace testsupport {

namespace {

void fnRemoveTree(const std::string& strPath) {
  struct stat st;
  // lstat looks at a symbolic link itself, so a link to a directory is unlinked below and its
  // target is never entered. A path that does not exist is quietly accepted.
  if (lstat(strPath.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Without read, write and search permission an ordinary user could neither list nor empty the
    // directory, so its mode is restored before the descent. The children go first because rmdir
    // takes only an empty directory.
    chmod(strPath.c_str(), 0700);
    for (const std::string& strName : fnListDir(strPath)) fnRemoveTree(strPath + "/" + strName);
    rmdir(strPath.c_str());
  } else {
    unlink(strPath.c_str());
  }
}

// Collects until read returns 0 or less, so an error ends the text just as end of file does. The
// descriptor stays open and remains the caller's to close.
std::string fnReadAll(int iFd) {
  std::string strData;
  char ach[4096];
  ssize_t iGot;
  while ((iGot = read(iFd, ach, sizeof ach)) > 0)
    strData.append(ach, static_cast<std::size_t>(iGot));
  return strData;
}

}  // namespace

GLOBALSGUARD::GLOBALSGUARD()
    : fSavedVerbose(fVerbose),
      fSavedReverse(fReverse),
      sSavedSepFactor(sSepFactor),
      sSavedUseMinDepth(sUseMinDepth),
      pfileSavedIn(pfileInFile),
      pfileSavedOut(pfileOutFile),
      pfnSavedTime(pfnTime),
      pfnSavedMalloc(pfnMalloc) {}

// Puts back only the pointers: a stream that a test opened and left in a global is not closed
// here.
GLOBALSGUARD::~GLOBALSGUARD() {
  fVerbose = fSavedVerbose;
  fReverse = fSavedReverse;
  sSepFactor = sSavedSepFactor;
  sUseMinDepth = sSavedUseMinDepth;
  pfileInFile = pfileSavedIn;
  pfileOutFile = pfileSavedOut;
  pfnTime = pfnSavedTime;
  pfnMalloc = pfnSavedMalloc;
}

TempDir::TempDir() {
  const char* szBase = std::getenv("TMPDIR");
  std::string strTemplate =
      std::string(szBase != nullptr ? szBase : "/tmp") + "/depthdot-test-XXXXXX";
  // mkdtemp writes the final name over the six X's in the string's own buffer and creates the
  // directory. On failure the constructor throws, so the destructor never runs and no path is
  // removed.
  if (mkdtemp(strTemplate.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  strPath = strTemplate;
}

TempDir::~TempDir() { fnRemoveTree(strPath); }

RUNRESULT fnRunConverter(const std::string& strDir, const std::vector<std::string>& vArgs,
                         const std::string& strStdin) {
  return fnRunExecutable(DEPTHDOT_EXE, strDir, vArgs, strStdin);
}

void fnEnterChild(const TempDir& io, const std::string& strDir) {
  const int iIn = open(io.file("in").c_str(), O_RDONLY);
  const int iOut = open(io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int iErr = open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The files are opened before chdir, so a relative TMPDIR still resolves from the parent's
  // directory. _exit skips the exit handlers and the stdio buffers inherited from the parent,
  // whose pending text would otherwise be printed twice.
  if (iIn < 0 || iOut < 0 || iErr < 0 || chdir(strDir.c_str()) != 0) _exit(126);
  dup2(iIn, 0);
  dup2(iOut, 1);
  dup2(iErr, 2);
}

bool fnDropRoot() {
  if (geteuid() != 0) return true;
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  // Called as root, setuid replaces the real, effective and saved ids together, so there is no way
  // back.
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 &&
         geteuid() == 65534;
}

RUNRESULT fnRunExecutable(const std::string& strExecutable, const std::string& strDir,
                          const std::vector<std::string>& vArgs, const std::string& strStdin) {
  return fnRunExecutableWith(strExecutable, strDir, vArgs, strStdin, RUNSETUP());
}

RUNRESULT fnRunExecutableWith(const std::string& strExecutable, const std::string& strDir,
                              const std::vector<std::string>& vArgs, const std::string& strStdin,
                              const RUNSETUP& setup) {
  // Standard input, output and error go through files, so no pipe can fill.
  TempDir io;
  // Written before the fork, so the child finds its whole input in place and reaches end of file
  // after it.
  fnWriteFile(io.file("in"), strStdin);
  const pid_t pid = fork();
  if (pid == 0) {
    fnEnterChild(io, strDir);
    // Comes after fnEnterChild because the temporary directory is open to its owner only. The
    // descriptors opened as root keep working after the drop.
    if (setup.fUnprivileged && !fnDropRoot()) _exit(125);
    std::vector<char*> vArgv;
    std::string strExe = strExecutable;
    std::string strArgv0 = setup.szArgv0 != nullptr ? setup.szArgv0 : strExecutable;
    vArgv.push_back(strArgv0.data());
    // execv wants writable char pointers, hence the copies. vCopy is not resized once its pointers
    // are taken, so they stay valid.
    std::vector<std::string> vCopy = vArgs;
    for (std::string& str : vCopy) vArgv.push_back(str.data());
    vArgv.push_back(nullptr);
    execv(strExe.c_str(), vArgv.data());
    // Reached only when execv fails. Since the child leaves by exec or _exit, its copy of io is
    // never destroyed and the parent alone removes the directory.
    _exit(127);
  }
  int iWait = 0;
  // The output files are read only after the child has ended. A child killed by a signal gives
  // status -1.
  waitpid(pid, &iWait, 0);
  RUNRESULT result;
  result.iStatus = WIFEXITED(iWait) ? WEXITSTATUS(iWait) : -1;
  result.strOut = fnReadFile(io.file("out"));
  result.strErr = fnReadFile(io.file("err"));
  return result;
}

RUNRESULT fnRunShell(const std::string& strCommand) {
  RUNRESULT result;
  FILE* pPipe = popen(strCommand.c_str(), "r");
  if (pPipe == nullptr) return result;
  // The pipe is drained before pclose waits, so a command with much output cannot block on a full
  // pipe. Only standard output is caught; strErr stays empty.
  result.strOut = fnReadAll(fileno(pPipe));
  const int iWait = pclose(pPipe);
  result.iStatus = WIFEXITED(iWait) ? WEXITSTATUS(iWait) : -1;
  return result;
}

// A file that cannot be opened gives "", the same as an empty one.
std::string fnReadFile(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  std::ostringstream stream;
  stream << file.rdbuf();
  return stream.str();
}

void fnWriteFile(const std::string& strPath, const std::string& strData) {
  std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
  file.write(strData.data(), static_cast<std::streamsize>(strData.size()));
}

bool fnFileExists(const std::string& strPath) {
  struct stat st;
  // lstat makes a dangling symbolic link count as existing.
  return lstat(strPath.c_str(), &st) == 0;
}

std::vector<std::string> fnListDir(const std::string& strDir) {
  std::vector<std::string> vNames;
  if (DIR* pDir = opendir(strDir.c_str())) {
    while (const dirent* pEntry = readdir(pDir)) {
      const std::string strName = pEntry->d_name;
      if (strName != "." && strName != "..") vNames.push_back(strName);
    }
    closedir(pDir);
  }
  // readdir promises no order, so sorting keeps comparisons of listings stable. A directory that
  // cannot be opened gives an empty list.
  std::sort(vNames.begin(), vNames.end());
  return vNames;
}

namespace {

// Low byte first: 319 is stored as 0x3F, 0x01. A negative value keeps its low 16 bits, and the
// string must already reach past iOffset + 1.
void fnPutWord(std::string* pstr, int iOffset, int iValue) {
  (*pstr)[static_cast<std::size_t>(iOffset)] = static_cast<char>(iValue & 0xFF);
  (*pstr)[static_cast<std::size_t>(iOffset) + 1] = static_cast<char>((iValue >> 8) & 0xFF);
}

// Codes one plane line: runs of 2 to 63 equal bytes take a count byte.
void fnEncodeLine(const std::string& strLine, std::string* pstrOut) {
  std::size_t u = 0;
  while (u < strLine.size()) {
    std::size_t uRun = 1;
    while (u + uRun < strLine.size() && uRun < 63 && strLine[u + uRun] == strLine[u]) ++uRun;
    const auto bData = static_cast<unsigned char>(strLine[u]);
    // A count byte has its top two bits set and the run length in the other six, hence the limit
    // of 63. A lone byte of 0xC0 or more would be read as a count, so it gets one too. For
    // example, 100 zero bytes become FF 00 E5 00 (63 and 37).
    if (uRun > 1 || bData >= 0xC0) pstrOut->push_back(static_cast<char>(0xC0 | uRun));
    pstrOut->push_back(static_cast<char>(bData));
    u += uRun;
  }
}

}  // namespace

DEPTHMAP fnPatternMap(int iWidth, int iHeight, int iPlanes, int iBits,
                      const std::function<int(int iX, int iY)>& fnColour) {
  DEPTHMAP map;
  map.iWidth = iWidth;
  map.iHeight = iHeight;
  map.iPlanes = iPlanes;
  map.iBits = iBits;
  for (int iY = 0; iY < iHeight; ++iY) {
    std::vector<int> viRow;
    for (int iX = 0; iX < iWidth; ++iX) viRow.push_back(fnColour(iX, iY));
    map.vRows.push_back(viRow);
  }
  return map;
}

std::string fnPlaneLine(const DEPTHMAP& map, int iY, int iPlane, int iBytes) {
  std::string strLine(static_cast<std::size_t>(iBytes), '\0');
  for (int iX = 0; iX < map.iWidth; ++iX) {
    // With 2 bits per plane, colour 13 gives plane 0 the value 1 and plane 1 the value 3. Colour
    // bits above the last plane are dropped.
    const int iPart = (map.vRows[static_cast<std::size_t>(iY)][static_cast<std::size_t>(iX)] >>
                       (iPlane * map.iBits)) &
                      ((1 << map.iBits) - 1);
    for (int iB = 0; iB < map.iBits; ++iB) {
      if ((iPart >> (map.iBits - 1 - iB)) & 1) {
        // Pixel 5 at 2 bits covers bits 10 and 11, which are masks 0x20 and 0x10 of byte 1. iBytes
        // must be large enough for every pixel; what lies beyond the last one stays 0.
        const int iBit = iX * map.iBits + iB;
        strLine[static_cast<std::size_t>(iBit / 8)] =
            static_cast<char>(strLine[static_cast<std::size_t>(iBit / 8)] | (0x80 >> (iBit % 8)));
      }
    }
  }
  return strLine;
}

std::string fnMakePcx(const DEPTHMAP& map) {
  const int iBitsPerPlaneLine = map.iWidth * map.iBits;
  int iBytes = map.iBytesPerLine;
  // Rounds up to whole 16-bit words: 17 one-bit pixels need 4 bytes. A count set in the map is
  // used as given.
  if (iBytes == 0) iBytes = std::max(2, ((iBitsPerPlaneLine + 15) / 16) * 2);
  std::string strFile(128, '\0');
  strFile[0] = 10;
  strFile[1] = 5;
  strFile[2] = 1;
  strFile[3] = static_cast<char>(map.iBits);
  fnPutWord(&strFile, 4, map.iXul);
  fnPutWord(&strFile, 6, map.iYul);
  // The window end is inclusive, hence the minus one. An end above 32767 reads back as negative,
  // which fnWindowSize allows for.
  fnPutWord(&strFile, 8, map.iXul + map.iWidth - 1);
  fnPutWord(&strFile, 10, map.iYul + map.iHeight - 1);
  fnPutWord(&strFile, 12, 72);
  fnPutWord(&strFile, 14, 72);
  for (int i = 0; i < 16; ++i) {  // a grey ramp in the 16-colour map
    for (int c = 0; c < 3; ++c)
      strFile[static_cast<std::size_t>(16 + 3 * i + c)] = static_cast<char>(i * 17);
  }
  strFile[65] = static_cast<char>(map.iPlanes);
  fnPutWord(&strFile, 66, iBytes);
  fnPutWord(&strFile, 68, 1);
  for (int iY = 0; iY < map.iHeight; ++iY) {
    for (int iPlane = 0; iPlane < map.iPlanes; ++iPlane) {
      fnEncodeLine(fnPlaneLine(map, iY, iPlane, iBytes), &strFile);
    }
  }
  return strFile;
}

namespace {

// Kept at file level because pfnTime is a plain function pointer and cannot carry the time itself.
std::time_t tConvertClock = 0;
std::time_t fnConvertClock(std::time_t* ptTimer) {
  if (ptTimer != nullptr) *ptTimer = tConvertClock;
  return tConvertClock;
}

// The whole of a stream, from its start.
std::string fnReadStream(std::FILE* pFile) {
  std::string str;
  // A stream must be flushed or repositioned between writing and reading. The rewind also matters
  // for the captured output, where writes through the duplicated descriptor have moved the shared
  // file offset.
  std::fflush(pFile);
  std::rewind(pFile);
  char ach[65536];
  std::size_t uGot;
  while ((uGot = std::fread(ach, 1, sizeof ach, pFile)) > 0) str.append(ach, uGot);
  return str;
}

}  // namespace

CONVERTED fnConvertInProcess(const std::string& strInput, std::time_t tNow) {
  CONVERTED conv;
  pfileInFile = std::tmpfile();
  pfileOutFile = std::tmpfile();
  std::FILE* pfileStdout = std::tmpfile();
  if (pfileInFile == nullptr || pfileOutFile == nullptr || pfileStdout == nullptr) std::abort();
  std::fwrite(strInput.data(), 1, strInput.size(), pfileInFile);
  std::rewind(pfileInFile);
  tConvertClock = tNow;
  pfnTime = fnConvertClock;
  // Standard output goes to a file of its own while the conversion runs.
  std::fflush(stdout);
  // Redirects the descriptor, not the FILE object, and keeps a duplicate of the real one to return
  // to. The flush before it sends earlier text to the real output.
  const int iSaved = dup(STDOUT_FILENO);
  dup2(fileno(pfileStdout), STDOUT_FILENO);
  conv.result = parse_file();
  // Must come before the descriptor is switched back, or text still buffered would miss the
  // capture and reach the real output.
  std::fflush(stdout);
  dup2(iSaved, STDOUT_FILENO);
  close(iSaved);
  conv.strStdout = fnReadStream(pfileStdout);
  // Relies on parse_file leaving the output stream open.
  conv.strFile = fnReadStream(pfileOutFile);
  std::fclose(pfileStdout);
  std::fclose(pfileInFile);
  std::fclose(pfileOutFile);
  pfileInFile = nullptr;
  pfileOutFile = nullptr;
  return conv;
}

int fnHeaderWord(const std::string& strHeader, int iOffset) {
  // The unsigned casts stop a low byte such as 0x80 from extending its sign over the high byte:
  // 0x80, 0x02 gives 640, while 0xFF, 0xFF gives -1.
  const auto uLow = static_cast<unsigned char>(strHeader[static_cast<std::size_t>(iOffset)]);
  const auto uHigh = static_cast<unsigned char>(strHeader[static_cast<std::size_t>(iOffset) + 1]);
  return static_cast<std::int16_t>(uLow | (uHigh << 8));
}

int fnWindowSize(int iFirst, int iLast) {
  // The remainder takes the sign of the dividend, so 65536 is added and the modulo repeated. From
  // 32760 to a stored end of -32767 the sum is -65526, which becomes 10.
  const int iSize = ((iLast - iFirst + 1) % 65536 + 65536) % 65536;
  return iSize > 32767 ? iSize - 65536 : iSize;
}

BITIMAGE fnReadBitImage(const std::string& strFile) {
  BITIMAGE image;
  // This and the later early returns leave fOk false; rows decoded before the data ran out stay in
  // the image.
  if (strFile.size() < 128 || strFile[0] != 10 || strFile[3] != 1 || strFile[65] != 1) return image;
  image.strHeader = strFile.substr(0, 128);
  image.iWidth = fnWindowSize(fnHeaderWord(strFile, 4), fnHeaderWord(strFile, 8));
  image.iHeight = fnWindowSize(fnHeaderWord(strFile, 6), fnHeaderWord(strFile, 10));
  image.iBytesPerLine = fnHeaderWord(strFile, 66);
  std::size_t uPos = 128;
  for (int iY = 0; iY < image.iHeight; ++iY) {
    std::string strLine;
    while (strLine.size() < static_cast<std::size_t>(image.iBytesPerLine)) {
      if (uPos >= strFile.size()) return image;
      const auto bCode = static_cast<unsigned char>(strFile[uPos++]);
      if ((bCode & 0xC0) == 0xC0) {
        if (uPos >= strFile.size()) return image;
        strLine.append(bCode & 0x3F, strFile[uPos++]);
      } else {
        strLine.push_back(static_cast<char>(bCode));
      }
    }
    // Our writer codes every line by itself, so a run never overshoots.
    if (strLine.size() != static_cast<std::size_t>(image.iBytesPerLine)) return image;
    std::vector<int> vBits(static_cast<std::size_t>(image.iWidth));
    for (int iX = 0; iX < image.iWidth; ++iX) {
      // The leftmost pixel is the top bit: column 10 is byte 1 shifted right by 5.
      vBits[static_cast<std::size_t>(iX)] =
          (static_cast<unsigned char>(strLine[static_cast<std::size_t>(iX / 8)]) >> (7 - iX % 8)) &
          1;
    }
    image.vRows.push_back(vBits);
    image.vLineBytes.push_back(strLine);
  }
  image.uTrailing = strFile.size() - uPos;
  image.fOk = true;
  return image;
}

// strTool goes into the command line unquoted, so it has to be a plain command name.
bool fnHaveTool(const std::string& strTool) {
  return fnRunShell("command -v " + strTool + " >/dev/null 2>&1").iStatus == 0;
}

std::string fnPillowPython() {
  // The fixed path is tried first, since the python3 on PATH may be another installation without
  // PIL.
  for (const char* szPython : {"/usr/bin/python3", "python3"}) {
    if (fnRunShell(std::string(szPython) + " -c 'import PIL' >/dev/null 2>&1").iStatus == 0)
      return szPython;
  }
  return "";
}

bool fnPillowPixels(const std::string& strPython, const std::string& strFile,
                    const std::string& strMode, std::vector<std::vector<int>>* pvRows) {
  const std::string strConvert = strMode.empty() ? "" : ".convert(\"" + strMode + "\")";
  // Prints width, height and then the pixels as plain numbers. A picture with several bands prints
  // tuples, which the integer reads below reject, so it needs a one-band strMode. strFile stands
  // in single quotes and must contain none.
  const RUNRESULT run = fnRunShell(strPython +
                                   " -c 'import sys; from PIL import Image; "
                                   "im = Image.open(sys.argv[1])" +
                                   strConvert + "; w, h = im.size; print(w, h, *im.getdata())' '" +
                                   strFile + "' 2>/dev/null");
  if (run.iStatus != 0) return false;
  std::istringstream stream(run.strOut);
  int iWidth = 0, iHeight = 0;
  stream >> iWidth >> iHeight;
  pvRows->assign(static_cast<std::size_t>(iHeight),
                 std::vector<int>(static_cast<std::size_t>(iWidth)));
  for (auto& vRow : *pvRows) {
    for (int& iValue : vRow) stream >> iValue;
  }
  // Fails when fewer numbers arrived than the size calls for; reaching the end right after the
  // last one is fine.
  return static_cast<bool>(stream);
}

std::string fnPnmToken(const std::string& strFile, std::size_t* puPos) {
  std::size_t u = *puPos;
  while (u < strFile.size()) {
    // Stops at the newline, which the next pass skips as white space. A '#' inside a token does
    // not start a comment.
    if (strFile[u] == '#') {
      while (u < strFile.size() && strFile[u] != '\n') ++u;
    } else if (std::isspace(static_cast<unsigned char>(strFile[u]))) {
      ++u;
    } else {
      break;
    }
  }
  const std::size_t uStart = u;
  while (u < strFile.size() && !std::isspace(static_cast<unsigned char>(strFile[u]))) ++u;
  *puPos = u;
  // The position is left on the white space that ends the token, so after the last header token
  // the binary pixels start one byte further. At the end of the data the token is "".
  return strFile.substr(uStart, u - uStart);
}

}  // namespace testsupport
