// Helpers of the front-end tests: the texts the converter prints, the small
// depth map the conversions use, and a run that also checks that nothing
// went to standard error.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

namespace clisupport {

// The syntax text as the executable prints it (its name is DEPTHDOT).
extern const char* const szSyntaxText;

// The sample depth map: 37 x 5, one plane of one bit, colour 1 throughout,
// so that every image line repeats every 13 columns (29 with reverse).
constexpr int SAMPLE_WIDTH = 37;
constexpr int SAMPLE_HEIGHT = 5;
constexpr int SAMPLE_BORDER = 29;     // random strip of the default settings
constexpr int SAMPLE_OUT_WIDTH = 68;  // stereogram columns with the defaults
std::string fnSamplePcx();

// The two size lines of the sample map with the default settings.
extern const char* const szSampleSizes;

// The turning indicator of a conversion of iRows image lines.
std::string fnSpinner(int iRows);

// What a conversion of the sample map prints after the banner: the file
// line, then strBetween (the question, if any), the size lines and the
// indicator.
std::string fnConverted(const std::string& strIn, const std::string& strOut,
                        const std::string& strSizes = szSampleSizes,
                        const std::string& strBetween = "");

// "File %s already exists!\n" and the question iQuestions times.
std::string fnAsked(const std::string& strOut, int iQuestions);

// Runs the converter in strDir; a failed check if it wrote to stderr.
testsupport::RUNRESULT fnRun(const std::string& strDir, const std::vector<std::string>& vArgs,
                             const std::string& strStdin = "");

// Runs the converter as fnRun does, but without root's rights: when the
// tests run as root, the child becomes user and group 65534 first (strDir
// and the files it reads must be open to others). Status 125 when that
// fails.
testsupport::RUNRESULT fnRunUnprivileged(const std::string& strDir,
                                         const std::vector<std::string>& vArgs,
                                         const std::string& strStdin = "");

// True when a run of fnRunUnprivileged meets the permissions of strPath:
// when the tests run as root, or when this user may not write strPath.
bool fnPermissionsCount(const std::string& strPath);

// True when strFile is a whole stereogram of the sample map: 1 bit,
// iOutWidth x 15, nothing after the last line.
bool fnIsSampleStereogram(const std::string& strFile, int iOutWidth = SAMPLE_OUT_WIDTH);

// True when every image line of a stereogram of the sample map repeats
// with period iPeriod over the columns fed from the depth map.
bool fnImageRepeats(const std::string& strFile, int iBorder, int iPeriod);

// Permission bits of a file, or -1 when it cannot be had.
int fnMode(const std::string& strPath);

// Every name below strDir, relative to it, sorted; directories end in "/".
// Links are listed, not followed.
std::vector<std::string> fnListTree(const std::string& strDir);

// Lays out files below strDir, one entry each: "sub/" makes a directory,
// "LINK=IN.PCX" a hard link, "SYM->IN.PCX" a symbolic link, and any other
// name a file holding the sample map.
void fnLay(const std::string& strDir, const std::vector<std::string>& vEntries);

// What an existing output holds before a run, so that a change shows.
extern const char* const szOldOutput;

}  // namespace clisupport
