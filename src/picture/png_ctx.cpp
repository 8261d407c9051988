/*
 * Defines the context's deleter here, so the header needs no spng.h.
 */
#include "picture/png_ctx.h"

#include <spng.h>

void PNGCTXFREE::operator()(spng_ctx* pCtx) const { spng_ctx_free(pCtx); }
