// Everything of the core layer in one include.
#pragma once

#include "zep/debug.h"
#include "zep/device.h"
#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/htmlctrl.h"
#include "zep/module.h"
#include "zep/shellapi.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/winerror.h"
#include "zep/wintypes.h"
#include "zep/commctrl.h"  // the windows, drawing and the common controls
