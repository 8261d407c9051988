// Writing an output file safely: the data goes to a temporary file beside
// the output, which is synced and moved onto the output's name only when it
// is complete. A failed run leaves no file behind and an existing output
// unchanged. Used by both executables.
#pragma once

#include <cstdio>
#include <string>

// Makes the process safe to write files from, before anything is opened:
// any of descriptors 0, 1 and 2 that is closed is opened on /dev/null (so
// that no file opened later takes its place and receives console output),
// and a file-size limit makes a write fail instead of killing the process.
void fnGuardProcess();

// An output file being written.
struct OUTFILE {
  std::FILE* pFile = nullptr;  // the stream to write the data to
  std::string strTarget;       // the file that receives the data
  std::string strTempName;     // the temporary file's name while it is written
};

// Creates the temporary file that becomes szName once it is complete. A
// symbolic link as szName stays, and its target receives the data. False
// when the target exists but is no writable regular file, or the temporary
// file cannot be created.
bool fnOpenOutFile(const char* szName, OUTFILE* pOut);

// Flushes the data to the disk, closes the stream and moves the file onto
// its name. False when any step failed; the temporary file is then removed.
bool fnCommitOutFile(OUTFILE* pOut);

// Closes the stream and removes the temporary file: nothing is left.
void fnDiscardOutFile(OUTFILE* pOut);
