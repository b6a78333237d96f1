#pragma once

// Everything a plugin may call in the host.
#include "ostrel/CVarManagerWrapper.h"
#include "ostrel/CanvasWrapper.h"
#include "ostrel/GameWrapper.h"
#include "ostrel/HttpWrapper.h"
#include "ostrel/ImageWrapper.h"
#include "ostrel/OstrelPlugin.h"
#include "ostrel/WrapperStructs.h"
