// What every subcommand of depthmap shares: its messages and statuses, the
// parsing of its options, and the run of a conversion from one named file
// (or "-") to another through a temporary file.
#pragma once

#include <getopt.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

#include "depthmap/levels.h"
#include "depthmap/result.h"
#include "picture/stream.h"

// Exit statuses.
constexpr int DEPTHMAP_EXIT_OK = 0;
constexpr int DEPTHMAP_EXIT_USAGE = 1;  // a usage error
constexpr int DEPTHMAP_EXIT_DATA = 2;   // input it cannot use, or an output it cannot write

// One usage error line; returns the usage status.
int fnUsageError(const std::string& strWhat);

// One line "depthmap: FILE: what is wrong"; returns the data status.
int fnDataError(const char* szFile, const std::string& strWhat);

// Refuses szName when it is "-" and standard stream iFd (0 or 1) was
// closed when the run began: -1 to go on, else the status, its message
// written.
int fnRefuseClosedStdio(const char* szName, int iFd);

// Opens the input szIn ("-": standard input) into *ppIn, a named file owned
// by *ppOwned; a closed standard input and a directory are refused. -1 to
// go on, else the status to end with, its message written.
int fnOpenInput(const char* szIn, FILEPTR* ppOwned, std::FILE** ppIn);

// True for "-", standard input or output.
bool fnIsStdio(const char* szName);

// True when szName ends in szSuffix (".pcx"), in any letter case.
bool fnHasSuffix(const char* szName, const char* szSuffix);

// Refuses, before any work, an output name whose suffix names a picture
// format (".gif") other than those the subcommand szCommand writes
// (ilszWritten, as {".pcx"}): one usage line, and the usage status is
// returned. -1 for a name that is fine: one of those, "-", no suffix or
// one of no picture format.
int fnCheckOutputName(const char* szCommand, const char* szOut,
                      std::initializer_list<const char*> ilszWritten);

using CONVERTER = std::function<DMRESULT(std::FILE* pIn, std::FILE* pOut)>;

// Runs a conversion from the file szIn to szOut. A named output is written
// to a temporary file that takes its name only when the run succeeded.
// Returns the exit status, its message written.
int fnConvertFiles(const char* szIn, const char* szOut, const CONVERTER& fnConvert);

// Parses the options of a subcommand (argv[0] is its name); the file names
// are left from optind on. Returns -1 to go on, or the status to end with.
// fnOption returns -1 for an option taken, else the status to end with.
int fnParseOptions(int argc, char** argv, const char* szShort, const option* aLong,
                   const std::function<int(int iOption, const char* szArg)>& fnOption);

// A whole number from llLow to llHigh, or false.
bool fnParseNumber(const char* szArg, long long llLow, long long llHigh, long long* pllValue);

// The options of the levels, shared by pcx and stereogram; -1 when iOption
// is one of them and its value is good, 0 when it is none of them, else the
// status to end with.
int fnLevelOption(int iOption, const char* szArg, LEVELOPTIONS* pLevels);

// Runs a conversion that reads its input twice when fTwice: a standard
// input or a pipe is kept in a temporary file first.
DMRESULT fnReadTwice(std::FILE* pIn, bool fTwice,
                     const std::function<DMRESULT(std::FILE* pIn)>& fnConvert);

// Writes the whole help text to standard output.
void fnPrintHelp();
