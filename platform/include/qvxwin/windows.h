// The platform layer as one include: everything the driver and the engine call.
#pragma once

#include "qvxwin/base.h"
#include "qvxwin/oleauto.h"
#include "qvxwin/com.h"
#include "qvxwin/modules.h"
#include "qvxwin/kernel.h"
#include "qvxwin/codepage.h"
#include "qvxwin/user.h"
