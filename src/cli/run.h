// The converter's front end: options, file names, the overwrite guard, the
// two streams and the exit status.
#pragma once

#include <cstdio>

// Exit statuses of a run.
enum EXITSTATUS {
  EXIT_DONE = 0,         // converted, or the syntax text shown
  EXIT_BAD_FILE = 1,     // same names, a name too long, a file that cannot be opened
  EXIT_REFUSED = 2,      // the user would not overwrite the output
  EXIT_CONV_FAILED = 3,  // the conversion could not be completed
};

extern char szSelf[16];     // the program's name, upper-cased, for the banner
extern char szInFile[80];   // the completed input path
extern char szOutFile[80];  // the completed output path

// Opens the input file; tests replace it to make reading fail.
extern std::FILE* (*pfnFopen)(const char* szName, const char* szMode);

// Runs the converter on the argument vector and returns the exit status.
int fnRunDepthdot(int argc, char** argv);
