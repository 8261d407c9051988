/*
 * Composes the exact text a converter run should print, starts such runs, and reads back the files
 * and directories they leave. Expected output is pieced together from the fixed size lines, the
 * spinner and the overwrite questions, so a test can compare one whole string. Both ways of
 * running pass their result through the same check of standard error and exit status. The sample
 * map ties the rest together: fnLay writes it as input, and the stereogram checks count on its
 * size and single colour.
 */
#include "support/cli_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clisupport {

using testsupport::BITIMAGE;
using testsupport::DEPTHMAP;
using testsupport::RUNRESULT;

const char* const szSyntaxText =
    "SYNTAX:\n"
    "DEPTHDOT [-r] <infile> [<outfile>]\n"
    "where:\n"
    "    <infile>  - name of .PCX file\n"
    "    <outfile> - name for 3D file (<file>3D.PCX assumed)\n"
    "    -m###     - Minimum depth / color of ###\n"
    "    -o        - Overwriting existing output files is OK\n"
    "    -r        - Reverse depth (useful for black on white)\n"
    "    -s###     - Seperation factor / minimum seperation of ###\n"
    "    -v[+/-]   - Verbose output (-V or -V+ -> ON)\n"
    "\n";

// Worked out by hand: 37 / 20 = 1 is below the largest depth 8, so the
// separation becomes 8 + 1 = 9, then the factor 20; border 20 + 8 + 1 = 29;
// width 37 + 29 + 1 = 67, made even.
const char* const szSampleSizes =
    "Input image is 37 x 5, 1 planes, 1 bits/pixel (2 colors)\n"
    "Output image will be 68 x 15, seperation of 20, depth/color 8\n";

// Colour 1 is the largest a one-bit map can hold, so each column has the full depth 8 and copies
// from 20 + 1 - 8 = 13 columns back.
std::string fnSamplePcx() {
  return testsupport::fnMakePcx(
      testsupport::fnPatternMap(SAMPLE_WIDTH, SAMPLE_HEIGHT, 1, 1, [](int, int) { return 1; }));
}

// The first character stands alone, then each row adds a backspace and the next of four shapes.
// Five rows end on index 5 % 4 = 1, the upright bar, after 1 + 2 * 5 = 11 characters; zero rows
// leave just the backslash.
std::string fnSpinner(int iRows) {
  const char szTurn[] = "\\|/-";
  std::string str(1, szTurn[0]);
  for (int i = 1; i <= iRows; ++i) {
    str += '\b';
    str += szTurn[i % 4];
  }
  return str;
}

std::string fnConverted(const std::string& strIn, const std::string& strOut,
                        const std::string& strSizes, const std::string& strBetween) {
  return "File " + strIn + " -> file " + strOut + "\n" + strBetween + strSizes +
         fnSpinner(SAMPLE_HEIGHT);
}

// No newline follows a question, so repeated ones run on along the same line.
std::string fnAsked(const std::string& strOut, int iQuestions) {
  std::string str = "File " + strOut + " already exists!\n";
  for (int i = 0; i < iQuestions; ++i) str += " Do you want to overwrite it (Y/N)? ";
  return str;
}

namespace {

// Checks what every run must show: nothing on standard error, a status.
RUNRESULT fnChecked(const RUNRESULT& run, const std::vector<std::string>& vArgs) {
  std::string strArgs;
  for (const std::string& str : vArgs) strArgs += " '" + str + "'";
  // EXPECT rather than ASSERT, since a fatal check cannot sit in a function that returns a value;
  // the caller gets the run even after a failure.
  EXPECT_EQ(run.strErr, "") << "args:" << strArgs;
  EXPECT_NE(run.iStatus, -1) << "args:" << strArgs;
  return run;
}

}  // namespace

RUNRESULT fnRun(const std::string& strDir, const std::vector<std::string>& vArgs,
                const std::string& strStdin) {
  return fnChecked(testsupport::fnRunConverter(strDir, vArgs, strStdin), vArgs);
}

RUNRESULT fnRunUnprivileged(const std::string& strDir, const std::vector<std::string>& vArgs,
                            const std::string& strStdin) {
  testsupport::RUNSETUP setup;
  setup.fUnprivileged = true;
  return fnChecked(testsupport::fnRunExecutableWith(DEPTHDOT_EXE, strDir, vArgs, strStdin, setup),
                   vArgs);
}

// Root passes permission checks, but then the child gives up root, so the mode bits matter again.
// For an ordinary user access() decides, and it also fails for a missing path.
bool fnPermissionsCount(const std::string& strPath) {
  return geteuid() == 0 || access(strPath.c_str(), W_OK) != 0;
}

bool fnIsSampleStereogram(const std::string& strFile, int iOutWidth) {
  const BITIMAGE image = testsupport::fnReadBitImage(testsupport::fnReadFile(strFile));
  return image.fOk && image.iWidth == iOutWidth && image.iHeight == SAMPLE_HEIGHT + 10 &&
         image.uTrailing == 0;
}

// The first ten rows lie above the image and are skipped. With border 29 and period 13, column 29
// is compared with 16, and so on up to column 65. iPeriod must not exceed iBorder and the rows
// must reach iBorder + 37 columns, because the indexing is unchecked.
bool fnImageRepeats(const std::string& strFile, int iBorder, int iPeriod) {
  const BITIMAGE image = testsupport::fnReadBitImage(testsupport::fnReadFile(strFile));
  if (!image.fOk || image.iHeight != SAMPLE_HEIGHT + 10) return false;
  for (int iY = 10; iY < image.iHeight; ++iY) {
    const std::vector<int>& vRow = image.vRows[static_cast<std::size_t>(iY)];
    for (int iX = iBorder; iX < iBorder + SAMPLE_WIDTH; ++iX) {
      if (vRow[static_cast<std::size_t>(iX)] != vRow[static_cast<std::size_t>(iX - iPeriod)]) {
        return false;
      }
    }
  }
  return true;
}

// The mask keeps the set-user-ID, set-group-ID and sticky bits too, and stat() reports on a link's
// target.
int fnMode(const std::string& strPath) {
  struct stat st;
  return stat(strPath.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

const char* const szOldOutput = "an older output, 27 bytes\n";

namespace {

// strRel is empty or ends in "/", so names can be appended directly. A directory is listed just
// before its contents.
void fnListInto(const std::string& strRoot, const std::string& strRel,
                std::vector<std::string>* pv) {
  for (const std::string& strName : testsupport::fnListDir(strRoot + "/" + strRel)) {
    const std::string strPath = strRel + strName;
    struct stat st;
    // lstat() keeps a link to a directory from being entered, which could otherwise recurse in a
    // loop.
    if (lstat((strRoot + "/" + strPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      pv->push_back(strPath + "/");
      fnListInto(strRoot, strPath + "/", pv);
    } else {
      pv->push_back(strPath);
    }
  }
}

}  // namespace

std::vector<std::string> fnListTree(const std::string& strDir) {
  std::vector<std::string> vNames;
  fnListInto(strDir, "", &vNames);
  return vNames;
}

// Entries are made in order, so a directory must precede what goes in it and a file its hard
// links. A failure ends this function only, leaving later entries unmade while the caller carries
// on.
void fnLay(const std::string& strDir, const std::vector<std::string>& vEntries) {
  for (const std::string& strEntry : vEntries) {
    const std::size_t uArrow = strEntry.find("->");
    const std::size_t uEqual = strEntry.find('=');
    bool fOk;
    if (!strEntry.empty() && strEntry.back() == '/') {
      fOk = mkdir((strDir + "/" + strEntry).c_str(), 0755) == 0;
    } else if (uArrow != std::string::npos) {
      // For "SYM->IN.PCX" the arrow is at 3, so the name is the first 3 characters and the target
      // starts at 5. The target is stored as written, relative to the link's own directory, and
      // need not exist.
      fOk = symlink(strEntry.substr(uArrow + 2).c_str(),
                    (strDir + "/" + strEntry.substr(0, uArrow)).c_str()) == 0;
    } else if (uEqual != std::string::npos) {
      fOk = link((strDir + "/" + strEntry.substr(uEqual + 1)).c_str(),
                 (strDir + "/" + strEntry.substr(0, uEqual)).c_str()) == 0;
    } else {
      testsupport::fnWriteFile(strDir + "/" + strEntry, fnSamplePcx());
      fOk = testsupport::fnFileExists(strDir + "/" + strEntry);
    }
    ASSERT_TRUE(fOk) << "cannot lay out " << strEntry;
  }
}

}  // namespace clisupport
