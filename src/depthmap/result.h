// What a conversion of depthmap answers: success, or which side failed and
// why, and a warning a success may carry.
#pragma once

#include <string>
#include <utility>

enum DMSTATUS { DM_OK, DM_BAD_INPUT, DM_BAD_OUTPUT };

struct DMRESULT {
  DMSTATUS status = DM_OK;
  std::string strWhat;     // what went wrong, when status is not DM_OK
  std::string strWarning;  // something the user should know of a success
};

// The result of status with strWhat; DMRESULT{} is a plain success.
inline DMRESULT fnDmResult(DMSTATUS status, std::string strWhat) {
  DMRESULT result;
  result.status = status;
  result.strWhat = std::move(strWhat);
  return result;
}
