/*
 * Defines the shared settings at their defaults and both streams unset.
 */
#include "stereo/settings.h"

BOOL fVerbose = TRUE;
BOOL fReverse = FALSE;
std::int16_t sSepFactor = 20;
std::int16_t sUseMinDepth = 0;

std::FILE* pfileInFile = nullptr;
std::FILE* pfileOutFile = nullptr;
