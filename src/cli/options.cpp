#include "cli/options.h"

#include <cstring>

namespace {

BOOL fnToggle(BOOL fFlag) { return fFlag ? FALSE : TRUE; }

}  // namespace

std::int16_t fnReadNumber(const char* szText) {
  while (*szText != '\0' && std::strchr(" \t\n\v\f\r", *szText) != nullptr) ++szText;
  bool fNegative = false;
  if (*szText == '+' || *szText == '-') fNegative = *szText++ == '-';
  std::uint32_t ulValue = 0;  // unsigned, so that overflow wraps as it must
  for (; *szText >= '0' && *szText <= '9'; ++szText) {
    ulValue = ulValue * 10 + static_cast<std::uint32_t>(*szText - '0');
  }
  if (fNegative) ulValue = 0 - ulValue;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(ulValue & 0xFFFF));
}

void fnApplyOption(const char* szArg, std::int16_t* psNumArgs, BOOL* pfOverwrite) {
  // The letter is followed at least by the NUL, so szArg + 2 is in bounds
  // wherever it is read.
  switch (szArg[1]) {
    case '?':
    case 'H':
    case 'h':
      *psNumArgs = 0;
      break;
    case 'M':
    case 'm':
      sUseMinDepth = fnReadNumber(szArg + 2);
      break;
    case 'O':
    case 'o':
      *pfOverwrite = fnToggle(*pfOverwrite);
      break;
    case 'R':
    case 'r':
      fReverse = fnToggle(fReverse);
      break;
    case 'S':
    case 's':
      sSepFactor = fnReadNumber(szArg + 2);
      break;
    case 'V':
    case 'v':
      fVerbose = szArg[2] == '-' ? FALSE : TRUE;
      break;
    default:
      break;
  }
}
