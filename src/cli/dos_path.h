// The two DOS library routines the front end relies on, written for this
// program: splitting a DOS path into drive, directory, name and extension,
// and upper-casing a string in place.
#pragma once

#include <string_view>

namespace dos {

// Room of the part buffers, the terminating NUL included.
constexpr int DOS_MAX_DRIVE = 3;
constexpr int DOS_MAX_DIR = 66;
constexpr int DOS_MAX_FNAME = 14;
constexpr int DOS_MAX_EXT = 5;
// Longest part that the split keeps of each, without the NUL.
constexpr int DOS_CUT_DRIVE = 2;
constexpr int DOS_CUT_DIR = 65;
constexpr int DOS_CUT_FNAME = 8;
constexpr int DOS_CUT_EXT = 4;
// Characters of a path that the split looks at, after leading blanks.
constexpr int DOS_MAX_PATH = 80;

// The four parts of a path as they stand in it, before any cut.
struct PATHPARTS {
  std::string_view svDrive;
  std::string_view svDir;
  std::string_view svName;
  std::string_view svExt;
};

// Splits a path without cutting its parts. Leading blanks are skipped and at
// most DOS_MAX_PATH characters looked at; backslash and slash both separate
// directories; the drive is a leading letter and colon; the extension is the
// file part's last dot and what follows; a last component of "." or ".."
// belongs to the directory.
PATHPARTS fnSplitPathParts(const char* szPath);

// Splits a path into the four buffers (room as above), each part cut to its
// DOS_CUT_ length.
void _splitpath(const char* szPath, char* szDrive, char* szDir, char* szFName, char* szExt);

// Upper-cases the letters a to z in place; returns the string.
char* strupr(char* sz);

}  // namespace dos
