// The filter mode of an IGMP group record; generated from platform/platform.model.
#pragma once

#include "platform/IgmpEnums.h"
