// The report writers of polywind-mesh: its JSON and its conflict line.
#pragma once

#include "mesh_report_json.h"
#include "mesh_report_text.h"
