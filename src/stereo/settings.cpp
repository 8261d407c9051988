/*
 * Defines the conversion globals; both numeric defaults come from STEREOSETTINGS, so they cannot
 * drift apart.
 */
#include "stereo/settings.h"

BOOL fVerbose = TRUE;
BOOL fReverse = FALSE;
std::int16_t sSepFactor = STEREOSETTINGS{}.sSepFactor;
std::int16_t sUseMinDepth = STEREOSETTINGS{}.sUseMinDepth;

std::FILE* pfileInFile = nullptr;
std::FILE* pfileOutFile = nullptr;
