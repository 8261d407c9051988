// The conversion driver: reads the depth map on pfileInFile and writes the
// stereogram on pfileOutFile, one scan line at a time.
#pragma once

enum CONVRESULT {
  CONV_DONE,          // the whole stereogram was written
  CONV_FAILED,        // refused or stopped; its message has been printed, but for a
                      // read error (the stream's error flag), which the caller tells
  CONV_WRITE_FAILED,  // writing the output stream failed; nothing printed
};

// True once the running or last conversion has begun its turning
// indicator: a message after it needs a line end first.
extern bool fIndicatorShown;

// Converts the input stream into the output stream with the current
// settings. Never closes a stream and never ends the process.
CONVRESULT parse_file();
