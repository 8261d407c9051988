// Writing an output file safely: the data goes to an anonymous file in the
// output's directory, which gets a name only when it is complete and synced,
// and is then moved onto the output's name. A failed or killed run leaves
// no file behind and an existing output unchanged. Where the file system has
// no anonymous files, a named temporary file is written instead; while it
// exists, a signal that would end the process (any signal at a default
// action that ends it, SIGKILL aside) removes it first and then ends the
// process as it would have. Used by both executables.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Makes the process safe to write files from, before anything is opened:
// any of descriptors 0, 1 and 2 that is closed is opened on /dev/null (so
// that no file opened later takes its place and receives console output),
// and a file-size limit makes a write fail instead of killing the process.
void fnGuardProcess();

// True when descriptor iFd (0, 1 or 2) was closed when fnGuardProcess ran,
// so that what stands there now is /dev/null.
bool fnWasClosedAtStart(int iFd);

// The steps of writing an output file, as the fault seam names them.
enum OUTSTEP {
  OUT_TMPFILE,  // creating the anonymous file; a failure falls back to a named one
  OUT_WRITE,    // writing the stream's buffer while the data is produced
  OUT_FLUSH,    // writing what is still buffered when the file is committed
  OUT_FSYNC,    // syncing the file's data to the disk
  OUT_CLOSE,    // closing the file
  OUT_LINK,     // giving the anonymous file a name in the directory
  OUT_DIRSYNC,  // syncing the directory: after the name is made, and after the rename
  OUT_RENAME,   // moving the finished file onto the output's name
};

// The fault seam: when set, it is asked before every step, and a non-zero
// answer makes that step fail with the answer as errno. Tests set it.
extern int (*pfnOutFault)(OUTSTEP eStep);

// The stream's own state, kept apart from OUTFILE so that OUTFILE may be
// moved while the stream is open.
struct OUTSTREAM;

// An output file being written. It owns the new file: unless it was
// committed, the file is removed when the OUTFILE goes (or is assigned
// another), so that no path of a caller can leave one behind.
struct OUTFILE {
  OUTFILE() = default;
  ~OUTFILE();
  OUTFILE(OUTFILE&& other) noexcept;
  OUTFILE& operator=(OUTFILE&& other) noexcept;
  OUTFILE(const OUTFILE&) = delete;
  OUTFILE& operator=(const OUTFILE&) = delete;

  std::FILE* pFile = nullptr;  // the stream to write the data to (it has no descriptor of its own)
  std::string strTarget;       // the file that receives the data
  std::string strTempName;     // the file's name before it is moved onto strTarget, if any
  std::string strDir;          // the directory of strTarget
  bool fExisting = false;      // strTarget existed when the file was opened
  int iNameFd = -1;            // an anonymous file's descriptor, kept to name it by
  OUTSTREAM* pStream = nullptr;
  std::vector<char> vchBuffer;  // the stream's buffer: large, so the data goes in few writes
};

// Creates the file that becomes szName once it is complete. A symbolic link
// as szName stays, and its target (followed through a chain of links, also
// one that points to no file yet) receives the data. False when the links
// loop, the target exists but is no writable regular file or may not be
// replaced by a rename (its directory is not writable, or is sticky and
// neither it nor the file is ours), or no file can be created in its
// directory. A replaced file's mode is kept; with fKeepOwner also its owner
// and group, as far as the process may give them.
bool fnOpenOutFile(const char* szName, OUTFILE* pOut, bool fKeepOwner = false);

// Writes out the buffer, syncs the data to the disk, closes the stream and
// moves the file onto its name, syncing the directory. False when any step
// failed; the new file is then removed, and an existing output stays as it
// was unless only the last sync of the directory failed, after the rename.
bool fnCommitOutFile(OUTFILE* pOut);
