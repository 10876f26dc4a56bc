#pragma once
// The FITS module: header reader, value parsers and preview renderer.
#include "archive/fits_coords.h"
#include "archive/fits_dates.h"
#include "archive/fits_header.h"
#include "archive/fits_png.h"
#include "archive/fits_preview.h"
#include "archive/fits_tokens.h"
