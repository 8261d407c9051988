// A libspng context, reader or writer, freed when its owner goes.
#pragma once

#include <memory>

struct spng_ctx;

struct PNGCTXFREE {
  void operator()(spng_ctx* pCtx) const;
};
using PNGCTX = std::unique_ptr<spng_ctx, PNGCTXFREE>;
