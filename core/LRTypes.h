// The basic types live in the platform layer, below core, which uses them too.
#pragma once

#include "platform/LRTypes.h"
