// The window system: everything platform/user offers, in one include.
#pragma once

#include "platform/user/accel.h"
#include "platform/user/clipboard.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/driver.h"
#include "platform/user/hook.h"
#include "platform/user/input.h"
#include "platform/user/menu.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/paint.h"
#include "platform/user/resource.h"
#include "platform/user/sysmet.h"
#include "platform/user/userdef.h"
#include "platform/user/window.h"
