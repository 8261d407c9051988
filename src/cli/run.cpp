#include "cli/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/dos_path.h"
#include "cli/options.h"
#include "outfile/outfile.h"
#include "stereo/convert.h"
#include "stereo/settings.h"

char szSelf[16];
char szInFile[80];
char szOutFile[80];

std::FILE* (*pfnFopen)(const char*, const char*) = std::fopen;

namespace {

const char* const szVersion = "2.00p ";
const char* const szDate = "10/17/93";
const char* const szDefaultExt = ".PCX";
const char* const szSyntax =
    "SYNTAX:\n"
    "%s [-r] <infile> [<outfile>]\n"
    "where:\n"
    "    <infile>  - name of .PCX file\n"
    "    <outfile> - name for 3D file (<file>3D.PCX assumed)\n"
    "    -m###     - Minimum depth / color of ###\n"
    "    -o        - Overwriting existing output files is OK\n"
    "    -r        - Reverse depth (useful for black on white)\n"
    "    -s###     - Seperation factor / minimum seperation of ###\n"
    "    -v[+/-]   - Verbose output (-V or -V+ -> ON)\n"
    "\n";

// Completes a name in place: an empty extension or a lone dot becomes
// ".PCX", and every part carries the cuts of the split. szFName receives the
// name part.
void fnCompleteName(char* szName, char* szFName) {
  char szDrive[dos::DOS_MAX_DRIVE];
  char szDir[dos::DOS_MAX_DIR];
  char szExt[dos::DOS_MAX_EXT];
  dos::_splitpath(szName, szDrive, szDir, szFName, szExt);
  if (szExt[0] == '\0' || std::strcmp(szExt, ".") == 0) std::strcpy(szExt, szDefaultExt);
  // The cut parts hold at most 2 + 65 + 8 + 4 = 79 characters.
  const std::string strJoined = std::string(szDrive) + szDir + szFName + szExt;
  std::memcpy(szName, strJoined.c_str(), strJoined.size() + 1);
}

// Copies a file name argument into szName (room for 80); false when the
// split would cut it to another path: more than 79 characters after its
// leading blanks, or a directory part of more than 65.
bool fnTakeName(const char* szArg, char* szName) {
  const char* pchStart = szArg;
  while (*pchStart == ' ') ++pchStart;
  if (std::strlen(pchStart) >= sizeof szInFile ||
      dos::fnSplitPathParts(pchStart).svDir.size() > dos::DOS_CUT_DIR) {
    std::printf("Error: File name too long: '%s'\n", szArg);
    return false;
  }
  std::strcpy(szName, pchStart);
  return true;
}

// True when both names exist and are one file (one inode on one device).
bool fnIsSameFile(const char* szA, const char* szB) {
  struct stat statA;
  struct stat statB;
  return stat(szA, &statA) == 0 && stat(szB, &statB) == 0 && statA.st_dev == statB.st_dev &&
         statA.st_ino == statB.st_ino;
}

// The next character of standard input. A NUL byte ends the input for
// good: a stream of them (/dev/zero) would otherwise be one endless word.
bool fAnswersEnded = false;

int fnGetAnswerChar() {
  const int iCh = fAnswersEnded ? EOF : std::getchar();
  fAnswersEnded = iCh == EOF || iCh == '\0';
  return fAnswersEnded ? EOF : iCh;
}

// Reads one white-space separated word; only its first characters are
// kept. False at the end of input.
bool fnReadWord(char* szWord, std::size_t uRoom) {
  int iCh;
  do {
    iCh = fnGetAnswerChar();
  } while (iCh != EOF && std::isspace(iCh));
  if (iCh == EOF) return false;
  std::size_t uLen = 0;
  for (; iCh != EOF && !std::isspace(iCh); iCh = fnGetAnswerChar()) {
    if (uLen + 1 < uRoom) szWord[uLen++] = static_cast<char>(iCh);
  }
  szWord[uLen] = '\0';
  return true;
}

// Asks before an existing output is overwritten; true when the answer is yes.
bool fnAskOverwrite() {
  char szYesNo[16] = "";
  while (szYesNo[0] != 'Y') {
    std::printf(" Do you want to overwrite it (Y/N)? ");
    std::fflush(stdout);
    // The end of the input counts as a refusal.
    if (!fnReadWord(szYesNo, sizeof szYesNo)) szYesNo[0] = 'N';
    dos::strupr(szYesNo);
    if (szYesNo[0] == 'N') {
      std::printf(" Operation aborted\n");
      return false;
    }
  }
  return true;
}

// Opens the input for binary reading; a directory does not count as a file.
std::FILE* fnOpenInput(const char* szName) {
  std::FILE* pFile = pfnFopen(szName, "rb");
  struct stat statIn;
  // A stream without a descriptor (a test's) is no directory.
  const int iFd = pFile != nullptr ? fileno(pFile) : -1;
  if (iFd >= 0 && (fstat(iFd, &statIn) != 0 || S_ISDIR(statIn.st_mode))) {
    std::fclose(pFile);
    return nullptr;
  }
  return pFile;
}

// Opens both files, converts, and moves the finished stereogram onto the
// output name. Any failure leaves an existing output as it was.
int fnConvertFiles() {
  pfileInFile = fnOpenInput(szInFile);
  if (pfileInFile == nullptr) {
    std::printf("Error opening file '%s' for input.\n", szInFile);
    return EXIT_BAD_FILE;
  }
  OUTFILE outfile;
  if (!fnOpenOutFile(szOutFile, &outfile)) {
    std::fclose(pfileInFile);
    std::printf("Error opening file '%s' for output.\n", szOutFile);
    return EXIT_BAD_FILE;
  }
  pfileOutFile = outfile.pFile;

  const CONVRESULT result = parse_file();
  // The conversion tells the end of the input itself; a read error is told
  // here, where the file's name is known.
  const bool fReadFailed = result == CONV_FAILED && std::ferror(pfileInFile);
  std::fclose(pfileInFile);
  // A conversion that failed leaves its file to the OUTFILE, which removes it.
  if (result == CONV_DONE && fnCommitOutFile(&outfile)) return EXIT_DONE;
  // A line end closes the indicator's line; before it began there is none.
  const char* szBreak = fIndicatorShown ? "\n" : "";
  if (fReadFailed) {
    std::printf("%sError reading file '%s'.\n", szBreak, szInFile);
  } else if (result != CONV_FAILED) {
    std::printf("%sError writing file '%s'.\n", szBreak, szOutFile);
  }
  return EXIT_CONV_FAILED;
}

}  // namespace

int fnRunDepthdot(int argc, char** argv) {
  fnGuardProcess();
  fAnswersEnded = false;
  char szDrive[dos::DOS_MAX_DRIVE];
  char szDir[dos::DOS_MAX_DIR];
  char szFName[dos::DOS_MAX_FNAME];
  char szExt[dos::DOS_MAX_EXT];
  // Only the last component is split: a longer path would push the name out
  // of the 80 characters that the split looks at.
  const char* szProgram = argc > 0 ? argv[0] : "";
  for (const char* pch = szProgram; *pch != '\0'; ++pch) {
    if (*pch == '/' || *pch == '\\') szProgram = pch + 1;
  }
  dos::_splitpath(szProgram, szDrive, szDir, szFName, szExt);
  std::strcpy(szSelf, szFName);
  dos::strupr(szSelf);

  fReverse = FALSE;
  fVerbose = TRUE;
  BOOL fOverwrite = FALSE;
  const STEREOSETTINGS defaults;
  sUseMinDepth = defaults.sUseMinDepth;
  sSepFactor = defaults.sSepFactor;

  std::printf("%s - PCX file to Random Dot Stereograph, V%s, %s\n", szSelf, szVersion, szDate);

  const int iArgs = argc < SHRT_MAX ? argc : SHRT_MAX;
  auto sNumArgs = static_cast<std::int16_t>(iArgs - 1);
  for (int iArg = 1; iArg < iArgs; ++iArg) {
    if (fnIsOption(argv[iArg])) {
      --sNumArgs;
      fnApplyOption(argv[iArg], &sNumArgs, &fOverwrite);
    }
  }
  if (sNumArgs < 1) {
    std::printf(szSyntax, szSelf);
    return EXIT_DONE;
  }
  if (sSepFactor == 0) {
    std::printf("Error: Separation factor must not be 0\n");
    return EXIT_BAD_FILE;
  }

  int iArg = 1;
  while (fnIsOption(argv[iArg])) ++iArg;
  if (!fnTakeName(argv[iArg], szInFile)) return EXIT_BAD_FILE;
  fnCompleteName(szInFile, szFName);
  if (sNumArgs > 1) {
    ++iArg;
    while (fnIsOption(argv[iArg])) ++iArg;
    if (!fnTakeName(argv[iArg], szOutFile)) return EXIT_BAD_FILE;
  } else {
    std::snprintf(szOutFile, sizeof szOutFile, "%.6s3D.PCX", szFName);
  }
  fnCompleteName(szOutFile, szFName);

  if (std::strcmp(szInFile, szOutFile) == 0 || fnIsSameFile(szInFile, szOutFile)) {
    std::printf("Error: Input and output file names are the same!\n");
    return EXIT_BAD_FILE;
  }
  std::printf("File %s -> file %s\n", szInFile, szOutFile);

  if (!fOverwrite && access(szOutFile, F_OK) == 0) {
    std::printf("File %s already exists!\n", szOutFile);
    if (!fnAskOverwrite()) return EXIT_REFUSED;
  }
  return fnConvertFiles();
}
