#pragma once

// The declarations live with the rest of the host ABI; this path stays for
// plug-in sources written against it.
#include "host_api/plugin_ids.h"
