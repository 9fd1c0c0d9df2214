#pragma once
// Percent-encoding lives with the other URL rules in url.h; this name stays for the files that
// still include it.
#include "vey/net/url.h"
