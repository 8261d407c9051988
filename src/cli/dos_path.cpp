/*
 * Splitting runs in two stages: one finds the parts as views into the caller's string, the other
 * copies each into a caller's buffer, cut and terminated. The views hold no text of their own, so
 * the path must outlive them.
 */
#include "cli/dos_path.h"

#include <algorithm>
#include <cstring>

namespace dos {

namespace {

bool fnIsSeparator(char ch) { return ch == '\\' || ch == '/'; }

// Needs room for uCut + 1 bytes at szOut, as the NUL follows the longest cut.
void fnCopyCut(std::string_view svPart, char* szOut, std::size_t uCut) {
  const std::size_t uLen = std::min(svPart.size(), uCut);
  // An empty part may have no data pointer at all, which memcpy must not get.
  if (uLen > 0) std::memcpy(szOut, svPart.data(), uLen);
  szOut[uLen] = '\0';
}

}  // namespace

PATHPARTS fnSplitPathParts(const char* szPath) {
  while (*szPath == ' ') ++szPath;
  std::string_view svRest(szPath, std::min(std::strlen(szPath), std::size_t{DOS_MAX_PATH}));

  PATHPARTS parts;
  if (svRest.size() >= 2 && svRest[1] == ':') {
    parts.svDrive = svRest.substr(0, 2);
    svRest.remove_prefix(2);
  }
  const auto itLastSep = std::find_if(svRest.rbegin(), svRest.rend(), fnIsSeparator);
  // Index just past the last separator, or 0 without one: "\X\B.C" gives 3, so the directory keeps
  // its trailing separator.
  const std::size_t uFileStart = static_cast<std::size_t>(svRest.rend() - itLastSep);
  const std::string_view svFile = svRest.substr(uFileStart);
  if (svFile == "." || svFile == "..") {
    parts.svDir = svRest;
    return parts;
  }
  parts.svDir = svRest.substr(0, uFileStart);
  const std::size_t uDot = svFile.rfind('.');
  // Without a dot uDot is npos and substr takes the whole name; ".CFG" gives an empty name.
  parts.svName = svFile.substr(0, uDot);
  if (uDot != std::string_view::npos) parts.svExt = svFile.substr(uDot);
  return parts;
}

void _splitpath(const char* szPath, char* szDrive, char* szDir, char* szFName, char* szExt) {
  const PATHPARTS parts = fnSplitPathParts(szPath);
  fnCopyCut(parts.svDrive, szDrive, DOS_CUT_DRIVE);
  fnCopyCut(parts.svDir, szDir, DOS_CUT_DIR);
  fnCopyCut(parts.svName, szFName, DOS_CUT_FNAME);
  fnCopyCut(parts.svExt, szExt, DOS_CUT_EXT);
}

char* strupr(char* sz) {
  for (char* pch = sz; *pch != '\0'; ++pch) {
    if (*pch >= 'a' && *pch <= 'z') *pch = static_cast<char>(*pch - 'a' + 'A');
  }
  return sz;
}

}  // namespace dos
