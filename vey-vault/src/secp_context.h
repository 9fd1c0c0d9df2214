#pragma once
#include "vey/vault/secp_context.h"
