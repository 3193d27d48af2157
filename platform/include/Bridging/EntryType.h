// How a MAC address table entry came to be; generated from platform/platform.model.
#pragma once

#include "platform/BridgingEnums.h"
