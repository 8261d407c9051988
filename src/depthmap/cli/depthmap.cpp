// depthmap: brings PNG and netpbm depth maps to depthdot, and its PCX
// stereograms out as PNG.
#include <cstdio>
#include <cstdlib>

#include "depthmap/cli/depthmap_run.h"
#include "outfile/outfile.h"

int main(int argc, char** argv) {
  fnGuardProcess();
  const int iStatus = fnRunDepthmap(argc, argv);
  // A help text that cannot be written is an output that cannot be written.
  if (std::fflush(stdout) != 0 && iStatus == 0) return 2;
  return iStatus;
}
